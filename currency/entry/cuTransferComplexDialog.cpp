#include "cuTransferComplexDialog.h"

TdlgTransTransferComplex::TdlgTransTransferComplex(QObject* owner) : TdlgTransTransfer(owner) {}
