#pragma once

// The unified-limit calculator dialogs shown non-modally; their calculations
// come with the risk calculators.

#include "krBaseTransaction.h"

class TdlgBaseVT : public TdlgBaseTE
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgBaseVT(QObject* owner = nullptr);
};

class TdlgPlannedOpsEx : public TdlgBaseVT
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgPlannedOpsEx(QObject* owner = nullptr);
};

class TdlgWdAssetsMultipleCurrs : public TdlgBaseVT
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgWdAssetsMultipleCurrs(QObject* owner = nullptr);
};

class TdlgWdAssetsSingleCurr : public TdlgBaseVT
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgWdAssetsSingleCurr(QObject* owner = nullptr);
};

class TdlgPosByCurr : public TdlgBaseVT
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgPosByCurr(QObject* owner = nullptr);
};

class TdlgTOMProvision : public TdlgBaseVT
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTOMProvision(QObject* owner = nullptr);
};

class TdlgRiskChangeProvision : public TdlgBaseVT
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgRiskChangeProvision(QObject* owner = nullptr);
};

class TdlgDisplayUTL : public TdlgBaseVT
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgDisplayUTL(QObject* owner = nullptr);
};
