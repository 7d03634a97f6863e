#include "cuNegdealSwapDialog.h"

TdlgTransNegdealSwap::TdlgTransNegdealSwap(QObject* owner) : TdlgTransNegdeal(owner)
{
  SetTransactionName(QStringLiteral("NEGDEAL_SWAP"));
}
