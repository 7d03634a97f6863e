#pragma once

// A transaction dialog with two tabs above its frames: the first suspends
// (blocks, disables), the second undoes it. Each tab sends its own
// transaction, or, without names, the dialog's one transaction, whose value
// a descendant sets by the tab.

#include "krBaseTransaction.h"

class QTabBar;

class TdlgBaseTESuspUnsusp : public TdlgBaseTE
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgBaseTESuspUnsusp(QObject* owner = nullptr);

  QTabBar* SuspUnsusp() const { return fTabs; }
  // 0 the first tab (suspend), 1 the second (unsuspend).
  int TabIndex() const;
  // Chooses a tab; a change is told to SuspUnsuspChange.
  void SetTabIndex(int index);
  bool Suspending() const { return TabIndex() == 0; }
  // Tab texts ("Suspend", "Unsuspend" by default).
  void SetTabCaptions(const QString& first, const QString& second);
  // The transactions of the two tabs; empty names keep the dialog's own.
  void SetTransactions(const QString& first, const QString& second);
  QString TabTransaction(int index) const;

  QString DefaultTransName() const override;
  // After the tab changed (and once the opening parameters are shown); descendants show what belongs to the tab.
  virtual void SuspUnsuspChange() {}
  // The frames are filled, then the tab's controls are shown.
  void DisplayParams(const TKelParams& params) override;
  // The tab's transaction, then the frames' parameters.
  void GatherParams(TKelParams& params) override;

private:
  QTabBar* fTabs;
  QString fTransactions[2];
};
