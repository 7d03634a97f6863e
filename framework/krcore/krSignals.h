#pragma once

// The signal manager: which browse action's rows raise which signal, with
// the profile's settings item of the signal and its number (its position
// among the signals the user sees).

#include "krVexalMessage.h"
#include "qwParams.h"

#include <QString>

#include <vector>

class TSignalItemSettings;

struct TSignalEvent
{
  QString Action;                     // the browse action whose rows raise the signal
  TSignalItemSettings* Settings = nullptr;  // not owned: the profile's item
  TKelParams Params;                  // rows must match them (none: every row)
  TMessageObserver::TRowChangedEvent Handler;  // decides per row; empty: the framework's own test
  bool Flag = false;                  // the set-up's flag (a reconnection)
  int Number = 0;
  int Separator = 0;                  // 1: a separator before the signal in lists
};

class TSignalManager
{
public:
  static TSignalManager& Instance();

  // One event per action: setting up an action's signal again replaces it.
  void SetupSignal(const QString& action, TSignalItemSettings* settings, const TKelParams& params,
                   TMessageObserver::TRowChangedEvent handler, bool flag, int number, int separator = 0);
  void DeleteEvent(const QString& action);
  const TSignalEvent* Event(const QString& action) const;
  const TSignalEvent* EventByNumber(int number) const;
  const std::vector<TSignalEvent>& Events() const { return fEvents; }
  void Clear() { fEvents.clear(); }

private:
  std::vector<TSignalEvent> fEvents;
};
