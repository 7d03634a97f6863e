#include "cuOTCT.h"

#include "cuBoards_p.h"

bool IsOTCT(const QString& board) { return board == QLatin1String("OTCT") || board == QLatin1String("OTCF"); }

bool IsOTCT(const TKelParams* params) { return IsOTCT(Internal::ParamsBoard(params)); }

bool IsOTCT(const TKelRecord& row)
{
  bool found = false;
  const QString board = Internal::RowBoard(row, &found);
  return found && IsOTCT(board);
}

bool IsOTCT(IKelContext* display)
{
  return Internal::DisplayTest(
      display, true, [](const TKelRecord& r) { return IsOTCT(r); }, [](const TKelParams* p) { return IsOTCT(p); });
}

bool IsOunce(const QString& asset) { return asset == QLatin1String("XAU"); }

bool IsOunce(const TKelRecord& row)
{
  if (!row.IsValid() || !row.Table())
    return false;
  const int col = row.Table()->ColumnIndex(QStringLiteral("ASSET"));
  return col >= 0 && IsOunce(row.AsString(col));
}
