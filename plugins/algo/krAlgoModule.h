#pragma once

// The algorithmic trading plug-in's module: its own connection to the ALGO service (an auxiliary connection of
// the main session with its store "ALGO"), the storage of that connection, the user's role in the service, the
// submenu and status panel, the items it adds to the main window's edit, withdraw and order-book groups, the
// routing of its transactions and the opening of the TWAP dialogs.

#include "krActions.h"
#include "krModules.h"
#include "krPlugins.h"
#include "krVexalJob.h"
#include "qwParams.h"

#include <memory>

class QWidget;
class TAlgoStorage;
class TColorItems;
class TKelRecord;
struct TKelCellStyle;
struct TKelGridCell;

class TAlgoPlugin : public TPlugin
{
  Q_OBJECT
public:
  explicit TAlgoPlugin(QObject* owner = nullptr) : TPlugin(owner) {}
};

class TmdlAlgo : public TmdlBasePlugin, public IExtAccessManager, public IPluginStatusPanel
{
  Q_OBJECT
  Q_CLASSINFO("FormatScope.AlgoOrdersFormat", "Row")
public:
  Q_INVOKABLE explicit TmdlAlgo(QObject* owner = nullptr);
  ~TmdlAlgo() override;

  void HandleBroadcast(TBroadcast& broadcast) override;

  bool ActionAccessible(const TKelContextAction* action, const QString& roleText) const override
  {
    return ServiceActionAccessible(action, roleText);
  }
  void StatusPanelDoubleClick() override;

  // Exchange staff of the service (TechAdmin, Makler, RegMakler, ObserverExch).
  bool IsAlgoMakler() const { return IsServiceMakler(); }
  TAlgoStorage* AlgoStorage() const { return fAlgoStorage.get(); }

  // The TWAP dialog class of an instrument type: none for '?', the swap dialog for 'W', else the spot one.
  static QString GetTwapDialogClass(const QString& instrumentType);
  // Opens the dialog with the parameters in the mode (0 new, 1 edit): 1 accepted, 0 not; without a class the
  // framework's no-suitable-boards error and 2.
  int ShowDialog(const QString& dialogClass, const TKelParams& params, int mode);
  // "algo:NAME", or a name the ALGO connection describes, through the ALGO connection; anything else is refused,
  // and so is everything while the connection is not up.
  TVexalJobPtr Execute(const QString& name, const TKelParams& params, TJobDoneEvent onDone = {});
  quint64 LoadTable(const QString& name, const TKelParams& params = {}, bool complete = false,
                    TJobDoneEvent onDone = {}, int loadKind = 0)
  {
    return TmdlBasePlugin::LoadTable(name, params, complete, std::move(onDone), loadKind);
  }
  // Closes the TWAP dialogs (and what they opened).
  void CloseAlgoDialogs() { CloseServiceDialogs(); }

  // ---- Form handlers.
  Q_INVOKABLE void AlgoOrderCopyUpdate(QObject* sender);
  Q_INVOKABLE void AlgoOrderItersUpdate(QObject* sender);
  Q_INVOKABLE void AlgoOrderEditUpdate(QObject* sender);
  Q_INVOKABLE void AlgoOrderWdUpdate(QObject* sender);
  Q_INVOKABLE void AlgoOrderEnterTWAPExecute(QObject* sender, IKelContext* context);
  Q_INVOKABLE void AlgoOrderSWAPEnterTWAPExecute(QObject* sender, IKelContext* context);
  Q_INVOKABLE void AlgoOrderFromToolbarTWAPExecute(QObject* sender, IKelContext* context);
  Q_INVOKABLE void AlgoOrderCopyExecute(QObject* sender, IKelContext* context);
  Q_INVOKABLE void AlgoOrderEditPrepare(QObject* sender, IKelContext* context);
  Q_INVOKABLE void AlgoOrderEditExecute(QObject* sender, IKelContext* context);
  Q_INVOKABLE void AlgoOrderItersPrepare(QObject* sender, IKelContext* context);
  Q_INVOKABLE void AlgoDefaultLayoutExecute(QObject* sender, IKelContext* context);
  Q_INVOKABLE void AlgoOrdersFormat(const TKelGridCell& cell, const TColorItems& styles, TKelCellStyle& style);
  // The withdrawal of an edit came back: the dialog in edit mode with the packet's parameters, or the refusal.
  void OnAlgoOrderWithdrawnForEditing(QObject* sender, TVexalJob* job);

  // The rules of the prepare handlers on a parameter set (public for the tables of cases that drive them).
  static void PrepareEditParams(TKelParams& params);
  static void PrepareItersParams(TKelParams& params);

protected:
  void ServiceStoreCreated() override;
  void ServiceStoreReset() override;
  void ServiceOpened() override;

private:
  void RegisterDefaults() override;
  void UnregisterDefaults();
  void CreateSession() override;
  void InsertMainMenu() override;
  void LoadSignalTables();
  void RegisterRelations(TBroadcast& broadcast);
  void PrepareDrawing();
  void EnterTWAP(IKelContext* context, const QString& expected);
  void ShowForInstrument(IKelContext* context);
  // The packets window's row when it is the active browser and one row is possible; invalid otherwise.
  TKelRecord ActivePacket() const;
  bool PacketsActive() const;

  std::unique_ptr<TAlgoStorage> fAlgoStorage;
  int fOrdersOwnColors = -1;
  bool fRegistered = false;
  bool fItemsAdded = false;
};

// The module the plug-in made (null before RegisterPlugins and after it is freed).
extern TmdlAlgo* mdlAlgo;
