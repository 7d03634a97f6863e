#pragma once

// What the walks over a main window's menus share: the actions the user can reach, and the mnemonics of the
// menu bar.

#include "krActions.h"
#include "krBaseMainForm.h"

#include <QApplication>
#include <QHash>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QStringList>
#include <QTest>
#include <QToolBar>

#include <functional>

namespace krtest {

// An item's caption as the user reads it: no '&', no trailing blanks.
inline QString MenuCaption(const QAction* a)
{
  QString t = a->text();
  t.remove(QLatin1Char('&'));
  return t.trimmed();
}

// The actions of the menu bar (submenus included) and of the toolbars, once each, in order.
inline QList<TKelContextAction*> DeclaredActions(TfmBaseMain* main)
{
  QList<TKelContextAction*> out;
  std::function<void(const QList<QAction*>&)> add = [&](const QList<QAction*>& actions) {
    for (QAction* a : actions) {
      if (a->menu())
        add(a->menu()->actions());
      else if (auto* k = qobject_cast<TKelContextAction*>(a); k && !out.contains(k))
        out << k;
    }
  };
  add(main->menuBar()->actions());
  for (QToolBar* bar : main->findChildren<QToolBar*>())
    add(bar->actions());
  return out;
}

// Items of the menu bar whose mnemonic another item has (a hidden one too: the bar grabs its key all the same,
// and Alt+key opens neither), and shown items without one.
inline QStringList MnemonicFaults(const QMenuBar* bar)
{
  QStringList faults;
  QHash<QString, QString> taken;
  for (QAction* a : bar->actions()) {
    if (a->isSeparator())
      continue;
    const QString key = QKeySequence::mnemonic(a->text()).toString();
    if (key.isEmpty()) {
      if (a->isVisible())
        faults << QStringLiteral("no mnemonic: ") + MenuCaption(a);
      continue;
    }
    if (taken.contains(key))
      faults << QStringLiteral("%1 and %2 share %3").arg(taken.value(key), MenuCaption(a), key);
    taken.insert(key, MenuCaption(a));
  }
  return faults;
}

// The enabled menus of the bar whose mnemonic, pressed, does not open them. A menu with nothing for the user is
// disabled: it opens nothing, by design.
inline QStringList MnemonicsNotOpening(TfmBaseMain* main)
{
  QStringList faults;
  main->activateWindow();
  QApplication::processEvents();
  for (QAction* top : main->menuBar()->actions()) {
    const QKeySequence key = QKeySequence::mnemonic(top->text());
    if (!top->menu() || !top->isVisible() || !top->isEnabled() || key.isEmpty())
      continue;
    QTest::keyClick(main, Qt::Key(key[0].key()), Qt::AltModifier);
    QApplication::processEvents();
    if (!top->menu()->isVisible())
      faults << key.toString() + QStringLiteral(" does not open ") + MenuCaption(top);
    top->menu()->hide();
    QApplication::processEvents();
  }
  return faults;
}

}  // namespace krtest
