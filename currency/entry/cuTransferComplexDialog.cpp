#include "cuTransferComplexDialog.h"

TdlgTransTransferComplex::TdlgTransTransferComplex(QObject* owner) : TdlgTransTransfer(owner)
{
  setWindowTitle(QStringLiteral("Enter Transfer Order to Trading Member"));
}

TfrmTransElemTrdAccFirm* TdlgTransTransferComplex::CreateTrdAccFirmFrame()
{
  auto* f = new TfrmTransElemTrdAccFirm(this);
  // A user's transfer to a member goes to another member; packets keep the choice open.
  if (DialogMode() != dmPacket && !IsAdministrator())
    f->SetExcludeClearingFirm(true);
  return f;
}

int TdlgTransTransferComplex::TargetTrdAccLevel() const
{
  // A user's transfer to another member reaches that member's second-level accounts.
  return DialogMode() != dmPacket && !IsAdministrator() ? 2 : 0;
}
