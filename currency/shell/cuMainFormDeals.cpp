// The main window's negotiated-deal work: the OTC follow-up of completed jobs.

#include "cuMainForm.h"
#include "cuOTCT.h"

void TfmMain::OnTransactionExecuted(QObject* sender, TVexalJob* job)
{
  if (OtctResponseManager().Handle(job))
    return;
  TfmBaseMain::OnTransactionExecuted(sender, job);
}
