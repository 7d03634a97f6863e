#include "krClock.h"

#include <algorithm>

void IKrClock::Advance(qint64 ms)
{
  Move(std::max<qint64>(0, ms));
  // Tokens of this moment: a listener removed meanwhile is skipped.
  std::vector<int> tokens;
  tokens.reserve(fListeners.size());
  for (const TListener& l : fListeners)
    tokens.push_back(l.Token);
  for (int token : tokens) {
    auto it =
        std::find_if(fListeners.begin(), fListeners.end(), [token](const TListener& l) { return l.Token == token; });
    if (it == fListeners.end())
      continue;
    const std::function<void()> call = it->Call;  // the listener may remove itself
    call();
  }
}

int IKrClock::AddAdvanceListener(std::function<void()> listener)
{
  if (!listener)
    return 0;
  fListeners.push_back({fNextToken, std::move(listener)});
  return fNextToken++;
}

void IKrClock::RemoveAdvanceListener(int token)
{
  fListeners.erase(
      std::remove_if(fListeners.begin(), fListeners.end(), [token](const TListener& l) { return l.Token == token; }),
      fListeners.end());
}

IKrClock& KrRealClock()
{
  static TKrRealClock clock;
  return clock;
}
