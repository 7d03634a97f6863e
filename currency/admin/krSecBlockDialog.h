#pragma once

#include "krSuspUnsuspDialog.h"

class QCheckBox;
class TfrmTransElemLookup;

// Blocking a security for trading (STATUS 'S', or 'N' for trading operations only) and unblocking it ('A').
class TdlgSecBlock : public TdlgBaseTESuspUnsusp
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgSecBlock(QObject* owner = nullptr);
  void GatherParams(TKelParams& params) override;
  void SuspUnsuspChange() override;
  TfrmTransElemLookup* lcSec = nullptr;
  QCheckBox* BlockTrading = nullptr;

protected:
  void FormCreate() override;
};
