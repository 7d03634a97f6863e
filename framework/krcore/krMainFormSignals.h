#pragma once

// The main window's signals: the status-bar count of active signal events ("SignalPanel"), its menu of the
// signalled rows, opening a signalled row, and the counted updates of the signal manager. The window owns one
// (object "Signals"); the session's signal set-up stays the window's hooks (SetupSignals, LoadSignalTables).

#include <QObject>
#include <QString>

class QMenu;
class QToolButton;
class TfmBaseMain;
struct TKelRowHandle;

class TMainFormSignals : public QObject
{
  Q_OBJECT
public:
  // Adds the panel to the window's status bar; the first main window's panel follows the signal manager.
  explicit TMainFormSignals(TfmBaseMain* window);
  ~TMainFormSignals() override;

  QToolButton* Panel() const { return fPanel; }
  void UpdatePanel();
  // Opens (or brings up) the action's window and focuses the row there.
  void OpenSignalRow(const QString& action, const TKelRowHandle& row);
  // Counted updates of the signal manager (TSignalManager::BeginUpdate).
  void BeginUpdate();
  void EndUpdate();

private:
  void FillMenu(QMenu* menu);
  TfmBaseMain* fMain;
  QToolButton* fPanel = nullptr;
};
