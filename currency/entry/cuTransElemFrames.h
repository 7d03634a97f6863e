#pragma once

// The quantity and security input frames of the order and negotiated-deal dialogs
// (found by class name by the algorithmic-order plug-in).

#include "krBaseTransElem.h"

class TfrmTransElemQtyC : public TfrmTransElemQtyBase
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmTransElemQtyC(QObject* owner = nullptr);
};

class TfrmTransElemSecC : public TfrmTransElemEdit
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmTransElemSecC(QObject* owner = nullptr);
};
