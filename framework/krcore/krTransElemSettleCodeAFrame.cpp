/*
 * Offers the settle code choice only where a code table exists; otherwise the frame hides and the
 * base class setup is skipped.
 */
#include "krTransElemSettleCodeAFrame.h"

#include "krBaseTransaction.h"
#include "krSettleCodeService.h"

TfrmTransElemSettleCodeA::TfrmTransElemSettleCodeA(QObject* owner) : TfrmTransElemSettleCode(owner) {}

void TfrmTransElemSettleCodeA::InitializeControls()
{
  TdlgBaseTransaction* d = Dialog();
  if (!TSettleCodeService::CodeTable(d ? d->DovrManager() : nullptr)) {
    hide();
    return;
  }
  TfrmTransElemSettleCode::InitializeControls();
}
