/*
 * Applies a parsed configuration to a live store: dictionaries and enumerations go into the
 * store's catalog, then each created table is built, or extended where the store already has it.
 * Fields come before added columns and lookups last, because a lookup needs its source column in
 * place. Problems are collected as diagnostics in the result, and the remaining tables are still
 * processed. The catalog is a child object of the store and keeps column information, table
 * options and aliases under case-folded keys. A security-code table is finally bound to its base,
 * whose row events then keep it filled.
 */
#include "krTEConfigApply.h"

#include "qwData.h"
#include "qwVariant.h"

#include <QHash>
#include <QPointer>
#include <QSet>

#include <memory>

namespace {

// A "SecUniq" table the configuration makes (its store's trading system has none): one row per security
// code of the table it is based on, the columns the two share copied from the first row of the code, kept
// as the base's rows come, change and go. It lives as the table's child. The base may be made after the
// configuration is applied, or made again: each application of the configuration binds the follower to the
// base table the store holds then.
class TSecUniqFollower : public QObject
{
public:
  // The table's follower, made when it has none.
  static TSecUniqFollower* Of(TKelTable* target)
  {
    auto* f = target->findChild<TSecUniqFollower*>(QString(), Qt::FindDirectChildrenOnly);
    return f ? f : new TSecUniqFollower(target);
  }
  static bool Has(const TKelTable* target)
  {
    return target->findChild<TSecUniqFollower*>(QString(), Qt::FindDirectChildrenOnly) != nullptr;
  }
  // Follows base (nullptr: none yet); the same base again changes nothing.
  void Bind(TKelTable* base)
  {
    // fBase is a QPointer and reads null once its table is destroyed, so a base made again is seen
    // as a new one even at the same address.
    if (base == fBase && (fView || !base))
      return;
    // The link is detached before the view it points to is destroyed. fBase and the view must both
    // be set before Resync, because Pair refuses to work without them.
    fLink.Unlink();
    fView.reset();
    fBase = base;
    if (!base)
      return;
    fView = std::make_unique<TKelView>(base);
    fLink.SetView(fView.get());
    // Rows already in the base raise no insert event for the new link, so they are copied here.
    Resync();
  }

private:
  explicit TSecUniqFollower(TKelTable* target) : QObject(target), fTarget(target)
  {
    fLink.SetOnEvent([this](TKelView*, const TKelViewEvent& e) { OnEvent(e); });
  }

  void OnEvent(const TKelViewEvent& e)
  {
    // An inserted or changed row can be handled alone. A removed row may have been the one its
    // code was copied from, so the whole table is worked out again to let another row of that code
    // take over.
    if (e.Kind == vekRowInserted || e.Kind == vekRowChanged)
      Copy(e.RowId);
    else if (e.Kind == vekRowRemoved || e.Kind == vekReset || e.Kind == vekBatchEnd)
      Resync();
  }
  // The shared columns, read again as columns may be added after the table is made.
  bool Pair()
  {
    // fTo and fFrom run in parallel: entry i of one pairs with entry i of the other. If the target
    // has SECCODE, a lookup and NAME at 0, 1 and 2, and the base has SECCODE at 3 and NAME at 5,
    // the result is fTo {0, 2}, fFrom {3, 5} and fCode 0.
    fTo.clear();
    fFrom.clear();
    fCode = -1;
    if (!fTarget || !fBase || !fView)
      return false;
    for (int c = 0; c < fTarget->ColumnCount(); ++c) {
      const TKelColumn* to = fTarget->Column(c);
      const TKelColumn* from = to->IsLookupField() || to->IsComputed() ? nullptr : fBase->FindColumn(to->Name());
      if (!from || from->IsLookupField())
        continue;
      // The size before the append is the index this pair is about to get, so this test must stay
      // ahead of the two appends.
      if (to->Name().compare(QLatin1String("SECCODE"), Qt::CaseInsensitive) == 0)
        fCode = int(fFrom.size());
      fTo << c;
      fFrom << from->Index();
    }
    // Without a shared SECCODE column there is nothing to match rows by, and both Copy and Resync
    // leave the target as it is.
    return fCode >= 0;
  }
  void Copy(quint32 baseRowId)
  {
    if (!Pair() || !fBase->IsAlive(baseRowId))
      return;
    const TKelRecord r = fBase->Record(baseRowId);
    const QVariant code = r.Value(fFrom[fCode]);
    if (VarIsClear(code))
      return;
    // The first row of a code speaks for it; a later board's row of the same code leaves it alone.
    const quint32 kept = fTarget->FindKeyId({code});
    // The default passed to value() is the row itself, so a code with no remembered row is
    // accepted. If row 4 was copied for a code, a change of row 4 is copied again, while row 9
    // with the same code is turned away.
    if (kept != kInvalidRowId && fFirst.value(code.toString(), baseRowId) != baseRowId)
      return;
    fFirst.insert(code.toString(), baseRowId);
    QVariantList values;
    for (int i : std::as_const(fFrom))
      values << r.Value(i);
    fTarget->ApplyRow(fTo, values);
  }
  void Resync()
  {
    if (!Pair())
      return;
    // Forgetting the old choices lets the first row in view order speak for its code again.
    // Otherwise the id of a removed row would still hold the code and Copy would reject its
    // successor.
    fFirst.clear();
    QSet<QString> codes;
    for (int i = 0; i < fView->Count(); ++i) {
      const quint32 id = fView->Row(i);
      const QString code = fBase->Record(id).AsString(fFrom[fCode]);
      if (!code.isEmpty() && !codes.contains(code)) {
        codes.insert(code);
        Copy(id);
      }
    }
    // Target rows whose code no longer occurs in the base are deleted last. With base codes A, A,
    // B and target codes A, B, C, the first A and the B are copied and C goes.
    const int codeColumn = fTo[fCode];
    for (quint32 id : fTarget->RowIds())
      if (!codes.contains(fTarget->Record(id).AsString(codeColumn)))
        fTarget->Delete(id);
  }

  QPointer<TKelTable> fTarget, fBase;
  std::unique_ptr<TKelView> fView;
  // Declared after fView so that it is destroyed first, while the view still exists.
  TKelViewLink fLink;
  QVector<int> fTo, fFrom;
  int fCode = -1;                  // index of SECCODE in fTo/fFrom
  QHash<QString, quint32> fFirst;  // code -> the base row copied for it
};

bool IsSecUniq(const TTETable& t) { return t.Type.compare(QLatin1String("SecUniq"), Qt::CaseInsensitive) == 0; }

// Attribute stays empty, which marks the element itself as the one at fault.
TTEDiagnostic Problem(const TTEConfig& config, const QString& element, const TTESource& at, const QString& message)
{
  TTEDiagnostic d;
  d.Resource = config.ResourceName;
  d.Element = element;
  d.Line = at.Line;
  d.Column = at.Column;
  d.Message = message;
  return d;
}

// Flags of a column from its Visible mark; false when the column is not made at all.
bool ColumnFlags(const TTEVisible& visible, bool administrator, unsigned& flags)
{
  // Only Disabled keeps a column from being made. Hidden, and Admin for a user who is not an
  // administrator, still make it but with cfHidden.
  flags = cfVisible;
  switch (visible.Kind) {
  case TTEVisibility::Disabled:
    return false;
  case TTEVisibility::Hidden:
    flags = cfHidden;
    break;
  case TTEVisibility::Admin:
    flags = administrator ? cfVisible : cfHidden;
    break;
  default:
    break;
  }
  return true;
}

}  // namespace

// Being a child of the store ties the catalog's lifetime to it and is also how Of finds it again.
TTEStoreCatalog::TTEStoreCatalog(TKelStore* store) : QObject(store)
{
  setObjectName(QStringLiteral("TTEStoreCatalog"));
}

TTEStoreCatalog* TTEStoreCatalog::Of(TKelStore* store, bool create)
{
  if (!store)
    return nullptr;
  if (auto* c = store->findChild<TTEStoreCatalog*>(QString(), Qt::FindDirectChildrenOnly))
    return c;
  return create ? new TTEStoreCatalog(store) : nullptr;
}

// The result points into the catalog's own list, so a later AddEnum of the same name can overwrite
// what it shows.
const TTEEnumType* TTEStoreCatalog::FindEnum(const QString& name) const
{
  for (const TTEEnumType& e : fEnums)
    if (e.Name.compare(name, Qt::CaseInsensitive) == 0)
      return &e;
  return nullptr;
}

const TTEDictionary* TTEStoreCatalog::FindDictionary(const QString& name) const
{
  for (const TTEDictionary& d : fDictionaries)
    if (d.Name.compare(name, Qt::CaseInsensitive) == 0)
      return &d;
  return nullptr;
}

QStringList TTEStoreCatalog::EnumNames() const
{
  QStringList names;
  for (const TTEEnumType& e : fEnums)
    names << e.Name;
  return names;
}

// An Optional type gives way to one of the same name already held, while any other type replaces
// it in place. The result tells whether the catalog took the type.
bool TTEStoreCatalog::AddEnum(const TTEEnumType& type)
{
  for (TTEEnumType& e : fEnums)
    if (e.Name.compare(type.Name, Qt::CaseInsensitive) == 0) {
      if (type.Optional)
        return false;
      e = type;
      return true;
    }
  fEnums.append(type);
  return true;
}

// Replacing in place keeps one entry per name, whatever its case, and the latest one wins.
void TTEStoreCatalog::AddDictionary(const TTEDictionary& dictionary)
{
  for (TTEDictionary& d : fDictionaries)
    if (d.Name.compare(dictionary.Name, Qt::CaseInsensitive) == 0) {
      d = dictionary;
      return;
    }
  fDictionaries.append(dictionary);
}

int TEStoreDataType(TTEDataType type, std::optional<int> size)
{
  switch (type) {
  case TTEDataType::Char:
    // One-letter codes keep their blank: " " is a code.
    return size.value_or(1) == 1 ? dtChar : dtString;
  case TTEDataType::Integer:
    // Nine digits always fit a 32-bit integer (999999999 is below 2147483647) but ten may not, so
    // size 9 gives dtInteger and size 10 gives dtLargeint. No size counts as 0 and gives
    // dtInteger.
    return size.value_or(0) > 9 ? dtLargeint : dtInteger;
  case TTEDataType::Fixed:
    return dtFixed;
  case TTEDataType::FloatPoint:
  case TTEDataType::Float:
    return dtFloat;
  case TTEDataType::Price:
    return dtPrice;
  case TTEDataType::Date:
    return dtDate;
  case TTEDataType::Time:
    return dtTime;
  case TTEDataType::DateTime:
    return dtDateTime;
  case TTEDataType::Boolean:
    return dtBoolean;
  case TTEDataType::Memo:
    return dtMemo;
  case TTEDataType::IntPtr:
    return dtLargeint;
  case TTEDataType::BitStr:
  case TTEDataType::Unknown:
    break;
  }
  return dtString;
}

TTEApplyResult TEApplyStoreSections(const TTEConfig& config, TKelStore& store, bool administrator)
{
  TTEApplyResult result;
  // A configuration written for another store changes nothing and leaves one diagnostic.
  if (config.StoreName.compare(store.Name(), Qt::CaseInsensitive) != 0) {
    result.Diagnostics.append(Problem(
        config, config.StoreName, {},
        QStringLiteral("configuration of store %1 not applied to store %2").arg(config.StoreName, store.Name())));
    return result;
  }
  TTEStoreCatalog* catalog = TTEStoreCatalog::Of(&store);
  for (const TTEDictionary& d : config.Dictionaries)
    catalog->AddDictionary(d);
  for (const TTEEnumType& e : config.Enums)
    catalog->AddEnum(e);

  for (const TTETable& t : config.CreatedTables) {
    // Looked up afresh for each table, so a table created earlier in this loop can serve as a
    // base. It may be null.
    const TKelTable* base = t.BasedOn.isEmpty() ? nullptr : store.FindTable(t.BasedOn);
    auto columnDef = [&](const TTEField& f, TKelColumnDef& def) -> bool {
      unsigned flags = 0;
      if (!ColumnFlags(f.Visible, administrator, flags))
        return false;
      def.Name = f.Name;
      def.Caption = f.Caption.Text;
      def.Flags = flags;
      const TKelColumn* from = base ? base->FindColumn(f.Name) : nullptr;
      // The configured type wins, then the base column's type, then text. Char with Size 12
      // becomes dtString of length 12; with no type given, the base's type and length are taken
      // together and Size is not used.
      if (f.Type != TTEDataType::Unknown) {
        def.DataType = TEStoreDataType(f.Type, f.Size);
        def.Length = f.Size.value_or(0);
      } else if (from) {
        def.DataType = from->DataType();
        def.Length = from->Length();
      } else {
        // Typed later from the base table's description; text meanwhile.
        def.DataType = dtString;
      }
      return true;
    };

    QList<TKelColumnDef> defs;
    QStringList keys;
    for (const TTEField& f : t.Fields) {
      TKelColumnDef def;
      if (!columnDef(f, def))
        continue;
      if (f.Key.value_or(false))
        keys << f.Name;
      defs << def;
    }
    // A security-code table is keyed by the code it holds one row of, its base there yet or not.
    const bool follow = IsSecUniq(t);
    // Keys marked in the configuration take precedence. The search runs over defs rather than
    // Fields, so a disabled SECCODE never becomes a key.
    if (follow && keys.isEmpty())
      for (const TKelColumnDef& def : std::as_const(defs))
        if (def.Name.compare(QLatin1String("SECCODE"), Qt::CaseInsensitive) == 0)
          keys << def.Name;
    TKelTable* table = store.FindTable(t.Name);
    bool created = false;
    try {
      if (table) {
        // Columns the table already has keep their type, caption and flags, so applying the same
        // configuration again adds nothing here.
        for (const TKelColumnDef& def : defs)
          if (!table->FindColumn(def.Name))
            table->AddColumn(def);
        result.ExtendedTables << t.Name;
      } else {
        table = store.CreateTable(t.Name, defs, keys);
        result.CreatedTables << t.Name;
        created = true;
      }
      // A "$" key that resolved to nothing has a null Text, and the table then keeps the caption
      // it has.
      if (t.Caption.IsSet() && !t.Caption.Text.isNull())
        table->SetDescription(QStringLiteral("CAPTION"), t.Caption.Text);
      // A made column's enumeration and texts are read as a changed column's are.
      for (const QList<TTEField>* fields : {&t.Fields, &t.Adds})
        for (const TTEField& f : *fields)
          if (!f.Enum.isEmpty() || f.Description.IsSet()) {
            TTEColumnInfo& info = catalog->Column(t.Name, f.Name);
            info.Enum = f.Enum;
            info.Caption = f.Caption;
            info.Description = f.Description;
          }
      for (const TTEField& f : t.Adds) {
        TKelColumnDef def;
        if (!columnDef(f, def) || table->FindColumn(f.Name))
          continue;
        table->AddColumn(def);
      }
      for (const TTELookup& l : t.Lookups) {
        unsigned flags = 0;
        if (!ColumnFlags(l.Visible, administrator, flags) || table->FindColumn(l.Name))
          continue;
        // A missing source column skips the lookup either way; only a lookup not marked Optional
        // is reported.
        if (!table->FindColumn(l.SourceField)) {
          if (!l.Optional)
            result.Diagnostics.append(Problem(config, QStringLiteral("Lookup"), l.Source,
                                              QStringLiteral("%1 has no column %2").arg(t.Name, l.SourceField)));
          continue;
        }
        TKelColumnDef def;
        def.Name = l.Name;
        def.Caption = l.Caption.Text;
        def.Flags = flags;
        TKelColumn* c = table->AddColumn(def);
        c->SetLookup(l.LookupTable, l.LookupField, l.ResultField, l.SourceField);
      }
      // A table of that name the trading system has is its own; one the configuration made follows the
      // base the store holds now.
      if (follow && !table->KeyColumns().isEmpty() && (created || TSecUniqFollower::Has(table)))
        TSecUniqFollower::Of(table)->Bind(const_cast<TKelTable*>(base));
    } catch (const EKelError& e) {
      // The error ends work on this table only. Whatever was done to it before the throw stays,
      // and the loop goes on.
      result.Diagnostics.append(Problem(config, QStringLiteral("Table"), t.Source, e.Message()));
    }
  }
  return result;
}

// The tab keeps the two parts apart: "AB" with "C" and "A" with "BC" would otherwise both give
// "ABC". A null second part gives the key of the table alone.
QString TTEStoreCatalog::Key(const QString& a, const QString& b)
{
  return b.isNull() ? a.toUpper() : a.toUpper() + QLatin1Char('\t') + b.toUpper();
}

const TTEColumnInfo* TTEStoreCatalog::FindColumn(const QString& table, const QString& column) const
{
  auto it = fColumns.constFind(Key(table, column));
  return it == fColumns.constEnd() ? nullptr : &*it;
}

// Finds or creates the entry. Only creation appends to fColumnOrder, so a column is listed once,
// in order of first use and in its first spelling: asking for "Price" and then "PRICE" gives the
// same entry, named "Price".
TTEColumnInfo& TTEStoreCatalog::Column(const QString& table, const QString& column)
{
  const QString k = Key(table, column);
  auto it = fColumns.find(k);
  if (it != fColumns.end())
    return *it;
  fColumnOrder[Key(table)].append(column);
  TTEColumnInfo& info = fColumns[k];
  info.Table = table;
  info.Column = column;
  return info;
}

QStringList TTEStoreCatalog::ConfiguredColumns(const QString& table) const { return fColumnOrder.value(Key(table)); }

QStringList TTEStoreCatalog::LookupTables(const QString& table) const
{
  QStringList out;
  for (const QString& column : ConfiguredColumns(table)) {
    const TTEColumnInfo* info = FindColumn(table, column);
    // A table that looks values up in itself is not listed as its own lookup table.
    if (info && info->Lookup && !info->LookupTable.isEmpty() &&
        info->LookupTable.compare(table, Qt::CaseInsensitive) != 0 && !out.contains(info->LookupTable))
      out.append(info->LookupTable);
  }
  return out;
}

const TTETableOptions* TTEStoreCatalog::FindTable(const QString& table) const
{
  auto it = fTables.constFind(Key(table));
  return it == fTables.constEnd() ? nullptr : &*it;
}

TTETableOptions& TTEStoreCatalog::Table(const QString& table)
{
  // The index operator creates a missing entry, and an empty Table name shows that it is new. The
  // first caller's spelling is kept.
  TTETableOptions& o = fTables[Key(table)];
  if (o.Table.isEmpty())
    o.Table = table;
  return o;
}

void TTEStoreCatalog::AddAlias(const QString& iface, int systemIndex, const QString& name, bool transaction)
{
  (transaction ? fTransactionAliases : fTableAliases).insert(Key(iface, QString::number(systemIndex)), name);
}

// An unknown pair gives an empty string. The index is part of the key, so one iface can stand for
// different tables under different indexes.
QString TTEStoreCatalog::TableFor(const QString& iface, int systemIndex) const
{
  return fTableAliases.value(Key(iface, QString::number(systemIndex)));
}

QString TTEStoreCatalog::TransactionFor(const QString& iface, int systemIndex) const
{
  return fTransactionAliases.value(Key(iface, QString::number(systemIndex)));
}

// True only the first time a name is marked. Case is ignored, so "Order" followed by "ORDER" gives
// true, then false.
bool TTEStoreCatalog::MarkFormatted(const QString& transaction)
{
  if (fFormatted.contains(transaction, Qt::CaseInsensitive))
    return false;
  fFormatted.append(transaction);
  return true;
}
