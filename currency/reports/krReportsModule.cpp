/*
 * Drives the trade report commands: entering, accepting, viewing, editing and withdrawing reports,
 * and cancelling, settling or confirming unsettled trades. Broadcasts prepare the module: bkStart
 * fills the action sets that the Update methods match browsers against, and bkDataHandlers settles
 * which actions are present and caches the trades table used for accepting. An Update method
 * enables its command from the active browser's source and the letters in its row; the matching
 * Execute method reads the context's parameters, asks the user where needed, then sends a
 * transaction or opens a dialog. Reports and trades find each other through the CPREPORTNO and
 * EARLYSETTLECPREPORTNO columns.
 */
#include "krReportsModule.h"

#include "cuReportsActionNames.h"
#include "krAccessManager.h"
#include "krActions.h"
#include "krBaseBrowse.h"
#include "krBaseMainForm.h"
#include "krBaseTransaction.h"
#include "krClassRegistry.h"
#include "krConsts.h"
#include "krDialogService.h"
#include "krDialogShow.h"
#include "krDovrManager.h"
#include "krErrors.h"
#include "krFrameworkServices.h"
#include "krMultipleExecute.h"
#include "krRelations.h"
#include "krReportDialog.h"
#include "krTransElemAccount.h"
#include "krTranslateConst.h"
#include "krTranslator.h"
#include "krViewReportDialog.h"
#include "qwGrid.h"
#include "qwParamsFilter.h"
#include "qwStyle.h"
#include "qwVariant.h"

#include <algorithm>

// CreateReportsModule instantiates whatever class this points to, so it can be redirected to a
// descendant of TmdlReports, provided that happens before the module is created. A null pointer
// falls back to TmdlReports itself.
const QMetaObject* mdlReportsClass = &TmdlReports::staticMetaObject;
// May be null: SureToClearNotUrgentTrade tests it before reading a setting and then lets the
// operation go on without a question.
TmdlReports* mdlReports = nullptr;

namespace {

const QString kReportSection = QStringLiteral("Reports");
const QString kUsTradesTable = QStringLiteral("USTRADES");
// The largest batch ReportBatch runs for a user who passes MemberOfWdAll; other users' batches are
// not cut.
constexpr int kMemberBatchCap = 32;

// Gives callers a parameter set they can write to even when the context is null or has none. That
// fallback is one shared object emptied on each such call, so don't hold a reference to it across
// another call made without context parameters.
TKelParams& ParamsOf(IKelContext* context)
{
  static TKelParams none;
  if (context && context->Params())
    return *context->Params();
  none.Clear();
  return none;
}

TfmBaseMain* Main() { return TfmBaseMain::MainForm(); }

bool MemberOfWdAll() { return AccessManager().MemberOf(QStringLiteral("WdAllTeOrders")); }

// Without a main form the answer is false, the same as a refusal, so callers that test it send
// nothing.
bool Confirm(const QString& prompt, const QString& transaction, unsigned flags = 0)
{
  TfmBaseMain* m = Main();
  return m && m->ConfirmTransaction(m, prompt, transaction, nullptr, flags);
}

// The result comes back through onDone rather than a return value. Without a main form nothing is
// sent and onDone is dropped uncalled, so don't rely on it for cleanup.
void Send(const QString& transaction, const TKelParams& params, TJobDoneEvent onDone = {})
{
  if (TfmBaseMain* m = Main())
    m->ExecuteNoUI(transaction, params, std::move(onDone));
}

QString Text(const char* key) { return TranslateConst(QLatin1String(key)); }

// The comparison is case-sensitive, and trade types depend on that: "JNRX" and "jx" name different
// types. An empty letter, as read from an empty column, matches no list; with "GNU", "N" passes
// while "n" and "" fail.
bool In(const QString& letter, const char* letters)
{
  return letter.size() == 1 && QLatin1String(letters).contains(letter.at(0));
}

// A "Continue / Cancel" question of the section's text "headline|text".
bool AskToContinue(QWidget* form, const QString& text, const char* buttonKey, const char* buttonDefault)
{
  TTaskDialogRequest r;
  r.Parent = form;
  r.Caption = Translator().Text(kReportSection, QLatin1String(buttonKey), QLatin1String(buttonDefault));
  // Splits the translated text at the bar: for "Headline|Question?" the first half becomes the
  // heading and the second the detail. A translation has to keep the bar for both parts to be
  // filled.
  r.Text = ExtractStrHalf(text, true);
  r.Detail = ExtractStrHalf(text, false);
  r.DlgType = mtConfirmation;
  r.Buttons = {mrYes, mrCancel};
  r.DefaultButton = mrYes;
  // Cancel, or any other way out of the dialog that does not yield mrYes, counts as a refusal.
  return TaskDialog(r) == mrYes;
}

TfrBaseBrowse* AsBrowser(IKelContext* context) { return dynamic_cast<TfrBaseBrowse*>(context); }

}  // namespace

// Reads the first character of a column that may not exist in the current table structure. The
// absent value stands in for a missing table or column only; a column that exists but is empty
// gives an empty string. So with absent "N", a missing REPORTKIND reads as "N" and an empty one as
// "".
QString ReportLetter(const TKelRecord& row, const char* column, const QString& absent)
{
  TKelTable* t = row.Table();
  if (!t || t->ColumnIndex(QLatin1String(column)) < 0)
    return absent;
  return row.AsString(QLatin1String(column)).left(1);
}

// ---- The module ---------------------------------------------------------------------

TmdlReports::TmdlReports(QObject* owner)
    : TmdlFormModule(owner, mdlReports, QStringLiteral("mdlReports"), QStringLiteral(":/forms/mdlReports.xml"))
{
}

TmdlReports* CreateReportsModule(QObject* owner)
{
  const QMetaObject* meta = mdlReportsClass ? mdlReportsClass : &TmdlReports::staticMetaObject;
  // Creation goes through the meta-object, so the class needs an invokable constructor taking a
  // QObject*. newInstance returns null when it finds none.
  QObject* o = meta->newInstance(Q_ARG(QObject*, owner));
  auto* module = qobject_cast<TmdlReports*>(o);
  if (!module) {
    // The object may exist and still not be a TmdlReports; it is destroyed before the throw so
    // that it does not stay behind under its owner.
    delete o;
    throw EKrError(
        QStringLiteral("The reports module class %1 cannot be created").arg(QLatin1String(meta->className())));
  }
  return module;
}

TKelBrowseAction* TmdlReports::GetReceivedReportsAction(const TKelRecord&) const
{
  return qobject_cast<TKelBrowseAction*>(FindAction(ReportsAction::ReceivedReports));
}

void TmdlReports::GatherAdminParams(TKelParams&, const QVariant&) {}

// Fills the sets that the Update methods match browsers against, so it has to run before those
// methods are called. Assigning the sets again is harmless, but each call also puts one more
// wrapper around the trades action's OnPrepare, so it should run once per start.
void TmdlReports::SetupSets()
{
  fReportsSet = TActionSet{FindAction(ReportsAction::Reports)};
  fReceivedReportsSet = TActionSet{FindAction(ReportsAction::ReceivedReports)};
  fSentReportsSet = TActionSet{FindAction(ReportsAction::SentReports)};
  fReportEditUpdateSet = TActionSet{GetUsTradesAction()};
  fReportUpdateSet = TActionSet{GetUsTradesAction(), GetMarginCalls()};
  fReportWdAllUpdateSet = TActionSet{FindAction(ReportsAction::SentReports), FindAction(ReportsAction::Reports)};
  // Accepting from an unsettled trade reads its report: REPORTS loads with the trades' browser.
  if (TKelBrowseAction* us = GetUsTradesAction()) {
    // The handler already installed is kept and called first; replacing it outright would lose the
    // preparation set up elsewhere.
    TKelContextAction::TContextHandler previous = us->OnPrepare;
    // The action can call the handler after the module is gone. The weak pointer then reads as
    // null, and just the previous handler runs.
    QPointer<TmdlReports> self(this);
    us->OnPrepare = [previous, self](TKelContextAction* sender, IKelContext* context) {
      if (previous)
        previous(sender, context);
      TfmBaseMain* m = Main();
      auto* reports = self ? qobject_cast<TKelBrowseAction*>(self->FindAction(ReportsAction::Reports)) : nullptr;
      // The table is kept loaded only if the main store knows it, since the market interface in
      // use may not provide REPORTS.
      if (m && reports && m->GetMainStore() && m->GetMainStore()->FindTable(reports->Table()))
        m->KeepTableLoaded(reports->Table());
    };
  }
}

// Each phase relies on earlier ones: the sets are built at bkStart, the drawing phase caches a
// colour index, and bkDataHandlers resolves the trades table once a store can be asked for it. The
// base class sees the broadcast before this module acts on it.
void TmdlReports::HandleBroadcast(TBroadcast& broadcast)
{
  TmdlFormModule::HandleBroadcast(broadcast);
  TfmBaseMain* m = Main();
  switch (broadcast.Kind()) {
  case bkStart: {
    QList<TKelBrowseAction*> views;
    for (QLatin1String n : {ReportsAction::ReceivedReports, ReportsAction::SentReports, ReportsAction::Reports})
      if (auto* view = qobject_cast<TKelBrowseAction*>(FindAction(n)))
        views << view;
    mdlRTDE()->AddRTDEActions(views);
    SetupSets();
    break;
  }
  case bkPrepareDrawing:
    if (auto* sent = qobject_cast<TKelBrowseAction*>(FindAction(ReportsAction::SentReports)))
      fOwnColorIndex = sent->Colors().IndexOf(QStringLiteral("OwnOrders"));
    break;
  case bkDataHandlers: {
    // Users see either the pair of sent and received lists or the single combined list, not both.
    // A member gets the pair whatever the setting; an administrator gets the combined list unless
    // separate administrator reports are turned on.
    const bool separate = !IsAdministrator() || GetSeparateAdminReports();
    auto presence = [&](QLatin1String name, bool allowed) {
      if (TKelContextAction* a = FindAction(name))
        AccessManager().CheckActionPresence(a, allowed);
    };
    presence(ReportsAction::SentReports, separate);
    presence(ReportsAction::ReceivedReports, separate);
    presence(ReportsAction::Reports, !separate);
    // True when the market type has at least one bit besides mtRisk. With mtRisk alone the mask
    // leaves 0, and the report commands listed below are not allowed.
    const bool trading = m && m->DovrManager() && (m->DovrManager()->GetMarketType() & ~mtRisk) != 0;
    for (QLatin1String name :
         {ReportsAction::ReportView, ReportsAction::ReportViewSent, ReportsAction::ReportViewRecv,
          ReportsAction::Report, ReportsAction::ReportComplex, ReportsAction::SimpleReport,
          ReportsAction::CancelMarginCall, ReportsAction::CancelUsTrade, ReportsAction::ReportEdit,
          ReportsAction::ReportAccept, ReportsAction::UsTradesAccept, ReportsAction::SimpleReportIntermidiate,
          ReportsAction::ReportAcceptPkt, ReportsAction::ReportWd, ReportsAction::ReportWdOwn,
          ReportsAction::ReportWdAll, ReportsAction::ReportWdPkt})
      presence(name, trading);
    presence(ReportsAction::AdminWdFirmReports, true);
    CheckCustodianPresence();
    TKelBrowseAction* usTrades = GetUsTradesAction();
    TKelStore* store = m ? m->GetMainStore() : nullptr;
    // Stays null when there is no trades action, main form or store. GetReportType then finds no
    // trade for a report, and ReportAcceptPktExecute does nothing.
    fUsTradesTable = usTrades && store ? store->FindTable(usTrades->Table()) : nullptr;
    break;
  }
  case bkRelations:
    if (auto* r = dynamic_cast<TRelationsBroadcast*>(&broadcast); r && r->MasterPeer()) {
      // The relations let a firm's row lead to its reports. Sent and combined reports are tied by
      // FIRMID, while a received report names the receiving firm in CPFIRMID.
      for (QLatin1String name : {ReportsAction::Reports, ReportsAction::SentReports})
        if (TKelContextAction* a = FindAction(name))
          r->MasterPeer()->Add(a->GetCode(), QStringLiteral("FIRMID"), 0, 0x5, 0);
      if (TKelContextAction* a = FindAction(ReportsAction::ReceivedReports)) {
        TMasterRelation& received = r->MasterPeer()->Add(a->GetCode(), QStringLiteral("CPFIRMID"), 0, 0x5, 0);
        if (IsAdministrator()) {
          TKelParam& no = received.Params.Put(QStringLiteral("REPORTNO"), -1, false);
          // Clears the poStorable bit and leaves the parameter's other options as they were.
          no.SetOptions(no.Options() & ~unsigned(poStorable));
        }
      }
    }
    break;
  case bkStoreCreated:
    // In enhanced mode the combined list hides these columns. The table and each column are looked
    // up first because the structure may lack them.
    if (m && IsEnhancedReportsMode(m->GetMainStore()))
      if (auto* reports = qobject_cast<TKelBrowseAction*>(FindAction(ReportsAction::Reports)))
        if (TKelTable* t = m->GetMainStore()->FindTable(reports->Table()))
          for (const char* c : {"TRDACCID", "CPTRDACCID", "VALUE"})
            if (TKelColumn* col = t->FindColumn(QLatin1String(c)))
              col->SetVisible(false);
    break;
  default:
    break;
  }
}

void TmdlReports::CheckCustodianPresence()
{
  auto presence = [&](QLatin1String name, bool allowed) {
    if (TKelContextAction* a = FindAction(name))
      AccessManager().CheckActionPresence(a, allowed);
  };
  auto mark = [&](QLatin1String name) {
    TKelContextAction* a = FindAction(name);
    return a ? a->PresenceMark() : pmAbsent;
  };
  const bool custodian = IsAdministrator() || (AccessManager().Flags() & 0x4);
  presence(ReportsAction::CustodianConfirm, custodian);
  presence(ReportsAction::CustodianDecline, custodian);
  presence(ReportsAction::CustodianConfirmPkt, mark(ReportsAction::CustodianConfirm) != pmPresent);
  presence(ReportsAction::CustodianDeclinePkt, mark(ReportsAction::CustodianDecline) != pmPresent);
  if (TKelBrowseAction* usTrades = GetUsTradesAction()) {
    const int options = usTrades->Options();
    usTrades->SetOptions(mark(ReportsAction::CustodianConfirm) == pmPresent ? (options & ~0x10) : (options | 0x10));
  }
}

// ---- Sources ---------------------------------------------------------------------------

bool TmdlReports::SourceIsMarginCalls(IKelContext* browser) const
{
  TKelBrowseAction* mc = GetMarginCalls();
  return browser && mc && browser->Source().compare(mc->GetCode(), Qt::CaseInsensitive) == 0;
}

// Sources are compared with the action's code regardless of case. A null browser or a missing
// action gives false, so callers can pass the active browser unchecked.
bool TmdlReports::SourceIsUsTrades(IKelContext* browser) const
{
  TKelBrowseAction* us = GetUsTradesAction();
  return browser && us && browser->Source().compare(us->GetCode(), Qt::CaseInsensitive) == 0;
}

// Gives the active browser only when a single-row operation is allowed on it, otherwise null. The
// single-row Update methods start from this, so one null test covers both a missing browser and an
// unsuitable selection.
IKelContext* TmdlReports::OneRowBrowser() const
{
  IKelContext* b = TfmBaseMain::MainActiveBrowser();
  return b && SingleRecOpEnabled(b, true) ? b : nullptr;
}

// ---- Preparing a report ------------------------------------------------------------------

void TmdlReports::PrepareReport(TKelParams& params, TKelContextAction* action)
{
  // With no action nothing is changed, not even FIRMID, which is otherwise removed for members at
  // the end.
  if (!action)
    return;
  if (action == GetMarginCalls())
    params.Put(QStringLiteral("$TYPE$"), QStringLiteral("D"), false);
  if (fReportEditUpdateSet.Contains(action) || action == GetMarginCalls()) {
    // The dialog selects its trades as the browser does.
    for (const TKelParam& p : action->Params())
      params.Add(p);
    IKelContext* b = TfmBaseMain::MainActiveBrowser();
    // The current row travels as a handle so that the dialog can locate the trade itself. This is
    // done only when the active browser shows trades or margin calls; a row handle from a reports
    // list would point into another table.
    if (b && (fReportEditUpdateSet.Matches(b) || SourceIsMarginCalls(b)))
      params.Put(QStringLiteral("$ROWPTR$"), b->Record().Handle().ToVariant(), false);
  }
  // Must come after the action's parameters are copied in, since one of them may be FIRMID.
  // Deleting it earlier would let it return for a member.
  if (!IsAdministrator())
    params.Delete(QStringLiteral("FIRMID"));
}

// Narrows the next dialog's choice of trades to the firm and bank account of the browser it is
// opened from. For a browser that is not a trades list the filter is reset, so that one left by an
// earlier dialog does not apply to this one.
void TmdlReports::SetupReportFilter(IKelContext* browser)
{
  if (!browser || !fReportEditUpdateSet.Matches(browser) || !browser->Params()) {
    SetDefaultCallerFilter(nullptr);
    return;
  }
  TKelParams filter;
  for (const TKelParam& p : *browser->Params())
    if (p.Name().compare(QLatin1String("FIRMID"), Qt::CaseInsensitive) == 0 ||
        p.Name().compare(QLatin1String("BANKACCID"), Qt::CaseInsensitive) == 0)
      filter.Add(p);
  SetDefaultCallerFilter(&filter);
}

// Looks the report up by key in the table behind the received reports. An invalid record comes
// back when the action, the store or the table is absent or the number is empty, so callers test
// IsValid before reading it.
TKelRecord TmdlReports::FindReportRow(const QVariant& reportNo) const
{
  auto* recv = qobject_cast<TKelBrowseAction*>(FindAction(ReportsAction::ReceivedReports));
  TfmBaseMain* m = Main();
  TKelTable* t = recv && m && m->GetMainStore() ? m->GetMainStore()->FindTable(recv->Table()) : nullptr;
  if (!t || VarIsClear(reportNo))
    return TKelRecord();
  return t->FindKey({reportNo});
}

int TmdlReports::ShowDialog(const QString& dialogClass, const TKelParams& params, int mode, const QString& title)
{
  return ::ShowDialogModal(dialogClass, params, mode, title);
}

// ---- Entry actions -------------------------------------------------------------------------

void TmdlReports::ReportExecute(TKelContextAction* sender, IKelContext* context)
{
  TKelParams& params = ParamsOf(context);
  if (IKelContext* b = TfmBaseMain::MainActiveBrowser()) {
    PrepareReport(params, BroadcastManager().FindContextAction(b->Source()));
    if (sender && sender->GetCode() == ReportsAction::ReportComplex)
      params.Put(QStringLiteral("$COMPLEX$"), true, false);
    SetupReportFilter(b);
  } else {
    SetDefaultCallerFilter(nullptr);
  }
  if (TfmBaseMain* m = Main())
    m->ShowDialog(QStringLiteral("TdlgTransReport"), params, dmNew);
}

// Offers an ordinary or complex report for one row with status G, N or U whose type is not F. The
// final word is CanSendReportForUsTrade's, which also looks at the trade side and the instrument
// type.
void TmdlReports::ReportUpdate(TKelContextAction* sender)
{
  IKelContext* b = OneRowBrowser();
  bool on = b && fReportUpdateSet.Matches(b);
  if (on) {
    const TKelRecord row = b->Record();
    // From the margin calls browser the complex rules apply even to the ordinary command, because
    // a member's type D row is settled by a complex report.
    const bool complex = sender->GetCode() == ReportsAction::ReportComplex || SourceIsMarginCalls(b);
    on = In(ReportLetter(row, "STATUS"), "GNU") && ReportLetter(row, "TYPE") != QLatin1String("F") &&
         CanSendReportForUsTrade(row, false, complex);
  }
  sender->setEnabled(on);
}

void TmdlReports::SimpleReportUpdate(TKelContextAction* sender)
{
  IKelContext* b = OneRowBrowser();
  bool on = b && fReportEditUpdateSet.Matches(b);
  if (on) {
    const TKelRecord row = b->Record();
    // Passing urgent as true matters for type 'h' alone: such a trade can be reported here if its
    // URGENCYFLAG is Y and the layer option allows it, whereas ReportUpdate, which passes false,
    // turns it down.
    on = In(ReportLetter(row, "STATUS"), "GU") && ReportLetter(row, "TYPE") != QLatin1String("F") &&
         CanSendReportForUsTrade(row, true, false);
  }
  sender->setEnabled(on);
}

void TmdlReports::SimpleReportExecute(TKelContextAction*, IKelContext* context)
{
  TKelParams& params = ParamsOf(context);
  // Both warnings come before the transaction's own confirmation, and refusing either ends the
  // command with nothing sent.
  if (!SureToOverwriteCpReport(nullptr, params.Get(QStringLiteral("CPREPORTNO")), 1) ||
      !SureToClearNotUrgentTrade(nullptr, params.Get(QStringLiteral("URGENCYFLAG"))))
    return;
  const QString prompt = Format(Text("ConfirmSimpleReport"), {params.AsString(QStringLiteral("TRADENO"))});
  if (Confirm(prompt, QStringLiteral("REPORT")))
    Send(QStringLiteral("REPORT"), params);
}

void TmdlReports::CancelMarginCallUpdate(TKelContextAction* sender)
{
  IKelContext* b = OneRowBrowser();
  sender->setEnabled(b && SourceIsMarginCalls(b) && ReportLetter(b->Record(), "STATUS") == QLatin1String("U"));
}

void TmdlReports::CancelMarginCallExecute(TKelContextAction*, IKelContext* context)
{
  TKelParams& params = ParamsOf(context);
  QString name = QStringLiteral("CANCEL_TRADE");
  if (IsAdministrator()) {
    name = QStringLiteral("OPR_CANCEL_USTRADE");
    // FIRMID is read here and deleted just below. The order matters: deleted first, the firm would
    // no longer be there to hand over.
    GatherAdminParams(params, params.Get(QStringLiteral("FIRMID")));
  }
  params.Delete(QStringLiteral("FIRMID"));
  if (!SureToOverwriteCpReport(nullptr, params.Get(QStringLiteral("CPREPORTNO")), 1))
    return;
  const QString prompt = Format(Text("ConfirmCancelMarginCall"), {params.AsString(QStringLiteral("TRADENO"))});
  // Confirmed as the member's cancellation whoever sends it.
  if (Confirm(prompt, QStringLiteral("CANCEL_TRADE")))
    Send(name, params);
}

void TmdlReports::CancelUsTradeUpdate(TKelContextAction* sender)
{
  IKelContext* b = OneRowBrowser();
  // Upper-case types only; the lower-case 'j' and 'x' belong to early settlement below, and In
  // tells the cases apart.
  sender->setEnabled(b && SourceIsUsTrades(b) && ReportLetter(b->Record(), "STATUS") == QLatin1String("U") &&
                     In(ReportLetter(b->Record(), "TYPE"), "JNRX"));
}

void TmdlReports::CancelUsTradeExecute(TKelContextAction*, IKelContext* context)
{
  IKelContext* b = TfmBaseMain::MainActiveBrowser();
  if (b)
    DoCancelUsTrade(b->Record(), ParamsOf(context), dmNew);
}

void TmdlReports::EarlySettleUsTradeUpdate(TKelContextAction* sender)
{
  IKelContext* b = OneRowBrowser();
  sender->setEnabled(b && SourceIsUsTrades(b) && ReportLetter(b->Record(), "URGENCYFLAG") != QLatin1String("Y") &&
                     ReportLetter(b->Record(), "STATUS") == QLatin1String("U") &&
                     In(ReportLetter(b->Record(), "TYPE"), "jx"));
}

void TmdlReports::EarlySettleUsTradeExecute(TKelContextAction*, IKelContext* context)
{
  IKelContext* b = TfmBaseMain::MainActiveBrowser();
  if (b)
    DoEarlySettleUsTrade(b->Record(), ParamsOf(context), dmNew);
}

// Shared by the cancel command and by accepting a counterparty's cancellation. In dmAccept mode
// the overwrite warning is skipped, since the user is already answering the counterparty's report.
// The row is handed over by handle, and an invalid row gets no warning but still opens the dialog.
void TmdlReports::DoCancelUsTrade(const TKelRecord& row, TKelParams& params, int mode)
{
  if (mode != dmAccept && row.IsValid() &&
      !SureToOverwriteCpReport(nullptr, row.Value(QStringLiteral("CPREPORTNO")), 1))
    return;
  params.Put(QStringLiteral("$ROWPTR$"), row.Handle().ToVariant(), false);
  if (TfmBaseMain* m = Main())
    m->ShowDialog(QStringLiteral("TdlgTransCancelUsTrade"), params, mode);
}

void TmdlReports::DoEarlySettleUsTrade(const TKelRecord& row, TKelParams& params, int mode)
{
  // The counterparty's early settlement report has its own column, which some table structures
  // lack. It is checked for first, and without it there is nothing to warn about.
  if (mode != dmAccept && row.IsValid() && row.Table()->ColumnIndex(QStringLiteral("EARLYSETTLECPREPORTNO")) >= 0 &&
      !SureToOverwriteCpReport(nullptr, row.Value(QStringLiteral("EARLYSETTLECPREPORTNO")), 1))
    return;
  params.Put(QStringLiteral("$ROWPTR$"), row.Handle().ToVariant(), false);
  if (TfmBaseMain* m = Main())
    m->ShowDialog(QStringLiteral("TdlgTransEarlySettleUsTrade"), params, mode);
}

void TmdlReports::OpenRepoSettleUsTradeUpdate(TKelContextAction* sender)
{
  IKelContext* b = OneRowBrowser();
  // A missing OPENREPOSTATUS column reads as a blank, which is not Y, so the command stays
  // disabled on structures without it.
  sender->setEnabled(b && SourceIsUsTrades(b) && ReportLetter(b->Record(), "STATUS") == QLatin1String("U") &&
                     ReportLetter(b->Record(), "OPENREPOSTATUS", QStringLiteral(" ")) == QLatin1String("Y") &&
                     In(ReportLetter(b->Record(), "TYPE"), "jrx"));
}

void TmdlReports::OpenRepoSettleUsTradeExecute(TKelContextAction*, IKelContext* context)
{
  IKelContext* b = TfmBaseMain::MainActiveBrowser();
  if (!b || !b->Record().IsValid())
    return;
  TKelParams& params = ParamsOf(context);
  params.Put(QStringLiteral("$ROWPTR$"), b->Record().Handle().ToVariant(), false);
  if (TfmBaseMain* m = Main())
    m->ShowDialog(QStringLiteral("TdlgTransOpenRepoSettleUsTrade"), params, dmNew);
}

void TmdlReports::TransferSettleUsTradeUpdate(TKelContextAction* sender)
{
  IKelContext* b = OneRowBrowser();
  bool on = b && SourceIsUsTrades(b);
  if (on) {
    const TKelRecord row = b->Record();
    const bool hasTranType = row.Table()->ColumnIndex(QStringLiteral("TRANTYPE")) >= 0;
    // Takes the sell leg of an unsettled type F trade. Where TRANTYPE exists it must be 344 once
    // the padding is trimmed; where it does not, the other three letters decide.
    // CanSendReportForUsTrade treats the column the same way.
    on = ReportLetter(row, "BUYSELL") == QLatin1String("S") && ReportLetter(row, "STATUS") == QLatin1String("U") &&
         ReportLetter(row, "TYPE") == QLatin1String("F") &&
         (!hasTranType || row.AsString(QStringLiteral("TRANTYPE")).trimmed() == QLatin1String("344"));
  }
  sender->setEnabled(on);
}

void TmdlReports::TransferSettleUsTradeExecute(TKelContextAction*, IKelContext* context)
{
  IKelContext* b = TfmBaseMain::MainActiveBrowser();
  TKelParams& params = ParamsOf(context);
  params.Put(QStringLiteral("$ROWPTR$"), b ? b->Record().Handle().ToVariant() : TKelRowHandle().ToVariant(), false);
  if (TfmBaseMain* m = Main())
    m->ShowDialog(QStringLiteral("TdlgTransTransferSettleUsTrade"), params, dmNew);
}

void TmdlReports::CustodianConfirmUpdate(TKelContextAction* sender)
{
  IKelContext* b = OneRowBrowser();
  // Enabled when the row carries a non-blank mark in CUSTODIANCONFIRM. A missing column is read as
  // a space and trimmed away, so it counts the same as a blank value.
  sender->setEnabled(b && SourceIsUsTrades(b) &&
                     !ReportLetter(b->Record(), "CUSTODIANCONFIRM", QStringLiteral(" ")).trimmed().isEmpty());
}

void TmdlReports::CustodianConfirmPktUpdate(TKelContextAction* sender)
{
  IKelContext* b = TfmBaseMain::MainActiveBrowser();
  // The exact complement of the single-row test, so this batch command and
  // CustodianConfirmUpdate's single one are not enabled for the same selection.
  sender->setEnabled(b && SourceIsUsTrades(b) && MultiRecOpEnabled(b, true) && !SingleRecOpEnabled(b, true));
}

// Serves both the confirm and the decline batch. They share the CONFIRM_TRADE transaction, so what
// sets them apart in the jobs is the sender's own parameters; the action code picks just the
// wording of the prompt.
void TmdlReports::CustodianConfirmPktExecute(TKelContextAction* sender, IKelContext*)
{
  TfrBaseBrowse* b = AsBrowser(TfmBaseMain::MainActiveBrowser());
  TfmBaseMain* m = Main();
  if (!b || !m || !sender)
    return;
  const QList<TKelRowHandle> rows = b->MarkedRows();
  if (rows.isEmpty())
    return;
  TdlgMultipleExecute batch(this, m->DovrManager());
  // Marked rows without a custodian mark are dropped silently, so the batch can be smaller than
  // the selection or empty, hence the count test below.
  batch.Add(sender->Params(), rows, [](const TKelRecord& row) {
    return !ReportLetter(row, "CUSTODIANCONFIRM", QStringLiteral(" ")).trimmed().isEmpty();
  });
  // Orders by trade number and then puts S first. Marked as 105 B, 105 S, 98 B, the jobs run as 98
  // B, 105 S, 105 B. Two equal legs compare as not less in both directions, as a sort predicate
  // requires.
  batch.Sort([](const TdlgMultipleExecute::TJob& x, const TdlgMultipleExecute::TJob& y) {
    const qint64 tx = VarToInt64(x.Params.Get(QStringLiteral("TRADENO")));
    const qint64 ty = VarToInt64(y.Params.Get(QStringLiteral("TRADENO")));
    if (tx != ty)
      return tx < ty;
    // The sell leg of a trade goes before its buy leg.
    return x.Params.AsString(QStringLiteral("BUYSELL")) == QLatin1String("S") &&
           y.Params.AsString(QStringLiteral("BUYSELL")) != QLatin1String("S");
  });
  if (batch.Count() == 0) {
    MessageDlg(m, Text("EmptyConfirmTradePkt"), mtInformation, {mrClose});
    return;
  }
  for (TdlgMultipleExecute::TJob& job : batch.Jobs()) {
    // Both legs of a trade share one number, so the side is part of the label, as in "#105 (S)",
    // to keep the two jobs apart.
    job.Id = Format(QStringLiteral("#%s (%s)"),
                    {job.Params.AsString(QStringLiteral("TRADENO")), job.Params.AsString(QStringLiteral("BUYSELL"))});
    job.Params.Put(QStringLiteral("$TRANSID$"), job.Id, false);
  }
  const bool decline = sender->GetCode() == ReportsAction::CustodianDeclinePkt;
  const QString prompt = Format(
      Pluralize(Text(decline ? "ConfirmTradeDeclinePkt" : "ConfirmTradeConfirmPkt"), batch.Count()), {batch.Count()});
  if (Confirm(prompt, QStringLiteral("CONFIRM_TRADE")))
    batch.Execute(QStringLiteral("CONFIRM_TRADE"), true);
}

// ---- Viewing ---------------------------------------------------------------------------------

void TmdlReports::ReportViewUpdate(TKelContextAction* sender)
{
  IKelContext* b = OneRowBrowser();
  sender->setEnabled(b && fReportsSet.Matches(b) && In(ReportLetter(b->Record(), "STATUS"), "MO"));
}

void TmdlReports::ReportViewSentUpdate(TKelContextAction* sender)
{
  IKelContext* b = OneRowBrowser();
  sender->setEnabled(b && fSentReportsSet.Matches(b) && In(ReportLetter(b->Record(), "STATUS"), "MO"));
}

void TmdlReports::ReportViewRecvUpdate(TKelContextAction* sender)
{
  IKelContext* b = OneRowBrowser();
  sender->setEnabled(b && fReceivedReportsSet.Matches(b));
}

// Shows the report in a modal window and turns its result into the next step: mrRetry edits, mrYes
// accepts, mrNo withdraws, and other results do nothing. All three steps work on the same context
// parameters.
void TmdlReports::ReportViewExecute(TKelContextAction* sender, IKelContext* context)
{
  IKelContext* b = TfmBaseMain::MainActiveBrowser();
  TfmBaseMain* m = Main();
  if (!b || !m || !b->Record().IsValid() || !sender)
    return;
  const TKelRecord row = b->Record();
  TKelParams& params = ParamsOf(context);
  int result = mrCancel;
  {
    TdlgViewReport dlg(m, sender->GetCode() != ReportsAction::ReportViewRecv,
                       ReportLetter(row, "STATUS") == QLatin1String("O"), ReportLetter(row, "REPORTTYPE"),
                       m->GetMainStore(), m->DovrManager(), params);
    result = dlg.ExecModal();
  }
  if (result == mrRetry) {
    ReportEditExecute(sender, context);
  } else if (result == mrYes) {
    // The accept action is passed instead of the view action as the sender. Its code is not
    // UsTradesAccept, so the current row is taken to be the report and the trade is searched for.
    ReportAcceptExecute(qobject_cast<TKelContextAction*>(FindAction(ReportsAction::ReportAccept)), context);
  } else if (result == mrNo) {
    params.Delete(QStringLiteral("FIRMID"));
    ReportWdExecute(sender, context);
  }
}

// ---- Accepting ---------------------------------------------------------------------------------

TmdlReports::TReportType TmdlReports::GetReportType(IKelContext* context, bool fromUsTrade, TKelRecord& usTradeRow,
                                                    TKelRecord& reportRow) const
{
  usTradeRow = TKelRecord();
  reportRow = TKelRecord();
  IKelContext* b = TfmBaseMain::MainActiveBrowser();
  TKelParams& params = ParamsOf(context);
  if (fromUsTrade) {
    if (b)
      usTradeRow = b->Record();
    const QVariant cp = params.Get(QStringLiteral("CPREPORTNO"));
    reportRow = FindReportRow(cp);
    // The early settlement number is tried only when CPREPORTNO is empty or zero. With CPREPORTNO
    // 0 and EARLYSETTLECPREPORTNO 731, report 731 is looked up; with CPREPORTNO 512 whose report
    // is not loaded, the search stops and the message below appears.
    if (!reportRow.IsValid() && (VarIsClear(cp) || VarToInt64(cp) == 0))
      reportRow = FindReportRow(params.Get(QStringLiteral("EARLYSETTLECPREPORTNO")));
  } else {
    if (b)
      reportRow = b->Record();
    const QVariant no = params.Get(QStringLiteral("CPREPORTNO"));
    if (fUsTradesTable && !VarIsClear(no)) {
      // CPREPORTNO is tried over the whole table before the early settlement column, so a trade
      // matched by the former wins. A column missing from the structure is skipped.
      for (const char* column : {"CPREPORTNO", "EARLYSETTLECPREPORTNO"}) {
        const int c = fUsTradesTable->ColumnIndex(QLatin1String(column));
        if (c < 0)
          continue;
        fUsTradesTable->ForEachRow([&](const TKelRecord& r) {
          // ForEachRow visits the remaining rows after a hit, so the validity test is what keeps
          // the first match from being replaced by a later one.
          if (!usTradeRow.IsValid() && VarToInt64(r.Value(c)) == VarToInt64(no))
            usTradeRow = r;
        });
        if (usTradeRow.IsValid())
          break;
      }
    }
  }
  if (!usTradeRow.IsValid() || !reportRow.IsValid()) {
    TfmBaseMain* m = Main();
    MessageDlg(m, Text("NoUsTradesAndReports"), mtError, {mrCancel}, mrNone, Text("RetryLater"));
    return rtInvalid;
  }
  const QString type = ReportLetter(reportRow, "REPORTTYPE");
  // REPORTTYPE is examined before REPORTKIND: the kind only divides reports that are not
  // cancellations, early settlements or open REPO reports. A cancellation is a margin call's when
  // the trade is of type D.
  if (type == QLatin1String("C"))
    return ReportLetter(usTradeRow, "TYPE") == QLatin1String("D") ? rtCancelMarginCall : rtCancelUsTrade;
  if (type == QLatin1String("E"))
    return rtEarlySettle;
  if (type == QLatin1String("O"))
    return rtOpenRepo;
  // A table without REPORTKIND is read as N and ends up as rtMultiTrade, which leads to the full
  // dialog and not to the short confirmation.
  const QString kind = ReportLetter(reportRow, "REPORTKIND", QStringLiteral("N"));
  if (kind == QLatin1String("1"))
    return rtSingleTrade;
  if (kind == QLatin1String("S"))
    return rtSimple;
  return rtMultiTrade;
}

void TmdlReports::ReportAcceptUpdate(TKelContextAction* sender)
{
  IKelContext* b = OneRowBrowser();
  sender->setEnabled(b && fReceivedReportsSet.Matches(b));
}

void TmdlReports::UsTradesAcceptUpdate(TKelContextAction* sender)
{
  IKelContext* b = OneRowBrowser();
  bool on = b && fReportUpdateSet.Matches(b) && ReportLetter(b->Record(), "STATUS") == QLatin1String("U");
  if (on) {
    const TKelRecord row = b->Record();
    on = false;
    // Either number will do: a trade can await an answer to an ordinary report or to an early
    // settlement report. Columns missing from the table count as no report.
    for (const char* c : {"CPREPORTNO", "EARLYSETTLECPREPORTNO"})
      if (row.Table()->ColumnIndex(QLatin1String(c)) >= 0 && VarToInt64(row.Value(QLatin1String(c))) != 0)
        on = true;
  }
  sender->setEnabled(on);
}

// Routes an accept by report type. A single-trade report or margin call cancellation needs one
// confirmation and is sent directly; trade cancellation and early settlement open their own
// dialogs; the rest go to the report dialog, which can come back asking for an own report instead.
void TmdlReports::ReportAcceptExecute(TKelContextAction* sender, IKelContext* context)
{
  TKelRecord usTrade, report;
  const bool fromUsTrade = sender && sender->GetCode() == ReportsAction::UsTradesAccept;
  TReportType type = GetReportType(context, fromUsTrade, usTrade, report);
  if (type == rtInvalid)
    return;
  TfmBaseMain* m = Main();
  // Holders of these two roles get the full report dialog even for a single trade, in place of the
  // direct confirmation.
  if (type == rtSingleTrade &&
      (AccessManager().AmI(QStringLiteral("ClearAdmin")) || AccessManager().AmI(QStringLiteral("TechAdmin"))))
    type = rtMultiTrade;
  TKelParams& params = ParamsOf(context);
  if (type == rtSingleTrade || type == rtCancelMarginCall) {
    if (type == rtSingleTrade && !SureToClearNotUrgentTrade(nullptr, usTrade.Value(QStringLiteral("URGENCYFLAG"))))
      return;
    const bool single = type == rtSingleTrade;
    const QString name = single ? QStringLiteral("REPORT") : QStringLiteral("CANCEL_TRADE");
    const QString prompt = Format(Text(single ? "ConfirmAcceptReport" : "ConfirmAcceptCancelReport"),
                                  {usTrade.AsString(QStringLiteral("TRADENO"))});
    if (!Confirm(prompt, name))
      return;
    // Emptied once the user agrees, so that just the count, trade number and side go out. The
    // values come from the trade row, not from the parameters being cleared.
    params.Clear();
    params.Put(QStringLiteral("NUMTRADES"), 1);
    params.Put(QStringLiteral("TRADENO"), usTrade.Value(QStringLiteral("TRADENO")));
    params.Put(QStringLiteral("BUYSELL"), usTrade.Value(QStringLiteral("BUYSELL")));
    Send(name, params);
    return;
  }
  if (type == rtCancelUsTrade) {
    // Carries the counterparty's COMPBS and COMPVAL values into the dialog. They are copied only
    // where the report table has the columns.
    for (const char* c : {"COMPBS", "COMPVAL"})
      if (report.Table()->ColumnIndex(QLatin1String(c)) >= 0)
        params.Put(QLatin1String(c), report.Value(QLatin1String(c)));
    DoCancelUsTrade(usTrade, params, dmAccept);
    return;
  }
  if (type == rtEarlySettle) {
    DoEarlySettleUsTrade(usTrade, params, dmAccept);
    return;
  }
  PrepareReport(params, GetUsTradesAction());
  if (type == rtSimple)
    params.Put(QStringLiteral("CLEARINGTYPE"), QStringLiteral("S"));
  // Taken after the preparation and before the accept dialog, so that an own report started from
  // there opens with the same prepared values.
  TKelParams copy = params;
  // Modal, so that "Create Own Report" comes back here.
  if (ShowDialog(QStringLiteral("TdlgTransReport"), params, dmAccept) != mrRetry)
    return;
  const QVariant cpReport = copy.Get(QStringLiteral("CPREPORTNO"));
  // The new report is the user's own, not an answer, so the counterparty's number must go. It is
  // read into cpReport first because the trades to include are still found by it.
  copy.Delete(QStringLiteral("CPREPORTNO"));
  QList<TKelRowHandle> own =
      GetUsTradesForReport(m ? m->GetMainStore() : nullptr, QStringLiteral("CPREPORTNO"), cpReport);
  copy.Put(QStringLiteral("$OWNTRADES$"), QVariant::fromValue(own), false);
  ShowDialog(QStringLiteral("TdlgTransReport"), copy, dmNew);
}

void TmdlReports::ReportAcceptPktUpdate(TKelContextAction* sender)
{
  IKelContext* b = TfmBaseMain::MainActiveBrowser();
  TfmBaseMain* m = Main();
  sender->setEnabled(b && m && IsEnhancedReportsMode(m->GetMainStore()) && fReceivedReportsSet.Matches(b) &&
                     MultiRecOpEnabled(b, true) && !SingleRecOpEnabled(b, true));
}

void TmdlReports::ReportAcceptPktExecute(TKelContextAction* sender, IKelContext* context)
{
  if (fUsTradesTable)
    ReportBatch(sender, context, true);
}

// Builds one job per marked report and sends them as a batch, either accepting or withdrawing.
// Checks run from cheap to final: status filter, one common type, non-empty batch, size limit, and
// last the user's confirmation. Accepting reads fUsTradesTable, which ReportAcceptPktExecute has
// tested for null.
void TmdlReports::ReportBatch(TKelContextAction* sender, IKelContext*, bool accept)
{
  TfrBaseBrowse* b = AsBrowser(TfmBaseMain::MainActiveBrowser());
  TfmBaseMain* m = Main();
  if (!b || !m || !sender)
    return;
  const QList<TKelRowHandle> rows = b->MarkedRows();
  if (rows.isEmpty())
    return;
  TdlgMultipleExecute batch(this, m->DovrManager());
  TKelParams tmpl = sender->Params();
  if (accept && IsAdministrator())
    GatherAdminParams(tmpl, b->Record().IsValid() ? b->Record().Value(QStringLiteral("CPFIRMID")) : QVariant());
  QString firstType;
  bool mixed = false;
  batch.Add(tmpl, rows, [&](const TKelRecord& row) {
    // Only reports with status O become jobs. A mixed selection of other statuses is therefore
    // accepted without complaint, and those rows are left out.
    if (ReportLetter(row, "STATUS") != QLatin1String("O"))
      return false;
    if (accept) {
      const QString t = ReportLetter(row, "REPORTTYPE");
      if (firstType.isNull())
        firstType = t;
      else if (t != firstType)
        mixed = true;
    }
    return true;
  });
  // Sorting comes before the size limit below, so what is cut are the highest report numbers and
  // not whichever rows happened to be marked last.
  batch.Sort([](const TdlgMultipleExecute::TJob& x, const TdlgMultipleExecute::TJob& y) {
    return VarToInt64(x.Params.Get(QStringLiteral("REPORTNO"))) < VarToInt64(y.Params.Get(QStringLiteral("REPORTNO")));
  });
  if (mixed) {
    MessageDlg(m, Text("MixedReportAcceptPkt"), mtWarning, {mrClose});
    return;
  }
  if (batch.Count() == 0) {
    MessageDlg(m, Text(accept ? "EmptyReportAcceptPkt" : "EmptyWdReportPkt"), mtWarning, {mrClose});
    return;
  }
  // With 40 reports selected, the user is told about the limit and offered the first 32; on Yes
  // the last 8 jobs are removed, leaving the lowest 32 numbers. The default button is No.
  if (MemberOfWdAll() && batch.Count() > kMemberBatchCap) {
    const QString headline =
        Format(Pluralize(Text(accept ? "TooManyReportAcceptPktM" : "TooManyWdReportPktM"), kMemberBatchCap),
               {kMemberBatchCap});
    const QString detail =
        Format(Pluralize(Text(accept ? "TooManyReportAcceptPktT" : "TooManyWdReportPktT"), batch.Count()),
               {batch.Count(), kMemberBatchCap});
    if (MessageDlg(m, headline, mtWarning, {mrYes, mrNo}, mrNo, detail) != mrYes)
      return;
    while (batch.Jobs().size() > kMemberBatchCap)
      batch.Jobs().removeLast();
  }
  for (TdlgMultipleExecute::TJob& job : batch.Jobs()) {
    TKelParams& p = job.Params;
    job.Id = Format(QStringLiteral("#%s (%s)"),
                    {p.AsString(QStringLiteral("REPORTNO")),
                     p.AsString(accept ? QStringLiteral("FIRMID.TEXT") : QStringLiteral("CPFIRMID.TEXT"))});
    p.Put(QStringLiteral("$TRANSID$"), job.Id, false);
    if (!accept)
      continue;
    if (firstType == QLatin1String("S") && p.AsString(QStringLiteral("REPORTKIND")).startsWith(QLatin1Char('S')))
      p.Put(QStringLiteral("CLEARINGTYPE"), QStringLiteral("S"));
    // Starts as null and is overwritten only if trades are found below, so a report whose trades
    // are not in the table does not go out with a count left over from the template.
    p.Put(QStringLiteral("NUMTRADES"), VarNull(), false);
    // The report's trades as the counterparty reported them, by trade number.
    TKelParams cond;
    // An early settlement report is recorded on its trades in a separate column. Using CPREPORTNO
    // for it would look for the trades of a different report.
    cond.Put(firstType == QLatin1String("E") ? QStringLiteral("EARLYSETTLECPREPORTNO") : QStringLiteral("CPREPORTNO"),
             p.Get(QStringLiteral("REPORTNO")));
    const TParamsFilter filter(fUsTradesTable, cond, TParamsFilter::TEmptyFilter::AcceptNone);
    TKelView trades(fUsTradesTable, QStringLiteral("TRADENO"), [&](const TKelRecord& r) { return filter.Match(r); });
    // The market checks the count against the trades: an accept sends the number it holds.
    if (trades.Count() > 0)
      p.Put(QStringLiteral("NUMTRADES"), trades.Count(), false);
    // One trade is sent as plain values, several as two lists. For trades 98 B and 105 S,
    // NUMTRADES is 2, TRADENO holds 98 and 105, and BUYSELL holds B and S. Both lists are filled
    // in the same loop because the entries pair up by position.
    if (trades.Count() == 1) {
      p.Put(QStringLiteral("TRADENO"), trades.Record(0).Value(QStringLiteral("TRADENO")));
      p.Put(QStringLiteral("BUYSELL"), trades.Record(0).Value(QStringLiteral("BUYSELL")));
    } else if (trades.Count() > 1) {
      QVariantList nos, sides;
      for (int i = 0; i < trades.Count(); ++i) {
        nos << trades.Record(i).Value(QStringLiteral("TRADENO"));
        sides << trades.Record(i).Value(QStringLiteral("BUYSELL"));
      }
      p.Need(QStringLiteral("TRADENO")).SetValue(VarNull());
      p.Need(QStringLiteral("TRADENO")).SetItems(nos);
      p.Need(QStringLiteral("BUYSELL")).SetValue(VarNull());
      p.Need(QStringLiteral("BUYSELL")).SetItems(sides);
    }
  }
  QString name = QStringLiteral("WD_REPORT");
  QString prompt;
  if (accept) {
    const char* key = "ConfirmReportAcceptPkt";
    name = QStringLiteral("REPORT");
    if (firstType == QLatin1String("C")) {
      key = "ConfirmReportCancelPkt";
      name = QStringLiteral("CANCEL_TRADE");
    } else if (firstType == QLatin1String("E")) {
      key = "ConfirmEarlySettlePkt";
      name = QStringLiteral("EARLY_SETTLE");
    }
    // The prefix is added after the type has picked the name, so an administrator's accept of a
    // cancellation becomes OPR_CANCEL_TRADE. Withdrawals keep the plain WD_REPORT.
    if (IsAdministrator())
      name.prepend(QStringLiteral("OPR_"));
    prompt = Format(Pluralize(Text(key), batch.Count()), {batch.Count()});
  } else {
    prompt = Format(Pluralize(Text("ConfirmWdReportPkt"), batch.Count()), {batch.Count()});
  }
  if (Confirm(prompt, name))
    batch.Execute(name, true);
}

// ---- Editing -----------------------------------------------------------------------------------

void TmdlReports::ReportEditUpdate(TKelContextAction* sender)
{
  IKelContext* b = OneRowBrowser();
  bool on = false;
  if (b) {
    const TKelRecord row = b->Record();
    const QString status = ReportLetter(row, "STATUS");
    // Three places allow editing: a trade or a margin call with status P, or a report in the sent
    // or combined list that is of type S with status O.
    on = (fReportEditUpdateSet.Matches(b) && status == QLatin1String("P")) ||
         ((fSentReportsSet.Matches(b) || fReportsSet.Matches(b)) && status == QLatin1String("O") &&
          ReportLetter(row, "REPORTTYPE") == QLatin1String("S")) ||
         (SourceIsMarginCalls(b) && status == QLatin1String("P"));
  }
  sender->setEnabled(on);
}

// First half of an edit: withdraws the report and leaves the reopening to
// OnReportWithdrawnForEditing, which runs when the job is done. Nothing is withdrawn if the user
// declines.
void TmdlReports::ReportEditExecute(TKelContextAction*, IKelContext* context)
{
  TfmBaseMain* m = Main();
  if (!m)
    return;
  TKelParams& params = ParamsOf(context);
  const QVariant reportNo = params.Get(QStringLiteral("REPORTNO"));
  // Collected before the withdrawal is sent and copied into the callback, so that the reopened
  // dialog does not depend on the trades still bearing this report number.
  const QList<TKelRowHandle> trades = GetUsTradesForReport(m->GetMainStore(), reportNo);
  // The edit withdraws the report first: the user says so before it goes.
  const QString prompt = Format(Text("ConfirmReportWd"), {VarToStr(reportNo)});
  if (!Confirm(prompt, QStringLiteral("WD_REPORT")))
    return;
  if (!trades.isEmpty()) {
    PrepareReport(params, GetUsTradesAction());
    const TKelRecord report = FindReportRow(reportNo);
    if (report.IsValid() && report.Table()->ColumnIndex(QStringLiteral("REPORTKIND")) >= 0)
      params.Put(QStringLiteral("REPORTKIND"), ReportLetter(report, "REPORTKIND"));
  }
  // Disabled instead of deleted, so that the parameter survives the trip through the job and the
  // callback can enable it again for the dialog.
  if (TKelParam* firm = params.Find(QStringLiteral("FIRMID")))
    firm->SetEnabled(false);
  // The job finishes later, possibly after the module has been destroyed; the callback then finds
  // a null pointer and does nothing.
  QPointer<TmdlReports> self(this);
  Send(QStringLiteral("WD_REPORT"), params, [self, trades](QObject*, TVexalJob* job) {
    if (self)
      self->OnReportWithdrawnForEditing(job, trades);
  });
}

// Second half of an edit. The dialog opens only after a successful withdrawal that returned
// parameters; otherwise the transaction's result is shown under the "Unable to edit" text, because
// the original report may still stand.
void TmdlReports::OnReportWithdrawnForEditing(TVexalJob* job, const QList<TKelRowHandle>& trades)
{
  TfmBaseMain* m = Main();
  if (!m || !job)
    return;
  if (!job->Success() || job->Params().IsEmpty()) {
    m->ShowTransactionResult(m, job, Text("CantEditReport"));
    return;
  }
  SetupReportFilter(TfmBaseMain::MainActiveBrowser());
  TKelParams params = job->Params();
  if (TKelParam* firm = params.Find(QStringLiteral("FIRMID")))
    firm->SetEnabled(true);
  params.Put(QStringLiteral("$OWNTRADES$"), QVariant::fromValue(trades), false);
  // Taken from the job and not from the copy changed above, so the dialog receives the withdrawn
  // report's parameters as they were sent, without the own-trades list or the re-enabled firm.
  params.Put(QStringLiteral("$WITHDRAWN$"), job->Params().ToString(), false);
  ShowDialog(QStringLiteral("TdlgTransReport"), params, dmEdit);
}

// ---- Withdrawing -------------------------------------------------------------------------------

void TmdlReports::ReportWdUpdate(TKelContextAction* sender)
{
  IKelContext* b = OneRowBrowser();
  bool on = false;
  if (b) {
    const TKelRecord row = b->Record();
    // The defaults for missing columns are letters that fail the tests below: C is none of N, P or
    // O, and N is not P. A structure without these columns leaves the command disabled.
    const QString status = ReportLetter(row, "STATUS", QStringLiteral("C"));
    on = (fReportUpdateSet.Matches(b) &&
          (In(status, "NP") || ReportLetter(row, "EARLYSETTLESTATUS", QStringLiteral("N")) == QLatin1String("P"))) ||
         ((fSentReportsSet.Matches(b) || fReportsSet.Matches(b)) && status == QLatin1String("O"));
  }
  sender->setEnabled(on);
}

void TmdlReports::ReportWdExecute(TKelContextAction*, IKelContext* context)
{
  TKelParams& params = ParamsOf(context);
  QVariant no = params.Get(QStringLiteral("REPORTNO"));
  // A trade may have just an early settlement report. With REPORTNO 0 and EARLYSETTLEREPORTNO 640,
  // number 640 is moved into REPORTNO and the second parameter is removed, so the transaction
  // carries a single number.
  if (VarIsClear(no) || VarToInt64(no) == 0)
    no = params.Get(QStringLiteral("EARLYSETTLEREPORTNO"));
  params.Put(QStringLiteral("REPORTNO"), no);
  params.Delete(QStringLiteral("EARLYSETTLEREPORTNO"));
  if (Confirm(Format(Text("ConfirmReportWd"), {VarToStr(no)}), QStringLiteral("WD_REPORT")))
    Send(QStringLiteral("WD_REPORT"), params);
}

void TmdlReports::ReportWdPktUpdate(TKelContextAction* sender)
{
  IKelContext* b = TfmBaseMain::MainActiveBrowser();
  sender->setEnabled(b && fReportWdAllUpdateSet.Matches(b) && MultiRecOpEnabled(b, true) &&
                     !SingleRecOpEnabled(b, true));
}

void TmdlReports::ReportWdPktExecute(TKelContextAction* sender, IKelContext* context)
{
  ReportBatch(sender, context, false);
}

void TmdlReports::ReportWdOwnPrepare(TKelContextAction*, IKelContext* context)
{
  // Runs ahead of ReportWdOwnExecute and prepares the same context parameters that the latter
  // sends, so the two depend on receiving the same context.
  PrepareTraderWithdrawParams(ParamsOf(context), QStringLiteral("TRADERID"));
}

void TmdlReports::ReportWdOwnExecute(TKelContextAction*, IKelContext* context)
{
  if (Confirm(Text("ConfirmReportWdOwn"), QStringLiteral("WD_REPORT")))
    Send(QStringLiteral("WD_REPORT"), ParamsOf(context));
}

void TmdlReports::ReportWdAllExecute(TKelContextAction*, IKelContext*)
{
  const bool market = MemberOfWdAll();
  // Sent with an empty parameter set, so nothing narrows the withdrawal. Members of the
  // market-wide group get a differently worded prompt and a confirmation flag of 1 instead of 0.
  if (Confirm(Text(market ? "ConfirmReportWdAllTE" : "ConfirmReportWdAll"), QStringLiteral("WD_REPORT"),
              market ? 1u : 0u))
    Send(QStringLiteral("WD_REPORT"), TKelParams());
}

void TmdlReports::ReportWdAllUpdate(TKelContextAction* sender)
{
  TfmBaseMain* m = Main();
  // Tests the active display, not the active browser's selection, because the command does not
  // depend on marked rows.
  IKelContext* d = m ? m->GetActiveDisplay() : nullptr;
  sender->setEnabled(d && fReportWdAllUpdateSet.Matches(d));
}

// ---- Browsers ----------------------------------------------------------------------------------

namespace {

// Shared by the sent and received lists, which differ in the column that holds the user's own
// firm: FIRMID for sent reports, CPFIRMID for received ones.
void PrepareReportsBrowser(TmdlReports* module, IKelContext* context, const QString& ownFirm)
{
  TfmBaseMain* m = Main();
  if (!m)
    return;
  // Accepting or editing a report searches the trades table for its trades, so that table has to
  // stay loaded while a reports list is in use.
  if (TKelBrowseAction* us = module->GetUsTradesAction())
    m->KeepTableLoaded(us->Table());
  if (module->IsAdministrator()) {
    // Every firm's reports: no own-firm condition and no firm column.
    ParamsOf(context).Delete(ownFirm);
    if (auto* opening = dynamic_cast<TKelActionContext*>(context))
      opening->Fields().removeIf([](const QString& f) {
        return f.compare(QLatin1String("FirmID"), Qt::CaseInsensitive) == 0 ||
               f.compare(QLatin1String("FirmID.Text"), Qt::CaseInsensitive) == 0;
      });
  }
}

}  // namespace

void TmdlReports::SentReportsPrepare(TKelContextAction*, IKelContext* context)
{
  PrepareReportsBrowser(this, context, QStringLiteral("FIRMID"));
}

void TmdlReports::ReceivedReportsPrepare(TKelContextAction*, IKelContext* context)
{
  PrepareReportsBrowser(this, context, QStringLiteral("CPFIRMID"));
}

// Applies the "OwnOrders" colour to reports entered by the current user. It runs per cell, so it
// leaves early when the colour is not defined, the record is invalid or the table has no USERID
// column.
void TmdlReports::SentReportsFormat(const TKelGridCell& cell, const TColorItems& styles, TKelCellStyle& style)
{
  TfmBaseMain* m = Main();
  if (!m || !m->DovrManager() || !cell.Record.IsValid() || fOwnColorIndex < 0)
    return;
  const int user = cell.Record.Table()->ColumnIndex(QStringLiteral("USERID"));
  if (user >= 0 && cell.Record.AsString(user) == m->DovrManager()->GetUserID())
    ApplyColorItem(style, styles.Item(fOwnColorIndex), cell.DrawStates);
}

// ---- Unit routines -------------------------------------------------------------------------------

bool CanSendReportForUsTrade(const TKelRecord& row, bool urgent, bool complex, const TReportRuleContext& context)
{
  if (!row.IsValid())
    return false;
  const QString type = ReportLetter(row, "TYPE");
  const QString side = ReportLetter(row, "BUYSELL");
  // A member's complex report settles margin calls, and the buy legs of
  // central-counterparty REPO of instrument type 'Z'.
  if (complex && !context.Administrator)
    return type == QLatin1String("D") ||
           (type == QLatin1String("r") && side == QLatin1String("B") && context.InstrumentType == QLatin1String("Z"));
  if (type == QLatin1String("F")) {
    const bool hasTranType = row.Table()->ColumnIndex(QStringLiteral("TRANTYPE")) >= 0;
    // With TRANTYPE 344, or no such column, only the sell side may report: F with S passes, F with
    // B does not. With another TRANTYPE either side may.
    if (!hasTranType || row.AsString(QStringLiteral("TRANTYPE")).trimmed() == QLatin1String("344"))
      return side == QLatin1String("S");
    return true;
  }
  if (type == QLatin1String("H"))
    return false;
  // Three conditions together: an urgent report is asked for, the layer option is on and the trade
  // is flagged Y. An ordinary report for this type is refused even when the flag is set.
  if (type == QLatin1String("h"))
    return urgent && TDovrManager::LayerOptions().EnableCcpRepo2SimpleClearing &&
           ReportLetter(row, "URGENCYFLAG") == QLatin1String("Y");
  return true;
}

// Fills the context from the main form and applies the rule. Without a main form the context keeps
// its defaults. The instrument type is fetched only for a valid row; the rule rejects an invalid
// one anyway.
bool CanSendReportForUsTrade(const TKelRecord& row, bool urgent, bool complex)
{
  TReportRuleContext context;
  if (TfmBaseMain* main = TfmBaseMain::MainForm()) {
    context.Administrator = main->IsAdministrator();
    if (row.IsValid())
      context.InstrumentType = main->GetInstrumentType(row);
  }
  return CanSendReportForUsTrade(row, urgent, complex, context);
}

// Asks whether some kind of report is possible: ordinary, urgent or complex, in that order,
// stopping at the first that is.
bool CanSendReportForUsTrade(const TKelRecord& row)
{
  return CanSendReportForUsTrade(row, false, false) || CanSendReportForUsTrade(row, true, false) ||
         CanSendReportForUsTrade(row, false, true);
}

// The mode is read from the table structure: it is on when the trades table has a BANKACCID
// column. Without a store or table the answer is false, so asking before the structure is loaded
// gives the non-enhanced result.
bool IsEnhancedReportsMode(TKelStore* store)
{
  TKelTable* t = store ? store->FindTable(kUsTradesTable) : nullptr;
  return t && t->ColumnIndex(QStringLiteral("BANKACCID")) >= 0;
}

// Returns handles of the trades whose column holds the value. An empty list means no match, but
// also a missing store, table or column, or an empty value.
QList<TKelRowHandle> GetUsTradesForReport(TKelStore* store, const QString& column, const QVariant& value)
{
  QList<TKelRowHandle> rows;
  TKelTable* t = store ? store->FindTable(kUsTradesTable) : nullptr;
  const int c = t ? t->ColumnIndex(column) : -1;
  if (c < 0 || VarIsClear(value))
    return rows;
  t->ForEachRow([&](const TKelRecord& r) {
    // The integer comparison catches numbers held in differing variant types, which VarEqual might
    // not treat as equal. Zero is kept out of it because 0 stands for "no report" and would
    // otherwise pull in each trade whose column converts to 0.
    if (VarEqual(r.Value(c), value) || (VarToInt64(value) != 0 && VarToInt64(r.Value(c)) == VarToInt64(value)))
      rows << r.Handle();
  });
  return rows;
}

QList<TKelRowHandle> GetUsTradesForReport(TKelStore* store, const QVariant& reportNo)
{
  return GetUsTradesForReport(store, QStringLiteral("REPORTNO"), reportNo);
}

// True means go on, whether the user agreed or no question was needed. It asks only when the
// module exists, its date check is on and the flag does not start with Y.
bool SureToClearNotUrgentTrade(QWidget* form, const QVariant& urgencyFlag)
{
  if (!mdlReports || !mdlReports->GetCheckUsTradeDates() || VarToStr(urgencyFlag).startsWith(QLatin1Char('Y')))
    return true;
  return AskToContinue(form,
                       Translator().Text(kReportSection, QStringLiteral("NotUrgentWarning"),
                                         QStringLiteral("Not urgent trades are included in report.|Continue "
                                                        "operation?")),
                       "ContinueBtn", "Enter Report");
}

// Warns that the counterparty has already reported the chosen trades, since a competing report may
// hinder settlement. An empty or zero number means there is no such report and returns true
// without asking.
bool SureToOverwriteCpReport(QWidget* form, const QVariant& cpReportNo, int tradeCount)
{
  if (VarIsClear(cpReportNo) || VarToInt64(cpReportNo) == 0)
    return true;
  const QString text = Translator().Text(
      kReportSection, QStringLiteral("CpReportWarning"),
      QStringLiteral("You have received counterparty report #%s for chosen %[trade;trades] already.|Your report can "
                     "prevent %[trade;trades;trades] settlement. Continue operation?"));
  // The count chooses the word forms in the %[...] groups first, and then Format puts the report
  // number in place of %s. The same order is used for the questions below.
  return AskToContinue(form, Format(Pluralize(text, tradeCount), {VarToStr(cpReportNo)}), "ContinueBtn",
                       "Enter Report");
}

// Asks without testing the count, so callers decide when several counterparties deserve the
// question. The count is used twice: for the word form and for the number shown.
bool SureToMultipleCounterparties(QWidget* form, int counterpartyCount)
{
  const QString text =
      Translator().Text(kReportSection, QStringLiteral("MultiCpWarning"),
                        QStringLiteral("Trades with %d %[counterparty;counterparties] are included in report.|Enter "
                                       "reports for all counterparties?"));
  return AskToContinue(form, Format(Pluralize(text, counterpartyCount), {counterpartyCount}), "ContinueBtn2",
                       "Enter Reports");
}

// Like the question above, this one has no threshold of its own and asks for whatever count it is
// given.
bool SureToSendMultipleOrdinaryReports(QWidget* form, int reportCount)
{
  const QString text = Translator().Text(
      kReportSection, QStringLiteral("MultiReportWarning"),
      QStringLiteral("In the \"ordinary report\" mode %d %[report;reports] will be entered, one report per each "
                     "trade.|Continue operation?"));
  return AskToContinue(form, Format(Pluralize(text, reportCount), {reportCount}), "ContinueBtn2", "Enter Reports");
}

// ---- Start-up ------------------------------------------------------------------------------------

namespace krReportsModule {

// Registers the default texts that Text looks up by key, so it has to run before a command shows a
// prompt. The placeholders must agree with the arguments passed: the "TooMany...T" texts take the
// number selected first and the limit second, so 40 selected reads as 40 and then 32.
void Initialization()
{
  static const std::pair<const char*, const char*> texts[] = {
      {"ConfirmReportWdAllTE", "WITHDRAW ALL REPORTS ON THE MARKET"},
      {"ConfirmCancelMarginCall", "enter report for margin call #%s cancellation"},
      {"ConfirmCancelUsTrade", "report for trade rejection"},
      {"ConfirmAcceptReport", "accept report for trade #%s"},
      {"ConfirmSimpleReport", "enter urgent report for trade #%s"},
      {"ConfirmAcceptSimpleReport", "accept urgent report for trade #%s"},
      {"ConfirmAcceptCancelReport", "accept report for margin call #%s cancellation"},
      {"ConfirmEarlySettleUsTrade", "trade early settlement report"},
      {"ConfirmOpenRepoSettleUsTrade", "open date REPO trade finalization report"},
      {"ConfirmTransferSettleUsTrade", "confirmation trade settlement report"},
      {"NoUsTradesAndReports", "\"Unsettled Trades\" and \"Reports\" tables are not completly downloaded yet"},
      {"UsTradeLimitExceed", "Maximum number of trades allowed to include in one report is %d"},
      {"EnterSpecialReport", "Enter Special Report"},
      {"EnterUrgentReport", "Enter Urgent Report"},
      {"ConfirmReport", "report"},
      {"ConfirmComplexReport", "complex report"},
      {"ConfirmReportWd", "withdraw report #%s"},
      {"ReportEditHint", "Your report is withdrawn. Press \"Restore\" to restore it"},
      {"ConfirmReportWdOwn", "withdraw all own reports"},
      {"ConfirmReportWdAll", "WITHDRAW REPORTS OF ALL USERS OF THE FIRM"},
      {"CantEditReport", "Unable to edit report."},
      {"EmptyWdReportPkt", "No active reports in the selection to withdraw"},
      {"TooManyWdReportPktM", "Not more than %d %[report;reports] can be withdrawn at once"},
      {"TooManyWdReportPktT", "You've selected %d %[report;reports]. Whould you like to withdraw first %d ones"},
      {"ConfirmWdReportPkt", "withdraw %d %[report;reports]"},
      {"EmptyReportAcceptPkt", "No active reports in the selection to accept"},
      {"MixedReportAcceptPkt", "Select reports of the same type please"},
      {"TooManyReportAcceptPktM", "Not more than %d %[report;reports] can be accepted at once"},
      {"TooManyReportAcceptPktT", "You've selected %d %[report;reports]. Whould you like to accept first %d ones"},
      {"ConfirmReportAcceptPkt", "accept %d execution %[report;reports]"},
      {"ConfirmReportCancelPkt", "accept %d cancellation %[report;reports]"},
      {"ConfirmEarlySettlePkt", "accept %d early settlement %[report;reports]"},
      {"EmptyConfirmTradePkt", "No trades in the selection to confirm/decline"},
      {"ConfirmTradeConfirmPkt", "confirm %d %[trade;trades]"},
      {"ConfirmTradeDeclinePkt", "decline %d %[trade;trades]"},
  };
  for (const auto& [key, text] : texts)
    RegisterConst(QLatin1String(key), QString::fromUtf8(text));
  // Registered only if the key is free, so a text registered earlier under it is kept.
  if (!TConsts::Instance().Exists(QStringLiteral("RetryLater")))
    RegisterConst(QStringLiteral("RetryLater"), QStringLiteral("Please try again later."));
  // Lists the report dialog as one that may be open without blocking the main form. Finalization
  // removes the same name, so the two lists have to change together.
  TdlgBaseTransaction::RegisterNonModalDialogs({QStringLiteral("TdlgTransReport")});
}

void Finalization() { TdlgBaseTransaction::UnregisterNonModalDialogs({QStringLiteral("TdlgTransReport")}); }

}  // namespace krReportsModule
