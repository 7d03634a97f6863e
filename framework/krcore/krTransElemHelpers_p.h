#pragma once

// What several of the framework's frames ask of the dialog they sit on and of the rows they show.

#include "krBaseTransElem.h"
#include "krBaseTransaction.h"
#include "krDovrManager.h"
#include "krTableLoads.h"

#include <QDate>

namespace krTransElemHelpers {

inline const QString kBoardId = QStringLiteral("BOARDID");

inline TDovrManager* ManagerOf(const TfrmBaseTransElem* f)
{
  TdlgBaseTransaction* d = f->Dialog();
  return d ? d->DovrManager() : nullptr;
}

inline TKelStore* StoreOf(const TfrmBaseTransElem* f)
{
  TdlgBaseTransaction* d = f->Dialog();
  return d ? d->Store() : nullptr;
}

// Starts the load of a table of the dialog's session.
inline void Ensure(const TfrmBaseTransElem* f, const QString& table)
{
  EnsureLoaded(f->Dialog() ? f->Dialog()->DovrManager() : nullptr, {table});
}

// A table of the dialog's store, its load started.
inline TKelTable* DialogTable(const TfrmBaseTransElem* f, const QString& name)
{
  TdlgBaseTransaction* d = f->Dialog();
  if (!d)
    return nullptr;
  EnsureLoaded(d->DovrManager(), {name});
  return d->Store() ? d->Store()->FindTable(name) : nullptr;
}

// The firm of the session's user.
inline QString SessionFirm(const TfrmBaseTransElem* f)
{
  TdlgBaseTransaction* d = f->Dialog();
  return d && d->DovrManager() ? d->DovrManager()->GetFirmID() : QString();
}

inline bool Has(const TKelRecord& r, const QString& c) { return r.IsValid() && r.Table()->ColumnIndex(c) >= 0; }

inline QDate DateOf(const TKelRecord& r, const QString& c) { return Has(r, c) ? r.Value(c).toDate() : QDate(); }

}  // namespace krTransElemHelpers
