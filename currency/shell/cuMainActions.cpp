/*
 * Constructs a handler family, keeping its host only by reference.
 */
#include "cuMainActions.h"

TMainActions::TMainActions(IMainActionsHost& host, const QString& name, QObject* owner) : QObject(owner), fHost(host)
{
  setObjectName(name);
}
