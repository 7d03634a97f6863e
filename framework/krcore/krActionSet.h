#pragma once

#include "krActions.h"

// A fixed set of context actions a view's source is matched against (the
// report browsers, the unsettled trades and margin calls). Missing actions
// are left out; the set holds no action alive.
class TActionSet
{
public:
  TActionSet() = default;
  TActionSet(std::initializer_list<TKelContextAction*> actions);
  void Add(TKelContextAction* action);
  // True when the context's source is the code of one of the actions.
  bool Matches(const IKelContext* context) const;
  bool Contains(const TKelContextAction* action) const;
  QList<TKelContextAction*> Actions() const;
  bool IsEmpty() const { return Actions().isEmpty(); }

private:
  QList<QPointer<TKelContextAction>> fActions;
};
