#include "krMenuGuard.h"

#include <QActionEvent>
#include <QMenu>

namespace {

class TEmptyMenuGuard : public QObject
{
public:
  using QObject::QObject;

  static void Update(QMenu* menu)
  {
    bool shown = false;
    for (QAction* a : menu->actions())
      shown = shown || (a->isVisible() && !a->isSeparator());
    QAction* entry = menu->menuAction();
    if (entry->isEnabled() != shown)
      entry->setEnabled(shown);
    // A submenu with nothing in it would show an arrow that opens nothing: it goes until it has an item. Only what
    // the guard hid comes back (a submenu hidden by its owner stays hidden).
    bool submenu = false;
    for (QObject* o : entry->associatedObjects())
      submenu = submenu || (qobject_cast<QMenu*>(o) && o != menu);
    if (!submenu)
      return;
    if (!shown && entry->isVisible()) {
      entry->setProperty(kHidden, true);
      entry->setVisible(false);
    } else if (shown && entry->property(kHidden).toBool()) {
      entry->setProperty(kHidden, false);
      entry->setVisible(true);
    }
  }

  void Watch(QMenu* menu)
  {
    if (menu->property(kWatched).toBool())
      return;
    menu->setProperty(kWatched, true);
    menu->installEventFilter(this);
    for (QAction* a : menu->actions())
      if (a->menu())
        Watch(a->menu());
    Update(menu);
  }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override
  {
    switch (event->type()) {
    case QEvent::ActionAdded:
    case QEvent::ActionChanged:
    case QEvent::ActionRemoved:
      if (auto* menu = qobject_cast<QMenu*>(watched)) {
        if (QAction* a = static_cast<QActionEvent*>(event)->action(); a && a->menu()) {
          Watch(a->menu());
          // A submenu shown again by its owner while still empty goes again.
          if (event->type() == QEvent::ActionChanged)
            Update(a->menu());
        }
        Update(menu);
      }
      break;
    default:
      break;
    }
    return false;
  }

private:
  static constexpr const char* kWatched = "krEmptyMenuGuard";
  static constexpr const char* kHidden = "krEmptyMenuHidden";
};

}  // namespace

void GuardEmptyMenus(QWidget* root)
{
  if (!root)
    return;
  // Found by name: the class has no meta-object of its own to be found by.
  const QString name = QStringLiteral("krEmptyMenuGuard");
  auto* guard = static_cast<TEmptyMenuGuard*>(root->findChild<QObject*>(name, Qt::FindDirectChildrenOnly));
  if (!guard) {
    guard = new TEmptyMenuGuard(root);
    guard->setObjectName(name);
  }
  for (QMenu* m : root->findChildren<QMenu*>())
    guard->Watch(m);
}
