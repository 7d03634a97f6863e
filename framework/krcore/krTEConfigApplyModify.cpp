// ModifyTables and ModifyTransactions: the configuration applied to the
// session's table and transaction descriptions and to the store's tables.

#include "krTEConfigApply.h"
#include "krTEConfigNames_p.h"

#include "krVexalMessage.h"
#include "qwData.h"
#include "qwExpressionData.h"

#include <QPointer>

namespace {

// A text the reader resolved; null when the key resolved to nothing (the
// gateway's caption then stays).
bool HasText(const TTEText& t) { return t.IsSet() && !t.Text.isNull(); }

// Resources are merged one after another: an attribute left out of a later one keeps the earlier
// value. With Size 10 from the first resource and no Size in the second, 10 stays.
template <class T> void Take(std::optional<T>& into, const std::optional<T>& from)
{
  if (from)
    into = from;
}

// Unlike a plain assignment, an absent flag changes nothing, while an explicit false does clear a
// flag set by an earlier resource.
void TakeFlag(bool& into, const std::optional<bool>& from)
{
  if (from)
    into = *from;
}

// An empty text counts as not given, so a later resource can replace an earlier text but cannot
// blank it.
template <class T> void TakeText(T& into, const T& from)
{
  if (!from.isEmpty())
    into = from;
}

// Tests IsSet and not HasText: a caption whose key resolved to nothing is still recorded in the
// catalog, although the store column's caption is left alone.
void TakeCaption(TTEText& into, const TTEText& from)
{
  if (from.IsSet())
    into = from;
}

// The row being written is not yet in its table's key index while its computed
// columns run, so a Lookup into its own table ("the group's own row", ASSETS
// GROUPASSET = ASSET) would find nothing on insert. The own table answers from
// the row under evaluation when the search names it.
struct TCurrentRow
{
  // Set by the calculation callback of InstallComputed for the row it evaluates; null means there
  // is no such row, and then only stored rows can answer.
  const TKelRecord* Record = nullptr;
};

// Stored rows are asked first and the row under evaluation is only the fallback, so where a stored
// row already matches the search, its values win over those being written.
class TOwnTableSource : public TKelExprTable
{
public:
  // The holder is shared, not the record: the source is made while the expression compiles, long
  // before there is a row, and sees whatever row the callback puts there later.
  TOwnTableSource(TKelTable* table, std::shared_ptr<TCurrentRow> current) : fSource(table), fCurrent(std::move(current))
  {
  }
  int FieldIndex(const QString& name) const override { return fSource.FieldIndex(name); }
  int KeyField() const override { return fSource.KeyField(); }
  bool FindValue(const QList<int>& keyFields, const QVariantList& keys, int resultField,
                 QVariant& result) const override
  {
    if (fSource.FindValue(keyFields, keys, resultField, result))
      return true;
    const TKelRecord* r = fCurrent->Record;
    if (!r)
      return false;
    // The current row answers only when every key matches. A key missing from a shorter list
    // compares as an invalid QVariant, since QList::value returns a default beyond the end.
    for (int i = 0; i < keyFields.size(); ++i)
      if (!VarEqual(r->Value(keyFields[i]), keys.value(i)))
        return false;
    result = r->Value(resultField);
    return true;
  }
  bool FindByKey(const QVariant& key, int resultField, QVariant& result) const override
  {
    if (fSource.FindByKey(key, resultField, result))
      return true;
    const TKelRecord* r = fCurrent->Record;
    const int k = fSource.KeyField();
    // A negative key field means the table has no single key column to compare, so the current row
    // cannot stand in for a keyed search.
    if (!r || k < 0 || !VarEqual(r->Value(k), key))
      return false;
    result = r->Value(resultField);
    return true;
  }

private:
  TKelTableExprSource fSource;
  std::shared_ptr<TCurrentRow> fCurrent;
};

class TConfigExprResolver : public TKelTableExprResolver
{
public:
  TConfigExprResolver(TKelTable* table, std::shared_ptr<TCurrentRow> current)
      : TKelTableExprResolver(table), fTable(table), fCurrent(std::move(current))
  {
  }
  // Only a reference to the table that owns the column gets the current-row fallback; the other
  // tables resolve as in the base class.
  std::shared_ptr<const TKelExprTable> Table(const QString& name) const override
  {
    if (teconfig::SameName(name, fTable->Name()))
      return std::make_shared<TOwnTableSource>(fTable, fCurrent);
    return TKelTableExprResolver::Table(name);
  }

private:
  TKelTable* fTable;
  std::shared_ptr<TCurrentRow> fCurrent;
};

// Compiles once and installs the coerced result as the column's computed
// value; raises EKelExpression and leaves the column when the text does not compile.
void InstallComputed(TKelColumn* column, const QString& text, int precision, const TKelExpressionLibrary& library)
{
  // One holder per installed column, shared by the resolver, the table sources it hands out and
  // the callback. The resolver itself ends with this function, but the callback keeps the holder
  // and the compiled expression alive.
  auto current = std::make_shared<TCurrentRow>();
  TConfigExprResolver resolver(column->Table(), current);
  std::shared_ptr<const TKelExpression> x = TKelExpression::Compile(text, resolver, library);
  // Taken at installation and captured by value, so each result is coerced to the type the column
  // has now.
  const int type = column->DataType();
  column->SetOnCalc([x, current, type, precision](const TKelRecord& record) {
    TKelRecordExprRow row(record);
    // Has to be set before the evaluation starts, because a Lookup into the own table reads the
    // row through the holder and not through its arguments.
    current->Record = &record;
    QVariant v = x->EvaluateAs(row, type, precision);
    current->Record = nullptr;
    return v;
  });
}

// Carries out the phases for one call and keeps what must wait between them. Columns may queue
// adds for Deferred; both may queue expressions for Expressions, which in turn notes the tables
// that Finish recalculates. The queues point into the configurations, so these must stay alive and
// unchanged until the phases are done.
class TApplier
{
public:
  // Either description list may be null: TEApplyModifyTables passes no transactions and
  // TEApplyModifyTransactions no tables. The store's catalog is made here if it has none yet. The
  // result is held by reference and filled as the phases run.
  TApplier(TVexalList* tables, TVexalList* transactions, TKelStore& store, const TTEApplyOptions& options,
           TTESessionApplyResult& result)
      : fTables(tables), fTransactions(transactions), fStore(store), fOptions(options), fResult(result),
        fCatalog(*TTEStoreCatalog::Of(&store)),
        fLibrary(options.Library ? *options.Library : TKelExpressionLibrary::Default())
  {
  }

  // A resource of another store is refused with a diagnostic that names both stores. Callers must
  // ask this before any phase, since the phases themselves do not compare store names.
  bool Applies(const TTEConfig& c)
  {
    if (teconfig::SameName(c.StoreName, fStore.Name()))
      return true;
    Report(c, c.StoreName, {}, QString(),
           QStringLiteral("configuration of store %1 not applied to store %2").arg(c.StoreName, fStore.Name()));
    return false;
  }

  // Only the diagnostics are carried over; the lists of created and extended tables are not part
  // of the session's result.
  void StoreSections(const TTEConfig& c)
  {
    const TTEApplyResult r = TEApplyStoreSections(c, fStore, fOptions.Administrator);
    fResult.Diagnostics += r.Diagnostics;
  }

  void Columns(const TTEConfig& c);
  void Deferred();
  void Lookups(const TTEConfig& c);
  void Expressions();
  void Transactions(const TTEConfig& c);
  void Finish();

private:
  // An add whose Requires names another table. The table is kept by name and looked up again when
  // the add is made.
  struct TPendingAdd
  {
    const TTEConfig* Config;
    QString Table;
    const TTEField* Add;
  };
  // A computed column whose expression waits until the columns and lookups are in place, so that
  // its text may refer to them.
  struct TPendingExpression
  {
    const TTEConfig* Config;
    QString Table;
    const TTEField* Add;
  };

  // A default source position is passed where the message concerns the whole resource, as in
  // Applies.
  void Report(const TTEConfig& c, const QString& element, const TTESource& at, const QString& attribute,
              const QString& message)
  {
    TTEDiagnostic d;
    d.Resource = c.ResourceName;
    d.Element = element;
    d.Attribute = attribute;
    d.Line = at.Line;
    d.Column = at.Column;
    d.Message = message;
    fResult.Diagnostics.append(d);
  }

  // Entries are unique: a column left out by two resources is listed once.
  void Skip(const QString& table, const QString& column)
  {
    teconfig::AppendUnique(fResult.SkippedEntries, teconfig::ColumnEntry(table, column));
  }

  // For a column that already exists. Default leaves both its hidden and its visible state as they
  // are; a shown column is unhidden and also made visible, while a hidden one only has its hidden
  // state set.
  void ApplyVisible(TKelColumn* col, const TTEVisible& v)
  {
    bool shown = true;
    switch (v.Kind) {
    case TTEVisibility::Default:
      return;
    case TTEVisibility::Shown:
      break;
    case TTEVisibility::Hidden:
    case TTEVisibility::Disabled:  // a gateway column cannot be taken away: it is never offered
      shown = false;
      break;
    case TTEVisibility::Admin:
      shown = fOptions.Administrator;
      break;
    case TTEVisibility::Table:
      // Decided once, by whether the table exists at this moment. In a set, the store sections of
      // the applied resources have run by then, so tables they created count.
      shown = fStore.FindTable(v.Table) != nullptr;
      break;
    }
    col->SetHidden(!shown);
    if (shown)
      col->SetVisible(true);
  }

  // The counterpart of ApplyVisible for a column about to be made. There is no earlier state to
  // keep, so Default means visible here. For "Admin" the flags are cfClient with cfVisible for an
  // administrator and cfClient with cfHidden otherwise.
  static unsigned FlagsFor(const TTEVisible& v, bool administrator, const TKelStore& store)
  {
    switch (v.Kind) {
    case TTEVisibility::Hidden:
    case TTEVisibility::Disabled:
      return cfClient | cfHidden;
    case TTEVisibility::Admin:
      return cfClient | (administrator ? cfVisible : cfHidden);
    case TTEVisibility::Table:
      return cfClient | (store.FindTable(v.Table) ? cfVisible : cfHidden);
    default:
      return cfClient | cfVisible;
    }
  }

  // Merges one configured field into its catalog entry, for table columns and transaction
  // parameters alike. Only attributes the field sets are taken, so the entry ends up as the sum of
  // the resources, with the later one winning where two set the same attribute.
  static void TakeField(TTEColumnInfo& info, const TTEField& f)
  {
    TakeText(info.MasterTable, f.MasterTable);
    TakeText(info.MasterField, f.MasterField);
    TakeText(info.Dictionary, f.Dictionary);
    TakeText(info.Enum, f.Enum);
    TakeText(info.ValueSet, f.ValueSet);
    TakeText(info.LatName, f.LatName);
    TakeText(info.Alias, f.Alias);
    if (f.Renderer.IsSet())
      info.Renderer = f.Renderer;
    if (f.Visible.IsSet())
      info.Visible = f.Visible;
    if (f.Type != TTEDataType::Unknown)
      info.Type = f.Type;
    Take(info.Size, f.Size);
    Take(info.Precision, f.Precision);
    Take(info.Decimals, f.Decimals);
    Take(info.ChangeIndex, f.ChangeIndex);
    Take(info.Key, f.Key);
    TakeFlag(info.ZeroEmpty, f.ZeroEmpty);
    TakeFlag(info.ZeroNull, f.ZeroNull);
    TakeFlag(info.NoCase, f.NoCase);
    TakeFlag(info.Qty, f.Qty);
    TakeFlag(info.WantNulls, f.WantNulls);
    TakeFlag(info.ShowSign, f.ShowSign);
    TakeFlag(info.DontTrim, f.DontTrim);
    TakeFlag(info.DontStore, f.DontStore);
    TakeFlag(info.AlwaysRender, f.AlwaysRender);
    TakeFlag(info.SecBoard, f.SecBoard);
    TakeFlag(info.SecCode, f.SecCode);
    TakeFlag(info.Rename, f.Rename);
    TakeCaption(info.Caption, f.Caption);
    TakeCaption(info.Description, f.Description);
    if (!f.Expression.isEmpty())
      info.Expression = f.Expression;
  }

  // A configured precision (or decimals) is the places a number column
  // shows. Zero shown empty ("ZeroEmpty") or read as no value ("ZeroNull"):
  // the stored value stays, only its text changes.
  static void InstallDisplayFormat(TKelColumn* col, const TTEColumnInfo& info)
  {
    // A column that is not numeric keeps its display as it is, even when a precision or a zero
    // flag is configured for it.
    if (!col->IsNumeric())
      return;
    // Precision wins over Decimals: with Precision 2 and Decimals 4 the column shows 2 places.
    // With neither, the column's own setting stays.
    if (const std::optional<int> places = info.Precision ? info.Precision : info.Decimals)
      col->SetDisplayDecimals(*places);
    if (!(info.ZeroEmpty || info.ZeroNull))
      return;
    // The number of places is captured here, so the display decimals must be set before this line.
    // A zero then gives an empty text, and other values are shown with those places as before.
    col->SetFormatter([places = col->DisplayDecimals()](const QVariant& v) {
      if (VarIsNumeric(v) && VarToDouble(v) == 0.0)
        return QString();
      return VarToDisplayStr(v, places);
    });
  }

  // Applies a configured field to a column the store already has. The two names can differ: the
  // catalog entry goes under the store column's name, which is the alias of a renamed column,
  // while the description is searched by the gateway's name.
  void ApplyField(const TTEConfig& c, TKelTable* table, TVexalMessage* m, const TTEField& f, TKelColumn* col)
  {
    TTEColumnInfo& info = fCatalog.Column(table->Name(), col->Name());
    TakeField(info, f);
    if (HasText(f.Caption)) {
      col->SetCaption(f.Caption.Text);
      if (m)
        if (TVexalField* vf = m->FindField(f.Name))
          vf->SetCaption(f.Caption.Text);
    }
    // Changes the flag in the session's description only; the key columns of the store's table are
    // not touched here.
    if (m && f.Key)
      if (TVexalField* vf = m->FindField(f.Name))
        vf->SetFlags(vfKey, *f.Key);
    ApplyVisible(col, f.Visible);
    // Passes the merged entry and not the field alone, so a resource that sets only ZeroEmpty
    // still uses the precision an earlier one gave.
    InstallDisplayFormat(col, info);
    Q_UNUSED(c);
  }

  // True when every required column exists; an empty list is met. A requirement without a table
  // means the add's own table. With crossTables false, requirements on other tables are passed
  // over as if met, so the caller must ask HasCrossRequirement before it makes the column.
  bool RequirementsMet(const QString& table, const TTEField& a, bool crossTables) const
  {
    TKelTable* own = fStore.FindTable(table);
    for (const TTERequirement& r : a.Requires) {
      const bool other = !r.Table.isEmpty() && !teconfig::SameName(r.Table, table);
      if (other && !crossTables)
        continue;
      TKelTable* t = other ? fStore.FindTable(r.Table) : own;
      if (!t || !t->FindColumn(r.Column))
        return false;
    }
    return true;
  }

  // Tells whether the add has to wait for Deferred: one requirement on another table is enough.
  static bool HasCrossRequirement(const QString& table, const TTEField& a)
  {
    for (const TTERequirement& r : a.Requires)
      if (!r.Table.isEmpty() && !teconfig::SameName(r.Table, table))
        return true;
    return false;
  }

  // Makes the column, or adjusts the one of that name already there. An existing column takes the
  // configured caption and visibility but keeps its type and length.
  void ApplyAdd(const TTEConfig& c, TKelTable* table, TVexalMessage* m, const TTEField& a)
  {
    // For an add, Disabled means the column is not made at all; it is listed as skipped and gets
    // no catalog entry from here.
    if (a.Visible.Kind == TTEVisibility::Disabled) {
      Skip(table->Name(), a.Name);
      return;
    }
    TKelColumn* col = table->FindColumn(a.Name);
    bool added = false;
    if (!col) {
      TKelColumnDef def;
      def.Name = a.Name;
      // Without a configured type the column becomes text, and without a configured size its
      // length is 0.
      def.DataType = a.Type == TTEDataType::Unknown ? dtString : TEStoreDataType(a.Type, a.Size);
      def.Length = a.Size.value_or(0);
      def.Caption = HasText(a.Caption) ? a.Caption.Text : QString();
      def.Flags = FlagsFor(a.Visible, fOptions.Administrator, fStore);
      // A column the store refuses is reported and dropped alone; the remaining adds still run.
      try {
        col = table->AddColumn(def);
        added = true;
      } catch (const EKelError& e) {
        Report(c, QStringLiteral("Add"), a.Source, QStringLiteral("Name"), e.Message());
        return;
      }
    } else {
      if (HasText(a.Caption))
        col->SetCaption(a.Caption.Text);
      ApplyVisible(col, a.Visible);
    }
    TTEColumnInfo& info = fCatalog.Column(table->Name(), col->Name());
    TakeField(info, a);
    // Stays true once set. When a second resource names the same add, the column already exists
    // and added is false, but the entry still marks it as the configuration's own, so the second
    // expression is accepted too.
    info.Added = info.Added || added;
    InstallDisplayFormat(col, info);
    // A column the gateway already gives keeps the trading system's values:
    // the expression only fills a column the configuration made.
    if (a.IsComputed() && info.Added)
      fExpressions.push_back({&c, table->Name(), &a});
    else if (a.IsComputed())
      info.Expression.clear();
    else if (added && m)
      FollowRenamed(table, m, col);
  }

  // A column made under the name of a renamed gateway column, with no
  // expression, carries the gateway's value (SECURITIES.LOTSIZE from
  // LOTSIZE_INT) rather than stay empty until some code fills it.
  void FollowRenamed(TKelTable* table, TVexalMessage* m, TKelColumn* col)
  {
    const TVexalField* vf = m->FindField(col->Name());
    // Equal names mean the gateway column was not renamed, so there is no other column to follow.
    if (!vf || vf->StoreName() == vf->Name())
      return;
    // Without the renamed column in the store there is nothing to copy, and the new column stays
    // without a computed value.
    const int source = table->ColumnIndex(vf->StoreName());
    if (source < 0)
      return;
    const int type = col->DataType();
    // Captures the column's index and type, not the column. The value is read from the same row
    // and coerced to the new column's type; -1 is also what Expressions passes when no precision
    // is configured.
    col->SetOnCalc([source, type](const TKelRecord& record) { return KelExprCoerce(record.Value(source), type, -1); });
    teconfig::AppendUnique(fResult.ComputedColumns, teconfig::ColumnEntry(table->Name(), col->Name()));
  }

  void ApplyLookup(const TTEConfig& c, const QString& owner, TKelTable* table, const TTELookup& l);
  void InstallTransactionFormatter(TVexalMessageEx* m, const QString& transaction);
  void MakePacketTable(const TTEConfig& c, const TTETransaction& x, TVexalMessage* m);

  TVexalList* fTables;
  TVexalList* fTransactions;
  TKelStore& fStore;
  TTEApplyOptions fOptions;
  TTESessionApplyResult& fResult;
  TTEStoreCatalog& fCatalog;
  const TKelExpressionLibrary& fLibrary;
  std::vector<TPendingAdd> fDeferred;
  std::vector<TPendingExpression> fExpressions;
  // Tables with at least one expression that compiled; Finish recalculates their rows.
  QStringList fComputedTables;
};

// The first pass over ModifyTables: table options, then the fields, then the adds. Lookups and
// expressions are left for later phases, because they may name columns that another resource has
// yet to make.
void TApplier::Columns(const TTEConfig& c)
{
  for (const TTETable& t : c.ModifiedTables) {
    TKelTable* table = fStore.FindTable(t.Name);
    if (!table) {
      // A session need not have every configured table, so an absent one is listed without a
      // diagnostic.
      teconfig::AppendUnique(fResult.SkippedTables, t.Name);
      continue;
    }
    teconfig::AppendUnique(fResult.ModifiedTables, table->Name());
    // May be null, when no descriptions were passed or the session has none for this table;
    // captions and keys then reach only the store and the catalog.
    TVexalMessage* m = fTables ? fTables->Find(t.Name) : nullptr;

    TTETableOptions& o = fCatalog.Table(table->Name());
    Take(o.RefreshTime, t.RefreshTime);
    Take(o.Priority, t.Priority);
    Take(o.SystemIndex, t.SystemIndex);
    Take(o.StaticData, t.StaticData);
    Take(o.SecSensitive, t.SecSensitive);
    Take(o.Complete, t.Complete);
    Take(o.CompleteLoad, t.CompleteLoad);
    Take(o.InfoRequest, t.InfoRequest);
    Take(o.Updateable, t.Updateable);
    Take(o.ClearOnUpdate, t.ClearOnUpdate);
    if (t.Storable)
      o.Storable = *t.Storable;
    TakeText(o.IfaceName, t.IfaceName);
    for (const QString& f : t.OptionalFields)
      teconfig::AppendUnique(o.OptionalFields, f);
    // An alias needs both the interface name and the system index, because the two together form
    // its key.
    if (t.SystemIndex && !t.IfaceName.isEmpty())
      fCatalog.AddAlias(t.IfaceName, *t.SystemIndex, table->Name(), false);
    if (HasText(t.Caption)) {
      table->SetDescription(QStringLiteral("CAPTION"), t.Caption.Text);
      if (m)
        m->SetCaption(t.Caption.Text);
    }

    for (const TTEField& f : t.Fields) {
      // A renamed gateway column is in the store under its alias.
      TKelColumn* col = nullptr;
      // The alias is used only if the description shows that the rename was really made. Where it
      // was not, for example because the alias was already taken, the column is still in the store
      // under its own name and is found below.
      if (f.Rename.value_or(false) && !f.Alias.isEmpty() && m)
        if (const TVexalField* vf = m->FindField(f.Name); vf && vf->StoreName() != vf->Name())
          col = table->FindColumn(vf->StoreName());
      if (!col)
        col = table->FindColumn(f.Name);
      if (!col) {
        // A missing column is tolerated if either the field itself or the table's list of optional
        // fields says so; otherwise it is reported.
        if (f.Optional || t.OptionalFields.contains(f.Name, Qt::CaseInsensitive))
          Skip(table->Name(), f.Name);
        else
          Report(c, QStringLiteral("Field"), f.Source, QStringLiteral("Name"),
                 QStringLiteral("%1 has no column %2").arg(table->Name(), f.Name));
        continue;
      }
      ApplyField(c, table, m, f, col);
    }
    for (const TTEField& a : t.Adds) {
      // Requirements on the own table are settled now, in configuration order. An add that needs a
      // column made by an add further down is skipped, not deferred.
      if (!RequirementsMet(table->Name(), a, false)) {
        Skip(table->Name(), a.Name);
        continue;
      }
      // Waits even if the other table already has the column; Deferred then checks all
      // requirements together.
      if (HasCrossRequirement(table->Name(), a)) {
        fDeferred.push_back({&c, table->Name(), &a});
        continue;
      }
      ApplyAdd(c, table, m, a);
    }
  }
}

void TApplier::Deferred()
{
  // A column another table requires may itself be added by the configuration.
  bool progress = true;
  // Repeats until a round makes nothing new. If X needs a column Y of another table and Y is
  // itself deferred, the first round makes Y and the second X. Two adds that require each other
  // never become ready: the round passes without progress and the loop ends.
  while (progress && !fDeferred.empty()) {
    progress = false;
    for (auto it = fDeferred.begin(); it != fDeferred.end();) {
      if (RequirementsMet(it->Table, *it->Add, true)) {
        if (TKelTable* table = fStore.FindTable(it->Table))
          ApplyAdd(*it->Config, table, fTables ? fTables->Find(it->Table) : nullptr, *it->Add);
        // The entry goes whether or not ApplyAdd could make the column, so each round with
        // progress shortens the list and the loop must end.
        it = fDeferred.erase(it);
        progress = true;
      } else {
        ++it;
      }
    }
  }
  // What is left has a requirement that nothing in the configuration or the store fulfils.
  for (const TPendingAdd& p : fDeferred)
    Skip(p.Table, p.Add->Name);
  fDeferred.clear();
}

// Records the lookup in the catalog and, when a table is given, makes or finds the display column
// and links it. The target table and both its columns are checked first, so a lookup that leads
// nowhere leaves no catalog entry from here.
void TApplier::ApplyLookup(const TTEConfig& c, const QString& owner, TKelTable* table, const TTELookup& l)
{
  // owner: the table, or the transaction whose parameter the lookup shows.
  auto missing = [&](const QString& what) {
    if (l.Optional)
      Skip(owner, l.Name);
    else
      Report(c, QStringLiteral("Lookup"), l.Source, QString(), QStringLiteral("%1.%2: %3").arg(owner, l.Name, what));
  };
  TKelTable* target = fStore.FindTable(l.LookupTable);
  if (!target)
    return missing(QStringLiteral("no table %1").arg(l.LookupTable));
  const TKelColumn* result = target->FindColumn(l.ResultField);
  if (!target->FindColumn(l.LookupField) || !result)
    return missing(QStringLiteral("%1 has no column %2").arg(l.LookupTable, result ? l.LookupField : l.ResultField));

  TTEColumnInfo& info = fCatalog.Column(owner, l.Name);
  info.Lookup = true;
  info.SourceField = l.SourceField;
  // The name as the store has it, not as the configuration wrote it.
  info.LookupTable = target->Name();
  info.LookupField = l.LookupField;
  info.ResultField = l.ResultField;
  // "Admin": the code beside the name for administrators only, decided with the store.
  info.ShowSource = l.ShowSource != TTEShowSource::Admin ? l.ShowSource
                    : fOptions.Administrator             ? TTEShowSource::Yes
                                                         : TTEShowSource::No;
  if (l.Visible.IsSet())
    info.Visible = l.Visible;
  if (l.Renderer.IsSet())
    info.Renderer = l.Renderer;
  TakeText(info.ValueSet, l.ValueSet);
  TakeFlag(info.SecBoard, l.SecBoard);
  TakeFlag(info.SecCode, l.SecCode);
  TakeCaption(info.Caption, l.Caption);
  TakeCaption(info.Description, l.Description);
  TakeCaption(info.SourceCaption, l.SourceCaption);
  TakeCaption(info.SourceDescription, l.SourceDescription);
  if (!l.LookupFilter.isEmpty()) {
    info.LookupFilterText = l.LookupFilter;
    try {
      // Compiled once against the lookup table; rows it fails on are not offered.
      info.LookupFilter = KelExprFilter(target, l.LookupFilter, fLibrary);
    } catch (const EKelExpression& e) {
      // An empty filter offers every row, so a text that does not compile costs the restriction
      // but not the lookup.
      info.LookupFilter = {};
      Report(c, QStringLiteral("Lookup"), l.Source, QStringLiteral("LookupFilter"),
             QStringLiteral("%1.%2: %3").arg(owner, l.Name, QString::fromUtf8(e.what())));
    }
  }
  if (!table)
    return;  // a transaction's parameter: no column to make

  // The catalog entry above is kept although no column is made, so code that reads the catalog
  // still finds the lookup.
  if (l.Visible.Kind == TTEVisibility::Disabled)
    return;
  TKelColumn* col = table->FindColumn(l.Name);
  if (!col) {
    TKelColumnDef def;
    def.Name = l.Name;
    // The display column takes type and length from the result column, whose values it shows.
    def.DataType = result->DataType();
    def.Length = result->Length();
    def.Caption = HasText(l.Caption) ? l.Caption.Text : QString();
    def.Flags = FlagsFor(l.Visible, fOptions.Administrator, fStore) | cfLookup;
    try {
      col = table->AddColumn(def);
      info.Added = true;
    } catch (const EKelError& e) {
      Report(c, QStringLiteral("Lookup"), l.Source, QStringLiteral("Name"), e.Message());
      return;
    }
  } else {
    if (HasText(l.Caption))
      col->SetCaption(l.Caption.Text);
    ApplyVisible(col, l.Visible);
  }
  // Also done for a column that already existed, so a later resource can point it to another table
  // or field.
  col->SetLookup(target->Name(), l.LookupField, l.ResultField, l.SourceField);
  // This caption belongs to the code column the lookup starts from, not to the display column.
  if (HasText(l.SourceCaption))
    if (TKelColumn* src = table->FindColumn(l.SourceField))
      src->SetCaption(l.SourceCaption.Text);
}

// Runs after the columns, and in a set after those of every applied resource, so both the source
// field and the lookup table's columns may be ones the configuration added.
void TApplier::Lookups(const TTEConfig& c)
{
  for (const TTETable& t : c.ModifiedTables) {
    TKelTable* table = fStore.FindTable(t.Name);
    if (!table)
      continue;
    for (const TTELookup& l : t.Lookups) {
      if (!table->FindColumn(l.SourceField)) {
        if (l.Optional)
          Skip(table->Name(), l.Name);
        else
          Report(c, QStringLiteral("Lookup"), l.Source, QStringLiteral("SourceField"),
                 QStringLiteral("%1 has no column %2").arg(table->Name(), l.SourceField));
        continue;
      }
      ApplyLookup(c, table->Name(), table, l);
    }
    // A master reference that leads nowhere is a fault of the configuration
    // or of the gateway; the column itself stays usable.
    auto checkMaster = [&](const TTEField& f) {
      // A column that is not there was dealt with in the earlier phases and is not reported a
      // second time.
      if (f.MasterTable.isEmpty() || !table->FindColumn(f.Name))
        return;
      TKelTable* master = fStore.FindTable(f.MasterTable);
      // Without a MasterField the master column has the same name as this one: a column BOARDID
      // with master table BOARDS refers to BOARDS.BOARDID. A foreign key the column already has is
      // kept.
      const QString field = f.MasterField.isEmpty() ? f.Name : f.MasterField;
      if (!master || !master->FindColumn(field))
        Report(c, f.IsAdd() ? QStringLiteral("Add") : QStringLiteral("Field"), f.Source, QStringLiteral("MasterTable"),
               QStringLiteral("%1.%2: no master column %3.%4").arg(table->Name(), f.Name, f.MasterTable, field));
      else if (TKelColumn* col = table->FindColumn(f.Name); !col->HasForeignKey())
        // Editors offer the master's rows for the column.
        col->SetForeignKey(master->Name(), master->FindColumn(field)->Name());
    };
    for (const TTEField& f : t.Fields)
      checkMaster(f);
    for (const TTEField& a : t.Adds)
      checkMaster(a);
  }
}

// Installs the queued expressions once all columns and lookups exist, so the order of the
// resources does not decide which names an expression can use.
void TApplier::Expressions()
{
  for (const TPendingExpression& p : fExpressions) {
    TKelTable* table = fStore.FindTable(p.Table);
    TKelColumn* col = table ? table->FindColumn(p.Add->Name) : nullptr;
    if (!col)
      continue;
    try {
      // A precision of -1 stands for none configured.
      InstallComputed(col, p.Add->Expression, p.Add->Precision.value_or(-1), fLibrary);
      teconfig::AppendUnique(fResult.ComputedColumns, teconfig::ColumnEntry(table->Name(), col->Name()));
      teconfig::AppendUnique(fComputedTables, table->Name());
    } catch (const EKelExpression& e) {
      // The column stays, empty; the rest of the configuration goes on.
      fCatalog.Column(table->Name(), col->Name()).Expression.clear();
      Report(*p.Config, QStringLiteral("Add"), p.Add->Source, QStringLiteral("Expression"),
             QStringLiteral("%1.%2: %3").arg(table->Name(), col->Name(), QString::fromUtf8(e.what())));
    }
  }
  // Empties the queue, and with it the pointers into the configurations.
  fExpressions.clear();
}

void TApplier::InstallTransactionFormatter(TVexalMessageEx* m, const QString& transaction)
{
  // Formatters are added to the message, so a second one for the same transaction would only
  // repeat the first. The mark lives in the store's catalog and therefore holds across separate
  // calls as well.
  if (!fCatalog.MarkFormatted(transaction))
    return;
  // Reads the catalog at call time, so a later resource's entries count too.
  QPointer<TTEStoreCatalog> catalog(&fCatalog);
  // The formatter is kept by the session's message, which may outlive the store. QPointer turns
  // null when its object is destroyed, and the formatter then leaves the value alone.
  QPointer<TKelStore> store(&fStore);
  m->AddValueFormatter([catalog, store, transaction](const QString& param, const QVariant& value, bool& handled) {
    // An empty text is a possible result, so handled alone tells the caller whether the returned
    // text counts. It stays false until a lookup row or an enumeration name is found.
    handled = false;
    if (!catalog || !store || VarIsClear(value))
      return QString();
    const QString code = VarToStr(value);
    for (const QString& name : catalog->ConfiguredColumns(transaction)) {
      const TTEColumnInfo* info = catalog->FindColumn(transaction, name);
      if (!info)
        continue;
      // Entries are tried in configuration order and the first that yields a text ends the search.
      // One whose table, columns or row are missing passes on to the next.
      if (info->Lookup && teconfig::SameName(info->SourceField, param)) {
        TKelTable* t = store->FindTable(info->LookupTable);
        const int key = t ? t->ColumnIndex(info->LookupField) : -1;
        const int res = t ? t->ColumnIndex(info->ResultField) : -1;
        if (key < 0 || res < 0)
          continue;
        TKelRecord row;
        // If the lookup field is the table's only key column, the key index finds the row at once.
        // Otherwise the whole table is scanned, and the validity test in the callback keeps the
        // first match.
        if (t->KeyColumns().size() == 1 && t->KeyColumns()[0] == key)
          row = t->FindKey({value});
        else
          t->ForEachRow([&](const TKelRecord& r) {
            if (!row.IsValid() && VarEqual(r.Value(key), value))
              row = r;
          });
        // The code is not among the stored rows, as when the lookup table has not been loaded;
        // unless another entry matches, the value stays unformatted.
        if (!row.IsValid())
          continue;
        handled = true;
        const QString text = row.AsString(res);
        // For code "A1" and text "Main" this gives "A1 - Main" when the source is to be shown, and
        // "Main" otherwise.
        return info->ShowSource == TTEShowSource::Yes ? code + QStringLiteral(" - ") + text : text;
      }
      if (!info->Lookup && teconfig::SameName(name, param) && !info->Enum.isEmpty()) {
        const TTEEnumType* e = catalog->FindEnum(info->Enum);
        const TTEEnumValue* v = e ? e->FindValue(code) : nullptr;
        // A short name that resolved to nothing is not used, so the value is not replaced by an
        // empty text.
        if (v && !v->ShortName.Text.isNull()) {
          handled = true;
          return v->ShortName.Text;
        }
      }
    }
    return QString();
  });
}

// Gives the store a table shaped like the transaction's parameters, with the same names, types,
// lengths and captions, so that a packet's rows can be kept there.
void TApplier::MakePacketTable(const TTEConfig& c, const TTETransaction& x, TVexalMessage* m)
{
  QList<TKelColumnDef> defs;
  for (int i = 0; i < m->FieldCount(); ++i) {
    const TVexalField& f = m->Field(i);
    defs.append(TKelColumnDef(f.Name(), f.DataType(), f.Length(), f.Caption()));
  }
  try {
    TKelTable* table = fStore.FindTable(x.TableName);
    if (!table) {
      // Rows of a packet are sent one by one: no key, any number of like rows.
      table = fStore.CreateTable(x.TableName, defs, {});
    } else {
      // An existing table is only extended: columns it already has keep their definition, and its
      // rows are not removed here.
      for (const TKelColumnDef& d : defs)
        if (!table->FindColumn(d.Name))
          table->AddColumn(d);
    }
    // The same lookups were already recorded under the transaction's name; here they go under the
    // table's name and get real display columns. A source field missing from the table was
    // reported with the transaction and is passed over.
    for (const TTELookup& l : x.Lookups)
      if (table->FindColumn(l.SourceField))
        ApplyLookup(c, table->Name(), table, l);
    teconfig::AppendUnique(fResult.PacketTables, table->Name());
  } catch (const EKelError& e) {
    Report(c, QStringLiteral("Transaction"), x.Source, QStringLiteral("TableName"), e.Message());
  }
}

// Handles the parameters, the lookups and the packet table of each transaction. Its lookups read
// tables of the store, which is why a set runs this after the table phases.
void TApplier::Transactions(const TTEConfig& c)
{
  for (const TTETransaction& x : c.Transactions) {
    TVexalMessage* m = fTransactions ? fTransactions->Find(x.Name) : nullptr;
    if (!m) {
      teconfig::AppendUnique(fResult.SkippedTransactions, x.Name);
      continue;
    }
    teconfig::AppendUnique(fResult.ConfiguredTransactions, m->Name());
    if (x.SystemIndex && !x.IfaceName.isEmpty())
      fCatalog.AddAlias(x.IfaceName, *x.SystemIndex, m->Name(), true);
    for (const TTEField& f : x.Fields) {
      TVexalField* p = m->FindField(f.Name);
      if (!p) {
        if (f.Optional)
          Skip(m->Name(), f.Name);
        else
          Report(c, QStringLiteral("Field"), f.Source, QStringLiteral("Name"),
                 QStringLiteral("transaction %1 has no parameter %2").arg(m->Name(), f.Name));
        continue;
      }
      // Parameters share the catalog with table columns, filed under the transaction's name in
      // place of a table's.
      TakeField(fCatalog.Column(m->Name(), p->Name()), f);
      if (HasText(f.Caption))
        p->SetCaption(f.Caption.Text);
    }
    for (const TTELookup& l : x.Lookups) {
      if (!m->FindField(l.SourceField)) {
        if (l.Optional)
          Skip(m->Name(), l.Name);
        else
          Report(c, QStringLiteral("Lookup"), l.Source, QStringLiteral("SourceField"),
                 QStringLiteral("transaction %1 has no parameter %2").arg(m->Name(), l.SourceField));
        continue;
      }
      // No table is passed, so only the catalog entry is made; the value formatter reads it from
      // there.
      ApplyLookup(c, m->Name(), nullptr, l);
    }
    if (m->IsTransaction())
      InstallTransactionFormatter(static_cast<TVexalMessageEx*>(m), m->Name());
    if (!x.TableName.isEmpty())
      MakePacketTable(c, x, m);
  }
}

// Has to come after Expressions, which fills the list of tables to recalculate.
void TApplier::Finish()
{
  // Rows already in the store get their computed values now; a session
  // applies this before the first load, when the tables are still empty.
  for (const QString& name : fComputedTables)
    if (TKelTable* t = fStore.FindTable(name); t && t->RecordCount() > 0)
      t->RecalculateRows();
}

}  // namespace

// Each phase runs over all applied resources before the next one starts. Store sections come first
// because visibility, requirements and lookups all ask which tables exist.
TTESessionApplyResult TEApplyConfigurationSet(const TTEConfigSet& set, TVexalList& tables, TVexalList& transactions,
                                              TKelStore& store, const TTEApplyOptions& options)
{
  TTESessionApplyResult result;
  TApplier a(&tables, &transactions, store, options, result);
  QList<const TTEConfig*> applied;
  for (const TTEConfig& c : set.Configs()) {
    // What the reader reported is passed on even for a resource of another store, which is then
    // not applied.
    result.Diagnostics += c.Diagnostics;
    if (!a.Applies(c))
      continue;
    applied.append(&c);
    result.Resources.append(c.ResourceName);
    a.StoreSections(c);
  }
  for (const TTEConfig* c : applied)
    a.Columns(*c);
  // Runs once, after the columns of every resource, so that a requirement can be met by an add
  // from any of them.
  a.Deferred();
  for (const TTEConfig* c : applied)
    a.Lookups(*c);
  a.Expressions();
  for (const TTEConfig* c : applied)
    a.Transactions(*c);
  a.Finish();
  return result;
}

// The table phases for a single resource. Its store sections are not applied here, so tables it
// creates must already be in the store, and the diagnostics of reading it are not copied into the
// result.
TTESessionApplyResult TEApplyModifyTables(const TTEConfig& config, TVexalList& tables, TKelStore& store,
                                          const TTEApplyOptions& options)
{
  TTESessionApplyResult result;
  TApplier a(&tables, nullptr, store, options, result);
  if (!a.Applies(config))
    return result;
  result.Resources.append(config.ResourceName);
  a.Columns(config);
  a.Deferred();
  a.Lookups(config);
  a.Expressions();
  a.Finish();
  return result;
}

// Needs only the transaction phase: no expressions are queued by it, so there are no rows to
// recalculate. Tables that its lookups name must already exist in the store.
TTESessionApplyResult TEApplyModifyTransactions(const TTEConfig& config, TVexalList& transactions, TKelStore& store,
                                                const TTEApplyOptions& options)
{
  TTESessionApplyResult result;
  TApplier a(nullptr, &transactions, store, options, result);
  if (!a.Applies(config))
    return result;
  result.Resources.append(config.ResourceName);
  a.Transactions(config);
  return result;
}
