// The main window's session: the store it creates, the user type, the data
// handlers and row observers, and what opening and closing a session does.

#include "cuAuctionActions.h"
#include "cuBankAccActions.h"
#include "cuMainForm.h"
#include "cuOrderActions.h"

#include "cuAccount.h"
#include "cuAuctionPacketDialog.h"
#include "cuBankAccIDCalculator.h"
#include "cuOTCT.h"
#include "cuPositionsModule.h"
#include "cuSettings.h"
#include "cuStorage.h"
#include "cuUserFirmJunction.h"
#include "krAccessManager.h"
#include "krAdministrationModule.h"
#include "krBankAccFilter.h"
#include "krBaseBrowse.h"
#include "krBrowseOpener.h"
#include "krConsts.h"
#include "krLayoutSheet.h"
#include "krLiquidationNettingDialog.h"
#include "krRelations.h"
#include "krReportsModule.h"
#include "krSettings.h"
#include "krSettingsConnections.h"
#include "krSignals.h"
#include "krTransport.h"
#include "krValueFormatters.h"
#include "qwLookup.h"

#include <QScopeGuard>

namespace {

constexpr quint32 kUserTypeClear = 0x2000000;  // clearing administrators' user type
constexpr quint32 kUserTypeTrade = 0x200000;   // trading administrators' user type
constexpr quint32 kAccessRiskTransfer = 0x40;  // access flag: risk transfers
constexpr quint32 kAccessCbAuctions = 0x80;    // access flag: central-bank auctions
// ComputeFirmCodes tests these two bits as one mask (0x6000): a firm type with either of them set
// keeps its full firm id as its code.
constexpr quint32 kFirmTypeNoShortCode = 0x2000 | 0x4000;

// A firm id's short code, when it has the shape of one.
QString ShortFirmCode(const QString& id)
{
  // An id shorter than seven characters, or one that does not begin with two letters, comes back
  // unchanged. The size test also makes the at(2) and mid(3, 4) reads further down fall inside the
  // string.
  if (id.size() < 7 || !id.at(0).isLetter() || !id.at(1).isLetter())
    return id;
  bool ok = false;
  // Five characters are checked, though the code takes nothing beyond index 6. So "MC00123A" is
  // returned whole, because "0123A" is not a number, while a seven-character id passes with the
  // four characters that are left.
  id.mid(3, 5).toInt(&ok);
  if (!ok)
    return id;
  // The result has five characters either way. "MC0012300000" has a digit third and gives "00123";
  // "MCX0123" has a letter there, so "0123" is padded to "00123". The two can therefore collide,
  // which ComputeFirmCodes settles.
  return id.at(2).isDigit() ? id.mid(2, 5) : QStringLiteral("0") + id.mid(3, 4);
}

// The part ShortFirmCode leaves out, used to tell equal short codes apart: "MC" for "MC0012300000"
// and "MCX" for "MCX0123". An id of one or two characters is returned whole.
QString FirmPrefix(const QString& id) { return id.size() > 2 && !id.at(2).isDigit() ? id.left(3) : id.left(2); }

}  // namespace

// Lets go of what the session set up on the store: windows, order hooks, the junction's store, row
// observers, calculators and the cached table and column pointers. The base handler comes last,
// when nothing listed here still refers to the store's tables. A new pointer cached from the store
// has to be cleared here too.
void TfmMain::OnVexalStoreReset(TDovrManager* sender, TKelStore* store)
{
  // The windows go before what they read (calculators, hooks, the junction's store).
  CloseUserLayout(this);
  // The replies still followed are the session's: they end with it, and nothing of the process keeps its clock.
  OtctResponseManager().Clear();
  // The default accounts found are the session's firms'.
  ClearAccountCache();
  fOrderActions->InstallOrderHooks(nullptr);
  if (fBrokerJoin)
    fBrokerJoin->SetStore(nullptr);
  // The vector owns the observers through unique_ptr, so clearing it destroys them and ends their
  // row callbacks.
  fRowObservers.clear();
  // Zero flags mean that no access bit is granted. They stay so until ApplyUserAccess reads the
  // row of the next session's user, so one user's rights do not carry over to another.
  AccessManager().SetFlags(0);
  AccessManager().SetFirmKind(0);
  DeleteCalculators();
  fOrdersColumns = fTradesColumns = fNegdealsColumns = fAllTradesColumns = {};
  cSecsCurrCode = cSecsPairCode = cSecsPairSuffix = nullptr;
  fFirmRelationsTable = fReportsTable = nullptr;
  // The lists hold row handles of this store's tables, so they would mean nothing in the next
  // store.
  fAwaitingSecurity.clear();
  TfmBaseMain::OnVexalStoreReset(sender, store);
}

void TfmMain::OnVexalStoreCreate(TDovrManager* sender, TKelStore* store)
{
  sender->SetMarketType(SupportedMarketTypes);
  // Goes from an action's name to the table it browses now. The result is null when the action is
  // missing or is not a browse action, when there is no main store, or when the store has no such
  // table, so callers must check it.
  auto tableOf = [this](const char* action) -> TKelTable* {
    auto* a = qobject_cast<TKelBrowseAction*>(SessionAction(action));
    return a && GetMainStore() ? GetMainStore()->FindTable(a->Table()) : nullptr;
  };
  auto setTable = [this](const char* action, const QString& table) {
    if (auto* a = qobject_cast<TKelBrowseAction*>(SessionAction(action)))
      a->SetTable(table);
  };
  // Whether the store has the RISK_ table decides which one the windows browse. Both names are set
  // explicitly, so an action switched to the RISK_ table in one session goes back to the plain one
  // in the next.
  const bool riskBankAcc = store && store->FindTable(QStringLiteral("RISK_BANKACC"));
  for (const char* a : {"BankAcc", "FirmBankAcc"})
    setTable(a, riskBankAcc ? QStringLiteral("RISK_BANKACC") : QStringLiteral("BANKACC"));
  const bool riskAssets = store && store->FindTable(QStringLiteral("RISK_ASSETS"));
  for (const char* a : {"Assets", "ProductSpreads", "ProductSpreadAssets"})
    setTable(a, riskAssets ? QStringLiteral("RISK_ASSETS") : QStringLiteral("ASSETS"));

  // The actions have their final tables before the framework's step. The lookups after it go
  // through those actions and GetMainStore().
  TfmBaseMain::OnVexalStoreCreate(sender, store);

  if (TKelTable* t = store ? store->FindTable(QStringLiteral("ENUM_BUYSELL")) : nullptr) {
    if (!t->FindColumn(QStringLiteral("INFORMATION"))) {
      // INFORMATION takes its size from DESCRIPTION: a length of 20 gives 20 * 3 + 4 = 64. Without
      // DESCRIPTION there is nothing to size it by, so the table stays as it is and the fact is
      // logged.
      TKelColumn* d = t->FindColumn(QStringLiteral("DESCRIPTION"));
      if (d)
        t->AddColumn(TKelColumnDef(QStringLiteral("INFORMATION"), dtString, d->Length() * 3 + 4));
      else
        LogOnce(QStringLiteral("TfmMain: ENUM_BUYSELL has no DESCRIPTION"));
    }
  }
  // The currency market's books carry no yield: where the book's table has one, it is shown without decimals.
  if (sender->HasMarketType(mtCurrency))
    if (TKelTable* book = tableOf("Orderbook"))
      if (TKelColumn* yield = book->FindColumn(QStringLiteral("YIELD")))
        yield->SetDisplayDecimals(0);
  fFirmRelationsTable = tableOf("FirmRelations");
  if (TKelTable* secs = tableOf("Secs")) {
    // OnVexalUserTypeKnown takes a set cSecsCurrCode as the sign that the securities have to be
    // loaded early. With no Secs table the three pointers keep the null that the store reset gave
    // them.
    cSecsCurrCode = secs->ColumnByName(QStringLiteral("FACEUNIT"));
    cSecsPairCode = secs->FindColumn(QStringLiteral("PAIR_CODE"));
    cSecsPairSuffix = secs->FindColumn(QStringLiteral("PAIR_SUFFIX"));
  }
  const bool trading = sender->HasMarketType(mtCurrency);
  auto calculator = [&](TKelTable* t) {
    if (!t || !TBankAccIDCalculator::NeededForTable(sender, t->Name()))
      return;
    try {
      // A calculator that cannot be built is logged and left out, and the session goes on without
      // it. Those that are built gather in fCalculators until DeleteCalculators is called at the
      // store reset.
      fCalculators->append(new TBankAccIDCalculator(sender, t));
    } catch (const EKelError& e) {
      LogOnce(e.Message());
    }
  };
  auto columns = [&](TCalculatedColumns& c, TKelTable* t) {
    try {
      c.Init(this, t);
    } catch (const EKelError& e) {
      // Init may have filled some of the columns before it threw. The set is emptied again so that
      // no half-filled one is used for calculating rows.
      c = {};
      LogOnce(QStringLiteral("TfmMain: %1").arg(e.Message()));
    }
  };
  // Orders, all trades, negotiated deals and transfer orders are set up for the currency market
  // alone. The Trades table gets its columns and calculator in each market type.
  if (trading) {
    columns(fOrdersColumns, tableOf("Orders"));
    calculator(tableOf("Orders"));
  }
  columns(fTradesColumns, tableOf("Trades"));
  calculator(tableOf("Trades"));
  if (trading) {
    columns(fAllTradesColumns, tableOf("AllTrades"));
    columns(fNegdealsColumns, tableOf("Negdeals"));
    calculator(tableOf("Negdeals"));
    calculator(tableOf("TransferOrders"));
  }
  // Installed last, when the calculated columns and calculators are in place. OnVexalStoreReset
  // takes the hooks off again by passing null.
  fOrderActions->InstallOrderHooks(store);
}

void TfmMain::OnVexalUserTypeKnown(TDovrManager* sender)
{
  TfmBaseMain::OnVexalUserTypeKnown(sender);
  // The loads below finish later, when the window may already be gone. Their callbacks hold this
  // weak pointer and do nothing once it is null.
  QPointer<TfmMain> self(this);
  // OnBankaccsLoaded of the framework has nothing to add yet.
  sender->LoadTable(QStringLiteral("BANKACC"), {}, true);
  sender->LoadTable(QStringLiteral("TRDACC"), {}, false);
  // The calculated values of orders, trades and deals read the securities, whichever window opens first.
  if (cSecsCurrCode)
    if (auto* secs = qobject_cast<TKelBrowseAction*>(FindAction(QStringLiteral("Secs"))))
      if (sender->GetMarket().Find(secs->Table()))
        sender->LoadTable(secs->Table());
  TKelContextAction* clientCodes = FindAction(QStringLiteral("FirmClientCodes"));
  // When the client codes window is missing or closed to this user, nothing else here would load
  // its table. It is loaded anyway, as the CLIENTCODE columns of other tables are about to look
  // their values up in it.
  if ((!clientCodes || !clientCodes->IsAccessible()) && sender->HasMarketType(mtCurrency) &&
      sender->GetMarket().Find(QStringLiteral("CLIENTCODES"))) {
    sender->LoadTableAndRefresh(QStringLiteral("CLIENTCODES"));
    if (TKelStore* store = GetMainStore())
      for (int i = 0; i < store->TableCount(); ++i) {
        TKelTable* t = store->Table(i);
        if (t->Name().startsWith(QLatin1String("SYS_PKT_"), Qt::CaseInsensitive))
          continue;
        // A column that already has a lookup keeps it; the rest are pointed at CLIENTCODES. The
        // check also makes a second pass over the same store harmless.
        if (TKelColumn* c = t->FindColumn(QStringLiteral("CLIENTCODE")); c && !c->HasLookup())
          c->SetForeignKey(QStringLiteral("CLIENTCODES"), QStringLiteral("CLIENTCODE"));
      }
  }
  if (auto* tt = qobject_cast<TKelBrowseAction*>(FindAction(QStringLiteral("TradeTime"))))
    if (sender->GetMarket().Find(tt->Table())) {
      const quint64 job = sender->LoadTable(tt->Table());
      // The table's default view keeps the load that fills it (kLoadJobProperty).
      if (TKelTable* t = GetMainStore() ? GetMainStore()->FindTable(tt->Table()) : nullptr)
        t->DefaultView()->setProperty(kLoadJobProperty, QVariant::fromValue(job));
    }
  if (TKelContextAction* all = FindAction(QStringLiteral("AllTrades"))) {
    TKelContextAction* trades = FindAction(QStringLiteral("Trades"));
    // An investor sees the AllTrades window under the caption of Trades. For others the saved
    // caption is put back, which matters when a different kind of user logs in after an investor
    // in the same process.
    all->SetCaption(AccessManager().AmI(QStringLiteral("Investor")) && trades ? trades->Caption()
                                                                              : fSavedAllTradesCaption);
  }
  if (AccessManager().AmI(QStringLiteral("TechCenter")))
    if (auto* fr = qobject_cast<TKelBrowseAction*>(FindAction(QStringLiteral("FirmRelations")))) {
      sender->LoadTable(fr->Table(), {}, false, [self](QObject* from, TVexalJob* job) {
        if (self)
          self->OnFirmRelationsLoaded(from, job);
      });
    }
  if (IsAdministrator() && fBrokerJoin) {
    // TechAdmin is tested first and gets both bits, 0x2000000 | 0x200000 = 0x2200000. ClearAdmin
    // gets the clearing bit alone, and any other administrator the trading bit.
    fBrokerJoin->SetUserMask(AccessManager().AmI(QStringLiteral("TechAdmin"))    ? kUserTypeClear | kUserTypeTrade
                             : AccessManager().AmI(QStringLiteral("ClearAdmin")) ? kUserTypeClear
                                                                                 : kUserTypeTrade);
    // This runs again in each session, so the old preferences are cleared before the two are
    // added; otherwise they would pile up.
    fBrokerJoin->PrefUserType().Clear();
    fBrokerJoin->PrefUserType().Add(kUserTypeTrade, 1);
    fBrokerJoin->PrefUserType().Add(kUserTypeClear, 2);
    // The exchange of the own firm and the firm codes need the rows of FIRMS.
    ConfigureJunction();
    // The call above works with whatever rows are there now. This load repeats it once the rows of
    // FIRMS have arrived, and a failed load leaves the first result standing.
    if (sender->GetMarket().Find(QStringLiteral("FIRMS")))
      sender->LoadTableAndRefresh(QStringLiteral("FIRMS"), {}, [self](QObject*, TVexalJob* job) {
        if (self && job->Success())
          self->ConfigureJunction();
      });
  }
  // The access flags and the firm kind come with the user's own row.
  if (sender->GetMarket().Find(QStringLiteral("USERS")))
    sender->LoadTableAndRefresh(QStringLiteral("USERS"), {}, [self](QObject*, TVexalJob* job) {
      if (self && job->Success())
        self->ApplyUserAccess();
    });
  if (TKelContextAction* wd = FindAction(QStringLiteral("WdOrdersCondition"))) {
    const bool admin = IsAdministrator();
    wd->Params().Put(QStringLiteral("FIRMID"), admin ? QStringLiteral("%FIRMID") : QStringLiteral("%%FIRMID"));
    wd->Params().Put(QStringLiteral("TRADERID"), admin ? QStringLiteral("%USERID") : QStringLiteral("%%USERID"));
  }
}

// Finds the user's own row in USERS, copies its flags and firm kind to the access manager, then
// decides again the actions that depend on them. It is called after USERS has loaded. If the
// table, its USERID column or the row is missing, it returns early and the access manager keeps
// what it had.
void TfmMain::ApplyUserAccess()
{
  TKelTable* users = GetMainStore() ? GetMainStore()->FindTable(QStringLiteral("USERS")) : nullptr;
  TKelColumn* id = users ? users->FindColumn(QStringLiteral("USERID")) : nullptr;
  if (!id || !DovrManager())
    return;
  TKelRecord own;
  users->ForEachRow([&](const TKelRecord& r) {
    // ForEachRow has no early way out here, so the IsValid test keeps the first match and skips
    // the comparison for the remaining rows.
    if (!own.IsValid() && r.AsString(id->Index()) == DovrManager()->GetUserID())
      own = r;
  });
  if (!own.IsValid())
    return;
  TAccessManager& am = AccessManager();
  if (TKelColumn* f = users->FindColumn(QStringLiteral("ACCESSFLAGS")))
    am.SetFlags(quint32(own.Value(f).toLongLong()));
  if (TKelColumn* k = users->FindColumn(QStringLiteral("FIRMKIND")))
    am.SetFirmKind(own.Value(k).toInt());
  // The actions that hang on the flags are checked again now that they are known.
  if (TKelContextAction* a = FindAction(QStringLiteral("RiskTransfer")))
    am.CheckActionPresence(a, (am.Flags() & kAccessRiskTransfer) != 0);
  // Two things are needed: auction statistics that report such auctions, and a user who is in
  // Maklers or has bit 0x80. Flags of 0xC0 open both risk transfers and these windows, 0x40 just
  // the transfers. InitializeDataHandlers holds the same condition, and the two must be changed
  // together.
  const bool cbAuctions = fCXStorage && fCXStorage->AuctStats() && fCXStorage->AuctStats()->HasNoCcpCbAuctions() &&
                          (am.MemberOf(QStringLiteral("Maklers")) || (am.Flags() & kAccessCbAuctions));
  for (const char* n : {"CbAuctions", "CbAuctLimits", "CbAuctNegdeals", "CbAuctOrders"})
    if (TKelContextAction* a = FindAction(QLatin1String(n)))
      am.CheckActionPresence(a, cbAuctions);
  if (mdlAdministration)
    mdlAdministration->CheckActionsPresence();
  if (mdlReports)
    mdlReports->CheckCustodianPresence();
}

// Gives the junction its exchange and store, then works out the firm codes. It can be called
// repeatedly: OnVexalUserTypeKnown does so before and after FIRMS is loaded. With the rows not
// there yet, the exchange is simply empty.
void TfmMain::ConfigureJunction()
{
  TKelStore* store = GetMainStore();
  if (!fBrokerJoin || !store || !DovrManager())
    return;
  QString exchange;
  if (TKelTable* firms = store->FindTable(QStringLiteral("FIRMS"))) {
    TKelColumn* id = firms->FindColumn(QStringLiteral("FIRMID"));
    TKelColumn* ex = firms->FindColumn(QStringLiteral("EXCHANGE"));
    // FindKey is given a single value, so the lookup makes sense only if FIRMID is the table's
    // whole key. With any other key the exchange stays empty.
    if (id && ex && firms->KeyColumns() == QVector<int>{id->Index()}) {
      const TKelRecord own = firms->FindKey({DovrManager()->GetFirmID()});
      if (own.IsValid())
        exchange = own.AsString(ex->Index());
    }
  }
  try {
    fBrokerJoin->SetExchange(exchange);
    fBrokerJoin->SetStore(store);
  } catch (const EKelError& e) {
    LogOnce(QStringLiteral("TfmMain: the user and firm junction is off: %1").arg(e.Message()));
    // A junction that failed half way is detached from the store, and the firm codes are left as
    // they were.
    fBrokerJoin->SetStore(nullptr);
    return;
  }
  ComputeFirmCodes();
  // The exchange is dropped only after ComputeFirmCodes, which compares each firm's exchange with
  // it. Cleared earlier, it would be compared as an empty string and the firms of "VEXL" would
  // keep their long ids.
  if (fBrokerJoin->Exchange() == QLatin1String("VEXL"))
    fBrokerJoin->SetExchange(QString());
}

// Works in three passes: write the plain codes and count them, plan a prefixed code for those that
// collide, then write the final ones. "MC0012300000" and "MCX0123" both give "00123" and become
// "00123_MC" and "00123_MCX". "MC0012300000" and "MC0012345000" would both become "00123_MC", so
// each of them gets its whole id.
void TfmMain::ComputeFirmCodes()
{
  TCXFirms* firms = fCXStorage ? fCXStorage->Firms() : nullptr;
  if (!firms || !firms->Table())
    return;
  TKelTable* t = firms->Table();
  const QString exchange = fBrokerJoin ? fBrokerJoin->Exchange() : QString();
  // Each row is posted twice below. The controls are held for the whole run, and the scope guard
  // releases them on every way out, an exception included.
  t->FreezeControls();
  const auto unlock = qScopeGuard([t] { t->UnlockControls(); });
  QHash<QString, int> counts;
  // The ids are taken once, so all three passes see the same rows in the same order while those
  // rows are being edited.
  const QVector<quint32> ids = t->RowIds();
  for (quint32 id : ids) {
    TKelRecord r = t->Edit(id);
    const QString firm = r.AsString(firms->cFirmID->Index());
    const quint32 type = quint32(r.Value(firms->cFirmType).toLongLong());
    // Only firms of the junction's own exchange are shortened. With no junction, or with an empty
    // exchange, that means the firms whose own exchange is empty.
    const bool shorten = !(type & kFirmTypeNoShortCode) && r.AsString(firms->cExchange->Index()) == exchange;
    const QString code = shorten ? ShortFirmCode(firm) : firm;
    // The code is always rebuilt from the firm id, over whatever an earlier run left. A second run
    // therefore does not add a prefix to a code that already has one.
    r.SetValue(firms->cFirmCode->Index(), code);
    r.Post();
    ++counts[code];
  }
  // Codes still shared after the prefix is added fall back to the whole id, so every code stays unique.
  QHash<QString, int> second;
  // The new codes are held here and not written yet: whether one is shared is known only after the
  // second pass has counted them all.
  QHash<quint32, QString> next;
  for (quint32 id : ids) {
    const TKelRecord r = t->Record(id);
    const QString code = r.AsString(firms->cFirmCode->Index());
    const QString firm = r.AsString(firms->cFirmID->Index());
    const QString out = counts.value(code) > 1 ? QStringLiteral("%1_%2").arg(code, FirmPrefix(firm)) : code;
    next.insert(id, out);
    ++second[out];
  }
  for (quint32 id : ids) {
    QString out = next.value(id);
    TKelRecord r = t->Edit(id);
    if (second.value(out) > 1)
      out = r.AsString(firms->cFirmID->Index());
    r.SetValue(firms->cFirmCode->Index(), out);
    r.Post();
  }
}

// Decides which actions exist for this session from the transactions, tables, columns, user role
// and profile, then attaches the row observers and the broker reference formatters. Order matters
// within it: some decisions read the result of earlier ones, and the observers look at which
// actions are accessible.
void TfmMain::InitializeDataHandlers(TDovrManager* manager, TKelStore* store)
{
  TAccessManager& am = AccessManager();
  auto act = [this](const char* name) { return SessionAction(name); };
  auto hasTransaction = [manager](const char* name) {
    return manager->GetTransactions().Find(QLatin1String(name)) != nullptr;
  };
  auto accessible = [&](const char* action, bool allowed) {
    if (TKelContextAction* a = act(action))
      am.UpdateAccessible(a, allowed);
  };
  accessible("SetFirmLimitInternal", hasTransaction("SET_LIMIT2"));
  accessible("SetUserCashLimit", hasTransaction("USERCASHLIMIT"));
  accessible("Partners", hasTransaction("SET_FIRMRELATION"));

  auto tableOf = [&](const char* action) -> TKelTable* {
    auto* a = qobject_cast<TKelBrowseAction*>(FindAction(QLatin1String(action)));
    return a && store ? store->FindTable(a->Table()) : nullptr;
  };
  auto hasColumn = [&](const char* action, const char* column) {
    TKelTable* t = tableOf(action);
    return t && t->FindColumn(QLatin1String(column));
  };
  TCXProfile* profile = Settings() ? Settings()->GetProfile() : nullptr;
  const bool admin = IsAdministrator();
  // A POSNGROUP column in the Positions table switches the whole set of windows: with it the PosBy
  // windows are offered, without it the plain position windows.
  const bool grouped = hasColumn("Positions", "POSNGROUP");
  // Administrators get the windows of own positions only if the profile loads all positions. With
  // that option off and grouped positions, an administrator gets FirmPosByLimits but not
  // PosByLimits. VexalSessionOpened follows the same option when it sets the FIRMID fields.
  const bool ownVisible = !admin || (profile && profile->LoadAllPositions());
  const bool settlement = tableOf("BankAcc") != nullptr;
  const bool special = admin || AmIFederalTreasury();
  // The framework's own step checks every action's table again; the terminal's
  // decisions are applied once more after it, so an action kept out stays out.
  QList<QPair<QPointer<TKelContextAction>, bool>> decided;
  // Applies a decision at once and also records it for the second round after the framework's
  // step. Names with no action are skipped, and the QPointer covers an action deleted in between.
  auto presence = [&](std::initializer_list<const char*> names, bool present) {
    for (const char* n : names)
      if (TKelContextAction* a = act(n)) {
        am.CheckActionPresence(a, present);
        decided.append({QPointer<TKelContextAction>(a), present});
      }
  };
  // Reads the mark an action has now, so it must be called after the presence line that decides
  // that action.
  auto foundPresent = [&](const char* name) {
    TKelContextAction* a = FindAction(QLatin1String(name));
    return a && a->PresenceMark() == pmPresent;
  };
  presence({"Positions"}, !grouped && ownVisible);
  presence({"SecPos", "FirmPositions", "FirmSecPos"}, !grouped);
  presence({"Provision", "FirmProvision", "Turnover"}, true);
  presence({"BankAcc", "FirmBankAcc", "CalcPlannedOps", "CalcWdAssetsMultipleCurrs", "CalcWdAssetsSingleCurr"},
           settlement);
  presence({"PosByLimits", "PosByAssets", "PosBySecs"}, grouped && ownVisible);
  presence({"PosBySwap"}, grouped && ownVisible && special);
  presence({"FirmPosByLimits", "FirmPosByAssets", "FirmPosBySecs", "RmPriceRange"}, grouped);
  presence({"FirmPosBySwap"}, grouped && special);
  presence({"PriceLimits"}, store && store->FindTable(QStringLiteral("PRICEMOVELIMIT")));
  presence({"RmPosn"}, ownVisible);
  presence({"FirmRmPosn"}, true);
  // Read after RmPosn has been decided just above; the two hold windows below follow it.
  const bool rmPosnPresent = foundPresent("RmPosn");
  presence({"RmHold"}, ownVisible && rmPosnPresent);
  presence({"FirmRmHold"}, rmPosnPresent);
  presence({"RmHoldDetl"}, ownVisible);
  presence({"FirmRmHoldDetl", "AuctStats"}, true);
  // The flags are 0 from the store reset until ApplyUserAccess has read the user's row. That
  // method then checks this action again with the real value.
  presence({"RiskTransfer"}, (am.Flags() & kAccessRiskTransfer) != 0);
  presence({"ProductSpreads"}, hasColumn("ProductSpreads", "ASSETTYPE"));
  presence({"ProductSpreadAssets"}, hasColumn("ProductSpreadAssets", "GROUPASSET"));
  presence({"RmProductSpread"}, foundPresent("ProductSpreads"));

  // Multi-line transfer information.
  bool tranInfo = false;
  for (const char* a : {"TransferOrders", "Transfers"})
    if (TKelTable* t = tableOf(a))
      if (TKelColumn* c = t->FindColumn(QStringLiteral("TRANINFO"))) {
        // One of the two tables having TRANINFO is enough to offer TransferInfo; each column found
        // gets its own formatter.
        c->SetFormatter(TMultilineFormatter());
        tranInfo = true;
      }
  presence({"TransferInfo"}, tranInfo);
  presence({"AuctionPacket"}, TdlgAuctionPacket::Available(manager, IsAdministrator()));
  // The same condition as in ApplyUserAccess, which applies it again when the flags arrive. Keep
  // the two alike.
  const bool cbAuctions = fCXStorage && fCXStorage->AuctStats() && fCXStorage->AuctStats()->HasNoCcpCbAuctions() &&
                          (am.MemberOf(QStringLiteral("Maklers")) || (am.Flags() & kAccessCbAuctions));
  presence({"CbAuctions", "CbAuctLimits", "CbAuctNegdeals", "CbAuctOrders"}, cbAuctions);
  presence({"RiskFirms", "RiskTrades", "RiskUsers", "RiskFirmUsers", "UsTrades"}, true);
  if (mdlReports) {
    auto* reports = qobject_cast<TKelBrowseAction*>(mdlReports->FindAction(QStringLiteral("Reports")));
    const bool reportsTable = reports && store && store->FindTable(reports->Table());
    auto reportPresence = [&](std::initializer_list<const char*> names, bool present) {
      for (const char* n : names)
        if (TKelContextAction* a = mdlReports->FindAction(QLatin1String(n))) {
          am.CheckActionPresence(a, present);
          decided.append({QPointer<TKelContextAction>(a), present});
        }
    };
    // The report windows are the module's to decide, unless there is no report table at all.
    if (!reportsTable)
      reportPresence({"Reports", "SentReports", "ReceivedReports"}, false);
    reportPresence({"ReportView", "ReportViewSent", "ReportViewRecv", "ReportWd", "ReportWdAll", "ReportWdPkt",
                    "AdminWdFirmReports"},
                   reportsTable && manager->HasMarketType(mtCurrency));
  }

  TfmBaseMain::InitializeDataHandlers(manager, store);
  for (const auto& [a, present] : decided)
    if (a)
      am.CheckActionPresence(a, present);

  // Comes after the decisions have been applied for the second time, because an observer is
  // attached only where the action is accessible.
  AttachRowObservers(manager);

  // The broker reference of the order and negotiated-deal transactions.
  for (const char* name : {"COMPLEX_NEGDEAL", "COMPLEX_NEGDEAL_SWAP", "NEGDEAL", "NEGDEAL_SWAP", "OPR_NEGDEAL",
                           "OPR_NEGDEAL_SWAP", "ORDER", "ORDER_SWAP", "OPR_ORDER", "OPR_ORDER_SWAP", "COMPLEX_TRANSFER",
                           "OPR_COMPLEX_TRANSFER", "RISK_TRANSFER"})
    if (auto* m = dynamic_cast<TVexalMessageEx*>(manager->GetTransactions().Find(QLatin1String(name))))
      m->AddValueFormatter(CreateValueFormatter(&FormatBrokerRef));
}

// Builds one observer for each watched table and hands its rows to this window: calculated values
// first, then the handler for that kind of row. It needs the store's columns from
// OnVexalStoreCreate and the actions' access as already decided.
void TfmMain::AttachRowObservers(TDovrManager* manager)
{
  // Calling this again replaces the observers, so no row is handled twice.
  fRowObservers.clear();
  QPointer<TfmMain> self(this);
  // Returns whether an observer was attached. It is false when the action is missing or not
  // accessible, or when the market has no message for its table; the negotiated deals use that to
  // fall back on another action.
  auto attach = [&](const char* action, bool check, auto&& onRow, std::function<bool(TfmMain*)> refresh = {}) -> bool {
    auto* a = qobject_cast<TKelBrowseAction*>(FindAction(QLatin1String(action)));
    if (!a || (check && !a->IsAccessible()))
      return false;
    TVexalMessage* m = manager->GetMarket().Find(a->RequiredTable());
    if (!m)
      return false;
    TMessageObserver::TRefreshEvent onRefresh;
    // Without a refresh function the event stays empty. With one, its answer decides whether the
    // refresh is required, and "required" is left untouched if the window is gone.
    if (refresh)
      onRefresh = [self, refresh](TVexalMessage*, quint64, bool& required) {
        if (self)
          required = refresh(self.data());
      };
    auto o = std::make_unique<TMessageObserver>(
        [self, onRow](TVexalMessage* msg, TKelRecord& r, int reason, int moment, unsigned flags) {
          if (self)
            onRow(self.data(), msg, r, reason, moment, flags);
        },
        onRefresh);
    o->Attach(m);
    fRowObservers.push_back(std::move(o));
    return true;
  };
  // The row handlers of the grids are to come; the calculated values are theirs at moment 0 already.
  auto calc = [](TfmMain* w, TVexalMessage*, TKelRecord& r, int reason, int moment, unsigned) {
    // Moment 0 computes; moment 1 of an insert keeps a row whose security has not come yet.
    if (reason == 2 || moment > 1 || (moment == 1 && reason != 0))
      return;
    // What gets this far is an insert (reason 0) at moments 0 and 1, and any other reason except 2
    // at moment 0.
    const TCalculatedColumns* c = w->CalculatedColumnsOf(r.Table());
    if (!c)
      return;
    if (moment == 0) {
      c->Calculate(r);
      return;
    }
    // Rows may come before their security (tables load side by side): computed when it comes
    // (kept once, at the insert, so a stream of updates adds nothing).
    const QString board = r.AsString(c->cSecBoard->Index());
    // The unit separator keeps the pairs apart: board "AB" with code "C" and board "A" with code
    // "BC" would otherwise share the key "ABC". Whoever looks a security up in fAwaitingSecurity
    // must build the key in the same way.
    const QString code = r.AsString(c->cSecCode->Index());
    if (!w->FindSecurity(board, code).IsValid())
      w->fAwaitingSecurity[board + QLatin1Char('\x1f') + code].append(r.Table()->Handle(r.RowId()));
  };
  // No exception leaves a row handler: it is logged and the stream goes on.
  auto negdeals = [calc](TfmMain* w, TVexalMessage* m, TKelRecord& r, int reason, int moment, unsigned flags) {
    // The calculation goes first, so at moment 0 the handler below sees the row with its
    // calculated values.
    calc(w, m, r, reason, moment, flags);
    Guarded(
        "TfmMain row handler", [&] { w->OnNegdealsRowChanged(r, reason, moment); }, LogGuardFailure);
  };
  auto trades = [calc](TfmMain* w, TVexalMessage* m, TKelRecord& r, int reason, int moment, unsigned flags) {
    calc(w, m, r, reason, moment, flags);
    Guarded(
        "TfmMain row handler", [&] { w->OnTradesRowChanged(r, reason, moment); }, LogGuardFailure);
  };
  auto indexes = [](TfmMain* w, TVexalMessage*, TKelRecord& r, int reason, int moment, unsigned flags) {
    Guarded(
        "TfmMain row handler", [&] { w->OnIndexesRowChanged(r, reason, moment, flags); }, LogGuardFailure);
  };
  auto none = [](TfmMain*, TVexalMessage*, TKelRecord&, int, int, unsigned) {};
  // The received deals are observed only when no observer could be attached through Negdeals, so
  // at most one of the two is active.
  if (!attach("Negdeals", true, negdeals, [](TfmMain* w) { return w->OnNegdealsRefresh(); }))
    attach("ReceivedNegdeals", true, negdeals, [](TfmMain* w) { return w->OnNegdealsRefresh(); });
  attach("Indexes", true, indexes);
  attach("Orders", true, calc);
  attach("Trades", true, trades, [](TfmMain* w) { return w->OnTradesRowRefresh(); });
  attach("AllTrades", true, calc);
  fReportsTable = nullptr;
  if (mdlReports)
    if (auto* r = qobject_cast<TKelBrowseAction*>(mdlReports->FindAction(QStringLiteral("Reports"))))
      fReportsTable = GetMainStore() ? GetMainStore()->FindTable(r->Table()) : nullptr;
  // Only the refresh answer is wanted here; the rows themselves need no handling.
  attach("UsTrades", true, none, [](TfmMain* w) { return w->OnUsTradesRefresh(); });
  attach("TradeTime", true, [](TfmMain* w, TVexalMessage*, TKelRecord& r, int reason, int moment, unsigned) {
    w->AuctionActions().OnTradeTimeRowChanged(r, reason, moment);
  });
}

// The firm tables follow the firms window: the firm views open from it with
// its firm, the others take its firm as a criterion.
void TfmMain::AddFirmRelations()
{
  TMasterPeer* firms = FirmMasterPeer();
  if (!firms)
    return;
  const QString firm = QStringLiteral("FIRMID");
  for (const char* peer :
       {"FirmUsers", "FirmPerms", "FirmBankAcc", "FirmBankUse", "FirmTrdAcc", "FirmPositions", "FirmProvision",
        "FirmPosByLimits", "FirmPosByAssets", "FirmPosBySecs", "FirmPosBySwap", "FirmRmHold", "FirmRmPosn",
        "FirmRmHoldDetl", "FirmSecPos", "FirmClientCodes", "RiskFirmUsers"})
    firms->Add(QLatin1String(peer), firm, rkOpen, poStorable, prEqual);
  const std::pair<const char*, const char*> filtered[] = {
      {"Orders", "FIRMID"},
      {"SecOrders", "FIRMID"},
      {"Trades", "FIRMID"},
      {"TradesReport", "FIRMID"},
      {"SecTrades", "FIRMID"},
      {"SecPos", "FIRMID"},
      {"Negdeals", "FROMFIRMID;FIRMID;CPFIRMID"},
      {"SentNegdeals", "FROMFIRMID;FIRMID"},
      {"ReceivedNegdeals", "CPFIRMID"},
      {"Transfers", "FIRMID"},
      {"TransferOrders", "FIRMID"},
      {"Users", "FIRMID"},
      {"Positions", "FIRMID"},
      {"Provision", "FIRMID"},
      {"TrdAcc", "FIRMID"},
      {"BankAcc", "FIRMID"},
      {"BankUse", "FIRMID"},
      {"PosByLimits", "FIRMID"},
      {"PosByAssets", "FIRMID"},
      {"PosBySecs", "FIRMID"},
      {"PosBySwap", "FIRMID"},
      {"RmHold", "FIRMID"},
      {"RmPosn", "FIRMID"},
      {"RmHoldDetl", "FIRMID"},
      {"Permissions", "FIRMID"},
      {"UserTrdAcc", "FIRMID"},
      {"UsTrades", "FIRMID"},
      {"RiskTrades", "FIRMID"},
      {"RiskUsers", "FIRMID"},
  };
  for (const auto& [peer, fields] : filtered)
    firms->Add(QLatin1String(peer), QLatin1String(fields), rkFilter, poStorable | poCriteria, prEqual);
  if (IsAdministrator()) {
    // The relation comes from the list above, and the pointer is used without a check, so
    // "ReceivedNegdeals" has to stay in that list.
    TMasterRelation* received = firms->Find(QStringLiteral("ReceivedNegdeals"));
    received->Params.Need(QStringLiteral("DEALNO")).SetValue(-1);
    // Only the storable bit is taken away; poCriteria, set with it in the loop above, stays.
    received->Options &= ~unsigned(poStorable);
    received->Relation = prEqual;
  }
}

// Prepares the window for the new session in a fixed order: filters and relations, toolbars,
// signals and menu first, then the framework's own step, and only then the windows that are opened
// again and the default layout, which can count on all of that.
void TfmMain::VexalSessionOpened()
{
  ApplySwapTexts();
  QPointer<TfmMain> self(this);
  // The rows may come after the session opens: the texts follow them.
  if (DovrManager() && DovrManager()->GetMarket().Find(QStringLiteral("ENUM_BUYSELL")))
    DovrManager()->LoadTableAndRefresh(QStringLiteral("ENUM_BUYSELL"), {}, [self](QObject*, TVexalJob* job) {
      if (self && job->Success())
        self->ApplySwapTexts();
    });
  TGlobalFilter& firmFilter = FirmFilter();
  // A filter of the last session lets its windows go before the new session starts without it.
  if (firmFilter.Active && GetFirmFilter())
    GetFirmFilter()->FilterBy(QVariant());
  firmFilter.Active = false;
  firmFilter.Param.SetValue(QVariant());
  AddFirmRelations();

  TCXProfile* profile = Settings() ? Settings()->GetProfile() : nullptr;
  // For administrators the FIRMID fields of these four tables carry vfLoadAll exactly when the
  // profile loads all positions. The flag is cleared as well as set, so a changed profile takes
  // effect in the next session.
  if (IsAdministrator() && DovrManager())
    for (const char* n : {"Positions", "RmHold", "RmPosn", "RmHoldDetl"})
      if (auto* a = qobject_cast<TKelBrowseAction*>(FindAction(QLatin1String(n))))
        if (TVexalMessage* m = DovrManager()->GetMarket().Find(a->RequiredTable()))
          if (TVexalField* f = m->FindField(QStringLiteral("FIRMID")))
            f->SetFlags(vfLoadAll, profile && profile->LoadAllPositions());

  // The securities masters and the index master.
  TRelationsManager& relations = TRelationsManager::Instance();
  const QString secFields = QStringLiteral("SECBOARD,SECCODE");
  for (const char* master : {"Secs", "FoundSecurities"}) {
    TMasterPeer* m = relations.RegisterMaster(QLatin1String(master), secFields);
    for (const char* peer :
         {"AggTradesChart", "Orderbook", "SecOrders", "SecTrades", "SettleCodes", "Negdealbook", "NegdealbookAgg"})
      m->Add(QLatin1String(peer), secFields, rkOpen, poStorable, prEqual);
  }
  // The field lists are paired by position: INDEXBOARD goes to the chart's SECBOARD and INDEXCODE
  // to its SECCODE.
  relations.RegisterMaster(QStringLiteral("Indexes"), QStringLiteral("INDEXBOARD,INDEXCODE"))
      ->Add(QStringLiteral("AggTradesChart"), secFields, rkOpen, poStorable, prEqual);

  // Toolbars by component name; a missing one is named once.
  auto bar = [this](const char* name) -> QWidget* {
    QWidget* w = findChild<QWidget*>(QLatin1String(name));
    if (!w)
      LogOnce(QStringLiteral("TfmMain: no toolbar %1").arg(QLatin1String(name)));
    return w;
  };
  QWidget* admin = bar("AdminActionsToolbar");
  QWidget* actions = bar("ActionsToolbar");
  QWidget* bankAcc = bar("BankAccFilterToolbar");
  const bool adminVisible = AccessManager().MemberOf(QStringLiteral("Operators"));
  if (admin)
    admin->setVisible(adminVisible);
  for (QWidget* w : {actions, bar("TablesToolbar"), bar("FirmTablesToolbar")})
    if (w)
      w->setVisible(true);
  const bool bankAccVisible = ActionAccessible(QStringLiteral("FilterByBankAcc"));
  if (bankAcc) {
    bankAcc->setVisible(bankAccVisible);
    bankAcc->setEnabled(bankAccVisible);
    ToolbarManager().ResetVisible(bankAcc, bankAccVisible);
  }
  for (QWidget* w : {admin, actions})
    if (w) {
      // isVisibleTo asks whether the toolbar would show if the main window did. A plain isVisible
      // would be false for both while the main window itself is hidden.
      w->setEnabled(w->isVisibleTo(this));
      ToolbarManager().ResetVisible(w, w->isVisibleTo(this));
    }

  // Signals that cannot fire for this user stay off in the profile.
  if (auto* sig = profile ? dynamic_cast<TCXSignalSettings*>(profile->SignalSettings()) : nullptr) {
    if (!ActionAccessible(QStringLiteral("ReceivedNegdeals")) && sig->SignalNegdeals())
      sig->SignalNegdeals()->SwitchOff();
    // Both trade signals depend on the Trades action, so both go off with it.
    if (!ActionAccessible(QStringLiteral("Trades"))) {
      if (sig->SignalSystemTrades())
        sig->SignalSystemTrades()->SwitchOff();
      if (sig->SignalNegdealTrades())
        sig->SignalNegdealTrades()->SwitchOff();
    }
  }
  PlacePacketMenuItem();
  // Cleared before the setup call, so that the mode of the last session is not carried into this
  // one.
  fReceivedNegdealsMode = false;
  SetupReceivedNegdealsMode();
  if (ActionAccessible(QStringLiteral("FilterByBankAcc")))
    fBankAccActions->SetupBankAccFiltering();

  TfmBaseMain::VexalSessionOpened();
  // Windows open over a reconnect load again under the new session (before
  // the default layout opens any of its own).
  if (fBrowseOpener)
    fBrowseOpener->ReopenBrowseWindows();

  if (DovrManager() && DovrManager()->HasMarketType(mtCurrency)) {
    if (DovrManager()->GetMarket().Find(QStringLiteral("SETTLECODES")))
      DovrManager()->LoadTable(QStringLiteral("SETTLECODES"));
    if (DovrManager()->GetMarket().Find(QStringLiteral("AUCTSTATS")))
      DovrManager()->LoadTableAndRefresh(QStringLiteral("AUCTSTATS"));
  }
  if ((Options() & moDefaultSheet) && profile) {
    // The profile remembers how far the default layout got: 0 or less loads it, 1 updates it, and
    // 2 leaves it alone. As 2 is stored afterwards, later sessions of the same profile do not
    // bring the sheet back.
    const int state = profile->DefaultLayoutPageLoaded();
    if (state <= 0 && mdlPositions)
      mdlPositions->LoadDefaultLayoutSheet(QStringLiteral("Norpal_default_layout"), QString(), false);
    else if (state == 1 && mdlPositions)
      mdlPositions->UpdateDefaultLayoutSheet(QStringLiteral("Norpal_default_layout"), QString());
    profile->SetDefaultLayoutPageLoaded(2);
  }
}

void TfmMain::VexalSessionClosed(bool byUser)
{
  // The framework closes its side first. The toolbars hidden next are shown again by
  // VexalSessionOpened, as far as the new user may have them.
  TfmBaseMain::VexalSessionClosed(byUser);
  // The actions toolbar stays: Connect is on it.
  for (const char* n : {"BankAccFilterToolbar", "FirmTablesToolbar", "TablesToolbar", "AdminActionsToolbar"})
    if (QWidget* w = findChild<QWidget*>(QLatin1String(n)))
      w->hide();
  fOrderActions->OrdersSessionClosed();
  fBankAccActions->SessionClosed();
}

void TfmMain::VexalConnectionClosed()
{
  TfmBaseMain::VexalConnectionClosed();
  // Cancelled before the caption is refreshed, so that the new text is made with the netting
  // already over.
  TdlgLiquidationNetting::Cancel();
  RefreshCaption();  // the caption loses the netting status with the mode
}

void TfmMain::TradeEngineReady()
{
  TfmBaseMain::TradeEngineReady();
  // The rest concerns the risk market only, and it needs a store to work on.
  if (!DovrManager() || !DovrManager()->HasMarketType(mtRisk) || !GetMainStore())
    return;
  constexpr quint16 kOptionMarketsRow = 0x0020;
  if (Options() & kOptionMarketsRow)
    if (TKelTable* t = GetMainStore()->FindTable(QStringLiteral("MARKETS"))) {
      // The table is emptied first, so repeated calls leave one row and not several. If adding the
      // row fails, the error is logged and the session goes on.
      t->Empty();
      try {
        TKelRecord r = t->Append();
        r.SetValue(QStringLiteral("MARKETID"), QStringLiteral("CURR"));
        r.SetValue(QStringLiteral("MARKETNAME"), QStringLiteral("Валютный рынок"));
        r.SetValue(QStringLiteral("STATUS"), QStringLiteral("A"));
        r.SetValue(QStringLiteral("LATNAME"), QStringLiteral("Currency market"));
        r.Post();
      } catch (const EKelError& e) {
        LogOnce(QStringLiteral("TfmMain: MARKETS row not added: %1").arg(e.Message()));
      }
    }
  if (TKelTable* boards = GetMainStore()->FindTable(QStringLiteral("BOARDS")))
    if (TKelColumn* c = boards->FindColumn(QStringLiteral("VALTODAY")))
      c->SetVisible(false);
}
