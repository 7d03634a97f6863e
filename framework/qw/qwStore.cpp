/*
 * Keeps the tables of a store, found by name without regard to case, and a process-wide list
 * through which a store itself is found. The table list gives creation order and the upper-cased
 * map gives the lookup; both must change together, with the change counter raised each time.
 * Freeze and Unlock nest, and the outermost Unlock serves the views and tables noted meanwhile.
 */
#include "qwData.h"
#include "qwData_p.h"

namespace {

std::vector<TKelStore*>& Stores()
{
  static std::vector<TKelStore*> stores;
  return stores;
}

}  // namespace

TKelStore::TKelStore(const QString& name, QObject* parent) : QObject(parent), fName(name)
{
  setObjectName(name);
  Stores().push_back(this);
}

TKelStore::~TKelStore()
{
  auto& s = Stores();
  s.erase(std::remove(s.begin(), s.end(), this), s.end());
  // Tables are deleted while the store's own members still exist.
  Clear();
}

TKelStore* TKelStore::FindStore(const QString& name)
{
  // Names are not checked for duplicates; of two stores with one name, the earlier created is
  // found.
  for (TKelStore* s : Stores())
    if (s->fName.compare(name, Qt::CaseInsensitive) == 0)
      return s;
  return nullptr;
}

TKelTable* TKelStore::CreateTable(const QString& name, const QList<TKelColumnDef>& columns,
                                  const QStringList& keyColumns)
{
  if (FindTable(name))
    throw EKelError(QStringLiteral("Table '%1' already exists").arg(name));
  auto* t = new TKelTable(this, name, columns, keyColumns);
  fTables.push_back(t);
  fByName.insert(name.toUpper(), t);
  ++fTablesChanged;
  return t;
}

void TKelStore::DropTable(const QString& name)
{
  TKelTable* t = FindTable(name);
  if (!t)
    return;
  // The table leaves the lookup before it is deleted, so nothing running during its destruction
  // can find it by name.
  fByName.remove(name.toUpper());
  ++fTablesChanged;
  fTables.erase(std::remove(fTables.begin(), fTables.end(), t), fTables.end());
  delete t;
}

void TKelStore::Clear()
{
  std::vector<TKelTable*> tables;
  // Swapping first leaves the store empty while the tables are deleted, newest first.
  tables.swap(fTables);
  fByName.clear();
  ++fTablesChanged;
  for (auto it = tables.rbegin(); it != tables.rend(); ++it)
    delete *it;
}

TKelTable* TKelStore::FindTable(const QString& name) const { return fByName.value(name.toUpper(), nullptr); }

TKelTable* TKelStore::TableByName(const QString& name) const
{
  TKelTable* t = FindTable(name);
  if (!t)
    throw EKelError(QStringLiteral("Table '%1' not found").arg(name));
  return t;
}

QStringList TKelStore::TableNames() const
{
  QStringList r;
  for (TKelTable* t : fTables)
    r << t->Name();
  return r;
}

void TKelStore::Freeze() { ++fFreeze; }

void TKelStore::Unlock()
{
  if (fFreeze <= 0)
    return;  // unbalanced unlock: ignore rather than go negative
  // After two Freeze calls the first Unlock only takes the count from 2 to 1.
  if (--fFreeze > 0)
    return;
  // Views first, so that grids are current when moment-2 handlers run.
  std::vector<QPointer<TKelView>> views;
  // The list is emptied before the loop, so a view noted during it goes to a fresh list instead of
  // altering the one being walked. The guarded pointers drop views destroyed in the meantime.
  views.swap(fFrozenViews);
  for (auto& v : views)
    if (v)
      v->Unfreeze();
  std::vector<QPointer<TKelTable>> tables;
  tables.swap(fFrozenTables);
  for (auto& t : tables)
    if (t)
      t->DeliverDeferred();
}

void TKelStore::NoteFrozenView(TKelView* v) { fFrozenViews.emplace_back(v); }

void TKelStore::NoteFrozenTable(TKelTable* t) { fFrozenTables.emplace_back(t); }
