#include "krQorQueue.h"

#include "krQorClient.h"
#include "krQorRows.h"
#include "tradesim/tsConsts.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <climits>

namespace {
constexpr int kDrainBudgetMs = 30;     // longest stretch of gateway work per event-loop turn (real time)
constexpr size_t kChangeBatch = 4096;  // row changes applied under one freeze at most
constexpr int kWaitSliceMs = 5;        // sleep granularity of ProcessMessages while nothing is due

// A refusal of a served system over its capacity: the request was not read, so it tells nothing of those before.
bool IsBusy(const TTransportEvent& e) { return !e.Ok && e.Code == tradesim::kReplyBusy; }
}  // namespace

TQorQueue::TQorQueue(TQorClient& client)
    : fClient(client), fDrainTimer([this] { Drain(); }), fDeadlineTimer([this] {
        CheckDeadlines();
        ScheduleDeadline();
      })
{
}

TQorQueue::~TQorQueue()
{
  for (TWait& w : fWaits)
    w.Loop->quit();
}

qint64 TQorQueue::Now() const { return fClient.Clock().NowMs(); }

void TQorQueue::WatchClock(IKrClock& clock)
{
  // An answer's time on the clock before says nothing on this one.
  fAnsweredMs = 0;
  fDrainTimer.SetClock(clock);
  fDeadlineTimer.SetClock(clock);
  fDrainTimer.Stop();
  fDeadlineTimer.Stop();
  ScheduleDeadline();
  ScheduleDrain();
}

// ---- Jobs in flight

void TQorQueue::Start(const TVexalJobPtr& job)
{
  job->fId = fNextId++;
  job->fStartedMs = Now();
  fJobs.insert(job->fId, job);
  DeadlineChanged(*job);
}

TVexalJobPtr TQorQueue::Find(quint64 id) const
{
  auto it = fJobs.constFind(id);
  return it == fJobs.cend() ? nullptr : *it;
}

std::vector<TVexalJobPtr> TQorQueue::InFlightJobs() const
{
  std::vector<TVexalJobPtr> out;
  out.reserve(fJobs.size());
  for (const TVexalJobPtr& job : fJobs)
    out.push_back(job);
  // In the order they were started.
  std::sort(out.begin(), out.end(), [](const TVexalJobPtr& a, const TVexalJobPtr& b) { return a->fId < b->fId; });
  return out;
}

void TQorQueue::DeadlineChanged(const TVexalJob& job)
{
  NoteDeadline(job);
  ScheduleDeadline();
}

void TQorQueue::NoteDeadline(const TVexalJob& job)
{
  if (job.fTimeoutMs <= 0)
    return;
  const qint64 due = DeadlineBase(job) + job.fTimeoutMs;
  if (fDeadlineFifo.empty() || due >= fDeadlineFifo.back().first)
    fDeadlineFifo.emplace_back(due, job.fId);
  else
    fDeadlines.emplace(due, job.fId);
}

bool TQorQueue::EarliestDeadline(qint64& due, quint64& id)
{
  // Entries of ended jobs are dropped lazily, from the front.
  while (!fDeadlineFifo.empty() && !fJobs.contains(fDeadlineFifo.front().second))
    fDeadlineFifo.pop_front();
  while (!fDeadlines.empty() && !fJobs.contains(fDeadlines.begin()->second))
    fDeadlines.erase(fDeadlines.begin());
  const bool inFifo = !fDeadlineFifo.empty();
  const bool inMap = !fDeadlines.empty();
  if (!inFifo && !inMap)
    return false;
  if (inFifo && (!inMap || fDeadlineFifo.front().first <= fDeadlines.begin()->first)) {
    due = fDeadlineFifo.front().first;
    id = fDeadlineFifo.front().second;
  } else {
    due = fDeadlines.begin()->first;
    id = fDeadlines.begin()->second;
  }
  return true;
}

void TQorQueue::PopEarliestDeadline()
{
  if (!fDeadlineFifo.empty() && (fDeadlines.empty() || fDeadlineFifo.front().first <= fDeadlines.begin()->first))
    fDeadlineFifo.pop_front();
  else if (!fDeadlines.empty())
    fDeadlines.erase(fDeadlines.begin());
}

void TQorQueue::ScheduleDeadline()
{
  qint64 due = 0;
  quint64 id = 0;
  if (!EarliestDeadline(due, id)) {
    fDeadlineTimer.Stop();
    return;
  }
  // Restarting the timer (or asking it how long it has left) per started job
  // is the costly part: only an earlier deadline restarts it.
  if (!fDeadlineTimer.IsActive() || fDeadlineTimer.DueMs() > due)
    fDeadlineTimer.StartAt(due);
}

bool TQorQueue::ReplyArrived(quint64 id) const
{
  const qint64 now = Now();
  return std::any_of(fQueue.begin(), fQueue.end(),
                     [&](const TQueued& q) { return q.DueMs <= now && IsReply(q) && q.Event.RequestId == id; });
}

void TQorQueue::NoteAnswered(quint64 id, qint64 atMs)
{
  fAnsweredId = std::max(fAnsweredId, id);
  fAnsweredMs = std::max(fAnsweredMs, atMs);
}

qint64 TQorQueue::DeadlineBase(const TVexalJob& job) const
{
  // An answer to a later job with none to this one says nothing more of it (its reply was lost, or comes out of
  // order): its deadline runs from its start.
  return job.fId > fAnsweredId ? std::max(job.fStartedMs, fAnsweredMs) : job.fStartedMs;
}

void TQorQueue::NoteEarlierArrived(quint64 id)
{
  const qint64 now = Now();
  for (const TQueued& q : fQueue)
    if (q.DueMs <= now && IsReply(q) && q.Event.RequestId && q.Event.RequestId < id && !IsBusy(q.Event))
      NoteAnswered(q.Event.RequestId, q.DueMs);
}

void TQorQueue::CheckDeadlines()
{
  std::vector<TVexalJobPtr> late;
  std::vector<TVexalJobPtr> early;
  const qint64 now = Now();
  qint64 due = 0;
  quint64 id = 0;
  while (EarliestDeadline(due, id) && due <= now) {
    PopEarliestDeadline();
    TVexalJobPtr job = Find(id);
    if (!job || job->fDone || job->fTimeoutMs <= 0)
      continue;
    if (ReplyArrived(id) || (job == fClient.fConnectJob && ReplyArrived(0)))
      continue;  // the drain completes it with its answer
    if (now - DeadlineBase(*job) >= job->fTimeoutMs)
      NoteEarlierArrived(id);
    if (now - DeadlineBase(*job) >= job->fTimeoutMs) {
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
    if (!job->fDone && fJobs.contains(job->fId))
      fClient.JobTimedOut(job);
}

void TQorQueue::Wait(const TVexalJobPtr& job)
{
  QEventLoop loop;
  fWaits.push_back({job->Id(), &loop});
  // A safety net beyond the job's own deadline, so the loop always ends.
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, &loop, [this, &loop, &guard, job] {
    CheckDeadlines();
    // A deadline moved on by the answers to the jobs before it: the net moves with it.
    const qint64 left = DeadlineBase(*job) + job->Timeout() - Now();
    if (!job->Done() && left > 0) {
      guard.start(int(std::min<qint64>(left, INT_MAX - 1000)) + 1000);
      return;
    }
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
    fQueue.push_back(std::move(item));
  }
  ScheduleDrain();
}

TQorQueue::TQueued TQorQueue::TakeFront()
{
  TQueued item = std::move(fQueue.front());
  fQueue.pop_front();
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
    if (!fDrainTimer.IsActive())
      fDrainTimer.StartAt(Now());
    return;
  }
  if (fQueue.empty())
    return;
  // Restarting a running timer per queued item is the costly part: only an
  // earlier due time restarts it.
  const qint64 due = std::max(Now(), fQueue.front().DueMs);
  if (!fDrainTimer.IsActive() || fDrainTimer.DueMs() > due)
    fDrainTimer.StartAt(due);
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
    // A run of row changes is one refresh: applied under one freeze. The run
    // takes every due change up to the first item that is neither a streamed
    // change nor a transaction's answer (a load's answer brings rows that
    // must land between the changes before and after it; a completion, a
    // login or a lost line keep their place). The answers whose changes join
    // the run stay queued and are handled after it, in order, each finding
    // its own changes (and the rest of the run's) in the store.
    // The buffer is borrowed: an observer may pump the queue again meanwhile.
    std::vector<TTransportRowChange> batch;
    batch.swap(fChangeBatch);
    batch.clear();
    const qint64 now = Now();
    size_t i = 0;
    while (i < fQueue.size() && batch.size() < kChangeBatch) {
      TQueued& q = fQueue[i];
      if (q.DueMs > now || q.Kind != TQueued::Transport ||
          (q.Event.Kind != TTransportEventKind::RowChange && q.Event.Kind != TTransportEventKind::ExecuteReply))
        break;
      QVector<TTransportRowChange>& changes = q.Event.Changes;
      while (q.ChangePos < changes.size() && batch.size() < kChangeBatch)
        batch.push_back(std::move(changes[q.ChangePos++]));
      if (q.ChangePos < changes.size())
        break;
      if (i == 0 && q.Event.Kind == TTransportEventKind::RowChange)
        TakeFront();  // nothing of it is left to handle
      else
        ++i;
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
  // Counted from when it arrived (became due), not from when the program got to it.
  if (IsReply(item) && item.Event.RequestId && !IsBusy(item.Event))
    NoteAnswered(item.Event.RequestId, item.DueMs);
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
