/*
 * Keeps the language resources and puts their texts into the running user interface. Each resource
 * is stored as a layer and merged into the sections of its language, where a later layer wins;
 * SetLanguage chooses the language that the lookups read. The "Consts" section becomes the
 * overrides of TConsts, while other sections serve column captions, messages and, through
 * TranslateClassSections and TranslateComponents, the captions of live objects. Variables are
 * expanded when a text is read, so they may be defined after the texts that use them. Objects
 * receive copies of the texts, so a change of language reaches them only when they are translated
 * again.
 */
#include "krTranslator.h"

#include "krTranslateClasses.h"

#include <QCoreApplication>
#include <QMetaProperty>
#include <QPointer>
#include <QTranslator>

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <QWidget>

#include "krActions.h"
#include "krClassRegistry.h"
#include "krErrors.h"
#include "krFrameworkTexts_p.h"
#include "krTranslateConst.h"
#include "qwGrid.h"

#include <algorithm>
#include <functional>

// Drops a leading "T" and then the run of lower-case letters after it: "TdlgTransOrderSwap" gives
// "TransOrderSwap", and "TTransOrder" gives "TransOrder".
QString StripPrefix(const QString& className)
{
  QString s = className;
  if (s.startsWith(QLatin1Char('T')))
    s.remove(0, 1);
  int i = 0;
  while (i < s.size() && s.at(i).isLower())
    ++i;
  // A name of lower-case letters only keeps them: there is nothing else to call it.
  return i < s.size() ? s.mid(i) : s;
}

TTranslator& TTranslator::Instance()
{
  static TTranslator translator;
  // Every grid's columns without a caption of their own read the shared column texts, as browse windows do.
  static const bool captions = [] {
    // Run from the initializer of a static, so the callback is set once, on the first call of
    // Instance().
    TKelGridModel::SetDefaultCaption([](const TKelColumn& column, const QString& field, const QString& caption) {
      // A caption that only repeats the column's name counts as none and is passed as empty, so
      // ColumnCaption() falls back to the field name. With no browse code, the section ".Columns"
      // is tried before "Columns".
      return translator.ColumnCaption(QString(), field, caption == column.Name() ? QString() : caption);
    });
    return true;
  }();
  Q_UNUSED(captions);
  return translator;
}

namespace {

QString Unescape(QString v)
{
  // One pair of enclosing quotes is dropped. As the caller trims before this call, the quotes are
  // a way to keep blanks at the ends: "' a '" gives " a ".
  if (v.size() >= 2 && v.startsWith(QLatin1Char('\'')) && v.endsWith(QLatin1Char('\'')))
    v = v.mid(1, v.size() - 2);
  QString out;
  out.reserve(v.size());
  for (int i = 0; i < v.size(); ++i) {
    const QChar c = v.at(i);
    // Only r, n, t and _ are escapes; before another character the backslash stays as written. A
    // double backslash is therefore no escape: in "\\n" the first is kept and the second makes a
    // line break.
    if (c == QLatin1Char('\\') && i + 1 < v.size()) {
      const QChar n = v.at(i + 1);
      if (n == QLatin1Char('r')) {
        out += QLatin1Char('\r');
        ++i;
        continue;
      }
      if (n == QLatin1Char('n')) {
        out += QLatin1Char('\n');
        ++i;
        continue;
      }
      if (n == QLatin1Char('t')) {
        out += QLatin1Char('\t');
        ++i;
        continue;
      }
      if (n == QLatin1Char('_')) {
        out += QLatin1Char(' ');  // a kept blank (" Group caption ")
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}

}  // namespace

void TTranslator::AddResource(const QString& language, const QByteArray& content, const QString& name)
{
  // The raw content is kept along with the merged sections because a merge overwrites texts:
  // RemovePackageLanguages can only bring the earlier ones back by merging the remaining layers
  // again.
  fLayers.append({language, name, content});
  Merge(language, content);
  // A resource of another language cannot change the current constants, so they are left alone.
  if (language.toLower() == fLanguage.toLower())
    ApplyConsts();
}

// Adds the content to the language's sections. A key met again takes the new value but keeps the
// place and spelling of its first appearance, which is what Keys() answers.
void TTranslator::Merge(const QString& language, const QByteArray& content)
{
  TKelGridModel::DefaultCaptionsChanged();
  QString text = QString::fromUtf8(content);
  // A byte order mark left at the front would keep a "[Section]" on the first line from being
  // recognised.
  if (text.startsWith(QChar(0xFEFF)))
    text.remove(0, 1);
  const QString lang = language.toLower();
  // Languages are compared in lower case but listed as they were first written.
  if (!fResources.contains(lang))
    fLanguageNames << language;
  TSections& sections = fResources[lang];
  TSection* current = nullptr;
  const QStringList lines = text.split(QLatin1Char('\n'));
  for (QString line : lines) {
    if (line.endsWith(QLatin1Char('\r')))
      line.chop(1);
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char(';')))
      continue;
    if (trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'))) {
      // A section that appears again, in this content or a later one, is continued and not
      // replaced. The pointer is taken anew at each header, so it is not used after another
      // section has been inserted.
      current = &sections[trimmed.mid(1, trimmed.size() - 2).trimmed().toLower()];
      continue;
    }
    // The first "=" divides the line, so the value may contain more of them but the key may not.
    const int eq = line.indexOf(QLatin1Char('='));
    if (eq <= 0 || !current)
      continue;  // banners, "-=-" rules and keys outside a section carry nothing
    const QString key = line.left(eq).trimmed();
    if (key.isEmpty() || key.startsWith(QLatin1String("-=-")))
      continue;
    // Trimmed before unescaping, so that blanks written as "\_" or inside quotes survive.
    const QString value = Unescape(line.mid(eq + 1).trimmed());
    const QString lk = key.toLower();
    if (!current->Values.contains(lk))
      current->Order << key;
    current->Values.insert(lk, value);
  }
}

// Drops the layers whose name lies below the package's path, as LoadPackageLanguages names them,
// and answers how many went. The chosen language stays as it is, even if no resource for it is
// left.
int TTranslator::RemovePackageLanguages(const QString& package)
{
  // The slash keeps package "lib/base" from also taking the layers of "lib/base2".
  const QString prefix = package + QLatin1Char('/');
  const qsizetype before = fLayers.size();
  fLayers.erase(std::remove_if(fLayers.begin(), fLayers.end(),
                               [&](const TLayer& l) { return l.Name.startsWith(prefix, Qt::CaseInsensitive); }),
                fLayers.end());
  const int removed = int(before - fLayers.size());
  if (removed == 0)
    return 0;
  // What the package's texts had replaced comes back: the merged sections are made again from what is left.
  fResources.clear();
  fLanguageNames.clear();
  // Replayed in loading order, so the later of two layers wins as before. Merge() is called
  // directly because AddResource() would append to the list being walked.
  for (const TLayer& l : std::as_const(fLayers))
    Merge(l.Language, l.Content);
  ApplyConsts();
  return removed;
}

void TTranslator::AddResourceFile(const QString& language, const QString& path)
{
  QFile f(path);
  // A failure here also ends LoadPackageLanguages: the files read before it stay loaded, but its
  // call of SetLanguage is not reached.
  if (!f.open(QIODevice::ReadOnly))
    throw EKrError(QStringLiteral("Cannot read the language resource \"%1\"").arg(path));
  AddResource(language, f.readAll(), path);
}

QStringList TTranslator::LoadPackageLanguages(const QString& package, const QString& language)
{
  QStringList names = QDir(package).entryList({QStringLiteral("*_LNG")}, QDir::Files, QDir::Name);
  // The shared layer's texts first, so that the package's own win for the same key.
  std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
    // True only for a shared name against one that is not shared, so the stable sort keeps the
    // alphabetical order within both groups.
    return a.contains(QLatin1String("_REPO_")) && !b.contains(QLatin1String("_REPO_"));
  });
  for (const QString& name : names) {
    // The language is the part before the first underscore, written with one capital:
    // "ENGLISH_REPO_LNG" gives "English". A name that begins with an underscore has none and is
    // skipped.
    QString lang = name.section(QLatin1Char('_'), 0, 0).toLower();
    if (lang.isEmpty())
      continue;
    lang[0] = lang.at(0).toUpper();
    AddResourceFile(lang, package + QLatin1Char('/') + name);
  }
  // Set after the last file, so that the constants are applied from the complete texts.
  SetLanguage(language.isEmpty() ? QStringLiteral("English") : language);
  return names;
}

// Searched from the particular to the general: the browse's own columns, the shared "Columns"
// section, the configured caption and last the field name, so the answer is empty only if a text
// found or the field itself is.
QString TTranslator::ColumnCaption(const QString& browseCode, const QString& field, const QString& configured) const
{
  const QString section = browseCode + QStringLiteral(".Columns");
  if (HasText(section, field))
    return Text(section, field);
  if (HasText(QStringLiteral("Columns"), field))
    return Text(QStringLiteral("Columns"), field);
  return configured.isEmpty() ? field : configured;
}

QString TTranslator::ColumnHint(const QString& browseCode, const QString& field, const QString& configured) const
{
  // Hints live in the same sections as the captions, under "Price.Hint" beside "Price". Unlike a
  // caption, a missing hint does not fall back to the field name.
  const QString key = field + QStringLiteral(".Hint");
  const QString section = browseCode + QStringLiteral(".Columns");
  if (HasText(section, key))
    return Text(section, key);
  if (HasText(QStringLiteral("Columns"), key))
    return Text(QStringLiteral("Columns"), key);
  return configured;
}

// Translates a finished message by matching it against the section's keys, in which "%s" stands
// for any text. The first key that matches wins, so a specific key has to come before a general
// one that also covers it.
QString TTranslator::Message(const QString& section, const QString& text) const
{
  const TSection* s = FindSection(section);
  if (!s)
    return text;
  const QString placeholder = QStringLiteral("%s");
  for (const QString& key : s->Order) {
    QStringList pieces = key.split(placeholder);
    if (pieces.join(QString()).trimmed().isEmpty())
      continue;  // a key of placeholders alone would match anything
    for (QString& p : pieces)
      p = QRegularExpression::escape(p);
    // The fixed pieces are escaped and joined by lazy captures, and the whole text has to match.
    // The key "Order %s rejected: %s" takes "15" and "No funds" out of "Order 15 rejected: No
    // funds".
    const QRegularExpression pattern(QRegularExpression::anchoredPattern(pieces.join(QStringLiteral("(.*?)"))),
                                     QRegularExpression::CaseInsensitiveOption |
                                         QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
      continue;
    const QString value = Expand(s->Values.value(key.toLower()));
    QString out;
    int part = 1;
    for (int i = 0; i < value.size(); ++i) {
      if (value.mid(i, 2) == placeholder) {
        // Captures are handed out from left to right, so the translation must keep the order of
        // the key's placeholders. The recursion ends because a matching key has fixed characters
        // that are not blank, which makes a captured part shorter than the text it came from.
        out += Message(section, m.captured(part++));  // a part may be a text of its own
        ++i;
      } else {
        out += value.at(i);
      }
    }
    return out;
  }
  return text;
}

// Forgets the layers, the merged texts and the chosen language. The constants fall back to their
// registered defaults, which stay in TConsts; SetLanguage has to be called again before texts of a
// newly added language are found.
void TTranslator::Clear()
{
  fLayers.clear();
  fResources.clear();
  fLanguageNames.clear();
  fLanguage.clear();
  TConsts::Instance().ClearOverrides();
  TKelGridModel::DefaultCaptionsChanged();
}

namespace {

// The widgets below this layer (the number edit) write their texts with tr() and name the constant that
// translates them in the disambiguation, so they follow the chosen language as every constant does.
class TConstsQtTranslator : public QTranslator
{
public:
  using QTranslator::QTranslator;
  // A QTranslator without a loaded file calls itself empty, and installTranslator() does not
  // announce a language change for an empty one.
  bool isEmpty() const override { return false; }
  QString translate(const char*, const char*, const char* key, int) const override
  {
    // A null string tells Qt that there is no translation here, so it asks the next translator or
    // shows the source text.
    if (!key || !*key)
      return QString();
    const QString name = QString::fromLatin1(key);
    // Asks Exists() first because Text() would log an unknown key and answer the key itself, which
    // would then be shown instead of the source text.
    return TConsts::Instance().Exists(name) ? TConsts::Instance().Text(name) : QString();
  }
};

// Once for each application object: the translator is its child and goes with it.
void InstallConstsQtTranslator()
{
  static QPointer<QTranslator> installed;
  // The pointer turns null when the application object is destroyed, so a new application gets a
  // translator of its own. Without an application nothing happens, and the next SetLanguage tries
  // again.
  if (installed || !QCoreApplication::instance())
    return;
  installed = new TConstsQtTranslator(QCoreApplication::instance());
  QCoreApplication::installTranslator(installed);
}

}  // namespace

void TTranslator::SetLanguage(const QString& language)
{
  // Set first because ApplyConsts() reads the sections of fLanguage. The constants in turn are
  // ready before the Qt translator is installed, as its installation makes widgets ask for their
  // texts again.
  fLanguage = language;
  ApplyConsts();
  InstallConstsQtTranslator();
  TKelGridModel::DefaultCaptionsChanged();
}

QStringList TTranslator::Languages() const { return fLanguageNames; }

void TTranslator::ApplyConsts() const
{
  TConsts& consts = TConsts::Instance();
  // Cleared first, so that a key the new language lacks shows its default and not the previous
  // language's text. Overrides set through SetConstOverride() are dropped as well.
  consts.ClearOverrides();
  // The keys come from Order, which keeps their spelling, because TConsts is case-sensitive;
  // Values is keyed in lower case.
  if (const TSection* s = FindSection(QStringLiteral("Consts")))
    for (const QString& key : s->Order)
      consts.SetOverride(key, Expand(s->Values.value(key.toLower())));
}

// The lookups of texts by section go through here, which makes languages and section names
// case-insensitive. Answers null for an unknown language or section. The pointer leads into
// fResources, so it must not be kept across a merge or Clear().
const TTranslator::TSection* TTranslator::FindSection(const QString& section) const
{
  auto lang = fResources.constFind(fLanguage.toLower());
  if (lang == fResources.constEnd())
    return nullptr;
  auto it = lang->constFind(section.toLower());
  return it == lang->constEnd() ? nullptr : &*it;
}

bool TTranslator::HasText(const QString& section, const QString& key) const
{
  const TSection* s = FindSection(section);
  // A key with an empty value counts as present, so in ColumnCaption() it wins over the later
  // choices.
  return s && s->Values.contains(key.toLower());
}

QString TTranslator::Text(const QString& section, const QString& key, const QString& def) const
{
  const TSection* s = FindSection(section);
  if (!s)
    return def;
  auto it = s->Values.constFind(key.toLower());
  // The default stands in for a missing key only, not for an empty text.
  return it == s->Values.constEnd() ? def : Expand(*it);
}

QString TTranslator::Variable(const QString& name) const
{
  const TSection* s = FindSection(QStringLiteral("Variables"));
  // The value is answered as stored: a "${...}" inside it is not expanded.
  return s ? s->Values.value(name.toLower()) : QString();
}

// Replaces each "${name}" by its value from the "Variables" section. An unknown name stays as
// written, braces included, and so does everything from a "${" without its closing brace.
QString TTranslator::Expand(const QString& text) const
{
  if (!text.contains(QLatin1String("${")))
    return text;
  const TSection* vars = FindSection(QStringLiteral("Variables"));
  QString out;
  int i = 0;
  while (i < text.size()) {
    const int start = text.indexOf(QLatin1String("${"), i);
    const int end = start < 0 ? -1 : text.indexOf(QLatin1Char('}'), start + 2);
    if (start < 0 || end < 0) {
      out += text.mid(i);
      break;
    }
    out += text.mid(i, start - i);
    const QString written = text.mid(start + 2, end - start - 2);
    const QString name = written.toLower();
    if (vars && vars->Values.contains(name)) {
      // Variables are not expanded again (no loops). One written capitalised
      // ("${Bankacc} Accounts") starts its value with a capital; any other
      // case ("${NEGDEAL}", "${bankacc}") leaves the value as it is.
      QString value = vars->Values.value(name);
      // The letters after the first decide. "Bankacc" leaves "ankacc", all lower case, so the
      // value gets a capital; "BankAcc" is mixed and changes nothing. A single letter leaves an
      // empty rest, which equals its own upper case, so "${B}" changes nothing either.
      const QString rest = written.mid(1);
      if (!written.isEmpty() && written.at(0).isUpper() && rest != rest.toUpper() && rest == rest.toLower() &&
          !value.isEmpty())
        value[0] = value.at(0).toUpper();
      out += value;
    } else
      out += text.mid(start, end - start + 1);
    i = end + 1;
  }
  return out;
}

QStringList TTranslator::Keys(const QString& section) const
{
  const TSection* s = FindSection(section);
  return s ? s->Order : QStringList();
}

namespace {

// The placeholder an edit shows while empty: the edit itself, an editable list's edit, or the one edit of a frame.
bool SetTextHint(QWidget* w, const QString& value)
{
  // An editable list shows the placeholder of its inner edit, another one its own, so both are
  // set.
  if (auto* combo = qobject_cast<QComboBox*>(w)) {
    combo->setPlaceholderText(value);
    if (combo->lineEdit())
      combo->lineEdit()->setPlaceholderText(value);
    return true;
  }
  auto* edit = qobject_cast<QLineEdit*>(w);
  if (!edit) {
    // With several edits inside it is not clear which one is meant, so none is changed and the
    // caller does not count the text.
    const QList<QLineEdit*> edits = w->findChildren<QLineEdit*>();
    if (edits.size() == 1)
      edit = edits.first();
  }
  if (!edit)
    return false;
  edit->setPlaceholderText(value);
  return true;
}

// Writes one text to one object and answers whether it found a place for it. The known kinds of
// object are tried first; a property their branch does not handle goes on to the general write by
// name at the end.
bool SetCaption(QObject* target, const QString& prop, const QString& value)
{
  const bool caption = prop.compare(QLatin1String("Caption"), Qt::CaseInsensitive) == 0;
  const bool hint = prop.compare(QLatin1String("Hint"), Qt::CaseInsensitive) == 0;
  if (prop.compare(QLatin1String("TextHint"), Qt::CaseInsensitive) == 0) {
    auto* w = qobject_cast<QWidget*>(target);
    return w && SetTextHint(w, value);
  }
  if (auto* a = qobject_cast<TKelContextAction*>(target)) {
    if (caption) {
      a->SetCaption(value);
      return true;
    }
    if (hint) {
      a->SetHint(value);
      return true;
    }
  } else if (auto* q = qobject_cast<QAction*>(target)) {
    if (caption) {
      q->setText(value);
      return true;
    }
    if (hint) {
      q->setToolTip(value);
      return true;
    }
  } else if (auto* m = qobject_cast<QMenu*>(target)) {
    if (caption) {
      m->setTitle(value);
      return true;
    }
  } else if (auto* w = qobject_cast<QWidget*>(target)) {
    // A frame's own caption (a published "Caption"), else what the control shows.
    if (caption && target->metaObject()->indexOfProperty("Caption") >= 0 &&
        target->metaObject()->property(target->metaObject()->indexOfProperty("Caption")).isWritable())
      return target->setProperty("Caption", value);
    // These three show a text of their own; another widget gets the caption as its window title
    // below.
    auto* label = qobject_cast<QLabel*>(target);
    auto* button = qobject_cast<QAbstractButton*>(target);
    auto* group = qobject_cast<QGroupBox*>(target);
    if (caption && (label || button || group)) {
      if (label)
        label->setText(value);
      else if (button)
        button->setText(value);
      else
        group->setTitle(value);
      return true;
    }
    if (caption) {
      // QTabWidget keeps its pages in an inner stacked widget, so the tab widget is the page's
      // grandparent and not its parent.
      w->setWindowTitle(value);
      // A page of a tab widget: its tab shows the caption.
      if (auto* tabs = w->parentWidget() ? qobject_cast<QTabWidget*>(w->parentWidget()->parentWidget()) : nullptr)
        if (const int at = tabs->indexOf(w); at >= 0)
          tabs->setTabText(at, value);
      return true;
    }
    if (hint) {
      w->setToolTip(value);
      return true;
    }
  }
  // Any other published text ("RfsWdQuotes.Confirmation", a module's "ModuleName"); a text an object keeps as a
  // dynamic property of its own (a frame's messages) as well.
  const QByteArray name = prop.toLatin1();
  const int index = target->metaObject()->indexOfProperty(name.constData());
  if (index < 0) {
    // The dynamic property must already exist and hold a string; otherwise a misspelt key would
    // quietly create a new property.
    if (!target->dynamicPropertyNames().contains(name) ||
        target->property(name.constData()).typeId() != QMetaType::QString)
      return false;
    // For a dynamic property setProperty() answers false even when it has stored the value, so its
    // result is not used.
    target->setProperty(name.constData(), value);
    return true;
  }
  const QMetaProperty p = target->metaObject()->property(index);
  // Only string properties are written, so a text is not converted into a number, a flag or an
  // enum.
  if (!p.isWritable() || p.metaType().id() != QMetaType::QString)
    return false;
  return p.write(target, value);
}

// A named part of the owner; names compare without regard to case, as the resources write them ("Brokerref").
QObject* FindNamed(QObject* owner, const QString& name)
{
  // The exact spelling is tried first, so it wins where two names differ only in case. The search
  // covers all levels below the owner but not the owner itself.
  if (QObject* o = owner->findChild<QObject*>(name))
    return o;
  for (QObject* o : owner->findChildren<QObject*>())
    if (o->objectName().compare(name, Qt::CaseInsensitive) == 0)
      return o;
  return nullptr;
}

// "cbShiftType.Items.Strings", "BuySell.Tabs.Strings": the texts of a list's items or of tabs, one a line, in order.
bool SetItemTexts(QObject* target, const QString& value)
{
  const QStringList texts = value.split(QRegularExpression(QStringLiteral("\r?\n")));
  // Sets as many texts as there are both items and lines: with three items and two lines the third
  // keeps its text, and surplus lines are ignored. Answers false only when there are no items, so
  // the list has to be filled before it is translated.
  auto each = [&](int count, const std::function<void(int, const QString&)>& set) {
    for (int i = 0; i < count && i < texts.size(); ++i)
      set(i, texts[i]);
    return count > 0;
  };
  if (auto* c = qobject_cast<QComboBox*>(target))
    return each(c->count(), [c](int i, const QString& t) { c->setItemText(i, t); });
  if (auto* l = qobject_cast<QListWidget*>(target))
    return each(l->count(), [l](int i, const QString& t) { l->item(i)->setText(t); });
  if (auto* b = qobject_cast<QTabBar*>(target))
    return each(b->count(), [b](int i, const QString& t) { b->setTabText(i, t); });
  if (auto* w = qobject_cast<QTabWidget*>(target))
    return each(w->count(), [w](int i, const QString& t) { w->setTabText(i, t); });
  // A group of option buttons: its buttons in their order.
  if (auto* g = qobject_cast<QWidget*>(target)) {
    // The buttons come in the order of the object tree, so the lines of the resource have to
    // follow that order.
    const QList<QRadioButton*> buttons = g->findChildren<QRadioButton*>();
    return each(int(buttons.size()), [&](int i, const QString& t) { buttons[i]->setText(t); });
  }
  return false;
}

// "frmBoard.Text.Caption": an input element's own caption (its label).
bool SetElementCaption(QObject* element, const QString& value)
{
  // A writable "Caption" property wins; the label named "lblCaption" is the fallback for elements
  // without one.
  const int index = element->metaObject()->indexOfProperty("Caption");
  if (index >= 0 && element->metaObject()->property(index).isWritable())
    return element->setProperty("Caption", value);
  if (auto* label = element->findChild<QLabel*>(QStringLiteral("lblCaption"))) {
    label->setText(value);
    return true;
  }
  return false;
}

}  // namespace

int TranslateClassSections(QObject* object)
{
  if (!object)
    return 0;
  QStringList sections;
  for (const QMetaObject* m = object->metaObject(); m; m = m->superClass()) {
    const QString name = QString::fromLatin1(m->className());
    // The walk ends at the first class whose name does not begin with "T", so a "T" class above
    // such a class is not reached.
    if (name.size() < 2 || name[0] != QLatin1Char('T'))
      break;  // past the terminal's and framework's classes (QDialog, QWidget...)
    sections.prepend(StripPrefix(name));
  }
  // A row of its class (one registered name of several) has its own section after its class's.
  if (const QString row = ClassNameOf(object); row != QLatin1String(object->metaObject()->className()))
    sections << StripPrefix(row);
  // Sections applied later overwrite earlier ones. The sum counts writes, not distinct texts: a
  // caption given by both a base and its derived class counts twice.
  int applied = 0;
  for (const QString& section : sections)
    applied += Translator().TranslateComponents(object, section);
  return applied;
}

// Applies each key of the section to the owner or to an object below it. The number of dotted
// parts chooses the kind of target: one is the owner's own property, two a property or label of a
// named part, three a list's texts or a part within a part, four a colour item. A missing section
// applies nothing.
int TTranslator::TranslateComponents(QObject* owner, const QString& section) const
{
  const TSection* s = FindSection(section);
  if (!s || !owner)
    return 0;
  int applied = 0;
  for (const QString& key : s->Order) {
    const QString value = Expand(s->Values.value(key.toLower()));
    const QStringList parts = key.split(QLatin1Char('.'));
    if (parts.size() == 1) {
      applied += SetCaption(owner, parts[0], value) ? 1 : 0;
      continue;
    }
    // A key whose object is not there is passed over without a message, so one section can serve
    // owners that have only some of its parts.
    QObject* target = FindNamed(owner, parts[0]);
    if (!target)
      continue;
    // Looks through the labels for the one whose buddy is the target, so this works only after the
    // form has linked them with setBuddy().
    if (parts.size() == 2 && parts[1].compare(QLatin1String("Label"), Qt::CaseInsensitive) == 0) {
      // "lcAsset.Label": the label a form row made for the field (its buddy), which has no name of its own.
      for (auto* label : owner->findChildren<QLabel*>())
        if (label->buddy() == target) {
          label->setText(value);
          ++applied;
        }
    } else if (parts.size() == 2) {
      applied += SetCaption(target, parts[1], value) ? 1 : 0;
    } else if (parts.size() == 3 && parts[2].compare(QLatin1String("Strings"), Qt::CaseInsensitive) == 0 &&
               (parts[1].compare(QLatin1String("Items"), Qt::CaseInsensitive) == 0 ||
                parts[1].compare(QLatin1String("Tabs"), Qt::CaseInsensitive) == 0)) {
      applied += SetItemTexts(target, value) ? 1 : 0;
    } else if (parts.size() == 3 && parts[1].compare(QLatin1String("Columns"), Qt::CaseInsensitive) == 0 &&
               parts[2].compare(QLatin1String("Strings"), Qt::CaseInsensitive) == 0) {
      // "lvRanges.Columns.Strings": a list's column headers, one a line, in order.
      if (auto* tree = qobject_cast<QTreeWidget*>(target)) {
        const QStringList texts = value.split(QRegularExpression(QStringLiteral("\r?\n")));
        // Limited by columnCount() because setting the text of a later column would add that
        // column to the header.
        for (int i = 0; i < tree->columnCount() && i < texts.size(); ++i)
          tree->headerItem()->setText(i, texts[i]);
        ++applied;
      }
    } else if (parts.size() == 3) {
      // A part of an element ("frmPrice.Price.Caption"); "Text" without a part of that name is the element's caption.
      if (QObject* part = FindNamed(target, parts[1]))
        applied += SetCaption(part, parts[2], value) ? 1 : 0;
      else if (parts[1].compare(QLatin1String("Text"), Qt::CaseInsensitive) == 0 &&
               parts[2].compare(QLatin1String("Caption"), Qt::CaseInsensitive) == 0)
        applied += SetElementCaption(target, value) ? 1 : 0;
    } else if (parts.size() == 4 && parts[1].compare(QLatin1String("Colors"), Qt::CaseInsensitive) == 0) {
      // "Secs.Colors.Up.Caption": a colour item of a browse action.
      if (auto* b = qobject_cast<TKelBrowseAction*>(target)) {
        const int idx = b->ColorIndex(parts[2]);
        // An unknown colour name gives a negative index and is skipped, and only "Caption" is
        // taken from the fourth part.
        if (idx >= 0 && parts[3].compare(QLatin1String("Caption"), Qt::CaseInsensitive) == 0) {
          b->Colors().Item(idx)->Caption = value;
          ++applied;
        }
      }
    }
  }
  return applied;
}

void krFrameworkTexts::NumberEdit()
{
  // The keys must equal, in case as well, the disambiguation texts that the number edit passes to
  // tr(), as TConstsQtTranslator looks them up by it. The "%1" marks have the form used by
  // QString::arg(); Format() would leave them as written, since no type letter follows the digit.
  RegisterConsts({{"NumberEditRange", "From %1 to %2"},
                  {"NumberEditAtMost", "At most %1"},
                  {"NumberEditAtLeast", "At least %1"},
                  {"NumberEditNotANumber", "\"%1\" is not a number"},
                  {"NumberEditWhole", "Whole numbers only"},
                  {"NumberEditOneDecimal", "At most 1 decimal"},
                  {"NumberEditDecimals", "At most %1 decimals"},
                  {"NumberEditTooLarge", "Too large a number"},
                  {"NumberEditNoNegative", "No negative number here"},
                  {"NumberEditOutOfRange", "Out of range (%1)"},
                  {"NumberEditNotMultiple", "Not a multiple of %1"}});
}
