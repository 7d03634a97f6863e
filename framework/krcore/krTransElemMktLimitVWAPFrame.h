#pragma once

#include "krTransElemChoiceFrame.h"

// Limit ("L"), market ("M") or weighted-average ("W") order: MKTLIMIT. The
// weighted-average choice exists only on boards whose order methods have
// omVwapOrders.
class TfrmTransElemMktLimitVWAP : public TfrmTransElemChoice
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmTransElemMktLimitVWAP(QObject* owner = nullptr);
  void SecurityChanged(const TKelRecord& security, qint64 orderMethods) override;
  // True for a market or weighted-average order (no price of its own).
  bool IsMarket() const;
};
