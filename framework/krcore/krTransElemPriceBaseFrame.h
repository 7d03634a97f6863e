#pragma once

#include "krTransElemEditFrame.h"

// A price: a decimal number; the value mode decides whether it may be
// negative (1) or is not entered at all (0).
class TfrmTransElemPriceBase : public TfrmTransElemEdit
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmTransElemPriceBase(QObject* owner = nullptr);
  // The whole digits a price may have: more than a double sent for it keeps exactly are refused.
  static constexpr int kPriceDigits = 12;
  void SetValueMode(int mode) override;
  bool HasValue() const;
  double Value() const;
  void SetValue(double v);

  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;
  bool InputAccepted() const override;
  // A typed text that is no number, or a negative one where none may be.
  QString Refusal() const override;
  void UpdateEnabledState() override;
};
