#pragma once

// The main-window base's listener on its session: turns each session event
// into the window's overridable operation, and holds the row observers the
// data-handler broadcast asked for. Used by krBaseMainForm.cpp only.

#include "krBaseMainForm.h"

#include <memory>
#include <vector>

class TfmBaseMain::TSessionAdapter : public TVexalSessionListener
{
public:
  explicit TSessionAdapter(TfmBaseMain* m) : fMain(m) {}

  void OnVexalStoreCreate(TDovrManager* s, TKelStore* store) override;
  void OnVexalUserTypeKnown(TDovrManager* s) override;
  void InitializeDataHandlers(TDovrManager* s, TKelStore* store) override;
  void CreateValueSets(TDovrManager*) override;
  void SelectBoards(TDovrManager*) override;
  void VexalSessionOpened(TDovrManager*) override;
  void TradeEngineReady(TDovrManager*) override;
  void SetupSignals(TDovrManager*, bool flag) override;
  void GrantActionPermissions(TDovrManager* s) override;
  void VexalSessionClosing(TDovrManager* s, bool byUser) override;
  void VexalSessionClosed(TDovrManager*, bool byUser) override;
  void VexalConnectionClosed(TDovrManager*) override;
  void OnVexalStoreReset(TDovrManager* s, TKelStore* store) override;

  // Row observers the data-handler broadcast asked for, and the securities'.
  std::vector<std::unique_ptr<TMessageObserver>> Observers;

private:
  TfmBaseMain* fMain;
};
