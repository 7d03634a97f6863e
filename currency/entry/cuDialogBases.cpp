/*
 * Passes the owner straight through to the shared transaction dialog base.
 */
#include "cuDialogBases.h"

TdlgMarkedBuySell::TdlgMarkedBuySell(QObject* owner) : TdlgBaseTE(owner) {}

TdlgDualBase::TdlgDualBase(QObject* owner) : TdlgBaseTE(owner) {}
