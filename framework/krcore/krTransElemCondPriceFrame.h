#pragma once

#include "krTransElemPriceBaseFrame.h"

class QComboBox;

// A price condition: PRICE with its comparison as the relation of the
// parameter and as RELATION ("=", "<", ">", "<=", ">="). No price typed: no
// condition at all (both parameters deleted). Values are typed numbers,
// never the text of the edit.
class TfrmTransElemCondPrice : public TfrmTransElemPriceBase
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmTransElemCondPrice(QObject* owner = nullptr);
  QComboBox* RelationCombo() const { return fRelation; }
  QString Relation() const;
  bool SetRelation(const QString& relation);
  // The parameter relation of a comparison text (prEqual for an unknown one).
  static TKelRelation RelationOf(const QString& relation);

  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;
  bool InputAccepted() const override;

private:
  QComboBox* fRelation;
};
