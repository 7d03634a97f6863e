#pragma once

#include "krSetFlagDialog.h"

class TfrmTransElemId;

// A firm's flag, shown from the chosen firm's FIRMS row at every change of firm.
class TdlgFirmFullCovered : public TdlgTransSetFlag
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgFirmFullCovered(QObject* owner = nullptr);
  void FrameChanged(TfrmBaseTransElem* frame, QWidget* control) override;
  TfrmTransElemId* frmFirm = nullptr;

protected:
  void FormCreate() override;
};
