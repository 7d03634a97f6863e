#pragma once

// Limit dialogs found by class name.

#include "krBaseTransaction.h"

class TdlgTransSetFirmLimitInternal : public TdlgBaseTE
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTransSetFirmLimitInternal(QObject* owner = nullptr);
};

class TdlgTransSetUserLimit : public TdlgBaseTE
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTransSetUserLimit(QObject* owner = nullptr);
};
