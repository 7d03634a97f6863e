#pragma once

#include "krTransElemChoiceFrame.h"
#include "krTransElemMktLimitVWAPFrame.h"

#include <QPointer>

// What happens to the remainder: IMMCANCEL " " put in the queue, "W"
// withdrawn, "X" all or nothing. With option bit 1 set the frame follows the
// order type: a market order never rests, so "put in the queue" is not offered.
class TfrmTransElemImmCancel : public TfrmTransElemChoice
{
  Q_OBJECT
public:
  static constexpr int kFollowOrderType = 0x1;
  Q_INVOKABLE explicit TfrmTransElemImmCancel(QObject* owner = nullptr);
  void InitializeControls() override;
  void FrameChanged(TfrmBaseTransElem* frame, QWidget* control) override;

private:
  void Follow();
  QPointer<TfrmTransElemMktLimitVWAP> fMktLimit;
};
