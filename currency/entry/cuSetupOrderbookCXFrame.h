#pragma once

#include "krPropertySheet.h"

class QButtonGroup;
class QCheckBox;
class QLabel;
class QRadioButton;

// The order book's page of settings: the strip, the best-quote marks and the
// confirmation rule of the book's security for its order dialogs.
class TfrSetupOrderbookCX : public TfrSetupOrderbook
{
  Q_OBJECT
public:
  explicit TfrSetupOrderbookCX(QWidget* parent = nullptr);

  QCheckBox* BuySellButtons() const { return fBuySellButtons; }
  QCheckBox* MarkBestQuotes() const { return fMarkBestQuotes; }
  // 0 default, 1 always, 2 never.
  int SecConfirmation() const;
  void SetSecConfirmation(int item);
  QRadioButton* SecConfirmationButton(int item) const;
  QLabel* TurboModeHint() const { return fHint; }

protected:
  void DoShow() override;

private:
  QCheckBox* fBuySellButtons = nullptr;
  QCheckBox* fMarkBestQuotes = nullptr;
  QButtonGroup* fSecConfirmation = nullptr;
  QLabel* fHint = nullptr;
};
