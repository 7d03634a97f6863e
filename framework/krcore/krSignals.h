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
#include <limits>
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
  // The action's slot: the same for every spelling of its name, for the
  // process's life. A handler of streamed rows keeps it and names its action by it.
  int ActionSlot(const QString& action);
  void SignalEvent(int slot, const TKelRecord& row, bool sound);
  void RemoveEvent(int slot, const TKelRecord& row, bool update = true);
  void RemoveEvent(const QString& action, const TKelRowHandle& row, bool update = true);
  // The row's state on the slot's action: raised (sounding as SignalEvent
  // does when sound) or withdrawn. The count changes only when the state
  // does: a row raised again, or withdrawn while not active, costs its
  // look-up (and the sound) alone; a streamed row's handler sets its state at
  // every change.
  void SetEventState(int slot, const TKelRecord& row, bool active, bool sound = false);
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
  // The per-row steps are inline, defined in krSignals.cpp alone (only it calls them):
  // a library's members are otherwise called through their symbols.
  inline void Changed();
  void TellChanged();
  inline void Sound(int slot);
  void DropGone();
  // Each action named once, without case, gets a slot: a streamed row finds its event by numbers alone.
  int FindSlot(const QString& action) const;
  inline void SignalAt(int slot, const TKelRecord& row, bool sound);
  inline void RemoveAt(int slot, TKelTable* table, quint32 row, bool update);

  // The active rows of one action in one table, by row id (row ids are
  // dense and never reused): a streamed row is found, raised and withdrawn
  // without a search or an allocation once its table's rows have been seen.
  struct TTrack
  {
    int Slot = -1;
    TKelTable* Address = nullptr;  // the table it was made for
    QPointer<TKelTable> Table;     // null once that table is gone (another may reuse the address)
    std::vector<qint32> At;        // per row id: 1 + the entry's index, 0 when not active
    int Count = 0;
    // The table's ids of rows gone when every entry was last known live:
    // while the table still has as many, Count is the number of live rows.
    quint32 Gone = 0;
  };
  // An active row, linked in the order raised; a free entry is linked in the free list.
  // Its action is its track's slot (named as first named: actions match without case).
  struct TEntry
  {
    int Track = -1;
    quint32 Row = 0;
    int Prev = -1, Next = -1;
  };
  // The live track of the slot and table (-1 when none); create: make one, a stale
  // one of a table since gone at the same address starting empty.
  inline int TrackOf(int slot, TKelTable* table, bool create);
  int TrackOfSlow(int slot, TKelTable* table, bool create);
  // The track made for the slot and that table address, live or stale (-1 when none).
  inline int FindTrack(int slot, const TKelTable* table) const;
  inline int EntryOf(int track, quint32 row) const;
  bool EntryLive(const TEntry& e) const;
  void Link(int track, quint32 row);
  void Unlink(int entry);
  void ResetTrack(int track);
  // The track's rows that still exist: counted, walked only after rows of its table went.
  int LiveCount(int track) const;
  // Drops the entries of rows and tables gone since the tracks were last settled
  // (a walk only for a track whose table lost rows); true when any went.
  bool Settle();
  template <class F> void ForEachEntry(F&& f) const
  {
    for (int i = fHead; i >= 0; i = fEntries[size_t(i)].Next)
      f(fEntries[size_t(i)]);
  }
  template <class P> bool UnlinkIf(P&& match);

  std::vector<TSignalEvent> fEvents;
  std::vector<TTrack> fTracks;
  int fLastTrack = -1;  // the track found last: a stream asks for the same one again
  std::vector<TEntry> fEntries;
  int fHead = -1, fTail = -1, fFree = -1;
  std::vector<QString> fSlots;     // the actions as first named, by slot
  std::vector<qint64> fLastSound;  // by action slot: ms on the session clock, kNoSound when none
  static constexpr qint64 kNoSound = std::numeric_limits<qint64>::min();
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
  explicit TSignalUpdateGuard(TSignalManager& m = TSignalManager::Instance()) : fManager(m) { fManager.BeginUpdate(); }
  ~TSignalUpdateGuard() { fManager.EndUpdate(); }
  TSignalUpdateGuard(const TSignalUpdateGuard&) = delete;
  TSignalUpdateGuard& operator=(const TSignalUpdateGuard&) = delete;

private:
  TSignalManager& fManager;
};
