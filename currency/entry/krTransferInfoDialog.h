#pragma once

// The additional information of a transfer (its TRANINFO), read-only.

#include "krBaseDialog.h"
#include "qwData.h"

class QPlainTextEdit;

class TdlgTransferInfo : public TdlgBase
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTransferInfo(QObject* owner = nullptr);
  QPlainTextEdit* Info() const { return fInfo; }

protected:
  void keyPressEvent(QKeyEvent* event) override;

private:
  QPlainTextEdit* fInfo;
};

// Shows the row's TRANINFO modally (the initial line when it is empty).
void ShowTransferInfo(QWidget* owner, const TKelRecord& row);
