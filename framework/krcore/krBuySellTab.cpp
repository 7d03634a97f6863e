/*
 * Binds an object to a tab by storing its pointer as the tab's data, which Index and OfTab read
 * back; destroying the object removes the tab.
 */
#include "krBuySellTab.h"

#include <QTabBar>
#include <QVariant>

TBuySellTab::TBuySellTab(QTabBar* tabs, const QString& caption, QChar direction, QChar colorCode)
    : fTabs(tabs), fDirection(direction), fColorCode(colorCode)
{
  if (!fTabs)
    return;
  const int i = fTabs->addTab(caption);
  fTabs->setTabData(i, QVariant::fromValue(static_cast<QObject*>(this)));
}

TBuySellTab::~TBuySellTab()
{
  const int i = Index();
  if (i >= 0)
    fTabs->removeTab(i);
}

int TBuySellTab::Index() const
{
  // Searched afresh on each call because positions shift: once tab 0 is removed, the former tab 1
  // is found at 0.
  for (int i = 0; fTabs && i < fTabs->count(); ++i)
    if (fTabs->tabData(i).value<QObject*>() == this)
      return i;
  return -1;
}

TBuySellTab* TBuySellTab::OfTab(const QTabBar* tabs, int index)
{
  if (!tabs || index < 0 || index >= tabs->count())
    return nullptr;
  return dynamic_cast<TBuySellTab*>(tabs->tabData(index).value<QObject*>());
}
