#pragma once

// The one-click strip of the order book: in turbo mode a click on a side
// sends the walked order at once, without a dialog or a confirmation.

#include "cuFormat.h"
#include "krQuotesBrowse.h"
#include "qwDrawButton.h"

#include <QColor>
#include <QLocale>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class IKrClock;
class QCheckBox;
class QLabel;
class QLineEdit;
class QCursor;
class QFontMetrics;
class QPainter;
class QMenu;
class QToolButton;
class TfmBaseMain;
class TfrmTransElemQtyC;

// What turbo mode's timer decides on one tick (times in ms on one clock;
// time-outs in seconds, 0 never fires).
struct TTurboTick
{
  bool Lock = false;  // no input for the lock time-out
  bool Off = false;   // the switch-off time-out passed since switch-on
};
TTurboTick TurboModeTick(qint64 now, qint64 lastInput, qint64 activatedAt, int lockTimeout, int offTimeout);

// |buy - sell| with thousand separators and the given decimals; ">" in front
// when a side lacks the requested volume. Shown whole.
QString TurboSpreadText(double buyPrice, double sellPrice, int decimals, bool enough);

// Where a click on a side goes.
enum TTurboClickPath
{
  tcpDialog,         // the order dialog, filled with the parameters
  tcpNoAccount,      // say there is no default account, then the dialog
  tcpNoDialogClass,  // no dialog answers for the security: nothing is sent, the user is told
  tcpRefused,        // the validators refused it: nothing is sent
  tcpSend            // sent at once, without confirmation
};
struct TTurboClickInput
{
  bool TurboMode = false;
  qint64 Volume = 0;
  QString Account;
  QString DialogClass;  // "?" or empty: none
  int Validation = 0;   // the validators' answer (asked only where it matters)
};
TTurboClickPath TurboClickPath(const TTurboClickInput& in);
// "ORDER", "ORDER_SWAP", "NEGDEAL" or "NEGDEAL_SWAP" (never an operator's "OPR_" name).
QString TurboTransaction(bool otc, bool swap);

// What the user confirms for a one-click order sent through a dialog class: its action for a new entry, a blank,
// its prompt ("enter order").
QString TurboConfirmPrompt(const QString& dialogClass, const TKelParams& params);

// The states a side button is drawn in.
enum TSideButtonState
{
  sbsNormal,
  sbsHot,
  sbsPressed,
  sbsDisabled
};
// A side button's background: its side's colour saturated, darkened toward black when hot (95/100) or
// pressed (90/100).
QColor SideButtonColor(const QColor& sideColor, TSideButtonState state);
// Its text: the side's font colour, grey text when disabled.
QColor SideButtonTextColor(const QColor& fontColor, const QColor& greyText, TSideButtonState state);

// A price cut after the locale's first decimal separator: the integer part with the separator, and the fraction
// (drawn two points larger and bold).
struct TSplitPrice
{
  QString Integer;
  QString Fraction;
};
TSplitPrice SplitPrice(const QString& text, const QLocale& locale);
// The fraction shortened from its end while it is longer than one character and wider than width.
QString FitFraction(const QString& fraction, const QFontMetrics& metrics, int width);
// Draws a split price on the bottom line of rect, toward its right edge or its left.
void DrawSplitPrice(QPainter& painter, const QRect& rect, const QString& text, bool rightAligned);

// The cursor of a book in turbo mode, from the package's resources.
const QCursor& TurboModeCursor();

// One side of the strip and its last walk.
struct TBuySellSide
{
  char Direction = 'S';  // 'S' the sell side (walks the bids), 'B' the buy side (walks the offers)
  TVexalDrawButton* Button = nullptr;
  // Beside the button, toward it: the other price above, the volume the
  // book offers up to the price below.
  QLabel* Upper = nullptr;
  QLabel* Lower = nullptr;
  bool Visible = true;  // the figures have room (at least half a button wide)
  double Price = 0;
  qint64 Quantity = 0;
  double WaPrice = 0;
  bool Valid = false;
  bool Enough = false;
};

class TfrTurboOrder : public QWidget
{
  Q_OBJECT
public:
  explicit TfrTurboOrder(TfrBrowseQuotes* book);
  ~TfrTurboOrder() override;

  void SetSecurity(const TKelRecord& security);
  void UpdateQuotes(const TQuoteIndices& indices);
  void Calculate(bool force = false);
  bool VwapOrder() const;
  // The parameters of a click on one side (the over-the-counter boards make a
  // deal with cpFirm).
  TKelParams BuildOrderParams(const TBuySellSide& side, bool otc, const QString& cpFirm) const;
  void BuySellButtonClick(TBuySellSide& side);

  // ---- turbo mode
  bool TurboMode() const { return fTurboMode; }
  bool TurboLocked() const { return fTurboLocked; }
  void SetTurboMode(bool on);
  void SetTurboLocked(bool locked);
  bool TurboModeAllowedForUser() const;
  // The caption icon of the book while turbo is on: toggles the lock.
  void FrameIconClicked();
  // One tick of turbo mode's timer (every second while on).
  void OnTimer();
  // The clock of the timer and of the double-click guard (null: the real clock).
  void SetClock(IKrClock* clock) { fClock = clock; }
  // Time-outs in seconds; from the profile unless set.
  void SetTimeouts(int lockTimeout, int offTimeout);

  TBuySellSide& SellSide() { return fLeft; }
  TBuySellSide& BuySide() { return fRight; }
  QLineEdit* VolumeEdit() const { return fVolume; }
  QCheckBox* TurboBox() const { return cbTurboMode; }
  QCheckBox* VwapBox() const { return fVwap; }
  QLabel* SpreadBox() const { return fSpread; }
  QWidget* Shadow() const { return fShadow; }
  qint64 OrderQty() const { return fOrderQty; }
  // What Up and Down add to the volume: 100000 on the over-the-counter boards
  // (but for gold), else 1.
  qint64 VolumeStep() const { return fVolumeStep; }
  // Called by the book with its grid font made 2 points larger.
  void SetButtonFont(const QFont& font);
  // The quick volumes as the order dialog's quantity frame offers them for
  // the security; with Ctrl held as the menu opened, a choice adds to the volume.
  QToolButton* QuickButtons() const { return fQuickButtons; }
  QMenu* QuickMenu() const { return fQuickMenu; }
  void PopulateQuickMenu(Qt::KeyboardModifiers modifiers);
  // "Lot size: ..., total: ..." (the hint holds it whole when the label cuts it).
  QLabel* LotSizeLabel() const { return fLotSize; }
  QString LotSizeText() const { return fLotSizeCaption; }
  QString LastMessage() const { return fLastMessage; }
  // Why a side's button is disabled (empty while enabled); also its hint.
  QString DisabledReason(const TBuySellSide& side) const;

protected:
  void hideEvent(QHideEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void UpdateSide(TBuySellSide& side, bool canWalk);
  void PaintSide(TBuySellSide& side);
  void DrawSideButton(QPainter& painter, TBuySellSide& side);
  TfrmTransElemQtyC* QtyFrame();
  void UpdateLotSize();
  void RedrawLotSize();
  void UpdateCursor();
  QColor SideColor(char direction, bool font) const;
  QColor GreyText() const;
  void TurboBoxClicked();
  IKrClock& Clock() const;
  int LockTimeout() const;
  int OffTimeout() const;
  void Tell(const QString& text);
  TfmBaseMain* Main() const;

  QPointer<TfrBrowseQuotes> fBook;
  TQuoteIndices fIndices;
  TKelRecord fSecurity;
  bool fIsSwap = false;
  bool fVwapSupported = false;
  bool fFullAmount = false;
  bool fShowVwapInfo = true;
  qint64 fVolumeStep = 1;
  int fDecimals = 2;
  qint64 fOrderQty = 0;
  TBuySellSide fLeft, fRight;

  QLineEdit* fVolume = nullptr;
  QCheckBox* cbTurboMode = nullptr;
  QCheckBox* fVwap = nullptr;
  QLabel* fSpread = nullptr;
  QLabel* fLotSize = nullptr;
  QString fLotSizeCaption;
  QToolButton* fQuickButtons = nullptr;
  QMenu* fQuickMenu = nullptr;
  Qt::KeyboardModifiers fQuickModifiers;
  TfrmTransElemQtyC* fQtyFrame = nullptr;  // answers the quick volumes
  QPointer<QWidget> fShadow;

  bool fTurboMode = false;
  bool fTurboLocked = false;
  bool fChanging = false;
  qint64 fActivatedAt = 0;
  qint64 fClickTime = 0;
  bool fClicked = false;
  IKrClock* fClock = nullptr;
  int fLockTimeout = -1, fOffTimeout = -1;
  QTimer fTimer;
  QString fLastMessage;
};
