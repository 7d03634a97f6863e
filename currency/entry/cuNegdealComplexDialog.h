#pragma once

// The complex negotiated-deal dialogs and their counterparty variants.

#include "krBaseTransaction.h"

class TdlgTransNegdealComplex : public TdlgBaseTE
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTransNegdealComplex(QObject* owner = nullptr);
};

class TdlgTransNegdealSwapComplex : public TdlgTransNegdealComplex
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTransNegdealSwapComplex(QObject* owner = nullptr);
};

class TdlgTransNegdealComplexCP : public TdlgTransNegdealComplex
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTransNegdealComplexCP(QObject* owner = nullptr);
};

class TdlgTransNegdealSwapComplexCP : public TdlgTransNegdealSwapComplex
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTransNegdealSwapComplexCP(QObject* owner = nullptr);
};
