#pragma once

// A shell: the framework's internal firm-limit dialog, registered by name so that its action opens it, with
// its caption and no fields of its own yet.

#include "krBaseTransaction.h"

class TdlgTransSetFirmLimitInternal : public TdlgBaseTE
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTransSetFirmLimitInternal(QObject* owner = nullptr);
};
