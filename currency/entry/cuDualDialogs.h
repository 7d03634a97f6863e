/*
 * Four dialog types for orders and negotiated deals, plain and swap, on one common base. Each adds
 * only its own meta-object and a constructor that Qt can invoke by reflection.
 */
#pragma once

// The buy/sell pair order and negotiated-deal dialogs.

#include "cuDialogBases.h"

class TdlgDualOrder : public TdlgDualBase
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgDualOrder(QObject* owner = nullptr);
};

class TdlgDualNegdeal : public TdlgDualBase
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgDualNegdeal(QObject* owner = nullptr);
};

class TdlgDualOrderSwap : public TdlgDualBase
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgDualOrderSwap(QObject* owner = nullptr);
};

class TdlgDualNegdealSwap : public TdlgDualBase
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgDualNegdealSwap(QObject* owner = nullptr);
};
