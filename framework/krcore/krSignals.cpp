/*
 * Holds which action raises which signal and the rows signalled now, calls a listener when those
 * rows change and makes the sound. An action name becomes a slot, a slot and a table become a
 * track, and a row id in the track leads to an entry in one list kept in the order raised. Raising
 * and withdrawing end in Changed and Sound, which hold their news while an update is open. A row
 * deleted from its table leaves its entry behind until Settle drops it, so the counts look for
 * lost rows first. CheckReminders sets the clock that Sound stamps with, drops such entries and
 * repeats sounds.
 */
#include "krSignals.h"

#include "krSettingsSignals.h"

#include <QApplication>
#include <QDebug>

#include <algorithm>
#include <utility>

namespace {
bool SameAction(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// The ids of the table's rows that are gone: one more at each deletion (ids are never reused).
quint32 GoneRows(const TKelTable* t) { return t->RowIdLimit() - quint32(t->RecordCount()); }
}  // namespace

TSignalManager& TSignalManager::Instance()
{
  static TSignalManager m;
  return m;
}

// A replaced set-up is erased and added again, so it moves to the end of Events(). The settings
// pointer is stored as given and read at later ticks, so the item must outlive the set-up.
void TSignalManager::SetupSignal(const QString& action, TSignalItemSettings* settings, const TKelParams& params,
                                 TMessageObserver::TRowChangedEvent handler, bool flag, int number, int separator)
{
  // Replacing the signal keeps its active rows: set-up runs again at every session step.
  fEvents.erase(std::remove_if(fEvents.begin(), fEvents.end(),
                               [&](const TSignalEvent& e) { return SameAction(e.Action, action); }),
                fEvents.end());
  TSignalEvent e;
  e.Action = action;
  e.Settings = settings;
  e.Params = params;
  e.Handler = std::move(handler);
  e.Flag = flag;
  e.Number = number;
  e.Separator = separator;
  fEvents.push_back(std::move(e));
}

void TSignalManager::DeleteEvent(const QString& action)
{
  fEvents.erase(std::remove_if(fEvents.begin(), fEvents.end(),
                               [&](const TSignalEvent& e) { return SameAction(e.Action, action); }),
                fEvents.end());
  ClearEvents(action);
}

// The pointer leads into fEvents, so it holds only until the next SetupSignal, DeleteEvent or
// Clear.
const TSignalEvent* TSignalManager::Event(const QString& action) const
{
  for (const TSignalEvent& e : fEvents)
    if (SameAction(e.Action, action))
      return &e;
  return nullptr;
}

const TSignalEvent* TSignalManager::EventByNumber(int number) const
{
  for (const TSignalEvent& e : fEvents)
    if (e.Number == number)
      return &e;
  return nullptr;
}

void TSignalManager::Clear()
{
  fEvents.clear();
  // Noted before the list is emptied, so the listener hears of it only when rows were active.
  // fSlots is left alone, because handlers keep their slot numbers across sessions.
  const bool had = fHead >= 0;
  fTracks.clear();
  fLastTrack = -1;
  fEntries.clear();
  fHead = fTail = fFree = -1;
  fLastSound.clear();
  if (had)
    Changed();
}

int TSignalManager::FindSlot(const QString& action) const
{
  for (size_t i = 0; i < fSlots.size(); ++i)
    if (SameAction(fSlots[i], action))
      return int(i);
  return -1;
}

// Slots are only ever added, so a number once given stays valid. If "Orders" came first and got 0,
// "ORDERS" finds 0 too and the stored spelling stays "Orders".
int TSignalManager::ActionSlot(const QString& action)
{
  const int slot = FindSlot(action);
  if (slot >= 0)
    return slot;
  fSlots.push_back(action);
  return int(fSlots.size() - 1);
}

inline int TSignalManager::FindTrack(int slot, const TKelTable* table) const
{
  // The address alone is compared, so a stale track of a destroyed table can match; callers must
  // also check Table. fLastTrack is a safe index because fTracks shrinks only in Clear, which
  // resets it.
  auto match = [&](const TTrack& t) { return t.Slot == slot && t.Address == table; };
  if (fLastTrack >= 0 && match(fTracks[size_t(fLastTrack)]))
    return fLastTrack;
  for (size_t i = 0; i < fTracks.size(); ++i)
    if (match(fTracks[i]))
      return int(i);
  return -1;
}

inline int TSignalManager::TrackOf(int slot, TKelTable* table, bool create)
{
  // A stream asks for the live track it asked for last: found in place.
  if (fLastTrack >= 0) {
    const TTrack& last = fTracks[size_t(fLastTrack)];
    if (last.Slot == slot && last.Address == table && last.Table == table)
      return fLastTrack;
  }
  return TrackOfSlow(slot, table, create);
}

int TSignalManager::TrackOfSlow(int slot, TKelTable* table, bool create)
{
  int at = FindTrack(slot, table);
  if (at >= 0 && fTracks[size_t(at)].Table != table) {
    // A track left by a table since gone at the same address: its rows are not this table's.
    if (!create)
      return -1;
    // The old entries must go before the track takes the new table, or their row ids would be read
    // as rows of that table.
    ResetTrack(at);
    fTracks[size_t(at)].Table = table;
    fTracks[size_t(at)].Gone = GoneRows(table);
  }
  if (at < 0) {
    if (!create)
      return -1;
    // A track of a table since gone, with nothing left in it, serves again.
    for (size_t i = 0; at < 0 && i < fTracks.size(); ++i)
      if (!fTracks[i].Table && fTracks[i].Count == 0)
        at = int(i);
    if (at < 0) {
      fTracks.emplace_back();
      at = int(fTracks.size() - 1);
    }
    // New and reused tracks are set up alike. Gone starts at the table's present figure, since
    // with no entries nothing can have been lost yet.
    TTrack& t = fTracks[size_t(at)];
    t.Slot = slot;
    t.Address = table;
    t.Table = table;
    t.At.clear();
    t.Count = 0;
    t.Gone = GoneRows(table);
  }
  fLastTrack = at;
  return at;
}

inline int TSignalManager::EntryOf(int track, quint32 row) const
{
  // At holds the entry index plus one: a stored 3 gives entry 2, and a stored 0 gives -1. An id
  // past the end has not been raised since the vector was last emptied and gives -1 too.
  const std::vector<qint32>& at = fTracks[size_t(track)].At;
  return row < at.size() ? at[row] - 1 : -1;
}

bool TSignalManager::EntryLive(const TEntry& e) const
{
  const TKelTable* t = fTracks[size_t(e.Track)].Table.data();
  return t && t->IsAlive(e.Row);
}

// The row must not be active in the track already, as a second entry would leave the first
// unreachable through At. Free entries are used before the vector grows.
void TSignalManager::Link(int track, quint32 row)
{
  int i = fFree;
  if (i >= 0) {
    fFree = fEntries[size_t(i)].Next;
  } else {
    fEntries.emplace_back();
    i = int(fEntries.size() - 1);
  }
  TEntry& e = fEntries[size_t(i)];
  e.Track = track;
  e.Row = row;
  e.Prev = fTail;
  e.Next = -1;
  (fTail >= 0 ? fEntries[size_t(fTail)].Next : fHead) = i;
  fTail = i;
  // At least doubling keeps growth rare while row ids climb: with 4 places, row 4 makes 8, while
  // row 20 makes 21. New places are 0, meaning not active.
  TTrack& t = fTracks[size_t(track)];
  if (t.At.size() <= row)
    t.At.resize(std::max<size_t>(size_t(row) + 1, t.At.size() * 2), 0);
  t.At[row] = i + 1;
  ++t.Count;
}

void TSignalManager::Unlink(int i)
{
  // The neighbours, or fHead and fTail at the ends, are joined while Prev and Next still hold the
  // list's links; after that Next is reused for the free list.
  TEntry& e = fEntries[size_t(i)];
  (e.Prev >= 0 ? fEntries[size_t(e.Prev)].Next : fHead) = e.Next;
  (e.Next >= 0 ? fEntries[size_t(e.Next)].Prev : fTail) = e.Prev;
  TTrack& t = fTracks[size_t(e.Track)];
  t.At[e.Row] = 0;
  --t.Count;
  e.Track = -1;
  e.Prev = -1;
  e.Next = fFree;
  fFree = i;
}

template <class P> bool TSignalManager::UnlinkIf(P&& match)
{
  bool any = false;
  for (int i = fHead; i >= 0;) {
    // Read before the match is unlinked, because Unlink points Next into the free list and the
    // walk would go astray.
    const int next = fEntries[size_t(i)].Next;
    if (match(fEntries[size_t(i)])) {
      Unlink(i);
      any = true;
    }
    i = next;
  }
  return any;
}

void TSignalManager::ResetTrack(int track)
{
  // Entries are unlinked before At is cleared, since Unlink writes to At at the entry's row.
  if (fTracks[size_t(track)].Count > 0)
    UnlinkIf([track](const TEntry& e) { return e.Track == track; });
  fTracks[size_t(track)].At.clear();
}

void TSignalManager::SignalEvent(const QString& action, const TKelRecord& row, bool sound)
{
  SignalAt(ActionSlot(action), row, sound);
}

void TSignalManager::SignalEvent(int slot, const TKelRecord& row, bool sound)
{
  if (slot >= 0 && size_t(slot) < fSlots.size())
    SignalAt(slot, row, sound);
}

inline void TSignalManager::SignalAt(int slot, const TKelRecord& row, bool sound)
{
  TKelTable* table = row.Table();
  if (!table)
    return;
  const quint32 id = row.RowId();
  const bool alive = table->IsAlive(id);
  // A row that is neither alive nor valid is ignored; one no longer alive but still valid goes on
  // to the sound.
  if (!alive && !row.IsValid())
    return;
  // A row being deleted sounds, but is not kept: it has nothing to open.
  if (alive) {
    const int track = TrackOf(slot, table, true);
    if (EntryOf(track, id) < 0) {
      Link(track, id);
      Changed();
    }
  }
  if (sound)
    Sound(slot);
}

void TSignalManager::SetEventState(int slot, const TKelRecord& row, bool active, bool sound)
{
  TKelTable* table = row.Table();
  if (!table || slot < 0 || size_t(slot) >= fSlots.size())
    return;
  const quint32 id = row.RowId();
  // Withdrawing does not ask whether the row is alive, so a handler can withdraw a row that is
  // being deleted.
  if (!active) {
    RemoveAt(slot, table, id, true);
    return;
  }
  if (table->IsAlive(id)) {
    const int track = TrackOf(slot, table, true);
    if (EntryOf(track, id) < 0) {
      // Told at once: the count's change, then the sound (as an update's end tells them).
      Link(track, id);
      Changed();
    }
    if (sound)
      Sound(slot);
    return;
  }
  // A row being deleted sounds, but is not kept: it has nothing to open.
  if (sound && row.IsValid())
    Sound(slot);
}

void TSignalManager::RemoveEvent(const QString& action, const TKelRecord& row, bool update)
{
  // FindSlot, not ActionSlot: withdrawing an action never named before makes no slot, and RemoveAt
  // takes the -1 as nothing to do.
  if (TKelTable* table = row.Table())
    RemoveAt(FindSlot(action), table, row.RowId(), update);
}

void TSignalManager::RemoveEvent(int slot, const TKelRecord& row, bool update)
{
  if (TKelTable* table = row.Table(); table && slot >= 0 && size_t(slot) < fSlots.size())
    RemoveAt(slot, table, row.RowId(), update);
}

void TSignalManager::RemoveEvent(const QString& action, const TKelRowHandle& row, bool update)
{
  if (TKelTable* table = row.Table.data())
    RemoveAt(FindSlot(action), table, row.RowId, update);
}

inline void TSignalManager::RemoveAt(int slot, TKelTable* table, quint32 row, bool update)
{
  // Without create, a withdrawal never makes a track or revives a stale one. The change is told
  // only if an entry was really there.
  const int track = slot >= 0 ? TrackOf(slot, table, false) : -1;
  const int entry = track >= 0 ? EntryOf(track, row) : -1;
  if (entry < 0)
    return;
  Unlink(entry);
  if (update)
    Changed();
}

void TSignalManager::ClearEvents(const QString& action)
{
  // One action can have a track in several tables; all of them are emptied in one walk and told as
  // one change.
  const int slot = FindSlot(action);
  if (slot >= 0 && UnlinkIf([&](const TEntry& e) { return fTracks[size_t(e.Track)].Slot == slot; }))
    Changed();
}

int TSignalManager::LiveCount(int track) const
{
  // If Gone still equals the table's figure, no row was lost since the last settling and Count is
  // exact. With Gone 2 and the table now at 3, some row went, perhaps not one of ours, so the
  // entries are walked.
  const TTrack& t = fTracks[size_t(track)];
  const TKelTable* table = t.Table.data();
  if (t.Count == 0 || !table)
    return 0;
  if (GoneRows(table) == t.Gone)
    return t.Count;
  int n = 0;
  ForEachEntry([&](const TEntry& e) { n += e.Track == track && table->IsAlive(e.Row); });
  return n;
}

bool TSignalManager::Settle()
{
  bool any = false;
  for (size_t i = 0; i < fTracks.size(); ++i) {
    TTrack& t = fTracks[i];
    const TKelTable* table = t.Table.data();
    if (!table) {
      if (t.Count > 0) {
        ResetTrack(int(i));
        any = true;
      }
      continue;
    }
    const quint32 gone = GoneRows(table);
    if (gone == t.Gone)
      continue;
    if (t.Count > 0)
      any = UnlinkIf([&](const TEntry& e) { return e.Track == int(i) && !table->IsAlive(e.Row); }) || any;
    // Recorded only after the dead entries are dropped, because an equal figure tells LiveCount
    // that Count can be trusted.
    t.Gone = gone;
  }
  return any;
}

// Giving back At is harmless for an empty track: EntryOf reads a missing place as not active, and
// Link grows the vector again.
void TSignalManager::DropGone()
{
  // A deleted row, an emptied or dropped table: its event has nothing to open,
  // and the window's count drops it.
  if (Settle())
    Changed();
  // The memory of a track left empty goes back (it grows again with its table's rows).
  for (TTrack& t : fTracks)
    if (t.Count == 0)
      std::vector<qint32>().swap(t.At);
}

QList<TActiveSignal> TSignalManager::ActiveEvents() const
{
  QList<TActiveSignal> r;
  ForEachEntry([&](const TEntry& e) {
    // Entries may not have been settled since a row went, so each is checked before a handle is
    // made from its table.
    if (EntryLive(e))
      r.append({fSlots[size_t(fTracks[size_t(e.Track)].Slot)], fTracks[size_t(e.Track)].Table.data()->Handle(e.Row)});
  });
  return r;
}

int TSignalManager::ActiveCount() const
{
  // Counted per track: the window asks at every change.
  int n = 0;
  for (size_t i = 0; i < fTracks.size(); ++i)
    n += LiveCount(int(i));
  return n;
}

int TSignalManager::ActiveCount(const QString& action) const
{
  const int slot = FindSlot(action);
  int n = 0;
  if (slot >= 0)
    for (size_t i = 0; i < fTracks.size(); ++i)
      if (fTracks[i].Slot == slot)
        n += LiveCount(int(i));
  return n;
}

bool TSignalManager::IsActive(const QString& action, const TKelRowHandle& row) const
{
  const int slot = row.Table ? FindSlot(action) : -1;
  if (slot < 0)
    return false;
  // FindTrack may return a track left by another table at this address, so its Table is compared
  // before the row id is looked up.
  const int track = FindTrack(slot, row.Table.data());
  return track >= 0 && fTracks[size_t(track)].Table == row.Table && EntryOf(track, row.RowId) >= 0;
}

void TSignalManager::BeginUpdate() { ++fUpdateLevel; }

void TSignalManager::EndUpdate()
{
  // An end without a begin is ignored, so the level cannot go below zero.
  if (fUpdateLevel == 0)
    return;
  if (--fUpdateLevel > 0)
    return;
  // Both flags are taken and reset before anything is called, so a callback that opens its own
  // update starts with nothing held. The change is told before the sound.
  const bool changed = std::exchange(fChangedHeld, false);
  const bool sound = std::exchange(fSoundHeld, false);
  if (changed)
    TellChanged();
  if (sound) {
    if (OnSound)
      OnSound();
    else
      QApplication::beep();
  }
}

inline void TSignalManager::Changed()
{
  if (fUpdateLevel > 0) {
    fChangedHeld = true;
    return;
  }
  TellChanged();
}

void TSignalManager::TellChanged()
{
  if (!OnChanged)
    return;
  // The listener counts: what went since is dropped first, so the count is not walked.
  Settle();
  OnChanged();
}

inline void TSignalManager::Sound(int slot)
{
  // The stamp is set even when the sound is held, so reminders count from it. It is the time of
  // the last CheckReminders, not of this moment.
  if (fLastSound.size() <= size_t(slot))
    fLastSound.resize(size_t(slot) + 1, kNoSound);
  fLastSound[size_t(slot)] = fNowMs;
  if (fUpdateLevel > 0) {
    fSoundHeld = true;
    return;
  }
  if (OnSound)
    OnSound();
  else
    QApplication::beep();
}

void TSignalManager::CheckReminders(qint64 nowMs, const QTime& timeOfDay)
{
  fNowMs = nowMs;
  DropGone();
  for (const TSignalEvent& e : fEvents) {
    const TSignalItemSettings* s = e.Settings;
    const int slot = ActionSlot(e.Action);
    if (fLastSound.size() <= size_t(slot))
      fLastSound.resize(size_t(slot) + 1, kNoSound);
    // The reference stays good through the Sound below, as the vector already reaches this slot
    // and is not resized there.
    qint64& last = fLastSound[size_t(slot)];
    if (!s || !s->Enabled() || !s->ReminderOn() || ActiveCount(e.Action) == 0) {
      // Forgetting the stamp makes the interval start afresh when the action has active rows
      // again.
      last = kNoSound;
      continue;
    }
    if (s->ReminderInterval() < 60) {
      // A repeat under a minute would sound at every tick.
      if (!fShortReminderLogged.contains(s->Name())) {
        fShortReminderLogged.insert(s->Name());
        qWarning().noquote() << "Signal" << s->Name() << "has a reminder of" << s->ReminderInterval()
                             << "s, under a minute: not repeated";
      }
      continue;
    }
    // The stamp is kept while waiting for the start time, so if the interval has passed by then,
    // the first tick from the start on sounds.
    if (s->ReminderStart().isValid() && timeOfDay < s->ReminderStart())
      continue;
    if (last == kNoSound) {
      // Counting starts at the first tick that sees the event.
      last = nowMs;
      continue;
    }
    // The kNoSound case must be handled before this, as subtracting the smallest qint64 would
    // overflow. With an interval of 60 and a stamp of 100000, a tick at 160000 sounds and Sound
    // stamps 160000.
    if (nowMs - last >= qint64(s->ReminderInterval()) * 1000)
      Sound(slot);
  }
}
