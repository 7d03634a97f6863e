#pragma once

// The captions a window shows that are still in English: its title and the
// texts of its visible labels, buttons and group boxes, each "where name: text";
// and the terminal's language resources with one language chosen for a test.

#include "krTranslator.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QTabBar>
#include <QTableView>
#include <QTreeWidget>
#include <QWidget>

// Proper names a window may show as they are (the market's firms, users, securities): words a walk sets aside
// while it lives.
inline QSet<QString>& ProperNameWords()
{
  static QSet<QString> words;
  return words;
}
struct TProperNames
{
  explicit TProperNames(const QStringList& names)
  {
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
    for (const QString& n : names)
      for (auto it = word.globalMatch(n); it.hasNext();)
        ProperNameWords().insert(it.next().captured());
  }
  ~TProperNames() { ProperNameWords().clear(); }
};

// English words of a text: two or more Latin letters, not a code in capitals
// (RUB, SWAP, OTC), not a proper name set aside and not a value in angle brackets or a placeholder.
inline QStringList EnglishWords(const QString& text)
{
  QStringList out;
  static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
  // Keys named in a hint ("(Enter)", "Ctrl+Del") are the keyboard's names, the same in every language.
  static const QSet<QString> keys{QStringLiteral("Enter"), QStringLiteral("Del"),   QStringLiteral("Esc"),
                                  QStringLiteral("Ctrl"),  QStringLiteral("Shift"), QStringLiteral("Alt"),
                                  QStringLiteral("Ins"),   QStringLiteral("Tab"),   QStringLiteral("Space")};
  for (auto it = word.globalMatch(text); it.hasNext();) {
    const QString w = it.next().captured();
    if (w != w.toUpper() && !ProperNameWords().contains(w) && !keys.contains(w))
      out << w;
  }
  return out;
}

inline QStringList EnglishCaptions(QWidget* top, const QString& where)
{
  QStringList out;
  auto check = [&](const QString& kind, const QString& text) {
    if (!EnglishWords(text).isEmpty())
      out << QStringLiteral("%1 %2: \"%3\"").arg(where, kind, text);
  };
  check(QStringLiteral("title"), top->windowTitle());
  for (QWidget* w : top->findChildren<QWidget*>()) {
    if (!w->isVisibleTo(top))
      continue;
    const QString name =
        w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
    if (auto* l = qobject_cast<QLabel*>(w))
      check(name, l->text());
    else if (auto* b = qobject_cast<QAbstractButton*>(w))
      check(name, b->text());
    else if (auto* g = qobject_cast<QGroupBox*>(w))
      check(name, g->title());
  }
  return out;
}

// EnglishCaptions and the other texts a window shows: tool tips, placeholders,
// list and tab items, column headers.
inline QStringList EnglishTexts(QWidget* top, const QString& where)
{
  QStringList out = EnglishCaptions(top, where);
  auto check = [&](const QString& kind, const QString& text) {
    if (!EnglishWords(text).isEmpty())
      out << QStringLiteral("%1 %2: \"%3\"").arg(where, kind, text);
  };
  check(QStringLiteral("tool tip"), top->toolTip());
  for (QWidget* w : top->findChildren<QWidget*>()) {
    if (!w->isVisibleTo(top))
      continue;
    const QString name =
        w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
    check(name + QStringLiteral(" tool tip"), w->toolTip());
    if (auto* view = qobject_cast<QAbstractItemView*>(w); view && view->model()) {
      // A grid's headers (a tree's own header item is read below).
      if (auto* table = qobject_cast<QTableView*>(w))
        for (int i = 0; i < view->model()->columnCount(); ++i)
          if (!table->isColumnHidden(i))
            check(name + QStringLiteral(" header"), view->model()->headerData(i, Qt::Horizontal).toString());
    }
    if (auto* e = qobject_cast<QLineEdit*>(w))
      check(name + QStringLiteral(" placeholder"), e->placeholderText());
    else if (auto* c = qobject_cast<QComboBox*>(w)) {
      check(name + QStringLiteral(" placeholder"), c->placeholderText());
      if (!c->isEditable())  // an editable list holds data (codes, names), not captions
        for (int i = 0; i < c->count(); ++i)
          check(name + QStringLiteral(" item"), c->itemText(i));
    } else if (auto* p = qobject_cast<QPlainTextEdit*>(w)) {
      check(name + QStringLiteral(" placeholder"), p->placeholderText());
    } else if (auto* t = qobject_cast<QTabBar*>(w)) {
      for (int i = 0; i < t->count(); ++i)
        check(name + QStringLiteral(" tab"), t->tabText(i));
    } else if (auto* l = qobject_cast<QListWidget*>(w)) {
      for (int i = 0; i < l->count(); ++i)
        check(name + QStringLiteral(" item"), l->item(i)->text());
    } else if (auto* tree = qobject_cast<QTreeWidget*>(w)) {
      for (int i = 0; i < tree->columnCount(); ++i)
        check(name + QStringLiteral(" header"), tree->headerItem()->text(i));
    }
  }
  return out;
}

// The terminal's language resources loaded with the language chosen; cleared when it goes.
struct TChosenLanguage
{
  explicit TChosenLanguage(const QString& language)
  {
    Translator().Clear();
    Loaded = int(Translator().LoadPackageLanguages(QStringLiteral(":/krCurrency"), language).size());
  }
  ~TChosenLanguage() { Translator().Clear(); }
  int Loaded = 0;
};
