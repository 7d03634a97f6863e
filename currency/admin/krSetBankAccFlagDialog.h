#pragma once

#include "krSetFlagDialog.h"

class TfrmTransElemBankAcc;

// What one settlement-account flag dialog is: its transaction, the flag it switches, its object name and
// caption (${} variables expanded), and its box's object name and caption.
struct TBankAccFlagRow
{
  const char* transaction;
  const char* flag;
  const char* objectName;
  const char* caption;
  const char* box;
  const char* boxCaption;
};

// A settlement account's flag, shown from RISK_BANKACC (else BANKACC) at every change of account. Each flag
// is a row of this class in the risk-parameter module's table ("TdlgTransSetRmCalcPercent",
// "TdlgBankAccFullCovered").
class TdlgTransSetBankAccFlag : public TdlgTransSetFlag
{
  Q_OBJECT
public:
  TdlgTransSetBankAccFlag(QObject* owner, const TBankAccFlagRow& row);
  void FrameChanged(TfrmBaseTransElem* frame, QWidget* control) override;
  void UpdateControls();
  TfrmTransElemBankAcc* frmBankAcc = nullptr;

protected:
  void FormCreate() override;

private:
  TBankAccFlagRow fRow;
};
