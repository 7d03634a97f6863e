#include "krSignals.h"

#include <algorithm>

TSignalManager& TSignalManager::Instance()
{
  static TSignalManager m;
  return m;
}

void TSignalManager::SetupSignal(const QString& action, TSignalItemSettings* settings, const TKelParams& params,
                                 TMessageObserver::TRowChangedEvent handler, bool flag, int number, int separator)
{
  DeleteEvent(action);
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
                               [&](const TSignalEvent& e) { return e.Action.compare(action, Qt::CaseInsensitive) == 0; }),
                fEvents.end());
}

const TSignalEvent* TSignalManager::Event(const QString& action) const
{
  for (const TSignalEvent& e : fEvents)
    if (e.Action.compare(action, Qt::CaseInsensitive) == 0)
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
