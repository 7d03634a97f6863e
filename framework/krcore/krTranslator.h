#pragma once

// The translator: language resources (.lng: bracketed sections of key=value
// lines), the choice of language, "${var}" expansion from [Variables], the
// override of translatable constants from [Consts] and of form captions by
// section and key.

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class TTranslator
{
public:
  static TTranslator& Instance();

  // Adds a resource of a language. Later resources of the same language win
  // for the same key. Sections and keys compare without regard to case.
  void AddResource(const QString& language, const QByteArray& content, const QString& name = QString());
  void AddResourceFile(const QString& language, const QString& path);  // a file or a Qt resource path
  void Clear();                                                        // forget every resource, language and override
  // Adds every "<LANGUAGE>_<NAME>_LNG" resource of a package's resources
  // (":/krCurrency"), the shared layer's ("_REPO_") before the package's own,
  // and chooses the language (English when empty). Answers the names read.
  QStringList LoadPackageLanguages(const QString& package, const QString& language);
  // Takes back what LoadPackageLanguages(package, ...) added (a plug-in dropped or freed): the texts it replaced
  // are the earlier resources' again. Answers the number of resources removed.
  int RemovePackageLanguages(const QString& package);

  // Chooses the language; the [Consts] of its resources become the
  // constants' overrides (previous overrides are dropped).
  void SetLanguage(const QString& language);
  QString Language() const { return fLanguage; }
  QStringList Languages() const;

  bool HasText(const QString& section, const QString& key) const;
  // The chosen language's value, variables expanded; def when missing.
  QString Text(const QString& section, const QString& key, const QString& def = QString()) const;
  QString Variable(const QString& name) const;
  // "${name}" replaced by the variable (names in any case); an undefined
  // variable stays as written.
  QString Expand(const QString& text) const;
  // A grid column's header: "[<browseCode>.Columns]", then the shared
  // "[Columns]", then the configured caption, then the field name.
  QString ColumnCaption(const QString& browseCode, const QString& field, const QString& configured) const;
  // A text the trading system sent, in the chosen language: the first key of the section that matches the whole
  // text, each "%s" of the key standing for any part, gives its value with those parts in their order ("%s" of
  // the value); a text no key matches stays as it came.
  QString Message(const QString& section, const QString& text) const;
  // Keys of a section in the chosen language, in file order.
  QStringList Keys(const QString& section) const;

  // Sets "Component.Property" keys of the section on the owner's components
  // ("Caption" and "Hint" on actions, menus and toolbars); "Caption" alone
  // goes to the owner itself. Answers the number of keys applied.
  int TranslateComponents(QObject* owner, const QString& section) const;

private:
  TTranslator() = default;
  struct TSection
  {
    QStringList Order;               // keys as first written
    QHash<QString, QString> Values;  // lower-case key -> raw value
  };
  using TSections = QHash<QString, TSection>;  // lower-case section
  const TSection* FindSection(const QString& section) const;
  // Merges one resource into the language's sections.
  void Merge(const QString& language, const QByteArray& content);
  void ApplyConsts() const;

  struct TLayer
  {
    QString Language;
    QString Name;  // file or resource path ("" when added from memory)
    QByteArray Content;
  };
  QList<TLayer> fLayers;                 // every resource added, in order
  QHash<QString, TSections> fResources;  // lower-case language -> merged sections
  QStringList fLanguageNames;
  QString fLanguage;
};

inline TTranslator& Translator() { return TTranslator::Instance(); }

// A class's section: the name without its leading "T" and the lower-case
// kind prefix ("TdlgTransReport" -> "TransReport", "TmdlReports" -> "Reports").
QString StripPrefix(const QString& className);
