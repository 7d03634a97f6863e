#include "krQorLoads.h"

#include "krQorClient.h"
#include "krQorMarket.h"
#include "krQorQueue.h"
#include "krQorRows.h"
#include "qwData.h"

#include <QSet>

#include <algorithm>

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
    QVariantList values =
        it.value().metaType().id() == QMetaType::QVariantList ? it.value().toList() : QVariantList{it.value()};
    values.erase(
        std::remove_if(values.begin(), values.end(),
                       [](const QVariant& v) { return VarIsClear(v) || (VarIsText(v) && v.toString().isEmpty()); }),
        values.end());
    if (!values.isEmpty())
      l.Filter.append({f, values});
  }
  ++st->LiveLoads;
  if (l.Filter.isEmpty())
    ++st->Unfiltered;
  if (kind == lkOnDemand)
    ++st->OnDemand;
  fLoads.insert(handle, l);
}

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
  if (st.Unfiltered > 0)
    return true;
  for (const TLiveLoad& l : fLoads) {
    if (l.Message != m)
      continue;
    bool ok = true;
    for (const auto& [field, allowed] : l.Filter) {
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
  for (quint64 h : drop)
    Retire(h);
  const TQorTableState* st = fClient.fMarket->State(m);
  return st && st->LiveLoads > 0;
}

QList<quint64> TQorLoads::Refresh(const QString& table, TJobDoneEvent onDone, unsigned options)
{
  QList<quint64> started;
  TVexalMessage* m = fClient.fMarket->FindTable(table);
  TQorTableState* st = fClient.fMarket->State(m);
  if (!fClient.IsReady() || !fClient.fTransport || !st || !st->Table || st->LiveLoads == 0)
    return started;
  if (st->OnDemand > 0 && !KeepOnDemand(m))
    return started;
  // One load per distinct parameter set, each sent as its live load sent it;
  // a once-load so no second live entry is made.
  QList<QVariantMap> wires;
  QList<TKelParams> params;
  for (const TLiveLoad& l : fLoads)
    if (l.Message == m && !wires.contains(l.Wire)) {
      wires << l.Wire;
      params << l.Params;
    }
  for (const TKelParams& p : params) {
    const quint64 id = fClient.LoadTable(m->Name(), p, true, onDone, lkOnce, 0, options, jkRefresh);
    if (id)
      started << id;
  }
  return started;
}

void TQorLoads::Clear()
{
  fReconcileJobs.clear();
  fLoads.clear();
}

// ---- Reconnect

void TQorLoads::Reload()
{
  // One reload per distinct (table, parameters); the live handles stay as they were.
  struct TSend
  {
    quint64 Id;
    TVexalMessage* Message;
    QVariantMap Wire;
  };
  std::vector<TSend> sends;
  QList<TVexalMessage*> tables;
  for (const TLiveLoad& x : fLoads)
    if (!tables.contains(x.Message))
      tables << x.Message;
  for (TVexalMessage* m : tables) {
    if (TQorTableState* st = fClient.fMarket->State(m); st && st->OnDemand > 0 && !KeepOnDemand(m))
      continue;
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
      sends.push_back({job->Id(), m, wire});
    }
  }
  for (const TSend& s : sends)
    if (fClient.fTransport)
      fClient.fTransport->LoadTable(s.Id, s.Message->Name(), s.Wire);
}

void TQorLoads::ReloadFailed(quint64 id, const QString& text)
{
  if (auto r = fReconcileJobs.take(id)) {
    r->Failed = true;
    r->Error = text;
    if (--r->Pending == 0)
      FinishReconcile(r);
  }
}

void TQorLoads::HandleLoadReply(const TTransportEvent& e)
{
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

void TQorLoads::FinishReconcile(const std::shared_ptr<TReconcile>& r)
{
  TQorTableState* st = fClient.fMarket->State(r->Message);
  if (!st || !st->Table)
    return;
  if (r->Failed) {
    // Keep the rows as they were rather than lose them on a partial answer.
    fClient.fLastError = QStringLiteral("Table %1 was not reloaded: %2").arg(r->Message->Name(), r->Error);
    return;
  }
  TKelTable* t = st->Table;
  TQorMarket& market = *fClient.fMarket;
  fClient.Guard("reload", [&] {
    TKelFreezeGuard freeze(fClient.fStore);
    market.SetExtraFlags(mfReconcile);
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
    if (!t->KeyColumns().isEmpty())
      for (quint32 id : t->RowIds())
        if (!seen.contains(id))
          t->Delete(id);
  });
  r->Message->EndRefresh();
  fClient.Guard("refresh", [&] { r->Message->NotifyRefreshed(); });
}
