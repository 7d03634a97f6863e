#pragma once

// Withdrawal and rejection of negotiated deals by condition.

#include "krBaseTransaction.h"

class TdlgTransWdNegdeals : public TdlgBaseTE
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTransWdNegdeals(QObject* owner = nullptr);
};

class TdlgTransRejectNegdeals : public TdlgTransWdNegdeals
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTransRejectNegdeals(QObject* owner = nullptr);
};
