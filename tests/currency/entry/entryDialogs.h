#pragma once

// The transaction dialogs the terminal has open, as the entry tests find and close them.

#include "krBaseTransaction.h"

#include <QApplication>

// The visible dialog of exactly class T (null when none).
template <class T> T* OpenDialog()
{
  for (TdlgBaseTransaction* d : TdlgBaseTransaction::OpenDialogs())
    if (auto* t = qobject_cast<T*>(d);
        t && t->isVisible() &&
        QString::fromLatin1(t->metaObject()->className()) == QString::fromLatin1(T::staticMetaObject.className()))
      return t;
  return nullptr;
}

inline void CloseDialogs()
{
  for (TdlgBaseTransaction* d : TdlgBaseTransaction::OpenDialogs())
    d->close();
  QApplication::processEvents();
}
