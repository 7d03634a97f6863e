#include "cuTransElemFrames.h"

TfrmTransElemQtyC::TfrmTransElemQtyC(QObject* owner) : TfrmTransElemQtyBase(owner) {}

TfrmTransElemSecC::TfrmTransElemSecC(QObject* owner) : TfrmTransElemEdit(owner) {}
