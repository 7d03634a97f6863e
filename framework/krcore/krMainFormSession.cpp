/*
 * Passes session events on to the main window's own operations and adds the steps that must go
 * with them. Setting up the data handlers also prepares drawing and a store reset releases it;
 * opening the session starts the session tick, and both a closed session and a dropped connection
 * stop it. The adapter's code here keeps no state of its own: value sets, chosen boards and the
 * tick belong to the window.
 */
#include "krMainFormSession.h"

#include "krQorNotices.h"

#include <QStatusBar>

void TfmBaseMain::TSessionAdapter::OnVexalStoreCreate(TDovrManager* s, TKelStore* store)
{
  fMain->OnVexalStoreCreate(s, store);
}

void TfmBaseMain::TSessionAdapter::OnVexalUserTypeKnown(TDovrManager* s) { fMain->OnVexalUserTypeKnown(s); }

void TfmBaseMain::TSessionAdapter::InitializeDataHandlers(TDovrManager* s, TKelStore* store)
{
  fMain->InitializeDataHandlers(s, store);
  fMain->PrepareDrawing();
}

void TfmBaseMain::TSessionAdapter::CreateValueSets(TDovrManager*)
{
  // The base CreateValueSets only appends, so without this clear a second session would double
  // each set. ApplyValueSets comes last because the securities filter looks up the sets just made.
  fMain->fValueSets.clear();
  fMain->CreateValueSets(fMain->fValueSets);
  fMain->ApplyValueSets();
}

void TfmBaseMain::TSessionAdapter::SelectBoards(TDovrManager*)
{
  fMain->BeforeSelectBoards(false);
  QStringList boards;
  fMain->DoSelectBoards(boards);
  fMain->fSelectedBoards = boards;
}

void TfmBaseMain::TSessionAdapter::VexalSessionOpened(TDovrManager* s)
{
  // What the session must tell the user (a lost reply's outcome, a stale table) goes to the status line.
  if (TQorNotices* notices = TQorNotices::Of(s ? s->Client() : nullptr)) {
    // The session can open again with the same notices object; without this disconnect each text
    // would then be handled once per opening.
    QObject::disconnect(notices, &TQorNotices::Noticed, fMain, nullptr);
    TfmBaseMain* main = fMain;
    QObject::connect(notices, &TQorNotices::Noticed, fMain,
                     [main](const QString& text) { main->statusBar()->showMessage(text); });
  }
  fMain->VexalSessionOpened();
  fMain->StartSessionTick();
}

void TfmBaseMain::TSessionAdapter::TradeEngineReady(TDovrManager*) { fMain->TradeEngineReady(); }

void TfmBaseMain::TSessionAdapter::SetupSignals(TDovrManager*, bool flag)
{
  fMain->SetupSignals(flag);
  fMain->LoadSignalTables();
}

void TfmBaseMain::TSessionAdapter::GrantActionPermissions(TDovrManager* s)
{
  fMain->GrantActionPermissions(s->GetUserType(), s->GetMarketType(), true);
}

void TfmBaseMain::TSessionAdapter::VexalSessionClosing(TDovrManager*, bool byUser)
{
  fMain->VexalSessionClosing(byUser);
}

void TfmBaseMain::TSessionAdapter::VexalSessionClosed(TDovrManager*, bool byUser)
{
  fMain->StopSessionTick();
  fMain->VexalSessionClosed(byUser);
}

void TfmBaseMain::TSessionAdapter::VexalConnectionClosed(TDovrManager*)
{
  fMain->StopSessionTick();
  fMain->VexalConnectionClosed();
}

void TfmBaseMain::TSessionAdapter::OnVexalStoreReset(TDovrManager* s, TKelStore* store)
{
  // Released first, so the window's hook runs with drawing already let go.
  fMain->ReleaseDrawing();
  fMain->OnVexalStoreReset(s, store);
}
