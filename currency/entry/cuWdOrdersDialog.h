#pragma once

// Withdrawal of orders by condition.

#include "krBaseTransaction.h"

class TdlgTransWdOrders : public TdlgBaseTE
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTransWdOrders(QObject* owner = nullptr);
};
