#pragma once

// One tab of a buy/sell tab bar and the direction and colour code it stands
// for. The tab is added when the object is made and removed when it is
// freed (its maker owns it), so a dialog that frees a direction's tab leaves
// only the others.

#include <QChar>
#include <QObject>
#include <QPointer>

class QTabBar;

class TBuySellTab : public QObject
{
public:
  TBuySellTab(QTabBar* tabs, const QString& caption, QChar direction, QChar colorCode);
  ~TBuySellTab() override;

  QTabBar* Tabs() const { return fTabs; }
  QChar Direction() const { return fDirection; }
  QChar ColorCode() const { return fColorCode; }
  // The tab's place in the bar now; -1 once it is gone.
  int Index() const;
  // The object of the bar's tab at index (null when none).
  static TBuySellTab* OfTab(const QTabBar* tabs, int index);

private:
  QPointer<QTabBar> fTabs;
  QChar fDirection;
  QChar fColorCode;
};
