#pragma once

#include "krSuspUnsuspDialog.h"

class TfrmTransElemSec;

// A security's suspension on its board.
class TdlgSecSusp : public TdlgBaseTESuspUnsusp
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgSecSusp(QObject* owner = nullptr);
  TfrmTransElemSec* frmSec = nullptr;

protected:
  void FormCreate() override;
};
