#pragma once

// In-memory model of one trading-engine configuration resource: dictionaries,
// enumerations, created tables and the changes to the gateway's tables and
// transactions. The reader (krTEConfigReader.h) fills it; the applier reads it.
// Expressions and filters stay text here: they are compiled when applied,
// against the columns the session's store really has.

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Column data types of the dialect.
enum class TTEDataType
{
  Unknown,
  Char,
  Integer,
  Fixed,
  FloatPoint,
  Float,
  Price,
  Date,
  Time,
  DateTime,
  Boolean,
  BitStr,
  Memo,
  IntPtr
};

// Parses a type name of the dialect ("Char", "FloatPoint"...); Unknown when not one.
TTEDataType TEDataTypeFromName(const QString& name);
QString TEDataTypeName(TTEDataType type);

// `Visible` of a column or lookup.
enum class TTEVisibility
{
  Default,   // attribute absent: the gateway's own setting stays
  Shown,     // "True"
  Hidden,    // "False"
  Admin,     // "Admin": shown to administrators only
  Disabled,  // "disabled": the column is not offered at all
  Table      // a table name: visible where that table exists ("SecUniq")
};

struct TTEVisible
{
  TTEVisibility Kind = TTEVisibility::Default;
  QString Table;  // for Kind == Table
  bool IsSet() const { return Kind != TTEVisibility::Default; }
};

// `ShowSource` of a lookup: whether the code is shown beside the name.
enum class TTEShowSource
{
  Default,  // absent: name only
  Yes,
  No,
  Admin  // code shown to administrators only
};

// A caption-like value. When Raw starts with "$" it is the key Key of the
// [config.xml] language section; Text is then what the key resolved to, or
// null when nothing holds the key (the applier keeps the gateway's text).
struct TTEText
{
  QString Raw;
  QString Key;
  QString Text;
  bool IsSet() const { return !Raw.isNull(); }
  bool IsKey() const { return !Key.isNull(); }
};

// A cell renderer reference: "PlusMinus" or "PriceUpDown(CHANGE)".
struct TTERenderer
{
  QString Raw;
  QString Name;
  QString Argument;
  bool IsSet() const { return !Raw.isNull(); }
};

// One entry of `Requires`: a column of this table, or TABLE.COLUMN of another.
struct TTERequirement
{
  QString Table;  // empty: the table being modified
  QString Column;
};

// Position of an entry in its resource, for messages.
struct TTESource
{
  qint64 Line = 0;
  qint64 Column = 0;
};

struct TTEDictionary
{
  QString Name;
  QString Value;           // as written: "Account:2017" or "MatchRef"
  QString DictionaryName;  // the part before the colon
  std::optional<int> Number;
  TTESource Source;
};

struct TTEEnumValue
{
  QString Const;  // the code, never trimmed (" " is a code)
  TTEText ShortName;
  TTEText LongName;
  std::optional<int> Index;
  TTESource Source;
};

struct TTEEnumType
{
  QString Name;
  std::optional<int> Size;
  TTEText Caption;
  bool Optional = false;
  QList<TTEEnumValue> Values;
  TTESource Source;

  const TTEEnumValue* FindValue(const QString& code) const;
};

// A `Field` (change of an existing column; a new column inside CreateTables
// and a parameter inside a Transaction) or an `Add` (a client-made column).
struct TTEField
{
  enum Kind
  {
    FieldEntry,
    AddEntry
  };
  Kind EntryKind = FieldEntry;
  QString Name;
  QString TypeName;
  TTEDataType Type = TTEDataType::Unknown;  // Unknown when not given
  std::optional<int> Size;
  std::optional<int> Precision;
  std::optional<int> Decimals;
  std::optional<bool> Key;
  TTEText Caption;
  TTEText Description;
  QString MasterTable;
  QString MasterField;
  QString Dictionary;
  QString Enum;
  QString ValueSet;
  TTEVisible Visible;
  bool Optional = false;
  TTERenderer Renderer;
  std::optional<bool> ZeroEmpty;
  std::optional<bool> ZeroNull;
  std::optional<bool> NoCase;
  QString LatName;
  std::optional<bool> Qty;
  std::optional<bool> WantNulls;
  std::optional<bool> ShowSign;
  std::optional<bool> DontTrim;
  std::optional<int> ChangeIndex;
  QString Alias;
  std::optional<bool> Rename;
  std::optional<bool> SecBoard;
  std::optional<bool> SecCode;
  std::optional<bool> DontStore;
  std::optional<bool> AlwaysRender;
  QString Expression;  // null: filled by code, not computed
  QList<TTERequirement> Requires;
  TTESource Source;

  bool IsAdd() const { return EntryKind == AddEntry; }
  bool IsComputed() const { return !Expression.isEmpty(); }
};

// A `Lookup`: a display column SOURCE.TEXT showing ResultField of the row of
// LookupTable whose LookupField equals the source value.
struct TTELookup
{
  QString Name;
  QString SourceField;
  QString LookupTable;
  QString LookupField;
  QString ResultField;
  TTEShowSource ShowSource = TTEShowSource::Default;
  TTEVisible Visible;
  TTEText Caption;
  TTEText Description;
  TTEText SourceCaption;
  TTEText SourceDescription;
  TTERenderer Renderer;
  QString LookupFilter;  // expression text, empty: every row
  bool Optional = false;
  std::optional<bool> SecBoard;
  std::optional<bool> SecCode;
  QString ValueSet;
  TTESource Source;

  bool ShowsSource() const { return ShowSource == TTEShowSource::Yes; }
};

// A `Table` of CreateTables or ModifyTables.
struct TTETable
{
  QString Name;
  TTEText Caption;
  QString Type;     // "SecUniq"
  QString BasedOn;  // created tables
  std::optional<bool> StaticData;
  std::optional<bool> Storable;  // false for "None"
  std::optional<int> RefreshTime;
  std::optional<bool> SecSensitive;
  std::optional<int> Priority;
  std::optional<bool> Complete;
  std::optional<bool> CompleteLoad;
  QStringList OptionalFields;
  std::optional<int> SystemIndex;
  QString IfaceName;
  std::optional<bool> InfoRequest;
  std::optional<bool> Updateable;
  std::optional<bool> ClearOnUpdate;
  QList<TTEField> Fields;  // `Field` entries, in resource order
  QList<TTEField> Adds;    // `Add` entries, in resource order
  QList<TTELookup> Lookups;
  TTESource Source;

  // Entries of a column name, case-insensitive; a column may be changed twice.
  QList<const TTEField*> FieldChanges(const QString& column) const;
  const TTEField* FindField(const QString& column) const;  // first Field entry
  const TTEField* FindAdd(const QString& column) const;
  const TTELookup* FindLookup(const QString& name) const;  // "FIRMID.TEXT" or "FIRMID"
  QList<const TTEField*> ComputedColumns() const;
  QStringList HiddenColumns() const;    // Field/Add/Lookup with Visible "False"
  QStringList AdminColumns() const;     // Visible "Admin"
  QStringList DisabledColumns() const;  // Visible "disabled"
  bool IsStored() const { return Storable.value_or(true); }
};

// A `Transaction` of ModifyTransactions.
struct TTETransaction
{
  QString Name;
  QStringList AffectedTables;
  QString TableName;  // packet table, "SYS_PKT_" + Name
  std::optional<int> SystemIndex;
  QString IfaceName;
  QString Type;  // "MultiReply"
  QList<TTELookup> Lookups;
  QList<TTEField> Fields;
  TTESource Source;

  bool IsMultiReply() const { return Type.compare(QLatin1String("MultiReply"), Qt::CaseInsensitive) == 0; }
  const TTEField* FindField(const QString& name) const;
  const TTELookup* FindLookup(const QString& name) const;
};

// Something wrong in a resource; the rest of the resource still loads.
struct TTEDiagnostic
{
  QString Resource;
  QString Element;
  QString Attribute;  // empty when the element itself is at fault
  qint64 Line = 0;
  qint64 Column = 0;
  QString Message;
  QString ToString() const;
};

// Looks a [config.xml] key up; nullopt when no language resource holds it.
using TTETextLookup = std::function<std::optional<QString>(const QString& key)>;

// The framework's own texts of "$" keys that no language resource holds.
std::optional<QString> TEFrameworkText(const QString& key);

// Sections of a resource, in the order a resource writes them.
enum class TTESection
{
  Dictionaries,
  CreateEnums,
  CreateTables,
  ModifyTables,
  ModifyTransactions
};

// One configuration resource.
class TTEConfig
{
public:
  QString ResourceName;
  QString StoreName;           // the root element: "TE", "RFS", "ALGO"
  QList<TTESection> Sections;  // the sections the resource holds, in order
  QList<TTEDictionary> Dictionaries;
  QList<TTEEnumType> Enums;
  QList<TTETable> CreatedTables;
  QList<TTETable> ModifiedTables;
  QList<TTETransaction> Transactions;
  QList<TTEDiagnostic> Diagnostics;
  QStringList UnresolvedKeys;  // "$" keys that resolved to nothing

  bool HasSection(TTESection section) const { return Sections.contains(section); }
  const TTEDictionary* FindDictionary(const QString& name) const;
  const TTEEnumType* FindEnum(const QString& name) const;
  const TTETable* FindCreatedTable(const QString& name) const;
  const TTETable* FindModifiedTable(const QString& name) const;
  // First entry of the transaction; a transaction may be configured twice.
  const TTETransaction* FindTransaction(const QString& name) const;
  QList<const TTETransaction*> TransactionEntries(const QString& name) const;
  QStringList ModifiedTableNames() const;
  QStringList TransactionNames() const;  // each name once, in resource order

  // Tables a successful reply refreshes: the union over the transaction's entries.
  QStringList AffectedTables(const QString& transaction) const;
  QString PacketTable(const QString& transaction) const;
  bool IsPacketTransaction(const QString& transaction) const;
  // Transaction named in the gateway as iface (IfaceName) under SystemIndex.
  const TTETransaction* FindTransactionByIface(const QString& iface, int systemIndex) const;
};

// The resources applied to one store, in the order they are applied; later
// entries win where two resources configure the same thing.
class TTEConfigSet
{
public:
  void Add(const TTEConfig& config) { fConfigs.append(config); }
  const QList<TTEConfig>& Configs() const { return fConfigs; }
  QList<TTEDiagnostic> Diagnostics() const;

  const TTEEnumType* FindEnum(const QString& name) const;
  const TTEDictionary* FindDictionary(const QString& name) const;
  QList<const TTETable*> ModifiedTableEntries(const QString& name) const;
  QList<const TTETransaction*> TransactionEntries(const QString& name) const;
  QStringList AffectedTables(const QString& transaction) const;
  QString PacketTable(const QString& transaction) const;
  bool IsPacketTransaction(const QString& transaction) const;

private:
  QList<TTEConfig> fConfigs;
};
