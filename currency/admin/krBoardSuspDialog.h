/*
 * A suspend/unsuspend dialog whose own input is a board frame, null until FormCreate runs.
 */
#pragma once

#include "krSuspUnsuspDialog.h"

class TfrmTransElemBoard;

class TdlgBoardSusp : public TdlgBaseTESuspUnsusp
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgBoardSusp(QObject* owner = nullptr);
  TfrmTransElemBoard* frmBoard = nullptr;

protected:
  void FormCreate() override;
};
