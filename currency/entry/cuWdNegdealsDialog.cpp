#include "cuWdNegdealsDialog.h"

TdlgTransWdNegdeals::TdlgTransWdNegdeals(QObject* owner) : TdlgBaseTE(owner)
{
  SetTransactionName(QStringLiteral("WD_NEGDEAL"));
}

TdlgTransRejectNegdeals::TdlgTransRejectNegdeals(QObject* owner) : TdlgTransWdNegdeals(owner)
{
  SetTransactionName(QStringLiteral("WD_NEGDEAL"));
}
