/*
 * Finds the board in a row, a parameter list or a display, so that the board predicates share one
 * order of lookup.
 */
#include "cuBoards_p.h"

#include "krBaseBrowse.h"

namespace Internal {

QString RowBoard(const TKelRecord& row, bool* found, bool* isNull)
{
  *found = false;
  if (isNull)
    *isNull = false;
  if (!row.IsValid() || !row.Table())
    return QString();
  // The choice goes by column, not by value: a null SECBOARD is not replaced by BOARDID.
  int col = row.Table()->ColumnIndex(QStringLiteral("SECBOARD"));
  if (col < 0)
    col = row.Table()->ColumnIndex(QStringLiteral("BOARDID"));
  if (col < 0)
    return QString();
  *found = true;
  const QVariant v = row.Value(col);
  if (isNull)
    *isNull = VarIsClear(v);
  return VarToStr(v);
}

QString ParamsBoard(const TKelParams* params)
{
  return params ? params->AsString(QStringLiteral("SECBOARD")) : QString();
}

bool DisplayTest(IKelContext* display, bool withBookmarks, const std::function<bool(const TKelRecord&)>& rowTest,
                 const std::function<bool(const TKelParams*)>& paramsTest)
{
  if (!display)
    return false;
  if (auto* grid = dynamic_cast<TfrBaseBrowse*>(display)) {
    if (withBookmarks)
      for (const TKelRowHandle& h : grid->MarkedRows())
        if (h.IsValid() && rowTest(h.Record()))
          return true;
    const TKelRecord focused = grid->Record();
    // A valid focused row settles the answer; when its test fails the parameters are not asked.
    // They serve for a display that is no grid, or a grid without a focused row.
    if (focused.IsValid())
      return rowTest(focused);
  }
  return paramsTest(display->Params());
}

}  // namespace Internal
