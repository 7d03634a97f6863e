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
  const TKelRowHandle h = row.Handle();
  if (!h.IsValid())
    return;
  if (!IsActive(action, h)) {
    fActive.push_back({action, h});
    fIndex.insert(KeyOf(action, h), {h.Table, std::prev(fActive.end())});
    Changed();
  }
  if (sound)
    Sound(action);
}

void TSignalManager::RemoveEvent(const QString& action, const TKelRecord& row, bool update)
{
  RemoveEvent(action, row.Handle(), update);
}

void TSignalManager::RemoveEvent(const QString& action, const TKelRowHandle& row, bool update)
{
  const auto it = row.Table ? fIndex.find(KeyOf(action, row)) : fIndex.end();
  if (it == fIndex.end() || it->Table != row.Table)
    return;
  fActive.erase(it->At);
  fIndex.erase(it);
  if (update)
    Changed();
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

TSignalManager::TActiveKey TSignalManager::KeyOf(const QString& action, const TKelRowHandle& row)
{
  return {action.toUpper(), quintptr(row.Table.data()), row.RowId};
}

void TSignalManager::RebuildIndex()
{
  fIndex.clear();
  for (auto it = fActive.begin(); it != fActive.end(); ++it)
    if (it->Row.Table)
      fIndex.insert(KeyOf(it->Action, it->Row), {it->Row.Table, it});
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
  if (!row.Table)
    return false;
  const auto it = fIndex.constFind(KeyOf(action, row));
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
  fLastSound.insert(action.toUpper(), fNowMs);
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
    if (!s || !s->Enabled() || !s->ReminderOn() || ActiveCount(e.Action) == 0) {
      fLastSound.remove(e.Action.toUpper());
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
    const QString key = e.Action.toUpper();
    const auto last = fLastSound.constFind(key);
    if (last == fLastSound.constEnd()) {
      // Counting starts at the first tick that sees the event.
      fLastSound.insert(key, nowMs);
      continue;
    }
    if (nowMs - *last >= qint64(s->ReminderInterval()) * 1000)
      Sound(e.Action);
  }
}
