/*
 * Each constructor only hands its owner on to the common base of the pair dialogs.
 */
#include "cuDualDialogs.h"

TdlgDualOrder::TdlgDualOrder(QObject* owner) : TdlgDualBase(owner) {}

TdlgDualNegdeal::TdlgDualNegdeal(QObject* owner) : TdlgDualBase(owner) {}

TdlgDualOrderSwap::TdlgDualOrderSwap(QObject* owner) : TdlgDualBase(owner) {}

TdlgDualNegdealSwap::TdlgDualNegdealSwap(QObject* owner) : TdlgDualBase(owner) {}
