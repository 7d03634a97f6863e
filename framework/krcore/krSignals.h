#pragma once

// The signal manager: which browse action's rows raise which signal, with
// the profile's settings item of the signal and its number (its position
// among the signals the user sees); and the events active now, one per
// action and row, with their sound and reminders.

#include "krVexalMessage.h"
#include "qwData.h"
#include "qwParams.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTime>

#include <functional>
#include <list>
#include <vector>

class TSignalItemSettings;

struct TSignalEvent
{
  QString Action;                              // the browse action whose rows raise the signal
  TSignalItemSettings* Settings = nullptr;     // not owned: the profile's item
  TKelParams Params;                           // rows must match them (none: every row)
  TMessageObserver::TRowChangedEvent Handler;  // decides per row; empty: the framework's own test
  bool Flag = false;                           // the set-up's flag (a reconnection)
  int Number = 0;
  int Separator = 0;  // 1: a separator before the signal in lists
};

// One row of an action that stays signalled until its handler removes it.
struct TActiveSignal
{
  QString Action;
  TKelRowHandle Row;
};

class TSignalManager
{
public:
  static TSignalManager& Instance();

  // One event per action: setting up an action's signal again replaces it.
  void SetupSignal(const QString& action, TSignalItemSettings* settings, const TKelParams& params,
                   TMessageObserver::TRowChangedEvent handler, bool flag, int number, int separator = 0);
  // Removes the action's signal and its active rows.
  void DeleteEvent(const QString& action);
  const TSignalEvent* Event(const QString& action) const;
  const TSignalEvent* EventByNumber(int number) const;
  const std::vector<TSignalEvent>& Events() const { return fEvents; }
  // Everything, the active rows too (the session went).
  void Clear();

  // The row of the action becomes (or stays) active; sound: sound now.
  void SignalEvent(const QString& action, const TKelRecord& row, bool sound);
  // The row is no longer active; update: tell the change (the count) now.
  void RemoveEvent(const QString& action, const TKelRecord& row, bool update = true);
  void RemoveEvent(const QString& action, const TKelRowHandle& row, bool update = true);
  void ClearEvents(const QString& action);
  // Active rows whose rows still exist, in the order raised.
  QList<TActiveSignal> ActiveEvents() const;
  int ActiveCount() const;
  int ActiveCount(const QString& action) const;
  bool IsActive(const QString& action, const TKelRowHandle& row) const;

  // Counted: inside, the change and the sound are told once, at the outermost end.
  void BeginUpdate();
  void EndUpdate();
  int UpdateLevel() const { return fUpdateLevel; }

  // The session tick: an action with active rows whose item has its reminder
  // on sounds again from the reminder's start time of day, each interval
  // (at least 60 s; a shorter stored one is skipped and logged once), counted
  // on the session's clock (nowMs).
  void CheckReminders(qint64 nowMs, const QTime& timeOfDay);

  // The sound (default: the system beep) and the listener of changes of the
  // active rows (the window's count); the window installs them.
  std::function<void()> OnSound;
  std::function<void()> OnChanged;

private:
  struct TActive
  {
    QString Action;
    TKelRowHandle Row;
    int Slot = -1;
  };
  void Changed();
  void Sound(const QString& action);
  void DropGone();
  // Each action named once, without case, gets a slot: a streamed row finds its event by numbers alone.
  int SlotOf(const QString& action);
  int FindSlot(const QString& action) const;
  // The active rows by action slot, table and row id; the table kept beside a key tells a live entry from one
  // of a table since gone at the same address.
  struct TActiveKey
  {
    int Slot = -1;
    quintptr Table = 0;
    quint32 Row = 0;
    bool operator==(const TActiveKey& o) const { return Row == o.Row && Table == o.Table && Slot == o.Slot; }
    friend size_t qHash(const TActiveKey& k, size_t seed = 0) { return qHashMulti(seed, k.Slot, k.Table, k.Row); }
  };
  void RebuildIndex();

  std::vector<TSignalEvent> fEvents;
  struct TIndexed
  {
    QPointer<TKelTable> Table;
    std::list<TActive>::iterator At;
  };
  std::list<TActive> fActive;  // in the order raised; a row leaves it in constant time
  QHash<TActiveKey, TIndexed> fIndex;
  void Erase(QHash<TActiveKey, TIndexed>::iterator at);
  std::vector<QString> fSlots;    // the actions as first named, by slot
  QHash<int, qint64> fLastSound;  // action slot -> ms on the session clock
  QSet<QString> fShortReminderLogged;
  qint64 fNowMs = 0;
  int fUpdateLevel = 0;
  bool fChangedHeld = false;
  bool fSoundHeld = false;
};

// Begin/EndUpdate of the signal manager for a scope, ended on an exception too.
class TSignalUpdateGuard
{
public:
  TSignalUpdateGuard() { TSignalManager::Instance().BeginUpdate(); }
  ~TSignalUpdateGuard() { TSignalManager::Instance().EndUpdate(); }
  TSignalUpdateGuard(const TSignalUpdateGuard&) = delete;
  TSignalUpdateGuard& operator=(const TSignalUpdateGuard&) = delete;
};
