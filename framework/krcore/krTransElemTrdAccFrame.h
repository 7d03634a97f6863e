#pragma once

#include "krTransElemEditFrame.h"

// The trading account. The terminal's default account of a firm is the layer options' OnGetDefaultAccount.
class TfrmTransElemTrdAcc : public TfrmTransElemEdit
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmTransElemTrdAcc(QObject* owner = nullptr);

  // The firm whose accounts are offered; a changed firm asks for its default.
  void SetFirm(const QString& firm);
  QString Firm() const { return fFirm; }
  void DisplayParams(const TKelParams& params) override;

private:
  QString fFirm;
};
