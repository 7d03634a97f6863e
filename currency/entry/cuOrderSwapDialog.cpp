#include "cuOrderSwapDialog.h"

TdlgTransOrderSwap::TdlgTransOrderSwap(QObject* owner) : TdlgTransOrder(owner)
{
  SetTransactionName(QStringLiteral("ORDER_SWAP"));
}
