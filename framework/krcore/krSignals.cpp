#include "krSignals.h"

#include "krSettingsSignals.h"

#include <QApplication>
#include <QDebug>

#include <algorithm>
#include <utility>

namespace {
bool SameAction(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }
}  // namespace

TSignalManager& TSignalManager::Instance()
{
  static TSignalManager m;
  return m;
}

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
  const bool had = !fActive.empty();
  fActive.clear();
  fIndex.clear();
  fLastSound.clear();
  if (had)
    Changed();
}

void TSignalManager::SignalEvent(const QString& action, const TKelRecord& row, bool sound)
{
  TKelTable* table = row.Table();
  if (!row.IsValid() || !table)
    return;
  const int slot = SlotOf(action);
  const TActiveKey key{slot, quintptr(table), row.RowId()};
  const auto it = fIndex.find(key);
  if (it == fIndex.end() || it->Table != table) {
    // A key left by a table since gone at the same address is the new row's now.
    if (it != fIndex.end())
      Erase(it);
    const TKelRowHandle h = row.Handle();
    fActive.push_back({action, h, slot});
    fIndex.insert(key, {h.Table, std::prev(fActive.end())});
    Changed();
  }
  if (sound)
    Sound(action);
}

void TSignalManager::RemoveEvent(const QString& action, const TKelRecord& row, bool update)
{
  TKelTable* table = row.Table();
  const int slot = table ? FindSlot(action) : -1;
  const auto it = slot >= 0 ? fIndex.find({slot, quintptr(table), row.RowId()}) : fIndex.end();
  if (it == fIndex.end() || it->Table != table)
    return;
  Erase(it);
  if (update)
    Changed();
}

void TSignalManager::RemoveEvent(const QString& action, const TKelRowHandle& row, bool update)
{
  const int slot = row.Table ? FindSlot(action) : -1;
  const auto it = slot >= 0 ? fIndex.find({slot, quintptr(row.Table.data()), row.RowId}) : fIndex.end();
  if (it == fIndex.end() || it->Table != row.Table)
    return;
  Erase(it);
  if (update)
    Changed();
}

void TSignalManager::Erase(QHash<TActiveKey, TIndexed>::iterator at)
{
  fActive.erase(at->At);
  fIndex.erase(at);
}

void TSignalManager::ClearEvents(const QString& action)
{
  const auto before = fActive.size();
  fActive.remove_if([&](const TActive& a) { return SameAction(a.Action, action); });
  if (fActive.size() != before) {
    RebuildIndex();
    Changed();
  }
}

void TSignalManager::DropGone()
{
  // A deleted row, an emptied or dropped table: its event has nothing to open.
  fActive.remove_if([](const TActive& a) { return !a.Row.IsValid(); });
  RebuildIndex();
}

int TSignalManager::FindSlot(const QString& action) const
{
  for (size_t i = 0; i < fSlots.size(); ++i)
    if (SameAction(fSlots[i], action))
      return int(i);
  return -1;
}

int TSignalManager::SlotOf(const QString& action)
{
  const int slot = FindSlot(action);
  if (slot >= 0)
    return slot;
  fSlots.push_back(action);
  return int(fSlots.size() - 1);
}

void TSignalManager::RebuildIndex()
{
  fIndex.clear();
  for (auto it = fActive.begin(); it != fActive.end(); ++it)
    if (it->Row.Table)
      fIndex.insert({it->Slot, quintptr(it->Row.Table.data()), it->Row.RowId}, {it->Row.Table, it});
}

QList<TActiveSignal> TSignalManager::ActiveEvents() const
{
  QList<TActiveSignal> r;
  for (const TActive& a : fActive)
    if (a.Row.IsValid())
      r.append({a.Action, a.Row});
  return r;
}

int TSignalManager::ActiveCount() const
{
  return int(std::count_if(fActive.begin(), fActive.end(), [](const TActive& a) { return a.Row.IsValid(); }));
}

int TSignalManager::ActiveCount(const QString& action) const
{
  return int(std::count_if(fActive.begin(), fActive.end(),
                           [&](const TActive& a) { return a.Row.IsValid() && SameAction(a.Action, action); }));
}

bool TSignalManager::IsActive(const QString& action, const TKelRowHandle& row) const
{
  const int slot = row.Table ? FindSlot(action) : -1;
  if (slot < 0)
    return false;
  const auto it = fIndex.constFind({slot, quintptr(row.Table.data()), row.RowId});
  return it != fIndex.constEnd() && it->Table == row.Table;
}

void TSignalManager::BeginUpdate() { ++fUpdateLevel; }

void TSignalManager::EndUpdate()
{
  if (fUpdateLevel == 0)
    return;
  if (--fUpdateLevel > 0)
    return;
  const bool changed = std::exchange(fChangedHeld, false);
  const bool sound = std::exchange(fSoundHeld, false);
  if (changed && OnChanged)
    OnChanged();
  if (sound) {
    if (OnSound)
      OnSound();
    else
      QApplication::beep();
  }
}

void TSignalManager::Changed()
{
  if (fUpdateLevel > 0) {
    fChangedHeld = true;
    return;
  }
  if (OnChanged)
    OnChanged();
}

void TSignalManager::Sound(const QString& action)
{
  fLastSound.insert(SlotOf(action), fNowMs);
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
    const int slot = SlotOf(e.Action);
    if (!s || !s->Enabled() || !s->ReminderOn() || ActiveCount(e.Action) == 0) {
      fLastSound.remove(slot);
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
    if (s->ReminderStart().isValid() && timeOfDay < s->ReminderStart())
      continue;
    const auto last = fLastSound.constFind(slot);
    if (last == fLastSound.constEnd()) {
      // Counting starts at the first tick that sees the event.
      fLastSound.insert(slot, nowMs);
      continue;
    }
    if (nowMs - *last >= qint64(s->ReminderInterval()) * 1000)
      Sound(e.Action);
  }
}
