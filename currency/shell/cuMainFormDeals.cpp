// The main window's negotiated-deal actions: entering, editing, copying,
// accepting, rejecting and withdrawing deals singly, by condition, all at once
// and several marked rows at once; the views of sent and received deals and
// the deal book; and the OTC follow-up of completed jobs.

#include "cuAuctionPacketDialog.h"
#include "cuConsts.h"
#include "cuKelHelpers.h"
#include "cuMainForm.h"
#include "cuOTCT.h"
#include "cuSettings.h"
#include "cuStorage.h"
#include "krAccessManager.h"
#include "krActions.h"
#include "krBaseBrowse.h"
#include "krBaseTransaction.h"
#include "krClassRegistry.h"
#include "krDialogService.h"
#include "krDovrManager.h"
#include "krLiquidationNettingDialog.h"
#include "krMMStatsModule.h"
#include "krMultipleExecute.h"
#include "krTransElemAccount.h"
#include "krTranslateConst.h"
#include "qwData.h"
#include "qwParams.h"

#include <QGuiApplication>

#include <algorithm>
#include <cmath>

namespace {

// Members of this group withdraw more widely: the handlers below drop SENTRECV for them, force the
// confirmation in NegdealWdSentExecute and limit a one-by-one batch to kOneByOneLimit.
const QString kWdAllTeOrders = QStringLiteral("WdAllTeOrders");
// The most deal numbers one packet withdrawal takes; the most one-by-one withdrawals of a market-wide withdrawer.
constexpr int kPacketLimit = 99;
constexpr int kOneByOneLimit = 32;

bool WdAllTe() { return AccessManager().MemberOf(kWdAllTeOrders); }

// Received deals are left out on purpose of the rules: they are tested by IsReceived, since they
// are accepted or rejected where these are edited or withdrawn.
bool IsNegdealTable(const IKelContext* c)
{
  return MatchSource(
      c, QStringList{QStringLiteral("SentNegdeals"), QStringLiteral("Negdeals"), QStringLiteral("CbAuctNegdeals")});
}
bool IsReceived(const IKelContext* c)
{
  return c && c->Source().compare(QStringLiteral("ReceivedNegdeals"), Qt::CaseInsensitive) == 0;
}
bool IsSource(const IKelContext* c, const char* code) { return MatchSource(c, QStringList{QLatin1String(code)}); }
bool IsSecuritiesSource(const IKelContext* c)
{
  return MatchSource(c, QStringList{QStringLiteral("Secs"), QStringLiteral("FoundSecurities")});
}
// A missing context gives an empty status, which OpenOrTraded then refuses.
QString Status(const IKelContext* c) { return c ? VarToStr(c->FieldValue(QStringLiteral("STATUS"))) : QString(); }
bool OpenOrTraded(const IKelContext* c)
{
  const QString s = Status(c);
  return s == QLatin1String("O") || s == QLatin1String("T");
}

bool DialogRegistered(const QString& cls) { return TClassRegistry::Instance().Find(cls) != nullptr; }

// The dialog an action that only opens one opens.
QString DialogOf(const QString& action)
{
  // Keyed by action code. The enable rules use this table to check that a dialog is registered,
  // while the execute handlers name their dialogs themselves, so a changed class name must be
  // changed in both places.
  static const QHash<QString, QString> dialogs = {
      {QStringLiteral("NegdealComplex"), QStringLiteral("TdlgTransNegdealComplex")},
      {QStringLiteral("NegdealSwapComplex"), QStringLiteral("TdlgTransNegdealSwapComplex")},
      {QStringLiteral("NegdealComplexCP"), QStringLiteral("TdlgTransNegdealComplexCP")},
      {QStringLiteral("NegdealSwapComplexCP"), QStringLiteral("TdlgTransNegdealSwapComplexCP")},
      {QStringLiteral("NegdealWdCondition"), QStringLiteral("TdlgTransWdNegdeals")},
      {QStringLiteral("NegdealRejectCondition"), QStringLiteral("TdlgTransRejectNegdeals")},
  };
  return dialogs.value(action);
}

// Qt keeps override cursors on a stack, so each one set must be restored once. The destructor does
// this on every way out of the block.
struct TWaitCursor
{
  TWaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TWaitCursor() { QGuiApplication::restoreOverrideCursor(); }
};

// Gives the context's own parameters by reference, so a prepare handler's edits stay in the
// context. Without a context it gives one shared spare set, emptied on each call; a reference to
// that set must not be kept across another call.
TKelParams& ParamsOf(IKelContext* context)
{
  static TKelParams none;
  TKelParams* p = context ? context->Params() : nullptr;
  if (!p) {
    none.Clear();
    return none;
  }
  return *p;
}

}  // namespace

// ---- Dialogs, base price, the central bank

QString TfmMain::GetNegdealDialogClass(QChar instrumentType, qint64 orderMethods, bool dual)
{
  // The board must allow negotiated deals and the type must be known; otherwise the name is empty
  // and callers open no dialog. Type 'W' selects the swap dialogs and other types the plain ones,
  // so 'W' without dual gives TdlgTransNegdealSwap.
  if (!(orderMethods & omNegdeals) || instrumentType == QLatin1Char('?'))
    return QString();
  if (instrumentType == QLatin1Char('W'))
    return dual ? QStringLiteral("TdlgDualNegdealSwap") : QStringLiteral("TdlgTransNegdealSwap");
  return dual ? QStringLiteral("TdlgDualNegdeal") : QStringLiteral("TdlgTransNegdeal");
}

// Returns false when the instrument or its board has no deal dialog. NegdealEditExecute relies on
// this to show the transaction's result instead.
bool TfmMain::ShowNegdealDialog(const TKelParams& params, int mode)
{
  const QString type = GetInstrumentType(params);
  const QString cls = GetNegdealDialogClass(type.isEmpty() ? QLatin1Char('?') : type.at(0),
                                            GetBoardOrderMethods(params.AsString(QStringLiteral("SECBOARD"))), false);
  if (cls.isEmpty())
    return false;
  ShowDialog(cls, params, mode);
  return true;
}

// Removes BASEPRICE when it is blank or merely repeats the security's own, so that only a
// differing price is carried on.
void TfmMain::PrepareBasePrice(TKelParams& params) const
{
  const QString name = QStringLiteral("BASEPRICE");
  if (!params.Exists(name))
    return;
  const QVariant v = params.Get(name);
  if (VarIsClear(v) || VarToStr(v).trimmed().isEmpty()) {
    params.Delete(name);
    return;
  }
  // Stays 0 when the security, the column or its value is missing, so an entered price of 0 is
  // then removed as well.
  double own = 0;
  const TKelRecord sec =
      FindSecurity(params.AsString(QStringLiteral("SECBOARD")), params.AsString(QStringLiteral("SECCODE")));
  if (sec.IsValid() && sec.Table()->FindColumn(name) && !sec.IsNull(name))
    own = sec.Value(name).toDouble();
  // The tolerance grows with the larger price but never falls below 1e-12. For 90.5 against 90.5
  // the difference is 0 and the parameter goes; against 90.4 the difference of 0.1 is far above
  // about 9e-11 and it stays.
  const double mine = v.toDouble();
  // Equal within the precision a price is shown with.
  if (std::fabs(mine - own) <= 1e-12 * std::max({1.0, std::fabs(mine), std::fabs(own)}))
    params.Delete(name);
}

namespace {
// A rule that was enabled is disabled again for the central bank's user on a row of a security in an active
// central-bank auction.
bool CentralBankRule(const TfmMain* w, bool enabled)
{
  // This rule can only switch an action off: a false input returns at once, and a missing browser,
  // record or statistics leaves the caller's answer unchanged.
  if (!enabled || !TdlgAuctionPacket::Available(w->DovrManager(), w->IsAdministrator()))
    return enabled;
  IKelContext* b = w->GetActiveBrowser();
  TCXStorage* s = TCXStorage::Instance();
  if (!b || !b->HasRecord() || !s || !s->AuctStats())
    return enabled;
  return !s->AuctStats()->HasActiveAuction(b->Record());
}
}  // namespace

// ---- Enable rules

void TfmMain::AcceptPacketUpdate(TKelContextAction* sender)
{
  IKelContext* b = GetActiveBrowser();
  sender->setEnabled(
      CentralBankRule(this, b && MatchSource(b, {QStringLiteral("ReceivedNegdeals")}) && b->MarkedCount() > 0));
}

void TfmMain::AuctionPacketUpdate(TKelContextAction* sender)
{
  IKelContext* b = GetActiveBrowser();
  bool on = b && TdlgAuctionPacket::Available(DovrManager(), IsAdministrator());
  // On the board without the central counterparty only while the security's auction runs.
  if (on && b->HasRecord() && TCbAuctions::IsNoCcpCbAuctionsBoard(b->Record())) {
    TCXStorage* s = TCXStorage::Instance();
    on = s && s->AuctStats() && s->AuctStats()->HasActiveAuction(b->Record());
  }
  sender->setEnabled(on);
}

void TfmMain::NegdealFromToolbarUpdate(TKelContextAction* sender)
{
  IKelContext* b = GetActiveBrowser();
  bool on = false;
  if (b) {
    on = (IsSecuritiesSource(b) && ShowsSecurityRow(b) && HasAnyOrderMethod(b, omNegdeals)) ||
         IsSource(b, "Negdealbook") || (IsSource(b, "Orderbook") && IsOTCT(b));
    const bool swapAction = sender->GetCode() == QLatin1String("NegdealSwapToolbar");
    // The swap action must meet a 'W' instrument and the ordinary action any other type. On a row
    // of type 'W' the comparison is true for NegdealSwapToolbar and false for its counterpart, so
    // the two are not enabled together.
    on = on && swapAction == (GetInstrumentType(b) == QLatin1String("W")) &&
         !IsImproperBoard(b, abYes, swapAction ? abYes : abNo);
  }
  sender->setEnabled(on);
}

void TfmMain::NegdealBuyUpdate(TKelContextAction* sender)
{
  IKelContext* d = GetActiveContext();
  const bool on =
      d && (IsSource(d, "Negdealbook") || (IsSource(d, "Orderbook") && IsOTCT(d))) && HasAnyOrderMethod(d, omNegdeals);
  sender->setEnabled(on);
}

// Editing withdraws the deal before entering it again, so the status must be 'O' or 'T'. Copying
// leaves the original alone and has no such condition.
void TfmMain::NegdealEditUpdate(TKelContextAction* sender)
{
  IKelContext* b = GetActiveBrowser();
  sender->setEnabled(b && IsNegdealTable(b) && SingleRecOpEnabled(b, true) && HasAnyOrderMethod(b, omNegdeals) &&
                     OpenOrTraded(b));
}

void TfmMain::NegdealCopyUpdate(TKelContextAction* sender)
{
  IKelContext* b = GetActiveBrowser();
  sender->setEnabled(b && IsNegdealTable(b) && SingleRecOpEnabled(b, true) && HasAnyOrderMethod(b, omNegdeals));
}

// From a securities list or the deal book the action covers a security's deals, from a deal table
// one deal; NegdealWdExecute makes the same division. Only the deal table needs an open or traded
// status.
void TfmMain::NegdealWdUpdate(TKelContextAction* sender)
{
  IKelContext* b = GetActiveBrowser();
  const bool on = b && ShowsSecurityRow(b) &&
                  ((IsSecuritiesSource(b) && HasAnyOrderMethod(b, omNegdeals)) ||
                   (IsNegdealTable(b) && OpenOrTraded(b)) || IsSource(b, "Negdealbook"));
  sender->setEnabled(on);
}

void TfmMain::NegdealWdOwnUpdate(TKelContextAction* sender)
{
  IKelContext* d = GetActiveContext();
  bool on = d && IsNegdealTable(d);
  // The withdrawal by condition is also offered from the deal book and from an order book for
  // which IsOTCT holds, but only where its dialog is registered. Other codes stay with the deal
  // tables.
  if (sender->GetCode() == QLatin1String("NegdealWdCondition")) {
    if (!on && d)
      on = IsSource(d, "Negdealbook") || (IsSource(d, "Orderbook") && IsOTCT(d));
    on = on && DialogRegistered(DialogOf(sender->GetCode()));
  }
  sender->setEnabled(on);
}

void TfmMain::NegdealWdSentUpdate(TKelContextAction* sender)
{
  IKelContext* d = GetActiveContext();
  if (sender->GetCode() == QLatin1String("NegdealWdRecv"))
    sender->setEnabled(CentralBankRule(this, d && IsReceived(d)));
  else
    sender->setEnabled(d && IsNegdealTable(d));
}

void TfmMain::NegdealAcceptUpdate(TKelContextAction* sender)
{
  IKelContext* b = GetActiveBrowser();
  // Only status 'O' can be accepted; 'T', which still allows editing, is not enough here.
  const bool on = b && IsReceived(b) && SingleRecOpEnabled(b, true) && HasAnyOrderMethod(b, omNegdeals) &&
                  Status(b) == QLatin1String("O");
  sender->setEnabled(CentralBankRule(this, on));
}

void TfmMain::NegdealRejectConditionUpdate(TKelContextAction* sender)
{
  sender->setEnabled(CentralBankRule(this, IsReceived(GetActiveBrowser())) &&
                     DialogRegistered(DialogOf(sender->GetCode())));
}

void TfmMain::NegdealDialogUpdate(TKelContextAction* sender)
{
  sender->setEnabled(DialogRegistered(DialogOf(sender->GetCode())));
}

void TfmMain::NegdealbookAcceptUpdate(TKelContextAction* sender)
{
  IKelContext* b = GetActiveBrowser();
  sender->setEnabled(b && IsSource(b, "Negdealbook") && SingleRecOpEnabled(b, true));
}

void TfmMain::NegdealWdNBUpdate(TKelContextAction* sender)
{
  IKelContext* b = GetActiveBrowser();
  bool found = false;
  const QVariant firm = b && b->HasRecord() ? b->FieldValue(QStringLiteral("FIRMID"), &found) : QVariant();
  // Only the own firm's row in the deal book qualifies. The found flag keeps a missing FIRMID
  // field from being compared as if it were a value.
  sender->setEnabled(b && IsSource(b, "Negdealbook") && found && DovrManager() &&
                     VarToStr(firm) == DovrManager()->GetFirmID());
}

void TfmMain::NegdealWdPktUpdate(TKelContextAction* sender)
{
  IKelContext* b = GetActiveBrowser();
  // Enabled only where the multi-row operation is possible and the single-row one is not, which
  // leaves a single row to the actions for one deal.
  sender->setEnabled(b && IsNegdealTable(b) && MultiRecOpEnabled(b, true) && !SingleRecOpEnabled(b, true));
}

void TfmMain::NegdealRejectPktUpdate(TKelContextAction* sender)
{
  IKelContext* b = GetActiveBrowser();
  sender->setEnabled(
      CentralBankRule(this, b && IsReceived(b) && MultiRecOpEnabled(b, true) && !SingleRecOpEnabled(b, true)));
}

void TfmMain::NegdealbookUpdate(TKelContextAction* sender)
{
  IKelContext* b = GetActiveBrowser();
  static const QStringList sources = {
      QStringLiteral("Secs"),           QStringLiteral("FoundSecurities"),  QStringLiteral("Negdeals"),
      QStringLiteral("SentNegdeals"),   QStringLiteral("ReceivedNegdeals"), QStringLiteral("Trades"),
      QStringLiteral("SecTrades"),      QStringLiteral("RiskTrades"),       QStringLiteral("BestNegdealBook"),
      QStringLiteral("AllTrades"),      QStringLiteral("AuctStats"),        QStringLiteral("CbAuctions"),
      QStringLiteral("CbAuctNegdeals"), QStringLiteral("CbAuctOrders")};
  QList<TKelContextAction*> stats;
  if (mdlMMStats)
    for (TKelBrowseAction* a : mdlMMStats->Browsers())
      stats << a;
  bool on = b && (MatchSource(b, sources) || MatchSource(b, stats)) && ShowsSecurityRow(b);
  if (on) {
    const qint64 methods = GetBoardOrderMethods(VarToStr(b->FieldValue(QStringLiteral("SECBOARD"))));
    // Besides omNegdeals the board needs at least one of the two bits in 0xC0000: 0x40000 or
    // 0x80000 alone is enough, neither disables the action.
    on = (methods & omNegdeals) && (methods & 0xC0000);
  }
  if (on) {
    const bool agg = sender->GetCode() == QLatin1String("NegdealbookAgg");
    // The aggregated and the plain deal book exclude each other: on a row of the board tested here
    // only NegdealbookAgg stays enabled, on other rows or without a record only the other action.
    on = agg == (b->HasRecord() && TCbAuctions::IsNoCcpCbAuctionsBoard(b->Record()));
  }
  sender->setEnabled(on);
}

// ---- Entering

void TfmMain::NegdealExecute(TKelContextAction* sender, IKelContext* context)
{
  const QString code = sender->GetCode();
  // The menu and toolbar codes fix the type in advance; the remaining codes, such as NegdealBuy
  // and NegdealSell, start with "?" and take it from the browser below.
  QString type =
      (code == QLatin1String("NegdealSwapMenu") || code == QLatin1String("NegdealSwapToolbar"))   ? QStringLiteral("W")
      : (code == QLatin1String("NegdealFromMenu") || code == QLatin1String("NegdealFromToolbar")) ? QStringLiteral("C")
                                                                                                  : QStringLiteral("?");
  TKelParams params = ParamsOf(context);
  IKelContext* b = GetActiveBrowser();
  const bool usable = b && (IsSource(b, "Negdealbook") || IsSource(b, "Orderbook") ||
                            (IsSecuritiesSource(b) && HasAnyOrderMethod(b, omNegdeals)));
  if (code == QLatin1String("NegdealBuy") || code == QLatin1String("NegdealSell"))
    EnsureCounterPartyFirm(params, QStringLiteral("CPFIRMID"), false);
  if (usable) {
    const QString browserType = GetInstrumentType(b);
    // The unknown type is settled before the comparison that may clear the parameters, so "?"
    // never causes a clearing. NegdealSwapMenu on a security of type "C" does: "W" against "C"
    // differ, and the dialog opens empty.
    if (type == QLatin1String("?"))
      type = browserType;
    // A swap entry from an ordinary security (or the reverse) starts empty.
    if ((type == QLatin1String("W")) != (browserType == QLatin1String("W")))
      params.Clear();
    // A securities list does not pass its settlement code on to the new deal; the deal book and
    // the order book do.
    if (IsSecuritiesSource(b))
      params.Delete(QStringLiteral("SETTLECODE"));
  } else {
    params.Clear();
  }
  TdlgLiquidationNetting::UpdateParams(params);
  // The board was already considered through usable, so omNegdeals itself is passed as the method
  // set below. The class name is then empty only for an unknown type, and in that case no dialog
  // opens.
  const QChar t = type.isEmpty() ? QLatin1Char('?') : type.at(0);
  QString cls = GetNegdealDialogClass(t, omNegdeals, Settings()->GetProfile()->DualOrderDialogs());
  // The pair dialogs are there only where this terminal has them; the single ones always are.
  if (!cls.isEmpty() && !DialogRegistered(cls))
    cls = GetNegdealDialogClass(t, omNegdeals, false);
  if (!cls.isEmpty())
    ShowDialog(cls, params, dmNew);
}

void TfmMain::NegdealComplexExecute(TKelContextAction*, IKelContext* context)
{
  ShowDialog(QStringLiteral("TdlgTransNegdealComplex"), ParamsOf(context), dmNew);
}

void TfmMain::NegdealSwapComplexExecute(TKelContextAction*, IKelContext* context)
{
  ShowDialog(QStringLiteral("TdlgTransNegdealSwapComplex"), ParamsOf(context), dmNew);
}

void TfmMain::NegdealComplexCPExecute(TKelContextAction*, IKelContext* context)
{
  ShowDialog(QStringLiteral("TdlgTransNegdealComplexCP"), ParamsOf(context), dmNew);
}

void TfmMain::NegdealSwapComplexCPExecute(TKelContextAction*, IKelContext* context)
{
  ShowDialog(QStringLiteral("TdlgTransNegdealSwapComplexCP"), ParamsOf(context), dmNew);
}

// ---- Edit, copy, accept

void TfmMain::NegdealCopyPrepare(TKelContextAction*, IKelContext* context)
{
  // The changes are made in the context itself, where NegdealCopyExecute picks them up afterwards.
  // BASEPRICE is compared using the SECBOARD and SECCODE held in the same set.
  TKelParams& p = ParamsOf(context);
  PrepareClientCode(p);
  PrepareBasePrice(p);
  AdjustUserFirmID(p);
  p.Put(QLatin1String(kRepeatEntryParam), true);
}

void TfmMain::NegdealEditExecute(TKelContextAction*, IKelContext* context)
{
  TKelParams params = ParamsOf(context);
  EnsureUserFirmID(params);
  EnsureCounterPartyFirm(params, QStringLiteral("CPFIRMID"), false);
  // The deal is withdrawn first and entered again from the grid's values once the withdrawal is through.
  QPointer<TfmMain> self(this);
  // The continuation runs when the job completes, by which time the window may be gone; QPointer
  // turns null then and the callback leaves.
  ExecuteNoUI(QStringLiteral("WD_NEGDEAL_BY_NUMBER"), params, [self](QObject*, TVexalJob* job) {
    if (!self || !job)
      return;
    // The tests run in this order: a failed job or one without parameters goes straight to the
    // result message, and the edit dialog is tried only after a successful withdrawal. The message
    // also appears if no dialog fits the instrument.
    if (!job->Success() || job->Params().IsEmpty() || !self->ShowNegdealDialog(job->Params(), dmEdit))
      self->ShowTransactionResult(self, job);
  });
}

void TfmMain::NegdealCopyExecute(TKelContextAction*, IKelContext* context)
{
  TKelParams params = ParamsOf(context);
  EnsureCounterPartyFirm(params, QStringLiteral("CPFIRMID"), false);
  // The result is ignored, so copying a deal whose instrument has no dialog does nothing visible.
  ShowNegdealDialog(params, dmNew);
}

void TfmMain::NegdealAcceptPrepare(TKelContextAction*, IKelContext* context) { PrepareBasePrice(ParamsOf(context)); }

void TfmMain::NegdealAcceptExecute(TKelContextAction*, IKelContext* context)
{
  ShowNegdealDialog(ParamsOf(context), dmAccept);
}

void TfmMain::NegdealCpEditExecute(TKelContextAction*, IKelContext* context)
{
  ShowNegdealDialog(ParamsOf(context), dmView);
}

void TfmMain::NegdealbookAcceptExecute(TKelContextAction*, IKelContext* context)
{
  TKelParams params = ParamsOf(context);
  EnsureCounterPartyFirm(params, QStringLiteral("CPFIRMID"), true);
  ShowNegdealDialog(params, dmAccept);
}

// ---- Withdrawing and rejecting

void TfmMain::NegdealWdPrepare(TKelContextAction*, IKelContext* context)
{
  if (WdAllTe())
    ParamsOf(context).Delete(QStringLiteral("SENTRECV"));
}

void TfmMain::NegdealRejectPrepare(TKelContextAction* sender, IKelContext* context)
{
  NegdealWdPrepare(sender, context);
}

void TfmMain::NegdealWdExecute(TKelContextAction*, IKelContext*)
{
  // The handler ignores the context it is given and builds the parameters anew from the action's
  // template and the active context. What NegdealWdPrepare removed is therefore not carried over,
  // and SENTRECV has to be dropped again below.
  IKelContext* active = TKelActionEnvironment::ActiveContext();
  if (!active)
    return;
  auto* action = FindAction(QStringLiteral("NegdealWd"));
  TKelParams params = action ? action->Params() : TKelParams();
  FillParamMacros(params, active);
  if (WdAllTe())
    params.Delete(QStringLiteral("SENTRECV"));
  if (IsNegdealTable(active)) {
    const QString prompt =
        Format(TranslateConst(QStringLiteral("ConfirmWdNegdeal")), {params.AsString(QStringLiteral("DEALNO"))});
    if (ConfirmTransaction(this, prompt, QStringLiteral("WD_NEGDEAL_BY_NUMBER"), nullptr, 0))
      ExecuteNoUI(QStringLiteral("WD_NEGDEAL_BY_NUMBER"), params);
    return;
  }
  // From here on the withdrawal covers the security's deals, not one deal, so a number left by the
  // template must not narrow it.
  params.Delete(QStringLiteral("DEALNO"));
  if (ConfirmTransaction(this, TranslateConst(QStringLiteral("ConfirmWdSecNegdeals")), QStringLiteral("WD_NEGDEAL"),
                         &params, 0))
    ExecuteNoUI(QStringLiteral("WD_NEGDEAL"), params);
}

void TfmMain::NegdealRejectExecute(TKelContextAction*, IKelContext* context)
{
  TKelParams params = ParamsOf(context);
  const QString prompt =
      Format(TranslateConst(QStringLiteral("ConfirmNegdealReject")), {params.AsString(QStringLiteral("DEALNO"))});
  if (ConfirmTransaction(this, prompt, QStringLiteral("WD_NEGDEAL_BY_NUMBER"), nullptr, 0))
    ExecuteNoUI(QStringLiteral("WD_NEGDEAL_BY_NUMBER"), params);
}

void TfmMain::NegdealWdConditionPrepare(TKelContextAction*, IKelContext* context)
{
  TKelParams& p = ParamsOf(context);
  // The two groups keep opposite keys: members lose USERID and SENTRECV but keep FIRMID, others
  // lose FIRMID but keep USERID. This is done before the trader's parameters are prepared from
  // what remains.
  if (WdAllTe()) {
    p.Delete(QStringLiteral("USERID"));
    p.Delete(QStringLiteral("SENTRECV"));
  } else {
    p.Delete(QStringLiteral("FIRMID"));
  }
  PrepareTraderWithdrawParams(p, QStringLiteral("USERID"));
}

void TfmMain::NegdealWdConditionExecute(TKelContextAction* sender, IKelContext* context)
{
  ShowDialog(sender->GetCode() == QLatin1String("NegdealRejectCondition") ? QStringLiteral("TdlgTransRejectNegdeals")
                                                                          : QStringLiteral("TdlgTransWdNegdeals"),
             ParamsOf(context), dmNew);
}

void TfmMain::NegdealWdOwnPrepare(TKelContextAction*, IKelContext* context)
{
  PrepareTraderWithdrawParams(ParamsOf(context), QStringLiteral("USERID"));
}

void TfmMain::NegdealWdNBPrepare(TKelContextAction* sender, IKelContext* context)
{
  NegdealWdOwnPrepare(sender, context);
}

void TfmMain::NegdealWdOwnExecute(TKelContextAction*, IKelContext* context)
{
  if (ConfirmTransaction(this, TranslateConst(QStringLiteral("ConfirmWdOwnNegdeals")), QStringLiteral("WD_NEGDEAL"),
                         nullptr, 0))
    ExecuteNoUI(QStringLiteral("WD_NEGDEAL"), ParamsOf(context));
}

void TfmMain::NegdealWdSentExecute(TKelContextAction* sender, IKelContext* context)
{
  const bool member = WdAllTe();
  // The received-deals wording takes precedence over membership, yet a member is still asked by
  // force in that case too.
  const QString key =
      sender->GetCode() == QLatin1String("NegdealWdRecv")
          ? QStringLiteral("ConfirmWdRecvNegdeals")
          : (member ? QStringLiteral("ConfirmWdAllTENegdeals") : QStringLiteral("ConfirmWdSentNegdeals"));
  // The market's every deal at once: asked even where confirmations are switched off.
  if (ConfirmTransaction(this, TranslateConst(key), QStringLiteral("WD_NEGDEAL"), nullptr, member ? kConfirmForce : 0u))
    ExecuteNoUI(QStringLiteral("WD_NEGDEAL"), ParamsOf(context));
}

// ---- The marked rows

void TfmMain::NegdealWdPktExecute(TKelContextAction* sender, IKelContext* context)
{
  auto* browser = dynamic_cast<TfrBaseBrowse*>(GetActiveBrowser());
  if (!browser)
    return;
  const QList<TKelRowHandle> marked = browser->MarkedRows();
  if (marked.isEmpty())
    return;
  const bool reject = sender->GetCode() == QLatin1String("NegdealRejectPkt");
  const bool member = WdAllTe();
  auto empty = [this] {
    MessageDlg(this, TranslateConst(QStringLiteral("EmptyWdOrdersPkt")), mtError, {mrClose}, mrNone, QString());
  };
  // Answers whether to go on with only the first rows up to the limit. No is the default button,
  // so a hasty Enter sends nothing.
  auto tooMany = [this](int count, int limit) {
    TTaskDialogRequest q;
    q.Parent = this;
    q.Text = Format(Pluralize(TranslateConst(QStringLiteral("TooManyWdOrdersPktM")), limit), {limit});
    q.Detail = Format(Pluralize(TranslateConst(QStringLiteral("TooManyWdOrdersPktT")), count), {count, limit});
    q.DlgType = mtConfirmation;
    q.Buttons = {mrYes, mrNo};
    q.DefaultButton = mrNo;
    return TaskDialog(q) == mrYes;
  };
  TKelTable* table = browser->Table();
  const bool hasStatus = table && table->FindColumn(QStringLiteral("STATUS"));
  const bool hasDealNo = table && table->FindColumn(QStringLiteral("DEALNO"));
  auto dealNo = [](const TKelRecord& r) { return r.Value(QStringLiteral("DEALNO")).toLongLong(); };

  // Where the market has the packet transaction, all numbers travel in one request; otherwise the
  // rows are withdrawn one by one further down. Both paths drop rows not in status 'O', but this
  // one keeps every valid row if the table has no STATUS column.
  if (DovrManager() && DovrManager()->GetTransactions().Find(QStringLiteral("WD_NEGDEAL_PKT"))) {
    QList<TKelRecord> rows;
    {
      // The block ends before any message is shown, so the wait cursor is gone by the time the
      // user has to answer.
      TWaitCursor wait;
      for (const TKelRowHandle& h : marked) {
        if (!h.IsValid())
          continue;
        const TKelRecord r = h.Record();
        if (!hasStatus || r.AsString(QStringLiteral("STATUS")) == QLatin1String("O"))
          rows << r;
      }
    }
    if (rows.isEmpty()) {
      empty();
      return;
    }
    if (rows.size() > kPacketLimit && !tooMany(int(rows.size()), kPacketLimit))
      return;
    // Sorting must come before the cut, so that the lowest numbers are the ones kept. With 120
    // rows and a yes, n is 99 and the 21 highest deal numbers are left out.
    if (hasDealNo)
      std::stable_sort(rows.begin(), rows.end(),
                       [&](const TKelRecord& a, const TKelRecord& b) { return dealNo(a) < dealNo(b); });
    const int n = std::min(int(rows.size()), kPacketLimit);
    TKelParams params = ParamsOf(context);
    TKelParam& numbers = params.Need(QStringLiteral("DEALNO"));
    // Items already in DEALNO are cleared first, so the request lists only the chosen rows.
    numbers.ClearItems();
    if (hasDealNo)
      for (int i = 0; i < n; ++i)
        numbers.AddItem(dealNo(rows[i]));
    // A rejection is confirmed as a rejection, whichever path it takes.
    const QString key = reject ? QStringLiteral("ConfirmNegdealRejectPkt") : QStringLiteral("ConfirmWdNegdealPkt");
    const QString prompt = Format(Pluralize(TranslateConst(key), n), {n});
    if (ConfirmTransaction(this, prompt, QStringLiteral("WD_NEGDEAL_PKT"), &params, 0))
      ExecuteNoUI(QStringLiteral("WD_NEGDEAL_PKT"), params);
    return;
  }

  // One by one: one withdrawal per active marked row, lowest deal numbers first, through the batch executor.
  TKelParams templ = sender->Params();
  if (member)
    templ.Delete(QStringLiteral("SENTRECV"));
  TdlgMultipleExecute batch(this, DovrManager());
  // Here a STATUS column is required: a row without one, or with a null status, is not added to
  // the batch.
  batch.Add(templ, marked, [](const TKelRecord& r) {
    return r.Table()->FindColumn(QStringLiteral("STATUS")) && !r.IsNull(QStringLiteral("STATUS")) &&
           r.AsString(QStringLiteral("STATUS")) == QLatin1String("O");
  });
  auto jobNo = [](const TdlgMultipleExecute::TJob& j) { return j.Params.Get(QStringLiteral("DEALNO")).toLongLong(); };
  batch.Sort(
      [&](const TdlgMultipleExecute::TJob& a, const TdlgMultipleExecute::TJob& b) { return jobNo(a) < jobNo(b); });
  if (batch.Count() == 0) {
    empty();
    return;
  }
  // Only members are limited, and only on this path: 50 jobs are cut to the 32 lowest numbers
  // after a yes, while other users send all 50. The sort above has to precede the cut.
  if (member && batch.Count() > kOneByOneLimit) {
    if (!tooMany(batch.Count(), kOneByOneLimit))
      return;
    batch.Jobs().erase(batch.Jobs().begin() + kOneByOneLimit, batch.Jobs().end());
  }
  // Counted after the cut, so the question names the number of withdrawals that will really be
  // sent.
  const int count = batch.Count();
  const QString key = reject ? QStringLiteral("ConfirmNegdealRejectPkt") : QStringLiteral("ConfirmWdNegdealPkt");
  const QString prompt = Format(Pluralize(TranslateConst(key), count), {count});
  if (!ConfirmTransaction(this, prompt, QStringLiteral("WD_NEGDEAL_BY_NUMBER"), nullptr, 0))
    return;
  batch.Execute(QStringLiteral("WD_NEGDEAL_BY_NUMBER"), true);
}

// ---- The views

void TfmMain::ReceivedNegdealsPrepare(TKelContextAction*, IKelContext* context)
{
  TKelParams& p = ParamsOf(context);
  if (IsAdministrator()) {
    p.Delete(QStringLiteral("CPFIRMID"));
    return;
  }
  if (!TdlgAuctionPacket::Available(DovrManager(), IsAdministrator()) || !DovrManager())
    return;
  // The central bank sees what is addressed to itself or to a pseudo-firm, except its own.
  const QString own = DovrManager()->GetFirmID();
  // The pseudo firms' list is filled afresh: the own firm joins it afterwards.
  QStringList firms;
  if (TCXStorage* s = TCXStorage::Instance(); s && s->Firms())
    s->Firms()->GetPseudoFirms(firms);
  // The own firm is added only if the list lacks it, which avoids naming it twice.
  if (!firms.contains(own))
    firms.prepend(own);
  TKelParam& cp = p.Need(QStringLiteral("CPFIRMID"));
  // The single value is set to null and old items are cleared, so CPFIRMID holds just the list
  // built here.
  cp.SetValue(VarNull());
  cp.ClearItems();
  for (const QString& f : firms)
    cp.AddItem(f);
  TKelParam& from = p.Need(QStringLiteral("FROMFIRMID;FIRMID"));
  from.SetValue(own);
  from.SetRelation(TKelRelation(1));
}

void TfmMain::SentNegdealsPrepare(TKelContextAction*, IKelContext* context)
{
  if (IsAdministrator())
    ParamsOf(context).Delete(QStringLiteral("FROMFIRMID;FIRMID"));
}

void TfmMain::NegdealbookPrepare(TKelContextAction*, IKelContext* context)
{
  IKelContext* b = GetActiveBrowser();
  // The settlement code is kept only when the book is opened from BestNegdealBook; from elsewhere,
  // or with no browser, the book opens without it.
  if (!b || !IsSource(b, "BestNegdealBook"))
    ParamsOf(context).Delete(QStringLiteral("SETTLECODE"));
}

void TfmMain::OnTransactionExecuted(QObject* sender, TVexalJob* job)
{
  // A job that the OTC handler takes ends here, and the base class does not process it a second
  // time.
  if (OtctResponseManager().Handle(job))
    return;
  TfmBaseMain::OnTransactionExecuted(sender, job);
}
