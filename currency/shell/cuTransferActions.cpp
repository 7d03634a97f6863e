// The main window's actions of transfers, risk transfers and the order,
// transfer and price-limit information; the registration of the transfer,
// risk-transfer and withdraw-by-condition dialogs and of the transaction kinds.

#include "cuTransferActions.h"

#include "cuOTCT.h"
#include "cuOrderInfoDialog.h"
#include "cuOrderPacketFrame.h"
#include "cuPriceLimitDialog.h"
#include "cuRiskTransferDialog.h"
#include "cuTransferComplexDialog.h"
#include "cuTransferDialog.h"
#include "cuWdNegdealsDialog.h"
#include "cuWdOrdersDialog.h"
#include "krBaseMainForm.h"
#include "krBaseTransaction.h"
#include "krClassRegistry.h"
#include "krDialogService.h"
#include "krDovrManager.h"
#include "krTransElemAccount.h"
#include "krTransElemRmCheckTransferFrame.h"
#include "krTransElemTrdAccSecFrame.h"
#include "krTransferInfoDialog.h"
#include "krTranslateConst.h"
#include "qwParamsFilter.h"
#include "qwVariant.h"

#include <QApplication>

#include <memory>

namespace {

// Two values match when equal, or when ours is null and the candidate's 0.
bool SameValue(const QVariant& ours, const QVariant& theirs)
{
  // The rule is one-sided. An empty value of ours accepts an empty candidate or one whose text is
  // "0", while a filled value of ours always goes to the text comparison below.
  if (VarIsClear(ours))
    return VarIsClear(theirs) || VarToStr(theirs) == QLatin1String("0");
  // Comparing texts lets values of different variant types match, for example the integer 100 and
  // the string "100".
  return VarToStr(ours) == VarToStr(theirs);
}

// Both CompareSecTransfers overloads pair this list by index with their own list of names. Entry 1
// sets our CPFIRMID against the candidate's FIRMID, because the counterparty named on one side
// must be the firm that entered the other. A field added or moved here has to be added or moved in
// both of those lists, and their loops count to 6.
const char* const kCandidateFields[] = {"USERID", "FIRMID", "SECBOARD", "SECCODE", "QUANTITY", "VALUE"};

// The transfer order of the number on that side; none otherwise.
TKelRecord CandidateTransfer(const TKelStore* store, qint64 orderNo, QChar buySell)
{
  // A missing store or table is not an error here: the null table falls through to an empty
  // record, which callers test with IsValid.
  TKelTable* t = store ? store->FindTable(QStringLiteral("SECTRANSFERS")) : nullptr;
  // The lookup passes a single key value, so it is tried only on a table keyed by exactly one
  // column.
  const TKelRecord c = t && t->KeyColumns().size() == 1 ? t->FindKey({orderNo}) : TKelRecord();
  // The side is judged by the first letter of BUYSELL, so an order with the right number but the
  // wrong side is treated as not found.
  return c.IsValid() && c.AsString(QStringLiteral("BUYSELL")).startsWith(buySell) ? c : TKelRecord();
}

// Whatever does not begin with S, an empty side included, gives S.
QChar Opposite(const QString& side) { return side.startsWith(QLatin1Char('S')) ? QLatin1Char('B') : QLatin1Char('S'); }

bool TransfersAllowed(const TfmBaseMain* m, const IKelContext* c) { return m->HasAnyOrderMethod(c, omTransfers); }

}  // namespace

// Enabled when the active browser is one of the two security lists, its row stands for a security
// and the transfer method is available for that row.
void TTransferActions::TransferUpdate(TKelContextAction* sender)
{
  IKelContext* b = Frame().GetActiveBrowser();
  sender->setEnabled(b && MatchSource(b, {QStringLiteral("Secs"), QStringLiteral("FoundSecurities")}) &&
                     Frame().ShowsSecurityRow(b) && TransfersAllowed(&Frame(), b));
}

void TTransferActions::TransferExecute(QObject*, IKelContext* context)
{
  // Without a context the dialog still opens, with an empty parameter set.
  Frame().ShowDialog(QStringLiteral("TdlgTransTransfer"),
                     context && context->Params() ? *context->Params() : TKelParams(), dmNew);
}

// Opens the two-firm transfer dialog, filling in as much as the active row offers. None of the
// conditions below stops the dialog; they only decide what is filled in beforehand.
void TTransferActions::TransferComplexExecute(QObject*, IKelContext* context)
{
  TKelParams params = context && context->Params() ? *context->Params() : TKelParams();
  IKelContext* b = Frame().GetActiveBrowser();
  // These are the conditions of TransferUpdate plus a present record. When they fail, SECBOARD and
  // SECCODE stay as the context gave them.
  if (b && b->HasRecord() && MatchSource(b, {QStringLiteral("Secs"), QStringLiteral("FoundSecurities")}) &&
      TransfersAllowed(&Frame(), b)) {
    // The security of the row.
    params.Put(QStringLiteral("SECBOARD"), QStringLiteral("%SECBOARD"));
    params.Put(QStringLiteral("SECCODE"), QStringLiteral("%SECCODE"));
    // Has to follow both Puts, since it is handed the browser whose row replaces the % names with
    // values.
    FillParamMacros(params, b);
  }
  // The counterparty: the row's firm where the row has one, else the own.
  const QString cp = params.AsString(QStringLiteral("CPFIRMID"));
  // A counterparty that is already filled in is kept. Only an empty one, or one that is still an
  // unreplaced macro, is worked out here.
  if (cp.isEmpty() || IsParamMacro(cp)) {
    bool found = false;
    // The firm is read from the active browser whatever its source, as the security test above
    // does not cover this step. With no browser, found stays false and the own firm is used, or an
    // empty text when there is no manager.
    const QVariant rowFirm = b ? b->FieldValue(QStringLiteral("FIRMID"), &found) : QVariant();
    params.Put(QStringLiteral("CPFIRMID"),
               found && !VarToStr(rowFirm).isEmpty()
                   ? VarToStr(rowFirm)
                   : (Frame().DovrManager() ? Frame().DovrManager()->GetFirmID() : QString()));
  }
  Frame().ShowDialog(QStringLiteral("TdlgTransTransferComplex"), params, dmNew);
}

// Needs a single-record row of transfers or transfer orders that also carries TRANINFO.
void TTransferActions::TransferInfoUpdate(TKelContextAction* sender)
{
  IKelContext* b = Frame().GetActiveBrowser();
  bool on = b && MatchSource(b, {QStringLiteral("TransferOrders"), QStringLiteral("Transfers")}) &&
            SingleRecOpEnabled(b, true);
  if (on) {
    bool found = false;
    // Only the found flag matters. A row whose TRANINFO is present but empty still enables the
    // action.
    b->FieldValue(QStringLiteral("TRANINFO"), &found);
    on = found;
  }
  sender->setEnabled(on);
}

void TTransferActions::TransferInfoExecute(QObject*, IKelContext*)
{
  // The record comes from the browser that is active at this moment and not from the context.
  // Without a browser an empty record is handed on.
  IKelContext* b = Frame().GetActiveBrowser();
  ShowTransferInfo(&Frame(), b ? b->Record() : TKelRecord());
}

void TTransferActions::RiskTransferExecute(QObject*, IKelContext* context)
{
  Frame().ShowDialog(QStringLiteral("TdlgTransRiskTransfer"),
                     context && context->Params() ? *context->Params() : TKelParams(), dmNew);
}

void TTransferActions::PriceLimitsUpdate(TKelContextAction* sender)
{
  IKelContext* b = Frame().GetActiveBrowser();
  sender->setEnabled(b && b->HasRecord() && MatchSource(b, {QStringLiteral("Secs"), QStringLiteral("SecUniq")}));
}

void TTransferActions::PriceLimitsExecute(QObject*, IKelContext* context)
{
  // Without parameters there is no security to show, so nothing opens.
  TKelParams* p = context ? context->Params() : nullptr;
  if (!p)
    return;
  TdlgPriceLimit::Display(p->AsString(QStringLiteral("SECBOARD")), p->AsString(QStringLiteral("SECCODE")),
                          p->AsString(QStringLiteral("SETTLECODE")));
}

void TTransferActions::TradeInfoUpdate(TKelContextAction* sender)
{
  IKelContext* b = Frame().GetActiveBrowser();
  sender->setEnabled(b && b->HasRecord() && MatchSource(b, {QStringLiteral("Trades"), QStringLiteral("SecTrades")}));
}

// Chooses between an order and a negotiated deal by the first letter of TRADETYPE, starts a
// one-time load of that single row and returns. OnOrderInfoLoaded shows the result when the job
// completes.
void TTransferActions::TradeInfoExecute(QObject*, IKelContext* context)
{
  TKelParams* p = context ? context->Params() : nullptr;
  if (!p || !Frame().DovrManager())
    return;
  const QString type = p->AsString(QStringLiteral("TRADETYPE"));
  // An empty type becomes a null character, which equals none of the four letters, so the method
  // ends without loading anything.
  const QChar t = type.isEmpty() ? QChar() : type.at(0);
  QString table;
  if (t == QLatin1Char('N') || t == QLatin1Char('W'))
    table = QStringLiteral("ONENEGDEAL");
  else if (t == QLatin1Char('S') || t == QLatin1Char('T'))
    table = QStringLiteral("ONEORDER");
  else
    return;
  // The row's number: an order's, else a negotiated deal's (their trades carry DEALNO).
  QVariant no = p->Get(QStringLiteral("ORDERNO"));
  bool found = false;
  const QVariant deal = context->FieldValue(QStringLiteral("DEALNO"), &found);
  // ORDERNO has precedence. DEALNO replaces it only when ORDERNO is missing, null or still an
  // unreplaced macro, and only if the row has a DEALNO field at all.
  if ((!no.isValid() || no.isNull() || IsParamMacro(VarToStr(no))) && found)
    no = deal;
  TKelParams load;
  // For a trade of type N with number 700 this puts DEALNO=700 and the next line adds ORDERNO=700.
  // The second entry is needed for deals too, because OnOrderInfoLoaded reads the number back from
  // ORDERNO whichever table was loaded.
  load.Put(table == QLatin1String("ONENEGDEAL") ? QStringLiteral("DEALNO") : QStringLiteral("ORDERNO"), no);
  load.Put(QStringLiteral("ORDERNO"), no);
  // The load may finish after this object has been destroyed. The guarded pointer is then null and
  // the callback does nothing.
  QPointer<TTransferActions> self(this);
  Frame().DovrManager()->LoadTable(
      table, load, true,
      [self](QObject* sender, TVexalJob* job) {
        if (self)
          Guarded([&] { self->OnOrderInfoLoaded(sender, job); });
      },
      lkOnce);
}

// Second half of TradeInfoExecute: finds the loaded row by its number and shows it, or tells the
// user that there is none.
void TTransferActions::OnOrderInfoLoaded(QObject*, TVexalJob* job)
{
  if (!job)
    return;
  // A failed load reports the job's own result and stops, so the user does not also get the "no
  // info" message.
  if (!job->Success()) {
    Frame().ShowTransactionResult(&Frame(), job);
    return;
  }
  // A job of another type gives null. The table and number then stay empty, and the method ends in
  // the message below instead of dereferencing it.
  auto* load = dynamic_cast<TVexalLoadTableJob*>(job);
  TKelStore* store = Frame().GetMainStore();
  TKelTable* t = load && store ? store->FindTable(load->TableName()) : nullptr;
  // The number is taken from the job's own parameters, so it belongs to this request even if the
  // user has moved to another row meanwhile.
  const QVariant no = load ? load->Params().Get(QStringLiteral("ORDERNO")) : QVariant();
  TKelRecord row;
  if (t && t->KeyColumns().size() == 1)
    row = t->FindKey({no});
  // Reached when the table is absent, when its key is not a single column, or when the load
  // succeeded but brought no row of that number.
  if (!row.IsValid()) {
    MessageDlg(&Frame(), Format(TranslateConst(QStringLiteral("NoOrderInfo")), {VarToStr(no)}), mtError, {mrClose});
    return;
  }
  TKelParams params;
  RecordToParams(row, params);
  // The pointer destroys the dialog as this function ends, so Show must not return before the
  // dialog is finished with.
  std::unique_ptr<TdlgOrderInfo> d(new TdlgOrderInfo(qApp));
  d->Show(params);
}

// Checks whether the order of the given number could be the other half of the transfer described
// by the context's parameters. TransferCopyPrepare uses it to test neighbouring numbers when the
// trades do not lead to the counterpart.
TKelRecord TTransferActions::CompareSecTransfers(qint64 orderNo, QChar buySell, IKelContext* context)
{
  TKelParams* p = context ? context->Params() : nullptr;
  // The store is searched only when there are parameters to compare with.
  const TKelRecord c = p ? CandidateTransfer(Frame().GetMainStore(), orderNo, buySell) : TKelRecord();
  if (!c.IsValid())
    return TKelRecord();
  // Paired by index with kCandidateFields: USERFIRMID against USERID, CPFIRMID against FIRMID, and
  // the last four against the same names. The first difference rejects the candidate.
  const char* const ours[] = {"USERFIRMID", "CPFIRMID", "SECBOARD", "SECCODE", "QUANTITY", "VALUE"};
  for (int i = 0; i < 6; ++i)
    if (!SameValue(p->Get(QLatin1String(ours[i])), c.Value(QLatin1String(kCandidateFields[i]))))
      return TKelRecord();
  return c;
}

// The same test for a table row in place of parameters. The own user is read from USERID here, not
// from USERFIRMID.
TKelRecord TTransferActions::CompareSecTransfers(qint64 orderNo, QChar buySell, const TKelRecord& row)
{
  const TKelRecord c = row.IsValid() ? CandidateTransfer(Frame().GetMainStore(), orderNo, buySell) : TKelRecord();
  if (!c.IsValid())
    return TKelRecord();
  const char* const ours[] = {"USERID", "CPFIRMID", "SECBOARD", "SECCODE", "QUANTITY", "VALUE"};
  for (int i = 0; i < 6; ++i) {
    // A column the table lacks is compared as an empty value, so it matches only a candidate field
    // that is empty or 0.
    const TKelColumn* col = row.Table()->FindColumn(QLatin1String(ours[i]));
    if (!SameValue(col ? row.Value(col->Index()) : QVariant(), c.Value(QLatin1String(kCandidateFields[i]))))
      return TKelRecord();
  }
  return c;
}

// Goes from the order to its first trade, from that trade's CPORDERNO to the counterpart order,
// and then looks for the counterpart's trade right beside the first one. The returned order and
// cpTrade are independent: either can be found without the other.
TKelRecord TTransferActions::FindCpSecTransfer(qint64 orderNo, TKelRecord& cpTrade)
{
  // Cleared first, so no early return leaves a stale trade with the caller.
  cpTrade = TKelRecord();
  TKelStore* store = Frame().GetMainStore();
  TKelTable* trades = store ? store->FindTable(QStringLiteral("TRADES")) : nullptr;
  if (!trades || !trades->FindColumn(QStringLiteral("ORDERNO")) || !trades->FindColumn(QStringLiteral("CPORDERNO")))
    return TKelRecord();
  // The table's own order (its rows as they came): a pair's two trades are adjacent.
  const QVector<quint32> ids = trades->RowIds();
  // Resolved once, because the loop below may read this column in every trade of the table.
  const int orderCol = trades->ColumnIndex(QStringLiteral("ORDERNO"));
  int b = -1;
  // A linear scan in row order that stops at the first trade of the order. Later trades of the
  // same order are not looked at.
  for (int i = 0; i < ids.size(); ++i)
    if (trades->Record(ids[i]).Value(orderCol).toLongLong() == orderNo) {
      b = i;
      break;
    }
  if (b < 0)
    return TKelRecord();
  const QVariant cpNo = trades->Record(ids[b]).Value(QStringLiteral("CPORDERNO"));
  const qint64 c = cpNo.toLongLong();
  TKelTable* orders = store->FindTable(QStringLiteral("SECTRANSFERS"));
  // An empty CPORDERNO converts to 0, so it is tested separately to avoid looking up order 0.
  const TKelRecord result =
      orders && orders->KeyColumns().size() == 1 && !VarIsClear(cpNo) ? orders->FindKey({c}) : TKelRecord();
  // The row before is tried first, then the row after, each with a bounds check. With order 500
  // found at position 4 and CPORDERNO 501, position 3 is taken if its ORDERNO is 501, otherwise
  // position 5 if it matches. If neither does, cpTrade stays empty.
  if (b > 0 && trades->Record(ids[b - 1]).Value(orderCol).toLongLong() == c)
    cpTrade = trades->Record(ids[b - 1]);
  else if (b + 1 < ids.size() && trades->Record(ids[b + 1]).Value(orderCol).toLongLong() == c)
    cpTrade = trades->Record(ids[b + 1]);
  return result;
}

void TTransferActions::TransferCopyUpdate(TKelContextAction* sender)
{
  IKelContext* b = Frame().GetActiveBrowser();
  sender->setEnabled(b && MatchSource(b, {QStringLiteral("TransferOrders")}) && SingleRecOpEnabled(b, true) &&
                     TransfersAllowed(&Frame(), b));
}

// Completes the copied order with the counterpart's account, client code and reference. It edits
// the context's parameters in place, which is where TransferCopyExecute reads them from.
void TTransferActions::TransferCopyPrepare(TKelContextAction*, IKelContext* context)
{
  TKelParams* p = context ? context->Params() : nullptr;
  if (!p)
    return;
  TKelParams& params = *p;
  // Taken before any swap, as BUYSELL may be overwritten further down.
  const QChar other = Opposite(params.AsString(QStringLiteral("BUYSELL")));
  bool isNumber = false;
  // When ORDERNO is not a number, or is 0, the counterpart search is skipped and only the last two
  // calls run.
  const qint64 a = params.AsString(QStringLiteral("ORDERNO")).toLongLong(&isNumber);
  if (isNumber && a != 0) {
    TKelRecord cpTrade;
    TKelRecord cp = FindCpSecTransfer(a, cpTrade);
    qint64 b = 0;
    // Three attempts in falling order of certainty: the link through the trades, then the next
    // number, then the previous one. For a buy order 1000 the last two test whether 1001, and then
    // 999, is a sell order with matching fields.
    if (cp.IsValid()) {
      b = cp.Value(QStringLiteral("ORDERNO")).toLongLong();
    } else if ((cp = CompareSecTransfers(a + 1, other, context)).IsValid()) {
      b = a + 1;
    } else if ((cp = CompareSecTransfers(a - 1, other, context)).IsValid()) {
      b = a - 1;
    }
    // The counterpart order is preferred. Its trade serves only when no order was found by any of
    // the three attempts.
    const TKelRecord& from = cp.IsValid() ? cp : cpTrade;
    if (from.IsValid())
      for (const char* f : {"ACCOUNT", "CLIENTCODE", "BROKERREF"}) {
        const QString name = QLatin1String(f);
        // Orders and trades come from different tables, so a field is copied only when the source
        // table has that column.
        if (from.Table()->FindColumn(name))
          params.Put(QStringLiteral("CP") + name, from.Value(name));
      }
    // The copy is always entered from the side of the lower order number.
    if (cp.IsValid() && b < a) {
      // With a=1001 and b=1000 the side turns to the opposite one and the four pairs below change
      // places. The test of cp matters here: when only the trade was found b is still 0, which
      // would look like a lower number.
      params.Put(QStringLiteral("BUYSELL"), QString(other));
      for (const char* f : {"FIRMID", "ACCOUNT", "CLIENTCODE", "BROKERREF"}) {
        const QString mine = QLatin1String(f);
        const QString theirs = QStringLiteral("CP") + mine;
        // The own value is kept aside because the next line overwrites it.
        const QVariant x = params.Get(mine);
        params.Put(mine, params.Get(theirs));
        params.Put(theirs, x);
      }
    }
  }
  // This call and the next one come last so that they work on the final sides, after a possible
  // swap.
  PrepareClientCode(params);
  Host().AdjustUserFirmID(params);
}

void TTransferActions::TransferCopyExecute(TKelContextAction*, IKelContext* context)
{
  const TKelParams params = context && context->Params() ? *context->Params() : TKelParams();
  const QString own = Frame().DovrManager() ? Frame().DovrManager()->GetFirmID() : QString();
  // A transfer within the own firm opens the simple dialog, one to another firm the complex
  // dialog.
  Frame().ShowDialog(params.AsString(QStringLiteral("CPFIRMID")) == own ? QStringLiteral("TdlgTransTransfer")
                                                                        : QStringLiteral("TdlgTransTransferComplex"),
                     params, dmNew);
}

void TTransferActions::TransferWdUpdate(TKelContextAction* sender)
{
  IKelContext* b = Frame().GetActiveBrowser();
  // Offered only on transfer orders whose STATUS begins with O.
  sender->setEnabled(b && b->HasRecord() && b->Source() == QLatin1String("TransferOrders") &&
                     b->Record().AsString(QStringLiteral("STATUS")).startsWith(QLatin1Char('O')));
}

void TTransferActions::TransferWdExecute(TKelContextAction*, IKelContext* context)
{
  const TKelParams params = context && context->Params() ? *context->Params() : TKelParams();
  const QString prompt =
      Format(TranslateConst(QStringLiteral("ConfirmTransferWd")), {params.AsString(QStringLiteral("DEALNO"))});
  // A refused confirmation ends here, before anything is sent.
  if (!Frame().ConfirmTransaction(&Frame(), prompt, QStringLiteral("WD_TRANSFER"), nullptr, 0))
    return;
  Frame().ExecuteNoUI(QStringLiteral("WD_TRANSFER"), params);
}

// FindCpSecTransfer reads TRADES from the store and does not load anything itself.
void TTransferActions::TransferOrdersPrepare(TKelContextAction*, IKelContext*)
{
  // The counterpart of a transfer order is found through the trades.
  if (auto* transfers = qobject_cast<TKelBrowseAction*>(Frame().FindAction(QStringLiteral("Transfers"))))
    Frame().KeepTableLoaded(transfers->Table());
}

namespace cuMainFormTransfers {

// Registers by name what the actions above open. ShowDialog is given class names as text, so these
// registrations must be in place before an action runs.
void Initialization()
{
  // OnOrderInfoLoaded puts the requested number in place of %s.
  RegisterConst(QStringLiteral("NoOrderInfo"), QStringLiteral("Can't get info for order/negdeal #%s"));
  cuOrderPacketFrame::Initialization();
  RegisterClassOnce<TdlgTransRiskTransfer>({.ConfirmAction = &ConfirmActionText});
  RegisterClassOnce<TdlgTransTransfer>({.ConfirmAction = &ConfirmActionText});
  RegisterClassOnce<TdlgTransTransferComplex>();
  RegisterClassOnce<TdlgTransWdOrders>();
  RegisterClassOnce<TdlgTransWdNegdeals>();
  RegisterClassOnce<TdlgTransRejectNegdeals>();
  RegisterClassOnce<TdlgOrderInfo>();
  RegisterClassOnce<TdlgPriceLimit>();
  RegisterClassOnce<TdlgTransferInfo>();
  RegisterClassOnce<TfrmTransElemRmCheckTransfer>();
  RegisterClassOnce<TfrmTransElemTrdAccSec>();
  RegisterClassOnce<TfrmTransElemTrdAccFirm>();
  // Both the plain and the OPR_ kind lead to one dialog. It is given as text, so it must equal the
  // name of a class registered above.
  TdlgBaseTransaction::RegisterTransactionKind(
      {QStringLiteral("COMPLEX_TRANSFER"), QStringLiteral("OPR_COMPLEX_TRANSFER")},
      QStringLiteral("TdlgTransTransfer"));
  TdlgBaseTransaction::RegisterTransactionKind({QStringLiteral("RISK_TRANSFER"), QStringLiteral("OPR_RISK_TRANSFER")},
                                               QStringLiteral("TdlgTransRiskTransfer"));
}

void Finalization()
{
  // The exact reverse of the registration order. A class added to Initialization needs its name
  // here as well.
  for (const char* c :
       {"TfrmTransElemTrdAccFirm", "TfrmTransElemTrdAccSec", "TfrmTransElemRmCheckTransfer", "TdlgTransferInfo",
        "TdlgPriceLimit", "TdlgOrderInfo", "TdlgTransRejectNegdeals", "TdlgTransWdNegdeals", "TdlgTransWdOrders",
        "TdlgTransTransferComplex", "TdlgTransTransfer", "TdlgTransRiskTransfer"})
    TClassRegistry::Instance().Unregister(QLatin1String(c));
  // Finalized last, as it was initialized before the classes.
  cuOrderPacketFrame::Finalization();
}

}  // namespace cuMainFormTransfers
