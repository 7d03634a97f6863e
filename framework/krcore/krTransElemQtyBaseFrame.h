#pragma once

#include "krTransElemEditFrame.h"

// A quantity in lots: a whole number above zero.
class TfrmTransElemQtyBase : public TfrmTransElemEdit
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmTransElemQtyBase(QObject* owner = nullptr);
  // The digits of a quantity: the largest a 64-bit count holds whole.
  static constexpr int kQtyDigits = 18;
  qint64 Value() const;  // 0 when not a valid quantity
  void SetValue(qint64 v);

  void GatherParams(TKelParams& params) override;
  bool InputAccepted() const override;
  // A typed text that is no whole number above zero (an empty one is not refused: it asks nothing yet).
  QString Refusal() const override;
};
