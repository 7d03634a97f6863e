#pragma once

// A shell: the framework's user cash-limit dialog, registered by name so that its action opens it, with its
// caption and no fields of its own yet.

#include "krBaseTransaction.h"

class TdlgTransSetUserLimit : public TdlgBaseTE
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTransSetUserLimit(QObject* owner = nullptr);
};
