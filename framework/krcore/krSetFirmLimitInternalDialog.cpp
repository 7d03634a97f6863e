/*
 * Passes the owner to the base dialog and sets the title.
 */
#include "krSetFirmLimitInternalDialog.h"

TdlgTransSetFirmLimitInternal::TdlgTransSetFirmLimitInternal(QObject* owner) : TdlgBaseTE(owner)
{
  setWindowTitle(QStringLiteral("Set Internal Firm Limit"));
}
