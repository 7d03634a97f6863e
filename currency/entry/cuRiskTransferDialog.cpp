#include "cuRiskTransferDialog.h"

TdlgTransRiskTransfer::TdlgTransRiskTransfer(QObject* owner) : TdlgBaseTE(owner)
{
  SetTransactionName(QStringLiteral("RISK_TRANSFER"));
}
