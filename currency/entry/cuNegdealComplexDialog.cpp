#include "cuNegdealComplexDialog.h"

TdlgTransNegdealComplex::TdlgTransNegdealComplex(QObject* owner) : TdlgBaseTE(owner) {}

TdlgTransNegdealSwapComplex::TdlgTransNegdealSwapComplex(QObject* owner) : TdlgTransNegdealComplex(owner) {}

TdlgTransNegdealComplexCP::TdlgTransNegdealComplexCP(QObject* owner) : TdlgTransNegdealComplex(owner) {}

TdlgTransNegdealSwapComplexCP::TdlgTransNegdealSwapComplexCP(QObject* owner) : TdlgTransNegdealSwapComplex(owner) {}
