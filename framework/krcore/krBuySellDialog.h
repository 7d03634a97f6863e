#pragma once

// The buy/sell transaction dialog: a tab per side above the frames, and the
// dialog's current board, security and side, which it tells every frame in
// the dialog's order of frames whenever one of them changes.

#include "krBaseTransaction.h"
#include "qwData.h"

class QTabBar;

class TdlgBaseTEBuySell : public TdlgBaseTE
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgBaseTEBuySell(QObject* owner = nullptr);

  QTabBar* BuySell() const { return fBuySell; }
  // "B" or "S".
  QString Side() const;
  // Chooses the side's tab and tells the frames when it changed.
  void SetSide(const QString& side);
  // Tab texts ("Buy"/"Sell"; swap dialogs name both legs).
  void SetSideCaptions(const QString& buy, const QString& sell);

  // Told when the side changes; passes it to every frame in order.
  virtual void BuySellChanged(const QString& side);
  // The tabs show the side (descendants mark the selected tab).
  virtual void IndicateBuySell();

  // BUYSELL chooses the tab; after the frames are filled the board,
  // security and side are told to every frame once.
  void DisplayParams(const TKelParams& params) override;
  // The frames' parameters, then BUYSELL of the selected tab.
  void GatherParams(TKelParams& params) override;

  // The dialog's option word (the dgo... bits below), set by descendants in FormCreate.
  unsigned DialogOptions() const { return fDialogOptions; }
  void SetDialogOption(unsigned option, bool on = true)
  {
    fDialogOptions = on ? fDialogOptions | option : fDialogOptions & ~option;
  }
  // The entry moves two positions (a swap's two legs, the two accounts of a complex deal, a transfer or a
  // risk transfer): set by those dialogs, for whatever treats such entries apart.
  static constexpr unsigned dgoTwoPositions = 0x0001;

private:
  QTabBar* fBuySell;
  unsigned fDialogOptions = 0;
  bool fTelling = false;
};

namespace krBuySellDialog {
void Initialization();
void Finalization();
}  // namespace krBuySellDialog
