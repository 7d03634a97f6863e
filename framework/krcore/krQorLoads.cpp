/*
 * Tracks which table loads a client keeps live and uses them to filter streamed rows, to refresh
 * tables and to reload them after a reconnect. Entries go in through Add and out through Retire,
 * which keep the counters in TQorTableState in step, and the filter and refresh code rely on those
 * counters. Refreshes and reloads send one request per distinct parameter set and count the
 * answers down before the next step runs. Replies are routed by request id: to a lost-transaction
 * lookup, to a table's reconciliation or to an ordinary load job. ForgetReloads raises an epoch so
 * that completions from an earlier connection leave the refresh state alone.
 */
#include "krQorLoads.h"

#include "krQorClient.h"
#include "krQorMarket.h"
#include "krQorNotices.h"
#include "krQorQueue.h"
#include "krQorRows.h"
#include "krTranslator.h"
#include "qwData.h"

#include <QPointer>
#include <QSet>

#include <algorithm>

// Turns the sent parameters into row conditions. A parameter that names no field of the message
// adds no condition, so a load with only such parameters counts as unfiltered and lets every
// streamed row of its table in.
void TQorLoads::Add(quint64 handle, TVexalMessage* m, const QVariantMap& wire, int kind, const TKelParams& params)
{
  TQorTableState* st = fClient.fMarket->State(m);
  if (!st)
    return;
  TLiveLoad l;
  l.Handle = handle;
  l.Message = m;
  l.Wire = wire;
  l.Kind = kind;
  l.Params = params;
  for (auto it = wire.begin(); it != wire.end(); ++it) {
    const int f = m->FieldIndex(it.key());
    if (f < 0)
      continue;
    // A single value becomes a list of one, so Passes has one form to test.
    QVariantList values =
        it.value().metaType().id() == QMetaType::QVariantList ? it.value().toList() : QVariantList{it.value()};
    // Clear values and empty texts ask for nothing. A field sent as an empty text ends with an
    // empty list and adds no condition, where keeping it would demand rows whose field is empty.
    values.erase(
        std::remove_if(values.begin(), values.end(),
                       [](const QVariant& v) { return VarIsClear(v) || (VarIsText(v) && v.toString().isEmpty()); }),
        values.end());
    if (!values.isEmpty())
      l.Filter.append({f, values});
  }
  // Retire takes these counts back by testing the same Filter and Kind, so neither may change
  // while the entry is in fLoads, or the counts drift and Passes and the refreshes decide wrongly.
  ++st->LiveLoads;
  if (l.Filter.isEmpty())
    ++st->Unfiltered;
  if (kind == lkOnDemand)
    ++st->OnDemand;
  fLoads.insert(handle, l);
}

// An unknown handle is ignored, so retiring twice does not lower the counts twice. The entry is
// erased even when the market has no state for its message.
void TQorLoads::Retire(quint64 handle)
{
  auto it = fLoads.find(handle);
  if (it == fLoads.end())
    return;
  if (TQorTableState* st = fClient.fMarket->State(it->Message)) {
    --st->LiveLoads;
    if (it->Filter.isEmpty())
      --st->Unfiltered;
    if (it->Kind == lkOnDemand)
      --st->OnDemand;
  }
  fLoads.erase(it);
}

// An empty table name selects the handles of all tables. Names compare without regard to case, and
// handles come out in ascending order because fLoads is a map keyed by them.
QList<quint64> TQorLoads::Handles(const QString& table) const
{
  QList<quint64> out;
  for (const TLiveLoad& l : fLoads)
    if (table.isEmpty() || l.Message->Name().compare(table, Qt::CaseInsensitive) == 0)
      out << l.Handle;
  return out;
}

bool TQorLoads::Passes(const TQorTableState& st, TVexalMessage* m, const QVariantList& values) const
{
  // One load without conditions admits any row, so the scan is needed only when all loads of the
  // table have conditions.
  if (st.Unfiltered > 0)
    return true;
  for (const TLiveLoad& l : fLoads) {
    if (l.Message != m)
      continue;
    bool ok = true;
    // Within a load every field must match, and for each field one of the allowed values is
    // enough. With field 3 in (A, B) and field 5 in (X), a row holding A and X passes and one
    // holding A and Y does not; another load of the table may still admit it.
    for (const auto& [field, allowed] : l.Filter) {
      // A field beyond the end of the row reads as an invalid QVariant and is compared as such.
      const QVariant v = values.value(field);
      if (std::none_of(allowed.begin(), allowed.end(), [&](const QVariant& a) { return VarEqual(a, v); })) {
        ok = false;
        break;
      }
    }
    if (ok)
      return true;
  }
  return false;
}

bool TQorLoads::KeepOnDemand(TVexalMessage* m)
{
  // The "keep refreshing?" question, asked of each on-demand load of the table.
  QList<quint64> drop;
  for (const TLiveLoad& l : fLoads)
    if (l.Message == m && l.Kind == lkOnDemand && !m->AskRefreshRequired(l.Handle))
      drop << l.Handle;
  // Retire erases from fLoads, which would invalidate the iterator of the loop above, so the
  // refused handles are collected first.
  for (quint64 h : drop)
    Retire(h);
  const TQorTableState* st = fClient.fMarket->State(m);
  return st && st->LiveLoads > 0;
}

QList<quint64> TQorLoads::Refresh(const QString& table, TJobDoneEvent onDone, unsigned options)
{
  TVexalMessage* m = fClient.fMarket->FindTable(table);
  TQorTableState* st = fClient.fMarket->State(m);
  if (!fClient.IsReady() || !fClient.fTransport || !st || !st->Table || st->LiveLoads == 0)
    return {};
  // With a refresh in flight, five more requests only set Again, join their option bits and queue
  // their callbacks; RefreshDone then starts a single refresh for all five.
  if (const auto it = fRefreshing.find(m); it != fRefreshing.end() && it->InFlight > 0) {
    it->Again = true;
    it->Options |= options;
    if (onDone)
      it->Waiting.push_back(std::move(onDone));
    return {};
  }
  std::vector<TJobDoneEvent> callbacks;
  if (onDone)
    callbacks.push_back(std::move(onDone));
  return StartRefresh(m, std::move(callbacks), options);
}

// Sends the table's distinct loads again and returns the handles that LoadTable gave. KeepOnDemand
// has to run before the parameters are gathered, since it may retire some of the loads they come
// from.
QList<quint64> TQorLoads::StartRefresh(TVexalMessage* m, std::vector<TJobDoneEvent> onDone, unsigned options)
{
  QList<quint64> started;
  TQorTableState* st = fClient.fMarket->State(m);
  if (!st || (st->OnDemand > 0 && !KeepOnDemand(m)))
    return started;
  // One load per distinct parameter set, each sent as its live load sent it;
  // a once-load so no second live entry is made.
  QList<QVariantMap> wires;
  QList<TKelParams> params;
  // Duplicates are found by the parameters as sent, but the caller's form is what goes to
  // LoadTable. Three live loads of which two sent the same map give two requests.
  for (const TLiveLoad& l : fLoads)
    if (l.Message == m && !wires.contains(l.Wire)) {
      wires << l.Wire;
      params << l.Params;
    }
  if (params.isEmpty())
    return started;
  TRefreshing& r = fRefreshing[m];
  // The whole number is added before the first LoadTable, so a load that completes inside that
  // call cannot bring the count to zero while others are still to be sent.
  r.InFlight += int(params.size());
  // The loads share one callback list, and each load's completion runs through it: a callback
  // hears two completions when the refresh has two parameter sets.
  auto callbacks = std::make_shared<std::vector<TJobDoneEvent>>(std::move(onDone));
  QPointer<TQorClient> client(&fClient);
  for (const TKelParams& p : params) {
    // Each load tells its callers, then the refresh state; the state is the
    // client's, which may be gone or reconnected (a new state) by then.
    const quint64 epoch = fRefreshEpoch;
    TJobDoneEvent done = [client, m, callbacks, epoch](QObject* sender, TVexalJob* job) {
      for (const TJobDoneEvent& cb : *callbacks)
        if (cb)
          cb(sender, job);
      // Checked after the callbacks because one of them may delete the client or drop the
      // connection. The message pointer is handed on only while the epoch is unchanged.
      if (client && client->fLoads->fRefreshEpoch == epoch)
        client->fLoads->RefreshDone(m);
    };
    const quint64 id = fClient.LoadTable(m->Name(), p, true, done, lkOnce, 0, options, jkRefresh);
    if (id)
      started << id;
  }
  return started;
}

void TQorLoads::RefreshDone(TVexalMessage* m)
{
  const auto it = fRefreshing.find(m);
  // With two loads in flight the first completion lowers the count to 1 and returns; the second
  // reaches 0 and goes on.
  if (it == fRefreshing.end() || --it->InFlight > 0)
    return;
  if (!it->Again) {
    fRefreshing.erase(it);
    return;
  }
  // What was merged is moved out and the entry erased before StartRefresh, which makes a fresh
  // entry for the same message. A leftover Again would otherwise start one more refresh after that
  // one.
  std::vector<TJobDoneEvent> waiting = std::move(it->Waiting);
  const unsigned options = it->Options;
  fRefreshing.erase(it);
  if (!fClient.IsReady())
    return;
  StartRefresh(m, std::move(waiting), options);
}

void TQorLoads::Clear()
{
  ForgetReloads();
  fLoads.clear();
  fStale.clear();
  fLost.clear();
  // Passing false looks for an existing notices object without making one just to empty it.
  if (TQorNotices* n = TQorNotices::Of(&fClient, false))
    n->ClearStale();
}

// ---- Reconnect

TQorNotices* TQorLoads::Notices() const { return TQorNotices::Of(&fClient); }

void TQorLoads::Reload() { SendReloads(nullptr); }

// A null argument means all tables with live loads; FinishReconcile passes one message to try that
// table again. Jobs for all tables are registered before anything is sent, so an early answer
// finds its TReconcile with the full Pending count.
void TQorLoads::SendReloads(TVexalMessage* only)
{
  // One reload per distinct (table, parameters); the live handles stay as they were.
  std::vector<std::pair<quint64, QVariantMap>> sends;
  QList<TVexalMessage*> tables;
  for (const TLiveLoad& x : fLoads)
    if (!tables.contains(x.Message) && (!only || x.Message == only))
      tables << x.Message;
  for (TVexalMessage* m : tables)
    ReloadTable(m, &sends);
  for (const auto& [id, wire] : sends)
    if (fClient.fTransport)
      if (auto r = fReconcileJobs.value(id))
        fClient.fTransport->LoadTable(id, r->Message->Name(), wire);
}

// Registers one internal job per distinct parameter set, all sharing one TReconcile. Two sets make
// Pending 2, and the table is reconciled only when both have answered or failed.
void TQorLoads::ReloadTable(TVexalMessage* m, std::vector<std::pair<quint64, QVariantMap>>* sends)
{
  if (TQorTableState* st = fClient.fMarket->State(m); st && st->OnDemand > 0 && !KeepOnDemand(m))
    return;
  auto r = std::make_shared<TReconcile>();
  r->Message = m;
  QList<QVariantMap> wires;
  for (const TLiveLoad& l : fLoads)
    if (l.Message == m && !wires.contains(l.Wire))
      wires << l.Wire;
  for (const QVariantMap& wire : wires) {
    auto lj = std::make_shared<TVexalLoadTableJob>(m->Name(), jkLoadTable);
    lj->SetComplete(true);
    lj->SetTable(m);
    lj->SetLoadKind(lkOnce);  // the live entry already exists
    TVexalJobPtr job = fClient.StartJob(lj, {}, 0, joInternal, 0);
    ++r->Pending;
    fReconcileJobs.insert(job->Id(), r);
    sends->push_back({job->Id(), wire});
  }
}

// Ends a lookup or one part of a reload as failed. The id is taken out of its map, so a later
// reply under it cannot be counted again.
void TQorLoads::ReloadFailed(quint64 id, const QString& text)
{
  if (fLostJobs.contains(id)) {
    LostAnswered(fLostJobs.take(id), false, text, {});
    return;
  }
  if (auto r = fReconcileJobs.take(id)) {
    r->Failed = true;
    r->Error = text;
    if (--r->Pending == 0)
      FinishReconcile(r);
  }
}

// Lookups and reloads are recognised by their request id before the ordinary path, because their
// rows must not go through the normal load handling.
void TQorLoads::HandleLoadReply(const TTransportEvent& e)
{
  if (fLostJobs.contains(e.RequestId)) {
    const TLost lost = fLostJobs.take(e.RequestId);
    if (TVexalJobPtr job = fClient.FindJob(e.RequestId)) {
      job->SetResult(e.Ok, e.Code, e.Text);
      fClient.CompleteJob(job);
    }
    LostAnswered(lost, e.Ok, e.Text, e.Rows);
    return;
  }
  // Taken out before the job is completed, so whatever the completion sets off finds no entry
  // under this id and Pending drops once per request.
  if (auto r = fReconcileJobs.take(e.RequestId)) {
    if (TVexalJobPtr job = fClient.FindJob(e.RequestId)) {
      job->SetResult(e.Ok, e.Code, e.Text);
      fClient.CompleteJob(job);
    }
    if (!e.Ok) {
      r->Failed = true;
      r->Error = e.Text;
    } else {
      r->Rows += e.Rows;
    }
    if (--r->Pending == 0)
      FinishReconcile(r);
    return;
  }
  TVexalJobPtr job = fClient.FindJob(e.RequestId);
  if (!job)
    return;  // ended already (its deadline, the cut); its rows are not wanted
  // The cast is unchecked: a job that gets this far must be a TVexalLoadTableJob.
  auto* lj = static_cast<TVexalLoadTableJob*>(job.get());
  if (!e.Ok) {
    job->SetResult(false, e.Code, e.Text);
    fClient.CompleteJob(job);
    return;
  }
  lj->SetRowCount(e.Rows.size());
  auto apply = std::make_shared<TQorRowsApply>();
  apply->Message = lj->Table();
  apply->Rows = e.Rows;
  job->SetResult(true, e.Code, e.Text);
  // A load that wants complete data hands its job over with the rows; otherwise the job completes
  // here and the rows wait at the head of the queue.
  if (lj->Complete()) {
    apply->Job = job;
    fClient.fRows->ApplyLoadRows(apply);
  } else {
    // The rows follow the completion as the table's next refresh, ahead of
    // anything queued behind them (also for a drain re-entered by the callback).
    fClient.fQueue->EnqueueRowsFirst(apply);
    fClient.CompleteJob(job);
  }
}

// Runs once per reload round, when Pending reaches zero. A store released in the meantime leaves
// nothing to reconcile, so the answers are dropped.
void TQorLoads::FinishReconcile(const std::shared_ptr<TReconcile>& r)
{
  TQorTableState* st = fClient.fMarket->State(r->Message);
  if (!st || !st->Table)
    return;
  if (r->Failed) {
    // Keep the rows as they were rather than lose them on a partial answer,
    // but never as live ones: the table is stale until a reload comes in.
    constexpr int kRetries = 3;
    // Read before the next line, which inserts the table with a count of 0, so the user is told at
    // the first failure only.
    const bool told = fStale.contains(r->Message);
    int& tries = fStale[r->Message];
    Notices()->SetStale(r->Message->Name(), true);
    MarkStale(st->Table, true);
    fClient.fLastError = Translator()
                             .Text(QStringLiteral("QorClient"), QStringLiteral("TableNotReloaded"),
                                   QStringLiteral("Table %1 was not reloaded after the reconnection: %2. Its rows are "
                                                  "from before the connection was lost and may be out of date."))
                             .arg(r->Message->Name(), r->Error);
    if (!told)
      Notices()->Tell(fClient.fLastError);
    // The count goes 0, 1, 2 over the first three failures, each followed by another reload while
    // the client is ready. The fourth failure finds 3 and stops, leaving the table stale.
    if (tries++ < kRetries && fClient.IsReady())
      SendReloads(r->Message);
    return;
  }
  Notices()->SetStale(r->Message->Name(), false);
  MarkStale(st->Table, false);
  if (fStale.remove(r->Message))
    Notices()->Tell(Translator()
                        .Text(QStringLiteral("QorClient"), QStringLiteral("TableReloaded"),
                              QStringLiteral("Table %1 is reloaded: its rows are current again."))
                        .arg(r->Message->Name()));
  TKelTable* t = st->Table;
  TQorMarket& market = *fClient.fMarket;
  fClient.Guard("reload", [&] {
    TKelFreezeGuard freeze(fClient.fStore);
    market.SetExtraFlags(mfReconcile);
    // Clears the flag from a destructor, so it also goes when the pass is left by an exception
    // that gets caught. Left on, it would mark later streamed changes as part of a reconciliation.
    struct TReset
    {
      TQorMarket& m;
      ~TReset() { m.SetExtraFlags(0); }
    } reset{market};
    r->Message->BeginRefresh(false);
    QSet<quint32> seen;
    for (const QVariantList& row : r->Rows) {
      fClient.fRows->ApplyRow(*st, row);
      if (!t->KeyColumns().isEmpty()) {
        QVariantList key;
        for (int c : t->KeyColumns())
          key << row.value(c);
        const quint32 id = t->FindKeyId(key);
        if (id != kInvalidRowId)
          seen.insert(id);
      }
    }
    // What no answer contained is gone from the trading system. With keys 1, 2, 3 in the store and
    // 2, 3, 4 in the answers, row 1 is deleted. A table without key columns cannot be matched this
    // way, so none of its rows are deleted here.
    if (!t->KeyColumns().isEmpty())
      for (quint32 id : t->RowIds())
        if (!seen.contains(id))
          t->Delete(id);
  });
  r->Message->EndRefresh();
  fClient.Guard("refresh", [&] { r->Message->NotifyRefreshed(); });
}

// Sets the property only on a change, which spares its watchers needless change events. Setting an
// invalid QVariant removes a dynamic property, and an absent one reads as false.
void TQorLoads::MarkStale(TKelTable* t, bool stale)
{
  if (t && t->property(kTableStaleProperty).toBool() != stale)
    t->setProperty(kTableStaleProperty, stale ? QVariant(true) : QVariant());
}

// Needs the market's table pointers, so it has to run before ReleaseStore sets them to null. The
// entries in fStale stay.
void TQorLoads::UnmarkStale()
{
  for (auto it = fStale.begin(); it != fStale.end(); ++it)
    MarkStale(fClient.fMarket->TableOf(it.key()), false);
}

// ---- Replies lost in a cut

void TQorLoads::NoteLost(const QString& transaction, const QVariantMap& wire)
{
  TLost l;
  l.Transaction = transaction;
  l.Wire = wire;
  const QString name = transaction.toUpper();
  // NEGDEAL wins over ORDER when a name contains both. A name with neither leaves Table empty, and
  // FindLost then reports the outcome as unknown.
  const bool deal = name.contains(QLatin1String("NEGDEAL"));
  const bool order = name.contains(QLatin1String("ORDER")) && !deal;
  if (deal || order) {
    l.Table = deal ? QStringLiteral("NEGDEALS") : QStringLiteral("ORDERS");
    l.NumberField = deal ? QStringLiteral("DEALNO") : QStringLiteral("ORDERNO");
    l.Noun = deal ? QStringLiteral("negotiated deal") : QStringLiteral("order");
    // A withdrawal names its row by number; an entry is found by the user's reference.
    const bool byNumber = name.startsWith(QLatin1String("WD_")) && wire.value(l.NumberField).isValid() &&
                          wire.value(l.NumberField).metaType().id() != QMetaType::QVariantList;
    if (byNumber)
      l.By = l.NumberField;
    else if (!name.startsWith(QLatin1String("WD_")))
      for (const char* ref : {"EXTREF", "BROKERREF"})
        if (!wire.value(QLatin1String(ref)).toString().trimmed().isEmpty()) {
          l.By = QLatin1String(ref);
          break;
        }
  }
  fLost.push_back(std::move(l));
}

void TQorLoads::FindLost()
{
  std::vector<TLost> lost = std::move(fLost);
  fLost.clear();
  // What cannot be looked up is told in one notice, however many they are.
  std::vector<const TLost*> unknown;
  for (TLost& l : lost) {
    TVexalMessage* m = l.Table.isEmpty() ? nullptr : fClient.fMarket->FindTable(l.Table);
    if (!m || l.By.isEmpty() || m->FieldIndex(l.By) < 0 || !fClient.fTransport) {
      // Pointers into lost stay valid because the vector is not changed until the function ends.
      unknown.push_back(&l);
      continue;
    }
    auto lj = std::make_shared<TVexalLoadTableJob>(m->Name(), jkRequest);
    lj->SetTable(m);
    lj->SetLoadKind(lkOnce);
    TVexalJobPtr job = fClient.StartJob(lj, {}, 0, joInternal, 0);
    QVariantMap wire{{l.By, l.Wire.value(l.By)}};
    // Registered before sending, so the answer is recognised as a lookup however soon it comes.
    fLostJobs.insert(job->Id(), l);
    fClient.fTransport->LoadTable(job->Id(), m->Name(), wire);
  }
  if (unknown.size() == 1) {
    LostAnswered(*unknown.front(), false, QString(), {});
  } else if (!unknown.empty()) {
    // Counts repeats by name: two losses of A and one of B read "A x2, B".
    QMap<QString, int> names;
    for (const TLost* l : unknown)
      ++names[l->Transaction];
    QStringList counted;
    for (auto it = names.begin(); it != names.end(); ++it)
      counted << (it.value() > 1 ? QStringLiteral("%1 x%2").arg(it.key()).arg(it.value()) : it.key());
    Notices()->Tell(QStringLiteral("The replies to %1 transactions (%2) were lost when the connection closed; their "
                                   "outcome is unknown. Check the trading system's tables before sending them again.")
                        .arg(unknown.size())
                        .arg(counted.join(QStringLiteral(", "))));
  }
}

void TQorLoads::LostAnswered(const TLost& l, bool ok, const QString& error, const QVector<QVariantList>& rows)
{
  const QString lead =
      QStringLiteral("The reply to the transaction %1 was lost when the connection closed").arg(l.Transaction);
  TVexalMessage* m = l.Table.isEmpty() ? nullptr : fClient.fMarket->FindTable(l.Table);
  // A failed lookup proves nothing about the transaction, so its outcome is told as unknown. Only
  // a successful answer without rows may be told as not done.
  if (!ok || !m) {
    Notices()->Tell(QStringLiteral("%1; its outcome is unknown%2. Check the trading system's tables before sending "
                                   "it again.")
                        .arg(lead, error.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(error)));
    return;
  }
  const QString by = QStringLiteral("%1 %2").arg(l.By, l.Wire.value(l.By).toString());
  if (rows.isEmpty()) {
    Notices()->Tell(
        QStringLiteral("%1; the trading system shows no %2 with %3: it was not done.").arg(lead, l.Noun, by));
    return;
  }
  // A table without a STATUS field gives -1 here, and the status is then shown empty.
  const int no = m->FieldIndex(l.NumberField), status = m->FieldIndex(QStringLiteral("STATUS"));
  QStringList shown;
  for (const QVariantList& row : rows)
    shown << QStringLiteral("%1 #%2 (status %3)")
                 .arg(l.Noun, row.value(no).toString(), status >= 0 ? row.value(status).toString() : QString());
  Notices()->Tell(
      QStringLiteral("%1; the trading system shows for %2: %3.").arg(lead, by, shown.join(QStringLiteral(", "))));
}
