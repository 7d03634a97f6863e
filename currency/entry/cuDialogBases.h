/*
 * Two thin dialog types whose constructors can be invoked through Qt's meta-object system, given
 * an optional owner.
 */
#pragma once

// Bases of the buy/sell entry dialogs.

#include "krBaseTransaction.h"

class TdlgMarkedBuySell : public TdlgBaseTE
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgMarkedBuySell(QObject* owner = nullptr);
};

class TdlgDualBase : public TdlgBaseTE
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgDualBase(QObject* owner = nullptr);
};
