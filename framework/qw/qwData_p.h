#pragma once

// Internal structures of the data layer: the key hash index, the view order
// index and the change context. Not for use outside qwData*.cpp and tests.

#include "qwDataCells_p.h"
#include "qwDataKeyIndex_p.h"
#include "qwDataOrder_p.h"
