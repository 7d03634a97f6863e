#include "cuLimitDialogs.h"

TdlgTransSetFirmLimitInternal::TdlgTransSetFirmLimitInternal(QObject* owner) : TdlgBaseTE(owner) {}

TdlgTransSetUserLimit::TdlgTransSetUserLimit(QObject* owner) : TdlgBaseTE(owner) {}
