#pragma once

// Typed helpers over one table of a store, bound by name: a helper declares
// its table (candidate names, the first present wins) and its column fields
// (candidate names each), each with a flag that it may be missing. The
// binding is made by Initialize; a required table or column that the store
// lacks raises EKelError naming it, an optional one leaves its field null.

#include "qwData.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <initializer_list>
#include <memory>
#include <vector>

// A table or column declaration: comma-separated candidate names and
// whether the thing may be missing.
struct TKelHelperAttribute
{
  QString Names;
  bool Optional = false;
  QStringList Candidates() const;
};

class TNamedTableHelper
{
public:
  // table: bind to this table (the declared table names are then not used).
  explicit TNamedTableHelper(TKelStore* store, TKelTable* table = nullptr);
  virtual ~TNamedTableHelper();
  TNamedTableHelper(const TNamedTableHelper&) = delete;
  TNamedTableHelper& operator=(const TNamedTableHelper&) = delete;

  // Binds the table and every declared column. Overrides run this first and
  // then install their value callbacks on the bound columns.
  virtual void Initialize();
  // Freezes the table's controls when flag is set, until the matching EndUpdate.
  virtual void BeginUpdate(bool flag = true);
  virtual void EndUpdate();
  virtual bool IsTableOptional(const TKelHelperAttribute& attribute) const { return attribute.Optional; }
  virtual bool IsColumnOptional(const TKelHelperAttribute& attribute) const { return attribute.Optional; }

  // Demands columns the declarations mark optional: raises EKelError naming
  // the first one that is not bound.
  void Need(std::initializer_list<TKelColumn* const*> fields) const;

  TKelStore* Store() const { return fStore; }
  TKelTable* Table() const { return fTable; }
  bool HasTable() const { return fTable != nullptr; }
  bool Initialized() const { return fInitialized; }
  QString TableName() const;

  // The row whose columns hold the values: through the primary key when the
  // columns are exactly the key's (in any order), else the first such row
  // in row order. None without a table or with an unbound column.
  TKelRecord FindBy(const QVector<TKelColumn*>& columns, const QVariantList& values) const;

protected:
  // Declarations, made by the constructors of the helpers.
  void DeclareTable(const QString& names, bool optional = false);
  void DeclareColumn(TKelColumn*& field, const QString& names, bool optional = false);

private:
  struct TColumnDecl
  {
    TKelColumn** Field;
    TKelHelperAttribute Attribute;
  };
  TKelStore* fStore;
  QPointer<TKelTable> fTable;
  bool fTableGiven;
  TKelHelperAttribute fTableAttr;
  bool fHasTableAttr = false;
  std::vector<TColumnDecl> fColumns;
  int fUpdates = 0;
  int fFrozen = 0;
  bool fInitialized = false;
};

// Makes a helper and runs its Initialize (which a constructor cannot).
template <class T, class... A> std::unique_ptr<T> MakeTableHelper(A&&... args)
{
  auto h = std::make_unique<T>(std::forward<A>(args)...);
  h->Initialize();
  return h;
}
