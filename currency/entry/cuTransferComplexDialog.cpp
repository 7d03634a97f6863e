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
