#pragma once

// Applies the store-only sections of a configuration (Dictionaries,
// CreateEnums, CreateTables) to a TKelStore. The changes to the gateway's
// table and transaction descriptions (ModifyTables, ModifyTransactions) need
// the session's descriptions and are applied by the session.

#include "krTEConfig.h"

#include <QObject>

class TKelStore;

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

private:
    explicit TTEStoreCatalog(TKelStore* store);
    QList<TTEEnumType> fEnums;
    QList<TTEDictionary> fDictionaries;
};

struct TTEApplyResult
{
    QStringList CreatedTables;  // made by this call
    QStringList ExtendedTables; // already there; missing columns added
    QList<TTEDiagnostic> Diagnostics;
};

// Column data type of the store for a type of the dialect.
int TEStoreDataType(TTEDataType type, std::optional<int> size);

// administrator: columns marked "Admin" are shown (else hidden).
TTEApplyResult TEApplyStoreSections(const TTEConfig& config, TKelStore& store, bool administrator = false);
