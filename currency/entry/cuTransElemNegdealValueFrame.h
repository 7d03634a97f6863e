#pragma once

#include "krTransElemPriceBaseFrame.h"
#include "krTransElemQtyBaseFrame.h"

#include <QPointer>

class TfrmTransElemSettleCode;

// Checks a negotiated deal's value against the VALUE validation rules.
class TfrmTransElemNegdealValue : public TfrmBaseTransElem
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmTransElemNegdealValue(QObject* owner = nullptr);
  void InitializeControls() override;
  bool Validate(TKelParams& params) override;
  // The frame has no controls and stays hidden; its check runs all the same.
  bool ValidatesHidden() const override { return true; }

private:
  QPointer<TfrmTransElemQtyBase> fQuantFrame;
  QPointer<TfrmTransElemPriceBase> fPriceFrame;
  QPointer<TfrmTransElemSettleCode> fSCodeFrame;
};
