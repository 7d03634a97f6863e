/*
 * Turns the XML text of a table configuration into a TTEConfig. The reader at the bottom builds a
 * Parser per call, which walks one forward-only XML stream and writes into that config. Control
 * goes from the root to its sections, from a section to its entries, and from a table or
 * transaction to its columns; at each level the attributes are copied out first and the child
 * elements are consumed after. Problems in the content become diagnostics in the config rather
 * than a failed call, and reading goes on with the next entry. XML that breaks off ends the walk,
 * keeping the entries completed so far.
 */
#include "krTEConfigReader.h"
#include "krTEConfigNames_p.h"

#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

namespace {

// Attributes each element accepts; anything else is reported and ignored.
const QStringList kDictionaryAttrs = {"Name", "Value"};
// The attribute lists are matched with case, unlike most values, so "name" would be reported as
// unknown.
const QStringList kEnumTypeAttrs = {"Name", "Size", "Caption", "Use"};
const QStringList kEnumAttrs = {"Const", "ShortName", "LongName", "Index"};
const QStringList kCreateTableAttrs = {"Name", "Caption", "Type", "BasedOn", "StaticData", "Storable"};
// ReadTable fills the same struct for both kinds of table, so this list and kCreateTableAttrs
// alone decide which members a kind can set: RefreshTime on a created table is reported and its
// member stays unset.
const QStringList kModifyTableAttrs = {"Name",      "RefreshTime", "StaticData",   "SecSensitive",   "Storable",
                                       "Priority",  "Complete",    "CompleteLoad", "OptionalFields", "SystemIndex",
                                       "IfaceName", "Caption",     "InfoRequest",  "Updateable",     "ClearOnUpdate"};
const QStringList kFieldAttrs = {"Name",     "Type",        "Size",    "Precision",   "Decimals",    "Key",
                                 "Caption",  "Description", "Descrip", "MasterTable", "MasterField", "Dictionary",
                                 "Enum",     "ValueSet",    "Visible", "Use",         "Renderer",    "ZeroEmpty",
                                 "ZeroNull", "NoCase",      "LatName", "Qty",         "WantNulls",   "ShowSign",
                                 "DontTrim", "ChangeIndex", "Alias",   "Rename",      "SecBoard",    "SecCode"};
// Expression, Requires, DontStore and AlwaysRender are accepted here but not on a Field, while
// Descrip is accepted on a Field but not here. ReadField serves both, so a new attribute has to be
// put in the right list as well as read there.
const QStringList kAddAttrs = {"Name",        "Type",       "Size",        "Precision",   "Caption",
                               "Description", "Expression", "Requires",    "Enum",        "Visible",
                               "ZeroEmpty",   "Use",        "MasterTable", "MasterField", "ShowSign",
                               "Renderer",    "DontStore",  "Dictionary",  "AlwaysRender"};
const QStringList kLookupAttrs = {
    "Name",         "SourceField", "LookupTable", "LookupField",   "ResultField",       "ShowSource",
    "Visible",      "Caption",     "Description", "SourceCaption", "SourceDescription", "Renderer",
    "LookupFilter", "Use",         "SecBoard",    "SecCode",       "ValueSet"};
const QStringList kTransactionAttrs = {"Name", "AffectedTables", "TableName", "SystemIndex", "IfaceName", "Type"};

// The position in this list is cast to TTESection, so the order must match that enum. It is also
// the order in which the sections are expected in the document.
const QStringList kSectionNames = {"Dictionaries", "CreateEnums", "CreateTables", "ModifyTables", "ModifyTransactions"};

const QLatin1String kPacketPrefix("SYS_PKT_");

// Wider than the XML notion of white space: QChar::isSpace also accepts characters such as the
// no-break space. Empty text counts as white space.
bool IsWhitespace(QStringView text)
{
  for (QChar c : text)
    if (!c.isSpace())
      return false;
  return true;
}

// Parts are trimmed and empty ones dropped, so " A, ,B" gives "A" and "B", and an absent attribute
// gives an empty list. Duplicates are kept.
QStringList SplitList(const QString& value)
{
  QStringList result;
  for (const QString& part : value.split(QLatin1Char(',')))
    if (!part.trimmed().isEmpty())
      result.append(part.trimmed());
  return result;
}

// Holds the state of one parse: the stream position and the config being filled. The Read...
// methods expect the stream to stand on the start tag of their element and leave it at the
// matching end tag, unless the document breaks off. A method that breaks this rule makes its
// caller mistake a child's end tag for its own.
class Parser
{
public:
  Parser(const QByteArray& content, TTEConfig& config, const TTETextLookup& lookup)
      : fXml(content), fConfig(config), fLookup(lookup)
  {
  }

  void Run();

private:
  // The attributes of the current element, "_"-switched-off ones dropped.
  struct Attrs
  {
    QString Element;
    // Position noted when the attributes are taken, so that a check made after the children were
    // read still points at this element.
    qint64 Line = 0;
    qint64 Column = 0;
    QList<QPair<QString, QString>> Values;

    // Tells an absent attribute from one given with an empty value, which Get alone does not make
    // plain to callers that test isEmpty().
    bool Has(const QString& name) const
    {
      for (const auto& v : Values)
        if (v.first == name)
          return true;
      return false;
    }
    // An absent name gives a null string. An attribute that TakeAttrs rejected counts as absent
    // too.
    QString Get(const QString& name) const
    {
      for (const auto& v : Values)
        if (v.first == name)
          return v.second;
      return QString();
    }
  };

  Attrs TakeAttrs(const QStringList& allowed);
  void Report(const Attrs& a, const QString& attribute, const QString& message);
  void ReportHere(const QString& element, const QString& message);

  std::optional<bool> Bool(const Attrs& a, const QString& name);
  std::optional<int> Int(const Attrs& a, const QString& name);
  TTEText Text(const Attrs& a, const QString& name);
  TTEVisible Visible(const Attrs& a);
  bool Use(const Attrs& a);
  TTERenderer Renderer(const Attrs& a);
  TTEDataType DataType(const Attrs& a, QString& typeName);
  bool RequireName(const Attrs& a, const QString& attribute, QString& out);

  // Runs onChild for each child element until the current element ends;
  // onChild must consume the element. False when the document broke off.
  template <typename F> bool Children(const QString& element, F onChild);
  void SkipUnknown(const QString& parent);
  // Ends an entry that takes no child elements (any is reported and
  // skipped); true when it was named and the document did not break off.
  bool EndLeaf(const Attrs& a, bool named);
  // A section that holds one kind of entry: read(item) fills one, and a
  // complete, named one is appended to out.
  template <typename T, typename R>
  void ReadEntries(const QString& section, QLatin1String entry, QList<T>& out, R read);
  // A Field, an Add (only where adds is given) or a Lookup; false for any
  // other element, which the caller then skips.
  bool ReadColumn(const QString& name, QList<TTEField>& fields, QList<TTEField>* adds, QList<TTELookup>& lookups);

  void ReadRoot();
  bool ReadDictionary(TTEDictionary& d);
  bool ReadEnumType(TTEEnumType& e);
  bool ReadTable(TTETable& t, bool create);
  bool ReadField(TTEField& f, bool add);
  bool ReadLookup(TTELookup& l);
  bool ReadTransaction(TTETransaction& t);

  // Shared by all methods; it cannot go back, so what is needed from a start tag must be copied
  // before the next read.
  QXmlStreamReader fXml;
  // Owned by the caller and filled in place. Run also reads it back, using StoreName to tell
  // whether a root was seen.
  TTEConfig& fConfig;
  // A reference to the reader's own member, so a Parser must not outlive the TTEConfigReader call
  // that made it.
  const TTETextLookup& fLookup;
};

// For problems in an element whose attributes were already taken: the position comes from a, not
// from the stream, which may have moved on.
void Parser::Report(const Attrs& a, const QString& attribute, const QString& message)
{
  TTEDiagnostic d;
  d.Resource = fConfig.ResourceName;
  d.Element = a.Element;
  d.Attribute = attribute;
  d.Line = a.Line;
  d.Column = a.Column;
  d.Message = message;
  fConfig.Diagnostics.append(d);
}

// For problems at the place the stream has reached, such as stray text or an unknown element; no
// attribute is named.
void Parser::ReportHere(const QString& element, const QString& message)
{
  TTEDiagnostic d;
  d.Resource = fConfig.ResourceName;
  d.Element = element;
  d.Line = fXml.lineNumber();
  d.Column = fXml.columnNumber();
  d.Message = message;
  fConfig.Diagnostics.append(d);
}

// Must run while the stream stands on a start tag, as the next read discards the tag's attributes.
// The copies stay usable while the children are read.
Parser::Attrs Parser::TakeAttrs(const QStringList& allowed)
{
  Attrs a;
  a.Element = fXml.name().toString();
  a.Line = fXml.lineNumber();
  a.Column = fXml.columnNumber();
  for (const QXmlStreamAttribute& attr : fXml.attributes()) {
    const QString name = attr.qualifiedName().toString();
    // Tested before the allowed list, so "_Caption" vanishes without a diagnostic instead of being
    // reported as unknown.
    if (name.startsWith(QLatin1Char('_')))
      continue;  // switched off in the resource
    if (!allowed.contains(name)) {
      Report(a, name, QStringLiteral("unknown attribute ignored"));
      continue;
    }
    a.Values.append({name, attr.value().toString()});
  }
  return a;
}

// Has three outcomes: true, false, or no value when the attribute is absent or unreadable. Only
// the unreadable case is reported. The value is not trimmed, so " True" is refused, while case
// does not matter.
std::optional<bool> Parser::Bool(const Attrs& a, const QString& name)
{
  if (!a.Has(name))
    return std::nullopt;
  const QString v = a.Get(name);
  if (v.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
    return true;
  if (v.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
    return false;
  Report(a, name, QStringLiteral("expects True or False, not \"%1\"").arg(v));
  return std::nullopt;
}

// No value means absent or not a number, so a given 0 stays distinct from nothing given.
// Surrounding blanks are allowed; text that overflows int fails the conversion and is reported.
std::optional<int> Parser::Int(const Attrs& a, const QString& name)
{
  if (!a.Has(name))
    return std::nullopt;
  const QString v = a.Get(name);
  bool ok = false;
  const int n = v.trimmed().toInt(&ok);
  if (!ok) {
    Report(a, name, QStringLiteral("expects a number, not \"%1\"").arg(v));
    return std::nullopt;
  }
  return n;
}

// A value starting with "$" is a key to look up, anything else is literal text. "$Price" gives Key
// "Price"; "Price" is copied to Text and leaves Key alone.
TTEText Parser::Text(const Attrs& a, const QString& name)
{
  TTEText t;
  if (!a.Has(name))
    return t;
  t.Raw = a.Get(name);
  if (!t.Raw.startsWith(QLatin1Char('$'))) {
    t.Text = t.Raw;
    return t;
  }
  t.Key = t.Raw.mid(1);
  // The caller's lookup comes first and so can override the framework's text for the same key.
  std::optional<QString> found;
  if (fLookup)
    found = fLookup(t.Key);
  if (!found)
    found = TEFrameworkText(t.Key);
  // A null string that was found still counts as found: it is swapped for a non-null one and its
  // key is not listed. A key found nowhere leaves Text untouched and is listed once, however often
  // it is used.
  if (found)
    t.Text = found->isNull() ? QString(QLatin1String("")) : *found;
  else if (!fConfig.UnresolvedKeys.contains(t.Key))
    fConfig.UnresolvedKeys.append(t.Key);
  return t;
}

// The four fixed words are tried first, without case; other non-empty text is taken as a table
// name. A table whose name equals one of these words therefore cannot be given here.
TTEVisible Parser::Visible(const Attrs& a)
{
  TTEVisible v;
  if (!a.Has(QStringLiteral("Visible")))
    return v;
  const QString s = a.Get(QStringLiteral("Visible")).trimmed();
  if (s.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
    v.Kind = TTEVisibility::Shown;
  else if (s.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
    v.Kind = TTEVisibility::Hidden;
  else if (s.compare(QLatin1String("Admin"), Qt::CaseInsensitive) == 0)
    v.Kind = TTEVisibility::Admin;
  else if (s.compare(QLatin1String("disabled"), Qt::CaseInsensitive) == 0)
    v.Kind = TTEVisibility::Disabled;
  else if (s.isEmpty())
    Report(a, QStringLiteral("Visible"), QStringLiteral("empty value ignored"));
  else {
    v.Kind = TTEVisibility::Table;
    v.Table = s;
  }
  return v;
}

// True only for "optional". Another value is reported and then treated like an absent attribute.
bool Parser::Use(const Attrs& a)
{
  if (!a.Has(QStringLiteral("Use")))
    return false;
  const QString v = a.Get(QStringLiteral("Use"));
  if (v.compare(QLatin1String("optional"), Qt::CaseInsensitive) == 0)
    return true;
  Report(a, QStringLiteral("Use"), QStringLiteral("expects \"optional\", not \"%1\"").arg(v));
  return false;
}

// Splits "NAME" or "NAME(ARGUMENT)" and keeps the unsplit value in Raw.
TTERenderer Parser::Renderer(const Attrs& a)
{
  TTERenderer r;
  if (!a.Has(QStringLiteral("Renderer")))
    return r;
  r.Raw = a.Get(QStringLiteral("Renderer"));
  const QString s = r.Raw.trimmed();
  const int open = s.indexOf(QLatin1Char('('));
  if (open < 0) {
    r.Name = s;
  } else if (!s.endsWith(QLatin1Char(')'))) {
    Report(a, QStringLiteral("Renderer"), QStringLiteral("unclosed argument in \"%1\"").arg(r.Raw));
    r.Name = s.left(open).trimmed();
  } else {
    r.Name = s.left(open).trimmed();
    // The length leaves out the text up to "(" and both parentheses. In "Date(short)" open is 4
    // and the size 11, so 5 characters from position 5 give "short". The split is at the first "("
    // and the last ")", so an argument may hold parentheses itself.
    r.Argument = s.mid(open + 1, s.size() - open - 2).trimmed();
  }
  if (r.Name.isEmpty())
    Report(a, QStringLiteral("Renderer"), QStringLiteral("no renderer name"));
  return r;
}

// typeName receives the text as written even when the type is unknown, so it is not lost. Without
// a Type attribute it is left as it was and nothing is reported.
TTEDataType Parser::DataType(const Attrs& a, QString& typeName)
{
  if (!a.Has(QStringLiteral("Type")))
    return TTEDataType::Unknown;
  typeName = a.Get(QStringLiteral("Type"));
  const TTEDataType t = TEDataTypeFromName(typeName);
  if (t == TTEDataType::Unknown)
    Report(a, QStringLiteral("Type"), QStringLiteral("unknown type \"%1\"").arg(typeName));
  return t;
}

// False only marks the entry for dropping. The caller must still read the element to its end,
// which also brings out the diagnostics for the rest of it. Blanks are ignored in the test but
// kept in out.
bool Parser::RequireName(const Attrs& a, const QString& attribute, QString& out)
{
  out = a.Get(attribute);
  if (!out.trimmed().isEmpty())
    return true;
  Report(a, attribute, QStringLiteral("missing; entry ignored"));
  return false;
}

// Since each nested element is consumed by onChild, the first end tag seen here belongs to the
// current element. On an XML error atEnd() becomes true and the loop ends with false, which
// callers use to drop a half-read entry.
template <typename F> bool Parser::Children(const QString& element, F onChild)
{
  while (!fXml.atEnd()) {
    switch (fXml.readNext()) {
    case QXmlStreamReader::StartElement:
      onChild(fXml.name().toString());
      break;
    case QXmlStreamReader::EndElement:
      return true;
    case QXmlStreamReader::Characters:
      if (!fXml.isWhitespace() && !IsWhitespace(fXml.text()))
        ReportHere(element, QStringLiteral("unexpected text ignored"));
      break;
    default:  // comments switch entries off; processing instructions mean nothing here
      break;
    }
  }
  return false;
}

void Parser::SkipUnknown(const QString& parent)
{
  // Reported before skipping, as afterwards the stream would stand on the end tag and give that
  // position.
  ReportHere(fXml.name().toString(), QStringLiteral("unknown element in %1 ignored").arg(parent));
  fXml.skipCurrentElement();
}

bool Parser::EndLeaf(const Attrs& a, bool named)
{
  // Runs even for an unnamed entry; returning early would leave the stream inside the element.
  const bool complete = Children(a.Element, [&](const QString&) { SkipUnknown(a.Element); });
  return named && complete;
}

// The result of Children is not needed: entries were appended one by one, so if the document
// breaks off inside the third entry, the first two stay and the third is dropped because read
// returns false.
template <typename T, typename R>
void Parser::ReadEntries(const QString& section, QLatin1String entry, QList<T>& out, R read)
{
  Children(section, [&](const QString& name) {
    if (name != entry) {
      SkipUnknown(section);
      return;
    }
    // A new item for each entry, so values from a dropped one cannot show up in the next.
    T item;
    if (read(item))
      out.append(item);
  });
}

// The result says whether the element was recognised and consumed, not whether it was kept. A
// Field without a name still gives true; returning false would make the caller skip again, from
// the wrong place.
bool Parser::ReadColumn(const QString& name, QList<TTEField>& fields, QList<TTEField>* adds, QList<TTELookup>& lookups)
{
  const bool add = adds && name == QLatin1String("Add");
  if (add || name == QLatin1String("Field")) {
    TTEField f;
    if (ReadField(f, add))
      (add ? *adds : fields).append(f);
    return true;
  }
  if (name == QLatin1String("Lookup")) {
    TTELookup l;
    if (ReadLookup(l))
      lookups.append(l);
    return true;
  }
  return false;
}

// Works at document level, outside any element. ReadRoot sets StoreName, so a null StoreName means
// no root has been seen yet.
void Parser::Run()
{
  while (!fXml.atEnd()) {
    const auto token = fXml.readNext();
    if (token == QXmlStreamReader::StartElement) {
      if (!fConfig.StoreName.isNull()) {
        ReportHere(fXml.name().toString(), QStringLiteral("second root element ignored"));
        fXml.skipCurrentElement();
        continue;
      }
      ReadRoot();
    } else if (token == QXmlStreamReader::Characters && !fXml.isWhitespace()) {
      ReportHere(QString(), QStringLiteral("text outside the root element"));
    }
  }
  // Checked after the loop because an XML error ends reading at whatever depth it occurs. Empty
  // input also arrives here, as a premature end with no root, and gets the plainer message.
  if (fXml.hasError()) {
    if (fXml.error() == QXmlStreamReader::PrematureEndOfDocumentError && fConfig.StoreName.isNull())
      ReportHere(QString(), QStringLiteral("no root element"));
    else
      ReportHere(QString(), QStringLiteral("malformed XML: %1").arg(fXml.errorString()));
  }
}

void Parser::ReadRoot()
{
  const Attrs root = TakeAttrs({});
  // Any element name is accepted as the root and becomes the store name. It must be set before the
  // children are read, as Run relies on it.
  fConfig.StoreName = root.Element;
  int lastSection = -1;
  Children(root.Element, [&](const QString& name) {
    const int index = kSectionNames.indexOf(name);
    if (index < 0) {
      SkipUnknown(root.Element);
      return;
    }
    const auto section = static_cast<TTESection>(index);
    // Both cases are only reported; the entries are read all the same, and those of a repeated
    // section are added to the earlier ones. The test must come before the append below, or every
    // section would look repeated.
    if (fConfig.Sections.contains(section))
      ReportHere(name, QStringLiteral("section appears twice"));
    else if (index < lastSection)
      ReportHere(name, QStringLiteral("section out of order"));
    // Keeps the highest index seen, not the latest. After CreateTables (2), both Dictionaries (0)
    // and CreateEnums (1) are reported as out of order, though they are in order between
    // themselves.
    lastSection = std::max(lastSection, index);
    fConfig.Sections.append(section);
    // Called for its diagnostics: a section takes no attributes, so those found are reported and
    // the result is dropped.
    TakeAttrs({});
    switch (section) {
    case TTESection::Dictionaries:
      ReadEntries(name, QLatin1String("Dictionary"), fConfig.Dictionaries,
                  [&](TTEDictionary& d) { return ReadDictionary(d); });
      break;
    case TTESection::CreateEnums:
      ReadEntries(name, QLatin1String("EnumType"), fConfig.Enums, [&](TTEEnumType& e) { return ReadEnumType(e); });
      break;
    case TTESection::CreateTables:
    case TTESection::ModifyTables: {
      const bool create = section == TTESection::CreateTables;
      ReadEntries(name, QLatin1String("Table"), create ? fConfig.CreatedTables : fConfig.ModifiedTables,
                  [&](TTETable& t) { return ReadTable(t, create); });
      break;
    }
    case TTESection::ModifyTransactions:
      ReadEntries(name, QLatin1String("Transaction"), fConfig.Transactions,
                  [&](TTETransaction& t) { return ReadTransaction(t); });
      break;
    }
  });
}

// Value is "NAME" or "NAME:NUMBER": "Boards:3" gives DictionaryName "Boards" and Number 3. The
// split is at the first colon, so "Boards:3:4" fails the number check; the entry is kept without a
// Number.
bool Parser::ReadDictionary(TTEDictionary& d)
{
  const Attrs a = TakeAttrs(kDictionaryAttrs);
  d.Source = {a.Line, a.Column};
  const bool named = RequireName(a, QStringLiteral("Name"), d.Name);
  d.Value = a.Get(QStringLiteral("Value"));
  const int colon = d.Value.indexOf(QLatin1Char(':'));
  d.DictionaryName = colon < 0 ? d.Value : d.Value.left(colon);
  if (colon >= 0) {
    bool ok = false;
    const int n = d.Value.mid(colon + 1).toInt(&ok);
    if (ok)
      d.Number = n;
    else
      Report(a, QStringLiteral("Value"), QStringLiteral("expects a number after the colon"));
  }
  return EndLeaf(a, named);
}

// Size is read before the values, since each code is checked against it. Values that fail their
// own checks do not affect whether the type is kept.
bool Parser::ReadEnumType(TTEEnumType& e)
{
  const Attrs a = TakeAttrs(kEnumTypeAttrs);
  e.Source = {a.Line, a.Column};
  const bool named = RequireName(a, QStringLiteral("Name"), e.Name);
  e.Size = Int(a, QStringLiteral("Size"));
  e.Caption = Text(a, QStringLiteral("Caption"));
  e.Optional = Use(a);
  const bool complete = Children(a.Element, [&](const QString& name) {
    if (name != QLatin1String("Enum")) {
      SkipUnknown(a.Element);
      return;
    }
    const Attrs va = TakeAttrs(kEnumAttrs);
    TTEEnumValue v;
    v.Source = {va.Line, va.Column};
    // Tested without trimming, because a single blank is a valid code.
    if (!va.Has(QStringLiteral("Const")) || va.Get(QStringLiteral("Const")).isEmpty()) {
      Report(va, QStringLiteral("Const"), QStringLiteral("missing; entry ignored"));
      // Leaving the callback early still requires consuming the element, or Children would take
      // this Enum's end tag for that of the EnumType.
      fXml.skipCurrentElement();
      return;
    }
    v.Const = va.Get(QStringLiteral("Const"));  // never trimmed
    v.ShortName = Text(va, QStringLiteral("ShortName"));
    v.LongName = Text(va, QStringLiteral("LongName"));
    v.Index = Int(va, QStringLiteral("Index"));
    // Too long or repeated codes are reported but kept. With Size 1, the code "AB" has length 2
    // and gets a diagnostic. The search for a duplicate runs before the append, so a value cannot
    // match itself.
    if (e.Size && v.Const.size() > *e.Size)
      Report(va, QStringLiteral("Const"), QStringLiteral("code longer than the type's size %1").arg(*e.Size));
    if (e.FindValue(v.Const))
      Report(va, QStringLiteral("Const"), QStringLiteral("code \"%1\" appears twice").arg(v.Const));
    if (EndLeaf(va, true))
      e.Values.append(v);
  });
  return named && complete;
}

// One body for both sections. TakeAttrs has already removed what the kind does not accept, so
// reading the other kind's attributes just gives empty or unset values.
bool Parser::ReadTable(TTETable& t, bool create)
{
  const Attrs a = TakeAttrs(create ? kCreateTableAttrs : kModifyTableAttrs);
  t.Source = {a.Line, a.Column};
  const bool named = RequireName(a, QStringLiteral("Name"), t.Name);
  t.Caption = Text(a, QStringLiteral("Caption"));
  t.Type = a.Get(QStringLiteral("Type"));
  t.BasedOn = a.Get(QStringLiteral("BasedOn"));
  t.StaticData = Bool(a, QStringLiteral("StaticData"));
  if (a.Has(QStringLiteral("Storable"))) {
    // "None" is a further way to write False here. It is tested first because Bool would report it
    // as an error.
    const QString v = a.Get(QStringLiteral("Storable"));
    if (v.compare(QLatin1String("None"), Qt::CaseInsensitive) == 0)
      t.Storable = false;
    else
      t.Storable = Bool(a, QStringLiteral("Storable"));
  }
  t.RefreshTime = Int(a, QStringLiteral("RefreshTime"));
  t.SecSensitive = Bool(a, QStringLiteral("SecSensitive"));
  t.Priority = Int(a, QStringLiteral("Priority"));
  t.Complete = Bool(a, QStringLiteral("Complete"));
  t.CompleteLoad = Bool(a, QStringLiteral("CompleteLoad"));
  t.OptionalFields = SplitList(a.Get(QStringLiteral("OptionalFields")));
  t.SystemIndex = Int(a, QStringLiteral("SystemIndex"));
  t.IfaceName = a.Get(QStringLiteral("IfaceName"));
  t.InfoRequest = Bool(a, QStringLiteral("InfoRequest"));
  t.Updateable = Bool(a, QStringLiteral("Updateable"));
  t.ClearOnUpdate = Bool(a, QStringLiteral("ClearOnUpdate"));
  // Only reported; the table is still added, so users of the config can meet a SecUniq table with
  // an empty BasedOn.
  if (create && t.Type.compare(QLatin1String("SecUniq"), Qt::CaseInsensitive) == 0 && t.BasedOn.isEmpty())
    Report(a, QStringLiteral("BasedOn"), QStringLiteral("a SecUniq table needs the table it is based on"));

  const bool complete = Children(a.Element, [&](const QString& name) {
    if (!ReadColumn(name, t.Fields, &t.Adds, t.Lookups))
      SkipUnknown(a.Element);
  });
  return named && complete;
}

// Reads a Field or an Add into the same type; EntryKind records which it was. Apart from a missing
// name or a document that breaks off, no failed check drops the column.
bool Parser::ReadField(TTEField& f, bool add)
{
  const Attrs a = TakeAttrs(add ? kAddAttrs : kFieldAttrs);
  f.EntryKind = add ? TTEField::AddEntry : TTEField::FieldEntry;
  f.Source = {a.Line, a.Column};
  const bool named = RequireName(a, QStringLiteral("Name"), f.Name);
  f.Type = DataType(a, f.TypeName);
  f.Size = Int(a, QStringLiteral("Size"));
  f.Precision = Int(a, QStringLiteral("Precision"));
  f.Decimals = Int(a, QStringLiteral("Decimals"));
  f.Key = Bool(a, QStringLiteral("Key"));
  f.Caption = Text(a, QStringLiteral("Caption"));
  // Descrip is a second spelling of Description and is used only when Description is absent. An
  // empty Description still wins over a filled Descrip.
  f.Description =
      Text(a, a.Has(QStringLiteral("Description")) ? QStringLiteral("Description") : QStringLiteral("Descrip"));
  if (a.Has(QStringLiteral("Description")) && a.Has(QStringLiteral("Descrip")))
    Report(a, QStringLiteral("Descrip"), QStringLiteral("Description given twice; Descrip ignored"));
  f.MasterTable = a.Get(QStringLiteral("MasterTable"));
  f.MasterField = a.Get(QStringLiteral("MasterField"));
  // True when exactly one of the two is given; the diagnostic then names the one that is absent.
  if (f.MasterTable.isEmpty() != f.MasterField.isEmpty())
    Report(a, f.MasterTable.isEmpty() ? QStringLiteral("MasterTable") : QStringLiteral("MasterField"),
           QStringLiteral("a master needs both table and field"));
  f.Dictionary = a.Get(QStringLiteral("Dictionary"));
  f.Enum = a.Get(QStringLiteral("Enum"));
  f.ValueSet = a.Get(QStringLiteral("ValueSet"));
  f.Visible = Visible(a);
  f.Optional = Use(a);
  f.Renderer = Renderer(a);
  f.ZeroEmpty = Bool(a, QStringLiteral("ZeroEmpty"));
  f.ZeroNull = Bool(a, QStringLiteral("ZeroNull"));
  f.NoCase = Bool(a, QStringLiteral("NoCase"));
  f.LatName = a.Get(QStringLiteral("LatName"));
  f.Qty = Bool(a, QStringLiteral("Qty"));
  f.WantNulls = Bool(a, QStringLiteral("WantNulls"));
  f.ShowSign = Bool(a, QStringLiteral("ShowSign"));
  f.DontTrim = Bool(a, QStringLiteral("DontTrim"));
  f.ChangeIndex = Int(a, QStringLiteral("ChangeIndex"));
  f.Alias = a.Get(QStringLiteral("Alias"));
  f.Rename = Bool(a, QStringLiteral("Rename"));
  f.SecBoard = Bool(a, QStringLiteral("SecBoard"));
  f.SecCode = Bool(a, QStringLiteral("SecCode"));
  f.DontStore = Bool(a, QStringLiteral("DontStore"));
  f.AlwaysRender = Bool(a, QStringLiteral("AlwaysRender"));
  if (a.Has(QStringLiteral("Expression"))) {
    f.Expression = a.Get(QStringLiteral("Expression"));
    if (f.Expression.trimmed().isEmpty())
      Report(a, QStringLiteral("Expression"), QStringLiteral("empty expression"));
  }
  // An item is "COLUMN" or "TABLE.COLUMN", split at the first dot. "PRICE" leaves Table empty,
  // "SECS.PRICE" gives both parts, and ".PRICE" or "SECS." is reported and left out while the
  // other items stay.
  for (const QString& item : SplitList(a.Get(QStringLiteral("Requires")))) {
    TTERequirement r;
    const int dot = item.indexOf(QLatin1Char('.'));
    r.Table = dot < 0 ? QString() : item.left(dot);
    r.Column = dot < 0 ? item : item.mid(dot + 1);
    if (r.Column.isEmpty() || (dot >= 0 && r.Table.isEmpty()))
      Report(a, QStringLiteral("Requires"), QStringLiteral("bad entry \"%1\"").arg(item));
    else
      f.Requires.append(r);
  }
  return EndLeaf(a, named);
}

bool Parser::ReadLookup(TTELookup& l)
{
  const Attrs a = TakeAttrs(kLookupAttrs);
  l.Source = {a.Line, a.Column};
  const bool named = RequireName(a, QStringLiteral("Name"), l.Name);
  l.SourceField = a.Get(QStringLiteral("SourceField"));
  // Asked only of a named lookup, so that a missing name does not bring a second diagnostic.
  if (named && !l.Name.endsWith(teconfig::kTextSuffix, Qt::CaseInsensitive))
    Report(a, QStringLiteral("Name"), QStringLiteral("a lookup column is named SOURCE.TEXT"));
  // An explicit SourceField wins. Otherwise it is the name without its suffix: "BOARD.TEXT" has 10
  // characters, the suffix 5, leaving "BOARD". A name without the suffix leaves SourceField empty.
  if (l.SourceField.isEmpty() && l.Name.endsWith(teconfig::kTextSuffix, Qt::CaseInsensitive))
    l.SourceField = l.Name.left(l.Name.size() - teconfig::kTextSuffix.size());
  l.LookupTable = a.Get(QStringLiteral("LookupTable"));
  l.LookupField = a.Get(QStringLiteral("LookupField"));
  l.ResultField = a.Get(QStringLiteral("ResultField"));
  if (a.Has(QStringLiteral("ShowSource"))) {
    // "Admin" is tested before Bool, which would report it. An unreadable value is reported by
    // Bool and leaves ShowSource at its initial value.
    const QString v = a.Get(QStringLiteral("ShowSource"));
    if (v.compare(QLatin1String("Admin"), Qt::CaseInsensitive) == 0)
      l.ShowSource = TTEShowSource::Admin;
    else if (auto b = Bool(a, QStringLiteral("ShowSource")))
      l.ShowSource = *b ? TTEShowSource::Yes : TTEShowSource::No;
  }
  l.Visible = Visible(a);
  l.Caption = Text(a, QStringLiteral("Caption"));
  l.Description = Text(a, QStringLiteral("Description"));
  l.SourceCaption = Text(a, QStringLiteral("SourceCaption"));
  l.SourceDescription = Text(a, QStringLiteral("SourceDescription"));
  l.Renderer = Renderer(a);
  l.LookupFilter = a.Get(QStringLiteral("LookupFilter"));
  l.Optional = Use(a);
  l.SecBoard = Bool(a, QStringLiteral("SecBoard"));
  l.SecCode = Bool(a, QStringLiteral("SecCode"));
  l.ValueSet = a.Get(QStringLiteral("ValueSet"));
  return EndLeaf(a, named);
}

// Like a table, a transaction has columns, but passing no list for Add entries makes ReadColumn
// refuse them, so they are reported as unknown.
bool Parser::ReadTransaction(TTETransaction& t)
{
  const Attrs a = TakeAttrs(kTransactionAttrs);
  t.Source = {a.Line, a.Column};
  const bool named = RequireName(a, QStringLiteral("Name"), t.Name);
  t.AffectedTables = SplitList(a.Get(QStringLiteral("AffectedTables")));
  t.TableName = a.Get(QStringLiteral("TableName"));
  // TableName may be left out; if given it must be the prefix plus the name, compared without
  // case. For "ORDER" that is "SYS_PKT_ORDER". A mismatch is reported and the given name kept.
  if (named && !t.TableName.isEmpty() && t.TableName.compare(kPacketPrefix + t.Name, Qt::CaseInsensitive) != 0)
    Report(a, QStringLiteral("TableName"), QStringLiteral("the packet table of %1 is %2%1").arg(t.Name, kPacketPrefix));
  t.SystemIndex = Int(a, QStringLiteral("SystemIndex"));
  t.IfaceName = a.Get(QStringLiteral("IfaceName"));
  t.Type = a.Get(QStringLiteral("Type"));
  // The type is judged by the parsed struct itself, so Type has to be assigned before this test.
  if (!t.Type.isEmpty() && !t.IsMultiReply())
    Report(a, QStringLiteral("Type"), QStringLiteral("unknown transaction type \"%1\"").arg(t.Type));
  const bool complete = Children(a.Element, [&](const QString& name) {
    if (!ReadColumn(name, t.Fields, nullptr, t.Lookups))
      SkipUnknown(a.Element);
  });
  return named && complete;
}

}  // namespace

TTEConfigReader::TTEConfigReader(TTETextLookup lookup) : fLookup(std::move(lookup)) {}

// Each call has its own config and parser, so nothing carries over between reads. Callers learn of
// problems from Diagnostics, as a config is returned in every case.
TTEConfig TTEConfigReader::Read(const QByteArray& content, const QString& resourceName) const
{
  TTEConfig config;
  config.ResourceName = resourceName;
  Parser parser(content, config, fLookup);
  parser.Run();
  return config;
}

TTEConfig TTEConfigReader::ReadFile(const QString& path, const QString& resourceName) const
{
  // Without a given name the file name minus its last extension is used: "te.main.xml" becomes
  // "te.main".
  const QString name = resourceName.isEmpty() ? QFileInfo(path).completeBaseName() : resourceName;
  QFile file(path);
  // A file that cannot be opened is told like a content problem: the config holds one diagnostic
  // and nothing parsed, and its StoreName stays null.
  if (!file.open(QIODevice::ReadOnly)) {
    TTEConfig config;
    config.ResourceName = name;
    TTEDiagnostic d;
    d.Resource = name;
    d.Message = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
    config.Diagnostics.append(d);
    return config;
  }
  // The raw bytes are passed on undecoded, so that the XML reader can apply the encoding the
  // document declares.
  return Read(file.readAll(), name);
}
