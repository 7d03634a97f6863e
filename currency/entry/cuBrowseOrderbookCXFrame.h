#pragma once

// The order book window (registered by the code of the action that opens
// it); it carries the one-click strip.

#include "cuFormat.h"
#include "krBaseBrowse.h"
#include "krPropertySheet.h"
#include "krQuotesBrowse.h"

class QLabel;
class QToolButton;
class TfrTurboOrder;

class TfrBrowseOrderbookCX : public TfrBrowseOrderbook
{
  Q_OBJECT
public:
  explicit TfrBrowseOrderbookCX(QWidget* parent = nullptr);

  TfrTurboOrder* TurboOrder() const { return frmTurboOrder; }
  // No strip on the boards that take no one-click orders.
  bool TurboModeAllowed() const;
  TKelRecord FindSecurity(bool force = false) override;
  // Also gives BUYSELL.TEXT the book's swap texts.
  void MakeQuotes() override;
  bool IsSwap() const { return fIsSwap; }
  // The strip is shown where allowed and the layout asks for it; the best
  // quotes marked likewise.
  void DoLoadExtra(const QDomElement& node) override;
  void DoSaveExtra(QDomElement& node) const override;
  void SetStripVisible(bool on);
  bool StripVisible() const;
  // The caption panel's icon: the book's own, turbo's while turbo is on, the
  // lock's while locked; while turbo is on a click on it locks and unlocks.
  QToolButton* CaptionIcon() const { return fIcon; }
  QWidget* CaptionPanel() const { return fCaption; }
  void UpdateCaption();
  // The strip and the caption take the book's "TurboMode" colour where it has one.
  void UpdateTurboFrame();

  TPropertySheetClass GetPropertySheetClass() const override;
  void InitPropertySheets(TfrPropertySheet* sheet) override;
  void SavePropertySheets(TfrPropertySheet* sheet) override;

protected:
  void ReadyQuotes(const TQuoteIndices& quotes) override;
  void SetupGrid() override;

private:
  void UpdateShortFormats();
  TfrTurboOrder* frmTurboOrder = nullptr;
  QWidget* fCaption = nullptr;
  QToolButton* fIcon = nullptr;
  QLabel* fTitle = nullptr;
  bool fIsSwap = false;
  TBookBuySellText fBuySellTexts;
};
