/*
 * Carries load rows and streamed row changes into the store's tables, matching message fields to
 * table columns through a map cached in each table's state. A load comes in through ApplyLoadRows:
 * a small one is applied at once, while a large one is parked in fActive and moves on by one chunk
 * with each ContinueRefresh. Both end in FinishRows, which closes the refresh before it completes
 * the job. Streamed changes take their own path through ApplyChanges, which shares ApplyRow and
 * ApplyRows with the loads.
 */
#include "krQorRows.h"

#include "krQorClient.h"
#include "krQorLoads.h"
#include "krQorMarket.h"
#include "qwData.h"

// The map is rebuilt only when the table's column count differs from the remembered one. For
// message fields A, B, C and table columns A, C, X, B it becomes 0, 3, 1 and Identity turns false.
// Without a message description the values are taken by position.
void TQorRows::MapColumns(TQorTableState& st, qsizetype given)
{
  TKelTable* t = st.Table;
  if (st.ColumnCount == t->ColumnCount())
    return;
  // Columns may have been added since the last row; fields go by name.
  st.ColumnCount = t->ColumnCount();
  st.Columns.clear();
  st.Identity = true;
  TVexalMessage* m = fClient.fMarket->FindTable(t->Name());
  const int n = m ? m->FieldCount() : int(given);
  for (int i = 0; i < n; ++i) {
    const int c = m ? t->ColumnIndex(m->Field(i).StoreName()) : i;
    st.Columns.append(c);
    st.Identity = st.Identity && c == i;
  }
}

void TQorRows::ApplyRow(TQorTableState& st, const QVariantList& values, bool anyNull)
{
  TKelTable* t = st.Table;
  MapColumns(st, values.size());
  if (st.Identity) {
    if (anyNull)
      t->ApplyServerRow(values, ufFromServer);
    else
      t->ApplyRow(values, ufFromServer);
    return;
  }
  QVector<int> cols;
  QVariantList vals;
  // Stops at the shorter of the two lists, and a field with a negative column index is left out.
  for (int i = 0; i < values.size() && i < st.Columns.size(); ++i)
    if (st.Columns[i] >= 0) {
      cols << st.Columns[i];
      vals << values[i];
    }
  // Works on the picked copies, so the caller's row keeps its transport nulls.
  if (anyNull)
    TransportNullsToData(vals);
  t->ApplyRow(cols, vals, ufFromServer);
}

void TQorRows::ApplyRows(TQorTableState& st, const QVariantList* rows, qsizetype count, bool anyNull,
                         qsizetype* applied)
{
  if (count <= 0)
    return;
  MapColumns(st, rows[0].size());
  // A column added meanwhile (by an observer) comes after the message's
  // fields, so a table in the message's column order stays in it.
  if (st.Identity) {
    st.Table->ApplyRows(rows, count, ufFromServer, anyNull, applied);
    return;
  }
  for (qsizetype i = 0; i < count; ++i) {
    // Set before each row, so after an exception it is the index of the row that failed: if rows 0
    // to 2 went in and row 3 throws, it is 3.
    if (applied)
      *applied = i;
    ApplyRow(st, rows[i], anyNull);
  }
  if (applied)
    *applied = count;
}

void TQorRows::ApplyLoadRows(const std::shared_ptr<TQorRowsApply>& apply)
{
  TQorTableState* st = fClient.fMarket->State(apply->Message);
  // With no table to fill, the rows are dropped, but the job still completes.
  if (!st || !st->Table) {
    if (apply->Job)
      fClient.CompleteJob(apply->Job);
    return;
  }
  // A load of exactly kLargeRefreshRows rows still goes in at once.
  if (apply->Rows.size() > kLargeRefreshRows) {
    apply->Message->BeginRefresh(true);
    apply->Started = true;
    fActive = apply;
    return;  // the drain applies it chunk by chunk
  }
  // The freeze ends with the lambda, so FinishRows notifies after it is lifted.
  fClient.Guard("load", [&] {
    TKelFreezeGuard freeze(fClient.fStore);
    ApplyRows(*st, apply->Rows.constData(), apply->Rows.size());
  });
  FinishRows(apply);
}

// The job completes last, after the refresh has ended and been announced.
void TQorRows::FinishRows(const std::shared_ptr<TQorRowsApply>& apply)
{
  apply->Message->EndRefresh();
  fClient.Guard("refresh", [&] { apply->Message->NotifyRefreshed(); });
  if (apply->Job)
    fClient.CompleteJob(apply->Job);
}

bool TQorRows::ContinueRefresh()
{
  // A local reference keeps the load alive even if fActive is reset while its rows go in.
  std::shared_ptr<TQorRowsApply> apply = fActive;
  if (!apply)
    return false;
  // Looked up again for each chunk, since the table may have gone between two calls; the load then
  // finishes early.
  TQorTableState* st = fClient.fMarket->State(apply->Message);
  const int end = std::min<int>(apply->Pos + kRefreshChunkRows, apply->Rows.size());
  if (st && st->Table)
    fClient.Guard("load", [&] {
      TKelFreezeGuard freeze(fClient.fStore);
      ApplyRows(*st, apply->Rows.constData() + apply->Pos, end - apply->Pos);
    });
  apply->Pos = end;
  if (apply->Pos >= apply->Rows.size() || !st || !st->Table) {
    // Cleared before FinishRows, so a large load started while the job completes is not wiped out
    // by this reset.
    fActive.reset();
    FinishRows(apply);
  }
  // True for the last chunk too; false means that nothing was active on entry.
  return true;
}

void TQorRows::Stop() { fActive.reset(); }

// Order within a table is kept: upserts collect in a run, and anything that cannot join it flushes
// it first. The values are moved out of the batch, so its entries are spent afterwards.
void TQorRows::ApplyChanges(std::vector<TTransportRowChange>& batch)
{
  if (!fClient.fStoreGuard || !fClient.fMarket->StoreBuilt())
    return;
  TQorMarket& market = *fClient.fMarket;
  TQorLoads& loads = *fClient.fLoads;
  std::vector<TVexalMessage*> touched;
  fClient.Guard("row changes", [&] {
    TKelFreezeGuard freeze(fClient.fStore);
    TVexalMessage* last = nullptr;
    TQorTableState* st = nullptr;
    // Upserts in a row to one table that every row passes go through the
    // batch path, which loads rows ahead; a refused row is reported and the
    // rest of the run goes on.
    std::vector<QVariantList> run;
    // Points into the batch, which keeps its size during the loop; a refused row finds its table
    // name here.
    std::vector<const TTransportRowChange*> runOf;
    bool runNulls = false;
    auto flush = [&] {
      for (qsizetype from = 0; from < qsizetype(run.size());) {
        qsizetype applied = 0;
        try {
          ApplyRows(*st, run.data() + from, qsizetype(run.size()) - from, runNulls, &applied);
          break;
        } catch (const EKelError& err) {
          // With five rows and row 2 refused, applied is 2: row 2 is reported and the next pass
          // starts at row 3.
          from += applied;
          TQorClient::ReportException(
              QStringLiteral("%1 row change of %2").arg(fClient.fName, runOf[size_t(from)]->Table), err.Message());
          ++from;
        }
      }
      run.clear();
      runOf.clear();
    };
    for (TTransportRowChange& c : batch) {
      TVexalMessage* m = last && last->Name() == c.Table ? last : market.FindTable(c.Table);
      if (m != last) {
        // Must come before st changes, because flush writes to the table st points to.
        flush();
        last = m;
        st = market.State(m);
      }
      if (!m || !st || !st->Table)
        continue;
      if (st->LiveLoads == 0)
        continue;  // nobody loaded this table: its changes are not wanted
      if (std::find(touched.begin(), touched.end(), m) == touched.end()) {
        if (st->OnDemand > 0 && !loads.KeepOnDemand(m))
          continue;
        touched.push_back(m);
      }
      if (c.Change != urDelete && st->Unfiltered > 0) {
        // ApplyRows takes one null flag for all its rows, so a run cannot mix the two kinds.
        if (!run.empty() && runNulls != c.AnyNull)
          flush();
        runNulls = c.AnyNull;
        run.push_back(std::move(c.Values));
        runOf.push_back(&c);
        continue;
      }
      // A delete must not overtake an upsert of the same key still waiting in the run.
      flush();
      // One change that the table refuses does not stop the run.
      try {
        if (c.Change == urDelete) {
          st->Table->ApplyDelete(c.Key, ufFromServer);
        } else {
          if (c.AnyNull && st->Unfiltered == 0) {
            // A filter compares values: it reads them in data-layer form.
            TransportNullsToData(c.Values);
            c.AnyNull = false;
          }
          // A row that fails the filter is skipped only if its key is not in the table; a row
          // already there is still updated.
          if (!loads.Passes(*st, m, c.Values) && st->Table->FindKeyId(c.Key) == kInvalidRowId)
            continue;
          ApplyRow(*st, c.Values, c.AnyNull);
        }
      } catch (const EKelError& err) {
        TQorClient::ReportException(QStringLiteral("%1 row change of %2").arg(fClient.fName, c.Table), err.Message());
      }
    }
    flush();
  });
  // Runs after the freeze is lifted, once per table however many changes it had.
  for (TVexalMessage* m : touched) {
    m->EndRefresh();
    fClient.Guard("refresh", [&] { m->NotifyRefreshed(); });
  }
}
