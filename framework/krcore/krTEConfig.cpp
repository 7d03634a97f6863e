/*
 * Answers questions about a loaded configuration: which tables, fields, lookups, enums and
 * transactions it names. Within one TTEConfig a search by name gives the first match in list
 * order, while the methods returning lists gather every entry of a name, since one table or
 * transaction can be described in several places. TTEConfigSet does the same over several
 * configurations: single answers are sought from the last one backwards, so a later configuration
 * overrides an earlier one, and lists are gathered from first to last. The pointers returned lead
 * into these lists, which must outlive them unchanged.
 */
#include "krTEConfig.h"
#include "krTEConfigNames_p.h"

#include <QHash>

namespace {

// "FIRMID" and "FIRMID.TEXT" name the same lookup.
bool LookupNamed(const TTELookup& lookup, const QString& name)
{
  if (teconfig::SameName(lookup.Name, name))
    return true;
  // The suffix is added to the asked name only: "FIRMID" finds a lookup stored as "FIRMID.TEXT". A
  // name that already ends in the suffix gets no second one.
  return !name.endsWith(teconfig::kTextSuffix, Qt::CaseInsensitive) &&
         teconfig::SameName(lookup.Name, name + teconfig::kTextSuffix);
}

// Gives the first of several items with the same name, and null when there is none. The pointer
// leads into the caller's list, so it must not be used after that list changes.
template <typename T> const T* FindByName(const QList<T>& list, const QString& name)
{
  for (const T& item : list)
    if (teconfig::SameName(item.Name, name))
      return &item;
  return nullptr;
}

struct TypeName
{
  TTEDataType Type;
  const char* Name;
};

// Serves both directions, name to type and type to name. A type left out here reads as Unknown and
// has no name, so a new one needs a row. Unknown itself has none on purpose of the two fallbacks
// below.
const TypeName kTypeNames[] = {
    {TTEDataType::Char, "Char"},         {TTEDataType::Integer, "Integer"},
    {TTEDataType::Fixed, "Fixed"},       {TTEDataType::FloatPoint, "FloatPoint"},
    {TTEDataType::Float, "Float"},       {TTEDataType::Price, "Price"},
    {TTEDataType::Date, "Date"},         {TTEDataType::Time, "Time"},
    {TTEDataType::DateTime, "DateTime"}, {TTEDataType::Boolean, "Boolean"},
    {TTEDataType::BitStr, "BitStr"},     {TTEDataType::Memo, "Memo"},
    {TTEDataType::IntPtr, "IntPtr"},
};

}  // namespace

// Case does not matter, so "datetime" gives DateTime; an empty or unlisted name gives Unknown.
TTEDataType TEDataTypeFromName(const QString& name)
{
  for (const TypeName& t : kTypeNames)
    if (name.compare(QLatin1String(t.Name), Qt::CaseInsensitive) == 0)
      return t.Type;
  return TTEDataType::Unknown;
}

QString TEDataTypeName(TTEDataType type)
{
  for (const TypeName& t : kTypeNames)
    if (t.Type == type)
      return QString::fromLatin1(t.Name);
  return QString();
}

std::optional<QString> TEFrameworkText(const QString& key)
{
  // Column texts the framework itself owns; plug-in resources name them
  // without carrying them.
  static const QHash<QString, QString> texts = {
      {QStringLiteral("Field.SecBoard.Caption"), QStringLiteral("Board")},
      {QStringLiteral("Field.SecBoard.Description"), QStringLiteral("Trading board")},
      {QStringLiteral("Field.SecCode.Caption"), QStringLiteral("Security")},
      {QStringLiteral("Field.SecCode.Description"), QStringLiteral("Security code")},
      {QStringLiteral("Field.UserID.Caption"), QStringLiteral("User")},
      {QStringLiteral("Field.UserID.Description"), QStringLiteral("User identifier")},
      {QStringLiteral("Field.FirmID.Caption"), QStringLiteral("Firm")},
      {QStringLiteral("Field.FirmID.Description"), QStringLiteral("Firm identifier")},
      {QStringLiteral("Field.CpFirmID.Caption"), QStringLiteral("Counterparty")},
      {QStringLiteral("Field.CpFirmID.Description"), QStringLiteral("Counterparty firm")},
  };
  // Keys compare exactly, case included. No value means the framework does not own the text, which
  // a caller can tell from an owned but empty one.
  auto it = texts.constFind(key);
  if (it == texts.constEnd())
    return std::nullopt;
  return it.value();
}

QString TTEDiagnostic::ToString() const
{
  QString where = Element;
  if (!Attribute.isEmpty())
    where += QLatin1Char('.') + Attribute;
  // Gives, say, "a.xml(12:5): field.name: message", or just "field" when there is no attribute.
  // The last two texts go in with one call, so a place marker such as %5 inside the first of them
  // is not replaced by the second.
  return QStringLiteral("%1(%2:%3): %4: %5").arg(Resource).arg(Line).arg(Column).arg(where, Message);
}

const TTEEnumValue* TTEEnumType::FindValue(const QString& code) const
{
  // Codes compare exactly: " " and "B" are codes, and case matters.
  for (const TTEEnumValue& v : Values)
    if (v.Const == code)
      return &v;
  return nullptr;
}

// A column can have several entries in Fields; all are returned in list order, where FindField
// gives only the first.
QList<const TTEField*> TTETable::FieldChanges(const QString& column) const
{
  QList<const TTEField*> result;
  for (const TTEField& f : Fields)
    if (teconfig::SameName(f.Name, column))
      result.append(&f);
  return result;
}

const TTEField* TTETable::FindField(const QString& column) const { return FindByName(Fields, column); }

const TTEField* TTETable::FindAdd(const QString& column) const { return FindByName(Adds, column); }

const TTELookup* TTETable::FindLookup(const QString& name) const
{
  for (const TTELookup& l : Lookups)
    if (LookupNamed(l, name))
      return &l;
  return nullptr;
}

QList<const TTEField*> TTETable::ComputedColumns() const
{
  // Only Adds are searched; entries in Fields are not considered here.
  QList<const TTEField*> result;
  for (const TTEField& f : Adds)
    if (f.IsComputed())
      result.append(&f);
  return result;
}

namespace {

// Each entry is judged by its own visibility, so a column with two entries of different kinds
// appears in both kinds' lists. Names come in the order fields, adds, lookups.
QStringList ColumnsWith(const TTETable& table, TTEVisibility kind)
{
  QStringList result;
  for (const TTEField& f : table.Fields)
    if (f.Visible.Kind == kind)
      teconfig::AppendUnique(result, f.Name);
  for (const TTEField& f : table.Adds)
    if (f.Visible.Kind == kind)
      teconfig::AppendUnique(result, f.Name);
  for (const TTELookup& l : table.Lookups)
    if (l.Visible.Kind == kind)
      teconfig::AppendUnique(result, l.Name);
  return result;
}

}  // namespace

QStringList TTETable::HiddenColumns() const { return ColumnsWith(*this, TTEVisibility::Hidden); }

QStringList TTETable::AdminColumns() const { return ColumnsWith(*this, TTEVisibility::Admin); }

QStringList TTETable::DisabledColumns() const { return ColumnsWith(*this, TTEVisibility::Disabled); }

const TTEField* TTETransaction::FindField(const QString& name) const { return FindByName(Fields, name); }

const TTELookup* TTETransaction::FindLookup(const QString& name) const
{
  for (const TTELookup& l : Lookups)
    if (LookupNamed(l, name))
      return &l;
  return nullptr;
}

const TTEDictionary* TTEConfig::FindDictionary(const QString& name) const { return FindByName(Dictionaries, name); }

const TTEEnumType* TTEConfig::FindEnum(const QString& name) const { return FindByName(Enums, name); }

const TTETable* TTEConfig::FindCreatedTable(const QString& name) const { return FindByName(CreatedTables, name); }

const TTETable* TTEConfig::FindModifiedTable(const QString& name) const { return FindByName(ModifiedTables, name); }

const TTETransaction* TTEConfig::FindTransaction(const QString& name) const { return FindByName(Transactions, name); }

// All entries of the name, in list order. AffectedTables and PacketTable build on this, so what
// they find may come from an entry other than the one FindTransaction returns.
QList<const TTETransaction*> TTEConfig::TransactionEntries(const QString& name) const
{
  QList<const TTETransaction*> result;
  for (const TTETransaction& t : Transactions)
    if (teconfig::SameName(t.Name, name))
      result.append(&t);
  return result;
}

QStringList TTEConfig::ModifiedTableNames() const
{
  QStringList result;
  for (const TTETable& t : ModifiedTables)
    teconfig::AppendUnique(result, t.Name);
  return result;
}

QStringList TTEConfig::TransactionNames() const
{
  QStringList result;
  for (const TTETransaction& t : Transactions)
    teconfig::AppendUnique(result, t.Name);
  return result;
}

QStringList TTEConfig::AffectedTables(const QString& transaction) const
{
  // The union over all entries of the transaction: if one entry names A and another B, both are
  // returned.
  QStringList result;
  for (const TTETransaction* t : TransactionEntries(transaction))
    for (const QString& table : t->AffectedTables)
      teconfig::AppendUnique(result, table);
  return result;
}

QString TTEConfig::PacketTable(const QString& transaction) const
{
  // The first entry that names a table decides; entries without one are passed over. An empty
  // result is what IsPacketTransaction reads as not a packet.
  for (const TTETransaction* t : TransactionEntries(transaction))
    if (!t->TableName.isEmpty())
      return t->TableName;
  return QString();
}

bool TTEConfig::IsPacketTransaction(const QString& transaction) const { return !PacketTable(transaction).isEmpty(); }

const TTETransaction* TTEConfig::FindTransactionByIface(const QString& iface, int systemIndex) const
{
  // An entry without a system index counts as index 0, so it matches a request for 0 but not for
  // 1.
  for (const TTETransaction& t : Transactions)
    if (teconfig::SameName(t.IfaceName, iface) && t.SystemIndex.value_or(0) == systemIndex)
      return &t;
  return nullptr;
}

QList<TTEDiagnostic> TTEConfigSet::Diagnostics() const
{
  QList<TTEDiagnostic> result;
  for (const TTEConfig& c : fConfigs)
    result += c.Diagnostics;
  return result;
}

const TTEEnumType* TTEConfigSet::FindEnum(const QString& name) const
{
  // Searched backwards: an enum defined in the first and third configurations is taken whole from
  // the third, and their values are not merged.
  for (auto it = fConfigs.crbegin(); it != fConfigs.crend(); ++it)
    if (const TTEEnumType* e = it->FindEnum(name))
      return e;
  return nullptr;
}

const TTEDictionary* TTEConfigSet::FindDictionary(const QString& name) const
{
  for (auto it = fConfigs.crbegin(); it != fConfigs.crend(); ++it)
    if (const TTEDictionary* d = it->FindDictionary(name))
      return d;
  return nullptr;
}

QList<const TTETable*> TTEConfigSet::ModifiedTableEntries(const QString& name) const
{
  // Entries keep the order of the configurations, then their order within each, so a caller
  // applying them in turn applies the later ones last.
  QList<const TTETable*> result;
  for (const TTEConfig& c : fConfigs)
    for (const TTETable& t : c.ModifiedTables)
      if (teconfig::SameName(t.Name, name))
        result.append(&t);
  return result;
}

QList<const TTETransaction*> TTEConfigSet::TransactionEntries(const QString& name) const
{
  QList<const TTETransaction*> result;
  for (const TTEConfig& c : fConfigs)
    result += c.TransactionEntries(name);
  return result;
}

QStringList TTEConfigSet::AffectedTables(const QString& transaction) const
{
  // Unlike PacketTable, nothing is overridden here: a later configuration can add affected tables
  // but not take any away.
  QStringList result;
  for (const TTEConfig& c : fConfigs)
    for (const QString& table : c.AffectedTables(transaction))
      teconfig::AppendUnique(result, table);
  return result;
}

QString TTEConfigSet::PacketTable(const QString& transaction) const
{
  // The last configuration that names a table wins, though within that configuration the first
  // such entry does. One that mentions the transaction without a table does not hide an earlier
  // one's table.
  for (auto it = fConfigs.crbegin(); it != fConfigs.crend(); ++it) {
    QString table = it->PacketTable(transaction);
    if (!table.isEmpty())
      return table;
  }
  return QString();
}

bool TTEConfigSet::IsPacketTransaction(const QString& transaction) const { return !PacketTable(transaction).isEmpty(); }
