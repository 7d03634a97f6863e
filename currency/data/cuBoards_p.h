#pragma once

// The shared reading of a board from the four shapes the callers hold, for
// the board predicate units only.

#include "krActions.h"
#include "qwData.h"
#include "qwParams.h"

#include <QString>

#include <functional>

namespace Internal {

// A row's board: SECBOARD when the table has it, else BOARDID; found is
// false with neither column. A null value reads as empty text.
QString RowBoard(const TKelRecord& row, bool* found, bool* isNull = nullptr);
// The parameter SECBOARD as text; empty when absent.
QString ParamsBoard(const TKelParams* params);
// The display rule: the marked rows first (withBookmarks), then the focused
// row, else the display's parameters. A null display gives false.
bool DisplayTest(IKelContext* display, bool withBookmarks, const std::function<bool(const TKelRecord&)>& rowTest,
                 const std::function<bool(const TKelParams*)>& paramsTest);

}  // namespace Internal
