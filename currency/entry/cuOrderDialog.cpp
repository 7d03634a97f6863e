#include "cuOrderDialog.h"

TdlgTransOrder::TdlgTransOrder(QObject* owner) : TdlgMarkedBuySell(owner)
{
  SetTransactionName(QStringLiteral("ORDER"));
}
