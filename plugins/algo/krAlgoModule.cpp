/*
 * Connects the main window to a separate algorithmic trading service: it registers two order
 * dialogs and a browse window, describes the service session and routes that service's
 * transactions. Broadcasts and overridden base hooks start the work, from table loading to
 * relations and colouring. Order actions turn the active context's parameters into an instrument
 * type, the type into a dialog class, and the class into a dialog opened by the main window.
 * Editing withdraws the packet first and fills the dialog from the finished job. Two flags,
 * fRegistered and fItemsAdded, keep registration and menu insertion from being repeated.
 */
#include "krAlgoModule.h"

#include "krAccessManager.h"
#include "krAlgoActionNames.h"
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

// The order dialog reaches the service's store through this pointer and tests it for null first,
// because the module's destructor sets it back to null.
TmdlAlgo* mdlAlgo = nullptr;

namespace {

const QString kStoreName = QStringLiteral("ALGO");
// Matched without regard to case and cut off before sending, so "algo:WD_ALGOORDERS" goes out as
// "WD_ALGOORDERS".
const QString kPrefix = QStringLiteral("algo:");
const QString kSpotDialog = QStringLiteral("TdlgTransAlgoOrder");
const QString kSwapDialog = QStringLiteral("TdlgTransAlgoOrderSwap");
const QString kWithdraw = QStringLiteral("algo:WD_ALGOORDERS");

constexpr int kImagesStart = 600;
constexpr unsigned kFieldFlagMaster = 0x100;  // as the main window marks the fields its masters follow
constexpr unsigned kParamOptionEmpty = 0x40;  // the value opens the window empty
// The main window's images of entry, copy and withdrawal.
constexpr int kImageEnter = 171, kImageCopy = 172, kImageWithdraw = 173;

QString ParamText(const TKelParams& params, const QString& name) { return params.AsString(name); }

}  // namespace

TmdlAlgo::TmdlAlgo(QObject* owner) : TmdlBasePlugin(owner)
{
  setObjectName(QStringLiteral("mdlAlgo"));
  SetModuleName(QStringLiteral("Algo-trading service"));
  SetModuleDescription(QStringLiteral("Algorithmic Trading service"));
  SetModuleMenuCaption(QStringLiteral("Algo-trading"));
  LoadForm(QStringLiteral(":/forms/mdlAlgo.xml"), &TmdlAlgo::staticMetaObject);
}

TmdlAlgo::~TmdlAlgo()
{
  // Called in the destructor body, while fAlgoStorage and this class's overrides still exist; from
  // the base destructor a virtual call would no longer reach them.
  FreeServiceSession();
  UnregisterDefaults();
  // Another instance may have taken over the global pointer, so it is cleared only when it still
  // points here.
  if (mdlAlgo == this)
    mdlAlgo = nullptr;
}

void TmdlAlgo::StatusPanelDoubleClick() { ShowConnectionInfo(Client()); }

// ---- Broadcasts

void TmdlAlgo::HandleBroadcast(TBroadcast& broadcast)
{
  // Start, end and the default sheet are the plug-in base's (ModuleStarted, ModuleEnding).
  TmdlBasePlugin::HandleBroadcast(broadcast);
  switch (broadcast.Kind()) {
  case bkLoadSignalTables:
    LoadSignalTables();
    break;
  case bkPrepareDrawing:
    PrepareDrawing();
    break;
  case bkRelations:
    RegisterRelations(broadcast);
    break;
  default:
    break;
  }
}

void TmdlAlgo::RegisterDefaults()
{
  // The product defaults are registered again on each call; the class registrations after the
  // guard run once, until UnregisterDefaults resets the flag.
  RegisterProductDefaults(kStoreName, {QStringLiteral("ALGO_GATEWAY"), QStringLiteral("8217/8218"),
                                       QStringLiteral("ALGO_GATEWAY"), QStringLiteral("10218/10219"), kStoreName});
  if (fRegistered)
    return;
  fRegistered = true;
  TfrBaseBrowse::RegisterChild<TfrAlgoOrderItersBrowse>(AlgoAction::AlgoOrderIters);
  // Their prompt names only the packet: the question's verb follows the dialog's mode.
  RegisterClassOnce<TdlgTransAlgoOrder>({.ConfirmAction = &ConfirmActionText});
  RegisterClassOnce<TdlgTransAlgoOrderSwap>({.ConfirmAction = &ConfirmActionText});
  TdlgBaseTransaction::RegisterNonModalDialogs({kSpotDialog, kSwapDialog});
}

void TmdlAlgo::UnregisterDefaults()
{
  if (!fRegistered)
    return;
  // Resetting the flag lets a later RegisterDefaults register everything again, and makes a second
  // call of this method return at once.
  fRegistered = false;
  TfrBaseBrowse::UnregisterChild(AlgoAction::AlgoOrderIters);
  TdlgBaseTransaction::UnregisterNonModalDialogs({kSpotDialog, kSwapDialog});
  TClassRegistry::Instance().Unregister(kSwapDialog);
  TClassRegistry::Instance().Unregister(kSpotDialog);
}

void TmdlAlgo::CreateSession()
{
  TServiceSpec spec;
  spec.StoreName = kStoreName;
  spec.Interface = QStringLiteral("IFC_AlgoCUR");
  spec.LogPrefix = QStringLiteral("ALGO_");
  spec.PanelMenu = QStringLiteral("StatusPanelMenu");
  spec.DialogClass = kSpotDialog;
  spec.DefaultLayoutAction = AlgoAction::AlgoDefaultLayout;
  spec.LayoutPackage = QStringLiteral(":/krAlgo");
  spec.LayoutSheet = QStringLiteral("ALGO_SHEET_LAYOUT");
  spec.ValidationBoard = QStringLiteral("XOMB");
  spec.ExtraRoles = {{QStringLiteral("Investor"), apInvestor}};
  CreateServiceSession(spec, this);
}

void TmdlAlgo::InsertMainMenu()
{
  // The loop that follows sets fixed image numbers on five actions, so it runs after this general
  // step and has the last word on them.
  PrepareActionsImages(kImagesStart);
  // These three show the main window's own images.
  for (const auto& [name, image] : {std::pair{AlgoAction::AlgoOrderEnterTWAP, kImageEnter},
                                    {AlgoAction::AlgoOrderSWAPEnterTWAP, kImageEnter},
                                    {AlgoAction::AlgoOrderFromToolbarTWAP, kImageEnter},
                                    {AlgoAction::AlgoOrderCopy, kImageCopy},
                                    {AlgoAction::AlgoOrderWd, kImageWithdraw}})
    if (TKelContextAction* a = FindAction(name))
      a->SetImageIndex(image);
  InsertSubMenu(QStringLiteral("AlgoMenu"), ModuleMenuCaption(), QStringLiteral("AlgoMainMenu"));
  TfmBaseMain* main = TfmBaseMain::MainForm();
  // The submenu above is inserted on each call, the items below once. Without a main window the
  // flag stays false, so a later call can still add them.
  if (!main || fItemsAdded)
    return;
  fItemsAdded = true;
  if (auto* edit = main->findChild<TKelMultiAction*>(QStringLiteral("EditGroup")))
    edit->AddItem(FindAction(AlgoAction::AlgoOrderEdit));
  if (auto* wd = main->findChild<TKelMultiAction*>(QStringLiteral("WdGroup")))
    wd->AddItem(FindAction(AlgoAction::AlgoOrderWd));
  // The position is capped at the group's size: a group of five items gets the new one at index 2,
  // a group of one gets it at index 1, its end.
  if (auto* book = main->findChild<TKelActionGroup*>(QStringLiteral("ctxOrderbook")))
    book->InsertItem(std::min(2, int(book->Items().size())), FindAction(AlgoAction::AlgoOrderFromToolbarTWAP),
                     aoNoImage);
}

void TmdlAlgo::RegisterRelations(TBroadcast& broadcast)
{
  // Here the packets window is the follower, filtered by FIRMID; below it becomes a master itself,
  // whose ALGOORDERNO opens the iterations window.
  if (auto* r = dynamic_cast<TRelationsBroadcast*>(&broadcast); r && r->MasterPeer())
    r->MasterPeer()->Add(AlgoAction::AlgoOrders, QStringLiteral("FIRMID"), rkFilter, 0x01 | 0x04, 0);
  TMasterPeer* packets =
      TRelationsManager::Instance().RegisterMaster(AlgoAction::AlgoOrders, QStringLiteral("ALGOORDERNO"));
  packets->Add(AlgoAction::AlgoOrderIters, QStringLiteral("ALGOORDERNO"), rkOpen, 0x01, 0);
}

void TmdlAlgo::LoadSignalTables()
{
  // Both the broadcast handler and ServiceOpened call this. The connection must be ready and the
  // broadcast must have fired, so whichever comes second does the loading and the order of the two
  // does not matter.
  if (!Client() || !Client()->IsReady() || !Fired(bkLoadSignalTables))
    return;
  LoadTable(QStringLiteral("BOARDS"));
  LoadTable(QStringLiteral("SECURITIES"));
}

// ---- Connection events

void TmdlAlgo::ServiceStoreCreated()
{
  // Built over the current store and released in ServiceStoreReset, so a new store gets a new
  // storage object instead of one that refers to its predecessor.
  fAlgoStorage = std::make_unique<TAlgoStorage>(Store(), DovrManager(), IsAdministrator());
  // The packet number of an iteration is what the packets window hands to the iterations window.
  auto* iters = qobject_cast<TKelBrowseAction*>(FindAction(AlgoAction::AlgoOrderIters));
  // The action may name its own table. ALGOITERATIONS is used both when the action is not found
  // and, one line further, when the action names no table.
  const QString table = iters ? iters->RequiredTable() : QStringLiteral("ALGOITERATIONS");
  if (TVexalMessage* m = Client()->FindTable(table.isEmpty() ? QStringLiteral("ALGOITERATIONS") : table))
    if (TVexalField* f = m->FindField(QStringLiteral("ALGOORDERNO")))
      f->SetFlags(kFieldFlagMaster);
}

void TmdlAlgo::ServiceStoreReset() { fAlgoStorage.reset(); }

void TmdlAlgo::ServiceOpened() { LoadSignalTables(); }

// ---- Work for the dialogs and actions

QString TmdlAlgo::GetTwapDialogClass(const QString& instrumentType)
{
  // Callers also pass "?" when there is no main window to ask. The empty class returned here makes
  // ShowDialog show the error and answer 2.
  if (instrumentType == QLatin1String("?"))
    return QString();
  // Any other type, an empty one included, falls to the spot dialog.
  return instrumentType == QLatin1String("W") ? kSwapDialog : kSpotDialog;
}

int TmdlAlgo::ShowDialog(const QString& dialogClass, const TKelParams& params, int mode)
{
  if (dialogClass.isEmpty()) {
    // The framework raises its error; the user is told it here and the caller gets the answer.
    try {
      // Called for the text of the exception it raises. Catching it here keeps the exception from
      // leaving through the action handler that asked for the dialog.
      TdlgBaseTE::NoSuitableBoardsError();
    } catch (const std::exception& e) {
      MessageDlg(nullptr, QString::fromUtf8(e.what()), mtError, {mrOk});
    }
    return 2;
  }
  TfmBaseMain* main = TfmBaseMain::MainForm();
  // A missing main window counts as not accepted and gives 0.
  return main && main->ShowDialog(dialogClass, params, mode) ? 1 : 0;
}

TVexalJobPtr TmdlAlgo::Execute(const QString& name, const TKelParams& params, TJobDoneEvent onDone)
{
  // Without a client there is nothing to refuse through: the caller gets null and onDone is not
  // called, unlike the refusals below, which pass onDone on.
  TQorClient* client = Client();
  if (!client)
    return nullptr;
  // Must be worked out before onDone is moved into a call, since afterwards the test could no
  // longer tell whether a callback was given.
  const unsigned options = onDone ? 1u : 0u;
  const bool prefixed = name.startsWith(kPrefix, Qt::CaseInsensitive);
  const QString sent = prefixed ? name.mid(kPrefix.size()) : name;
  // A prefixed name skips this lookup and goes on with its prefix removed; a plain name must be
  // one the client knows. This comes before the readiness test, so an unknown name is refused for
  // its name even while the connection is down.
  if (!prefixed && !client->FindTransaction(name))
    return client->Refuse(name, params, rcNotConnected,
                          QStringLiteral("Transaction %1 is not one of the algorithmic trading service").arg(name),
                          std::move(onDone), 0, options);
  if (!client->IsReady())
    return client->Refuse(sent, params, rcNotConnected,
                          QStringLiteral("The algorithmic trading service is not connected"), std::move(onDone), 0,
                          options);
  return client->Executor().Execute(sent, params, std::move(onDone), 0, options);
}

// ---- Update handlers

bool TmdlAlgo::PacketsActive() const
{
  TfmBaseMain* main = TfmBaseMain::MainForm();
  IKelContext* browser = main ? main->GetActiveBrowser() : nullptr;
  // Compared without regard to case, so the spelling of the browser's source does not have to
  // match the action name exactly.
  return browser && browser->Source().compare(AlgoAction::AlgoOrders, Qt::CaseInsensitive) == 0;
}

TKelRecord TmdlAlgo::ActivePacket() const
{
  TfmBaseMain* main = TfmBaseMain::MainForm();
  IKelContext* browser = main ? main->GetActiveBrowser() : nullptr;
  // PacketsActive has to come first: it is true only with a browser present, which is what allows
  // the pointer to be used in the tests after it. No marked rows or one marked row pass; two or
  // more give an invalid record.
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
    // The validity test comes first, so STATUS is not read from an invalid record. Withdrawal
    // follows the same rule, because AlgoOrderWdUpdate calls this method.
    a->setEnabled(row.IsValid() && row.AsString(QStringLiteral("STATUS")) == QLatin1String("O"));
  }
}

void TmdlAlgo::AlgoOrderWdUpdate(QObject* sender) { AlgoOrderEditUpdate(sender); }

// ---- Execute handlers

void TmdlAlgo::EnterTWAP(IKelContext* context, const QString& expected)
{
  TfmBaseMain* main = TfmBaseMain::MainForm();
  // A copy, so that deleting the side or clearing the set below does not change the context's own
  // parameters.
  TKelParams params = context && context->Params() ? *context->Params() : TKelParams();
  const QString type = main ? main->GetInstrumentType(params) : QStringLiteral("?");
  // The parameters are kept only if they fit the dialog the user asked for. With type "W" and the
  // spot action the classes differ, so the set is cleared and the spot dialog opens without the
  // swap's values. Type "?" gives an empty class, which matches neither.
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

// Here the instrument picks the dialog, whereas EnterTWAP opens the one it was told to. An
// instrument of unknown type therefore ends in the error message.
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
  // Leaves only the price fields that apply. "L" with a blank shift type keeps PRICELIMIT and
  // drops PRICESHIFT; "L" with "P" drops PRICELIMIT and keeps PRICESHIFT; "M" with a blank shift
  // type drops both.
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
  // Changes the context's parameters in place, so the handler that runs on the same context sees
  // the reduced set.
  if (context && context->Params())
    PrepareEditParams(*context->Params());
}

void TmdlAlgo::AlgoOrderEditExecute(QObject*, IKelContext* context)
{
  TKelParams params = context && context->Params() ? *context->Params() : TKelParams();
  TfrmTransElemHidden::UpdateOrderBalance(params);
  // The job may finish after the module is gone. The guarded pointer is then null and the callback
  // does nothing.
  QPointer<TmdlAlgo> self(this);
  Execute(kWithdraw, params, [self](QObject* sender, TVexalJob* job) {
    if (self)
      self->OnAlgoOrderWithdrawnForEditing(sender, job);
  });
}

void TmdlAlgo::OnAlgoOrderWithdrawnForEditing(QObject*, TVexalJob* job)
{
  // The dialog is refilled from the job's own parameters, so an empty set is treated like a
  // failure and the transaction result is shown instead.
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
    // For the parameter ALGOORDERNO the value looked for is "%ALGOORDERNO". One such value is
    // enough to replace the whole set.
    if (p.Value().toString() == QLatin1Char('%') + p.Name()) {
      // The reference p points into this set and must not be used once it is cleared, hence the
      // return right after the new parameter is put.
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

void TmdlAlgo::AlgoDefaultLayoutExecute(QObject*, IKelContext*) { LoadDefaultLayout(true); }

// ---- Colouring

void TmdlAlgo::PrepareDrawing()
{
  auto* a = qobject_cast<TKelBrowseAction*>(FindAction(AlgoAction::AlgoOrders));
  // Looked up once here because AlgoOrdersFormat runs for individual cells. The value -1 means no
  // such colour item and switches the colouring off.
  fOrdersOwnColors = a ? a->Colors().IndexOf(QStringLiteral("Own")) : -1;
}

void TmdlAlgo::AlgoOrdersFormat(const TKelGridCell& cell, const TColorItems& styles, TKelCellStyle& style)
{
  TDovrManager* m = DovrManager();
  if (fOrdersOwnColors < 0 || !m || !cell.Record.IsValid())
    return;
  const TKelColumn* user = cell.Record.Table()->FindColumn(QStringLiteral("USERID"));
  // A row is coloured when its USERID equals the user of the main client; a table without that
  // column is left as it is.
  if (user && cell.Record.AsString(user->Index()) == m->Client()->UserID())
    ApplyColorItem(style, styles.Item(fOrdersOwnColors), cell.DrawStates);
}
