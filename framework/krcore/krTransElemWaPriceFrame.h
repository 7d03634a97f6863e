#pragma once

#include "krBaseTransElem.h"

class QCheckBox;

// The order at the weighted-average price: a check box; the dialog turns it
// into PRICEYIELDENTERTYPE ("W" checked, "P" not).
class TfrmTransElemWaPrice : public TfrmBaseTransElem
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmTransElemWaPrice(QObject* owner = nullptr);
  bool Checked() const;
  void SetChecked(bool c);
  QCheckBox* CheckBox() const { return fBox; }
  // PRICEYIELDENTERTYPE "W" checks the box.
  void DisplayParams(const TKelParams& params) override;

private:
  QCheckBox* fBox;
};
