// The main window's negotiated-deal actions: entering, editing, copying,
// accepting, rejecting and withdrawing deals singly, by condition, all at once
// and several marked rows at once; the views of sent and received deals and
// the deal book; and the OTC follow-up of completed jobs.

#include "cuDealActions.h"
#include "cuAuctionPacketDialog.h"
#include "cuConsts.h"
#include "cuKelHelpers.h"
#include "cuOTCT.h"
#include "cuSettings.h"
#include "cuStorage.h"
#include "krAccessManager.h"
#include "krActions.h"
#include "krBaseBrowse.h"
#include "krBaseMainForm.h"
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

// Membership under this name drops SENTRECV from withdrawals, picks other prompts and caps the
// one-by-one batch.
const QString kWdAllTeOrders = QStringLiteral("WdAllTeOrders");
// The most deal numbers one packet withdrawal takes; the most one-by-one withdrawals of a market-wide withdrawer.
constexpr int kPacketLimit = 99;
constexpr int kOneByOneLimit = 32;

// Asked afresh on each call and not cached, so an update rule, a prepare step and an execute step
// each see the membership of that moment.
bool WdAllTe() { return AccessManager().MemberOf(kWdAllTeOrders); }

// ReceivedNegdeals is left out on purpose of the match: received deals go through IsReceived,
// which keeps the accept and reject rules apart from the edit and withdraw ones.
bool IsNegdealTable(const IKelContext* c)
{
  return MatchSource(
      c, QStringList{QStringLiteral("SentNegdeals"), QStringLiteral("Negdeals"), QStringLiteral("CbAuctNegdeals")});
}
// Accepts a null context and answers false, which NegdealRejectConditionUpdate relies on when it
// passes the active browser unchecked.
bool IsReceived(const IKelContext* c)
{
  return c && c->Source().compare(QStringLiteral("ReceivedNegdeals"), Qt::CaseInsensitive) == 0;
}
bool IsSource(const IKelContext* c, const char* code) { return MatchSource(c, QStringList{QLatin1String(code)}); }
bool IsSecuritiesSource(const IKelContext* c)
{
  return MatchSource(c, QStringList{QStringLiteral("Secs"), QStringLiteral("FoundSecurities")});
}
// A null context gives an empty status, which equals none of the letters the enable rules compare
// with.
QString Status(const IKelContext* c) { return c ? VarToStr(c->FieldValue(QStringLiteral("STATUS"))) : QString(); }
bool OpenOrTraded(const IKelContext* c)
{
  const QString s = Status(c);
  return s == QLatin1String("O") || s == QLatin1String("T");
}

// Looks the class up by name in the registry, so the answer changes as dialogs are registered and
// unregistered.
bool DialogRegistered(const QString& cls) { return TClassRegistry::Instance().Find(cls) != nullptr; }

// The dialog an action that only opens one opens.
QString DialogOf(const QString& action)
{
  // The names here must agree with the ones the execute handlers open, because the update rules
  // test these for registration. An action code that is not listed yields an empty name.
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

// Qt keeps override cursors on a stack, so each set needs exactly one restore. Tying the pair to a
// scope keeps that balance on every way out of it.
struct TWaitCursor
{
  TWaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TWaitCursor() { QGuiApplication::restoreOverrideCursor(); }
};

// Hands out the context's own parameters by reference, so the prepare handlers that bind or pass
// on the result change them in place.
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

QString TDealActions::GetNegdealDialogClass(QChar instrumentType, qint64 orderMethods, bool dual)
{
  // The entry-method bit and a known type are both required; an empty name tells the caller that
  // there is nothing to open.
  if (!(orderMethods & omNegdeals) || instrumentType == QLatin1Char('?'))
    return QString();
  // For example, 'W' with dual set gives TdlgDualNegdealSwap, while 'C' without it gives
  // TdlgTransNegdeal. Any letter other than 'W' and '?' counts as an ordinary deal.
  if (instrumentType == QLatin1Char('W'))
    return dual ? QStringLiteral("TdlgDualNegdealSwap") : QStringLiteral("TdlgTransNegdealSwap");
  return dual ? QStringLiteral("TdlgDualNegdeal") : QStringLiteral("TdlgTransNegdeal");
}

// Derives the dialog from the parameters alone: the instrument type and the entry methods of
// SECBOARD. The pair dialogs are not used here, whatever the profile says.
bool TDealActions::ShowNegdealDialog(const TKelParams& params, int mode)
{
  const QString type = Frame().GetInstrumentType(params);
  // Only the first letter of the type counts, and an empty type becomes '?', which leads to an
  // empty class name.
  const QString cls =
      GetNegdealDialogClass(type.isEmpty() ? QLatin1Char('?') : type.at(0),
                            Frame().GetBoardOrderMethods(params.AsString(QStringLiteral("SECBOARD"))), false);
  // NegdealEditExecute uses this false to fall back to the transaction result; the copy and accept
  // handlers ignore it, and then no dialog appears.
  if (cls.isEmpty())
    return false;
  Frame().ShowDialog(cls, params, mode);
  return true;
}

void TDealActions::PrepareBasePrice(TKelParams& params) const
{
  const QString name = QStringLiteral("BASEPRICE");
  if (!params.Exists(name))
    return;
  const QVariant v = params.Get(name);
  // An empty or blank price is taken out altogether, so the dialog does not receive it as a value.
  if (VarIsClear(v) || VarToStr(v).trimmed().isEmpty()) {
    params.Delete(name);
    return;
  }
  // Stays 0 when the security is not found, has no BASEPRICE column or holds null there. A given
  // price of 0 then counts as equal and is dropped as well.
  double own = 0;
  const TKelRecord sec =
      Frame().FindSecurity(params.AsString(QStringLiteral("SECBOARD")), params.AsString(QStringLiteral("SECCODE")));
  if (sec.IsValid() && sec.Table()->FindColumn(name) && !sec.IsNull(name))
    own = sec.Value(name).toDouble();
  // The tolerance below is relative, with a floor of 1.0 so that it does not shrink to nothing for
  // prices near zero. For 100.5 on both sides the parameter goes; against 100.51 the gap of 0.01
  // is far above about 1e-10, and it stays.
  const double mine = v.toDouble();
  // Equal within the precision a price is shown with.
  if (std::fabs(mine - own) <= 1e-12 * std::max({1.0, std::fabs(mine), std::fabs(own)}))
    params.Delete(name);
}

namespace {
// A rule that was enabled is disabled again for the central bank's user on a row of a security in an active
// central-bank auction.
bool CentralBankRule(const TfmBaseMain* w, bool enabled)
{
  // The rule can switch an action off but not on: a false passes straight through, and so does any
  // value for a user the auction packet is not available to.
  if (!enabled || !TdlgAuctionPacket::Available(w->DovrManager(), w->IsAdministrator()))
    return enabled;
  IKelContext* b = w->GetActiveBrowser();
  TCXStorage* s = TCXStorage::Instance();
  // With no row, no storage or no auction statistics there is nothing to test against, and the
  // caller's answer stands.
  if (!b || !b->HasRecord() || !s || !s->AuctStats())
    return enabled;
  return !s->AuctStats()->HasActiveAuction(b->Record());
}
}  // namespace

// ---- Enable rules

void TDealActions::AcceptPacketUpdate(TKelContextAction* sender)
{
  // Goes by the marked rows and not by the current one, so at least one mark is needed.
  IKelContext* b = Frame().GetActiveBrowser();
  sender->setEnabled(
      CentralBankRule(&Frame(), b && MatchSource(b, {QStringLiteral("ReceivedNegdeals")}) && b->MarkedCount() > 0));
}

void TDealActions::AuctionPacketUpdate(TKelContextAction* sender)
{
  IKelContext* b = Frame().GetActiveBrowser();
  bool on = b && TdlgAuctionPacket::Available(Frame().DovrManager(), Frame().IsAdministrator());
  // On the board without the central counterparty only while the security's auction runs.
  if (on && b->HasRecord() && TCbAuctions::IsNoCcpCbAuctionsBoard(b->Record())) {
    // Missing storage or statistics disable the action here, the reverse of CentralBankRule,
    // because a running auction must be shown to exist before the packet is offered on this board.
    TCXStorage* s = TCXStorage::Instance();
    on = s && s->AuctStats() && s->AuctStats()->HasActiveAuction(b->Record());
  }
  sender->setEnabled(on);
}

void TDealActions::NegdealFromToolbarUpdate(TKelContextAction* sender)
{
  IKelContext* b = Frame().GetActiveBrowser();
  bool on = false;
  if (b) {
    // A security row also needs a board that takes negotiated deals. The deal book qualifies by
    // itself, and the order book only when IsOTCT accepts it.
    on = (IsSecuritiesSource(b) && Frame().ShowsSecurityRow(b) && Frame().HasAnyOrderMethod(b, omNegdeals)) ||
         IsSource(b, "Negdealbook") || (IsSource(b, "Orderbook") && IsOTCT(b));
    // Splits the two toolbar buttons by instrument type. On a 'W' row NegdealSwapToolbar compares
    // true with true and may stay on, while the plain button compares false with true and goes
    // off. An empty type counts as ordinary.
    const bool swapAction = sender->GetCode() == QLatin1String("NegdealSwapToolbar");
    on = on && swapAction == (Frame().GetInstrumentType(b) == QLatin1String("W")) &&
         !IsImproperBoard(b, abYes, swapAction ? abYes : abNo);
  }
  sender->setEnabled(on);
}

void TDealActions::NegdealBuyUpdate(TKelContextAction* sender)
{
  // Asks for the active context, where the toolbar rule above takes the active browser.
  IKelContext* d = Frame().GetActiveContext();
  const bool on = d && (IsSource(d, "Negdealbook") || (IsSource(d, "Orderbook") && IsOTCT(d))) &&
                  Frame().HasAnyOrderMethod(d, omNegdeals);
  sender->setEnabled(on);
}

// The status must be O or T, since editing begins by withdrawing the deal.
void TDealActions::NegdealEditUpdate(TKelContextAction* sender)
{
  IKelContext* b = Frame().GetActiveBrowser();
  sender->setEnabled(b && IsNegdealTable(b) && SingleRecOpEnabled(b, true) &&
                     Frame().HasAnyOrderMethod(b, omNegdeals) && OpenOrTraded(b));
}

// The same conditions as for editing but without the status test, because copying leaves the
// source deal as it is.
void TDealActions::NegdealCopyUpdate(TKelContextAction* sender)
{
  IKelContext* b = Frame().GetActiveBrowser();
  sender->setEnabled(b && IsNegdealTable(b) && SingleRecOpEnabled(b, true) && Frame().HasAnyOrderMethod(b, omNegdeals));
}

// The sources match the two branches of NegdealWdExecute: a deal table row stands for one deal and
// must be O or T, while a security or deal book row stands for a withdrawal by security and has no
// status to check.
void TDealActions::NegdealWdUpdate(TKelContextAction* sender)
{
  IKelContext* b = Frame().GetActiveBrowser();
  const bool on = b && Frame().ShowsSecurityRow(b) &&
                  ((IsSecuritiesSource(b) && Frame().HasAnyOrderMethod(b, omNegdeals)) ||
                   (IsNegdealTable(b) && OpenOrTraded(b)) || IsSource(b, "Negdealbook"));
  sender->setEnabled(on);
}

void TDealActions::NegdealWdOwnUpdate(TKelContextAction* sender)
{
  IKelContext* d = Frame().GetActiveContext();
  bool on = d && IsNegdealTable(d);
  if (sender->GetCode() == QLatin1String("NegdealWdCondition")) {
    // Withdrawal by condition is also offered from the deal book and from an order book that
    // IsOTCT accepts; the other actions sharing this rule need a deal table. It also depends on
    // its dialog being registered.
    if (!on && d)
      on = IsSource(d, "Negdealbook") || (IsSource(d, "Orderbook") && IsOTCT(d));
    on = on && DialogRegistered(DialogOf(sender->GetCode()));
  }
  sender->setEnabled(on);
}

void TDealActions::NegdealWdSentUpdate(TKelContextAction* sender)
{
  IKelContext* d = Frame().GetActiveContext();
  // Only the received-deals action is subject to the central-bank rule; the others just need a
  // deal table to be active.
  if (sender->GetCode() == QLatin1String("NegdealWdRecv"))
    sender->setEnabled(CentralBankRule(&Frame(), d && IsReceived(d)));
  else
    sender->setEnabled(d && IsNegdealTable(d));
}

// Accepting takes status O alone, whereas editing also allows T. The central-bank rule comes last
// and can still turn the result off.
void TDealActions::NegdealAcceptUpdate(TKelContextAction* sender)
{
  IKelContext* b = Frame().GetActiveBrowser();
  const bool on = b && IsReceived(b) && SingleRecOpEnabled(b, true) && Frame().HasAnyOrderMethod(b, omNegdeals) &&
                  Status(b) == QLatin1String("O");
  sender->setEnabled(CentralBankRule(&Frame(), on));
}

void TDealActions::NegdealRejectConditionUpdate(TKelContextAction* sender)
{
  sender->setEnabled(CentralBankRule(&Frame(), IsReceived(Frame().GetActiveBrowser())) &&
                     DialogRegistered(DialogOf(sender->GetCode())));
}

// Serves the actions that need nothing but their dialog, so the active browser plays no part.
void TDealActions::NegdealDialogUpdate(TKelContextAction* sender)
{
  sender->setEnabled(DialogRegistered(DialogOf(sender->GetCode())));
}

void TDealActions::NegdealbookAcceptUpdate(TKelContextAction* sender)
{
  IKelContext* b = Frame().GetActiveBrowser();
  sender->setEnabled(b && IsSource(b, "Negdealbook") && SingleRecOpEnabled(b, true));
}

void TDealActions::NegdealWdNBUpdate(TKelContextAction* sender)
{
  IKelContext* b = Frame().GetActiveBrowser();
  // Remains false without a browser or a record. Testing it separately keeps an empty firm from
  // matching an empty own firm identifier.
  bool found = false;
  const QVariant firm = b && b->HasRecord() ? b->FieldValue(QStringLiteral("FIRMID"), &found) : QVariant();
  sender->setEnabled(b && IsSource(b, "Negdealbook") && found && Frame().DovrManager() &&
                     VarToStr(firm) == Frame().DovrManager()->GetFirmID());
}

// Requires the multi-row check to pass and the single-row check to fail, so it is off wherever
// editing and copying could be on.
void TDealActions::NegdealWdPktUpdate(TKelContextAction* sender)
{
  IKelContext* b = Frame().GetActiveBrowser();
  sender->setEnabled(b && IsNegdealTable(b) && MultiRecOpEnabled(b, true) && !SingleRecOpEnabled(b, true));
}

// The same split for received deals: this rule and NegdealAcceptUpdate ask opposite answers of the
// single-row check, so the two are not enabled together.
void TDealActions::NegdealRejectPktUpdate(TKelContextAction* sender)
{
  IKelContext* b = Frame().GetActiveBrowser();
  sender->setEnabled(
      CentralBankRule(&Frame(), b && IsReceived(b) && MultiRecOpEnabled(b, true) && !SingleRecOpEnabled(b, true)));
}

void TDealActions::NegdealbookUpdate(TKelContextAction* sender)
{
  IKelContext* b = Frame().GetActiveBrowser();
  static const QStringList sources = {
      QStringLiteral("Secs"),           QStringLiteral("FoundSecurities"),  QStringLiteral("Negdeals"),
      QStringLiteral("SentNegdeals"),   QStringLiteral("ReceivedNegdeals"), QStringLiteral("Trades"),
      QStringLiteral("SecTrades"),      QStringLiteral("RiskTrades"),       QStringLiteral("BestNegdealBook"),
      QStringLiteral("AllTrades"),      QStringLiteral("AuctStats"),        QStringLiteral("CbAuctions"),
      QStringLiteral("CbAuctNegdeals"), QStringLiteral("CbAuctOrders")};
  // Collected anew at each update, unlike the fixed list above, because the statistics module may
  // be absent and its browsers belong to it.
  QList<TKelContextAction*> stats;
  if (mdlMMStats)
    for (TKelBrowseAction* a : mdlMMStats->Browsers())
      stats << a;
  bool on = b && (MatchSource(b, sources) || MatchSource(b, stats)) && Frame().ShowsSecurityRow(b);
  if (on) {
    // The board must have the negotiated-deal bit and at least one of the two bits in 0xC0000. The
    // mask is tested for a nonzero result, so either bit is enough.
    const qint64 methods = Frame().GetBoardOrderMethods(VarToStr(b->FieldValue(QStringLiteral("SECBOARD"))));
    on = (methods & omNegdeals) && (methods & 0xC0000);
  }
  if (on) {
    // For a given row one of the two deal book actions passes and the other fails. Without a
    // record the right side is false, so NegdealbookAgg is off and the ordinary view stays
    // available.
    const bool agg = sender->GetCode() == QLatin1String("NegdealbookAgg");
    on = agg == (b->HasRecord() && TCbAuctions::IsNoCcpCbAuctionsBoard(b->Record()));
  }
  sender->setEnabled(on);
}

// ---- Entering

void TDealActions::NegdealExecute(TKelContextAction* sender, IKelContext* context)
{
  // The menu and toolbar codes fix the type themselves. Any other code, such as NegdealBuy or
  // NegdealSell, starts as '?' and depends on the active browser for its type.
  const QString code = sender->GetCode();
  QString type =
      (code == QLatin1String("NegdealSwapMenu") || code == QLatin1String("NegdealSwapToolbar"))   ? QStringLiteral("W")
      : (code == QLatin1String("NegdealFromMenu") || code == QLatin1String("NegdealFromToolbar")) ? QStringLiteral("C")
                                                                                                  : QStringLiteral("?");
  TKelParams params = ParamsOf(context);
  IKelContext* b = Frame().GetActiveBrowser();
  const bool usable = b && (IsSource(b, "Negdealbook") || IsSource(b, "Orderbook") ||
                            (IsSecuritiesSource(b) && Frame().HasAnyOrderMethod(b, omNegdeals)));
  if (code == QLatin1String("NegdealBuy") || code == QLatin1String("NegdealSell"))
    EnsureCounterPartyFirm(params, QStringLiteral("CPFIRMID"), false);
  if (usable) {
    // Once '?' has taken the browser's type, the comparison below finds both sides alike and the
    // values stay. NegdealSwapMenu over a 'C' row compares true with false, and the parameters are
    // cleared.
    const QString browserType = Frame().GetInstrumentType(b);
    if (type == QLatin1String("?"))
      type = browserType;
    // A swap entry from an ordinary security (or the reverse) starts empty.
    if ((type == QLatin1String("W")) != (browserType == QLatin1String("W")))
      params.Clear();
    // A settlement code from a securities row is not carried into the deal; one from the deal book
    // or order book is.
    if (IsSecuritiesSource(b))
      params.Delete(QStringLiteral("SETTLECODE"));
  } else {
    // Nothing in an unsuitable browser may prefill the dialog. A type fixed by the action code
    // survives this, so those entries still open, but empty.
    params.Clear();
  }
  TdlgLiquidationNetting::UpdateParams(params);
  const QChar t = type.isEmpty() ? QLatin1Char('?') : type.at(0);
  // Passing omNegdeals as the methods makes the board test inside succeed, so here only '?' can
  // give an empty name. The board itself was looked at above, for securities rows.
  QString cls = GetNegdealDialogClass(t, omNegdeals, Settings()->GetProfile()->DualOrderDialogs());
  // The pair dialogs are there only where this terminal has them; the single ones always are.
  if (!cls.isEmpty() && !DialogRegistered(cls))
    cls = GetNegdealDialogClass(t, omNegdeals, false);
  // The name is still empty when neither the action nor the browser supplied a type, and then the
  // action does nothing.
  if (!cls.isEmpty())
    Frame().ShowDialog(cls, params, dmNew);
}

// This handler and the next three pass the parameters on without checks. NegdealDialogUpdate can
// hold their actions back until the class named here is registered, so a renamed dialog must
// change in DialogOf too.
void TDealActions::NegdealComplexExecute(TKelContextAction*, IKelContext* context)
{
  Frame().ShowDialog(QStringLiteral("TdlgTransNegdealComplex"), ParamsOf(context), dmNew);
}

void TDealActions::NegdealSwapComplexExecute(TKelContextAction*, IKelContext* context)
{
  Frame().ShowDialog(QStringLiteral("TdlgTransNegdealSwapComplex"), ParamsOf(context), dmNew);
}

void TDealActions::NegdealComplexCPExecute(TKelContextAction*, IKelContext* context)
{
  Frame().ShowDialog(QStringLiteral("TdlgTransNegdealComplexCP"), ParamsOf(context), dmNew);
}

void TDealActions::NegdealSwapComplexCPExecute(TKelContextAction*, IKelContext* context)
{
  Frame().ShowDialog(QStringLiteral("TdlgTransNegdealSwapComplexCP"), ParamsOf(context), dmNew);
}

// ---- Edit, copy, accept

void TDealActions::NegdealCopyPrepare(TKelContextAction*, IKelContext* context)
{
  // Bound by reference, so the cleaned-up values and the repeat-entry mark land in the context's
  // own parameters.
  TKelParams& p = ParamsOf(context);
  PrepareClientCode(p);
  PrepareBasePrice(p);
  Host().AdjustUserFirmID(p);
  p.Put(QLatin1String(kRepeatEntryParam), true);
}

void TDealActions::NegdealEditExecute(TKelContextAction*, IKelContext* context)
{
  TKelParams params = ParamsOf(context);
  Host().EnsureUserFirmID(params);
  EnsureCounterPartyFirm(params, QStringLiteral("CPFIRMID"), false);
  // The deal is withdrawn first and entered again from the grid's values once the withdrawal is through.
  QPointer<TDealActions> self(this);
  // The completion may run after this object is gone. The guarded pointer is then null, and the
  // callback returns before touching the frame.
  Frame().ExecuteNoUI(QStringLiteral("WD_NEGDEAL_BY_NUMBER"), params, [self](QObject*, TVexalJob* job) {
    if (!self || !job)
      return;
    // The conditions run left to right, so the dialog opens only after a successful withdrawal
    // that has parameters. Any failure, including no suitable dialog for the security, shows the
    // job's result instead, so the user learns that the deal was not opened for re-entry.
    if (!job->Success() || job->Params().IsEmpty() || !self->ShowNegdealDialog(job->Params(), dmEdit))
      self->Frame().ShowTransactionResult(&self->Frame(), job);
  });
}

// The source deal is not withdrawn, and the dialog opens in new-entry mode, which sets copying
// apart from editing.
void TDealActions::NegdealCopyExecute(TKelContextAction*, IKelContext* context)
{
  TKelParams params = ParamsOf(context);
  EnsureCounterPartyFirm(params, QStringLiteral("CPFIRMID"), false);
  ShowNegdealDialog(params, dmNew);
}

void TDealActions::NegdealAcceptPrepare(TKelContextAction*, IKelContext* context)
{
  // Leaves BASEPRICE in place only if it differs from the security's own price.
  PrepareBasePrice(ParamsOf(context));
}

void TDealActions::NegdealAcceptExecute(TKelContextAction*, IKelContext* context)
{
  ShowNegdealDialog(ParamsOf(context), dmAccept);
}

void TDealActions::NegdealCpEditExecute(TKelContextAction*, IKelContext* context)
{
  ShowNegdealDialog(ParamsOf(context), dmView);
}

void TDealActions::NegdealbookAcceptExecute(TKelContextAction*, IKelContext* context)
{
  // The last argument of EnsureCounterPartyFirm is true here and false in the entry, edit and copy
  // handlers; keep that difference when sharing code between them.
  TKelParams params = ParamsOf(context);
  EnsureCounterPartyFirm(params, QStringLiteral("CPFIRMID"), true);
  ShowNegdealDialog(params, dmAccept);
}

// ---- Withdrawing and rejecting

void TDealActions::NegdealWdPrepare(TKelContextAction*, IKelContext* context)
{
  // The parameter is removed from the context itself, so it is missing from whatever is executed
  // with that context afterwards.
  if (WdAllTe())
    ParamsOf(context).Delete(QStringLiteral("SENTRECV"));
}

void TDealActions::NegdealRejectPrepare(TKelContextAction* sender, IKelContext* context)
{
  NegdealWdPrepare(sender, context);
}

// Ignores both arguments and builds its parameters from the NegdealWd action and the active
// context, so it gives the same result whichever action leads here.
void TDealActions::NegdealWdExecute(TKelContextAction*, IKelContext*)
{
  IKelContext* active = TKelActionEnvironment::ActiveContext();
  if (!active)
    return;
  auto* action = Frame().FindAction(QStringLiteral("NegdealWd"));
  TKelParams params = action ? action->Params() : TKelParams();
  // The macros in the action's parameters are filled from the active row. This must come before
  // DEALNO is read for the prompt.
  FillParamMacros(params, active);
  // Repeated from NegdealWdPrepare, because these parameters do not come from the prepared
  // context.
  if (WdAllTe())
    params.Delete(QStringLiteral("SENTRECV"));
  // On a deal table the row names one deal, which is withdrawn by number and named in the prompt.
  // The return keeps the wider withdrawal below from following it.
  if (IsNegdealTable(active)) {
    const QString prompt =
        Format(TranslateConst(QStringLiteral("ConfirmWdNegdeal")), {params.AsString(QStringLiteral("DEALNO"))});
    if (Frame().ConfirmTransaction(&Frame(), prompt, QStringLiteral("WD_NEGDEAL_BY_NUMBER"), nullptr, 0))
      Frame().ExecuteNoUI(QStringLiteral("WD_NEGDEAL_BY_NUMBER"), params);
    return;
  }
  // From here on the request is for a security and not for one deal, so a deal number must not go
  // along with it.
  params.Delete(QStringLiteral("DEALNO"));
  if (Frame().ConfirmTransaction(&Frame(), TranslateConst(QStringLiteral("ConfirmWdSecNegdeals")),
                                 QStringLiteral("WD_NEGDEAL"), &params, 0))
    Frame().ExecuteNoUI(QStringLiteral("WD_NEGDEAL"), params);
}

// A rejection is sent as the same transaction as a withdrawal by number; only the prompt tells
// them apart.
void TDealActions::NegdealRejectExecute(TKelContextAction*, IKelContext* context)
{
  TKelParams params = ParamsOf(context);
  const QString prompt =
      Format(TranslateConst(QStringLiteral("ConfirmNegdealReject")), {params.AsString(QStringLiteral("DEALNO"))});
  if (Frame().ConfirmTransaction(&Frame(), prompt, QStringLiteral("WD_NEGDEAL_BY_NUMBER"), nullptr, 0))
    Frame().ExecuteNoUI(QStringLiteral("WD_NEGDEAL_BY_NUMBER"), params);
}

void TDealActions::NegdealWdConditionPrepare(TKelContextAction*, IKelContext* context)
{
  TKelParams& p = ParamsOf(context);
  // The two kinds of user keep opposite filters: a member loses USERID and SENTRECV but keeps
  // FIRMID, and anyone else loses FIRMID but keeps the other two. The trader step follows in both
  // cases and works on what is left.
  if (WdAllTe()) {
    p.Delete(QStringLiteral("USERID"));
    p.Delete(QStringLiteral("SENTRECV"));
  } else {
    p.Delete(QStringLiteral("FIRMID"));
  }
  PrepareTraderWithdrawParams(p, QStringLiteral("USERID"));
}

void TDealActions::NegdealWdConditionExecute(TKelContextAction* sender, IKelContext* context)
{
  // Shared by two actions; any code other than NegdealRejectCondition opens the withdrawal dialog.
  // Both class names also stand in DialogOf.
  Frame().ShowDialog(sender->GetCode() == QLatin1String("NegdealRejectCondition")
                         ? QStringLiteral("TdlgTransRejectNegdeals")
                         : QStringLiteral("TdlgTransWdNegdeals"),
                     ParamsOf(context), dmNew);
}

void TDealActions::NegdealWdOwnPrepare(TKelContextAction*, IKelContext* context)
{
  PrepareTraderWithdrawParams(ParamsOf(context), QStringLiteral("USERID"));
}

// Own deals in the deal book need the same trader parameters as own deals in the table.
void TDealActions::NegdealWdNBPrepare(TKelContextAction* sender, IKelContext* context)
{
  NegdealWdOwnPrepare(sender, context);
}

void TDealActions::NegdealWdOwnExecute(TKelContextAction*, IKelContext* context)
{
  if (Frame().ConfirmTransaction(&Frame(), TranslateConst(QStringLiteral("ConfirmWdOwnNegdeals")),
                                 QStringLiteral("WD_NEGDEAL"), nullptr, 0))
    Frame().ExecuteNoUI(QStringLiteral("WD_NEGDEAL"), ParamsOf(context));
}

void TDealActions::NegdealWdSentExecute(TKelContextAction* sender, IKelContext* context)
{
  // Membership counts twice: it picks the prompt for every action but NegdealWdRecv, and it forces
  // the confirmation for all of them, NegdealWdRecv included.
  const bool member = WdAllTe();
  const QString key =
      sender->GetCode() == QLatin1String("NegdealWdRecv")
          ? QStringLiteral("ConfirmWdRecvNegdeals")
          : (member ? QStringLiteral("ConfirmWdAllTENegdeals") : QStringLiteral("ConfirmWdSentNegdeals"));
  // The market's every deal at once: asked even where confirmations are switched off.
  if (Frame().ConfirmTransaction(&Frame(), TranslateConst(key), QStringLiteral("WD_NEGDEAL"), nullptr,
                                 member ? kConfirmForce : 0u))
    Frame().ExecuteNoUI(QStringLiteral("WD_NEGDEAL"), ParamsOf(context));
}

// ---- The marked rows

void TDealActions::NegdealWdPktExecute(TKelContextAction* sender, IKelContext* context)
{
  // Marked rows and the table belong to the concrete browse class, so the cast is needed; it gives
  // null for another kind of browser as well as for none.
  auto* browser = dynamic_cast<TfrBaseBrowse*>(Frame().GetActiveBrowser());
  if (!browser)
    return;
  const QList<TKelRowHandle> marked = browser->MarkedRows();
  if (marked.isEmpty())
    return;
  const bool reject = sender->GetCode() == QLatin1String("NegdealRejectPkt");
  const bool member = WdAllTe();
  auto empty = [this] {
    MessageDlg(&Frame(), TranslateConst(QStringLiteral("EmptyWdOrdersPkt")), mtError, {mrClose}, mrNone, QString());
  };
  // Answers whether to go on with a shortened list. For 120 rows and a limit of 99 the text names
  // 99 and the detail both numbers. No is the default, so a hasty Enter does not send anything.
  auto tooMany = [this](int count, int limit) {
    TTaskDialogRequest q;
    q.Parent = &Frame();
    q.Text = Format(Pluralize(TranslateConst(QStringLiteral("TooManyWdOrdersPktM")), limit), {limit});
    q.Detail = Format(Pluralize(TranslateConst(QStringLiteral("TooManyWdOrdersPktT")), count), {count, limit});
    q.DlgType = mtConfirmation;
    q.Buttons = {mrYes, mrNo};
    q.DefaultButton = mrNo;
    return TaskDialog(q) == mrYes;
  };
  TKelTable* table = browser->Table();
  // The columns may be missing. Without STATUS the packet path takes every valid row, and without
  // DEALNO it neither sorts nor collects numbers.
  const bool hasStatus = table && table->FindColumn(QStringLiteral("STATUS"));
  const bool hasDealNo = table && table->FindColumn(QStringLiteral("DEALNO"));
  auto dealNo = [](const TKelRecord& r) { return r.Value(QStringLiteral("DEALNO")).toLongLong(); };

  // A packet transaction, where the transaction list has one, takes all numbers in a single
  // request. Otherwise the code after this block sends one withdrawal per deal.
  if (Frame().DovrManager() && Frame().DovrManager()->GetTransactions().Find(QStringLiteral("WD_NEGDEAL_PKT"))) {
    QList<TKelRecord> rows;
    {
      // The inner scope ends before any message or question is shown, so the wait cursor does not
      // stay over a dialog.
      TWaitCursor wait;
      for (const TKelRowHandle& h : marked) {
        // A marked row can have lost its record by now, so the handle is tested before the record
        // is read.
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
    // Sorting comes before the cut, so the lowest deal numbers are the ones kept. Of 120 rows the
    // first 99 go out and the other 21 are left alone.
    if (hasDealNo)
      std::stable_sort(rows.begin(), rows.end(),
                       [&](const TKelRecord& a, const TKelRecord& b) { return dealNo(a) < dealNo(b); });
    const int n = std::min(int(rows.size()), kPacketLimit);
    TKelParams params = ParamsOf(context);
    TKelParam& numbers = params.Need(QStringLiteral("DEALNO"));
    // Items already present would otherwise be withdrawn together with the marked deals.
    numbers.ClearItems();
    if (hasDealNo)
      for (int i = 0; i < n; ++i)
        numbers.AddItem(dealNo(rows[i]));
    // A rejection is confirmed as a rejection, whichever path it takes.
    const QString key = reject ? QStringLiteral("ConfirmNegdealRejectPkt") : QStringLiteral("ConfirmWdNegdealPkt");
    const QString prompt = Format(Pluralize(TranslateConst(key), n), {n});
    if (Frame().ConfirmTransaction(&Frame(), prompt, QStringLiteral("WD_NEGDEAL_PKT"), &params, 0))
      Frame().ExecuteNoUI(QStringLiteral("WD_NEGDEAL_PKT"), params);
    return;
  }

  // One by one: one withdrawal per active marked row, lowest deal numbers first, through the batch executor.
  TKelParams templ = sender->Params();
  if (member)
    templ.Delete(QStringLiteral("SENTRECV"));
  TdlgMultipleExecute batch(&Frame(), Frame().DovrManager());
  // Stricter than the packet path: a row without a STATUS column or with a null status is refused
  // here, where the packet path accepts rows of a table that has no such column.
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
  // The cap holds for members only; other users may send any number. A member with 40 active rows
  // is asked first, and after a yes the 32 lowest numbers remain.
  if (member && batch.Count() > kOneByOneLimit) {
    if (!tooMany(batch.Count(), kOneByOneLimit))
      return;
    batch.Jobs().erase(batch.Jobs().begin() + kOneByOneLimit, batch.Jobs().end());
  }
  // Taken after the cut, so the prompt names the number of withdrawals that will really be run.
  const int count = batch.Count();
  const QString key = reject ? QStringLiteral("ConfirmNegdealRejectPkt") : QStringLiteral("ConfirmWdNegdealPkt");
  const QString prompt = Format(Pluralize(TranslateConst(key), count), {count});
  // One question covers the whole batch, and a no leaves every deal untouched.
  if (!Frame().ConfirmTransaction(&Frame(), prompt, QStringLiteral("WD_NEGDEAL_BY_NUMBER"), nullptr, 0))
    return;
  batch.Execute(QStringLiteral("WD_NEGDEAL_BY_NUMBER"), true);
}

// ---- The views

void TDealActions::ReceivedNegdealsPrepare(TKelContextAction*, IKelContext* context)
{
  TKelParams& p = ParamsOf(context);
  // An administrator sees received deals without a counterparty filter, and the central-bank
  // selection below is skipped.
  if (Frame().IsAdministrator()) {
    p.Delete(QStringLiteral("CPFIRMID"));
    return;
  }
  if (!TdlgAuctionPacket::Available(Frame().DovrManager(), Frame().IsAdministrator()) || !Frame().DovrManager())
    return;
  // The central bank sees what is addressed to itself or to a pseudo-firm, except its own.
  const QString own = Frame().DovrManager()->GetFirmID();
  // The pseudo firms' list is filled afresh: the own firm joins it afterwards.
  QStringList firms;
  if (TCXStorage* s = TCXStorage::Instance(); s && s->Firms())
    s->Firms()->GetPseudoFirms(firms);
  // The test avoids listing the own firm twice. With pseudo-firms A and B the filter becomes own,
  // A, B; without storage it holds just the own firm.
  if (!firms.contains(own))
    firms.prepend(own);
  TKelParam& cp = p.Need(QStringLiteral("CPFIRMID"));
  // Both the single value and the old items are removed, so the filter consists of exactly the
  // firms added next.
  cp.SetValue(VarNull());
  cp.ClearItems();
  for (const QString& f : firms)
    cp.AddItem(f);
  // The double name is one key and must be spelled as in SentNegdealsPrepare. The relation set
  // below is what turns the own firm from a match into an exclusion.
  TKelParam& from = p.Need(QStringLiteral("FROMFIRMID;FIRMID"));
  from.SetValue(own);
  from.SetRelation(TKelRelation(1));
}

void TDealActions::SentNegdealsPrepare(TKelContextAction*, IKelContext* context)
{
  // Without the sender filter an administrator's view is not tied to one firm; for other users the
  // parameters stay as they came.
  if (Frame().IsAdministrator())
    ParamsOf(context).Delete(QStringLiteral("FROMFIRMID;FIRMID"));
}

void TDealActions::NegdealbookPrepare(TKelContextAction*, IKelContext* context)
{
  // The settlement code is kept only when the book is opened from BestNegdealBook. From any other
  // browser, or with none active, it is dropped and does not narrow the book.
  IKelContext* b = Frame().GetActiveBrowser();
  if (!b || !IsSource(b, "BestNegdealBook"))
    ParamsOf(context).Delete(QStringLiteral("SETTLECODE"));
}
