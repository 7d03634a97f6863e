/*
 * Runs the RFS service inside the terminal: it registers the service's windows, dialogs and
 * validators, opens its session, raises a signal for incoming auctions, enables its actions and
 * colours its grids. Broadcasts and connection events arrive in an order the code does not rely
 * on, so the setup methods test their own preconditions and are called from both sides. Creating
 * the store builds the table storage and the filter that defines an incoming auction; row
 * observers then feed the signal manager and learn from the user's own row whether he is a
 * liquidity provider. That state, fLQProvider, decides about sounds, the signal and the maker's
 * actions. Resetting the store drops the filter and the storage and makes the state unknown again.
 */
#include "krRFSModule.h"

#include "krAccessManager.h"
#include "krActions.h"
#include "krBaseChild.h"
#include "krBaseMainForm.h"
#include "krDovrManager.h"
#include "krErrors.h"
#include "krMarketNow.h"
#include "krQorClient.h"
#include "krRFSActionNames.h"
#include "krRFSDialogs.h"
#include "krRFSDisplayFrame.h"
#include "krRFSHelpers.h"
#include "krRFSMakerFrame.h"
#include "krRFSTransMakerDialog.h"
#include "krRFSValidator.h"
#include "krRelations.h"
#include "krSettings.h"
#include "krSettingsConnections.h"
#include "krSignals.h"
#include "krTranslator.h"
#include "krTransport.h"
#include "qwGrid.h"
#include "qwKelGrid.h"
#include "qwParamsFilter.h"
#include "qwStyle.h"
#include "qwVariant.h"

#include <QApplication>
#include <QDebug>
#include <QLabel>
#include <QMenu>
#include <QWidget>

TmdlRFS* mdlRFS = nullptr;
// Written by RfsMakerDialogPrepare; zero stands for no auction.
qint64 TmdlRFS::AuctionIDHint = 0;

namespace {

// Names both the registered product defaults and the session's store, so the two must stay the
// same text.
const QString kStoreName = QStringLiteral("RFS");

constexpr int kSignalNumber = 500;

// Null when the module has no action of that name or when it is not a browse action; callers test
// the result before touching the colours.
TKelBrowseAction* BrowseAction(const TmdlRFS* module, const QString& name)
{
  return qobject_cast<TKelBrowseAction*>(module->FindAction(name));
}

}  // namespace

TmdlRFS::TmdlRFS(QObject* owner) : TmdlBasePlugin(owner)
{
  setObjectName(QStringLiteral("mdlRFS"));
  SetModuleName(QStringLiteral("RFS service"));
  SetModuleDescription(QStringLiteral("Request for Stream FX service"));
  SetModuleMenuCaption(QStringLiteral("RFS"));
  fSignalDescription = QStringLiteral("Received Requests from Stream");
  LoadForm(QStringLiteral(":/forms/mdlRFS.xml"), &TmdlRFS::staticMetaObject);
}

TmdlRFS::~TmdlRFS()
{
  // The session goes while the module is still whole, because freeing it detaches the row
  // observers that call back into this object.
  FreeSession();
  // The signal's event points at the module's own item: it goes first.
  TSignalManager::Instance().DeleteEvent(RfsAction::RfsIncomingAuctions);
  UnregisterDefaults();
  // The texts RegisterPlugins added go with the module: a dropped plug-in leaves none behind.
  Translator().RemovePackageLanguages(QStringLiteral(":/krRFS"));
  // Cleared only if it still points here, so destroying one instance does not wipe a pointer to
  // another.
  if (mdlRFS == this)
    mdlRFS = nullptr;
}

void TmdlRFS::StatusPanelDoubleClick() { ShowConnectionInfo(Client()); }

// This accessor and the four after it return null until ServiceStoreCreated has built the storage
// and again after ServiceStoreReset, so callers must test the result.
TRfsSecsTable* TmdlRFS::SecsTable() const { return fStorage ? fStorage->Securities() : nullptr; }
TRfsAuctionsTable* TmdlRFS::AuctionsTable() const { return fStorage ? fStorage->Auctions() : nullptr; }
TRfsQuotebookTable* TmdlRFS::QuotebookTable() const { return fStorage ? fStorage->Quotebook() : nullptr; }
TRfsQuotesTable* TmdlRFS::QuotesTable() const { return fStorage ? fStorage->Quotes() : nullptr; }
TRfsTradesTable* TmdlRFS::TradesTable() const { return fStorage ? fStorage->Trades() : nullptr; }

// ---- Broadcasts

void TmdlRFS::HandleBroadcast(TBroadcast& broadcast)
{
  // Start, end and the default sheet are the plug-in base's (ModuleStarted, ModuleEnding).
  TmdlBasePlugin::HandleBroadcast(broadcast);
  switch (broadcast.Kind()) {
  case bkSetupSignals:
    SetupSignals(broadcast.Flag() != 0);
    break;
  case bkLoadSignalTables:
    LoadSignalTables();
    break;
  case bkConnected:
    // Once connected, a user without access to the incoming auctions gets the signal switched off,
    // whatever his settings held.
    if (fSignalAuctions && !AccessibleAction(RfsAction::RfsIncomingAuctions))
      fSignalAuctions->SwitchOff();
    break;
  case bkPrepareDrawing:
    PrepareDrawing();
    break;
  case bkDataHandlers:
    InitializeDataHandlers();
    break;
  case bkRelations:
    RegisterRelations(broadcast);
    break;
  case bkRegisterSignals:
    // Created once and then kept: SetupSignal is given the raw pointer to this object, so a
    // repeated broadcast must not replace it.
    if (!fSignalAuctions)
      fSignalAuctions = std::make_unique<TSignalItemSettings>(QStringLiteral("SignalRFSAuctions"), fSignalDescription);
    break;
  default:
    break;
  }
}

void TmdlRFS::RegisterRelations(TBroadcast& broadcast)
{
  // A firm chosen in the main window's firm browser: its permissions open from it, the others follow it.
  auto* r = dynamic_cast<TRelationsBroadcast*>(&broadcast);
  // Null both for a broadcast of another class and for one without a master peer; either way there
  // is nothing to relate.
  TMasterPeer* firms = r ? r->MasterPeer() : nullptr;
  if (!firms)
    return;
  firms->Add(RfsAction::RfsFirmPerms, QStringLiteral("FIRMID"), rkOpen, 0x01, 0);
  for (QLatin1String peer :
       {RfsAction::RfsAllAuctions, RfsAction::RfsQuotes, RfsAction::RfsTrades, RfsAction::RfsUsers})
    firms->Add(peer, QStringLiteral("FIRMID"), rkFilter, 0x01 | 0x04, 0);
}

void TmdlRFS::RegisterDefaults()
{
  RegisterProductDefaults(kStoreName,
                          {QStringLiteral("RFS_GATEWAY"), QStringLiteral("8207/8208"), QStringLiteral("RFS_TEST"),
                           QStringLiteral("10108/10109"), QStringLiteral("RFS")});
  for (QLatin1String name : {RfsAction::RfsIncomingAuctions, RfsAction::RfsAllAuctions})
    if (TKelBrowseAction* a = BrowseAction(this, name))
      if (TColorItem* item = a->Colors().Find(QStringLiteral("HasQuotes"))) {
        item->Color = 0x00D78300;
        item->FontColor = 0x00FFFFFF;
        item->ColorSpecified = true;
        item->FontColorSpecified = true;
      }
  // The own colourings of these three start off; a later form may bring them back.
  for (QLatin1String name : {RfsAction::RfsMyAuctions, RfsAction::RfsQuotes, RfsAction::RfsTrades})
    if (TKelBrowseAction* a = BrowseAction(this, name)) {
      // Copies the items except "Own", compared without regard to case, and puts the copy back.
      // PrepareDrawing then finds no "Own" item and stores -1, which ApplyColor takes as no
      // colouring.
      TColorItems kept;
      for (const TColorItem& item : a->Colors().Items())
        if (item.Name.compare(QStringLiteral("Own"), Qt::CaseInsensitive) != 0)
          kept.Add(item);
      a->Colors() = kept;
    }
  // The taker's and the maker's windows for their actions, and for desktops that hold one.
  for (QLatin1String code : {RfsAction::RfsTakerFrame, RfsAction::RfsMakerFrame})
    TfrBaseChild::RegisterChild(code, [] { return new TfrRfsDisplay; });
  // The flag keeps a second call from initializing the dialogs again, and tells UnregisterDefaults
  // whether there is something to finalize.
  if (!fDialogsRegistered) {
    krRFSDialogs::Initialization();
    fDialogsRegistered = true;
  }
  // A filled list means the validators are already registered. The order matters: positions 0, 1
  // and 2 are tied to the transaction names below.
  if (fValidators.isEmpty()) {
    fValidators << new TAuctionStartValidator << new TAuctionTakeValidator << new TQuotePlaceValidator;
    TValidationManager::Register({QStringLiteral("AUCTION_START")}, fValidators[0]);
    TValidationManager::Register({QStringLiteral("AUCTION_TAKE")}, fValidators[1]);
    TValidationManager::Register({QStringLiteral("QUOTE_PLACE")}, fValidators[2]);
  }
}

void TmdlRFS::UnregisterDefaults()
{
  // Mirrors RegisterDefaults: the same two codes get an empty factory, so the lambda that lives in
  // this module is not left behind for them.
  for (QLatin1String code : {RfsAction::RfsTakerFrame, RfsAction::RfsMakerFrame})
    TfrBaseChild::RegisterChild(code, {});
  for (TTransactionValidator* v : std::as_const(fValidators))
    TValidationManager::Unregister(v);
  // The emptied list, like the reset flag below, lets a later RegisterDefaults register everything
  // anew.
  fValidators.clear();
  if (fDialogsRegistered)
    krRFSDialogs::Finalization();
  fDialogsRegistered = false;
}

void TmdlRFS::CreateSession()
{
  TServiceSpec spec;
  spec.StoreName = kStoreName;
  spec.Interface = QStringLiteral("IFC_RFSCUR");
  spec.LogPrefix = QStringLiteral("RFS_");
  spec.PanelMenu = QStringLiteral("StatusPanelMenu");
  spec.DialogClass = QStringLiteral("TdlgRfsTransMaker");
  spec.DefaultLayoutAction = RfsAction::RfsDefaultLayout;
  spec.ValidationBoard = QStringLiteral("RFSM");
  spec.LayoutPackage = QStringLiteral(":/krRFS");
  spec.LayoutSheet = QStringLiteral("RFS_SHEET_LAYOUT");
  CreateServiceSession(spec, this);
}

void TmdlRFS::FreeSession()
{
  // Must come first: detaching goes through raw pointers to the store's tables, so it has to
  // happen before the session is given up.
  DetachObservers();
  FreeServiceSession();
}

void TmdlRFS::InsertMainMenu()
{
  PrepareActionsImages(500);
  InsertSubMenu(QStringLiteral("RFSMenu"), ModuleMenuCaption(), QStringLiteral("RfsMainMenu"));
}

// ---- Signal and row events

bool TmdlRFS::SignalOn() const { return fSignalAuctions && fSignalAuctions->Enabled(); }

// False for an unknown name as well as for an action the user may not use.
bool TmdlRFS::AccessibleAction(const QString& name) const
{
  TKelContextAction* a = FindAction(name);
  return a && a->IsAccessible();
}

// Called from the broadcast, from ServiceOpened and from SetLQProvider. Whichever comes too early
// returns here without effect, and the call that finds the client ready, the broadcast fired and
// the provider state known does the work.
void TmdlRFS::SetupSignals(bool flag)
{
  // Before the profile's signals exist (broadcast 24) the signal stays off.
  if (!Client() || !Client()->IsReady() || !Fired(bkSetupSignals) || fLQProvider == lqUnknown || !fSignalAuctions)
    return;
  TSignalManager::Instance().SetupSignal(RfsAction::RfsIncomingAuctions, fSignalAuctions.get(), {}, {}, flag,
                                         kSignalNumber, 1);
}

// Both the broadcast and ServiceOpened call this; the earlier one returns at the guard and the
// later one loads.
void TmdlRFS::LoadSignalTables()
{
  if (!Client() || !Client()->IsReady() || !Fired(bkLoadSignalTables))
    return;
  // Quotes are loaded ahead only for a maker's view, and auctions below only while the signal is
  // on; otherwise nothing here asks for them.
  if (AccessibleAction(RfsAction::RfsQuotes) && QuotesTable() && QuotesTable()->MakerView())
    LoadTable(QStringLiteral("QUOTES"));
  if (AccessibleAction(RfsAction::RfsIncomingAuctions) && SignalOn())
    LoadTable(QStringLiteral("AUCTIONS"));
}

void TmdlRFS::InitializeDataHandlers()
{
  if (!Client() || !Client()->IsReady() || !Fired(bkDataHandlers) || !Store())
    return;
  // This method can run more than once per session, from the broadcast and from ServiceOpened.
  // Without detaching first, a second run would add a second observer and every row change would
  // be handled twice.
  DetachObservers();
  // Without access to the incoming auctions the own user row is not requested here either.
  if (!AccessibleAction(RfsAction::RfsIncomingAuctions))
    return;
  // The observers capture a guarded pointer instead of the bare this, so a call that arrives after
  // the module is gone does nothing.
  QPointer<TmdlRFS> self(this);
  if (TKelTable* t = Store()->FindTable(QStringLiteral("AUCTIONS"))) {
    fAuctionsTable = t;
    fAuctionsObserver = t->AddRowObserver([self](TKelTable&, TKelRecord& r, int reason, int moment, unsigned) {
      if (self)
        self->OnAuctionsRowChanged(r, reason, moment);
    });
  }
  if (TKelTable* t = Store()->FindTable(QStringLiteral("USERS"))) {
    fUsersTable = t;
    fUsersObserver = t->AddRowObserver([self](TKelTable&, TKelRecord& r, int reason, int moment, unsigned) {
      if (self)
        self->OnUsersRowChanged(r, reason, moment);
    });
    // The own row tells whether the user is a liquidity provider; nothing else would load it.
    TKelParams own;
    own.Put(QStringLiteral("USERID"), Client()->UserID());
    LoadTable(QStringLiteral("USERS"), own);
  }
}

void TmdlRFS::DetachObservers()
{
  // An observer id of zero means none is attached. Ids and pointers are zeroed afterwards, so a
  // repeated call is harmless and no pointer to a table of a closed store remains.
  if (fAuctionsTable && fAuctionsObserver)
    fAuctionsTable->RemoveRowObserver(fAuctionsObserver);
  if (fUsersTable && fUsersObserver)
    fUsersTable->RemoveRowObserver(fUsersObserver);
  fAuctionsObserver = fUsersObserver = 0;
  fAuctionsTable = nullptr;
  fUsersTable = nullptr;
}

// Before the store is created, and after it is reset, there is no filter and no row counts as
// incoming.
bool TmdlRFS::Incoming(const TKelRecord& row) const { return fIncomingFilter && fIncomingFilter->Match(row); }

void TmdlRFS::OnAuctionsRowChanged(TKelRecord& row, int reason, int moment)
{
  if (moment != 1 && moment != 2)
    return;
  // Tested before the reason, because an auction stops being incoming through an update, not an
  // insert. When its status changes so that the filter no longer matches, its event is removed
  // here; testing for urInsert first would leave the event standing.
  if (!Incoming(row)) {
    TSignalManager::Instance().RemoveEvent(RfsAction::RfsIncomingAuctions, row, true);
    return;
  }
  // For a user who is not known to be a provider the sound is on at either moment. For a provider
  // it needs moment 2 and a profile that is not silent: moment 1 gives no sound, moment 2 with
  // Silent() set gives none, and moment 2 without settings gives one.
  bool sound = fLQProvider != lqYes;
  if (fLQProvider == lqYes) {
    const TSignalSettings* settings =
        GetSettings() && GetSettings()->Profile() ? GetSettings()->Profile()->SignalSettings() : nullptr;
    sound = moment == 2 && !(settings && settings->Silent());
  }
  // From here on only new rows matter; an update of an auction that is still incoming does not
  // signal again.
  if (reason != urInsert)
    return;
  // Bit 0 of the row's flag makes the incoming grid draw it bold. It is set for rows that arrive
  // without a sound and cleared when the maker's dialog is prepared for the row or the provider
  // state changes. The other bits are kept.
  if (!sound)
    TKelRowFlags::SetFlag(row, TKelRowFlags::Flag(row) | 1);
  if (SignalOn())
    TSignalManager::Instance().SignalEvent(RfsAction::RfsIncomingAuctions, row, sound);
}

void TmdlRFS::OnUsersRowChanged(TKelRecord& row, int, int moment)
{
  if (moment != 0 || !Client())
    return;
  // The table can hold other users too; only the row of the connected user decides the provider
  // state.
  if (row.AsString(QStringLiteral("USERID")) != Client()->UserID())
    return;
  const QString lp = row.AsString(QStringLiteral("RFSLP"));
  // Any value other than "N" or "Y" leaves the state as it was.
  if (lp == QLatin1String("N"))
    SetLQProvider(lqNo);
  else if (lp == QLatin1String("Y"))
    SetLQProvider(lqYes);
}

void TmdlRFS::SetLQProvider(TLQProviderState state)
{
  if (state == fLQProvider)
    return;
  const TLQProviderState old = fLQProvider;
  // Stored before the calls below, since SetupSignals refuses to work while the state is
  // lqUnknown.
  fLQProvider = state;
  // From yes to no the pending events are cleared. From unknown to no there is nothing to clear
  // yet, so the signal is set up with a false flag; a change to yes sets it up with true.
  if (state != lqYes && old != lqUnknown)
    TSignalManager::Instance().ClearEvents(RfsAction::RfsIncomingAuctions);
  else
    SetupSignals(state == lqYes);
  // Incoming rows lose bit 0, so none stays bold from the time of the previous state; the mask ~1
  // leaves the other bits alone.
  if (TKelTable* t = Store() ? Store()->FindTable(QStringLiteral("AUCTIONS")) : nullptr)
    t->ForEachRow([this](const TKelRecord& r) {
      if (Incoming(r))
        TKelRowFlags::SetFlag(r, TKelRowFlags::Flag(r) & ~1);
    });
}

// ---- Connection events

void TmdlRFS::ServiceStoreCreated()
{
  TDovrManager* m = DovrManager();
  // The clock function is kept by the storage and may be called later, so it holds a guarded
  // pointer: once the client is destroyed it passes null instead of a dangling address.
  QPointer<TQorClient> client(Client());
  fStorage =
      std::make_unique<TRfsStorage>(Store(), m, IsAdministrator(), [client] { return MarketNow(client.data()); });
  // An incoming auction: an active one of another user.
  TKelParams params;
  // The filter starts from the parameters of the incoming auctions action, so the signal and that
  // action share one definition; the main window then merges its own parameters in before the
  // filter is built.
  if (TKelContextAction* a = FindAction(RfsAction::RfsIncomingAuctions))
    params = a->Params();
  if (TfmBaseMain* main = TfmBaseMain::MainForm())
    main->MergeParams(params, nullptr);
  TKelTable* auctions = Store()->FindTable(QStringLiteral("AUCTIONS"));
  fIncomingFilter = std::make_unique<TParamsFilter>(auctions, params);
}

void TmdlRFS::ServiceStoreReset()
{
  fIncomingFilter.reset();
  fStorage.reset();
  // Back to unknown so that the next session's user row counts as a change. With the old value
  // kept, SetLQProvider would return early for the same answer and never set up the signal.
  fLQProvider = lqUnknown;
}

void TmdlRFS::ServiceOpened()
{
  // The amounts are counted through the securities: rows that came first are counted again once they are here.
  if (Client()->FindTable(QStringLiteral("SECURITIES"))) {
    // The load finishes later, possibly after the module or its store is gone, so the callback
    // checks both, and recounts only if the job succeeded.
    QPointer<TmdlRFS> self(this);
    LoadTable(QStringLiteral("SECURITIES"), {}, true, [self](QObject*, TVexalJob* job) {
      if (!self || !job->Success() || !self->Store())
        return;
      for (const char* name : {"AUCTIONS", "QUOTES", "TRADES"})
        if (TKelTable* t = self->Store()->FindTable(QLatin1String(name)))
          t->RecalculateRows();
    });
  }
  // The observers are attached before LoadSignalTables asks for the auctions, so that the rows it
  // brings pass through OnAuctionsRowChanged.
  InitializeDataHandlers();
  SetupSignals(false);
  LoadSignalTables();
}

void TmdlRFS::ServiceTick(bool flag)
{
  if (flag && AuctionsTable())
    AuctionsTable()->UpdateTimes();
}

// ---- Work for the frames and dialogs

TVexalJobPtr TmdlRFS::Execute(const QString& name, const TKelParams& params, TJobDoneEvent onDone)
{
  // Without a client the caller gets null and onDone is not called, so code that waits for the
  // callback must check the result.
  if (!Client())
    return nullptr;
  // Computed before the callback is moved into the call below; a moved-from callback could no
  // longer be tested reliably.
  const unsigned options = onDone ? 1u : 0u;
  return Client()->Executor().Execute(name, params, std::move(onDone), 0, options);
}

void TmdlRFS::ServiceDialogClosing(QWidget* dialog)
{
  // A dialog closed by the service must not stop to ask whether quoting should end, so its maker
  // frame is marked as confirmed. Dialogs of other classes are left alone.
  if (auto* d = qobject_cast<TdlgRfsTransMaker*>(dialog))
    if (d->Maker())
      d->Maker()->ConfirmClose();
}

// ---- Update handlers

TKelRecord TmdlRFS::ActiveRow(const QStringList& sources) const
{
  TfmBaseMain* main = TfmBaseMain::MainForm();
  IKelContext* browser = main ? main->GetActiveBrowser() : nullptr;
  // One definite row is needed: an invalid record is returned when no browser is active, its
  // source is not among those asked for, it has no current record, or more than one row is marked.
  // The update handlers read that as disabled.
  if (!browser || !sources.contains(browser->Source(), Qt::CaseInsensitive) || !browser->HasRecord() ||
      browser->MarkedCount() > 1)
    return TKelRecord();
  return browser->Record();
}

void TmdlRFS::RfsMakerUpdate(QObject* sender)
{
  auto* a = qobject_cast<TKelContextAction*>(sender);
  if (!a)
    return;
  const TKelRecord row = ActiveRow({RfsAction::RfsAllAuctions, RfsAction::RfsIncomingAuctions});
  // Being a provider is not enough: the chosen row must also pass the incoming filter, so an
  // auction from the full list that does not match it cannot be answered.
  a->setEnabled(fLQProvider == lqYes && row.IsValid() && Incoming(row));
}

void TmdlRFS::RfsWdQuotesUpdate(QObject* sender)
{
  auto* a = qobject_cast<TKelContextAction*>(sender);
  if (!a)
    return;
  bool enabled = false;
  TKelRecord row = ActiveRow({RfsAction::RfsAllAuctions, RfsAction::RfsIncomingAuctions});
  // The auction lists are tried first. There the action needs an open quote of the maker for that
  // auction; in the quotes list the chosen row itself must have status "O".
  if (row.IsValid()) {
    enabled =
        Incoming(row) && QuotesTable() &&
        QuotesTable()->FindMakerQuote(VarToInt64(row.Value(QStringLiteral("AUCTIONID"))), QLatin1Char('O')).IsValid();
  } else {
    row = ActiveRow({RfsAction::RfsQuotes});
    enabled = row.IsValid() && row.AsString(QStringLiteral("STATUS")) == QLatin1String("O");
  }
  a->setEnabled(enabled);
}

void TmdlRFS::RfsWdOwnQuotesUpdate(QObject* sender)
{
  if (auto* a = qobject_cast<TKelContextAction*>(sender))
    a->setEnabled(fLQProvider == lqYes);
}

bool TmdlRFS::IsOwn(const TKelRecord& row) const
{
  TDovrManager* m = DovrManager();
  const TRfsAuctionsTable* auctions = AuctionsTable();
  // Picks the user column: the storage's ready one if the row belongs to the auctions table,
  // otherwise a search by name in the row's own table. The table comparison is essential, since a
  // column's index is valid only for its own table. An invalid row or a table without the column
  // counts as not own.
  const TKelColumn* user = !row.IsValid() ? nullptr
                           : auctions && auctions->cUserID && row.Table() == auctions->Table()
                               ? auctions->cUserID
                               : row.Table()->FindColumn(QStringLiteral("USERID"));
  if (!m || !user)
    return false;
  // Read in place (the colouring asks for every line of every repaint); a lookup's value has no text to point at.
  const QString& me = m->Client()->UserID();
  return user->IsLookupField() ? row.AsString(user->Index()) == me : row.TextView(user->Index()) == me;
}

void TmdlRFS::RfsCancelAuctionUpdate(QObject* sender)
{
  auto* a = qobject_cast<TKelContextAction*>(sender);
  if (!a)
    return;
  const TKelRecord row = ActiveRow({RfsAction::RfsAllAuctions, RfsAction::RfsMyAuctions});
  // The auction must be active ("A"); an administrator may cancel anyone's, other users just their
  // own.
  a->setEnabled(row.IsValid() && row.AsString(QStringLiteral("STATUS")) == QLatin1String("A") &&
                (IsAdministrator() || IsOwn(row)));
}

void TmdlRFS::RfsQuotebookUpdate(QObject* sender)
{
  auto* a = qobject_cast<TKelContextAction*>(sender);
  if (!a)
    return;
  const TKelRecord row =
      ActiveRow({RfsAction::RfsMyAuctions, RfsAction::RfsAllAuctions, RfsAction::RfsIncomingAuctions});
  a->setEnabled(row.IsValid() && row.AsString(QStringLiteral("STATUS")) == QLatin1String("A"));
}

void TmdlRFS::RfsFirmPermsUpdate(QObject* sender)
{
  if (auto* a = qobject_cast<TKelContextAction*>(sender))
    a->setEnabled(ActiveRow({RfsAction::RfsFirms}).IsValid());
}

void TmdlRFS::RfsUserPermsUpdate(QObject* sender)
{
  if (auto* a = qobject_cast<TKelContextAction*>(sender))
    a->setEnabled(ActiveRow({RfsAction::RfsUsers}).IsValid());
}

void TmdlRFS::RfsMakerDialogPrepare(QObject*, IKelContext* context)
{
  TfmBaseMain* main = TfmBaseMain::MainForm();
  // Opening the maker's dialog counts as having seen the auction: the active row loses its bold
  // mark and its signal event.
  if (IKelContext* browser = main ? main->GetActiveBrowser() : nullptr)
    if (const TKelRecord row = browser->Record(); row.IsValid()) {
      TKelRowFlags::SetFlag(row, TKelRowFlags::Flag(row) & ~1);
      TSignalManager::Instance().RemoveEvent(RfsAction::RfsIncomingAuctions, row, true);
    }
  // Overwritten on each call, with zero when the context has no parameters, so an auction from an
  // earlier opening does not carry over.
  AuctionIDHint = context && context->Params() ? VarToInt64(context->Params()->Get(QStringLiteral("AUCTIONID"))) : 0;
}

void TmdlRFS::RfsActionExecute(QObject* sender, IKelContext* context)
{
  auto* a = qobject_cast<TKelContextAction*>(sender);
  // A window that fails to open is logged, never shown: the user has nothing to answer.
  try {
    // The taker starts from the action's own parameters; the maker's auction comes from the chosen row.
    const bool maker = a && a->GetCode().compare(RfsAction::RfsMakerFrame, Qt::CaseInsensitive) == 0;
    TfrBaseChild::AppendChild(a, maker && context ? context->Params() : nullptr);
  } catch (const std::exception& e) {
    if (TfmBaseMain* main = TfmBaseMain::MainForm())
      main->LogException(QString::fromUtf8(e.what()));
  }
}

void TmdlRFS::RfsDefaultLayoutExecute(QObject*, IKelContext*) { LoadDefaultLayout(true); }

// ---- Colouring

void TmdlRFS::PrepareDrawing()
{
  // Looks up the position of a colour item once, so that painting a cell needs no search by name.
  // The result is -1 for a missing action or item. The positions go stale if the items are changed
  // afterwards, until this runs again.
  auto index = [this](const QString& action, const QString& item) {
    TKelBrowseAction* a = BrowseAction(this, action);
    return a ? a->Colors().IndexOf(item) : -1;
  };
  fIncomingAuctionsHasQuotesColors = index(RfsAction::RfsIncomingAuctions, QStringLiteral("HasQuotes"));
  fMyAuctionsOwnColors = index(RfsAction::RfsMyAuctions, QStringLiteral("Own"));
  fAllAuctionsOwnColors = index(RfsAction::RfsAllAuctions, QStringLiteral("Own"));
  fAllAuctionsMakerColors = index(RfsAction::RfsAllAuctions, QStringLiteral("Maker"));
  fAllAuctionsHasQuotesColors = index(RfsAction::RfsAllAuctions, QStringLiteral("HasQuotes"));
  fQuotesOwnColors = index(RfsAction::RfsQuotes, QStringLiteral("Own"));
  fTradesOwnColors = index(RfsAction::RfsTrades, QStringLiteral("Own"));
}

void TmdlRFS::ApplyColor(const TKelGridCell& cell, const TColorItems& styles, TKelCellStyle& style, int index) const
{
  // A negative index means the colouring does not exist, and the cell keeps its style.
  if (index >= 0)
    ApplyColorItem(style, styles.Item(index), cell.DrawStates);
}

void TmdlRFS::RfsIncomingAuctionsFormat(const TKelGridCell& cell, const TColorItems& styles, TKelCellStyle& style)
{
  Guarded(
      "RfsIncomingAuctionsFormat",
      [&] {
        const TKelRecord& row = cell.Record;
        // The cheap index test stands first, so without a "HasQuotes" colouring the quotes are not
        // searched for each painted cell.
        if (fIncomingAuctionsHasQuotesColors >= 0 && QuotesTable() &&
            QuotesTable()->MakerState(VarToInt64(row.Value(QStringLiteral("AUCTIONID")))) == TRfsQuotesTable::msOpen)
          ApplyColor(cell, styles, style, fIncomingAuctionsHasQuotesColors);
        // Independent of the colour: a row can be both coloured for an open quote and bold.
        if (TKelRowFlags::Flag(row) & 1)
          style.Bold = true;
      },
      LogGuardFailure);
}

void TmdlRFS::RfsAllAuctionsFormat(const TKelGridCell& cell, const TColorItems& styles, TKelCellStyle& style)
{
  Guarded(
      "RfsAllAuctionsFormat",
      [&] {
        const TKelRecord& row = cell.Record;
        // Own auctions take precedence and end the choice, even when the "Own" colouring is
        // missing and nothing is applied. For the others, an open quote gives the "HasQuotes"
        // colour and a closed one the "Maker" colour.
        if (IsOwn(row)) {
          ApplyColor(cell, styles, style, fAllAuctionsOwnColors);
          return;
        }
        if (IsRfsMakler() || !QuotesTable())
          return;
        const TRfsAuctionsTable* auctions = AuctionsTable();
        // The ready column is used only if the row comes from the storage's auctions table; any
        // other row is read by column name.
        const qint64 id = VarToInt64(auctions && auctions->cAuctionID && row.Table() == auctions->Table()
                                         ? row.Value(auctions->cAuctionID->Index())
                                         : row.Value(QStringLiteral("AUCTIONID")));
        const TRfsQuotesTable::TMakerState state = QuotesTable()->MakerState(id);
        if (state == TRfsQuotesTable::msOpen)
          ApplyColor(cell, styles, style, fAllAuctionsHasQuotesColors);
        else if (state == TRfsQuotesTable::msClosed)
          ApplyColor(cell, styles, style, fAllAuctionsMakerColors);
      },
      LogGuardFailure);
}

void TmdlRFS::RfsMyAuctionsFormat(const TKelGridCell& cell, const TColorItems& styles, TKelCellStyle& style)
{
  // RegisterDefaults removes the "Own" item for this list, the quotes and the trades, so these
  // three handlers change nothing unless a later form restores it and PrepareDrawing finds it.
  if (IsOwn(cell.Record))
    ApplyColor(cell, styles, style, fMyAuctionsOwnColors);
}

void TmdlRFS::RfsQuotesFormat(const TKelGridCell& cell, const TColorItems& styles, TKelCellStyle& style)
{
  if (IsOwn(cell.Record))
    ApplyColor(cell, styles, style, fQuotesOwnColors);
}

void TmdlRFS::RfsTradesFormat(const TKelGridCell& cell, const TColorItems& styles, TKelCellStyle& style)
{
  if (IsOwn(cell.Record))
    ApplyColor(cell, styles, style, fTradesOwnColors);
}
