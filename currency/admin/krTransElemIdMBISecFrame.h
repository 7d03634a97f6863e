#pragma once

#include "krTransElemIdFrame.h"

class QLineEdit;

// A firm or a user with the market, board, instrument and security a permission or suspension applies to
// (MARKETID, BOARDID, INSTRID, SECCODE; an empty one: all of them), typed in upper case.
class TfrmTransElemIdMBISec : public TfrmTransElemId
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmTransElemIdMBISec(QObject* owner = nullptr);
  // The edit of MARKETID, BOARDID, INSTRID or SECCODE (null for another name).
  QLineEdit* Key(const QString& param) const;
  static const QStringList& KeyParams();

  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;

private:
  QList<QLineEdit*> fKeys;
};
