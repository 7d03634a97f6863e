#pragma once

#include "krBaseTransElem.h"

class QLabel;
class TKelLookupCombo;

// A settlement account of BANKACC. An administrator's list names each
// account's firm; anyone else's its type or description where the table has one.
class TfrmTransElemBankAcc : public TfrmBaseTransElem
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmTransElemBankAcc(QObject* owner = nullptr);

  QLabel* BankAcc() const { return fLabel; }
  TKelLookupCombo* lcBankAcc() const { return fBankAcc; }
  QString BankAccID() const;
  // The firm of the chosen account (empty when none is chosen).
  QString CurrentFirmID() const;

  void InitializeControls() override;
  void FinalizeControls() override;
  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;
  bool InputAccepted() const override;

private:
  QLabel* fLabel;
  TKelLookupCombo* fBankAcc;
};
