// The main window's live views: the row handlers of the session's tables,
// the grids' format and text handlers over one column cache, the received
// deals' mode.
#include "cuFixing.h"
#include "cuMainForm.h"
#include "cuOTCT.h"
#include "cuSettings.h"
#include "krAccessManager.h"
#include "krBaseBrowse.h"
#include "krBrowseOpener.h"
#include "krErrors.h"
#include "krMarketTables.h"
#include "krReportsModule.h"
#include "krSignals.h"
#include "qwGrid.h"
#include "qwVariant.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScopeGuard>

namespace {

// Columns and colour indexes of the format and text handlers, found once per
// store so that no cell looks anything up by name. A column missing from its
// table is logged once and leaves its rule off.
struct TDrawingCache
{
  // Null for a column and -1 for a colour index mean not found, which is also the state before
  // PrepareViewsDrawing has run.
  const TKelColumn* OrdersUser = nullptr;
  int OwnOrders = -1;
  const TKelColumn* TradesUser = nullptr;
  int OwnTrades = -1;
  int Negative = -1;
  const TKelColumn* SentStatus = nullptr;
  const TKelColumn* SentQuoteNo = nullptr;
  const TKelColumn* SentUser = nullptr;
  const TKelColumn* SentCpFirm = nullptr;
  const TKelColumn* SentFromFirm = nullptr;
  int SentOwn = -1;
  const TKelColumn* UsersFirm = nullptr;
  const TKelColumn* TrdAccOrderType = nullptr;
  const TKelColumn* IndexChange = nullptr;
  int IndexUp = -1;
  int IndexDown = -1;
  const TKelColumn* UsUrgency = nullptr;
  const TKelColumn* UsNextDay = nullptr;
  const TKelColumn* UsStatus = nullptr;
  const TKelColumn* UsSettleDate = nullptr;
  int UsToday = -1;
  int UsTomorrow = -1;
  // Kept as text because the handlers compare it with the row's user column as text; while it is
  // empty, own rows are not coloured.
  QString UserID;
};

// Shared by the format and text handlers and filled by PrepareViewsDrawing. The pointers lead to
// columns of the current store's tables, so the cache must be rebuilt when the store is replaced.
TDrawingCache gDraw;

QChar FirstLetter(const QString& s) { return s.isEmpty() ? QChar() : s.at(0); }

// A missing column, an invalid row and an empty value all give the null character, which equals
// none of the letters the handlers test for.
QChar CharOf(const TKelRecord& row, const TKelColumn* c)
{
  return c && row.IsValid() ? FirstLetter(row.AsString(c->Index())) : QChar();
}

// Null when there are no settings, no profile, or signal settings of another type; the callers
// treat that as all signals off.
TCXSignalSettings* ProfileSignals()
{
  TCXProfile* p = Settings() ? Settings()->GetProfile() : nullptr;
  return p ? dynamic_cast<TCXSignalSettings*>(p->SignalSettings()) : nullptr;
}

bool SignalOn(TSignalItemSettings* item) { return item && item->Enabled(); }

// The user's own rows take the colour while the user column is known.
void OwnRowFormat(const TKelGridCell& cell, const TColorItems& styles, TKelCellStyle& style, const TKelColumn* user,
                  int color)
{
  // Without the test for an empty UserID, rows with an empty user column would match it and be
  // coloured as the user's own.
  if (!user || color < 0 || !cell.Record.IsValid() || gDraw.UserID.isEmpty())
    return;
  if (cell.Record.AsString(user->Index()) == gDraw.UserID)
    ApplyColorItem(style, styles.Item(color), cell.DrawStates);
}

}  // namespace

// Looks up the drawing cache and the indexes table for the current session. The handlers rely on
// it having run after the store was set up.
void TfmMain::PrepareViewsDrawing()
{
  // The reset stands before the early return, so that with no store or manager the handlers find
  // empty entries and not pointers into a former store.
  gDraw = {};
  TKelStore* store = GetMainStore();
  TDovrManager* m = DovrManager();
  if (!store || !m)
    return;
  gDraw.UserID = m->GetUserID();
  // Without the currency market the user columns are not looked up. They stay null, which turns
  // the own-row colours off without logging a missing column.
  const bool trading = m->HasMarketType(mtCurrency);
  auto action = [this](const char* name) { return qobject_cast<TKelBrowseAction*>(FindAction(QLatin1String(name))); };
  // The name is that of a browse action, and the action supplies the table's name, so the cache
  // follows the table the view is set to show.
  auto tableOf = [&](const char* name) -> TKelTable* {
    TKelBrowseAction* a = action(name);
    return a ? store->FindTable(a->Table()) : nullptr;
  };
  // Logs when the table exists but the column does not. An absent table passes silently, and so
  // does a column asked for with required set to false.
  auto column = [&](TKelTable* t, const char* name, bool required = true) -> const TKelColumn* {
    const TKelColumn* c = t ? t->FindColumn(QLatin1String(name)) : nullptr;
    if (!c && t && required)
      LogOnce(
          QStringLiteral("TfmMain: %1 has no column %2; its colour rule is off").arg(t->Name(), QLatin1String(name)));
    return c;
  };
  auto colour = [&](const char* name, const char* item) {
    TKelBrowseAction* a = action(name);
    return a ? a->Colors().IndexOf(QLatin1String(item)) : -1;
  };
  if (trading)
    gDraw.OrdersUser = column(tableOf("Orders"), "USERID");
  gDraw.OwnOrders = colour("Orders", "OwnOrders");
  if (trading)
    gDraw.TradesUser = column(tableOf("Trades"), "USERID");
  gDraw.OwnTrades = colour("Trades", "OwnTrades");
  gDraw.Negative = colour("Positions", "Negative");
  if (TKelTable* sent = tableOf("SentNegdeals")) {
    if (trading) {
      gDraw.SentStatus = column(sent, "STATUS");
      // Optional: where it is missing, SentNegdealsGetText adds no star and nothing is logged.
      gDraw.SentQuoteNo = column(sent, "QUOTENO", false);
      gDraw.SentUser = column(sent, "USERID");
    }
    gDraw.SentCpFirm = column(sent, "CPFIRMID");
    gDraw.SentFromFirm = column(sent, "FROMFIRMID");
  }
  gDraw.SentOwn = colour("SentNegdeals", "OwnOrders");
  gDraw.UsersFirm = column(tableOf("Users"), "FIRMID");
  gDraw.TrdAccOrderType = column(tableOf("TrdAcc"), "TRDACCORDERTYPE");
  fIndexesTable = tableOf("Indexes");
  gDraw.IndexChange = column(fIndexesTable, "CURRENTCHANGE");
  gDraw.IndexUp = colour("Indexes", "Up");
  gDraw.IndexDown = colour("Indexes", "Down");
  if (TKelTable* us = tableOf("UsTrades")) {
    gDraw.UsUrgency = column(us, "URGENCYFLAG");
    gDraw.UsNextDay = column(us, "NEXTDAYSETTLE");
    gDraw.UsStatus = column(us, "STATUS");
    gDraw.UsSettleDate = column(us, "SETTLEDATE");
  }
  gDraw.UsToday = colour("UsTrades", "Today");
  gDraw.UsTomorrow = colour("UsTrades", "Tomorrow");
  // The action is barred when the session has no indexes table. Nothing here makes it accessible
  // again when the table exists.
  if (TKelContextAction* indexes = FindAction(QStringLiteral("Indexes")))
    if (!fIndexesTable)
      AccessManager().UpdateAccessible(indexes, false);
}

// ---- Format and text handlers

void TfmMain::OrdersFormat(const TKelGridCell& cell, const TColorItems& styles, TKelCellStyle& style)
{
  // The cell's column plays no part, so the colour covers the whole row of an own order.
  OwnRowFormat(cell, styles, style, gDraw.OrdersUser, gDraw.OwnOrders);
}

void TfmMain::TradesFormat(const TKelGridCell& cell, const TColorItems& styles, TKelCellStyle& style)
{
  OwnRowFormat(cell, styles, style, gDraw.TradesUser, gDraw.OwnTrades);
}

void TfmMain::SentNegdealsFormat(const TKelGridCell& cell, const TColorItems& styles, TKelCellStyle& style)
{
  OwnRowFormat(cell, styles, style, gDraw.SentUser, gDraw.SentOwn);
}

// Judges each cell by its own value, unlike the own-row handlers: in one row a cell of -5 is
// coloured while its neighbours of 0 or 12 are not.
void TfmMain::PositionsFormat(const TKelGridCell& cell, const TColorItems& styles, TKelCellStyle& style)
{
  if (gDraw.Negative < 0 || !cell.DataColumn || !cell.DataColumn->IsNumeric())
    return;
  // The value the grid read for the cell's text (Null when the row is gone).
  const QVariant& v = cell.Value();
  if (!VarIsClear(v) && v.toDouble() < 0)
    ApplyColorItem(style, styles.Item(gDraw.Negative), cell.DrawStates);
}

void TfmMain::IndexesFormat(const TKelGridCell& cell, const TColorItems& styles, TKelCellStyle& style)
{
  // The cached column is valid for its own table alone, hence the comparison of tables before the
  // value is read. Rows not marked as changed keep their normal style.
  if (!gDraw.IndexChange || !cell.Record.IsValid() || !(cell.Record.RowState() & rsChanged) ||
      cell.Record.Table() != gDraw.IndexChange->Table())
    return;
  const QVariant v = cell.Record.Value(gDraw.IndexChange);
  if (VarIsClear(v) || v.toDouble() == 0)
    return;
  // The sign picks the colour: 0.4 takes Up and -0.4 takes Down; zero and empty values have
  // already left above.
  ApplyColorItem(style, styles.Item(v.toDouble() > 0 ? gDraw.IndexUp : gDraw.IndexDown), cell.DrawStates);
}

// Colours trades by how soon they settle. All four columns must be known, since the rule reads the
// flags and then limits the colour to certain columns.
void TfmMain::UsTradesFormat(const TKelGridCell& cell, const TColorItems& styles, TKelCellStyle& style)
{
  if (!gDraw.UsStatus || !gDraw.UsUrgency || !gDraw.UsNextDay || !gDraw.UsSettleDate || !cell.Record.IsValid())
    return;
  const QChar status = CharOf(cell.Record, gDraw.UsStatus);
  // Trades in status C, M or W get no colour, whatever their flags say.
  if (status == QLatin1Char('C') || status == QLatin1Char('M') || status == QLatin1Char('W'))
    return;
  int color = -1;
  // The urgency flag is tested first, so a trade with both flags set to Y takes the Today colour.
  if (CharOf(cell.Record, gDraw.UsUrgency) == QLatin1Char('Y'))
    color = gDraw.UsToday;
  else if (CharOf(cell.Record, gDraw.UsNextDay) == QLatin1Char('Y'))
    color = gDraw.UsTomorrow;
  if (color < 0)
    return;
  // A trade that cannot be reported keeps the colour on its date and status only.
  if (!CanSendReportForUsTrade(cell.Record)) {
    const TKelColumn* c = cell.DataColumn;
    // A lookup column is traced to the column it is derived from, so a looked-up text of the
    // status or date is coloured like the field itself.
    if (c && c->IsLookupField())
      c = c->LookupSource();
    if (c != gDraw.UsSettleDate && c != gDraw.UsStatus)
      return;
  }
  ApplyColorItem(style, styles.Item(color), cell.DrawStates);
}

// Appends a star in the status column of a sent deal in status O or T that has a non-zero quote
// number; other cells keep their text.
void TfmMain::SentNegdealsGetText(const TKelGridCell& cell, TKelGridColumn&, QString& text)
{
  if (!gDraw.SentQuoteNo || !gDraw.SentStatus || cell.DataColumn != gDraw.SentStatus || !cell.Record.IsValid())
    return;
  const QChar status = CharOf(cell.Record, gDraw.SentStatus);
  if (status != QLatin1Char('O') && status != QLatin1Char('T'))
    return;
  const QVariant quote = cell.Record.Value(gDraw.SentQuoteNo);
  if (!VarIsClear(quote) && quote.toLongLong() != 0)
    text += QLatin1Char('*');
}

// Puts the order types in front of the text, one position per bit. With the letters A, B, C and a
// mask of 5 (bits 0 and 2), a text of 5 becomes "A_C (5)".
void TfmMain::TrdAccGetText(const TKelGridCell& cell, TKelGridColumn& column, QString& text)
{
  if (!gDraw.TrdAccOrderType || !cell.DataColumn || !cell.Record.IsValid() ||
      cell.DataColumn->Name().compare(QLatin1String("TRDACCORDERTYPE"), Qt::CaseInsensitive) != 0)
    return;
  column.Alignment = 0;
  const qint64 mask = cell.Record.Value(cell.DataColumn).toLongLong();
  QString letters(fTrdAccOrderTypes.size(), QLatin1Char('_'));
  // Stopping at 63 keeps the shift out of the sign bit of qint64; later positions would stay
  // underscores.
  for (int i = 0; i < fTrdAccOrderTypes.size() && i < 63; ++i)
    if (mask & (qint64(1) << i))
      letters[i] = fTrdAccOrderTypes.at(i);
  // Both values go in through one arg call, so a percent sequence inside the letters is not taken
  // for a placeholder.
  text = QStringLiteral("%1 (%2)").arg(letters, text);
}

// ---- Row handlers

void TfmMain::OnTradesRowChanged(TKelRecord& row, int reason, int moment)
{
  // Updates and deletions raise no trade signal. Moments 1 and 2 differ here in the last argument
  // of SignalEvent alone.
  if (reason != urInsert || (moment != 1 && moment != 2))
    return;
  TCXSignalSettings* sig = ProfileSignals();
  if (!sig)
    return;
  const QChar type = FirstLetter(row.AsString(QStringLiteral("TRADETYPE")));
  // Trades of a type other than T or N have no signal item, and SignalOn takes the null as off.
  TSignalItemSettings* item = type == QLatin1Char('T')   ? sig->SignalSystemTrades()
                              : type == QLatin1Char('N') ? sig->SignalNegdealTrades()
                                                         : nullptr;
  if (SignalOn(item))
    TSignalManager::Instance().SignalEvent(QStringLiteral("Trades"), row, moment == 2);
}

// Does two separate jobs: at moments 1 and 2 it raises or withdraws the signal for deals addressed
// to the own firm; at moment 0 of an insert it fills FROMFIRMID.
void TfmMain::OnNegdealsRowChanged(TKelRecord& row, int reason, int moment)
{
  const QString own = DovrManager() ? DovrManager()->GetFirmID() : QString();
  TKelTable* t = row.Table();
  const int cpFirm = t->ColumnIndex(QStringLiteral("CPFIRMID"));
  if ((moment == 1 || moment == 2) && cpFirm >= 0) {
    TCXSignalSettings* sig = ProfileSignals();
    if (sig && SignalOn(sig->SignalNegdeals()) && row.AsString(cpFirm) == own) {
      TSignalManager& sm = TSignalManager::Instance();
      // Status O raises the event and any other status withdraws it, so a deal that leaves O does
      // not keep its signal. Silent affects the last argument, not whether the event is raised.
      if (FirstLetter(row.AsString(QStringLiteral("STATUS"))) == QLatin1Char('O'))
        sm.SignalEvent(QStringLiteral("ReceivedNegdeals"), row, moment == 2 && !sig->Silent());
      else
        sm.RemoveEvent(QStringLiteral("ReceivedNegdeals"), row, true);
    }
  }
  if (reason != urInsert || moment != 0)
    return;
  // The originating firm: the own firm for its deals without a user, else the user's firm.
  const int from = t->ColumnIndex(QStringLiteral("FROMFIRMID"));
  const int user = t->ColumnIndex(QStringLiteral("USERID"));
  if (from < 0 || user < 0)
    return;
  // With no user, the own firm is entered unless it is the counterparty. A deal received by the
  // own firm keeps FROMFIRMID as it came.
  if (row.IsNull(user)) {
    if (cpFirm >= 0 && row.AsString(cpFirm) != own)
      row.SetValue(from, own);
    return;
  }
  TKelStore* store = GetMainStore();
  TKelTable* users = store ? store->FindTable(QStringLiteral("USERS")) : nullptr;
  const int id = users ? users->ColumnIndex(QStringLiteral("USERID")) : -1;
  const int firm = users ? users->ColumnIndex(QStringLiteral("FIRMID")) : -1;
  if (id < 0 || firm < 0)
    return;
  const QString userId = row.AsString(user);
  TKelRecord found;
  // The key search works when USERID is the table's sole key column; otherwise the rows are
  // scanned and the first match is kept.
  if (users->KeyColumns() == QVector<int>{id})
    found = users->FindKey({userId});
  else
    users->ForEachRow([&](const TKelRecord& r) {
      if (!found.IsValid() && r.AsString(id) == userId)
        found = r;
    });
  // An unknown user leaves FROMFIRMID untouched.
  if (found.IsValid())
    row.SetValue(from, found.Value(firm));
}

void TfmMain::OnIndexesRowChanged(TKelRecord& row, int reason, int moment, unsigned flags)
{
  if (reason == urUpdate && moment == 1 && (flags & 1))
    Highlight(row.Handle());
}

// True while at least one of the two signals OnTradesRowChanged can raise is switched on in the
// profile.
bool TfmMain::OnTradesRowRefresh() const
{
  TCXSignalSettings* sig = ProfileSignals();
  return sig && (SignalOn(sig->SignalSystemTrades()) || SignalOn(sig->SignalNegdealTrades()));
}

bool TfmMain::OnNegdealsRefresh() const
{
  TCXSignalSettings* sig = ProfileSignals();
  return sig && SignalOn(sig->SignalNegdeals());
}

// Depends on the reports table's browser being open, not on any signal.
bool TfmMain::OnUsTradesRefresh() const { return fReportsTable && BrowserOpened(fReportsTable->Name()); }

// Keeps one placeholder row per side in the order book table while the security's indicator for
// that side is Y, and removes it when the indicator is not Y.
void TfmMain::SyncHiddenQuotes(const TKelRecord& security, int moment)
{
  // The market description's securities, with their per-side indicators.
  const TSecuritiesTable* secs = TSecuritiesTable::Of(DovrManager());
  // The column indexes below come from this description, so they fit records of its table and no
  // other.
  if (!secs || secs->Table() != security.Table())
    return;
  const int board = secs->cSecBoard->Index();
  const int code = secs->cSecCode->Index();
  if (!IsFixingHiddenQuotes(security.AsString(board), security.AsString(code)))
    return;
  auto* book = qobject_cast<TKelBrowseAction*>(FindAction(QStringLiteral("Orderbook")));
  TKelTable* t = book && GetMainStore() ? GetMainStore()->FindTable(book->Table()) : nullptr;
  if (!t)
    return;
  const int bBoard = t->ColumnIndex(QStringLiteral("SECBOARD"));
  const int bCode = t->ColumnIndex(QStringLiteral("SECCODE"));
  const int bSide = t->ColumnIndex(QStringLiteral("BUYSELL"));
  if (bBoard < 0 || bCode < 0 || bSide < 0)
    return;
  for (const auto& [side, column] : {std::pair{"B", secs->cHiddenBuy}, std::pair{"S", secs->cHiddenSell}}) {
    if (!column)
      continue;
    const int ind = column->Index();
    const bool flag = FirstLetter(security.AsString(ind)) == QLatin1Char('Y');
    // Outside moment 2 an unchanged indicator is skipped, which saves the scan of the book. At
    // moment 2 the old value is ignored and the book itself is checked.
    if (moment != 2 && (FirstLetter(VarToStr(security.OldValue(ind))) == QLatin1Char('Y')) == flag)
      continue;
    TKelRecord found;
    TKelView* v = t->DefaultView();
    // Price is not compared: any row of this board, security and side counts as the side's row.
    for (int i = 0; i < v->Count() && !found.IsValid(); ++i) {
      const TKelRecord r = v->Record(i);
      if (r.AsString(bBoard) == security.AsString(board) && r.AsString(bCode) == security.AsString(code) &&
          r.AsString(bSide) == QLatin1String(side))
        found = r;
    }
    // Flag and row already agree, so nothing is done. This keeps repeated calls from adding a
    // second row.
    if (flag == found.IsValid())
      continue;
    t->FreezeControls();
    // Declared right after the freeze, so the controls are unlocked at the end of the pass even if
    // an exception is thrown.
    const auto unlock = qScopeGuard([t] { t->UnlockControls(); });
    if (flag) {
      TKelRecord r = t->Append();
      r.SetValue(bBoard, security.Value(board));
      r.SetValue(bCode, security.Value(code));
      r.SetValue(bSide, QString::fromLatin1(side));
      r.SetValue(QStringLiteral("PRICE"), 0);
      r.SetValue(QStringLiteral("QUANTITY"), 0);
      // The hidden quotes are the fixing's own orders at their prices: the row holds them all.
      FillOwnOrders(r, true);
      // Post comes last: FillOwnOrders reads board, security and side from the new row and writes
      // MYORDERS into it.
      r.Post();
    } else {
      t->Delete(found.RowId());
    }
  }
}

// Sums the balance of the user's orders in status O with the row's board, security and side, and
// also its price unless anyPrice is set. Balances of 100 and 250 give 350.
void TfmMain::FillOwnOrders(TKelRecord& bookRow, bool anyPrice)
{
  TKelTable* book = bookRow.Table();
  const int mine = book ? book->ColumnIndex(QStringLiteral("MYORDERS")) : -1;
  if (mine < 0)
    return;
  TKelTable* orders = GetMainStore() ? GetMainStore()->FindTable(QStringLiteral("ORDERS")) : nullptr;
  const QString user = DovrManager() ? DovrManager()->GetUserID() : QString();
  qint64 balance = 0;
  bool any = false;
  if (orders && orders->FindColumn(QStringLiteral("BALANCE")) && orders->FindColumn(QStringLiteral("USERID")))
    orders->ForEachRow([&](const TKelRecord& o) {
      // The return leaves the lambda, so it skips this order and the scan goes on.
      for (const char* key : {"SECBOARD", "SECCODE", "BUYSELL"})
        if (o.AsString(QLatin1String(key)) != bookRow.AsString(QLatin1String(key)))
          return;
      if (o.AsString(QStringLiteral("STATUS")) != QLatin1String("O") || o.AsString(QStringLiteral("USERID")) != user)
        return;
      if (!anyPrice &&
          VarToDouble(o.Value(QStringLiteral("PRICE"))) != VarToDouble(bookRow.Value(QStringLiteral("PRICE"))))
        return;
      balance += VarToInt64(o.Value(QStringLiteral("BALANCE")));
      any = true;
    });
  // No matching order gives an empty value, whereas matching orders with a zero balance give 0;
  // that is why any is kept beside the sum.
  bookRow.SetValue(mine, any ? QVariant(balance) : QVariant());
}

// ---- Received deals

void TfmMain::OptionsChanged(QObject* setupDialog)
{
  TfmBaseMain::OptionsChanged(setupDialog);
  // An object without an OnLine property yields an invalid variant, which reads as false, so the
  // mode is then left alone.
  if (setupDialog && setupDialog->property("OnLine").toBool())
    SetupReceivedNegdealsMode();
}

void TfmMain::SetupReceivedNegdealsMode()
{
  TCXProfile* profile = Settings() ? Settings()->GetProfile() : nullptr;
  const bool keepAll = profile && profile->DoNotHideRecvNegdeals();
  // The member remembers the mode last applied, so open browsers are not refreshed when the option
  // has not changed.
  if (fReceivedNegdealsMode == keepAll)
    return;
  fReceivedNegdealsMode = keepAll;
  // Keeping all deals means switching the STATUS filter off. It is held in the action's params and
  // in those of each open browser, so both are changed.
  if (TKelContextAction* a = FindAction(QStringLiteral("ReceivedNegdeals")))
    if (TKelParam* p = a->Params().Find(QStringLiteral("STATUS")))
      p->SetEnabled(!keepAll);
  if (!MdiArea())
    return;
  for (QMdiSubWindow* sub : MdiArea()->subWindowList()) {
    auto* b = qobject_cast<TfrBaseBrowse*>(sub->widget());
    if (!b || !MatchSource(b, {QStringLiteral("ReceivedNegdeals")}))
      continue;
    if (TKelParam* p = b->Params()->Find(QStringLiteral("STATUS"))) {
      p->SetEnabled(!keepAll);
      // Needed for a browser that is already open: it is told to apply its params after the filter
      // was switched.
      b->ApplyParams();
    }
  }
}
