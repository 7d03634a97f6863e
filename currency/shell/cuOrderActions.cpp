// The main window's order actions: entry, edit, copy and the withdrawals,
// the order dialog's class, the transaction kinds of a security, the
// quantity warning, the profile's close-on-success and the currency pair
// of each new securities row.

#include "cuOrderActions.h"
#include "cuAccount.h"
#include "cuConsts.h"
#include "cuFixing.h"
#include "cuOTCT.h"
#include "cuSettings.h"
#include "cuUserFirmJunction.h"
#include "krAccessManager.h"
#include "krBaseBrowse.h"
#include "krBaseMainForm.h"
#include "krBaseTransaction.h"
#include "krDialogService.h"
#include "krDovrManager.h"
#include "krLiquidationNettingDialog.h"
#include "krMMStatsModule.h"
#include "krMarketTables.h"
#include "krTransElemAccount.h"
#include "krTransElemOrder.h"
#include "krTransValidator.h"
#include "krTranslateConst.h"
#include "qwFixed.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPushButton>
#include <QTime>

#include <algorithm>

namespace {

const QString kOrders = QStringLiteral("Orders");
const QString kSecOrders = QStringLiteral("SecOrders");
const QString kOrderbook = QStringLiteral("Orderbook");
// The most order numbers one packet withdrawal carries. WdOrdersPktExecute asks before cutting a
// longer selection: of 120 open orders marked, the 99 with the lowest numbers go and 21 stay.
constexpr int kMaxPacketOrders = 99;

bool OrderSource(const IKelContext* c) { return MatchSource(c, {kOrders, kSecOrders}); }

// A window of the market-maker statistics module (Browsers() answers a copy each call).
bool MMStatsSource(const IKelContext* c)
{
  // The module pointer may be null, and then no window counts as one of its own.
  if (!mdlMMStats || !c)
    return false;
  // The list is held in a local because begin() and end() must belong to the same list; two calls
  // to Browsers() would give iterators into two different copies.
  const QList<TKelBrowseAction*> browsers = mdlMMStats->Browsers();
  return MatchSource(c, QList<TKelContextAction*>(browsers.begin(), browsers.end()));
}

// The windows whose focused security an order entry takes.
bool SecuritiesEntrySource(const IKelContext* c)
{
  return MatchSource(c, {QStringLiteral("Secs"), QStringLiteral("FoundSecurities"), kOrderbook,
                         QStringLiteral("AggTradesChart"), QStringLiteral("AuctStats")}) ||
         MMStatsSource(c);
}

// Gives an empty string for a null context as well as for a column that is not found, so a caller
// comparing the result with "O" gets a plain false in both cases.
QString RowText(const IKelContext* c, const QString& column)
{
  bool found = false;
  const QVariant v = c ? c->FieldValue(column, &found) : QVariant();
  return found ? VarToStr(v) : QString();
}

// With no focused widget the cast yields null and the answer is false. The order book rules use
// this to tell the grid from the other controls of the window.
bool ActiveControlIsGrid() { return qobject_cast<QAbstractItemView*>(QApplication::focusWidget()) != nullptr; }

// A time of day in whole seconds (milliseconds ignored).
int SecondsOfDay(const QVariant& v)
{
  // A date-time is reduced to its time part, so the date plays no role in later differences. For
  // example, 10:30:15 gives 37815; a value that holds no valid time gives -1, which callers must
  // test before subtracting.
  const QTime t = v.typeId() == QMetaType::QDateTime ? v.toDateTime().time() : v.toTime();
  return t.isValid() ? t.hour() * 3600 + t.minute() * 60 + t.second() : -1;
}

}  // namespace

// ---- The dialog --------------------------------------------------------------------

QString TOrderActions::GetOrderDialogClass(const QString& instrumentType, bool dual) const
{
  // An unknown type gives an empty class name, which ShowOrderDialog and OrderExecute both take as
  // "open nothing".
  if (instrumentType == QLatin1String("?") || instrumentType.isEmpty())
    return QString();
  if (instrumentType == QLatin1String("W"))
    return dual ? QStringLiteral("TdlgDualOrderSwap") : QStringLiteral("TdlgTransOrderSwap");
  return dual ? QStringLiteral("TdlgDualOrder") : QStringLiteral("TdlgTransOrder");
}

// Works in two steps: the board must offer an order method and the instrument type must lead to a
// dialog class, otherwise false is returned before anything is shown. The edit callbacks rely on
// that false to show the transaction result instead.
bool TOrderActions::ShowOrderDialog(const TKelParams& params, int mode)
{
  if (!Frame().HasAnyOrderMethod(params, omOrders))
    return false;
  const QString cls = GetOrderDialogClass(Frame().GetInstrumentType(params), false);
  if (cls.isEmpty())
    return false;
  // The call's result is not used, so in edit mode the dialog is found again below among the open
  // ones by visibility, class name and mode.
  Frame().ShowDialog(cls, params, mode);
  // The dialog re-enters an order withdrawn for editing: it says so where the user decides, and Cancel leaves the
  // order withdrawn.
  if (mode == dmEdit)
    for (TdlgBaseTransaction* d : TdlgBaseTransaction::OpenDialogs())
      if (d->isVisible() && QLatin1String(d->metaObject()->className()) == cls && d->DialogMode() == dmEdit) {
        // The class name itself tells the swap dialog from the plain one: "TdlgTransOrderSwap"
        // ends in "Swap", "TdlgTransOrder" does not.
        const QString caption =
            TranslateConst(cls.endsWith(QLatin1String("Swap")) ? QStringLiteral("EditOrderSwapCaption")
                                                               : QStringLiteral("EditOrderCaption"));
        // Without an order number the plain caption is used, since the longer text has a place for
        // the number.
        const QString no = params.AsString(QStringLiteral("ORDERNO"));
        d->setWindowTitle(no.isEmpty()
                              ? caption
                              : Format(TranslateConst(QStringLiteral("EditWithdrawnOrderCaption")), {caption, no}));
        if (auto* cancel = d->findChild<QPushButton*>(QStringLiteral("btnCancel")))
          cancel->setText(TranslateConst(QStringLiteral("LeaveWithdrawn")));
      }
  return true;
}

// One handler serves several actions and tells them apart by object name, so renaming an action
// changes the dialog it opens. The type found here is then checked against the window at hand,
// which decides whether the row's parameters may be used.
void TOrderActions::OrderExecute(TKelContextAction* sender, IKelContext* context)
{
  const QString name = sender ? sender->objectName() : QString();
  // "?" means that the window decides: it is replaced below by the type of the security shown. If
  // no securities window is active it stays "?" and no dialog opens. A null sender has an empty
  // name and falls to "C".
  QString type = (name == QLatin1String("OrderSwapMenu") || name == QLatin1String("OrderSwapToolbar"))
                     ? QStringLiteral("W")
                 : (name == QLatin1String("OrderBuy") || name == QLatin1String("OrderSell")) ? QStringLiteral("?")
                                                                                             : QStringLiteral("C");
  // A copy is taken, so the clearing below leaves the context's own parameters as they were.
  TKelParams params = context && context->Params() ? *context->Params() : TKelParams();
  IKelContext* display = Frame().GetActiveDisplay();
  if (display && SecuritiesEntrySource(display)) {
    const QString shown = Frame().GetInstrumentType(display);
    if (type == QLatin1String("?"))
      type = shown;
    // A security of the other kind would open the dialog on the wrong instrument: it opens empty.
    if ((type == QLatin1String("W")) != (shown == QLatin1String("W")))
      params.Clear();
  } else {
    // Parameters from other windows do not describe a security to enter an order for, so the
    // dialog starts without them.
    params.Clear();
  }
  TdlgLiquidationNetting::UpdateParams(params);
  const TCXProfile* profile = Settings()->GetProfile();
  // Without a profile the single dialog is used. Unlike ShowOrderDialog, this path can open the
  // dual one.
  const QString cls = GetOrderDialogClass(type, profile && profile->DualOrderDialogs());
  if (!cls.isEmpty())
    Frame().ShowDialog(cls, params, dmNew);
}

// ---- Enable rules ------------------------------------------------------------------

void TOrderActions::OrderBuyUpdate(TKelContextAction* sender)
{
  IKelContext* b = Frame().GetActiveBrowser();
  bool on = b && !IsOTCT(b);
  // The order book qualifies by itself, while a statistics window must also show a security whose
  // board offers an order method.
  if (on)
    on = MatchSource(b, {kOrderbook}) || (MMStatsSource(b) && Frame().HasAnyOrderMethod(b, omOrders));
  sender->setEnabled(on);
}

// Shared by the swap and the plain entry actions. In the securities windows it applies the checks
// on row, board and type; elsewhere a connected session is enough.
void TOrderActions::OrderFromToolbarUpdate(TKelContextAction* sender)
{
  IKelContext* d = Frame().GetActiveDisplay();
  // Outside the securities windows the dialog opens empty, from the menu and the toolbar alike.
  if (!d || !SecuritiesEntrySource(d)) {
    sender->setEnabled(Frame().DovrManager() && Frame().DovrManager()->GetState() == csConnected);
    return;
  }
  bool on = !IsOTCT(d);
  if (on) {
    const bool secs =
        MatchSource(d, {QStringLiteral("Secs"), QStringLiteral("FoundSecurities"), QStringLiteral("AuctStats")}) ||
        MMStatsSource(d);
    // The list windows must have a security row to show, whereas the order book and the trades
    // chart qualify without that check.
    const bool source =
        (secs && Frame().ShowsSecurityRow(d)) || MatchSource(d, {kOrderbook, QStringLiteral("AggTradesChart")});
    // The comparison below requires both sides to agree: a "W" security enables the swap actions
    // and disables the others, and any other type does the reverse. This matches OrderExecute,
    // which would clear the parameters on a mismatch.
    const bool swapAction = sender->objectName() == QLatin1String("OrderSwapToolbar") ||
                            sender->objectName() == QLatin1String("OrderSwapMenu");
    on = source && Frame().HasAnyOrderMethod(d, omOrders) &&
         (Frame().GetInstrumentType(d) == QLatin1String("W")) == swapAction &&
         !IsImproperBoard(d, abNo, swapAction ? abYes : abNo);
  }
  sender->setEnabled(on);
}

void TOrderActions::WdOrdersUpdate(TKelContextAction* sender)
{
  // The rule depends on the window: a securities list asks for an order method on the board, an
  // orders window for a row whose STATUS is "O", and the order book for focus in its grid. A
  // window of none of these kinds leaves the action disabled.
  IKelContext* b = Frame().GetActiveBrowser();
  bool on = false;
  if (b && Frame().ShowsSecurityRow(b)) {
    if (MatchSource(b, {QStringLiteral("Secs"), QStringLiteral("FoundSecurities")}))
      on = Frame().HasAnyOrderMethod(b, omOrders);
    else if (OrderSource(b))
      on = RowText(b, QStringLiteral("STATUS")) == QLatin1String("O");
    else if (MatchSource(b, {kOrderbook}))
      on = ActiveControlIsGrid();
  }
  sender->setEnabled(on);
}

void TOrderActions::WdOrdersPktUpdate(TKelContextAction* sender)
{
  IKelContext* b = Frame().GetActiveBrowser();
  // The packet action steps in where the single-record operation is not available, so the two
  // conditions must stay opposite.
  sender->setEnabled(b && OrderSource(b) && MultiRecOpEnabled(b, true) && !SingleRecOpEnabled(b, true));
}

void TOrderActions::WdOrdersConditionUpdate(TKelContextAction* sender)
{
  IKelContext* b = Frame().GetActiveBrowser();
  // The order book needs a current record here, while an orders window is accepted even when it is
  // empty; WdOrdersConditionExecute drops the price parameters for the latter.
  sender->setEnabled(b && !IsOTCT(b) && ((b->HasRecord() && MatchSource(b, {kOrderbook})) || OrderSource(b)));
}

void TOrderActions::WdOrdersOBUpdate(TKelContextAction* sender)
{
  IKelContext* b = Frame().GetActiveBrowser();
  bool found = false;
  // The found flag keeps a window without a MYORDERS column apart from a row where the column is
  // clear; both disable the action.
  const QVariant mine = b ? b->FieldValue(QStringLiteral("MYORDERS"), &found) : QVariant();
  sender->setEnabled(b && b->HasRecord() && MatchSource(b, {kOrderbook}) && ActiveControlIsGrid() && found &&
                     !VarIsClear(mine));
}

void TOrderActions::WdOrdersAllUpdate(TKelContextAction* sender)
{
  IKelContext* d = Frame().GetActiveDisplay();
  // No row is asked for, because WdOrdersAllExecute sends its request without parameters.
  sender->setEnabled(d && OrderSource(d));
}

void TOrderActions::EditOrderUpdate(TKelContextAction* sender)
{
  IKelContext* b = Frame().GetActiveBrowser();
  // The same conditions as for copying plus STATUS "O", since editing begins by withdrawing the
  // order.
  sender->setEnabled(b && OrderSource(b) && SingleRecOpEnabled(b, true) && Frame().HasAnyOrderMethod(b, omOrders) &&
                     RowText(b, QStringLiteral("STATUS")) == QLatin1String("O"));
}

void TOrderActions::CopyOrderUpdate(TKelContextAction* sender)
{
  IKelContext* b = Frame().GetActiveBrowser();
  // STATUS is not looked at: copying enters a new order and leaves the source row alone, so an
  // order that is no longer open can be copied too.
  sender->setEnabled(b && OrderSource(b) && SingleRecOpEnabled(b, true) && Frame().HasAnyOrderMethod(b, omOrders));
}

// ---- Withdrawals ---------------------------------------------------------------------

void TOrderActions::WdOrdersPrepare(TKelContextAction*, IKelContext* context)
{
  // Members of this group send the request without a TRADERID, so it is not narrowed to one
  // trader. The parameter is removed from the context itself, where WdOrdersExecute later reads
  // it.
  if (context && context->Params() && AccessManager().MemberOf(QStringLiteral("WdAllTeOrders")))
    context->Params()->Delete(QStringLiteral("TRADERID"));
}

// The active context decides what is withdrawn: from an orders window one order by its number,
// from elsewhere the orders matching the remaining parameters. Both ways ask for confirmation
// first, and a refusal sends nothing.
void TOrderActions::WdOrdersExecute(TKelContextAction*, IKelContext* context)
{
  IKelContext* active = Frame().GetActiveContext();
  if (!active || !context || !context->Params())
    return;
  // A reference, not a copy: the deletion of ORDERNO further down changes the context's
  // parameters.
  TKelParams& params = *context->Params();
  if (OrderSource(active)) {
    const QString prompt =
        Format(TranslateConst(QStringLiteral("ConfirmWdOrder")), {params.AsString(QStringLiteral("ORDERNO"))});
    if (Frame().ConfirmTransaction(&Frame(), prompt, QStringLiteral("WD_ORDER_BY_NUMBER"), nullptr, 0))
      Frame().ExecuteNoUI(QStringLiteral("WD_ORDER_BY_NUMBER"), params);
    return;
  }
  if (Frame().SuppressWdBySecurity())
    return;
  // This request is meant for a group of orders; a leftover order number would tie it to a single
  // one.
  params.Delete(QStringLiteral("ORDERNO"));
  if (Frame().ConfirmTransaction(&Frame(), TranslateConst(QStringLiteral("ConfirmWdSecOrders")),
                                 QStringLiteral("WD_ORDERS"), &params, 0))
    Frame().ExecuteNoUI(QStringLiteral("WD_ORDERS"), params);
}

// Collects the marked rows, keeps the open ones, caps them at kMaxPacketOrders and sends their
// numbers as items of one ORDERNO parameter. The row filter, the cap and the prompt must agree on
// the count, or the user would confirm a different number than is sent.
void TOrderActions::WdOrdersPktExecute(TKelContextAction*, IKelContext* context)
{
  auto* browse = dynamic_cast<TfrBaseBrowse*>(Frame().GetActiveBrowser());
  if (!browse || !context || !context->Params())
    return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Qt keeps override cursors on a stack, so each set needs its restore. The destructor does it on
  // all the return paths below, including a refused question.
  struct TRestore
  {
    ~TRestore() { QApplication::restoreOverrideCursor(); }
  } restore;
  QList<TKelRecord> rows;
  // A marked row may no longer lead to a valid record; such handles are skipped rather than read.
  for (const TKelRowHandle& h : browse->MarkedRows()) {
    const TKelRecord r = h.Record();
    if (!r.IsValid())
      continue;
    const int status = r.Table()->ColumnIndex(QStringLiteral("STATUS"));
    // A table without a STATUS column gives -1, and its rows are kept, as there is nothing to
    // filter by.
    if (status < 0 || r.AsString(status) == QLatin1String("O"))
      rows << r;
  }
  if (rows.isEmpty()) {
    MessageDlg(&Frame(), TranslateConst(QStringLiteral("EmptyWdOrdersPkt")), mtError, {mrClose});
    return;
  }
  const int count = int(rows.size());
  if (count > kMaxPacketOrders) {
    const QString question =
        Format(Pluralize(TranslateConst(QStringLiteral("TooManyWdOrdersPktM")), kMaxPacketOrders), {kMaxPacketOrders});
    const QString detail =
        Format(Pluralize(TranslateConst(QStringLiteral("TooManyWdOrdersPktT")), count), {count, kMaxPacketOrders});
    // No is the default button, so a hasty Enter does not start a shortened withdrawal. Yes goes
    // on with the first 99 rows after sorting.
    if (MessageDlg(&Frame(), question, mtError, {mrYes, mrNo}, mrNo, detail) != mrYes)
      return;
  }
  // Sorting comes before the cap, so the cut falls on the highest numbers and not on whichever
  // rows were marked last. Numbers are compared as integers because as text "100" would come
  // before "99".
  if (rows.first().Table()->ColumnIndex(QStringLiteral("ORDERNO")) >= 0) {
    std::sort(rows.begin(), rows.end(), [](const TKelRecord& a, const TKelRecord& b) {
      return a.Value(QStringLiteral("ORDERNO")).toLongLong() < b.Value(QStringLiteral("ORDERNO")).toLongLong();
    });
    TKelParam& orderNo = context->Params()->Need(QStringLiteral("ORDERNO"));
    for (int i = 0; i < std::min(count, kMaxPacketOrders); ++i)
      orderNo.AddItem(rows[i].Value(QStringLiteral("ORDERNO")));
  }
  // The prompt names the number really sent: 120 rows give 99, and 7 rows give 7.
  const int n = std::min(count, kMaxPacketOrders);
  const QString prompt = Format(Pluralize(TranslateConst(QStringLiteral("ConfirmWdOrdersPkt")), n), {n});
  if (Frame().ConfirmTransaction(&Frame(), prompt, QStringLiteral("WD_ORDERS_PKT"), context->Params(), 0))
    Frame().ExecuteNoUI(QStringLiteral("WD_ORDERS_PKT"), *context->Params());
}

// Runs ahead of the execute handlers and edits the context's parameters in place, so what it sets
// or removes is what they send or show.
void TOrderActions::WdOrdersTraderPrepare(TKelContextAction* sender, IKelContext* context)
{
  if (!context || !context->Params())
    return;
  TKelParams& p = *context->Params();
  PrepareTraderWithdrawParams(p, QStringLiteral("TRADERID"));
  // The fixing's placeholder row (price 0) stands for the hidden quotes at every price: its own orders go whatever
  // their price, where "= 0" would withdraw none of them.
  if (sender && sender->objectName() == QLatin1String("WdOrdersOB") &&
      IsFixingHiddenQuotes(p.AsString(QStringLiteral("SECBOARD")), p.AsString(QStringLiteral("SECCODE"))) &&
      VarToDouble(p.Get(QStringLiteral("PRICE"))) == 0) {
    // CONDITION goes together with PRICE, since a comparison without its price would have no
    // meaning.
    p.Delete(QStringLiteral("PRICE"));
    p.Delete(QStringLiteral("CONDITION"));
  }
}

void TOrderActions::WdOrdersOwnExecute(TKelContextAction*, IKelContext* context)
{
  if (!context || !context->Params())
    return;
  // Relies on WdOrdersTraderPrepare having put the trader into the parameters; this method adds no
  // restriction of its own.
  if (Frame().ConfirmTransaction(&Frame(), TranslateConst(QStringLiteral("ConfirmWdOwnOrders")),
                                 QStringLiteral("WD_ORDERS"), nullptr, 0))
    Frame().ExecuteNoUI(QStringLiteral("WD_ORDERS"), *context->Params());
}

void TOrderActions::WdOrdersAllExecute(TKelContextAction*, IKelContext*)
{
  // Membership changes just the wording of the question here; the request sent is the same for
  // both cases.
  const bool all = AccessManager().MemberOf(QStringLiteral("WdAllTeOrders"));
  const QString prompt =
      TranslateConst(all ? QStringLiteral("ConfirmWdAllTEOrders") : QStringLiteral("ConfirmWdAllOrders"));
  // Every order at once: asked even where confirmations are switched off.
  if (Frame().ConfirmTransaction(&Frame(), prompt, QStringLiteral("WD_ORDERS"), nullptr, kConfirmForce))
    Frame().ExecuteNoUI(QStringLiteral("WD_ORDERS"));
}

void TOrderActions::WdOrdersConditionExecute(TKelContextAction*, IKelContext* context)
{
  // Works on a copy, so removing the price fields does not touch the context. A null context opens
  // the dialog with empty parameters.
  TKelParams params = context && context->Params() ? *context->Params() : TKelParams();
  // An order row gives no price condition.
  if (OrderSource(Frame().GetActiveContext())) {
    params.Delete(QStringLiteral("RELATION"));
    params.Delete(QStringLiteral("PRICE"));
  }
  Frame().ShowDialog(QStringLiteral("TdlgTransWdOrders"), params, dmNew);
}

// ---- Edit and copy -------------------------------------------------------------------

void TOrderActions::CopyOrderPrepare(TKelContextAction*, IKelContext* context)
{
  if (!context || !context->Params())
    return;
  TKelParams& params = *context->Params();
  // A row value starting with "Y" becomes "M"; any other value is removed, so the dialog gets no
  // MMORDER at all.
  if (TKelParam* mm = params.Find(QStringLiteral("MMORDER"))) {
    if (mm->AsString().startsWith(QLatin1Char('Y')))
      mm->SetValue(QStringLiteral("M"));
    else
      params.Delete(QStringLiteral("MMORDER"));
  }
  if (TKelParam* mkt = params.Find(QStringLiteral("MKTLIMIT")); mkt && mkt->AsString().startsWith(QLatin1Char('C')))
    mkt->SetValue(QStringLiteral("M"));
  if (TKelParam* life = params.Find(QStringLiteral("LIFETIME"))) {
    // The row's LIFETIME is read as an end time and becomes a length counted from ORDERTIME, not
    // from now. With ORDERTIME 10:00:00 and LIFETIME 10:05:00 this is 36300 - 36000 = 300 seconds.
    const int end = VarIsClear(life->Value()) ? -1 : SecondsOfDay(life->Value());
    const TKelParam* time = params.Find(QStringLiteral("ORDERTIME"));
    const int start = time && !VarIsClear(time->Value()) ? SecondsOfDay(time->Value()) : -1;
    // A missing or invalid time gives 0, and an end before the start gives a negative number. Both
    // fall under the test below, which removes LIFETIME instead of passing on a useless length.
    const int left = end > 0 && start >= 0 ? end - start : 0;
    if (left < 1)
      params.Delete(QStringLiteral("LIFETIME"));
    else
      life->SetValue(left);
  }
  PrepareClientCode(params);
  Host().AdjustUserFirmID(params);
  params.Put(QLatin1String(kRepeatEntryParam), true);
}

void TOrderActions::CopyOrderExecute(TKelContextAction*, IKelContext* context)
{
  // Opened as a new entry, so the captions for a withdrawn order are not applied.
  ShowOrderDialog(context && context->Params() ? *context->Params() : TKelParams(), dmNew);
}

// Editing is a chain of asynchronous steps: withdraw the order by number, then load it again
// through ONEORDER, then open the dialog in edit mode with the refreshed quantities. The order is
// thus already gone when the dialog appears. Each step starts from the callback of the one before,
// and a failed step shows the transaction result and ends the chain.
void TOrderActions::EditOrderExecute(TKelContextAction*, IKelContext* context)
{
  if (!context || !context->Params())
    return;
  TKelParams params = *context->Params();
  TfrmTransElemHidden::UpdateOrderBalance(params);
  Host().EnsureUserFirmID(params);
  // The answer can arrive after this object has been destroyed. The QPointer then reads as null
  // and the callback does nothing; a bare "this" would dangle.
  QPointer<TOrderActions> self(this);
  Frame().ExecuteNoUI(QStringLiteral("WD_ORDER_BY_NUMBER"), params, [self](QObject* sender, TVexalJob* job) {
    if (self)
      self->OnOrderWithdrawnForEditing(sender, job);
  });
}

void TOrderActions::OnOrderWithdrawnForEditing(QObject*, TVexalJob* job)
{
  if (!job || !job->Success() || job->Params().IsEmpty()) {
    Frame().ShowTransactionResult(&Frame(), job);
    return;
  }
  // True means that the request was sent, not that the order has arrived: OneOrderLoadedForEditing
  // opens the dialog later. False falls through to opening it at once with the values the
  // withdrawal job carried.
  if (QueryOneOrderForEditing(job->Params()))
    return;
  if (!ShowOrderDialog(job->Params(), dmEdit))
    Frame().ShowTransactionResult(&Frame(), job);
}

bool TOrderActions::QueryOneOrderForEditing(const TKelParams& params)
{
  // ORDERNO is the key the loaded row is later looked up by, so without it a query would be of no
  // use.
  if (!params.Exists(QStringLiteral("ORDERNO")) || !Frame().DovrManager())
    return false;
  QPointer<TOrderActions> self(this);
  Frame().DovrManager()->LoadTable(
      QStringLiteral("ONEORDER"), params, true,
      [self](QObject* sender, TVexalJob* job) {
        if (self)
          self->OneOrderLoadedForEditing(sender, job);
      },
      lkOnce);
  return true;
}

void TOrderActions::OneOrderLoadedForEditing(QObject*, TVexalJob* job)
{
  if (!job || !job->Success() || job->Params().IsEmpty()) {
    Frame().ShowTransactionResult(&Frame(), job);
    return;
  }
  TKelParams params = job->Params();
  TKelStore* store = Frame().GetMainStore();
  TKelTable* t = store ? store->FindTable(QStringLiteral("ONEORDER")) : nullptr;
  // The table name carried by the load job takes precedence over the fixed "ONEORDER"; the lookup
  // may still give null, which the next step checks.
  if (auto* load = dynamic_cast<TVexalLoadTableJob*>(job); load && store)
    t = store->FindTable(load->TableName());
  // One key value can be looked up only in a table keyed by one column. In any other case the
  // record stays invalid and the dialog opens with the parameters as the job returned them.
  const TKelRecord row =
      t && t->KeyColumns().size() == 1 ? t->FindKey({params.Get(QStringLiteral("ORDERNO"))}) : TKelRecord();
  // The order of the tests matters: a valid row implies that the table pointer is not null, so it
  // has to be checked before the column is asked for.
  if (row.IsValid() && t->ColumnIndex(QStringLiteral("BALANCE")) >= 0 && !row.IsNull(QStringLiteral("BALANCE"))) {
    // The loaded values replace those of the row the user started from, because the order may have
    // been partly filled before the withdrawal took effect. UpdateOrderBalance must follow, so
    // that it works from the new numbers.
    for (const char* f : {"BALANCE", "QUANTITY", "HIDDEN"})
      if (t->ColumnIndex(QLatin1String(f)) >= 0)
        params.Put(QLatin1String(f), row.Value(QLatin1String(f)));
    TfrmTransElemHidden::UpdateOrderBalance(params);
  }
  if (!ShowOrderDialog(params, dmEdit))
    Frame().ShowTransactionResult(&Frame(), job);
}

// ---- Kinds of a security, the quantity warning -------------------------------------

// The kinds are this market's own: the framework's list would name each twice.
void TOrderActions::EnumOrderTypes(QStringList& list, const TKelRecord& row, const IKelContext* display)
{
  // A row without a SECBOARD column, or an invalid one, gets no method bits, and so nothing is
  // added to the list.
  const qint64 methods = row.IsValid() && row.Table()->ColumnIndex(QStringLiteral("SECBOARD")) >= 0
                             ? Frame().GetBoardOrderMethods(row.AsString(QStringLiteral("SECBOARD")))
                             : 0;
  const QString suffix = Frame().GetInstrumentType(row) == QLatin1String("W") ? QStringLiteral("_SWAP") : QString();
  // Prefix and suffix combine around the kind: an administrator on a "W" security gets
  // "OPR_ORDER_SWAP", another user on a plain one gets "ORDER".
  const QString prefix = Frame().IsAdministrator() ? QStringLiteral("OPR_") : QString();
  // One set bit of the mask is enough. A null display lists every kind the board allows, while a
  // given window narrows the list to its own kind.
  if ((methods & 0x1000003) && (!display || MatchSource(display, {kOrders})))
    list << prefix + QStringLiteral("ORDER") + suffix;
  if ((methods & 4) && (!display || MatchSource(display, {QStringLiteral("Negdeals"), QStringLiteral("SentNegdeals"),
                                                          QStringLiteral("ReceivedNegdeals")})))
    list << prefix + QStringLiteral("NEGDEAL") + suffix;
  if ((methods & 8) && (!display || MatchSource(display, {QStringLiteral("TransferOrders")})))
    list << prefix + QStringLiteral("COMPLEX_TRANSFER") + suffix;
}

// Rewrites the message for quantity parameters, then shows whatever message results and returns
// the button chosen. When the dialog is not wanted it returns 0 at once.
int TOrderActions::OnParameterValidationWarning(TValidationManager* sender, TValidationWarningInfo& info)
{
  if (!info.ShowDialog)
    return 0;
  const TKelRecord& sec = info.Security;
  const bool quantity = info.ParamName.compare(QLatin1String("QTY"), Qt::CaseInsensitive) == 0 ||
                        info.ParamName.compare(QLatin1String("QUANTITY"), Qt::CaseInsensitive) == 0;
  // An invalid security passes without a board check. A valid one needs an order method on its
  // board, asked with a parameter set holding SECBOARD alone; otherwise the incoming message stays
  // as it is.
  if ((!sec.IsValid() || Frame().HasAnyOrderMethod(sec.IsValid() ? [&] {
         TKelParams p;
         p.Put(QStringLiteral("SECBOARD"), sec.Value(QStringLiteral("SECBOARD")));
         return p;
       }()
                                                          : TKelParams(),
                                             omOrders)) &&
      quantity) {
    const QString unit = sec.IsValid() && sec.Table()->ColumnIndex(QStringLiteral("FACEUNIT")) >= 0
                             ? sec.AsString(QStringLiteral("FACEUNIT"))
                             : QString();
    // The value is multiplied by the lot size, so the warning states the full amount: 5 lots of
    // 1000 appear as 5000. Without a security the factor is 1 and the entered number is shown
    // unchanged.
    const TFixed lot = sec.IsValid() ? TSecuritiesTable::LotSize(sec) : TFixed(1);
    info.AdditionalText.clear();
    info.Message = Format(TranslateConst(QStringLiteral("ValidationQuantityError")),
                          {FixedToDisplayStr(info.Value * lot, true), unit});
    if (info.CutLastLine) {
      // The last line begins at the last carriage return; a message of one line has none and is
      // kept whole.
      const int cr = info.Message.lastIndexOf(QLatin1Char('\r'));
      if (cr >= 0)
        info.Message = info.Message.left(cr);
    }
  }
  // A warning that must not be clicked away unread: large, in white bold type.
  TdpCustomizer look(600, 400);
  look.Options = 127;
  look.CustomFonts = 2;
  for (QFont* f : {&look.Font1, &look.Font2}) {
    f->setBold(true);
    f->setPointSize(14);
  }
  look.FontColor1 = look.FontColor2 = QColor(0xFF, 0xFF, 0xFF);
  TTaskDialogRequest req;
  req.Parent = sender ? sender->ParentForm() : &Frame();
  req.Customizer = &look;
  req.Text = info.Message;
  req.Detail = info.AdditionalText;
  // Yes and No are offered when the caller names no buttons of its own.
  req.Buttons = info.Buttons.isEmpty() ? QList<int>{mrYes, mrNo} : info.Buttons;
  req.DlgType = mtWarning;
  req.Checked = info.Checked;
  return TaskDialog(req);
}

// ---- Session hooks -------------------------------------------------------------------

void TOrderActions::InstallOrderHooks(TKelStore* store)
{
  // The validation manager is a shared instance that keeps the handler, possibly longer than this
  // object lives. Once the object is gone the handler returns 0. A null store removes the handler.
  QPointer<TOrderActions> self(this);
  TValidationManager& vm = TValidationManager::Instance();
  if (store)
    vm.OnParameterValidationWarning = [self](TValidationManager* sender, TValidationWarningInfo& info) {
      return self ? self->OnParameterValidationWarning(sender, info) : 0;
    };
  else
    vm.OnParameterValidationWarning = {};
}

void TOrderActions::OrdersSessionClosed() { ClearAccountCache(); }

namespace {

// The settlement alias of a security code: what follows its first "_",
// else what follows the pair's letters at its start.
QString SuffixOf(const QString& code, const QString& face, const QString& currency)
{
  // After the first "_"; else what follows the pair's letters at the start (any case); else the code itself.
  QString s;
  // The first underscore counts, so "AB_TOD_X" gives "TOD_X".
  if (const int u = code.indexOf(QLatin1Char('_')); u >= 0) {
    s = code.mid(u + 1);
  } else {
    // The slash is taken out because codes are matched against the bare letters: "EUR" and "USD"
    // give "EURUSD", and the code "EURUSDTOM" leaves "TOM".
    const QString pair = TOrderActions::PairCodeOf(face, currency).remove(QLatin1Char('/'));
    s = !pair.isEmpty() && code.startsWith(pair, Qt::CaseInsensitive) ? code.mid(pair.size()) : code;
  }
  // The short forms are replaced after the cutting, so they are recognised however the suffix was
  // found. The match is exact, including letter case.
  if (s == QLatin1String("TDTM"))
    return QStringLiteral("TODTOM");
  if (s == QLatin1String("TMSP"))
    return QStringLiteral("TOMSPT");
  return s;
}

}  // namespace

QString TOrderActions::PairCodeOf(const QString& face, const QString& currency)
{
  // "EUR" with "USD" gives "EUR/USD"; a currency equal to the face, or an empty one, leaves the
  // face alone, with no trailing slash.
  return face == currency || currency.isEmpty() ? face : face + QLatin1Char('/') + currency;
}

QString TOrderActions::PairSuffixOf(const QString& code, const QString& face, const QString& currency)
{
  return SuffixOf(code, face, currency);
}
