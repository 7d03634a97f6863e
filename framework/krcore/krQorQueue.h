#pragma once

// The gateway client's queue: every answer and streamed row change of the
// transport, every completion decided early and the rows of loads, handled in
// order from the event loop; the jobs in flight and their deadlines on the
// client's clock.

#include "krClock.h"
#include "krClockTimer.h"
#include "krTransport.h"
#include "krVexalJob.h"

#include <QHash>

#include <deque>
#include <map>
#include <memory>
#include <vector>

class QEventLoop;
class TQorClient;
struct TQorRowsApply;

class TQorQueue : public ITransportSink
{
public:
  explicit TQorQueue(TQorClient& client);
  ~TQorQueue() override;

  // ---- Jobs in flight.
  // Gives the job its id and start time, puts it in flight and notes its
  // deadline (its timeout is set).
  void Start(const TVexalJobPtr& job);
  TVexalJobPtr Find(quint64 id) const;
  // The job has ended (its result is set): no reply, deadline or cut touches
  // it any more.
  void Forget(quint64 id) { fJobs.remove(id); }
  int InFlight() const { return int(fJobs.size()); }
  std::vector<TVexalJobPtr> InFlightJobs() const;
  // Every job the queue knows: in flight and waiting for its completion.
  template <class F> void ForEachJob(F&& f) const
  {
    for (const TVexalJobPtr& job : fJobs)
      f(job);
    for (const TQueued& q : fQueue)
      if (q.Job)
        f(q.Job);
  }
  // The job's deadline changed (or was set after the start).
  void DeadlineChanged(const TVexalJob& job);
  // Runs a nested event loop until the job completes (or a safety net beyond
  // its deadline on a running clock).
  void Wait(const TVexalJobPtr& job);
  // Ends the waits for a job that completed.
  void JobCompleted(quint64 id);

  // ---- The queue.
  void TransportEvent(TTransportEvent event, int delayMs) override;
  // The job's result is set; its callbacks run from the queue.
  void EnqueueCompletion(const TVexalJobPtr& job);
  // Rows of a load that follow its completion: ahead of everything queued.
  void EnqueueRowsFirst(const std::shared_ptr<TQorRowsApply>& rows);
  // The connection closed: its answers and row changes go, and what stays
  // (completions already decided) falls due at once, so nothing that follows
  // (the cut's failures, the next login) waits behind a held answer.
  void DropConnection();
  // The market description went: queued load rows go with it.
  void DropRows();
  void ScheduleDrain();
  bool ProcessMessages(int timeoutMs);
  bool HasPendingWork() const;
  // The client's clock changed: the timers wait on it from now on.
  void WatchClock(IKrClock& clock);

private:
  struct TQueued
  {
    enum TKind
    {
      Transport,  // an answer or row change
      Complete,   // a job to complete with the result already set on it
      ApplyRows,  // rows of a load that follow its completion
    } Kind = Transport;
    TTransportEvent Event;
    qint64 DueMs = 0;
    TVexalJobPtr Job;
    std::shared_ptr<TQorRowsApply> Rows;
    qsizetype ChangePos = 0;  // row changes of Event already applied
  };
  static bool HasChangesLeft(const TQueued& q)
  {
    return q.Kind == TQueued::Transport && q.ChangePos < q.Event.Changes.size();
  }
  // An answer to a job (a login answers the connect job; its request id is 0).
  static bool IsReply(const TQueued& q)
  {
    return q.Kind == TQueued::Transport &&
           (q.Event.Kind == TTransportEventKind::LoadReply || q.Event.Kind == TTransportEventKind::ExecuteReply ||
            q.Event.Kind == TTransportEventKind::Login);
  }

  qint64 Now() const;
  void Enqueue(TQueued item, bool front = false);
  TQueued TakeFront();
  void Drain();
  bool DispatchOne();
  void Dispatch(TQueued& item);
  void NoteDeadline(const TVexalJob& job);
  // The earliest deadline entry (false: none); entries of ended jobs go first.
  bool EarliestDeadline(qint64& due, quint64& id);
  void PopEarliestDeadline();
  void ScheduleDeadline();
  void CheckDeadlines();
  // A reply to the job has arrived (queued and due): it wins over the deadline.
  // Looked up in the queue itself, only once a deadline has passed.
  bool ReplyArrived(quint64 id) const;
  // The connection answers in the order it was asked: a job's deadline runs from the later of its start and the
  // last answer to a job started before it, so a job waiting behind a backlog still being answered is not lost.
  void NoteAnswered(quint64 id, qint64 atMs);
  qint64 DeadlineBase(const TVexalJob& job) const;
  // Answers to jobs started before this one that are queued and due, not yet handled, count from their arrival.
  void NoteEarlierArrived(quint64 id);

  TQorClient& fClient;
  quint64 fNextId = 1;
  QHash<quint64, TVexalJobPtr> fJobs;  // in flight (no allocation per job once grown)
  // Deadlines (client clock ms -> job id). Jobs started with the same timeout
  // fall due in the order they started: those go in a FIFO; a deadline earlier
  // than the FIFO's last one (a shorter or changed timeout) in the ordered map.
  // Entries of ended jobs are dropped lazily from the front.
  std::deque<std::pair<qint64, quint64>> fDeadlineFifo;
  std::multimap<qint64, quint64> fDeadlines;
  quint64 fAnsweredId = 0;  // the latest job answered (in the order asked)
  qint64 fAnsweredMs = 0;   // when an answer last came, on the client's clock
  std::deque<TQueued> fQueue;
  TKrClockTimer fDrainTimer;
  std::vector<TTransportRowChange> fChangeBatch;  // reused by each run of changes
  TKrClockTimer fDeadlineTimer;
  struct TWait
  {
    quint64 JobId;
    QEventLoop* Loop;
  };
  std::vector<TWait> fWaits;
};
