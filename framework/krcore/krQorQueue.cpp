#include "krQorQueue.h"

#include "krQorClient.h"
#include "krQorRows.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QThread>

#include <algorithm>

namespace {
constexpr int kDrainBudgetMs = 30;     // longest stretch of gateway work per event-loop turn (real time)
constexpr size_t kChangeBatch = 4096;  // row changes applied under one freeze at most
constexpr int kWaitSliceMs = 5;        // sleep granularity of ProcessMessages while nothing is due
}  // namespace

TQorQueue::TQorQueue(TQorClient& client) : fClient(client)
{
  fDrainTimer.setSingleShot(true);
  QObject::connect(&fDrainTimer, &QTimer::timeout, &fClient, [this] { Drain(); });
  fDeadlineTimer.setSingleShot(true);
  QObject::connect(&fDeadlineTimer, &QTimer::timeout, &fClient, [this] {
    CheckDeadlines();
    ScheduleDeadline();
  });
}

TQorQueue::~TQorQueue()
{
  for (TWait& w : fWaits)
    w.Loop->quit();
  if (fClockListener)
    fClient.Clock().RemoveAdvanceListener(fClockListener);
}

qint64 TQorQueue::Now() const { return fClient.Clock().NowMs(); }

void TQorQueue::WatchClock(IKrClock* previous, IKrClock& clock)
{
  if (previous && fClockListener)
    previous->RemoveAdvanceListener(fClockListener);
  // A manual clock moves only when told: what fell due then is handled from
  // the event loop, never inside the call that moved the clock.
  fClockListener = clock.AddAdvanceListener([this] {
    ScheduleDeadline();
    ScheduleDrain();
  });
}

// ---- Jobs in flight

void TQorQueue::Start(const TVexalJobPtr& job)
{
  job->fId = fNextId++;
  job->fStartedMs = Now();
  fJobs.emplace(job->fId, job);
  DeadlineChanged(*job);
}

TVexalJobPtr TQorQueue::Find(quint64 id) const
{
  auto it = fJobs.find(id);
  return it == fJobs.end() ? nullptr : it->second;
}

std::vector<TVexalJobPtr> TQorQueue::InFlightJobs() const
{
  std::vector<TVexalJobPtr> out;
  out.reserve(fJobs.size());
  for (const auto& [id, job] : fJobs)
    out.push_back(job);
  return out;
}

void TQorQueue::DeadlineChanged(const TVexalJob& job)
{
  NoteDeadline(job);
  ScheduleDeadline();
}

void TQorQueue::NoteDeadline(const TVexalJob& job)
{
  if (job.fTimeoutMs > 0)
    fDeadlines.emplace(job.fStartedMs + job.fTimeoutMs, job.fId);
}

void TQorQueue::ScheduleDeadline()
{
  // Entries of finished jobs are dropped lazily; a burst of jobs costs log n each.
  while (!fDeadlines.empty() && !fJobs.count(fDeadlines.begin()->second))
    fDeadlines.erase(fDeadlines.begin());
  if (fDeadlines.empty()) {
    fDeadlineTimer.stop();
    return;
  }
  const qint64 wait = std::max<qint64>(0, fDeadlines.begin()->first - Now());
  if (wait > 0 && !fClient.Clock().Runs()) {
    fDeadlineTimer.stop();  // the clock's next advance schedules it again
    return;
  }
  if (!fDeadlineTimer.isActive() || fDeadlineTimer.remainingTime() > wait)
    fDeadlineTimer.start(int(wait));
}

bool TQorQueue::ReplyArrived(quint64 id) const
{
  const qint64 now = Now();
  const auto [from, to] = fQueuedReplies.equal_range(id);
  return std::any_of(from, to, [now](const auto& r) { return r.second <= now; });
}

void TQorQueue::CheckDeadlines()
{
  std::vector<TVexalJobPtr> late;
  std::vector<TVexalJobPtr> early;
  const qint64 now = Now();
  while (!fDeadlines.empty() && fDeadlines.begin()->first <= now) {
    const quint64 id = fDeadlines.begin()->second;
    fDeadlines.erase(fDeadlines.begin());
    TVexalJobPtr job = Find(id);
    if (!job || job->fDone || job->fTimeoutMs <= 0)
      continue;
    if (ReplyArrived(id) || (job == fClient.fConnectJob && ReplyArrived(0)))
      continue;  // the drain completes it with its answer
    if (now - job->fStartedMs >= job->fTimeoutMs) {
      if (std::find(late.begin(), late.end(), job) == late.end())
        late.push_back(job);
    } else {
      early.push_back(job);  // its deadline was moved later since
    }
  }
  for (const TVexalJobPtr& job : early)
    if (std::find(late.begin(), late.end(), job) == late.end())
      NoteDeadline(*job);
  for (const TVexalJobPtr& job : late)
    if (!job->fDone && fJobs.count(job->fId))
      fClient.JobTimedOut(job);
}

void TQorQueue::Wait(const TVexalJobPtr& job)
{
  QEventLoop loop;
  fWaits.push_back({job->Id(), &loop});
  // A safety net beyond the job's own deadline, so the loop always ends.
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, &loop, [this, &loop] {
    CheckDeadlines();
    loop.quit();
  });
  guard.start(job->Timeout() + 1000);
  QPointer<TQorClient> self(&fClient);
  loop.exec();
  if (!self)
    return;
  fWaits.erase(std::remove_if(fWaits.begin(), fWaits.end(), [&](const TWait& w) { return w.Loop == &loop; }),
               fWaits.end());
  // The safety net ended the wait with the answer already queued: what is
  // before it is handled, then the answer.
  while (!job->Done() && ReplyArrived(job->Id())) {
    if (!DispatchOne() || !self)
      break;
  }
  if (self && !job->Done())
    CheckDeadlines();
}

void TQorQueue::JobCompleted(quint64 id)
{
  for (const TWait& w : fWaits)
    if (w.JobId == id)
      w.Loop->quit();
}

// ---- The queue

void TQorQueue::TransportEvent(TTransportEvent event, int delayMs)
{
  TQueued q;
  q.Kind = TQueued::Transport;
  q.Event = std::move(event);
  const qint64 now = Now();
  q.DueMs = now + std::max(0, delayMs);
  if (q.Event.Kind == TTransportEventKind::Closed) {
    // A lost line does not wait behind answers held back by a delay: it goes
    // before the first item not yet due (those answers never arrive).
    auto it = std::find_if(fQueue.begin(), fQueue.end(), [&](const TQueued& x) { return x.DueMs > now; });
    q.DueMs = now;
    fQueue.insert(it, std::move(q));
    ScheduleDrain();
    return;
  }
  Enqueue(std::move(q));
}

void TQorQueue::EnqueueCompletion(const TVexalJobPtr& job)
{
  TQueued q;
  q.Kind = TQueued::Complete;
  q.Job = job;
  q.DueMs = Now();
  Enqueue(std::move(q));
}

void TQorQueue::EnqueueRowsFirst(const std::shared_ptr<TQorRowsApply>& rows)
{
  TQueued q;
  q.Kind = TQueued::ApplyRows;
  q.Rows = rows;
  Enqueue(std::move(q), true);
}

void TQorQueue::Enqueue(TQueued item, bool front)
{
  if (front) {
    item.DueMs = 0;
    fQueue.push_front(std::move(item));
  } else {
    // Strict order: nothing overtakes an item held back by a delay.
    if (!fQueue.empty())
      item.DueMs = std::max(item.DueMs, fQueue.back().DueMs);
    if (IsReply(item))
      fQueuedReplies.emplace(item.Event.RequestId, item.DueMs);
    fQueue.push_back(std::move(item));
  }
  ScheduleDrain();
}

TQorQueue::TQueued TQorQueue::TakeFront()
{
  TQueued item = std::move(fQueue.front());
  fQueue.pop_front();
  if (IsReply(item)) {
    const auto [from, to] = fQueuedReplies.equal_range(item.Event.RequestId);
    for (auto it = from; it != to; ++it)
      if (it->second == item.DueMs) {
        fQueuedReplies.erase(it);
        break;
      }
  }
  return item;
}

void TQorQueue::DropConnection()
{
  std::deque<TQueued> keep;
  const qint64 now = Now();
  for (TQueued& q : fQueue)
    if (q.Kind == TQueued::Complete) {
      q.DueMs = now;
      keep.push_back(std::move(q));
    }
  fQueue.swap(keep);
  fQueuedReplies.clear();
  ScheduleDrain();
}

void TQorQueue::DropRows()
{
  fQueue.erase(
      std::remove_if(fQueue.begin(), fQueue.end(), [](const TQueued& q) { return q.Kind == TQueued::ApplyRows; }),
      fQueue.end());
}

bool TQorQueue::HasPendingWork() const { return !fQueue.empty() || !fJobs.empty() || fClient.fRows->Active(); }

void TQorQueue::ScheduleDrain()
{
  if (fClient.fRows->Active()) {
    if (!fDrainTimer.isActive()) {
      fDrainAt = Now();
      fDrainTimer.start(0);
    }
    return;
  }
  if (fQueue.empty())
    return;
  // Restarting a running timer per queued item is the costly part: only an
  // earlier due time restarts it.
  const qint64 now = Now();
  const qint64 due = std::max(now, fQueue.front().DueMs);
  if (due > now && !fClient.Clock().Runs())
    return;  // the clock's next advance schedules it again
  if (!fDrainTimer.isActive() || fDrainAt > due) {
    fDrainAt = due;
    fDrainTimer.start(int(due - now));
  }
}

void TQorQueue::Drain()
{
  QPointer<TQorClient> self(&fClient);
  QElapsedTimer budget;
  budget.start();
  while (self && budget.elapsed() < kDrainBudgetMs) {
    if (fClient.fRows->Active()) {
      fClient.fRows->ContinueRefresh();
      break;  // one chunk per turn keeps the screen alive during a large refresh
    }
    if (!DispatchOne())
      break;
  }
  if (self)
    ScheduleDrain();
}

bool TQorQueue::DispatchOne()
{
  if (fClient.fRows->Active())
    return fClient.fRows->ContinueRefresh();
  if (fQueue.empty() || fQueue.front().DueMs > Now())
    return false;
  if (HasChangesLeft(fQueue.front())) {
    // A run of row changes is one refresh: applied under one freeze. The
    // changes an answer carries join the run; the answer itself ends it.
    // The buffer is borrowed: an observer may pump the queue again meanwhile.
    std::vector<TTransportRowChange> batch;
    batch.swap(fChangeBatch);
    batch.clear();
    const qint64 now = Now();
    while (!fQueue.empty() && batch.size() < kChangeBatch) {
      TQueued& q = fQueue.front();
      if (q.DueMs > now || !HasChangesLeft(q))
        break;
      QVector<TTransportRowChange>& changes = q.Event.Changes;
      while (q.ChangePos < changes.size() && batch.size() < kChangeBatch)
        batch.push_back(std::move(changes[q.ChangePos++]));
      if (q.ChangePos < changes.size() || q.Event.Kind != TTransportEventKind::RowChange)
        break;
      TakeFront();
    }
    fClient.fRows->ApplyChanges(batch);
    batch.clear();
    if (fChangeBatch.capacity() < batch.capacity())
      fChangeBatch.swap(batch);
    return true;
  }
  TQueued item = TakeFront();
  Dispatch(item);
  return true;
}

void TQorQueue::Dispatch(TQueued& item)
{
  switch (item.Kind) {
  case TQueued::Complete:
    fClient.CompleteJob(item.Job);
    return;
  case TQueued::ApplyRows:
    fClient.fRows->ApplyLoadRows(item.Rows);
    return;
  case TQueued::Transport:
    break;
  }
  if (HasChangesLeft(item)) {
    std::vector<TTransportRowChange> batch;
    for (; item.ChangePos < item.Event.Changes.size(); ++item.ChangePos)
      batch.push_back(std::move(item.Event.Changes[item.ChangePos]));
    fClient.fRows->ApplyChanges(batch);
  }
  fClient.HandleTransport(item.Event);
}

bool TQorQueue::ProcessMessages(int timeoutMs)
{
  QPointer<TQorClient> self(&fClient);
  QElapsedTimer t;
  t.start();
  bool any = false;
  for (;;) {
    CheckDeadlines();
    if (!self)
      return any;
    if (DispatchOne()) {
      any = true;
      if (!self)
        return true;
      if (t.elapsed() >= timeoutMs)
        break;
      continue;
    }
    if (!HasPendingWork())
      return any;
    const qint64 left = timeoutMs - t.elapsed();
    if (left <= 0)
      break;
    // Nothing due yet: wait for a held answer or a deadline, letting the
    // embedded trading system run its own timed work meanwhile.
    if (fClient.fTransport)
      fClient.fTransport->Poll();
    QThread::msleep(ulong(std::min<qint64>(left, kWaitSliceMs)));
  }
  if (self)
    ScheduleDrain();
  return any || (self && HasPendingWork());
}
