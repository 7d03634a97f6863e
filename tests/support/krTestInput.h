#pragma once

// The user's input as the tests give it: an item chosen in a combo box, a
// lookup item chosen by its key, text typed over a field's contents.

#include "qwLookup.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QKeySequence>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

// Chooses an item as the user does (the combo tells it activated).
inline void Pick(QComboBox* combo, int index)
{
  combo->setCurrentIndex(index);
  emit combo->activated(index);
}

// Chooses the lookup's item of the key; a failure when there is none.
inline void PickKey(TKelLookupCombo* combo, const QString& key)
{
  for (int i = 0; i < combo->count(); ++i)
    if (combo->ListSource()->Table()->Record(combo->itemData(i).toUInt()).AsString(combo->KeyField()) == key) {
      Pick(combo, i);
      return;
    }
  ADD_FAILURE() << "no item " << key.toStdString() << " in " << combo->objectName().toStdString();
}

// Types text over the field's contents; empty text deletes them.
inline void Type(QLineEdit* edit, const QString& text)
{
  edit->setFocus();
  edit->selectAll();
  if (text.isEmpty())
    QTest::keyClick(edit, Qt::Key_Delete);
  else
    QTest::keyClicks(edit, text);
}

// Presses a key on a widget of a window as the user does. A window shortcut
// fires only while its window is active and its action is enabled; under load
// an activation asked for can land late or go to another window, and the idle
// update that enables the action for the focused row can lag. So the key is
// pressed only once both are seen, with nothing run between the look and the key.
inline ::testing::AssertionResult PressInWindow(QWidget* window, QWidget* target, Qt::Key key,
                                                Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
  const QKeySequence sequence(QKeyCombination(modifiers, key));
  QDeadlineTimer deadline(20000);
  target->setFocus();
  for (;;) {
    // Several actions may share the key, each for its own view; one enabled is enough.
    bool bound = false, enabled = false;
    for (QAction* a : window->findChildren<QAction*>())
      if (a->shortcut() == sequence) {
        bound = true;
        enabled = enabled || a->isEnabled();
      }
    const bool ready =
        QApplication::activeWindow() == window && QApplication::focusWidget() == target && (!bound || enabled);
    if (ready)
      break;
    if (deadline.hasExpired())
      return ::testing::AssertionFailure() << "the key's window " << window->objectName().toStdString()
                                           << " never became active with its action enabled";
    if (QApplication::activeWindow() != window) {
      window->activateWindow();
      (void)QTest::qWaitForWindowActive(window, 500);
    } else {
      QTest::qWait(20);
    }
    target->setFocus();
  }
  QTest::keyClick(target, key, modifiers);
  return ::testing::AssertionSuccess();
}
