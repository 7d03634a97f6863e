#include "cuWdOrdersDialog.h"

TdlgTransWdOrders::TdlgTransWdOrders(QObject* owner) : TdlgBaseTE(owner)
{
  SetTransactionName(QStringLiteral("WD_ORDERS"));
}
