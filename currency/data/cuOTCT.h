#pragma once

// OTC boards, the gold asset, and the follow-up of OTC negotiated-deal replies:
// the trading system answers an OTC deal with code 123 and the deal number in
// "ON", and only its row tells a moment later whether it was matched. The
// manager takes such a job over before anybody reports its result, watches the
// deal (querying its row) and then hands the job to its own completion callback
// with the result the row shows.

#include "krClockTimer.h"
#include "krVexalJob.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

class IKelContext;
class IKrClock;
class TKelParams;
class TKelRecord;

bool IsOTCT(const QString& board);
bool IsOTCT(const TKelParams* params);
bool IsOTCT(const TKelRecord& row);
bool IsOTCT(IKelContext* display);

bool IsOunce(const QString& asset);
bool IsOunce(const TKelRecord& row);

// A followed copy of an OTC transaction job.
class TVexalOtctJob : public TVexalExecuteJob
{
public:
  // The copy of source (transaction, parameters, options, result, reply, callback), stamped now on clock.
  static std::unique_ptr<TVexalOtctJob> CreateFor(const TVexalExecuteJob& source, qint64 dealIndex,
                                                  const IKrClock& clock);
  qint64 DealIndex() const { return fDealIndex; }
  // More than timeoutMs since the copy was made (unsigned 32-bit, so the wrap of the counter does no harm).
  bool Timedout(quint32 timeoutMs) const;
  // Asks the trading system for the deal's row (ONENEGDEAL).
  void UpdateStatus(TJobDoneEvent onDone);
  // True when a row in the store settles the deal; the result is then set from it.
  bool IsExecuted();
  // The deal's row shows it active and untouched (no row: false).
  bool ShowsOpen() const;

private:
  explicit TVexalOtctJob(const TVexalExecuteJob& source);
  TKelRecord FindRow(const QString& table) const;
  const IKrClock* fClock = nullptr;
  quint32 fExecutedAt = 0;
  qint64 fDealIndex = 0;
};

class TOtctResponseManager : public QObject
{
  Q_OBJECT
public:
  static constexpr int cReplyCode = 123;
  static constexpr int cTickMs = 55;
  static constexpr int cQueryDelayMs = 165;
  static constexpr int cGiveUpMs = 1000;
  static constexpr int cRejectedCode = -18;

  TOtctResponseManager();
  ~TOtctResponseManager() override;

  // Offers a completed job; true when the manager took it over (the caller then leaves its result alone). Jobs
  // whose sender handles the result itself (joOwnResult) are declined.
  bool Handle(TVexalJob* job);
  // The same for a sender that handles the result itself but wants the final one: onFinal gets the followed copy.
  bool Follow(TVexalJob* job, TJobDoneEvent onFinal);
  bool Idle() const { return fResponseList.empty(); }
  int Count() const { return int(fResponseList.size()); }

  // Drops every followed job without delivering it (the package unloads).
  void Clear();

signals:
  // The manager took its first job (busy) or finished its last one.
  void BusyChanged(bool busy);

private:
  bool TakeOver(TVexalJob* job, bool ownResult, TJobDoneEvent onFinal);
  void StartTimer();
  void StopTimer();
  void Tick();
  void HandleResponses(bool query);
  void ResponseHandled(TVexalOtctJob* job);
  void OneNegdealLoaded(QObject* sender, TVexalJob* job);

  bool fLocked = false;
  std::vector<std::unique_ptr<TVexalOtctJob>> fResponseList;  // newest first
  // The timer runs on the clock of the session the jobs came from.
  TKrClockTimer fTimer{[this] { Tick(); }};
};

// The single manager (made on first use).
TOtctResponseManager& OtctResponseManager();

namespace cuOTCT {
void Initialization();
void Finalization();
}  // namespace cuOTCT
