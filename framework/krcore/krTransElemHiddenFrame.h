#pragma once

#include "krTransElemEditFrame.h"
#include "krTransElemQtyBaseFrame.h"

#include <QPointer>

// HIDDEN: the part of the order not shown in the book, in lots (empty: none).
class TfrmTransElemHidden : public TfrmTransElemEdit
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmTransElemHidden(QObject* owner = nullptr);
  bool HasValue() const;
  qint64 Value() const;  // 0 when empty or not valid
  // The total (shown plus hidden) under the edit, from the quantity.
  void UpdateOrderBalance(qint64 shownQty);
  // An order re-entered from its remainder: QUANTITY is what is left
  // (BALANCE) less the hidden part, which is used up last; nothing changes
  // without a BALANCE.
  static void UpdateOrderBalance(TKelParams& params);
  QString BalanceText() const;

  void InitializeControls() override;
  void FrameChanged(TfrmBaseTransElem* frame, QWidget* control) override;
  void GatherParams(TKelParams& params) override;
  bool InputAccepted() const override;
  QString Refusal() const override;

private:
  class QLabel* fBalance;
  QPointer<TfrmTransElemQtyBase> fQty;
};
