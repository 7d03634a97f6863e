#pragma once

// Applies the store-only sections of a configuration (Dictionaries,
// CreateEnums, CreateTables) to a TKelStore. The changes to the gateway's
// table and transaction descriptions (ModifyTables, ModifyTransactions) need
// the session's descriptions and are applied by the session.

#include "krTEConfig.h"

#include <QHash>
#include <QObject>

#include <functional>

class TKelStore;
class TKelRecord;
class TKelExpressionLibrary;
class TVexalList;

// The configuration's attributes of one column or transaction parameter that
// the store has no place for; the grids, input frames and dialogs read them.
struct TTEColumnInfo
{
  QString Table;  // the table, or the transaction of a parameter
  QString Column;
  bool Lookup = false;  // a ".TEXT" display column
  QString SourceField, LookupTable, LookupField, ResultField;
  TTEShowSource ShowSource = TTEShowSource::Default;
  QString LookupFilterText;
  std::function<bool(const TKelRecord&)> LookupFilter;  // rows of LookupTable offered; empty: every row
  QString MasterTable, MasterField, Dictionary, Enum, ValueSet, LatName, Alias;
  TTERenderer Renderer;
  TTEVisible Visible;
  TTEDataType Type = TTEDataType::Unknown;  // configured type (the store keeps the gateway's)
  std::optional<int> Size, Precision, Decimals, ChangeIndex;
  std::optional<bool> Key;
  bool ZeroEmpty = false, ZeroNull = false, NoCase = false, Qty = false, WantNulls = false, ShowSign = false,
       DontTrim = false, DontStore = false, AlwaysRender = false, SecBoard = false, SecCode = false, Rename = false;
  QString Expression;  // installed as the column's computed value
  bool Added = false;  // a client column made by the configuration
  TTEText Caption, Description, SourceCaption, SourceDescription;
};

// Options of a table that only the framework reads.
struct TTETableOptions
{
  QString Table;
  std::optional<int> RefreshTime, Priority, SystemIndex;
  std::optional<bool> StaticData, SecSensitive, Complete, CompleteLoad, InfoRequest, Updateable, ClearOnUpdate;
  bool Storable = true;
  QString IfaceName;
  QStringList OptionalFields;
};

// Enumerations and dictionaries a configuration declared for one store; lives
// as a child of the store, so it dies with it.
class TTEStoreCatalog : public QObject
{
  Q_OBJECT
public:
  // The store's catalog; created on first use when create is set, else nullptr.
  static TTEStoreCatalog* Of(TKelStore* store, bool create = true);

  const TTEEnumType* FindEnum(const QString& name) const;
  const TTEDictionary* FindDictionary(const QString& name) const;
  QStringList EnumNames() const;

  // An optional type is only added where the store has none of that name.
  bool AddEnum(const TTEEnumType& type);
  void AddDictionary(const TTEDictionary& dictionary);

  // What the configuration says of a column (or of a transaction parameter,
  // under the transaction's name) beyond what the store keeps.
  const TTEColumnInfo* FindColumn(const QString& table, const QString& column) const;
  TTEColumnInfo& Column(const QString& table, const QString& column);  // made on first use
  QStringList ConfiguredColumns(const QString& table) const;
  // The tables a table's ".TEXT" columns read, in configuration order, without
  // the table itself: they must be loaded for those columns to show anything.
  QStringList LookupTables(const QString& table) const;
  const TTETableOptions* FindTable(const QString& table) const;
  TTETableOptions& Table(const QString& table);

  // Tables and transactions that stand in for an interface name in another
  // system ("RISK_USERS" for "USERS" in system 1); empty when none.
  void AddAlias(const QString& iface, int systemIndex, const QString& name, bool transaction);
  QString TableFor(const QString& iface, int systemIndex) const;
  QString TransactionFor(const QString& iface, int systemIndex) const;

  // True the first time a transaction is named: its value formatter is installed once.
  bool MarkFormatted(const QString& transaction);

private:
  explicit TTEStoreCatalog(TKelStore* store);
  static QString Key(const QString& a, const QString& b = QString());
  QList<TTEEnumType> fEnums;
  QList<TTEDictionary> fDictionaries;
  QHash<QString, TTEColumnInfo> fColumns;    // "TABLE\tCOLUMN"
  QHash<QString, QStringList> fColumnOrder;  // table -> columns in configuration order
  QHash<QString, TTETableOptions> fTables;
  QHash<QString, QString> fTableAliases;        // "IFACE\tINDEX"
  QHash<QString, QString> fTransactionAliases;  // "IFACE\tINDEX"
  QStringList fFormatted;
};

struct TTEApplyResult
{
  QStringList CreatedTables;   // made by this call
  QStringList ExtendedTables;  // already there; missing columns added
  QList<TTEDiagnostic> Diagnostics;
};

// Column data type of the store for a type of the dialect.
int TEStoreDataType(TTEDataType type, std::optional<int> size);

// administrator: columns marked "Admin" are shown (else hidden).
TTEApplyResult TEApplyStoreSections(const TTEConfig& config, TKelStore& store, bool administrator = false);

// ---- The sections that need the session's descriptions.

struct TTEApplyOptions
{
  bool Administrator = false;                      // "Admin" columns shown
  const TKelExpressionLibrary* Library = nullptr;  // nullptr: the default library
};

struct TTESessionApplyResult
{
  QStringList Resources;        // applied, in order
  QStringList ModifiedTables;   // tables of the store that ModifyTables changed
  QStringList SkippedTables;    // configured but absent from the session
  QStringList SkippedEntries;   // "TABLE.COLUMN" left out (optional, or a Requires not met)
  QStringList ComputedColumns;  // "TABLE.COLUMN" with an installed expression
  QStringList ConfiguredTransactions;
  QStringList SkippedTransactions;  // configured but absent from the session
  QStringList PacketTables;         // "SYS_PKT_..." made or kept in the store
  QList<TTEDiagnostic> Diagnostics;
};

// All sections of the resources in their order, phase by phase across the set
// (created tables, then columns, then lookups and expressions, then the
// transactions), so a resource may name what a later one makes. Never throws.
TTESessionApplyResult TEApplyConfigurationSet(const TTEConfigSet& set, TVexalList& tables, TVexalList& transactions,
                                              TKelStore& store, const TTEApplyOptions& options = {});
// What of ModifyTables must shape the store's tables, applied to the session's
// descriptions before the store builds them: a configured Type that loses no
// value (text to text, a number widened), a Key on a table the gateway gives
// none, and Rename (the gateway column is kept in the store under its Alias).
// Configurations of another store than storeName are passed over (empty: all).
// Changes not made are listed in SkippedEntries as "TABLE.COLUMN.Type|Rename".
TTESessionApplyResult TEApplyDescriptionChanges(const TTEConfigSet& set, TVexalList& tables,
                                                const QString& storeName = QString());
// ModifyTables / ModifyTransactions of one resource alone.
TTESessionApplyResult TEApplyModifyTables(const TTEConfig& config, TVexalList& tables, TKelStore& store,
                                          const TTEApplyOptions& options = {});
TTESessionApplyResult TEApplyModifyTransactions(const TTEConfig& config, TVexalList& transactions, TKelStore& store,
                                                const TTEApplyOptions& options = {});
