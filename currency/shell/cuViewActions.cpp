// The main window's enable rules and preparations of the browse actions.

#include "cuViewActions.h"

#include "cuOTCT.h"
#include "krActions.h"
#include "krBaseBrowse.h"
#include "krBaseMainForm.h"
#include "krMMStatsModule.h"
#include "krReportsModule.h"

// ---- Enable rules of the browse actions

namespace {

// Extends the fixed source names by the codes of the given browse actions, skipping null ones. The
// list is taken by value, so the caller's list is untouched.
QStringList SourcesWith(QStringList names, const QList<TKelBrowseAction*>& more)
{
  for (TKelBrowseAction* a : more)
    if (a)
      names << a->GetCode();
  return names;
}

}  // namespace

void TViewActions::OrderbookUpdate(TKelContextAction* sender)
{
  IKelContext* d = Frame().GetActiveDisplay();
  bool on = false;
  if (d && d->Params()) {
    // The market-maker browsers join the list only while their module exists, hence the test of
    // mdlMMStats.
    const QStringList sources =
        SourcesWith({"Secs", "FoundSecurities", "Orders", "SecOrders", "Trades", "SecTrades", "RiskTrades", "AuctStats",
                     "SentNegdeals", "ReceivedNegdeals", "AllTrades"},
                    mdlMMStats ? mdlMMStats->Browsers() : QList<TKelBrowseAction*>());
    const bool secs = MatchSource(d, sources) && Frame().ShowsSecurityRow(d);
    // The chart is accepted without a security row, but the order method is required in either
    // case.
    on = (secs || MatchSource(d, {QStringLiteral("AggTradesChart")})) && Frame().HasAnyOrderMethod(d, omOrders);
  }
  sender->setEnabled(on);
}

// The order book as source enables the action by itself. A security list also needs a security row
// and an order method, and an OTCT context rules out both.
void TViewActions::SecOrdersUpdate(TKelContextAction* sender)
{
  IKelContext* b = Frame().GetActiveBrowser();
  bool on = false;
  if (b && !IsOTCT(b)) {
    const QStringList sources =
        SourcesWith({"Secs", "FoundSecurities"}, mdlMMStats ? mdlMMStats->Browsers() : QList<TKelBrowseAction*>());
    on = MatchSource(b, {QStringLiteral("Orderbook")}) ||
         (Frame().ShowsSecurityRow(b) && MatchSource(b, sources) && Frame().HasAnyOrderMethod(b, omOrders));
  }
  sender->setEnabled(on);
}

// Unlike the two rules above, this one does not ask for an order method.
void TViewActions::SecTradesUpdate(TKelContextAction* sender)
{
  IKelContext* d = Frame().GetActiveDisplay();
  bool on = false;
  if (d) {
    const QStringList sources = SourcesWith({"Secs", "FoundSecurities", "Orders", "SecOrders", "Negdeals",
                                             "SentNegdeals", "ReceivedNegdeals", "CbAuctNegdeals"},
                                            mdlMMStats ? mdlMMStats->Browsers() : QList<TKelBrowseAction*>());
    on = MatchSource(d, {QStringLiteral("Orderbook")}) || (Frame().ShowsSecurityRow(d) && MatchSource(d, sources));
  }
  sender->setEnabled(on);
}

// Does not depend on the source: a display that leads to a security will do, unless its instrument
// type is W.
void TViewActions::SecPosUpdate(TKelContextAction* sender)
{
  IKelContext* d = Frame().GetActiveDisplay();
  sender->setEnabled(d && Frame().FindSecurity(d).IsValid() && Frame().HasAnyOrderMethod(d, omOrders) &&
                     Frame().GetInstrumentType(d) != QLatin1String("W"));
}

void TViewActions::FirmSecPosUpdate(TKelContextAction* sender)
{
  // Runs first because it sets the enabled state. The test below can only take it away, when the
  // firm filter is unavailable or switched off.
  SecPosUpdate(sender);
  if (!Frame().FirmFilter().Param.Enabled() || !Frame().FirmFilter().Active)
    sender->setEnabled(false);
}

namespace {

// The firm views open from a firm row the filter accepts, or anywhere while the firm filter is on.
bool FirmViewEnabled(TfmBaseMain* w, const QStringList& sources)
{
  // With the filter on, the active browser is not consulted at all.
  if (w->FirmFilter().Active && w->FirmFilter().Param.Enabled())
    return true;
  IKelContext* b = w->GetActiveBrowser();
  // The record is checked before the filter is asked about it.
  return b && MatchSource(b, sources) && b->Record().IsValid() && w->FirmAcceptedForFilter(b->Record());
}

}  // namespace

// This rule and the next two differ only in the firm lists they accept; FirmRelations is common to
// all three.
void TViewActions::FirmPositionsUpdate(TKelContextAction* sender)
{
  sender->setEnabled(FirmViewEnabled(&Frame(), QStringList{"Firms", "RiskFirms", "FirmRelations"}));
}

void TViewActions::FirmUsersUpdate(TKelContextAction* sender)
{
  sender->setEnabled(FirmViewEnabled(&Frame(), QStringList{"Firms", "FirmRelations"}));
}

void TViewActions::RiskFirmUsersUpdate(TKelContextAction* sender)
{
  sender->setEnabled(FirmViewEnabled(&Frame(), QStringList{"RiskFirms", "FirmRelations"}));
}

void TViewActions::UserPermsUpdate(TKelContextAction* sender)
{
  IKelContext* b = Frame().GetActiveBrowser();
  sender->setEnabled(b && SingleRecOpEnabled(b, true) &&
                     MatchSource(b, QStringList{"Users", "FirmUsers", "RiskUsers", "RiskFirmUsers"}));
}

void TViewActions::SettleCodesUpdate(TKelContextAction* sender)
{
  IKelContext* b = Frame().GetActiveBrowser();
  sender->setEnabled(b && MatchSource(b, QStringList{"Secs", "FoundSecurities"}) && Frame().ShowsSecurityRow(b));
}

void TViewActions::_TrdAccInfoUpdate(TKelContextAction* sender)
{
  // Disabled and hidden at each update, and the execute method below is empty.
  sender->setEnabled(false);
  sender->setVisible(false);
}

void TViewActions::_TrdAccInfoExecute(TKelContextAction*, IKelContext*) {}

void TViewActions::UserCashPrepare(TKelContextAction*, IKelContext* context)
{
  // For a user who is not an administrator the firm is removed from the context's own parameters,
  // so the view is not narrowed by it.
  if (!Frame().IsAdministrator() && context && context->Params())
    context->Params()->Delete(QStringLiteral("FIRMID"));
}

void TViewActions::UsTradesPrepare(TKelContextAction*, IKelContext*)
{
  // The report column of unsettled trades reads the reports, which stay loaded with the window.
  if (mdlReports)
    if (auto* r = qobject_cast<TKelBrowseAction*>(mdlReports->FindAction(QStringLiteral("Reports"))))
      if (Frame().GetMainStore() && Frame().GetMainStore()->FindTable(r->Table()))
        Frame().KeepTableLoaded(r->Table());
}

// Opens the browser of unique securities and moves its focus to the security the user was on.
void TViewActions::SecUniqExecute(TKelContextAction* sender, IKelContext* context)
{
  auto* action = qobject_cast<TKelBrowseAction*>(sender);
  if (!action)
    return;
  // The code has to be read before the browser opens, because opening may change which display is
  // active.
  QString secCode;
  IKelContext* d = Frame().GetActiveDisplay();
  // When the user is already in that browser, the code stays empty and its focus is left alone.
  if (d && !MatchSource(d, {QStringLiteral("SecUniq")})) {
    TKelParams p;
    p.Put(QStringLiteral("SECCODE"), QStringLiteral("%SECCODE"));
    Frame().MergeParams(p, d);
    secCode = p.AsString(QStringLiteral("SECCODE"));
    // A value still beginning with % means that the display had nothing to put in its place.
    if (secCode.startsWith(QLatin1Char('%')))
      secCode.clear();
  }
  // Runs whether or not a code was found; only the focusing below depends on it.
  if (IKelBrowseOpener* opener = TKelActionEnvironment::BrowseOpener())
    opener->OpenBrowse(action, context);
  if (secCode.isEmpty())
    return;
  // The active browser is asked for again and checked, since the opener may be absent or another
  // browser may be in front.
  auto* b = dynamic_cast<TfrBaseBrowse*>(Frame().GetActiveBrowser());
  if (!b || !MatchSource(b, {QStringLiteral("SecUniq")}) || !b->View())
    return;
  const int c = b->Table()->ColumnIndex(QStringLiteral("SECCODE"));
  if (c < 0)
    return;
  TKelRowHandle target;
  // Stops at the first row with the code. If no row has it, the handle stays invalid and the focus
  // is not moved.
  for (int i = 0; i < b->View()->Count() && !target.IsValid(); ++i)
    if (const TKelRecord r = b->View()->Record(i); r.AsString(c) == secCode)
      target = r.Handle();
  if (target.IsValid())
    b->SetFocusedHandle(target);
}
