#pragma once

// Opens the windows of browse and chart actions into a main window. A table
// is loaded once per session (a live, complete load) before its first window
// opens, so the window shows the rows at once; a window opened while no
// session is up, or for a table already loaded, opens straight away. The
// loaded tables are forgotten when the session's store is reset.

#include "krActions.h"
#include "krDovrManager.h"

#include <QPointer>
#include <QSet>
#include <QString>

#include <memory>

class TfmBaseMain;

class TBrowseOpener : public IKelBrowseOpener, private TVexalSessionListener
{
public:
  // main: the window the browse windows open in; its session is listened to
  // until the opener goes (the opener must go before the session).
  explicit TBrowseOpener(TfmBaseMain* main);
  ~TBrowseOpener() override;
  TBrowseOpener(const TBrowseOpener&) = delete;
  TBrowseOpener& operator=(const TBrowseOpener&) = delete;

  void OpenBrowse(TKelBrowseAction* action, IKelContext* context) override;
  // The table had a successful load in this session.
  bool IsLoaded(const QString& table) const { return fLoaded->contains(table); }

private:
  static void Show(TfmBaseMain* main, TKelBrowseAction* action, const TKelParams& params);

  void OnVexalStoreCreate(TDovrManager*, TKelStore*) override {}
  void OnVexalUserTypeKnown(TDovrManager*) override {}
  void InitializeDataHandlers(TDovrManager*, TKelStore*) override {}
  void CreateValueSets(TDovrManager*) override {}
  void SelectBoards(TDovrManager*) override {}
  void VexalSessionOpened(TDovrManager*) override {}
  void TradeEngineReady(TDovrManager*) override {}
  void SetupSignals(TDovrManager*, bool) override {}
  void GrantActionPermissions(TDovrManager*) override {}
  void VexalSessionClosed(TDovrManager*, bool) override {}
  void VexalConnectionClosed(TDovrManager*) override {}
  void OnVexalStoreReset(TDovrManager*, TKelStore*) override { fLoaded->clear(); }

  QPointer<TfmBaseMain> fMain;
  QPointer<TDovrManager> fManager;
  // Shared with the load callbacks, which may finish after the opener went.
  std::shared_ptr<QSet<QString>> fLoaded = std::make_shared<QSet<QString>>();
};
