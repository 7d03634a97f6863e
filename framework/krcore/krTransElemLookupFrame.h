#pragma once

#include "krBaseTransElem.h"

class QLabel;

// A caption and a choice of one row of a store table, gathered by its key.
class TfrmTransElemLookup : public TfrmBaseTransElem
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmTransElemLookup(QObject* owner = nullptr);

  void SetCaption(const QString& c);
  // The table (of the dialog's store), its key field and the fields shown.
  void SetSource(const QString& table, const QString& keyField, const QString& listFields);
  class TKelLookupCombo* List() const { return fList; }
  void SetRequired(bool r) { fRequired = r; }

  void InitializeControls() override;
  void FinalizeControls() override;
  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;
  bool InputAccepted() const override;

private:
  QLabel* fLabel;
  class TKelLookupCombo* fList;
  QString fTable;
  bool fRequired = false;
};
