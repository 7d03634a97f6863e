/*
 * Adds a two-tab bar above a transaction dialog's frames and keeps the transaction name in step
 * with the chosen tab. The name is set on a tab change, in SetTransactions and again just before
 * parameters are gathered; a tab without a name leaves it as it is. SuspUnsuspChange is the hook
 * by which descendants follow the tab.
 */
#include "krSuspUnsuspDialog.h"

#include <QTabBar>
#include <QVBoxLayout>

TdlgBaseTESuspUnsusp::TdlgBaseTESuspUnsusp(QObject* owner) : TdlgBaseTE(owner)
{
  fTabs = new QTabBar(this);
  fTabs->setObjectName(QStringLiteral("SuspUnsusp"));
  fTabs->addTab(QStringLiteral("Suspend"));
  fTabs->addTab(QStringLiteral("Unsuspend"));
  fTabs->setExpanding(true);
  fFrameLayout->insertWidget(0, fTabs);
  // Connected after the tabs are added, because adding the first one already emits currentChanged.
  connect(fTabs, &QTabBar::currentChanged, this, [this](int) {
    if (!TabTransaction(TabIndex()).isEmpty())
      SetTransactionName(TabTransaction(TabIndex()));
    SuspUnsuspChange();
  });
}

// Whatever is not 1 counts as the first tab, so the result is a valid index into fTransactions.
int TdlgBaseTESuspUnsusp::TabIndex() const { return fTabs->currentIndex() == 1 ? 1 : 0; }

void TdlgBaseTESuspUnsusp::SetTabIndex(int index) { fTabs->setCurrentIndex(index == 1 ? 1 : 0); }

void TdlgBaseTESuspUnsusp::SetTabCaptions(const QString& first, const QString& second)
{
  fTabs->setTabText(0, first);
  fTabs->setTabText(1, second);
}

void TdlgBaseTESuspUnsusp::SetTransactions(const QString& first, const QString& second)
{
  fTransactions[0] = first;
  fTransactions[1] = second;
  if (!TabTransaction(TabIndex()).isEmpty())
    SetTransactionName(TabTransaction(TabIndex()));
}

QString TdlgBaseTESuspUnsusp::TabTransaction(int index) const { return fTransactions[index == 1 ? 1 : 0]; }

QString TdlgBaseTESuspUnsusp::DefaultTransName() const
{
  const QString tab = TabTransaction(TabIndex());
  return tab.isEmpty() ? TdlgBaseTE::DefaultTransName() : tab;
}

void TdlgBaseTESuspUnsusp::DisplayParams(const TKelParams& params)
{
  TdlgBaseTE::DisplayParams(params);
  SuspUnsuspChange();
}

void TdlgBaseTESuspUnsusp::GatherParams(TKelParams& params)
{
  if (!TabTransaction(TabIndex()).isEmpty())
    SetTransactionName(TabTransaction(TabIndex()));
  TdlgBaseTE::GatherParams(params);
}
