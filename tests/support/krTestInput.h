#pragma once

// The user's input as the tests give it: an item chosen in a combo box, a
// lookup item chosen by its key, text typed over a field's contents.

#include "qwLookup.h"

#include <QComboBox>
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
