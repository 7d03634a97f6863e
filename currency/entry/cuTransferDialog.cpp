#include "cuTransferDialog.h"

TdlgTransTransfer::TdlgTransTransfer(QObject* owner) : TdlgBaseTE(owner) {}
