#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

// The registry of translatable constants: each unit registers its keys with
// their English defaults at start-up; the translator overrides texts by key.
// Keys are case-sensitive, as the language resources write them.
class TConsts
{
public:
  static TConsts& Instance();

  // Registers (or re-registers) the key's default text.
  void SetValue(const QString& key, const QString& defaultText);
  bool Exists(const QString& key) const { return fDefaults.contains(key); }
  QString DefaultText(const QString& key) const { return fDefaults.value(key); }
  // Keys in registration order.
  const QStringList& Keys() const { return fOrder; }

  void SetOverride(const QString& key, const QString& text);
  void ClearOverride(const QString& key) { fOverrides.remove(key); }
  void ClearOverrides() { fOverrides.clear(); }
  bool HasOverride(const QString& key) const { return fOverrides.contains(key); }

  // The override, else the default; an unknown key answers the key itself
  // and is logged once.
  QString Text(const QString& key) const;

  // Drops everything (tests, package unload).
  void Reset();

private:
  QHash<QString, QString> fDefaults;
  QHash<QString, QString> fOverrides;
  QStringList fOrder;
  mutable QSet<QString> fReportedUnknown;
};

void RegisterConst(const QString& key, const QString& englishDefault);
QString TranslateConst(const QString& key);
void SetConstOverride(const QString& key, const QString& text);

// Registers a unit's group of constants, from its Initialization():
//   RegisterConsts({{"Key", "Text"}, ...});
void RegisterConsts(std::initializer_list<std::pair<const char*, const char*>> items);

// "Caption|Text": the part before the first '|' is the caption; without a
// '|' there is no caption and everything is text.
struct TCaptionText
{
  QString Caption;
  QString Text;
};
TCaptionText SplitCaption(const QString& text);
// First (caption) or second (text) half of SplitCaption.
QString ExtractStrHalf(const QString& text, bool first);

// Replaces every "%[one;many]" or "%[one;few;many]" by the form for count.
// Two forms: English, one for 1 and -1, the other otherwise. Three forms:
// Russian, the first when |count| ends in 1 but not 11, the second when it
// ends in 2-4 but not 12-14, the third otherwise. One form is always used; a
// group without its closing ']' stays as written.
QString Pluralize(const QString& text, qint64 count);
// Index of the form (0-based) that Pluralize picks among formCount forms.
int PluralFormIndex(qint64 count, int formCount);

// printf-style substitution of the framework's message texts: %s, %d, %u,
// %x, %f, %e, %g, %n (digits grouped) with optional index ("%1:s"), '-',
// width and precision ("%.2f", "%*d" not supported); "%%" is one percent
// sign. A specifier without its argument is kept as written, a value that
// does not fit its specifier is shown as text, and extra arguments are
// ignored, so a wrong translation never breaks a message.
QString Format(const QString& format, const QVariantList& args);
