/*
 * Recognises fixing boards by their codes, and fixing securities by the security's own record. For
 * a security, the row or parameter list yields only a board and a code; SecurityOf finds the
 * record through the main form and FixingOf reads the date and the code suffix from it.
 */
#include "cuFixing.h"

#include "cuBoards_p.h"
#include "krBaseMainForm.h"

namespace {

bool FixingOf(const TKelRecord& security, bool& wapv)
{
  wapv = false;
  if (!security.IsValid())
    return false;
  TKelTable* t = security.Table();
  const int code = t->ColumnIndex(QStringLiteral("SECCODE"));
  // The suffix is judged apart from the date: a security whose code ends in "_WAPV" but has no
  // fixing date gives wapv true and the result false.
  wapv = code >= 0 && security.AsString(code).endsWith(QLatin1String("_WAPV"), Qt::CaseSensitive);
  const int date = t->ColumnIndex(QStringLiteral("FIXINGDATE"));
  return date >= 0 && !security.IsNull(date);
}

TKelRecord SecurityOf(const QString& board, const QString& code)
{
  TfmBaseMain* main = TfmBaseMain::MainForm();
  // Without a main form the record is invalid, which FixingOf answers with false.
  return main ? main->FindSecurity(board, code) : TKelRecord();
}

}  // namespace

bool IsFixingSecurity(const TKelRecord& row, bool& wapv)
{
  if (!row.IsValid()) {
    wapv = false;
    return false;
  }
  bool found = false;
  const QString board = Internal::RowBoard(row, &found);
  const int code = row.Table()->ColumnIndex(QStringLiteral("SECCODE"));
  return FixingOf(SecurityOf(board, code >= 0 ? row.AsString(code) : QString()), wapv);
}

bool IsFixingSecurity(const TKelParams* params, bool& wapv)
{
  if (!params) {
    wapv = false;
    return false;
  }
  // BOARDID stands in when SECBOARD is empty, which Internal::ParamsBoard does not do, so the
  // parameters are read directly.
  QString board = params->AsString(QStringLiteral("SECBOARD"));
  if (board.isEmpty())
    board = params->AsString(QStringLiteral("BOARDID"));
  return FixingOf(SecurityOf(board, params->AsString(QStringLiteral("SECCODE"))), wapv);
}

bool IsFixingSecurity(IKelContext* display, bool& wapv)
{
  if (!display)
    return false;
  // Marked rows are left out, so wapv and the result speak of the same single security.
  return Internal::DisplayTest(
      display, false, [&wapv](const TKelRecord& r) { return IsFixingSecurity(r, wapv); },
      [&wapv](const TKelParams* p) { return IsFixingSecurity(p, wapv); });
}

bool IsFixingBoard(const QString& board)
{
  return board == QLatin1String("FIXS") || board == QLatin1String("FIXN") || board == QLatin1String("FIXT");
}

bool IsFixingBoard(const TKelParams* params)
{
  if (!params)
    return false;
  QString board = params->AsString(QStringLiteral("SECBOARD"));
  // The fallback to BOARDID matches the one for securities above.
  if (board.isEmpty())
    board = params->AsString(QStringLiteral("BOARDID"));
  return IsFixingBoard(board);
}

bool IsFixingBoard(const TKelRecord& row)
{
  bool found = false, isNull = false;
  const QString board = Internal::RowBoard(row, &found, &isNull);
  return found && !isNull && IsFixingBoard(board);
}

bool IsFixingBoard(IKelContext* display)
{
  // As for securities, marked rows do not count; the focused row decides, or else the parameters.
  return Internal::DisplayTest(
      display, false, [](const TKelRecord& r) { return IsFixingBoard(r); },
      [](const TKelParams* p) { return IsFixingBoard(p); });
}

bool IsFixingHiddenQuotes(const QString& board, const QString& secCode)
{
  // Both parts must match exactly; the same code on another board is not hidden.
  return board == QLatin1String("WAPS") && secCode == QLatin1String("USDRUB_WAP0");
}
