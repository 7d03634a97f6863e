/*
 * Answers whether a board, a parameter list, a row or a display is on a central bank auction
 * board, each form ending in the same exact, case-sensitive comparison.
 */
#include "cuAuctionCB.h"

#include "cuBoards_p.h"

QStringList CbAuctionBoardList()
{
  QStringList out;
  for (const char* b : sCbAuctionBoards)
    out << QLatin1String(b);
  return out;
}

bool IsAuctionCB(const QString& board)
{
  for (const char* b : sCbAuctionBoards)
    if (board == QLatin1String(b))
      return true;
  return false;
}

bool IsAuctionCB(const TKelParams* params) { return IsAuctionCB(Internal::ParamsBoard(params)); }

bool IsAuctionCB(const TKelRecord& row)
{
  bool found = false;
  const QString board = Internal::RowBoard(row, &found);
  return found && IsAuctionCB(board);
}

bool IsAuctionCB(IKelContext* display)
{
  // Marked rows count here: one on an auction board is enough, whatever the focused row is.
  return Internal::DisplayTest(
      display, true, [](const TKelRecord& r) { return IsAuctionCB(r); },
      [](const TKelParams* p) { return IsAuctionCB(p); });
}
