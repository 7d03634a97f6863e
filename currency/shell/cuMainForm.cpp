/*
 * Builds and runs the currency terminal's main window on top of the framework window.
 * UnitInitialization sets process-wide values, the constructor creates the handler families, and
 * FormCreate makes the modules before it loads the form that binds to both by name. Order, deal
 * and account requests are forwarded to the families, while the window itself looks after session
 * set-up, signals, toolbars and display texts. Calculated columns take their values from the
 * securities table, and rows still waiting for a security are recalculated when it arrives. The
 * destructor gives back the process-wide hooks the window had taken.
 */
#include "cuMainForm.h"

#include "cuAccount.h"
#include "cuAuctionActions.h"
#include "cuAuctionPacketDialog.h"
#include "cuBankAccActions.h"
#include "cuBankAccIDCalculator.h"
#include "cuBrowseNegdealbookCXFrame.h"
#include "cuBrowseOrderbookCXFrame.h"
#include "cuBrowsePosBySettleFrame.h"
#include "cuCalculatorDialogs.h"
#include "cuDealActions.h"
#include "cuDualNegdealDialog.h"
#include "cuDualNegdealSwapDialog.h"
#include "cuDualOrderDialog.h"
#include "cuDualOrderSwapDialog.h"
#include "cuFormat.h"
#include "cuLimitDialogs.h"
#include "cuNegdealComplexDialog.h"
#include "cuNegdealSwapDialog.h"
#include "cuOTCT.h"
#include "cuOrderActions.h"
#include "cuOrderSwapDialog.h"
#include "cuPacketActions.h"
#include "cuPartnersDialog.h"
#include "cuPlugins.h"
#include "cuPositionsModule.h"
#include "cuRiskTransferDialog.h"
#include "cuSettings.h"
#include "cuSetupDialog.h"
#include "cuStorage.h"
#include "cuTransElemCuFirmFrame.h"
#include "cuTransElemQtyCFrame.h"
#include "cuTransElemSecCFrame.h"
#include "cuTransferActions.h"
#include "cuTransferComplexDialog.h"
#include "cuUserFirmJunction.h"
#include "cuViewActions.h"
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

// Option bits for the framework window. FormCreate passes the first mask when SupportedMarketTypes
// contains mtCurrency and the second otherwise; GrantActionPermissions later tests the resulting
// options.
constexpr quint16 kOptionsTrading = 0x098D;
constexpr quint16 kOptionsRisk = 0x016F;

// The validation manager keeps validators for the life of the process; a
// second start-up in the same process must not add another set.
bool gValidatorsRegistered = false;

}  // namespace

TfmMain::TfmMain(QWidget* parent, TDovrManager* manager) : TfmBaseMain(parent, manager)
{
  setObjectName(QStringLiteral("fmMain"));
  // The handler families exist before the form binds them.
  fAuctionActions = new TAuctionActions(*this, this);
  fBankAccActions = new TBankAccActions(*this, this);
  fDealActions = new TDealActions(*this, this);
  fOrderActions = new TOrderActions(*this, this);
  fTransferActions = new TTransferActions(*this, this);
  fViewActions = new TViewActions(*this, this);
  // The packet family is built around the transfer family, so fTransferActions has to exist before
  // this line.
  fPacketActions = new TPacketActions(this, *fTransferActions);
  SetPackets(fPacketActions);
  fBrowseOpener = std::make_unique<TBrowseOpener>(this);
  // The environment gets a plain pointer while fBrowseOpener keeps ownership, so the destructor
  // has to take the pointer out again before the opener is freed.
  TKelActionEnvironment::SetBrowseOpener(fBrowseOpener.get());
}

TfmMain::~TfmMain()
{
  // FormDestroy may have run already; its fDestroyed flag makes this second call return at once.
  FormDestroy(this);
  // What the window kept of its session goes with it, a session still up or not.
  ClearAccountCache();
  OtctResponseManager().Clear();
  TdlgLiquidationNetting::Cancel();  // the mode is the session's, up or not
  // std::exchange empties the optional while its value is handed back, so the earlier options are
  // restored at most once. When FormCreate never got as far as saving them, the optional is empty
  // and the process-wide options are left alone.
  if (fLayerOptionsBefore)
    TDovrManager::SetLayerOptions(*std::exchange(fLayerOptionsBefore, std::nullopt));
  // The opener is cleared only if it is still this window's own. Another window may have installed
  // its opener since, and that one must survive this destructor. The test on fmMain below follows
  // the same rule.
  if (TKelActionEnvironment::BrowseOpener() == fBrowseOpener.get())
    TKelActionEnvironment::SetBrowseOpener(nullptr);
  if (fmMain == this)
    fmMain = nullptr;
}

QString TfmMain::GetOrderDialogClass(const QString& instrumentType, bool dual) const
{
  return fOrderActions->GetOrderDialogClass(instrumentType, dual);
}

bool TfmMain::ShowOrderDialog(const TKelParams& params, int mode)
{
  return fOrderActions->ShowOrderDialog(params, mode);
}

void TfmMain::EnumOrderTypes(QStringList& list, const TKelRecord& row, const IKelContext* display)
{
  fOrderActions->EnumOrderTypes(list, row, display);
}

QString TfmMain::GetNegdealDialogClass(QChar instrumentType, qint64 orderMethods, bool dual)
{
  return TDealActions::GetNegdealDialogClass(instrumentType, orderMethods, dual);
}

bool TfmMain::ShowNegdealDialog(const TKelParams& params, int mode)
{
  return fDealActions->ShowNegdealDialog(params, mode);
}

void TfmMain::OnTransactionExecuted(QObject* sender, TVexalJob* job)
{
  // A job the response manager claims ends here; the framework's completion handling runs only for
  // the jobs it turns down.
  if (OtctResponseManager().Handle(job))
    return;
  TfmBaseMain::OnTransactionExecuted(sender, job);
}

void TfmMain::UpdateBankAccFilter() { fBankAccActions->UpdateBankAccFilter(); }

TGlobalFilter* TfmMain::GetBankAccFilter() { return fBankAccActions->GetBankAccFilter(); }

void TfmMain::FirmFilterChanged(QObject* sender)
{
  TfmBaseMain::FirmFilterChanged(sender);
  fBankAccActions->FirmFilterChanged();
}

void TfmMain::DoMergeParams(TKelParam& param, bool& merged)
{
  TfmBaseMain::DoMergeParams(param, merged);
  fBankAccActions->MergeParam(param, merged);
}

bool TfmMain::FirmAcceptedForFilter(const TKelRecord& firm)
{
  bool ok = TfmBaseMain::FirmAcceptedForFilter(firm);
  if (ok && AccessManager().AmI(QStringLiteral("TechCenter"))) {
    // The technical centre works on the firms it is related to.
    const int id = fFirmRelationsTable ? fFirmRelationsTable->ColumnIndex(QStringLiteral("FIRMID")) : -1;
    // From here on the firm has to be found to be accepted. A missing relations table, a missing
    // FIRMID column or no matching row all leave the answer at false. The framework's own refusal
    // is never overturned, because this block runs only when ok was true.
    ok = false;
    if (id >= 0) {
      const QString wanted = firm.AsString(QStringLiteral("FIRMID"));
      TKelView* v = fFirmRelationsTable->DefaultView();
      for (int i = 0; i < v->Count() && !ok; ++i)
        ok = v->Record(i).AsString(id) == wanted;
    }
  }
  return ok;
}

void TfmMain::PrepareLookupFilter(QObject* filterFrame, TKelParams& filterParams)
{
  TfmBaseMain::PrepareLookupFilter(filterFrame, filterParams);
  if (!filterFrame || !IsAdministrator() || !DovrManager())
    return;
  const QString column = filterFrame->property("FieldName").toString();
  TKelParam* firm = filterParams.Find(QStringLiteral("FIRMID"));
  // Only the UPDUSERID filter of an administrator is widened, and only if the framework supplied a
  // FIRMID parameter. The column name is compared without regard to case.
  if (!firm || column.compare(QLatin1String("UPDUSERID"), Qt::CaseInsensitive) != 0)
    return;
  // The value is read before the parameter receives any items, then added as the first one, with
  // the administrator's own firm as the second. With firm A set and own firm B, the items added
  // are A and B.
  const QVariant current = firm->Value();
  firm->AddItem(current);
  firm->AddItem(DovrManager()->GetFirmID());
}

void TfmMain::OnFirmRelationsLoaded(QObject*, TVexalJob* job)
{
  TKelLookupCombo* firms = FirmFilterLookup();
  if (!job || !job->Success() || !firms || !firms->ListSource())
    return;
  // The firm list is rebuilt only while it is still empty. If it already has entries, the late
  // arrival of the relations does not disturb it.
  if (firms->ListSource()->Count() == 0)
    UpdateFirmSource();
}

void TfmMain::AdminTimeConfirmPrepare(QObject* sender, IKelContext* context)
{
  TfmBaseMain::AdminTimeConfirmPrepare(sender, context);
  fAuctionActions->TimeConfirmPrepare(context);
}

void TfmMain::SendMsgPrepare(QObject* sender, IKelContext* context)
{
  TfmBaseMain::SendMsgPrepare(sender, context);
  TKelParams* p = context ? context->Params() : nullptr;
  if (!p)
    return;
  // Sources whose rows may supply the parameters of a message. When the active browser shows
  // something else, or no browser is active, the parameters are cleared so that values of an
  // unrelated row do not end up in the message.
  static const QStringList kRecipients{
      QStringLiteral("BCMessages"), QStringLiteral("ReceivedNegdeals"), QStringLiteral("Users"),
      QStringLiteral("FirmUsers"),  QStringLiteral("RiskUsers"),        QStringLiteral("RiskFirmUsers"),
      QStringLiteral("Firms"),      QStringLiteral("RiskFirms"),        QStringLiteral("ReceivedReports")};
  IKelContext* browser = GetActiveBrowser();
  if (!browser || !MatchSource(browser, kRecipients))
    p->Clear();
}

// Null when there is no framework main window or when it is of another class, so callers have to
// test the result.
TfmMain* TfmMain::MainForm() { return qobject_cast<TfmMain*>(TfmBaseMain::MainForm()); }

// Has to run after InterfaceID is set and before the window is made, because the last character of
// the identifier decides the market type and FormCreate then picks its options by it. IFC_TradeXX
// gives mtCurrency, IFC_TradeXXR gives mtRisk. It runs at each start in the process, so whatever
// it registers must tolerate being asked again.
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

  // A validator serves all the transactions in its list, so plain orders and swap orders share one
  // object, and so do the two kinds of negdeal. The flag keeps a second start from adding them
  // again.
  if (!gValidatorsRegistered) {
    gValidatorsRegistered = true;
    TValidationManager::Register({QStringLiteral("OPR_ORDER"), QStringLiteral("OPR_ORDER_SWAP")},
                                 new TOrderValidator(TValueCalcRule(0)));
    TValidationManager::Register({QStringLiteral("OPR_NEGDEAL"), QStringLiteral("OPR_NEGDEAL_SWAP")},
                                 new TNegdealValidator);
    TValidationManager::Register({QStringLiteral("OPR_COMPLEX_TRANSFER")}, new TTransferTradeValidator);
  }
}

// Only builds the set of options; nothing changes until FormCreate hands it to
// TDovrManager::SetLayerOptions.
TLayerOptions TfmMain::TerminalOptions()
{
  TLayerOptions o;
  o.ValidateValueForQuotesAndNegdeals = true;
  o.ValidateQtyForTransfers = false;
  o.ValidateValueForTransfers = true;
  o.CentralCounterpartyFirmID = TfrmTransElemCuFirm::kCentralCounterparty;
  o.CentralCounterpartyAccount = QStringLiteral("WPL000199999");
  o.LoadOwnTrdAccWithParam = true;
  o.ShowClearingBankAccID = true;
  // The options are process-wide and the callback kept in them may be called after the window is
  // gone. A QPointer turns null at that moment, and the account is then left as the caller passed
  // it.
  QPointer<TfmMain> self(this);
  o.OnGetDefaultAccount = [self](const QString& board, const QString& firm, QString& account) {
    if (self)
      self->GetDefaultAccount(board, firm, account);
  };
  o.OnGetCloseOnSuccess = [] {
    const TCXProfile* p = Settings()->GetProfile();
    // No profile counts as yes: the dialog closes after success unless a profile says otherwise.
    return !p || p->CloseOnSuccess();
  };
  o.EnableSingleBoardLookup = false;
  o.EnableSingleSecLookup = false;
  return o;
}

void TfmMain::InitializeNewForm()
{
  TfmBaseMain::InitializeNewForm();
  setWindowTitle(QStringLiteral("Vexal Trade Currency"));
  resize(1200, 760);
  fTrdAccOrderTypes = QStringLiteral("BSW");
}

// The order of the steps matters: options first, then modules and storage, then the form, and only
// then whatever looks up actions of that form by name. An exception leaves through CreateMainForm,
// which deletes the half-built window, so the destructor must cope with members that were never
// set.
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
  // These two actions belong to the module itself and can be fetched before the form is read. The
  // module's context group lives in the form, which is why it is passed separately after
  // CreateForm.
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
  // For an empty menu value(0) is null, and insertAction then appends, so Connect becomes the
  // first entry either way. The toolbar below relies on the same behaviour.
  if (QMenu* file = findChild<QMenu*>(QStringLiteral("FileMenu")))
    file->insertAction(file->actions().value(0), ConnectAction());
  if (QToolBar* bar = findChild<QToolBar*>(QStringLiteral("ActionsToolbar"))) {
    bar->insertAction(bar->actions().value(0), ConnectAction());
    bar->show();  // Connect is on it
  }

  // Saved only while nothing is saved yet. Running this again would otherwise store the window's
  // own options as the earlier ones, and the destructor would restore the wrong set.
  if (!fLayerOptionsBefore)
    fLayerOptionsBefore = TDovrManager::LayerOptions();
  TDovrManager::SetLayerOptions(TerminalOptions());
  // While OTC deals are being followed the window shows it is busy, yet stays usable.
  connect(&OtctResponseManager(), &TOtctResponseManager::BusyChanged, this, [this](bool busy) {
    if (busy)
      setCursor(Qt::BusyCursor);
    else
      unsetCursor();
  });

  // Used by EnsureUserFirmID and AdjustUserFirmID, which both test it for null, as it is missing
  // before this point and after FormDestroy.
  fBrokerJoin = std::make_unique<TUserFirmJunction>();

  // Ties browse names to the frame class that shows them. Some frames serve two names:
  // NegdealbookAgg is shown by the order book's frame, and PosBySettle and FirmPosBySettle share
  // one.
  TfrBaseBrowse::RegisterChild<TfrBrowseOrderbookCX>(QStringLiteral("Orderbook"));
  TfrBaseBrowse::RegisterChild<TfrBrowseNegdealbookCX>(QStringLiteral("Negdealbook"));
  TfrBaseBrowse::RegisterChild<TfrBrowseOrderbookCX>(QStringLiteral("NegdealbookAgg"));
  TfrBaseBrowse::RegisterChild<TfrBrowsePosBySettle>(QStringLiteral("PosBySettle"));
  TfrBaseBrowse::RegisterChild<TfrBrowsePosBySettle>(QStringLiteral("FirmPosBySettle"));
  TfrBaseChart::RegisterChild<TfrAggAllTradesChart>(QStringLiteral("AggTradesChart"));

  // The captions can be read only after CreateForm has made the actions. They are kept here as the
  // form gives them, as a base for captions that change later.
  if (TKelContextAction* a = FindComponent<TKelContextAction>(this, QStringLiteral("AllTrades")))
    fSavedAllTradesCaption = a->Caption();
  if (TKelContextAction* a = FindComponent<TKelContextAction>(this, QStringLiteral("FilterByBankAcc")))
    fBankAccActions->SetBaseCaption(a->Caption());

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

// Sets the default colours of the browse actions and then binds the handlers that paint with them.
// It needs the loaded form: the actions are found by name, and a handler the form has already
// bound must be visible here in order to be left in place. A missing action is logged and passed
// over.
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
    // The handler is stored with the method's index, so the index is searched by name among the
    // meta-object's methods. Those include inherited ones, but only signals, slots and invokable
    // methods; a plain member function would not be found and the action would stay unbound.
    for (int i = 0; i < metaObject()->methodCount(); ++i)
      if (metaObject()->method(i).name() == method)
        a->SetHandler(QStringLiteral("OnFormat"), TKelHandler{this, i, QLatin1String(method)});
  };
  // Goes by the colour item and not by the list of names above, so an action that got its Negative
  // item elsewhere, for instance from the form, gets the handler too.
  for (TKelBrowseAction* a : findChildren<TKelBrowseAction*>())
    if (a->Colors().Find(QStringLiteral("Negative")))
      bind(a, "PositionsFormat");
  bind(browse("Indexes"), "IndexesFormat");
  // Turbo mode paints the book on the window colour; which colours apply stays as it was.
  if (TKelBrowseAction* a = browse("Orderbook"))
    a->Colors().Need(QStringLiteral("TurboMode")).Color = clWindow;
}

// Looks the actions up by name and therefore has to run after the form is loaded. Each
// AddRTDEActions call passes one group, in the order written here.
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

// Frees what the window made for its form. The flag lets it be called both ahead of the destructor
// and from it, with the work done once. The calculators go first and the list object after them,
// since a calculator's destructor may still look into that list.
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
  // The filter window is built only when the form did not bring one. Both it and the toolbars have
  // to exist before BuildToolbarToggles, which creates a toggle only for a window it can find by
  // name.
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
  // The name BankAccFilterToolbar given here is the one RegisterToolbars, BuildToolbarToggles and
  // ToolbarPopupPopup search for, so a change has to be made in all of them.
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
  // A popup that already has entries is left as it is, so calling this again does not add the
  // toggles twice.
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
    // The caption is looked up in section Main under the toggle's name plus ".Caption", for
    // example TablesTBMenu.Caption, and the expanded English caption is passed along with the key.
    QAction* a =
        popup->addAction(Translator().Text(QStringLiteral("Main"), QLatin1String(t.name) + QStringLiteral(".Caption"),
                                           Translator().Expand(QLatin1String(t.caption))));
    a->setObjectName(QLatin1String(t.name));
    a->setCheckable(true);
    a->setChecked(window->isVisible());
    // Both connections below hold the window through a QPointer, because a toolbar can be
    // destroyed while the popup and its actions live on.
    QPointer<QWidget> w = window;
    connect(a, &QAction::toggled, this, [w](bool on) {
      if (w)
        w->setVisible(on);
    });
    // A toolbar can also be shown or hidden without its toggle, so the check mark is read anew
    // each time the popup opens. If that changes the mark, toggled fires and asks for the
    // visibility the window already has, which does no harm. A destroyed window shows as
    // unchecked.
    connect(popup, &QMenu::aboutToShow, a, [a, w] { a->setChecked(w && w->isVisible()); });
  }
}

void TfmMain::DefaultLayoutPageExecute(QObject*, IKelContext*)
{
  if (mdlPositions)
    mdlPositions->LoadDefaultLayoutSheet(QStringLiteral("Norpal_default_layout"), QString(), true);
}

void TfmMain::ExitExecute(QObject*, IKelContext*) { close(); }

// Proposes a trading account in two steps: it first settles on a settlement account for the firm,
// then takes the first TRDACC row that carries both the firm and that account. Whenever a step
// finds nothing, the method returns and the caller's account value stays untouched. The board
// plays no part in the choice.
void TfmMain::GetDefaultAccount(const QString&, const QString& firm, QString& account)
{
  TKelStore* store = GetMainStore();
  if (!store || firm.isEmpty())
    return;
  // The firm is compared as a value, never put into an expression.
  QString bankAcc;
  if (const TGlobalFilter* filter = GetBankAccFilter();
      filter && filter->Active && !VarIsClear(filter->Param.Value())) {
    // An active filter with a value takes precedence over the BANKACC table. The search in TRDACC
    // still compares the firm, so a filter account that has no row together with this firm leads
    // to no proposal.
    bankAcc = VarToStr(filter->Param.Value());
  } else {
    // BANKACC is the settlement-account table the session loads for every user.
    TKelTable* accs = store->FindTable(QStringLiteral("BANKACC"));
    TKelColumn* f = accs ? accs->FindColumn(QStringLiteral("FIRMID")) : nullptr;
    TKelColumn* b = accs ? accs->FindColumn(QStringLiteral("BANKACCID")) : nullptr;
    if (!f || !b)
      return;
    int found = 0;
    // Keeps the account of the first matching row but goes on counting. One match is a clear
    // answer; with two, found ends at 2 and the method gives up, because choosing between the
    // firm's accounts would be arbitrary. No match ends the same way.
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
  // Several trading accounts may fit; the first in the order of the default view is taken.
  for (int i = 0; i < v->Count(); ++i) {
    const TKelRecord r = v->Record(i);
    if (r.AsString(f->Index()) == firm && r.AsString(b->Index()) == bankAcc) {
      account = r.AsString(a->Index());
      return;
    }
  }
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

constexpr int kFirmKindDAOperator = 3;  // firm kind of discrete-auction operators

// Null when there are no settings, no profile, or signal settings of another class. Each caller
// has to test for that.
TCXSignalSettings* SignalsOf()
{
  TCXProfile* p = Settings() ? Settings()->GetProfile() : nullptr;
  return p ? dynamic_cast<TCXSignalSettings*>(p->SignalSettings()) : nullptr;
}

}  // namespace

// Clears the old binding first, so a null table leaves nothing pointing into a table that may be
// gone. AMOUNT and CURRCODE are optional and tested in Calculate, while SECBOARD, SECCODE and
// QUANTITY are used there without a test and must be present in a bound table. The owner is set
// last and marks the binding as complete, since Calculate returns at once without it.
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

// Fills the row's currency and amount from its security but does not post the row; that is up to
// the caller. If the security is not known yet, the row stays unchanged.
void TfmMain::TCalculatedColumns::Calculate(TKelRecord& row) const
{
  if (!fOwner)
    return;
  const TKelRecord sec = fOwner->FindSecurity(row.AsString(cSecBoard->Index()), row.AsString(cSecCode->Index()));
  if (!sec.IsValid())
    return;
  if (cCurrCode && fOwner->cSecsCurrCode)
    row.SetValue(cCurrCode->Index(), sec.Value(fOwner->cSecsCurrCode));
  // The quantity is counted in lots: 5 lots of a security with a lot size of 1000 give an amount
  // of 5000. The product is formed in fixed point and converted back. A null quantity leaves the
  // amount alone and does not turn it into zero.
  if (cAmount && !row.IsNull(cQuantity->Index()))
    row.SetValue(cAmount->Index(), FixedToVar(VarToFixed(row.Value(cQuantity)) * TSecuritiesTable::LotSize(sec)));
}

// Handles a change to a security in parts, chosen by moment. At moment 0 an inserted record is
// still being filled, so values set on it need no post of their own. At moment 1 the rows of other
// tables that were waiting for this security are recalculated. The synchronising of hidden quotes
// runs for updates at moment 0 and for whatever reason at moment 2.
void TfmMain::OnSecsRowChanged(TVexalMessage* message, TKelRecord& record, int reason, int moment)
{
  TfmBaseMain::OnSecsRowChanged(message, record, reason, moment);
  // Guarded hands a failure in this step to the log, so the pair columns and the waiting rows
  // below are still dealt with.
  if ((reason == urUpdate && moment == 0) || moment == 2)
    Guarded(
        "TfmMain hidden quotes", [&] { SyncHiddenQuotes(record, moment); }, LogGuardFailure);
  // The pair columns are addressed by index, so the record must come from the very table they
  // belong to; in another table the same index would overwrite a different column. They are filled
  // on insert only.
  if (reason == urInsert && moment == 0 && cSecsPairCode && cSecsPairSuffix &&
      record.Table() == cSecsPairCode->Table()) {
    TKelTable* t = record.Table();
    const int cur = t->ColumnIndex(QStringLiteral("CURRENCYID"));
    const QString face = cSecsCurrCode ? record.AsString(cSecsCurrCode->Index()) : QString();
    const QString currency = cur >= 0 ? record.AsString(cur) : QString();
    const QString code = record.AsString(QStringLiteral("SECCODE"));
    record.SetValue(cSecsPairCode->Index(), TOrderActions::PairCodeOf(face, currency));
    record.SetValue(cSecsPairSuffix->Index(), TOrderActions::PairSuffixOf(code, face, currency));
  }
  if (moment != 1 || reason == 2 || fAwaitingSecurity.isEmpty() ||
      !record.Table()->FindColumn(QStringLiteral("SECBOARD")))
    return;
  // The separator character keeps different pairs apart: without it, board AB with code C and
  // board A with code BC would give the same key. Whatever adds rows to fAwaitingSecurity has to
  // build the key in the same way.
  const QString key =
      record.AsString(QStringLiteral("SECBOARD")) + QLatin1Char('\x1f') + record.AsString(QStringLiteral("SECCODE"));
  // take removes the entry before the rows are worked through, so they are served once, and
  // changes set off by the posts below no longer find them listed.
  const QList<TKelRowHandle> rows = fAwaitingSecurity.take(key);
  for (const TKelRowHandle& h : rows) {
    // A row may have been removed while it waited; its handle is then skipped.
    if (!h.IsValid())
      continue;
    if (const TCalculatedColumns* c = CalculatedColumnsOf(h.Table)) {
      TKelRecord r = h.Table->Edit(h.RowId);
      c->Calculate(r);
      r.Post();
    }
  }
}

// Finds the binding by the table its SECBOARD column belongs to. IsBound is tested first because
// that column pointer is null before Init. Null is returned for a table outside the four bindings.
const TfmMain::TCalculatedColumns* TfmMain::CalculatedColumnsOf(const TKelTable* table) const
{
  for (const TCalculatedColumns* c : {&fOrdersColumns, &fTradesColumns, &fNegdealsColumns, &fAllTradesColumns})
    if (c->IsBound() && c->cSecBoard->Table() == table)
      return c;
  return nullptr;
}

// A missing action is logged and returned as null, which the caller has to handle.
TKelContextAction* TfmMain::SessionAction(const char* name) const
{
  TKelContextAction* a = FindAction(QLatin1String(name));
  if (!a)
    LogOnce(QStringLiteral("TfmMain: no action %1").arg(QLatin1String(name)));
  return a;
}

bool TfmMain::AmIFederalTreasury() const
{
  // Without a session manager the firm is an empty string, which equals neither code, so the
  // answer is false.
  const QString firm = DovrManager() ? DovrManager()->GetFirmID() : QString();
  return firm == QLatin1String("QD0350000000") || firm == QLatin1String("QD0777700000");
}

// The framework's own verdict stands when it is not 0, and only messages from System are looked at
// further. Result 1 needs both words of the first test, in any order; result 2 needs the whole
// phrase of the second. The comparison is case-sensitive, so a message with different capitals
// gives 0.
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
  // The table is requested only when the market's description contains it, as a market may come
  // without EXCHANGES.
  if (DovrManager() && DovrManager()->HasMarketType(mtCurrency) &&
      DovrManager()->GetMarket().Find(QStringLiteral("EXCHANGES")))
    DovrManager()->LoadTable(QStringLiteral("EXCHANGES"));
}

// Adds lookup sets by role on top of the framework's. The roles are tested independently, so a
// user who is in both Maklers and Traders gets the sets of both. Two of the trader sets work on
// trading accounts and are left out when the market lacks that flag.
void TfmMain::CreateValueSets(TValueSets& sets)
{
  TfmBaseMain::CreateValueSets(sets);
  TAccessManager& am = AccessManager();
  const bool accounts = DovrManager() && DovrManager()->HasMarketFlag(mfTradingAccounts);
  // The filter keeps firms whose type shares a bit with the mask. With the value 129 set in
  // UnitInitialization it reads TYPE & 129 != 0: type 3 passes because 3 & 129 is 1, type 2 does
  // not because the result is 0.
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
      // The related tables have to be filled in before the set is moved into the list, since s is
      // null afterwards.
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
  // Both trade signals share the event name Trades, so the previous event is deleted before one of
  // them is set up. System trades take precedence: with both settings enabled only that one is
  // installed, and the negdeal trades are used when the system one is missing or disabled.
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
  // Loads an action's table only when the action is there and the market's description knows its
  // table; otherwise nothing happens.
  auto load = [m](const char* action, TfmMain* w) {
    if (auto* a = qobject_cast<TKelBrowseAction*>(w->FindAction(QLatin1String(action))))
      if (m->GetMarket().Find(a->Table()))
        m->LoadTable(a->Table());
  };
  // Brings in the tables behind the enabled signals, so their rows arrive even if the user has no
  // window open on them. Trades is loaded when either of its two settings is enabled, matching the
  // choice made in SetupSignals.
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
  // True only when three things hold together: tables may be opened, the session has the currency
  // market, and the user either has the DAOperators role or belongs to a firm of the operator
  // kind. The two actions below get this value before the framework hands out its permissions.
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
  // Ordinary users work with separate lists of sent and received negdeals. An administrator gets
  // them only if the profile asks for it, and without a profile gets the combined list. The three
  // calls below use this one flag, so the combined list and the separate ones are not switched on
  // together.
  const bool separate = !IsAdministrator() || (profile && profile->SeparateNegdeals());
  auto set = [this](const char* n, bool on) {
    if (TKelContextAction* a = FindAction(QLatin1String(n)))
      AccessManager().UpdateAccessible(a, on);
  };
  set("Negdeals", !separate);
  set("SentNegdeals", separate);
  set("ReceivedNegdeals", separate);
}

// Composes the texts of the two swap sides from the plain buy and sell rows of ENUM_BUYSELL. It
// can be called repeatedly: an unloaded table makes it return quietly, and a later call does the
// work once the rows are there.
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
  // A swap side names both legs, with the opposite side first. If the texts of B and S are Buy and
  // Sell, SwapBText becomes "Sell/Buy" and SwapSText "Buy/Sell". The hints are joined in the same
  // way from the descriptions.
  TConsts::Instance().SetValue(QStringLiteral("SwapBText"), join(s, b, text));
  TConsts::Instance().SetValue(QStringLiteral("SwapSText"), join(b, s, text));
  TConsts::Instance().SetValue(QStringLiteral("SwapBHint"), join(s, b, descr));
  TConsts::Instance().SetValue(QStringLiteral("SwapSHint"), join(b, s, descr));
  // Grids keep cell texts: the swap sides read anew.
  TKelGridModel::InvalidateAllCaches();
  // Extends the two rows' information with the swap hint: a description Buy with the hint Sell/Buy
  // gives "Buy (Sell/Buy)". This must follow the SetValue calls, because the hint is read back as
  // a constant. The text is built from DESCRIPTION and not from the old INFORMATION, so another
  // run writes the same text and does not lengthen it.
  if (TKelColumn* info = t->FindColumn(QStringLiteral("INFORMATION")))
    for (auto [row, hint] : {std::pair{b, "SwapBHint"}, std::pair{s, "SwapSHint"}}) {
      TKelRecord r = t->Edit(row.RowId());
      r.SetValue(info->Index(), row.AsString(descr->Index()) + QStringLiteral(" (") +
                                    TranslateConst(QLatin1String(hint)) + QLatin1Char(')'));
      r.Post();
    }
}

// The packet entry sits with the actions for whoever may send them, else with the tools.
void TfmMain::PlacePacketMenuItem()
{
  // A user outside the role still counts as trading if the OrderPacket action itself is
  // accessible.
  const bool trading = AccessManager().MemberOf(QStringLiteral("TransactionsAllowed")) ||
                       ActionAccessible(QStringLiteral("OrderPacket"));
  if (trading)
    MoveMenuItem(QStringLiteral("OrderPacket"), QStringLiteral("ActionMenu"), QStringLiteral("AuctionPacket"));
  else
    MoveMenuItem(QStringLiteral("OrderPacket"), QStringLiteral("ToolsMenu"), QStringLiteral("FilterByBankAcc"));
}

namespace {

// Columns the configuration gives an enumeration show its short names in place of the codes: the column's own
// display of its values, so a column's text of its own words the short name further and a copy of the table (an
// editor's working copy) shows the same.
void InstallEnumTexts(TKelStore* store)
{
  const TTEStoreCatalog* catalog = store ? TTEStoreCatalog::Of(store, false) : nullptr;
  static const char* const kInstalled = "krEnumTexts";  // the columns of a table that show their enumeration
  for (int i = 0; catalog && i < store->TableCount(); ++i) {
    TKelTable* table = store->Table(i);
    // The table's property remembers which columns already have the formatter. PrepareDrawing may
    // run again on the same store, and without this list each run would wrap the previous
    // formatter in one more layer.
    QStringList installed = table->property(kInstalled).toStringList();
    for (const QString& name : catalog->ConfiguredColumns(table->Name())) {
      const TTEColumnInfo* info = catalog->FindColumn(table->Name(), name);
      // Columns with a lookup, with no enumeration or with one the catalog does not know end up
      // with a null type and are skipped by the test below.
      const TTEEnumType* type =
          info && !info->Lookup && !info->Enum.isEmpty() ? catalog->FindEnum(info->Enum) : nullptr;
      TKelColumn* column = type ? table->FindColumn(name) : nullptr;
      if (!column || installed.contains(column->Name(), Qt::CaseInsensitive))
        continue;
      installed << column->Name();
      // The values are copied into the formatter, which then no longer depends on how long the
      // catalog keeps its own object.
      const TTEEnumType values = *type;
      TKelColumn::TFormatFunc before = column->Formatter();
      const int decimals = column->DisplayDecimals();
      column->SetFormatter([values, before, decimals](const QVariant& value) {
        // A code without an entry, or one whose short name is empty, falls back to the formatter
        // the column had before, or to the plain display with the column's decimals. A value is
        // therefore never blanked for lack of a short name.
        if (const TTEEnumValue* v = values.FindValue(VarToStr(value)); v && !v->ShortName.Text.isEmpty())
          return v->ShortName.Text;
        return before ? before(value) : VarToDisplayStr(value, decimals);
      });
    }
    table->setProperty(kInstalled, installed);
  }
  TKelGridModel::InvalidateAllCaches();
}

}  // namespace

void TfmMain::PrepareDrawing()
{
  // The framework goes first, then the display texts of the store's columns, and the views last,
  // so that they are prepared with the texts already in place.
  TfmBaseMain::PrepareDrawing();
  InstallEnumTexts(GetMainStore());
  InstallBuySellTexts(GetMainStore(), DovrManager());
  PrepareViewsDrawing();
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
  // The entries are matched by the object names BuildToolbarToggles gave them. Two of them also
  // depend on their window being enabled; a window that does not exist counts as disabled, so its
  // entry is hidden.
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
  // The groups are added only when the entry being added is the action menu itself and the tree is
  // still empty. That puts them at the top level ahead of everything else and keeps later entries
  // from adding them again.
  if (!view || !actions || item != actions->menuAction() || view->topLevelItemCount() != 0)
    return;
  if (!AccessManager().MemberOf(QStringLiteral("Maklers")) && !AccessManager().MemberOf(QStringLiteral("Traders")))
    return;
  // metaObject is virtual, so a derived window with its own meta-object would look up these texts
  // in a section of its own.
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
    // The untranslated name is kept with the node, so the group can be recognised whatever
    // language its caption is in.
    node->setData(0, Qt::UserRole, name);
  }
}

void TfmMain::EnsureUserFirmID(const TKelParams& params)
{
  // Does nothing for a user who is not an administrator, or while the window has no broker join.
  if (IsAdministrator() && fBrokerJoin)
    fBrokerJoin->CheckUser(params.AsString(QStringLiteral("USERFIRMID")));
}

void TfmMain::AdjustUserFirmID(TKelParams& params)
{
  if (!IsAdministrator() || !fBrokerJoin)
    return;
  // A user already given is validated, otherwise one is looked up through the firm. An empty
  // result is not written back, so USERFIRMID keeps its previous value when no user is found.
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
  // The window's texts (the lookups' value sets, the order actions), then those
  // of the setup dialog's reminder and of the administration modules it registers.
  RegisterConst(QStringLiteral("ValueSetFirms"), QStringLiteral("Firms"));
  RegisterConst(QStringLiteral("ValueSetBrokerRefs"), QStringLiteral("References"));
  RegisterConst(QStringLiteral("ValueSetMatchRefs"), QStringLiteral("Match References"));
  RegisterConst(QStringLiteral("ValueSetCpTrdAccs"), QStringLiteral("Counterparty Trading Accounts"));
  RegisterConst(QStringLiteral("EmptyWdOrdersPkt"),
                QStringLiteral("None of the marked rows is active: there is nothing to withdraw."));
  // The placeholders are filled in where the text is used, so their number, kind and order must
  // survive any rewording. The bracketed pair holds the singular and the plural form of the word.
  RegisterConst(QStringLiteral("TooManyWdOrdersPktM"),
                QStringLiteral("Withdraw only the %d %[row;rows] with the lowest numbers?"));
  RegisterConst(QStringLiteral("TooManyWdOrdersPktT"),
                QStringLiteral("%d %[row is;rows are] marked; at most %d can be withdrawn at once."));
  RegisterConst(QStringLiteral("ConfirmWdOrder"), QStringLiteral("withdraw order #%s"));
  RegisterConst(QStringLiteral("ConfirmWdSecOrders"), QStringLiteral("withdraw orders by security"));
  RegisterConst(QStringLiteral("ConfirmWdOrdersPkt"), QStringLiteral("withdraw %d %[order;orders]"));
  RegisterConst(QStringLiteral("ConfirmWdOwnOrders"), QStringLiteral("withdraw all own orders"));
  RegisterConst(QStringLiteral("ConfirmWdAllOrders"), QStringLiteral("WITHDRAW ORDERS OF ALL USERS OF THE FIRM"));
  RegisterConst(QStringLiteral("EditOrderCaption"), QStringLiteral("Edit Order"));
  RegisterConst(QStringLiteral("EditOrderSwapCaption"), QStringLiteral("Edit SWAP Order"));
  RegisterConst(QStringLiteral("EditWithdrawnOrderCaption"), QStringLiteral("%s %s (withdrawn)"));
  RegisterConst(QStringLiteral("LeaveWithdrawn"), QStringLiteral("Leave withdrawn"));
  RegisterConst(QStringLiteral("AcceptNegdealCaption"), QStringLiteral("Accept Negdeal"));
  RegisterConst(QStringLiteral("AcceptNegdealSwapCaption"), QStringLiteral("Accept SWAP Negdeal"));
  RegisterConst(QStringLiteral("ReminderIntervalError"),
                QStringLiteral("Enter the repeat interval in whole minutes, from 1 to 999"));
  RegisterConst(QStringLiteral("ConfirmOprLoadPosn"), QStringLiteral("change firm limits by money"));
  RegisterConst(QStringLiteral("ConfirmDelIpAddr"), QStringLiteral("delete ip-address range"));
  RegisterConst(QStringLiteral("UserTradeSuspWd"), QStringLiteral("Withdraw orders"));
  RegisterConst(QStringLiteral("SMALimitAllSecurities"), QStringLiteral(" (all)"));
  RegisterConst(QStringLiteral("SMARecordLimitExceeded"),
                QStringLiteral("Restriction count limit reached. Cannot add more restrictions."));
  RegisterConst(QStringLiteral("SMASaveChangesQuestion"), QStringLiteral("Save restriction changes for %s \"%s\"?"));
  RegisterConst(QStringLiteral("SMARevertChangesQuestion"),
                QStringLiteral("Revert restriction changes for %s \"%s\"?"));
  RegisterConst(QStringLiteral("SMADeleteAllRecords"),
                QStringLiteral("If you deactivate the list, all entries will be deleted. Turn off the list?"));
  RegisterConst(QStringLiteral("SMAUserPrompt"), QStringLiteral("user"));
  RegisterConst(QStringLiteral("SMAGroupPrompt"), QStringLiteral("group"));
  // The classes are registered here by type and taken out in Finalization by name, so a class
  // added to this list needs its name in the other one too.
  RegisterClassOnce<TfmMain>();
  RegisterClassOnce<TAuctionActions>();
  RegisterClassOnce<TBankAccActions>();
  RegisterClassOnce<TDealActions>();
  RegisterClassOnce<TOrderActions>();
  RegisterClassOnce<TPacketActions>();
  RegisterClassOnce<TTransferActions>();
  RegisterClassOnce<TViewActions>();
  RegisterClassOnce<TmdlReports>();
  RegisterClassOnce<TmdlSMALimits>();
  RegisterClassOnce<TmdlAdministration>();
  RegisterClassOnce<TmdlFirmAdmin>();
  RegisterClassOnce<TmdlRiskParams>();
  RegisterClassOnce<TmdlMMStats>();
}
void Finalization()
{
  // These strings must match the class names exactly; a misspelt one would leave its class in the
  // registry after the package has finished.
  for (const char* name : {"TfmMain", "TAuctionActions", "TBankAccActions", "TDealActions", "TOrderActions",
                           "TPacketActions", "TTransferActions", "TViewActions", "TmdlReports", "TmdlSMALimits",
                           "TmdlAdministration", "TmdlFirmAdmin", "TmdlRiskParams", "TmdlMMStats"})
    TClassRegistry::Instance().Unregister(QLatin1String(name));
}
}  // namespace cuMainForm
