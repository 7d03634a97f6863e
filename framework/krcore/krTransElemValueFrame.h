#pragma once

#include "krBaseTransElem.h"
#include "krTransElemPriceBaseFrame.h"
#include "krTransElemQtyBaseFrame.h"

#include <QPointer>

// The value of the order: price × lots × lot size, shown, never sent.
class TfrmTransElemValue : public TfrmBaseTransElem
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmTransElemValue(QObject* owner = nullptr);
  QString Text() const;
  // The value; false when price, quantity or lot size is missing.
  bool Value(double& value) const;

  void InitializeControls() override;
  void SecurityChanged(const TKelRecord& security, qint64 orderMethods) override;
  void FrameChanged(TfrmBaseTransElem* frame, QWidget* control) override;

private:
  void Recalculate();
  class QLabel* fLabel;
  class QLabel* fValue;
  TKelRowHandle fSecurity;
  QPointer<TfrmTransElemPriceBase> fPrice;
  QPointer<TfrmTransElemQtyBase> fQty;
};
