#include "cuMainForm.h"

#include "cuCalculatorDialogs.h"
#include "cuDualDialogs.h"
#include "cuLimitDialogs.h"
#include "cuNegdealComplexDialog.h"
#include "cuNegdealSwapDialog.h"
#include "cuOrderSwapDialog.h"
#include "cuOrderbookBrowse.h"
#include "cuPartnersDialog.h"
#include "cuPlugins.h"
#include "cuPosBySettleBrowse.h"
#include "cuPositionsModule.h"
#include "cuRiskTransferDialog.h"
#include "cuSettings.h"
#include "cuSetupDialog.h"
#include "cuStorage.h"
#include "cuTransElemFrames.h"
#include "cuTransferComplexDialog.h"
#include "cuUserFirmJunction.h"
#include "cuWdNegdealsDialog.h"
#include "cuWdOrdersDialog.h"
#include "krAdministrationModule.h"
#include "krBaseBrowse.h"
#include "krBaseTransaction.h"
#include "krClassRegistry.h"
#include "krDialogService.h"
#include "krFirmAdminModule.h"
#include "krFormLoader.h"
#include "krFrameworkServices.h"
#include "krLiquidationNettingDialog.h"
#include "krReportsModule.h"
#include "krRiskParamsModule.h"
#include "krSMALimitsModule.h"
#include "krSettings.h"
#include "krTEConfigApply.h"
#include "krTransValidator.h"
#include "krTransport.h"

#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMetaMethod>
#include <QToolBar>

TfmMain* fmMain = nullptr;

namespace {

constexpr quint16 kMarketTrading = 0x8;
constexpr quint16 kMarketRisk = 0x200;
constexpr quint16 kOptionsTrading = 0x098D;
constexpr quint16 kOptionsRisk = 0x016F;

template <class T> void RegisterOnce()
{
  if (!TClassRegistry::Instance().IsRegistered(QString::fromLatin1(T::staticMetaObject.className())))
    RegisterClass<T>();
}

// The validation manager keeps validators for the life of the process; a
// second start-up in the same process must not add another set.
bool gValidatorsRegistered = false;

}  // namespace

TfmMain::TfmMain(QWidget* parent, TDovrManager* manager) : TfmBaseMain(parent, manager)
{
  setObjectName(QStringLiteral("fmMain"));
  TKelActionEnvironment::SetBrowseOpener(this);
}

TfmMain::~TfmMain()
{
  FormDestroy(this);
  if (TKelActionEnvironment::BrowseOpener() == this)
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
  SupportedMarketTypes = InterfaceID.endsWith(QLatin1Char('R'), Qt::CaseSensitive) ? kMarketRisk : kMarketTrading;
  KnownMarketTypes = kMarketTrading | kMarketRisk;
  DefaultCpFirmTypeMask = 129;
  AutoSelectBoards = QStringLiteral("RFSM,CPCL,SDBP,OTCT,OTCF,FIXS");
  TdlgLiquidationNetting::CentralCounterpartyFirmID = QStringLiteral("WPL000100000");
  TdlgLiquidationNetting::CentralCounterpartyAccount = QStringLiteral("WPL000199999");

  RegisterOnce<TdlgTransSetFirmLimitInternal>();
  RegisterOnce<TdlgTransSetUserLimit>();
  RegisterOnce<TdlgPartners>();
  RegisterOnce<TfrmTransElemQtyC>();
  RegisterOnce<TfrmTransElemSecC>();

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
  SetOptions((SupportedMarketTypes & kMarketTrading) ? kOptionsTrading : kOptionsRisk);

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
  if (QToolBar* bar = findChild<QToolBar*>(QStringLiteral("ActionsToolbar")))
    bar->insertAction(bar->actions().value(0), ConnectAction());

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

void TfmMain::PositionsFormat(const TKelGridCell& cell, const TColorItems& styles, TKelCellStyle& style)
{
  if (!cell.DataColumn || !cell.DataColumn->IsNumeric() || !cell.Record.IsValid())
    return;
  const QVariant v = cell.Record.Value(cell.DataColumn);
  if (!VarIsClear(v) && v.toDouble() < 0)
    ApplyColorItem(style, styles.Find(QStringLiteral("Negative")), cell.DrawStates);
}

void TfmMain::IndexesFormat(const TKelGridCell& cell, const TColorItems& styles, TKelCellStyle& style)
{
  if (!cell.Record.IsValid() || !(cell.Record.RowState() & rsChanged))
    return;
  const TKelColumn* change = cell.Record.Table()->FindColumn(QStringLiteral("CURRENTCHANGE"));
  const QVariant v = change ? cell.Record.Value(change) : QVariant();
  if (VarIsClear(v) || v.toDouble() == 0)
    return;
  ApplyColorItem(style, styles.Find(v.toDouble() > 0 ? QStringLiteral("Up") : QStringLiteral("Down")), cell.DrawStates);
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
  if (!filter) {
    filter = new QDockWidget(tr("Settlement Account Filter"), this);
    filter->setObjectName(QStringLiteral("BankAccFilterToolbar"));
    addDockWidget(Qt::TopDockWidgetArea, filter);
    filter->hide();
  }
  for (const char* name : {"AdminActionsToolbar", "ActionsToolbar", "TablesToolbar", "FirmTablesToolbar"})
    if (QWidget* w = bar(name)) {
      ToolbarManager().Register(w, true, true);
      w->show();
    }
  ToolbarManager().Register(filter, false, true);
  TfmBaseMain::RegisterToolbars();
}

void TfmMain::DefaultLayoutPageExecute(QObject*, IKelContext*)
{
  if (mdlPositions)
    mdlPositions->LoadDefaultLayoutSheet(QStringLiteral("Norpal_default_layout"), QString(), true);
}

void TfmMain::ExitExecute(QObject*, IKelContext*) { close(); }

void TfmMain::GetDefaultAccount(const QString&, const QString&, QString&) {}

void TfmMain::OnVexalStoreReset(TDovrManager* sender, TKelStore* store)
{
  TfmBaseMain::OnVexalStoreReset(sender, store);
  DeleteCalculators();
  fLoadedTables.clear();
}

QList<TLoginConnection> TfmMain::GetConnections(int* current) const
{
  QList<TLoginConnection> list = TfmBaseMain::GetConnections(current);
  for (TLoginConnection& c : list) {
    const QString kind = c.Params.value(kConnKind).toString();
    if ((kind.isEmpty() || kind == kConnKindEmbedded) && c.Params.value(kConnMarket).toString().isEmpty() &&
        c.Params.value(kConnServer).toString().isEmpty()) {
      c.Params.insert(kConnKind, kConnKindEmbedded);
      c.Params.insert(kConnMarket, DemoMarketFile());
    }
  }
  return list;
}

QString TfmMain::DemoMarketFile()
{
  const QString env = qEnvironmentVariable("KR_DEMO_MARKET");
  if (!env.isEmpty())
    return env;
  const QDir app(QCoreApplication::applicationDirPath());
  for (const char* rel : {"../share/vexal/demo.xml", "../../tradesim/markets/demo.xml", "../tradesim/markets/demo.xml"})
    if (QFileInfo::exists(app.filePath(QLatin1String(rel))))
      return QFileInfo(app.filePath(QLatin1String(rel))).canonicalFilePath();
  return QString();
}

void TfmMain::OpenBrowse(TKelBrowseAction* action, IKelContext* context)
{
  if (!action)
    return;
  const TKelParams params = context && context->Params() ? *context->Params() : TKelParams();
  QPointer<TfmMain> self(this);
  QPointer<TKelBrowseAction> act(action);
  LoadTablesThen(action, [self, act, params] {
    if (self && act)
      self->ShowBrowse(act, params);
  });
}

void TfmMain::LoadTablesThen(TKelBrowseAction* action, const std::function<void()>& then)
{
  const QString table = action->RequiredTable();
  TDovrManager* manager = DovrManager();
  if (!manager || manager->GetState() != csConnected) {
    then();
    return;
  }
  // The table and the tables its ".TEXT" columns read, each loaded once per session.
  QStringList tables{table};
  if (const TTEStoreCatalog* catalog = TTEStoreCatalog::Of(GetMainStore(), false))
    tables << catalog->LookupTables(table);
  QStringList toLoad;
  for (const QString& t : tables)
    if (!t.isEmpty() && !fLoadedTables.contains(t) && GetMainStore()->FindTable(t))
      toLoad << t;
  if (toLoad.isEmpty()) {
    then();
    return;
  }
  QPointer<TfmMain> self(this);
  auto left = std::make_shared<int>(int(toLoad.size()));
  for (const QString& t : toLoad)
    manager->LoadTable(t, {}, true, [self, t, left, then](QObject*, TVexalJob* job) {
      if (!self)
        return;
      if (job->Success())
        self->fLoadedTables.insert(t);
      if (--*left == 0)
        then();
    });
}

void TfmMain::VexalSessionOpened()
{
  TfmBaseMain::VexalSessionOpened();
  // Windows left open over a disconnect were emptied with the old session's
  // tables: each loads again with its own parameters, under the new session.
  for (QMdiSubWindow* w : MdiArea()->subWindowList()) {
    QPointer<TfrBaseBrowse> browse = qobject_cast<TfrBaseBrowse*>(w->widget());
    if (!browse || !browse->Action())
      continue;
    QPointer<TfmMain> self(this);
    LoadTablesThen(browse->Action(), [self, browse] {
      if (self && browse)
        browse->Open(browse->Config(), self->GetMainStore());
    });
  }
}

void TfmMain::ShowBrowse(TKelBrowseAction* action, const TKelParams& params)
{
  const bool chart = qobject_cast<TKelChartAction*>(action) != nullptr;
  TfrBaseBrowse* browse =
      chart ? TfrBaseChart::CreateFor(action->GetCode()) : TfrBaseBrowse::CreateFor(action->GetCode());
  browse->setWindowTitle(action->text());
  browse->Open(action, GetMainStore(), params);
  AddDisplay(browse);
}

namespace cuMainForm {
void Initialization()
{
  RegisterOnce<TfmMain>();
  RegisterOnce<TmdlReports>();
  RegisterOnce<TmdlSMALimits>();
  RegisterOnce<TmdlAdministration>();
  RegisterOnce<TmdlFirmAdmin>();
  RegisterOnce<TmdlRiskParams>();
  RegisterOnce<TmdlMMStats>();
}
void Finalization()
{
  for (const char* name : {"TfmMain", "TmdlReports", "TmdlSMALimits", "TmdlAdministration", "TmdlFirmAdmin",
                           "TmdlRiskParams", "TmdlMMStats"})
    TClassRegistry::Instance().Unregister(QLatin1String(name));
}
}  // namespace cuMainForm
