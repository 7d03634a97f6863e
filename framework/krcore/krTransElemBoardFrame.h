#pragma once

#include "krTransElemLookupFrame.h"

// One board of BOARDS, gathered as BOARDID; a board must be chosen.
class TfrmTransElemBoard : public TfrmTransElemLookup
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmTransElemBoard(QObject* owner = nullptr);
  QString Board() const;
  void InitializeControls() override;
};
