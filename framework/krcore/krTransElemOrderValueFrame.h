#pragma once

#include "krTransElemEditFrame.h"

// An amount of money (VALUE by default) with a fixed number of decimals;
// the typed text is parsed as a decimal (never as a float text), must be
// above zero and is sent rounded to the decimals.
class TfrmTransElemOrderValue : public TfrmTransElemEdit
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmTransElemOrderValue(QObject* owner = nullptr);
  int Decimals() const { return fDecimals; }
  void SetDecimals(int d);
  // False when the text is no number above zero.
  bool Value(double& value) const;

  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;
  bool InputAccepted() const override;
  QString Refusal() const override;

private:
  int fDecimals = 2;
};
