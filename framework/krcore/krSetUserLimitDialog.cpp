/*
 * Hands the owner to the base dialog and sets the title.
 */
#include "krSetUserLimitDialog.h"

TdlgTransSetUserLimit::TdlgTransSetUserLimit(QObject* owner) : TdlgBaseTE(owner)
{
  setWindowTitle(QStringLiteral("Set User Cash Limit"));
}
