#include "cuMainForm.h"

#include "cuAuctionPacketDialog.h"
#include "cuBankAccIDCalculator.h"
#include "cuBrowseNegdealbookCXFrame.h"
#include "cuBrowseOrderbookCXFrame.h"
#include "cuBrowsePosBySettleFrame.h"
#include "cuCalculatorDialogs.h"
#include "cuDualNegdealDialog.h"
#include "cuDualNegdealSwapDialog.h"
#include "cuDualOrderDialog.h"
#include "cuDualOrderSwapDialog.h"
#include "cuFormat.h"
#include "cuLimitDialogs.h"
#include "cuNegdealComplexDialog.h"
#include "cuNegdealSwapDialog.h"
#include "cuOrderSwapDialog.h"
#include "cuPartnersDialog.h"
#include "cuPlugins.h"
#include "cuPositionsModule.h"
#include "cuRiskTransferDialog.h"
#include "cuSettings.h"
#include "cuSetupDialog.h"
#include "cuStorage.h"
#include "cuTransElemQtyCFrame.h"
#include "cuTransElemSecCFrame.h"
#include "cuTransferComplexDialog.h"
#include "cuUserFirmJunction.h"
#include "cuWdNegdealsDialog.h"
#include "cuWdOrdersDialog.h"
#include "krAccessManager.h"
#include "krAdministrationModule.h"
#include "krBankAccFilter.h"
#include "krBaseBrowse.h"
#include "krBaseTransaction.h"
#include "krBrowseOpener.h"
#include "krClassRegistry.h"
#include "krConsts.h"
#include "krDialogService.h"
#include "krFirmAdminModule.h"
#include "krFormLoader.h"
#include "krFrameworkServices.h"
#include "krLayoutSheet.h"
#include "krLiquidationNettingDialog.h"
#include "krMarketTables.h"
#include "krRelations.h"
#include "krReportsModule.h"
#include "krRiskParamsModule.h"
#include "krSMALimitsModule.h"
#include "krSettings.h"
#include "krSettingsConnections.h"
#include "krSignals.h"
#include "krTEConfigApply.h"
#include "krTransValidator.h"
#include "krTranslateConst.h"
#include "krTranslator.h"
#include "krTransport.h"
#include "krValueFormatters.h"
#include "qwFixed.h"
#include "qwGrid.h"
#include "qwLookup.h"

#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMetaMethod>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

TfmMain* fmMain = nullptr;

namespace {

constexpr quint16 kOptionsTrading = 0x098D;
constexpr quint16 kOptionsRisk = 0x016F;

// Captions of the lookups' value sets.
const TConstRegistrar kValueSetTexts({
    {"ValueSetFirms", "Firms"},
    {"ValueSetBrokerRefs", "References"},
    {"ValueSetMatchRefs", "Match References"},
    {"ValueSetCpTrdAccs", "Counterparty Trading Accounts"},
});

// The validation manager keeps validators for the life of the process; a
// second start-up in the same process must not add another set.
bool gValidatorsRegistered = false;

}  // namespace

TfmMain::TfmMain(QWidget* parent, TDovrManager* manager) : TfmBaseMain(parent, manager)
{
  setObjectName(QStringLiteral("fmMain"));
  fBrowseOpener = std::make_unique<TBrowseOpener>(this);
  TKelActionEnvironment::SetBrowseOpener(fBrowseOpener.get());
}

TfmMain::~TfmMain()
{
  FormDestroy(this);
  if (TKelActionEnvironment::BrowseOpener() == fBrowseOpener.get())
    TKelActionEnvironment::SetBrowseOpener(nullptr);
  if (fmMain == this)
    fmMain = nullptr;
}

TfmMain* TfmMain::MainForm() { return qobject_cast<TfmMain*>(TfmBaseMain::MainForm()); }

void TfmMain::UnitInitialization()
{
  InterfaceVersion = 57;
  RiskIfaceVersion = 57;
  PrevInterfaceVersion = 56;
  PrevRiskIfaceVersion = 56;
  UseAlerts = true;
  YRBTradeEngineID = 2;
  UseRTDE = true;
  SetApplicationVersion();
  MainBplInstance = QStringLiteral(":/krCurrency");
  // Exact test of the last character: only an upper-case R selects the risk interface.
  SupportedMarketTypes = InterfaceID.endsWith(QLatin1Char('R'), Qt::CaseSensitive) ? mtRisk : mtCurrency;
  KnownMarketTypes = mtCurrency | mtRisk;
  DefaultCpFirmTypeMask = 129;
  AutoSelectBoards = QStringLiteral("RFSM,CPCL,SDBP,OTCT,OTCF,FIXS");
  TdlgLiquidationNetting::CentralCounterpartyFirmID = QStringLiteral("WPL000100000");
  TdlgLiquidationNetting::CentralCounterpartyAccount = QStringLiteral("WPL000199999");

  RegisterClassOnce<TdlgTransSetFirmLimitInternal>();
  RegisterClassOnce<TdlgTransSetUserLimit>();
  RegisterClassOnce<TdlgPartners>();
  RegisterClassOnce<TfrmTransElemQtyC>();
  RegisterClassOnce<TfrmTransElemSecC>();

  TdlgBaseTransaction::RegisterNonModalDialogs({QStringLiteral("TdlgTransOrder"),
                                                QStringLiteral("TdlgTransOrderSwap"),
                                                QStringLiteral("TdlgTransNegdeal"),
                                                QStringLiteral("TdlgTransNegdealSwap"),
                                                QStringLiteral("TdlgTransNegdealComplex"),
                                                QStringLiteral("TdlgTransNegdealSwapComplex"),
                                                QStringLiteral("TdlgTransNegdealComplexCP"),
                                                QStringLiteral("TdlgTransNegdealSwapComplexCP"),
                                                QStringLiteral("TdlgTransTransfer"),
                                                QStringLiteral("TdlgTransTransferComplex"),
                                                QStringLiteral("TdlgTransRiskTransfer"),
                                                QStringLiteral("TdlgTransWdOrders"),
                                                QStringLiteral("TdlgTransWdNegdeals"),
                                                QStringLiteral("TdlgTransRejectNegdeals"),
                                                QStringLiteral("TdlgDualOrder"),
                                                QStringLiteral("TdlgDualNegdeal"),
                                                QStringLiteral("TdlgDualOrderSwap"),
                                                QStringLiteral("TdlgDualNegdealSwap"),
                                                QStringLiteral("TdlgPlannedOpsEx"),
                                                QStringLiteral("TdlgWdAssetsMultipleCurrs"),
                                                QStringLiteral("TdlgWdAssetsSingleCurr"),
                                                QStringLiteral("TdlgPosByCurr"),
                                                QStringLiteral("TdlgTOMProvision"),
                                                QStringLiteral("TdlgRiskChangeProvision"),
                                                QStringLiteral("TdlgDisplayUTL")});

  TValidationManager::ValidateValueForQuotesAndNegdeals = true;
  TValidationManager::ValidateQtyForTransfers = false;
  TValidationManager::ValidateValueForTransfers = true;

  if (!gValidatorsRegistered) {
    gValidatorsRegistered = true;
    TValidationManager::Register({QStringLiteral("OPR_ORDER"), QStringLiteral("OPR_ORDER_SWAP")},
                                 new TOrderValidator(TValueCalcRule(0)));
    TValidationManager::Register({QStringLiteral("OPR_NEGDEAL"), QStringLiteral("OPR_NEGDEAL_SWAP")},
                                 new TNegdealValidator);
    TValidationManager::Register({QStringLiteral("OPR_COMPLEX_TRANSFER")}, new TTransferTradeValidator);
  }
}

void TfmMain::InitializeNewForm()
{
  TfmBaseMain::InitializeNewForm();
  setWindowTitle(QStringLiteral("Vexal Trade Currency"));
  resize(1200, 760);
  fTrdAccOrderTypes = QStringLiteral("BSW");
}

void TfmMain::FormCreate(QObject*)
{
  SetOptions((SupportedMarketTypes & mtCurrency) ? kOptionsTrading : kOptionsRisk);

  mdlPositions = new TmdlPositions(this);
  mdlReports = CreateReportsModule(this);
  mdlSMALimits = new TmdlSMALimits(this);
  mdlAdministration = new TmdlAdministration(this);
  mdlFirmAdmin = new TmdlFirmAdmin(this);
  mdlRiskParams = new TmdlRiskParams(this);
  mdlMMStats = new TmdlMMStats(this, this, 110);
  mdlMMStats->SetBrowseActions({qobject_cast<TKelBrowseAction*>(mdlMMStats->FindAction(QStringLiteral("MMStats"))),
                                qobject_cast<TKelBrowseAction*>(mdlMMStats->FindAction(QStringLiteral("MMStatsExt")))});

  fCalculators = std::make_unique<QList<QObject*>>();
  fCXStorage = new TCXStorage(this);

  PluginManagerClass = &TCxPluginManager::staticMetaObject;

  // The framework's form creation reads the form resource, which places the
  // modules' actions by name: the modules must exist by now.
  CreateForm(FormResource());
  // The statistics module's context group lives in the main window's form.
  mdlMMStats->SetContextActions(FindComponent<TKelActionGroup>(this, QStringLiteral("ctxMMStats")));
  // Exit is there before any login, as Connect is.
  KeepAccessible(FindComponent<TKelContextAction>(this, QStringLiteral("Exit")));
  if (QMenu* file = findChild<QMenu*>(QStringLiteral("FileMenu")))
    file->insertAction(file->actions().value(0), ConnectAction());
  if (QToolBar* bar = findChild<QToolBar*>(QStringLiteral("ActionsToolbar"))) {
    bar->insertAction(bar->actions().value(0), ConnectAction());
    bar->show();  // Connect is on it
  }

  TfrmTransElemTrdAcc::LoadOwnTrdAccWithParam = true;
  TfrmTransElemTrdAcc::ShowClearingBankAccID = true;
  QPointer<TfmMain> self(this);
  TfrmTransElemTrdAcc::fOnGetDefaultAccount = [self](const QString& board, const QString& firm, QString& account) {
    if (self)
      self->GetDefaultAccount(board, firm, account);
  };
  EnableSingleBoardLookup = false;
  EnableSingleSecLookup = false;

  fBrokerJoin = std::make_unique<TUserFirmJunction>();

  TfrBaseBrowse::RegisterChild<TfrBrowseOrderbookCX>(QStringLiteral("Orderbook"));
  TfrBaseBrowse::RegisterChild<TfrBrowseNegdealbookCX>(QStringLiteral("Negdealbook"));
  TfrBaseBrowse::RegisterChild<TfrBrowseOrderbookCX>(QStringLiteral("NegdealbookAgg"));
  TfrBaseBrowse::RegisterChild<TfrBrowsePosBySettle>(QStringLiteral("PosBySettle"));
  TfrBaseBrowse::RegisterChild<TfrBrowsePosBySettle>(QStringLiteral("FirmPosBySettle"));
  TfrBaseChart::RegisterChild<TfrAggAllTradesChart>(QStringLiteral("AggTradesChart"));

  if (TKelContextAction* a = FindComponent<TKelContextAction>(this, QStringLiteral("AllTrades")))
    fSavedAllTradesCaption = a->Caption();
  if (TKelContextAction* a = FindComponent<TKelContextAction>(this, QStringLiteral("FilterByBankAcc")))
    fSavedFilterByBankAccCaption = a->Caption();

  MainStateActions().append(FindComponent<TKelContextAction>(this, QStringLiteral("LiqNetting")));

  ApplyColorDefaults();

  SetupDialogClass = &TdlgSetupCX::staticMetaObject;

  AddRTDEActions();

  static const int kImages[] = {132, 133, 134, 141, 136, 137, 138, 139, 46,  140, 142, 143,
                                144, 149, 151, 152, 160, 161, 162, 163, 194, 164, 146, 156,
                                145, 189, 190, 191, 192, 193, 194, 195, 196, 198, 197};
  for (int i : kImages)
    MainImageAppends().append(i);
}

void TfmMain::ApplyColorDefaults()
{
  constexpr TColor kNegative = 0x00052BFF;
  constexpr TColor kUp = 0x009EFB00;
  auto browse = [this](const char* name) {
    auto* a = FindComponent<TKelBrowseAction>(this, QLatin1String(name));
    if (!a)
      qWarning("TfmMain: no browse action %s", name);
    return a;
  };
  for (const char* name : {"Positions",       "FirmPositions", "Provision",     "FirmProvision",  "UserCash",
                           "PosByLimits",     "PosByAssets",   "PosBySecs",     "PosBySwap",      "FirmPosByLimits",
                           "FirmPosByAssets", "FirmPosBySecs", "FirmPosBySwap", "RmHold",         "FirmRmHold",
                           "RmPosn",          "FirmRmPosn",    "RmHoldDetl",    "FirmRmHoldDetl", "CbAuctLimits"})
    if (TKelBrowseAction* a = browse(name)) {
      TColorItem& item = a->Colors().Need(QStringLiteral("Negative"));
      item.FontColor = kNegative;
      item.FontColorSpecified = true;
    }
  if (TKelBrowseAction* a = browse("Indexes")) {
    TColorItem& up = a->Colors().Need(QStringLiteral("Up"));
    up.Color = kUp;
    up.FontColor = clBlack;
    up.ColorSpecified = up.FontColorSpecified = true;
    TColorItem& down = a->Colors().Need(QStringLiteral("Down"));
    down.Color = kNegative;
    down.FontColor = clWhite;
    down.ColorSpecified = down.FontColorSpecified = true;
  }
  // The handlers that apply those colours, where the form resource binds none.
  auto bind = [this](TKelBrowseAction* a, const char* method) {
    if (!a || a->Handler(QStringLiteral("OnFormat")).IsBound())
      return;
    for (int i = 0; i < metaObject()->methodCount(); ++i)
      if (metaObject()->method(i).name() == method)
        a->SetHandler(QStringLiteral("OnFormat"), TKelHandler{this, i, QLatin1String(method)});
  };
  for (TKelBrowseAction* a : findChildren<TKelBrowseAction*>())
    if (a->Colors().Find(QStringLiteral("Negative")))
      bind(a, "PositionsFormat");
  bind(browse("Indexes"), "IndexesFormat");
  // Turbo mode paints the book on the window colour; which colours apply stays as it was.
  if (TKelBrowseAction* a = browse("Orderbook"))
    a->Colors().Need(QStringLiteral("TurboMode")).Color = clWindow;
}

void TfmMain::AddRTDEActions()
{
  auto list = [this](std::initializer_list<const char*> names) {
    QList<TKelBrowseAction*> out;
    for (const char* n : names)
      out << FindComponent<TKelBrowseAction>(this, QLatin1String(n));
    return out;
  };
  TmdlRtde* rtde = mdlRTDE();
  rtde->AddRTDEActions(list({"Secs", "Orders", "Trades", "AllTrades", "Indexes", "ClientCodes"}));
  rtde->AddRTDEActions(list({"SecPos", "Positions", "UserCash", "Provision", "RmHold", "RmPosn", "RmHoldDetl",
                             "PosByLimits", "PosByAssets", "PosBySecs", "PosBySwap", "RmPriceRange", "RmIndicative",
                             "Assets", "ProductSpreads", "ProductSpreadAssets"}));
  rtde->AddRTDEActions(list({"ReceivedNegdeals", "SentNegdeals", "Negdeals", "UsTrades"}));
  rtde->AddRTDEActions(list({"TrdAcc", "Users", "BankAcc", "Firms", "UserTrdAcc"}));
  rtde->AddRTDEActions(list({"TransferOrders", "Transfers"}));
  rtde->AddRTDEActions(list({"RiskFirms", "RiskTrades", "RiskUsers"}));
}

void TfmMain::FormDestroy(QObject*)
{
  if (fDestroyed)
    return;
  fDestroyed = true;
  fBrokerJoin.reset();
  delete fCXStorage;
  fCXStorage = nullptr;
  DeleteCalculators();
  fCalculators.reset();
}

void TfmMain::DeleteCalculators()
{
  if (!fCalculators)
    return;
  // Taken out of the list first, so a calculator's destructor never finds itself listed.
  const QList<QObject*> list = std::exchange(*fCalculators, {});
  for (QObject* c : list)
    delete c;
}

void TfmMain::RegisterToolbars()
{
  auto bar = [this](const char* name) -> QWidget* {
    QWidget* w = findChild<QToolBar*>(QLatin1String(name));
    if (!w)
      qWarning("TfmMain: no toolbar %s", name);
    return w;
  };
  auto* filter = findChild<QDockWidget*>(QStringLiteral("BankAccFilterToolbar"));
  if (!filter)
    filter = BuildBankAccFilterWindow();
  for (const char* name : {"AdminActionsToolbar", "ActionsToolbar", "TablesToolbar", "FirmTablesToolbar"})
    if (QWidget* w = bar(name)) {
      ToolbarManager().Register(w, true, true);
      w->show();
    }
  ToolbarManager().Register(filter, false, true);
  BuildToolbarToggles();
  TfmBaseMain::RegisterToolbars();
}

// The settlement-account filter tool window: its label, lookup and two
// buttons; the filter actions drive them once a session is open.
QDockWidget* TfmMain::BuildBankAccFilterWindow()
{
  TFilterWindow filter(this, QStringLiteral("Main"), "BankAccFilterToolbar", QStringLiteral("BankAcc Filter"),
                       "BankAccFilterCaption", QStringLiteral("BankAcc:"), "lcBankAccFilter");
  filter.AddToggle("BankAccApply", QStringLiteral("Apply/clear ${bankacc} account filter"), QStringLiteral("\u2713"));
  filter.AddToggle("BankAccLowerLevel",
                   QStringLiteral("Show/hide lower level ${bankacc} accounts (for which the selected one is a "
                                  "clearing ${bankacc} account)"),
                   QStringLiteral("\u2193"));
  return filter.Window();
}

// The toolbar popup's toggles, one per toolbar and the filter window, in their order.
void TfmMain::BuildToolbarToggles()
{
  QMenu* popup = FindFormMenu(this, QStringLiteral("ToolbarPopup"));
  if (!popup || !popup->actions().isEmpty())
    return;
  struct TToggle
  {
    const char* name;
    const char* caption;
    const char* window;
  };
  const TToggle toggles[] = {{"AdminActionsTBMenu", "Actions", "AdminActionsToolbar"},
                             {"ActionsTBMenu", "Actions", "ActionsToolbar"},
                             {"TablesTBMenu", "Tables", "TablesToolbar"},
                             {"FirmTablesTBMenu", "Firm Tables", "FirmTablesToolbar"},
                             {"BankAccFilterTBMenu", "&BankAcc Filter", "BankAccFilterToolbar"}};
  for (const TToggle& t : toggles) {
    QWidget* window = findChild<QWidget*>(QLatin1String(t.window));
    if (!window)
      continue;
    QAction* a =
        popup->addAction(Translator().Text(QStringLiteral("Main"), QLatin1String(t.name) + QStringLiteral(".Caption"),
                                           Translator().Expand(QLatin1String(t.caption))));
    a->setObjectName(QLatin1String(t.name));
    a->setCheckable(true);
    a->setChecked(window->isVisible());
    QPointer<QWidget> w = window;
    connect(a, &QAction::toggled, this, [w](bool on) {
      if (w)
        w->setVisible(on);
    });
    connect(popup, &QMenu::aboutToShow, a, [a, w] { a->setChecked(w && w->isVisible()); });
  }
}

void TfmMain::DefaultLayoutPageExecute(QObject*, IKelContext*)
{
  if (mdlPositions)
    mdlPositions->LoadDefaultLayoutSheet(QStringLiteral("Norpal_default_layout"), QString(), true);
}

void TfmMain::ExitExecute(QObject*, IKelContext*) { close(); }

void TfmMain::GetDefaultAccount(const QString&, const QString& firm, QString& account)
{
  TKelStore* store = GetMainStore();
  if (!store || firm.isEmpty())
    return;
  // The firm is compared as a value, never put into an expression.
  QString bankAcc;
  if (fBankAccFilter && fBankAccFilter->Active && !VarIsClear(fBankAccFilter->Param.Value())) {
    bankAcc = VarToStr(fBankAccFilter->Param.Value());
  } else {
    // BANKACC is the settlement-account table the session loads for every user.
    TKelTable* accs = store->FindTable(QStringLiteral("BANKACC"));
    TKelColumn* f = accs ? accs->FindColumn(QStringLiteral("FIRMID")) : nullptr;
    TKelColumn* b = accs ? accs->FindColumn(QStringLiteral("BANKACCID")) : nullptr;
    if (!f || !b)
      return;
    int found = 0;
    accs->ForEachRow([&](const TKelRecord& r) {
      if (r.AsString(f->Index()) == firm && ++found == 1)
        bankAcc = r.AsString(b->Index());
    });
    if (found != 1)
      return;
  }
  TKelTable* trd = store->FindTable(QStringLiteral("TRDACC"));
  TKelColumn* f = trd ? trd->FindColumn(QStringLiteral("FIRMID")) : nullptr;
  TKelColumn* b = trd ? trd->FindColumn(QStringLiteral("BANKACCID")) : nullptr;
  TKelColumn* a = trd ? trd->FindColumn(QStringLiteral("TRDACCID")) : nullptr;
  if (!f || !b || !a || bankAcc.isEmpty())
    return;
  TKelView* v = trd->DefaultView();
  for (int i = 0; i < v->Count(); ++i) {
    const TKelRecord r = v->Record(i);
    if (r.AsString(f->Index()) == firm && r.AsString(b->Index()) == bankAcc) {
      account = r.AsString(a->Index());
      return;
    }
  }
}

void TfmMain::OnVexalStoreReset(TDovrManager* sender, TKelStore* store)
{
  InstallOrderHooks(nullptr);
  if (fBrokerJoin)
    fBrokerJoin->SetStore(nullptr);
  fRowObservers.clear();
  AccessManager().SetFlags(0);
  AccessManager().SetFirmKind(0);
  DeleteCalculators();
  fOrdersColumns = fTradesColumns = fNegdealsColumns = fAllTradesColumns = {};
  cSecsCurrCode = cSecsPairCode = cSecsPairSuffix = nullptr;
  fFirmRelationsTable = fReportsTable = nullptr;
  fAwaitingSecurity.clear();
  TfmBaseMain::OnVexalStoreReset(sender, store);
}

QList<TLoginConnection> TfmMain::GetConnections(int* current) const
{
  QList<TLoginConnection> list = TfmBaseMain::GetConnections(current);
  for (TLoginConnection& c : list)
    UseDemoMarketWhereNone(c.Params);
  return list;
}

// ---- Store creation, user type, data handlers and the session

namespace {

constexpr quint32 kUserTypeClear = 0x2000000;  // clearing administrators' user type
constexpr quint32 kUserTypeTrade = 0x200000;   // trading administrators' user type
constexpr quint32 kAccessRiskTransfer = 0x40;  // access flag: risk transfers
constexpr quint32 kAccessCbAuctions = 0x80;    // access flag: central-bank auctions
constexpr int kFirmKindDAOperator = 3;         // firm kind of discrete-auction operators
constexpr quint32 kFirmTypeNoShortCode = 0x2000 | 0x4000;

// A firm id's short code, when it has the shape of one.
QString ShortFirmCode(const QString& id)
{
  if (id.size() < 7 || !id.at(0).isLetter() || !id.at(1).isLetter())
    return id;
  bool ok = false;
  id.mid(3, 5).toInt(&ok);
  if (!ok)
    return id;
  return id.at(2).isDigit() ? id.mid(2, 5) : QStringLiteral("0") + id.mid(3, 4);
}

QString FirmPrefix(const QString& id) { return id.size() > 2 && !id.at(2).isDigit() ? id.left(3) : id.left(2); }

TCXSignalSettings* SignalsOf()
{
  TCXProfile* p = Settings() ? Settings()->GetProfile() : nullptr;
  return p ? dynamic_cast<TCXSignalSettings*>(p->SignalSettings()) : nullptr;
}

}  // namespace

void TfmMain::TCalculatedColumns::Init(TfmMain* owner, TKelTable* table)
{
  *this = {};
  if (!table)
    return;
  cSecBoard = table->ColumnByName(QStringLiteral("SECBOARD"));
  cSecCode = table->ColumnByName(QStringLiteral("SECCODE"));
  cAmount = table->FindColumn(QStringLiteral("AMOUNT"));
  cQuantity = table->ColumnByName(QStringLiteral("QUANTITY"));
  cCurrCode = table->FindColumn(QStringLiteral("CURRCODE"));
  fOwner = owner;
}

void TfmMain::TCalculatedColumns::Calculate(TKelRecord& row) const
{
  if (!fOwner)
    return;
  const TKelRecord sec = fOwner->FindSecurity(row.AsString(cSecBoard->Index()), row.AsString(cSecCode->Index()));
  if (!sec.IsValid())
    return;
  if (cCurrCode && fOwner->cSecsCurrCode)
    row.SetValue(cCurrCode->Index(), sec.Value(fOwner->cSecsCurrCode));
  if (cAmount && !row.IsNull(cQuantity->Index()))
    row.SetValue(cAmount->Index(), FixedToVar(VarToFixed(row.Value(cQuantity)) * TSecuritiesTable::LotSize(sec)));
}

void TfmMain::OnSecsRowChanged(TVexalMessage* message, TKelRecord& record, int reason, int moment)
{
  TfmBaseMain::OnSecsRowChanged(message, record, reason, moment);
  if ((reason == urUpdate && moment == 0) || moment == 2)
    Guarded(
        "TfmMain hidden quotes", [&] { SyncHiddenQuotes(record, moment); }, LogGuardFailure);
  if (reason == urInsert && moment == 0 && cSecsPairCode && cSecsPairSuffix &&
      record.Table() == cSecsPairCode->Table()) {
    TKelTable* t = record.Table();
    const int cur = t->ColumnIndex(QStringLiteral("CURRENCYID"));
    const QString face = cSecsCurrCode ? record.AsString(cSecsCurrCode->Index()) : QString();
    const QString currency = cur >= 0 ? record.AsString(cur) : QString();
    const QString code = record.AsString(QStringLiteral("SECCODE"));
    record.SetValue(cSecsPairCode->Index(), PairCodeOf(face, currency));
    record.SetValue(cSecsPairSuffix->Index(), PairSuffixOf(code, face, currency));
  }
  if (moment != 1 || reason == 2 || fAwaitingSecurity.isEmpty() ||
      !record.Table()->FindColumn(QStringLiteral("SECBOARD")))
    return;
  const QString key =
      record.AsString(QStringLiteral("SECBOARD")) + QLatin1Char('\x1f') + record.AsString(QStringLiteral("SECCODE"));
  const QList<TKelRowHandle> rows = fAwaitingSecurity.take(key);
  for (const TKelRowHandle& h : rows) {
    if (!h.IsValid())
      continue;
    if (const TCalculatedColumns* c = CalculatedColumnsOf(h.Table)) {
      TKelRecord r = h.Table->Edit(h.RowId);
      c->Calculate(r);
      r.Post();
    }
  }
}

const TfmMain::TCalculatedColumns* TfmMain::CalculatedColumnsOf(const TKelTable* table) const
{
  for (const TCalculatedColumns* c : {&fOrdersColumns, &fTradesColumns, &fNegdealsColumns, &fAllTradesColumns})
    if (c->IsBound() && c->cSecBoard->Table() == table)
      return c;
  return nullptr;
}

TKelContextAction* TfmMain::SessionAction(const char* name) const
{
  TKelContextAction* a = FindAction(QLatin1String(name));
  if (!a)
    LogOnce(QStringLiteral("TfmMain: no action %1").arg(QLatin1String(name)));
  return a;
}

bool TfmMain::IsAdministrator() const { return AccessManager().MemberOf(QStringLiteral("Admins")); }

bool TfmMain::AmIFederalTreasury() const
{
  const QString firm = DovrManager() ? DovrManager()->GetFirmID() : QString();
  return firm == QLatin1String("QD0350000000") || firm == QLatin1String("QD0777700000");
}

void TfmMain::OnVexalStoreCreate(TDovrManager* sender, TKelStore* store)
{
  sender->SetMarketType(SupportedMarketTypes);
  auto tableOf = [this](const char* action) -> TKelTable* {
    auto* a = qobject_cast<TKelBrowseAction*>(SessionAction(action));
    return a && GetMainStore() ? GetMainStore()->FindTable(a->Table()) : nullptr;
  };
  auto setTable = [this](const char* action, const QString& table) {
    if (auto* a = qobject_cast<TKelBrowseAction*>(SessionAction(action)))
      a->SetTable(table);
  };
  const bool riskBankAcc = store && store->FindTable(QStringLiteral("RISK_BANKACC"));
  for (const char* a : {"BankAcc", "FirmBankAcc"})
    setTable(a, riskBankAcc ? QStringLiteral("RISK_BANKACC") : QStringLiteral("BANKACC"));
  const bool riskAssets = store && store->FindTable(QStringLiteral("RISK_ASSETS"));
  for (const char* a : {"Assets", "ProductSpreads", "ProductSpreadAssets"})
    setTable(a, riskAssets ? QStringLiteral("RISK_ASSETS") : QStringLiteral("ASSETS"));

  TfmBaseMain::OnVexalStoreCreate(sender, store);

  if (TKelTable* t = store ? store->FindTable(QStringLiteral("ENUM_BUYSELL")) : nullptr) {
    if (!t->FindColumn(QStringLiteral("INFORMATION"))) {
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
    cSecsCurrCode = secs->ColumnByName(QStringLiteral("FACEUNIT"));
    cSecsPairCode = secs->FindColumn(QStringLiteral("PAIR_CODE"));
    cSecsPairSuffix = secs->FindColumn(QStringLiteral("PAIR_SUFFIX"));
  }
  const bool trading = sender->HasMarketType(mtCurrency);
  auto calculator = [&](TKelTable* t) {
    if (!t || !TBankAccIDCalculator::NeededForTable(sender, t->Name()))
      return;
    try {
      fCalculators->append(new TBankAccIDCalculator(sender, t));
    } catch (const EKelError& e) {
      LogOnce(e.Message());
    }
  };
  auto columns = [&](TCalculatedColumns& c, TKelTable* t) {
    try {
      c.Init(this, t);
    } catch (const EKelError& e) {
      c = {};
      LogOnce(QStringLiteral("TfmMain: %1").arg(e.Message()));
    }
  };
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
  InstallOrderHooks(store);
}

void TfmMain::OnVexalUserTypeKnown(TDovrManager* sender)
{
  TfmBaseMain::OnVexalUserTypeKnown(sender);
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
  if ((!clientCodes || !clientCodes->IsAccessible()) && sender->HasMarketType(mtCurrency) &&
      sender->GetMarket().Find(QStringLiteral("CLIENTCODES"))) {
    sender->LoadTableAndRefresh(QStringLiteral("CLIENTCODES"));
    if (TKelStore* store = GetMainStore())
      for (int i = 0; i < store->TableCount(); ++i) {
        TKelTable* t = store->Table(i);
        if (t->Name().startsWith(QLatin1String("SYS_PKT_"), Qt::CaseInsensitive))
          continue;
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
    fBrokerJoin->SetUserMask(AccessManager().AmI(QStringLiteral("TechAdmin"))    ? kUserTypeClear | kUserTypeTrade
                             : AccessManager().AmI(QStringLiteral("ClearAdmin")) ? kUserTypeClear
                                                                                 : kUserTypeTrade);
    fBrokerJoin->PrefUserType().Clear();
    fBrokerJoin->PrefUserType().Add(kUserTypeTrade, 1);
    fBrokerJoin->PrefUserType().Add(kUserTypeClear, 2);
    // The exchange of the own firm and the firm codes need the rows of FIRMS.
    ConfigureJunction();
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

void TfmMain::ApplyUserAccess()
{
  TKelTable* users = GetMainStore() ? GetMainStore()->FindTable(QStringLiteral("USERS")) : nullptr;
  TKelColumn* id = users ? users->FindColumn(QStringLiteral("USERID")) : nullptr;
  if (!id || !DovrManager())
    return;
  TKelRecord own;
  users->ForEachRow([&](const TKelRecord& r) {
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
  const bool cbAuctions = fCXStorage && fCXStorage->AuctStats() && fCXStorage->AuctStats()->HasNoCcpCbAuctions() &&
                          (am.MemberOf(QStringLiteral("Maklers")) || (am.Flags() & kAccessCbAuctions));
  for (const char* n : {"CbAuctions", "CbAuctLimits", "CbAuctNegdeals", "CbAuctOrders"})
    if (TKelContextAction* a = FindAction(QLatin1String(n)))
      am.CheckActionPresence(a, cbAuctions);
  if (mdlAdministration)
    mdlAdministration->CheckActionsPresence();
}

void TfmMain::ConfigureJunction()
{
  TKelStore* store = GetMainStore();
  if (!fBrokerJoin || !store || !DovrManager())
    return;
  QString exchange;
  if (TKelTable* firms = store->FindTable(QStringLiteral("FIRMS"))) {
    TKelColumn* id = firms->FindColumn(QStringLiteral("FIRMID"));
    TKelColumn* ex = firms->FindColumn(QStringLiteral("EXCHANGE"));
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
    fBrokerJoin->SetStore(nullptr);
    return;
  }
  ComputeFirmCodes();
  if (fBrokerJoin->Exchange() == QLatin1String("VEXL"))
    fBrokerJoin->SetExchange(QString());
}

void TfmMain::ComputeFirmCodes()
{
  TCXFirms* firms = fCXStorage ? fCXStorage->Firms() : nullptr;
  if (!firms || !firms->Table())
    return;
  TKelTable* t = firms->Table();
  const QString exchange = fBrokerJoin ? fBrokerJoin->Exchange() : QString();
  t->FreezeControls();
  struct TUnlock
  {
    TKelTable* t;
    ~TUnlock() { t->UnlockControls(); }
  } unlock{t};
  QHash<QString, int> counts;
  const QVector<quint32> ids = t->RowIds();
  for (quint32 id : ids) {
    TKelRecord r = t->Edit(id);
    const QString firm = r.AsString(firms->cFirmID->Index());
    const quint32 type = quint32(r.Value(firms->cFirmType).toLongLong());
    const bool shorten = !(type & kFirmTypeNoShortCode) && r.AsString(firms->cExchange->Index()) == exchange;
    const QString code = shorten ? ShortFirmCode(firm) : firm;
    r.SetValue(firms->cFirmCode->Index(), code);
    r.Post();
    ++counts[code];
  }
  // Codes still shared after the prefix is added fall back to the whole id, so every code stays unique.
  QHash<QString, int> second;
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
  const bool grouped = hasColumn("Positions", "POSNGROUP");
  const bool ownVisible = !admin || (profile && profile->LoadAllPositions());
  const bool settlement = tableOf("BankAcc") != nullptr;
  const bool special = admin || AmIFederalTreasury();
  // The framework's own step checks every action's table again; the terminal's
  // decisions are applied once more after it, so an action kept out stays out.
  QList<QPair<QPointer<TKelContextAction>, bool>> decided;
  auto presence = [&](std::initializer_list<const char*> names, bool present) {
    for (const char* n : names)
      if (TKelContextAction* a = act(n)) {
        am.CheckActionPresence(a, present);
        decided.append({QPointer<TKelContextAction>(a), present});
      }
  };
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
  const bool rmPosnPresent = foundPresent("RmPosn");
  presence({"RmHold"}, ownVisible && rmPosnPresent);
  presence({"FirmRmHold"}, rmPosnPresent);
  presence({"RmHoldDetl"}, ownVisible);
  presence({"FirmRmHoldDetl", "AuctStats"}, true);
  presence({"RiskTransfer"}, (am.Flags() & kAccessRiskTransfer) != 0);
  presence({"ProductSpreads"}, hasColumn("ProductSpreads", "ASSETTYPE"));
  presence({"ProductSpreadAssets"}, hasColumn("ProductSpreadAssets", "GROUPASSET"));
  presence({"RmProductSpread"}, foundPresent("ProductSpreads"));

  // Multi-line transfer information.
  bool tranInfo = false;
  for (const char* a : {"TransferOrders", "Transfers"})
    if (TKelTable* t = tableOf(a))
      if (TKelColumn* c = t->FindColumn(QStringLiteral("TRANINFO"))) {
        c->SetFormatter(TMultilineFormatter());
        tranInfo = true;
      }
  presence({"TransferInfo"}, tranInfo);
  presence({"AuctionPacket"}, TdlgAuctionPacket::Available(manager, IsAdministrator()));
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

  AttachRowObservers(manager);

  // The broker reference of the order and negotiated-deal transactions.
  for (const char* name : {"COMPLEX_NEGDEAL", "COMPLEX_NEGDEAL_SWAP", "NEGDEAL", "NEGDEAL_SWAP", "OPR_NEGDEAL",
                           "OPR_NEGDEAL_SWAP", "ORDER", "ORDER_SWAP", "OPR_ORDER", "OPR_ORDER_SWAP", "COMPLEX_TRANSFER",
                           "OPR_COMPLEX_TRANSFER", "RISK_TRANSFER"})
    if (auto* m = dynamic_cast<TVexalMessageEx*>(manager->GetTransactions().Find(QLatin1String(name))))
      m->AddValueFormatter(CreateValueFormatter(&FormatBrokerRef));
}

void TfmMain::AttachRowObservers(TDovrManager* manager)
{
  fRowObservers.clear();
  QPointer<TfmMain> self(this);
  auto attach = [&](const char* action, bool check, auto&& onRow, std::function<bool(TfmMain*)> refresh = {}) -> bool {
    auto* a = qobject_cast<TKelBrowseAction*>(FindAction(QLatin1String(action)));
    if (!a || (check && !a->IsAccessible()))
      return false;
    TVexalMessage* m = manager->GetMarket().Find(a->RequiredTable());
    if (!m)
      return false;
    TMessageObserver::TRefreshEvent onRefresh;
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
    const QString code = r.AsString(c->cSecCode->Index());
    if (!w->FindSecurity(board, code).IsValid())
      w->fAwaitingSecurity[board + QLatin1Char('\x1f') + code].append(r.Table()->Handle(r.RowId()));
  };
  // No exception leaves a row handler: it is logged and the stream goes on.
  auto negdeals = [calc](TfmMain* w, TVexalMessage* m, TKelRecord& r, int reason, int moment, unsigned flags) {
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
  attach("UsTrades", true, none, [](TfmMain* w) { return w->OnUsTradesRefresh(); });
  attach("TradeTime", true, [](TfmMain* w, TVexalMessage*, TKelRecord& r, int reason, int moment, unsigned) {
    w->OnTradeTimeRowChanged(r, reason, moment);
  });
}

int TfmMain::IsBlinkingBCMessage(const QString& source, const QString& text)
{
  const int base = TfmBaseMain::IsBlinkingBCMessage(source, text);
  if (base != 0 || source != QLatin1String("System"))
    return base;
  if (text.contains(QStringLiteral("Завершена")) && text.contains(QStringLiteral("сессия")))
    return 1;
  if (text.contains(QStringLiteral("Новые значения риск-параметров")))
    return 2;
  return 0;
}

void TfmMain::BeforeSelectBoards(bool flag)
{
  TfmBaseMain::BeforeSelectBoards(flag);
  if (DovrManager() && DovrManager()->HasMarketType(mtCurrency) &&
      DovrManager()->GetMarket().Find(QStringLiteral("EXCHANGES")))
    DovrManager()->LoadTable(QStringLiteral("EXCHANGES"));
}

void TfmMain::CreateValueSets(TValueSets& sets)
{
  TfmBaseMain::CreateValueSets(sets);
  TAccessManager& am = AccessManager();
  const bool accounts = DovrManager() && DovrManager()->HasMarketFlag(mfTradingAccounts);
  if (am.MemberOf(QStringLiteral("Maklers")))
    sets.push_back(std::make_unique<TValueSet>(1, TranslateConst(QStringLiteral("ValueSetFirms")),
                                               QStringLiteral("FIRMS"), QStringLiteral("FIRMID"),
                                               QStringLiteral("FIRMNAME"), QStringLiteral("FIRMNAME,FIRMID"),
                                               QStringLiteral("TYPE & %1 != 0").arg(DefaultCpFirmTypeMask), true));
  if (am.MemberOf(QStringLiteral("Traders"))) {
    if (accounts) {
      const QString f = QStringLiteral("ACCOUNT,CLIENTCODE,REFERENCE");
      auto s = std::make_unique<TExternalValueSet>(5, TranslateConst(QStringLiteral("ValueSetBrokerRefs")),
                                                   QStringLiteral("SYS_BROKERREFS"), f, f, f, QString(), true);
      s->RelatedTables << QStringLiteral("TRDACC") << QStringLiteral("CLIENTCODES");
      sets.push_back(std::move(s));
    }
    sets.push_back(std::make_unique<TExternalValueSet>(
        6, TranslateConst(QStringLiteral("ValueSetMatchRefs")), QStringLiteral("SYS_MATCHREFS"),
        QStringLiteral("MATCHREF"), QStringLiteral("MATCHREF"), QStringLiteral("MATCHREF"), QString(), true));
    if (accounts) {
      const QString f = QStringLiteral("FIRMID,ACCOUNT");
      auto s = std::make_unique<TExternalValueSet>(7, TranslateConst(QStringLiteral("ValueSetCpTrdAccs")),
                                                   QStringLiteral("SYS_CPTRDACC"), f, f, f, QString(), true);
      s->RelatedTables << QStringLiteral("FIRMS");
      sets.push_back(std::move(s));
    }
  }
}

void TfmMain::SetupSignals(bool flag)
{
  TfmBaseMain::SetupSignals(flag);
  TCXSignalSettings* sig = SignalsOf();
  if (!sig)
    return;
  TSignalManager& sm = TSignalManager::Instance();
  // Each signal decides per row through the window's row handler of its table.
  QPointer<TfmMain> self(this);
  auto negdeals = [self](TVexalMessage*, TKelRecord& r, int reason, int moment, unsigned) {
    if (self)
      self->OnNegdealsRowChanged(r, reason, moment);
  };
  auto trades = [self](TVexalMessage*, TKelRecord& r, int reason, int moment, unsigned) {
    if (self)
      self->OnTradesRowChanged(r, reason, moment);
  };
  sm.SetupSignal(QStringLiteral("ReceivedNegdeals"), sig->SignalNegdeals(), {}, negdeals, flag, 100, 0);
  sm.DeleteEvent(QStringLiteral("Trades"));
  if (sig->SignalSystemTrades() && sig->SignalSystemTrades()->Enabled())
    sm.SetupSignal(QStringLiteral("Trades"), sig->SignalSystemTrades(), {}, trades, flag, 120, 0);
  else
    sm.SetupSignal(QStringLiteral("Trades"), sig->SignalNegdealTrades(), {}, trades, flag, 130, 0);
}

void TfmMain::LoadSignalTables()
{
  TCXSignalSettings* sig = SignalsOf();
  TDovrManager* m = DovrManager();
  auto load = [m](const char* action, TfmMain* w) {
    if (auto* a = qobject_cast<TKelBrowseAction*>(w->FindAction(QLatin1String(action))))
      if (m->GetMarket().Find(a->Table()))
        m->LoadTable(a->Table());
  };
  if (m && sig) {
    if (m->HasMarketType(mtCurrency) && ActionAccessible(QStringLiteral("ReceivedNegdeals")) && sig->SignalNegdeals() &&
        sig->SignalNegdeals()->Enabled())
      load("ReceivedNegdeals", this);
    if (ActionAccessible(QStringLiteral("Trades")) &&
        ((sig->SignalSystemTrades() && sig->SignalSystemTrades()->Enabled()) ||
         (sig->SignalNegdealTrades() && sig->SignalNegdealTrades()->Enabled())))
      load("Trades", this);
  }
  TfmBaseMain::LoadSignalTables();
}

void TfmMain::GrantActionPermissions(const QString& name, unsigned marketTypes, bool value)
{
  const bool da =
      (AllowedToOpenTables() || (Options() & moOpenTables)) && DovrManager() &&
      DovrManager()->HasMarketType(mtCurrency) &&
      (AccessManager().MemberOf(QStringLiteral("DAOperators")) || AccessManager().FirmKind() == kFirmKindDAOperator);
  for (const char* n : {"AdminStartDA", "AdminConfirmDA"})
    if (TKelContextAction* a = FindAction(QLatin1String(n)))
      AccessManager().CheckActionPresence(a, da);
  TfmBaseMain::GrantActionPermissions(name, marketTypes, value);
}

void TfmMain::SetupActionOptions()
{
  TfmBaseMain::SetupActionOptions();
  TCXProfile* profile = Settings() ? Settings()->GetProfile() : nullptr;
  const bool separate = !IsAdministrator() || (profile && profile->SeparateNegdeals());
  auto set = [this](const char* n, bool on) {
    if (TKelContextAction* a = FindAction(QLatin1String(n)))
      AccessManager().UpdateAccessible(a, on);
  };
  set("Negdeals", !separate);
  set("SentNegdeals", separate);
  set("ReceivedNegdeals", separate);
}

void TfmMain::ApplySwapTexts()
{
  TKelTable* t = GetMainStore() ? GetMainStore()->FindTable(QStringLiteral("ENUM_BUYSELL")) : nullptr;
  // Not loaded yet: the load's completion asks again.
  if (!t || t->RecordCount() == 0)
    return;
  TKelColumn* key = t->FindColumn(QStringLiteral("BUYSELL"));
  TKelColumn* text = t->FindColumn(QStringLiteral("TEXT"));
  TKelColumn* descr = t->FindColumn(QStringLiteral("DESCRIPTION"));
  TKelRecord b, s;
  if (key)
    t->ForEachRow([&](const TKelRecord& r) {
      if (r.AsString(key->Index()) == QLatin1String("B"))
        b = r;
      else if (r.AsString(key->Index()) == QLatin1String("S"))
        s = r;
    });
  if (!b.IsValid() || !s.IsValid() || !text || !descr) {
    // The default swap texts stay; the rest of the session set-up goes on.
    LogOnce(QStringLiteral("TfmMain: ENUM_BUYSELL lacks the rows B and S or their TEXT and DESCRIPTION"));
    return;
  }
  auto join = [](const TKelRecord& x, const TKelRecord& y, TKelColumn* c) {
    return x.AsString(c->Index()) + QLatin1Char('/') + y.AsString(c->Index());
  };
  TConsts::Instance().SetValue(QStringLiteral("SwapBText"), join(s, b, text));
  TConsts::Instance().SetValue(QStringLiteral("SwapSText"), join(b, s, text));
  TConsts::Instance().SetValue(QStringLiteral("SwapBHint"), join(s, b, descr));
  TConsts::Instance().SetValue(QStringLiteral("SwapSHint"), join(b, s, descr));
  // Grids keep cell texts: the swap sides read anew.
  TKelGridModel::InvalidateAllCaches();
  if (TKelColumn* info = t->FindColumn(QStringLiteral("INFORMATION")))
    for (auto [row, hint] : {std::pair{b, "SwapBHint"}, std::pair{s, "SwapSHint"}}) {
      TKelRecord r = t->Edit(row.RowId());
      r.SetValue(info->Index(), row.AsString(descr->Index()) + QStringLiteral(" (") +
                                    TranslateConst(QLatin1String(hint)) + QLatin1Char(')'));
      r.Post();
    }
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
    TMasterRelation* received = firms->Find(QStringLiteral("ReceivedNegdeals"));
    received->Params.Need(QStringLiteral("DEALNO")).SetValue(-1);
    received->Options &= ~unsigned(poStorable);
    received->Relation = prEqual;
  }
}

// The packet entry sits with the actions for whoever may send them, else with the tools.
void TfmMain::PlacePacketMenuItem()
{
  const bool trading = AccessManager().MemberOf(QStringLiteral("TransactionsAllowed")) ||
                       ActionAccessible(QStringLiteral("OrderPacket"));
  if (trading)
    MoveMenuItem(QStringLiteral("OrderPacket"), QStringLiteral("ActionMenu"), QStringLiteral("AuctionPacket"));
  else
    MoveMenuItem(QStringLiteral("OrderPacket"), QStringLiteral("ToolsMenu"), QStringLiteral("FilterByBankAcc"));
}

namespace {

// Columns the configuration gives an enumeration show its short names in place of the codes.
void InstallEnumTexts(TKelStore* store)
{
  const TTEStoreCatalog* catalog = store ? TTEStoreCatalog::Of(store, false) : nullptr;
  for (int i = 0; catalog && i < store->TableCount(); ++i) {
    TKelTable* table = store->Table(i);
    for (const QString& name : catalog->ConfiguredColumns(table->Name())) {
      const TTEColumnInfo* info = catalog->FindColumn(table->Name(), name);
      const TTEEnumType* type =
          info && !info->Lookup && !info->Enum.isEmpty() ? catalog->FindEnum(info->Enum) : nullptr;
      TKelColumn* column = type ? table->FindColumn(name) : nullptr;
      if (!column)
        continue;
      const TKelCellTexts* texts = TKelCellTexts::Find(table);
      if (texts && texts->Of(column->Index()))
        continue;  // a text of its own comes first
      const int index = column->Index();
      const TTEEnumType values = *type;
      TKelCellTexts::Set(column, [values, index](const TKelRecord& row, const QString& text) {
        const TTEEnumValue* v = values.FindValue(row.AsString(index));
        return v && !v->ShortName.Text.isEmpty() ? v->ShortName.Text : text;
      });
    }
  }
}

}  // namespace

void TfmMain::PrepareDrawing()
{
  TfmBaseMain::PrepareDrawing();
  InstallEnumTexts(GetMainStore());
  InstallBuySellTexts(GetMainStore(), DovrManager());
  PrepareViewsDrawing();
}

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
      w->setEnabled(w->isVisibleTo(this));
      ToolbarManager().ResetVisible(w, w->isVisibleTo(this));
    }

  // Signals that cannot fire for this user stay off in the profile.
  if (TCXSignalSettings* sig = SignalsOf()) {
    if (!ActionAccessible(QStringLiteral("ReceivedNegdeals")) && sig->SignalNegdeals())
      sig->SignalNegdeals()->SwitchOff();
    if (!ActionAccessible(QStringLiteral("Trades"))) {
      if (sig->SignalSystemTrades())
        sig->SignalSystemTrades()->SwitchOff();
      if (sig->SignalNegdealTrades())
        sig->SignalNegdealTrades()->SwitchOff();
    }
  }
  PlacePacketMenuItem();
  fReceivedNegdealsMode = false;
  SetupReceivedNegdealsMode();
  if (ActionAccessible(QStringLiteral("FilterByBankAcc")))
    SetupBankAccFiltering();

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
    if (profile->DefaultLayoutPageLoaded() <= 0 && mdlPositions)
      mdlPositions->LoadDefaultLayoutSheet(QStringLiteral("Norpal_default_layout"), QString(), false);
    profile->SetDefaultLayoutPageLoaded(2);
  }
}

void TfmMain::VexalSessionClosed(bool byUser)
{
  TfmBaseMain::VexalSessionClosed(byUser);
  // The actions toolbar stays: Connect is on it.
  for (const char* n : {"BankAccFilterToolbar", "FirmTablesToolbar", "TablesToolbar", "AdminActionsToolbar"})
    if (QWidget* w = findChild<QWidget*>(QLatin1String(n)))
      w->hide();
  OrdersSessionClosed();
  delete fBankAccFilter;
  fBankAccFilter = nullptr;
  fBankAccFilterParams.reset();
  fBankAccMaster = nullptr;
}

void TfmMain::VexalConnectionClosed()
{
  TfmBaseMain::VexalConnectionClosed();
  TdlgLiquidationNetting::Cancel();
  RefreshCaption();  // the caption loses the netting status with the mode
}

void TfmMain::UpdateCaption(QString& caption)
{
  TfmBaseMain::UpdateCaption(caption);
  caption += TdlgLiquidationNetting::StatusMessage();
}

void TfmMain::ToolbarPopupPopup(QObject* sender)
{
  TfmBaseMain::ToolbarPopupPopup(sender);
  const bool shown = ToolbarTogglesShown();
  auto enabled = [this](const char* name) {
    QWidget* w = findChild<QWidget*>(QLatin1String(name));
    return w && w->isEnabled();
  };
  const std::pair<const char*, bool> toggles[] = {
      {"ActionsTBMenu", shown},
      {"TablesTBMenu", shown},
      {"FirmTablesTBMenu", shown},
      {"AdminActionsTBMenu", shown && enabled("AdminActionsToolbar")},
      {"BankAccFilterTBMenu", shown && enabled("BankAccFilterToolbar")},
  };
  QMenu* popup = qobject_cast<QMenu*>(sender);
  for (const auto& [name, visible] : toggles)
    if (QAction* a = popup ? popup->findChild<QAction*>(QLatin1String(name)) : nullptr)
      a->setVisible(visible);
}

void TfmMain::ActionTreeMenuItemAdding(QObject* tree, QObject* item, QObject* parent, bool& accept)
{
  TfmBaseMain::ActionTreeMenuItemAdding(tree, item, parent, accept);
  auto* view = qobject_cast<QTreeWidget*>(tree);
  QMenu* actions = FindFormMenu(this, QStringLiteral("ActionMenu"));
  if (!view || !actions || item != actions->menuAction() || view->topLevelItemCount() != 0)
    return;
  if (!AccessManager().MemberOf(QStringLiteral("Maklers")) && !AccessManager().MemberOf(QStringLiteral("Traders")))
    return;
  const QString section = StripPrefix(QString::fromLatin1(metaObject()->className()));
  struct TGroup
  {
    const char* name;
    const char* caption;
    const char* hint;
  };
  const TGroup groups[] = {
      {"OrderGroup", "Enter order...", "Enter order (order type depends on context)"},
      {"NegdealGroup", "Enter negdeal...", "Enter negdeal (order type depends on context)"},
      {"EditGroup", "Edit order...", "Edit order (order type depends on context)"},
      {"WdGroup", "Wihdraw order...", "Withdraw order (order type depends on context)"},
  };
  for (const TGroup& g : groups) {
    const QString name = QLatin1String(g.name);
    auto* node = new QTreeWidgetItem(
        view, {Translator().Text(section, name + QStringLiteral(".Caption"), QLatin1String(g.caption))});
    node->setToolTip(0, Translator().Text(section, name + QStringLiteral(".Hint"), QLatin1String(g.hint)));
    node->setData(0, Qt::UserRole, name);
  }
}

void TfmMain::TradeEngineReady()
{
  TfmBaseMain::TradeEngineReady();
  if (!DovrManager() || !DovrManager()->HasMarketType(mtRisk) || !GetMainStore())
    return;
  constexpr quint16 kOptionMarketsRow = 0x0020;
  if (Options() & kOptionMarketsRow)
    if (TKelTable* t = GetMainStore()->FindTable(QStringLiteral("MARKETS"))) {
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

void TfmMain::EnsureUserFirmID(const TKelParams& params)
{
  if (IsAdministrator() && fBrokerJoin)
    fBrokerJoin->CheckUser(params.AsString(QStringLiteral("USERFIRMID")));
}

void TfmMain::AdjustUserFirmID(TKelParams& params)
{
  if (!IsAdministrator() || !fBrokerJoin)
    return;
  QString u = params.AsString(QStringLiteral("USERFIRMID"));
  if (!u.isEmpty())
    u = fBrokerJoin->GetValidUser(u);
  else
    u = fBrokerJoin->UserOfFirm(params.AsString(QStringLiteral("FIRMID")), false);
  if (!u.isEmpty())
    params.Put(QStringLiteral("USERFIRMID"), u);
}

TSignalItemSettings* TfmMain::Get_SignalMMStats()
{
  TCXSignalSettings* s = SignalsOf();
  return s ? s->SignalMMStats() : nullptr;
}

TSignalItemSettings* TfmMain::Get_SignalMMStatsExt()
{
  TCXSignalSettings* s = SignalsOf();
  return s ? s->SignalMMStatsExt() : nullptr;
}

namespace cuMainForm {
void Initialization()
{
  RegisterClassOnce<TfmMain>();
  RegisterClassOnce<TmdlReports>();
  RegisterClassOnce<TmdlSMALimits>();
  RegisterClassOnce<TmdlAdministration>();
  RegisterClassOnce<TmdlFirmAdmin>();
  RegisterClassOnce<TmdlRiskParams>();
  RegisterClassOnce<TmdlMMStats>();
}
void Finalization()
{
  for (const char* name : {"TfmMain", "TmdlReports", "TmdlSMALimits", "TmdlAdministration", "TmdlFirmAdmin",
                           "TmdlRiskParams", "TmdlMMStats"})
    TClassRegistry::Instance().Unregister(QLatin1String(name));
}
}  // namespace cuMainForm
