#pragma once

// Terminal harness: a main window on the session harness's test market, with
// scripted answers to prompts and dialogs, and a record of the overrides the
// session reached, the dialogs shown, the prompts asked and the transactions
// sent.

#include "krBaseMainForm.h"
#include "krDialogService.h"
#include "krTestSession.h"

#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

// A main window that records every framework override it is called through.
class TTestMainWindow : public TfmBaseMain
{
  Q_OBJECT
public:
  TTestMainWindow(TDovrManager* manager, const QString& server);

  struct TShownDialog
  {
    QString ClassName;
    bool Modal = false;
    QPointer<QDialog> Dialog;
  };
  QStringList Calls;            // override names, in call order
  QList<TShownDialog> Dialogs;  // dialogs shown, in order
  // Answers a modal dialog (the login dialog has its own answer below);
  // returns the dialog's result. Without one a modal dialog is rejected.
  std::function<int(QDialog*)> OnModalDialog;
  QString LoginUser;
  QString LoginPassword;
  int LoginConnection = 0;

  QList<TLoginConnection> GetConnections(int* current) const override;

  void OnVexalStoreCreate(TDovrManager* s, TKelStore* st) override;
  void OnVexalUserTypeKnown(TDovrManager* s) override;
  void InitializeDataHandlers(TDovrManager* s, TKelStore* st) override;
  void CreateValueSets(TValueSets& sets) override;
  void BeforeSelectBoards(bool flag) override;
  void DoSelectBoards(QStringList& boards) override;
  void VexalSessionOpened() override;
  void TradeEngineReady() override;
  void SetupSignals(bool flag) override;
  void LoadSignalTables() override;
  void GrantActionPermissions(const QString& name, unsigned types, bool value) override;
  void SetupActionOptions() override;
  void PrepareDrawing() override;
  void ReleaseDrawing() override;
  void VexalSessionClosed(bool byUser) override;
  void VexalConnectionClosed() override;
  void OnVexalStoreReset(TDovrManager* s, TKelStore* st) override;
  void OnTransactionExecuted(QObject* sender, TVexalJob* job) override;
  void LogException(const QString& message, const std::exception* e = nullptr) override;

protected:
  int ExecDialog(QDialog* dialog, bool modal) override;

private:
  QString fServer;
};

class TTestTerminal
{
public:
  explicit TTestTerminal(const QString& marketFile = QStringLiteral("test-small.xml"));
  ~TTestTerminal();

  TTestMarket& Market() { return fMarket; }
  TTestSession& Session() { return fSession; }
  TTestMainWindow& Window() { return *fWindow; }
  TScriptedDialogService& Prompts() { return fPrompts; }

  // Logs in through the window's connect action and login dialog; true
  // when the session is up.
  bool Connect(const QString& user, const QString& password = QString());
  bool Settle(int capMs = 20000) { return fSession.Settle(capMs); }
  // Runs the idle tick (action updates, frames' InitiateAction).
  void Idle();
  // The last dialog shown of a class (null when none is alive).
  QDialog* LastDialog(const QString& className = QString()) const;

private:
  TTestMarket fMarket;
  TTestSession fSession;
  TScriptedDialogService fPrompts;
  std::unique_ptr<TTestMainWindow> fWindow;
};
