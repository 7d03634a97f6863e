#include "cuNegdealDialog.h"

TdlgTransNegdeal::TdlgTransNegdeal(QObject* owner) : TdlgMarkedBuySell(owner)
{
  SetTransactionName(QStringLiteral("NEGDEAL"));
}
