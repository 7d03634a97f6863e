#include "krAlgoModule.h"

#include "krAccessManager.h"
#include "krAlgoHelpers.h"
#include "krAlgoOrderDialog.h"
#include "krAlgoOrderItersBrowseFrame.h"
#include "krBaseBrowse.h"
#include "krBaseMainForm.h"
#include "krBaseTransaction.h"
#include "krClassRegistry.h"
#include "krDialogService.h"
#include "krDovrManager.h"
#include "krQorClient.h"
#include "krRelations.h"
#include "krSettingsConnections.h"
#include "krTransElemOrder.h"
#include "krTransport.h"
#include "krVexalMessage.h"
#include "qwGrid.h"
#include "qwKelGrid.h"
#include "qwStyle.h"
#include "qwVariant.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QWidget>

TmdlAlgo* mdlAlgo = nullptr;

namespace {

const QString kStoreName = QStringLiteral("ALGO");
const QString kPrefix = QStringLiteral("algo:");
const QString kPackets = QStringLiteral("AlgoOrders");
const QString kIters = QStringLiteral("AlgoOrderIters");
const QString kSpotDialog = QStringLiteral("TdlgTransAlgoOrder");
const QString kSwapDialog = QStringLiteral("TdlgTransAlgoOrderSwap");
const QString kWithdraw = QStringLiteral("algo:WD_ALGOORDERS");

constexpr uint16_t kMaklerMask = apTechAdmin | apMakler | apRegMakler | apMarketWatch;
constexpr int kImagesStart = 600;
constexpr unsigned kFieldFlagMaster = 0x100;  // as the main window marks the fields its masters follow
constexpr unsigned kParamOptionEmpty = 0x40;  // the value opens the window empty
// The main window's images of entry, copy and withdrawal.
constexpr int kImageEnter = 171, kImageCopy = 172, kImageWithdraw = 173;

QString ParamText(const TKelParams& params, const QString& name) { return params.AsString(name); }

}  // namespace

// The ALGO client's own session events.
class TmdlAlgo::THooks : public IQorSessionHooks
{
public:
  explicit THooks(TmdlAlgo* owner) : fOwner(owner) {}
  void ClientStoreCreated(TQorClient*, TKelStore*) override { fOwner->StoreCreated(); }
  void ClientStoreReset(TQorClient*, TKelStore*) override { fOwner->StoreReset(); }
  void ClientOpened(TQorClient*, bool) override
  {
    fOwner->StateChanged();
    fOwner->Opened();
  }
  void ClientStarting(TQorClient*, bool) override { fOwner->StateChanged(); }
  void ClientClosed(TQorClient*, bool) override { fOwner->StateChanged(); }

private:
  TmdlAlgo* fOwner;
};

TmdlAlgo::TmdlAlgo(QObject* owner) : TmdlBasePlugin(owner), fHooks(std::make_unique<THooks>(this))
{
  setObjectName(QStringLiteral("mdlAlgo"));
  SetModuleName(QStringLiteral("Algo-trading service"));
  SetModuleDescription(QStringLiteral("Algorithmic Trading service"));
  SetModuleMenuCaption(QStringLiteral("Algo-trading"));
  LoadForm(QStringLiteral(":/forms/mdlAlgo.xml"), &TmdlAlgo::staticMetaObject);
}

TmdlAlgo::~TmdlAlgo()
{
  FreeSession();
  UnregisterDefaults();
  if (mdlAlgo == this)
    mdlAlgo = nullptr;
}

void TmdlAlgo::Localize()
{
  TmdlBasePlugin::Localize();
  if (QMenu* sub = SubMenu())
    sub->setTitle(ModuleMenuCaption());
}

bool TmdlAlgo::ActionEnabled(TKelContextAction*, bool& handled)
{
  handled = true;
  return fClient && fClient->GetState() == csConnected;
}

QString TmdlAlgo::GetModuleName() const { return ModuleName(); }

bool TmdlAlgo::ConnectParamsConfigured() const { return fClient && fClient->IsConnectParamsConfigured(); }

bool TmdlAlgo::ActionAccessible(const TKelContextAction* action, const QString& roleText) const
{
  if (!ConnectParamsConfigured())
    return false;
  if (!action || action->Roles() == 0)
    return true;
  return (action->Roles() & GetUserRole(roleText)) != 0;
}

void TmdlAlgo::StatusPanelDoubleClick() { ShowConnectionInfo(fClient.get()); }

uint16_t TmdlAlgo::GetUserRole(const QString& roleText) const
{
  if (fRoleCached && roleText == fCachedRoleStr)
    return fCachedRole;
  static const QList<QPair<QString, uint16_t>> roles{{QStringLiteral("TechAdmin"), apTechAdmin},
                                                     {QStringLiteral("Makler"), apMakler},
                                                     {QStringLiteral("ClearAdmin"), apClearingAdmin},
                                                     {QStringLiteral("RegMakler"), apRegMakler},
                                                     {QStringLiteral("CentralBank"), apCentralBank},
                                                     {QStringLiteral("FirmManager"), apFirmManager},
                                                     {QStringLiteral("Trader"), apTrader},
                                                     {QStringLiteral("Investor"), apInvestor},
                                                     {QStringLiteral("ObserverExch"), apMarketWatch}};
  // Unlisted roles: staff rights for administrators, a trader's for the others; the service enforces the rest.
  uint16_t role = IsAdministrator() ? apMakler : apTrader;
  for (const auto& r : roles)
    if (roleText.compare(r.first, Qt::CaseInsensitive) == 0)
      role = r.second;
  fCachedRoleStr = roleText;
  fCachedRole = role;
  fRoleCached = true;
  return role;
}

bool TmdlAlgo::IsAlgoMakler() const { return (fUserRole & kMaklerMask) != 0; }

// ---- Broadcasts

void TmdlAlgo::HandleBroadcast(TBroadcast& broadcast)
{
  TmdlBasePlugin::HandleBroadcast(broadcast);
  const int kind = broadcast.Kind();
  if (kind >= 0 && kind <= bkLastKind)
    fFiredEvents |= 1u << kind;
  switch (kind) {
  case bkStart:
    RegisterDefaults();
    CreateSession();
    InsertMainMenu();
    break;
  case bkEnd:
    FreeSession();
    break;
  case bkLoadSignalTables:
    LoadSignalTables();
    break;
  case bkDisconnected:
    fFiredEvents = 0;
    break;
  case bkPrepareDrawing:
    PrepareDrawing();
    break;
  case bkDataHandlers:
    fUserRole = GetUserRole(AccessManager().UserRole());
    UpdateAccess();
    break;
  case bkRelations:
    RegisterRelations(broadcast);
    break;
  case bkSessionTick:
    Tick();
    break;
  case bkGrantPermissions:
    UpdateAccess();
    UpdateSubMenu();
    if (TKelContextAction* a = FindAction(QStringLiteral("AlgoDefaultLayout")))
      a->setVisible(broadcast.Flag() != 0 && ConnectParamsConfigured());
    break;
  default:
    break;
  }
}

void TmdlAlgo::RegisterDefaults()
{
  RegisterProductDefaults(kStoreName, {QStringLiteral("ALGO_GATEWAY"), QStringLiteral("8217/8218"),
                                       QStringLiteral("ALGO_GATEWAY"), QStringLiteral("10218/10219"), kStoreName});
  if (fRegistered)
    return;
  fRegistered = true;
  TfrBaseBrowse::RegisterChild<TfrAlgoOrderItersBrowse>(kIters);
  RegisterClassOnce<TdlgTransAlgoOrder>();
  RegisterClassOnce<TdlgTransAlgoOrderSwap>();
  TdlgBaseTransaction::RegisterNonModalDialogs({kSpotDialog, kSwapDialog});
}

void TmdlAlgo::UnregisterDefaults()
{
  if (!fRegistered)
    return;
  fRegistered = false;
  TfrBaseBrowse::UnregisterChild(kIters);
  TdlgBaseTransaction::UnregisterNonModalDialogs({kSpotDialog, kSwapDialog});
  TClassRegistry::Instance().Unregister(kSwapDialog);
  TClassRegistry::Instance().Unregister(kSpotDialog);
}

void TmdlAlgo::CreateSession()
{
  if (fClient)
    return;
  fStore = std::make_unique<TKelStore>(kStoreName);
  fClient = std::make_unique<TQorClient>(kStoreName);
  fClient->SetHooks(fHooks.get());
  fClient->SetConnectParam(kConnInterface, QStringLiteral("IFC_AlgoCUR"));
  fClient->SetConnectParam(kConnPassword, QVariant());
  fClient->SetConnectParam(kConnLogPrefix, QStringLiteral("ALGO_"));
  if (TDovrManager* m = DovrManager())
    m->AddAuxiliaryConnect(fClient.get(), fStore.get());
  CreateStatusPanel(kStoreName.left(3), ModuleDescription(), this, QStringLiteral("StatusPanelMenu"));
  ColorizeStatusPanel(fClient.get());
}

void TmdlAlgo::FreeSession()
{
  if (!fClient)
    return;
  StoreReset();
  if (TDovrManager* m = DovrManager())
    m->RemoveAuxiliaryConnect(fClient.get());
  if (fClient->IsConnected())
    fClient->Disconnect();
  fClient->SetHooks(nullptr);
  fClient.reset();
  fStore.reset();
}

void TmdlAlgo::InsertMainMenu()
{
  PrepareActionsImages(kImagesStart);
  // These three show the main window's own images.
  for (const auto& [name, image] : {std::pair{"AlgoOrderEnterTWAP", kImageEnter},
                                    {"AlgoOrderSWAPEnterTWAP", kImageEnter},
                                    {"AlgoOrderFromToolbarTWAP", kImageEnter},
                                    {"AlgoOrderCopy", kImageCopy},
                                    {"AlgoOrderWd", kImageWithdraw}})
    if (TKelContextAction* a = FindAction(QLatin1String(name)))
      a->SetImageIndex(image);
  InsertSubMenu(QStringLiteral("AlgoMenu"), ModuleMenuCaption(), QStringLiteral("AlgoMainMenu"));
  TfmBaseMain* main = TfmBaseMain::MainForm();
  if (!main || fItemsAdded)
    return;
  fItemsAdded = true;
  if (auto* edit = main->findChild<TKelMultiAction*>(QStringLiteral("EditGroup")))
    edit->AddItem(FindAction(QStringLiteral("AlgoOrderEdit")));
  if (auto* wd = main->findChild<TKelMultiAction*>(QStringLiteral("WdGroup")))
    wd->AddItem(FindAction(QStringLiteral("AlgoOrderWd")));
  if (auto* book = main->findChild<TKelActionGroup*>(QStringLiteral("ctxOrderbook")))
    book->InsertItem(std::min(2, int(book->Items().size())), FindAction(QStringLiteral("AlgoOrderFromToolbarTWAP")),
                     aoNoImage);
}

void TmdlAlgo::RegisterRelations(TBroadcast& broadcast)
{
  if (auto* r = dynamic_cast<TRelationsBroadcast*>(&broadcast); r && r->MasterPeer())
    r->MasterPeer()->Add(kPackets, QStringLiteral("FIRMID"), rkFilter, 0x01 | 0x04, 0);
  TMasterPeer* packets = TRelationsManager::Instance().RegisterMaster(kPackets, QStringLiteral("ALGOORDERNO"));
  packets->Add(kIters, QStringLiteral("ALGOORDERNO"), rkOpen, 0x01, 0);
}

void TmdlAlgo::LoadSignalTables()
{
  if (!fClient || !fClient->IsReady() || !Fired(bkLoadSignalTables))
    return;
  LoadTable(QStringLiteral("BOARDS"));
  LoadTable(QStringLiteral("SECURITIES"));
}

// ---- Connection events

void TmdlAlgo::StoreCreated()
{
  fConnected = true;
  fNeedChidrenUpdate = true;
  fAlgoStorage = std::make_unique<TAlgoStorage>(fStore.get(), DovrManager(), IsAdministrator());
  // The packet number of an iteration is what the packets window hands to the iterations window.
  auto* iters = qobject_cast<TKelBrowseAction*>(FindAction(kIters));
  const QString table = iters ? iters->RequiredTable() : QStringLiteral("ALGOITERATIONS");
  if (TVexalMessage* m = fClient->FindTable(table.isEmpty() ? QStringLiteral("ALGOITERATIONS") : table))
    if (TVexalField* f = m->FindField(QStringLiteral("ALGOORDERNO")))
      f->SetFlags(kFieldFlagMaster);
}

void TmdlAlgo::StoreReset() { fAlgoStorage.reset(); }

void TmdlAlgo::StateChanged()
{
  ColorizeStatusPanel(fClient.get());
  if (fClient && fClient->GetState() == csDisconnected && fConnected) {
    fConnected = false;
    fNeedChidrenUpdate = true;
  }
}

void TmdlAlgo::UpdateAccess()
{
  for (TKelContextAction* a : Actions())
    AccessManager().UpdateAccessible(a, true);
}

void TmdlAlgo::Opened()
{
  fClient->SynchronizeTime(true);
  UpdateAccess();
  LoadSignalTables();
}

void TmdlAlgo::Tick()
{
  TDovrManager* m = DovrManager();
  if (QLabel* panel = StatusPanel())
    panel->setVisible(ConnectParamsConfigured() && m && m->GetState() == csConnected && m->Client()->IsReady());
  if (!ConnectParamsConfigured() && fClient && fClient->IsConnected())
    fClient->Disconnect();
  if (fNeedChidrenUpdate) {
    fNeedChidrenUpdate = false;
    if (fConnected)
      CloseAlgoDialogs();
  }
}

void TmdlAlgo::CloseAlgoDialogs()
{
  const QWidgetList windows = QApplication::topLevelWidgets();
  for (auto it = windows.crbegin(); it != windows.crend(); ++it)
    for (QWidget* w = *it; w; w = w->parentWidget())
      if (w->inherits("TdlgTransAlgoOrder")) {
        (*it)->close();
        break;
      }
}

// ---- Work for the dialogs and actions

QString TmdlAlgo::GetTwapDialogClass(const QString& instrumentType)
{
  if (instrumentType == QLatin1String("?"))
    return QString();
  return instrumentType == QLatin1String("W") ? kSwapDialog : kSpotDialog;
}

int TmdlAlgo::ShowDialog(const QString& dialogClass, const TKelParams& params, int mode)
{
  if (dialogClass.isEmpty()) {
    // The framework raises its error; the user is told it here and the caller gets the answer.
    try {
      TdlgBaseTE::NoSuitableBoardsError();
    } catch (const std::exception& e) {
      MessageDlg(nullptr, QString::fromUtf8(e.what()), mtError, {mrOk});
    }
    return 2;
  }
  TfmBaseMain* main = TfmBaseMain::MainForm();
  return main && main->ShowDialog(dialogClass, params, mode) ? 1 : 0;
}

TVexalJobPtr TmdlAlgo::Execute(const QString& name, const TKelParams& params, TJobDoneEvent onDone)
{
  if (!fClient)
    return nullptr;
  const unsigned options = onDone ? 1u : 0u;
  const bool prefixed = name.startsWith(kPrefix, Qt::CaseInsensitive);
  const QString sent = prefixed ? name.mid(kPrefix.size()) : name;
  if (!prefixed && !fClient->FindTransaction(name))
    return fClient->Refuse(name, params, rcNotConnected,
                           QStringLiteral("Transaction %1 is not one of the algorithmic trading service").arg(name),
                           std::move(onDone), 0, options);
  if (!fClient->IsReady())
    return fClient->Refuse(sent, params, rcNotConnected,
                           QStringLiteral("The algorithmic trading service is not connected"), std::move(onDone), 0,
                           options);
  return fClient->Executor().Execute(sent, params, std::move(onDone), 0, options);
}

quint64 TmdlAlgo::LoadTable(const QString& name, const TKelParams& params, bool complete, TJobDoneEvent onDone,
                            int loadKind)
{
  return fClient ? fClient->Executor().LoadTable(name, params, complete, std::move(onDone), loadKind) : 0;
}

bool TmdlAlgo::ValidateTransaction(QWidget* parent, const QString& name, const TKelParams& params)
{
  TDovrManager* m = DovrManager();
  if (!m)
    return false;
  TKelParams copy(params);
  copy.Put(QStringLiteral("SECBOARD"), QStringLiteral("XOMB"));
  return m->ValidateTransaction(parent, name, copy, vmdDialog) == kValidationAccepted;
}

// ---- Update handlers

bool TmdlAlgo::PacketsActive() const
{
  TfmBaseMain* main = TfmBaseMain::MainForm();
  IKelContext* browser = main ? main->GetActiveBrowser() : nullptr;
  return browser && browser->Source().compare(kPackets, Qt::CaseInsensitive) == 0;
}

TKelRecord TmdlAlgo::ActivePacket() const
{
  TfmBaseMain* main = TfmBaseMain::MainForm();
  IKelContext* browser = main ? main->GetActiveBrowser() : nullptr;
  if (!PacketsActive() || !browser->HasRecord() || browser->MarkedCount() > 1)
    return TKelRecord();
  return browser->Record();
}

void TmdlAlgo::AlgoOrderCopyUpdate(QObject* sender)
{
  if (auto* a = qobject_cast<TKelContextAction*>(sender))
    a->setEnabled(ActivePacket().IsValid());
}

void TmdlAlgo::AlgoOrderItersUpdate(QObject* sender) { AlgoOrderCopyUpdate(sender); }

void TmdlAlgo::AlgoOrderEditUpdate(QObject* sender)
{
  if (auto* a = qobject_cast<TKelContextAction*>(sender)) {
    const TKelRecord row = ActivePacket();
    a->setEnabled(row.IsValid() && row.AsString(QStringLiteral("STATUS")) == QLatin1String("O"));
  }
}

void TmdlAlgo::AlgoOrderWdUpdate(QObject* sender) { AlgoOrderEditUpdate(sender); }

// ---- Execute handlers

void TmdlAlgo::EnterTWAP(IKelContext* context, const QString& expected)
{
  TfmBaseMain* main = TfmBaseMain::MainForm();
  TKelParams params = context && context->Params() ? *context->Params() : TKelParams();
  const QString type = main ? main->GetInstrumentType(params) : QStringLiteral("?");
  if (GetTwapDialogClass(type) == expected) {
    // From the packets window the side is the user's to choose.
    if (PacketsActive())
      params.Delete(QStringLiteral("BUYSELL"));
  } else {
    params.Clear();
  }
  ShowDialog(expected, params, 0);
}

void TmdlAlgo::AlgoOrderEnterTWAPExecute(QObject*, IKelContext* context) { EnterTWAP(context, kSpotDialog); }

void TmdlAlgo::AlgoOrderSWAPEnterTWAPExecute(QObject*, IKelContext* context) { EnterTWAP(context, kSwapDialog); }

void TmdlAlgo::ShowForInstrument(IKelContext* context)
{
  TfmBaseMain* main = TfmBaseMain::MainForm();
  const TKelParams params = context && context->Params() ? *context->Params() : TKelParams();
  ShowDialog(GetTwapDialogClass(main ? main->GetInstrumentType(params) : QStringLiteral("?")), params, 0);
}

void TmdlAlgo::AlgoOrderFromToolbarTWAPExecute(QObject*, IKelContext* context) { ShowForInstrument(context); }

void TmdlAlgo::AlgoOrderCopyExecute(QObject*, IKelContext* context) { ShowForInstrument(context); }

void TmdlAlgo::PrepareEditParams(TKelParams& params)
{
  const QString mkt = ParamText(params, QStringLiteral("MKTLIMIT")).left(1);
  const QString shift = params.Get(QStringLiteral("PRICESHIFTENTRYTYPE")).toString().left(1);
  const bool noShift = shift.isEmpty() || shift == QLatin1String(" ");
  if (mkt == QLatin1String("M") || !noShift)
    params.Delete(QStringLiteral("PRICELIMIT"));
  if (noShift)
    params.Delete(QStringLiteral("PRICESHIFT"));
}

void TmdlAlgo::AlgoOrderEditPrepare(QObject*, IKelContext* context)
{
  if (context && context->Params())
    PrepareEditParams(*context->Params());
}

void TmdlAlgo::AlgoOrderEditExecute(QObject*, IKelContext* context)
{
  TKelParams params = context && context->Params() ? *context->Params() : TKelParams();
  TfrmTransElemHidden::UpdateOrderBalance(params);
  QPointer<TmdlAlgo> self(this);
  Execute(kWithdraw, params, [self](QObject* sender, TVexalJob* job) {
    if (self)
      self->OnAlgoOrderWithdrawnForEditing(sender, job);
  });
}

void TmdlAlgo::OnAlgoOrderWithdrawnForEditing(QObject*, TVexalJob* job)
{
  if (job && job->Success() && !job->Params().IsEmpty()) {
    TfmBaseMain* main = TfmBaseMain::MainForm();
    const QString type = main ? main->GetInstrumentType(job->Params()) : QStringLiteral("?");
    ShowDialog(GetTwapDialogClass(type), job->Params(), 1);
    return;
  }
  ShowTransactionResult(nullptr, job);
}

void TmdlAlgo::PrepareItersParams(TKelParams& params)
{
  // A macro left as written: no packet row was at hand, and the window opens empty.
  for (int i = params.Count() - 1; i >= 0; --i) {
    const TKelParam& p = params[i];
    if (p.Value().toString() == QLatin1Char('%') + p.Name()) {
      params.Clear();
      params.Put(QStringLiteral("ALGOORDERNO"), -1).SetOptions(kParamOptionEmpty);
      return;
    }
  }
}

void TmdlAlgo::AlgoOrderItersPrepare(QObject*, IKelContext* context)
{
  if (context && context->Params())
    PrepareItersParams(*context->Params());
}

void TmdlAlgo::AlgoDefaultLayoutExecute(QObject*, IKelContext*)
{
  // The framework loads a package's default sheet once it offers that; nothing to do before.
}

// ---- Colouring

void TmdlAlgo::PrepareDrawing()
{
  auto* a = qobject_cast<TKelBrowseAction*>(FindAction(kPackets));
  fOrdersOwnColors = a ? a->Colors().IndexOf(QStringLiteral("Own")) : -1;
}

void TmdlAlgo::AlgoOrdersFormat(const TKelGridCell& cell, const TColorItems& styles, TKelCellStyle& style)
{
  TDovrManager* m = DovrManager();
  if (fOrdersOwnColors < 0 || !m || !cell.Record.IsValid())
    return;
  const TKelColumn* user = cell.Record.Table()->FindColumn(QStringLiteral("USERID"));
  if (user && cell.Record.AsString(user->Index()) == m->Client()->UserID())
    ApplyColorItem(style, styles.Item(fOrdersOwnColors), cell.DrawStates);
}
