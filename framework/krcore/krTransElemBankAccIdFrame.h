#pragma once

#include "krBaseTransElem.h"
#include "qwLookup.h"

// A settlement account (BANKACCID) of BANKACC, of the firm set (any while none is).
class TfrmTransElemBankAccId : public TfrmBaseTransElem
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmTransElemBankAccId(QObject* owner = nullptr);

  TKelLookupCombo* lcBankAcc() const { return fBankAcc; }
  QString BankAccID() const;
  void SetFirmID(const QString& firm);

  void InitializeControls() override;
  void FinalizeControls() override;
  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;
  bool InputAccepted() const override;

private:
  void Rebuild();
  TKelLookupCombo* fBankAcc;
  QString fFirm;
};
