/*
 * Keeps a list of actions without nulls or repeats through guarded pointers, so a deleted action
 * drops out by itself, and compares a context's source with the codes of those still alive.
 */
#include "krActionSet.h"

TActionSet::TActionSet(std::initializer_list<TKelContextAction*> actions)
{
  for (TKelContextAction* a : actions)
    Add(a);
}

void TActionSet::Add(TKelContextAction* action)
{
  if (action && !Contains(action))
    fActions.append(action);
}

bool TActionSet::Contains(const TKelContextAction* action) const
{
  // Entries of deleted actions stay in the list as null pointers and are passed over.
  for (const QPointer<TKelContextAction>& a : fActions)
    if (a && a == action)
      return true;
  return false;
}

QList<TKelContextAction*> TActionSet::Actions() const
{
  QList<TKelContextAction*> out;
  for (const QPointer<TKelContextAction>& a : fActions)
    if (a)
      out.append(a.data());
  return out;
}

bool TActionSet::Matches(const IKelContext* context) const { return MatchSource(context, Actions()); }
