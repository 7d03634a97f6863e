/*
 * Runs a strip on an order book that prices a typed volume on both sides and turns one click into
 * an order. The security, the volume and the quotes lead to Calculate, which walks the book for
 * each side and enables its button; a click then builds the parameters, and TurboClickPath decides
 * between sending at once, opening the dialog and stopping. In turbo mode a one-second timer locks
 * the book after idle time and ends the mode after its own timeout. While locked, a shadow widget
 * covers the book and the click handler refuses to act.
 */
#include "cuTurboOrderFrame.h"

#include "cuBrowseOrderbookCXFrame.h"
#include "cuMainForm.h"
#include "cuOTCT.h"
#include "cuSettings.h"
#include "cuShellActionNames.h"
#include "cuTransElemQtyCFrame.h"
#include "krBaseTransElem.h"
#include "krClassRegistry.h"
#include "krClock.h"
#include "krConsts.h"
#include "krDialogService.h"
#include "krDovrManager.h"
#include "krIdleMonitor.h"
#include "krMarketTables.h"
#include "krTranslateClasses.h"
#include "krTranslateConst.h"
#include "qwDrawButton.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDomElement>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QRadioButton>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Goes out as CPFIRMID when the board is over-the-counter; orders on other boards carry no such
// field.
const QString kCounterpartyFirm = QStringLiteral("WPL000100000");
// The bit SetSecurity looks for in a board's order methods before it enables the VWAP box.
constexpr qint64 kVwapOrderMethod = 0x1000000;

// The greyed snapshot over a locked book; it takes every click.
class TShadowPanel : public QWidget
{
public:
  // top: a panel along the target's top edge that stays uncovered (the caption with its icon).
  TShadowPanel(QWidget* target, int opacity, QColor blend, QWidget* top = nullptr)
      : QWidget(target), fOpacity(opacity), fBlend(blend), fTop(top)
  {
    setCursor(Qt::ForbiddenCursor);
    // No layout manages the panel, so it has to watch the target's resize events to keep covering
    // it.
    target->installEventFilter(this);
    Refresh();
  }
  void Refresh()
  {
    // Cover comes first because its geometry is the area grabbed. The panel is hidden during the
    // grab, or the snapshot would contain the panel itself and grow darker with each refresh.
    Cover();
    hide();
    fSnapshot = parentWidget()->grab(geometry());
    show();
    raise();
    update();
  }

protected:
  // A book made larger keeps no corner uncovered: the size follows at once,
  // the snapshot once the book has laid itself out again.
  bool eventFilter(QObject* watched, QEvent* e) override
  {
    if (watched == parentWidget() && e->type() == QEvent::Resize) {
      Cover();
      // The filter sees the resize before the book handles it, so a direct grab would picture the
      // old layout. With the panel as context, the queued call is dropped if the panel is deleted
      // first.
      QMetaObject::invokeMethod(
          this, [this] { Refresh(); }, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, e);
  }
  void paintEvent(QPaintEvent*) override
  {
    QPainter p(this);
    // Shows wherever the snapshot is still smaller than the panel, between a resize and the queued
    // Refresh.
    p.fillRect(rect(), palette().color(QPalette::Window));
    p.drawPixmap(0, 0, fSnapshot);
    QColor c = fBlend;
    // Alpha runs from 0 to 255, so the 128 passed by SetTurboLocked mixes the blend colour about
    // half and half with the snapshot.
    c.setAlpha(fOpacity);
    p.fillRect(rect(), c);
  }
  // Accepting ends the event here; an ignored mouse event would travel on to the parent, which is
  // the book being locked.
  void mousePressEvent(QMouseEvent* e) override { e->accept(); }
  void mouseReleaseEvent(QMouseEvent* e) override { e->accept(); }
  void mouseDoubleClickEvent(QMouseEvent* e) override { e->accept(); }

private:
  void Cover()
  {
    QWidget* target = parentWidget();
    // QRect::bottom() is the last row inside the rectangle, hence the one added: a caption at 0
    // that is 20 high has bottom 19, and the panel starts at 20. A hidden or already destroyed
    // caption gives 0, so the whole target is covered.
    const int top = fTop && fTop->isVisible() ? fTop->geometry().bottom() + 1 : 0;
    setGeometry(target->rect().adjusted(0, top, 0, 0));
    raise();
  }
  int fOpacity;
  QColor fBlend;
  QPointer<QWidget> fTop;
  QPixmap fSnapshot;
};

}  // namespace

// Times are in milliseconds and timeouts in seconds; a timeout of zero or less switches its check
// off. The two limits differ at the edge: with both at 10, Lock is due at exactly 10000 ms of idle
// time, Off only from 10001 ms after activation. Both can be due in one tick. The cast comes
// before the multiplication, so a large timeout does not overflow an int.
TTurboTick TurboModeTick(qint64 now, qint64 lastInput, qint64 activatedAt, int lockTimeout, int offTimeout)
{
  TTurboTick t;
  t.Lock = lockTimeout > 0 && now - lastInput >= qint64(lockTimeout) * 1000;
  // Counted from switch-on, whatever the user did since.
  t.Off = offTimeout > 0 && now - activatedAt > qint64(offTimeout) * 1000;
  return t;
}

QString TurboSpreadText(double buyPrice, double sellPrice, int decimals, bool enough)
{
  // The sign is dropped, so a crossed book shows a positive figure too. Prices 74.50 and 74.25
  // with two decimals give 0.25, or >0.25 when a side cannot fill the volume.
  const QString number = QLocale().toString(std::fabs(buyPrice - sellPrice), 'f', decimals);
  return enough ? number : QLatin1Char('>') + number;
}

// The order of the tests matters. A missing dialog class stops the click in either mode; without
// turbo mode or a volume the dialog opens, whatever the account; only a turbo click with a volume
// gets as far as the account and then the validation result.
TTurboClickPath TurboClickPath(const TTurboClickInput& in)
{
  if (in.DialogClass.isEmpty() || in.DialogClass == QLatin1String("?"))
    return tcpNoDialogClass;
  if (!in.TurboMode || in.Volume <= 0)
    return tcpDialog;
  if (in.Account.isEmpty())
    return tcpNoAccount;
  return in.Validation == kValidationAccepted ? tcpSend : tcpRefused;
}

QString TurboTransaction(bool otc, bool swap)
{
  // The two choices are independent: an over-the-counter swap gives NEGDEAL_SWAP, a plain order
  // gives ORDER.
  return QLatin1String(otc ? "NEGDEAL" : "ORDER") + QLatin1String(swap ? "_SWAP" : "");
}

QString TurboConfirmPrompt(const QString& dialogClass, const TKelParams& params)
{
  // A dialog class that is not registered gives an empty prompt.
  const TMetaClass* meta = TClassRegistry::Instance().Find(dialogClass);
  return meta ? JoinConfirmation(meta->ConfirmAction(dmNew), meta->ConfirmPrompt(params)) : QString();
}

QColor SideButtonColor(const QColor& sideColor, TSideButtonState state)
{
  const QColor c = Saturate(sideColor, 2);
  // A disabled button shares the normal background; what sets it apart is the grey from
  // SideButtonTextColor.
  switch (state) {
  case sbsHot:
    return CombineColors(c, Qt::black, 95, 100);
  case sbsPressed:
    return CombineColors(c, Qt::black, 90, 100);
  default:
    return c;
  }
}

QColor SideButtonTextColor(const QColor& fontColor, const QColor& greyText, TSideButtonState state)
{
  return state == sbsDisabled ? greyText : fontColor;
}

TSplitPrice SplitPrice(const QString& text, const QLocale& locale)
{
  // The separator stays with the integer part: with a point as separator, "74.25" splits into
  // "74." and "25". Text without one is all integer part, and the fraction is empty.
  const QString separator = locale.decimalPoint();
  const qsizetype at = separator.isEmpty() ? -1 : text.indexOf(separator);
  if (at < 0)
    return {text, QString()};
  return {text.left(at + separator.size()), text.mid(at + separator.size())};
}

QString FitFraction(const QString& fraction, const QFontMetrics& metrics, int width)
{
  QString f = fraction;
  // Digits are cut from the end, not rounded. The last one stays even if it is too wide, and an
  // empty fraction comes back as it is.
  while (f.size() > 1 && metrics.horizontalAdvance(f) > width)
    f.chop(1);
  return f;
}

void DrawSplitPrice(QPainter& painter, const QRect& rect, const QString& text, bool rightAligned)
{
  const TSplitPrice split = SplitPrice(text, QLocale());
  const QFont normal = painter.font();
  QFont big = normal;
  // Qt reports a point size of -1 for a font set in pixels, so such a font is enlarged by pixels
  // instead.
  if (normal.pointSizeF() > 0)
    big.setPointSizeF(normal.pointSizeF() + 2);
  else
    big.setPixelSize(normal.pixelSize() + 3);
  big.setBold(true);
  const QFontMetrics normalMetrics(normal), bigMetrics(big);
  const int flags = Qt::AlignBottom | Qt::TextSingleLine;
  const int integerWidth = normalMetrics.horizontalAdvance(split.Integer);
  // The integer part stands a pixel higher than the larger fraction.
  QRect integerRect = rect.adjusted(0, 0, 0, -1);
  QRect fractionRect = rect;
  // Right-aligned, the fraction goes first, because its width after fitting decides where the
  // integer part ends. With the right edge at 99 and a fraction 20 wide, the integer part ends at
  // 78 and one column stays free between them. Left-aligned, the integer part's width is known at
  // once and it goes first.
  if (rightAligned) {
    fractionRect.setLeft(rect.left() + integerWidth);
    const QString fraction = FitFraction(split.Fraction, bigMetrics, fractionRect.width());
    painter.setFont(big);
    painter.drawText(fractionRect, flags | Qt::AlignRight, fraction);
    integerRect.setRight(rect.right() - bigMetrics.horizontalAdvance(fraction) - 1);
    painter.setFont(normal);
    painter.drawText(integerRect, flags | Qt::AlignRight, split.Integer);
  } else {
    painter.setFont(normal);
    painter.drawText(integerRect, flags | Qt::AlignLeft, split.Integer);
    fractionRect.setLeft(rect.left() + integerWidth + 1);
    const QString fraction = FitFraction(split.Fraction, bigMetrics, fractionRect.width());
    painter.setFont(big);
    painter.drawText(fractionRect, flags | Qt::AlignLeft, fraction);
  }
  // The caller's font is put back, since the painter goes on being used after this call.
  painter.setFont(normal);
}

namespace {

// A figure beside a button, its number split as the button's price is.
class TSplitPriceLabel : public QLabel
{
public:
  using QLabel::QLabel;

protected:
  void paintEvent(QPaintEvent*) override
  {
    QPainter p(this);
    // DrawSplitPrice takes both pen and font from the painter, so the label's own must be set
    // first.
    p.setPen(palette().color(foregroundRole()));
    p.setFont(font());
    DrawSplitPrice(p, contentsRect(), text(), bool(alignment() & Qt::AlignRight));
  }
};

// A message of the strip, as its language section left it.
QString StripText(const QObject* strip, const char* name) { return strip->property(name).toString(); }

// A side button's caption: the pair of legs for a swap, else the button's own translated caption.
QString StripSideCaption(const QObject* strip, char direction, bool swap)
{
  if (swap)
    return StripText(strip, direction == 'S' ? "SwapSell" : "SwapBuy");
  return StripText(strip, direction == 'S' ? "SpotSell" : "SpotBuy");
}

}  // namespace

TfrTurboOrder::TfrTurboOrder(TfrBrowseQuotes* book) : QWidget(book), fBook(book)
{
  setObjectName(QStringLiteral("frmTurboOrder"));
  // The letters must be set before anything is priced or painted: they go out as BUYSELL and also
  // choose the quotes, colours and captions of each side.
  fLeft.Direction = 'S';
  fRight.Direction = 'B';
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(4, 2, 4, 2);
  auto* caption = new QLabel(QStringLiteral("Quantity:"), this);
  caption->setObjectName(QStringLiteral("OrderValue"));
  fVolume = new QLineEdit(this);
  fVolume->setObjectName(QStringLiteral("neOrderValue"));
  fVolume->setMaxLength(10);
  fVolume->setToolTip(QStringLiteral("Volume of the order, lots"));
  cbTurboMode = new QCheckBox(QStringLiteral("Turbo"), this);
  cbTurboMode->setObjectName(QStringLiteral("cbTurboMode"));
  cbTurboMode->setToolTip(
      QStringLiteral("Quick entry mode, without displaying order entry dialog and WITHOUT ANY CONFIRMATIONS"));
  fVwap = new QCheckBox(QStringLiteral("VWAP"), this);
  fVwap->setObjectName(QStringLiteral("VwapMode"));
  fVwap->setToolTip(QStringLiteral("\"Volume weighted average price\" or \"Limit\" order type"));
  for (TBuySellSide* side : {&fLeft, &fRight}) {
    const bool sell = side == &fLeft;
    side->Upper = new TSplitPriceLabel(this);
    side->Upper->setObjectName(QLatin1String(sell ? "SellPrice" : "BuyPrice"));
    side->Lower = new TSplitPriceLabel(this);
    side->Lower->setObjectName(QLatin1String(sell ? "SellQuantity" : "BuyQuantity"));
    side->Lower->setAutoFillBackground(true);
    for (QLabel* l : {side->Upper, side->Lower}) {
      l->setAlignment((sell ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
      l->setMinimumWidth(0);
      // An ignored width lets the layout squeeze a figure below its text instead of widening the
      // strip; resizeEvent then blanks one that has become too narrow.
      l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
  }
  for (TBuySellSide* side : {&fLeft, &fRight}) {
    const bool sell = side == &fLeft;
    side->Button = new TVexalDrawButton(this);
    side->Button->setText(QLatin1String(sell ? "Sell" : "Buy"));
    side->Button->setObjectName(QLatin1String(sell ? "SellButton" : "BuyButton"));
    side->Button->setToolTip(QLatin1String(sell ? "Sell order price" : "Buy order price"));
    side->Button->SetPadding(0);
    // The side is captured as a pointer to fLeft or fRight, both members of the strip, so it does
    // not depend on the loop variable.
    side->Button->OnDrawItem = [this, side](QPainter& p, const QRect&, TVexalDrawButton*) { DrawSideButton(p, *side); };
  }
  fSpread = new QLabel(this);
  fSpread->setObjectName(QStringLiteral("Spread"));
  fSpread->setToolTip(QStringLiteral("Price spread"));
  fSpread->setAlignment(Qt::AlignCenter);
  fSpread->setAutoFillBackground(true);
  fSpread->hide();
  fQuickButtons = new QToolButton(this);
  fQuickButtons->setObjectName(QStringLiteral("QuickButtons"));
  fQuickButtons->setArrowType(Qt::DownArrow);
  fQuickButtons->setToolTip(QStringLiteral("Volume of the order, currency"));
  fQuickButtons->setFocusPolicy(Qt::NoFocus);
  fQuickMenu = new QMenu(this);
  fQuickMenu->setObjectName(QStringLiteral("QuickMenu"));
  connect(fQuickButtons, &QToolButton::clicked, this, [this] {
    // The keys are read as the menu opens and kept, because the entry is picked later, when Ctrl
    // may have been released.
    PopulateQuickMenu(QGuiApplication::queryKeyboardModifiers());
    fQuickMenu->popup(fQuickButtons->mapToGlobal(QPoint(0, fQuickButtons->height())));
  });
  fLotSize = new QLabel(QStringLiteral("Lot size: %s, total: %s %s"), this);
  fLotSize->setObjectName(QStringLiteral("LotSize"));
  fLotSize->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto* top = new QHBoxLayout;
  top->addWidget(caption);
  top->addWidget(fVolume);
  top->addWidget(fQuickButtons);
  top->addWidget(cbTurboMode);
  top->addWidget(fVwap);
  top->addStretch(1);
  grid->addLayout(top, 0, 0, 1, 5);
  grid->addWidget(fLeft.Upper, 1, 0);
  grid->addWidget(fLeft.Lower, 2, 0);
  grid->addWidget(fLeft.Button, 1, 1, 2, 1);
  grid->addWidget(fSpread, 1, 2, 2, 1);
  grid->addWidget(fRight.Button, 1, 3, 2, 1);
  grid->addWidget(fRight.Upper, 1, 4);
  grid->addWidget(fRight.Lower, 2, 4);
  grid->addWidget(fLotSize, 3, 0, 1, 5);
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(4, 1);
  fVolume->installEventFilter(this);
  // Both stay off until UpdateSide finds a price to offer.
  fLeft.Button->setEnabled(false);
  fRight.Button->setEnabled(false);
  // A focused side would send on Space or Enter, also from under the lock.
  fLeft.Button->setFocusPolicy(Qt::NoFocus);
  fRight.Button->setFocusPolicy(Qt::NoFocus);

  // The strip's messages, in the language chosen with its captions ([TurboOrder]); the side captions and the lot
  // size's prompt are kept as translated.
  for (const auto& [name, text] :
       {std::pair{"NoDefaultAccount", "No default account specified. Use \"Data Sets\" dialog to configure default "
                                      "account."},
        std::pair{"NoEntryDialog", "No entry dialog for this security: nothing was sent."},
        std::pair{"TurboModeWarning", "Turbo mode activated"},
        std::pair{"TurboModeHint", "NO ORDER CONFIRMATIONS ARE REQUESTED IN TURBO MODE!\r\n\r\nYou can setup automatic "
                                   "orderbook lock and turbo mode off timeouts on the page \"Adv. Options\" of the "
                                   "\"Options\" dialog."},
        std::pair{"DoNotShowAgain", "Do not show this message again"},
        std::pair{"WaPriceHint", "Weighted average price for order volume"},
        std::pair{"QuantityHint", "Maximum volume for order price"},
        std::pair{"LimitPriceHint", "Maximum price for order volume"}, std::pair{"SwapSell", "Buy/Sell"},
        std::pair{"SwapBuy", "Sell/Buy"}, std::pair{"NoOrderRight", "Your role may not enter orders"},
        std::pair{"NoVolume", "Type the order volume in lots"}, std::pair{"NoBids", "No bids in the book"},
        std::pair{"NoOffers", "No offers in the book"}})
    setProperty(name, QString::fromUtf8(text));
  // The messages are stored as properties before this call, so that it can replace them with
  // translated ones.
  TranslateClassSections(this);
  cbTurboMode->setEnabled(TurboModeAllowedForUser());
  // A role that may not enter orders is told so by the box it cannot check.
  if (TfmMain* main = Main(); main && !main->ActionAccessible(ShellAction::OrderFromMenu))
    cbTurboMode->setToolTip(StripText(this, "NoOrderRight"));
  // Copied after the translation and before the first calculation, because UpdateSide overwrites
  // the hints and captions and takes the originals from these properties.
  setProperty("SellHint", fLeft.Button->toolTip());
  setProperty("BuyHint", fRight.Button->toolTip());
  setProperty("SpotSell", fLeft.Button->text());
  setProperty("SpotBuy", fRight.Button->text());
  setProperty("LotSizePrompt", fLotSize->text());
  // The label held the prompt with its placeholders just for the translation; UpdateLotSize fills
  // in the real text.
  fLotSize->clear();

  // textChanged also fires when code sets the text, so the quick menu and the arrow keys get their
  // recalculation through here.
  connect(fVolume, &QLineEdit::textChanged, this, [this] {
    UpdateLotSize();
    Calculate(false);
  });
  // clicked is not emitted by setChecked, so unticking the box in SetSecurity does not start a
  // calculation halfway through.
  connect(fVwap, &QCheckBox::clicked, this, [this] { Calculate(true); });
  connect(cbTurboMode, &QCheckBox::clicked, this, &TfrTurboOrder::TurboBoxClicked);
  connect(fLeft.Button, &QAbstractButton::clicked, this, [this] { BuySellButtonClick(fLeft); });
  connect(fRight.Button, &QAbstractButton::clicked, this, [this] { BuySellButtonClick(fRight); });
  fTimer.setInterval(1000);
  connect(&fTimer, &QTimer::timeout, this, &TfrTurboOrder::OnTimer);
  // Asked for now so that the idle monitor exists before OnTimer reads its last input time.
  TIdleMonitor::Instance();
}

TfrTurboOrder::~TfrTurboOrder() = default;

TfmMain* TfrTurboOrder::Main() const { return qobject_cast<TfmMain*>(TfmBaseMain::MainForm()); }

// By default this is the idle monitor's clock, so that the activation time and the last input time
// compared in OnTimer share one time base.
IKrClock& TfrTurboOrder::Clock() const { return fClock ? *fClock : TIdleMonitor::Instance().Clock(); }

bool TfrTurboOrder::TurboModeAllowedForUser() const
{
  TfmMain* main = Main();
  return main && !main->IsAdministrator() && main->ActionAccessible(ShellAction::OrderFromMenu);
}

void TfrTurboOrder::SetTimeouts(int lockTimeout, int offTimeout)
{
  fLockTimeout = lockTimeout;
  fOffTimeout = offTimeout;
}

int TfrTurboOrder::LockTimeout() const
{
  // A value of zero or more given to SetTimeouts wins over the profile; a negative one leaves the
  // choice to the profile. Without a profile the result is 0, which TurboModeTick takes as no
  // locking.
  if (fLockTimeout >= 0)
    return fLockTimeout;
  TCXProfile* p = Settings() ? Settings()->GetProfile() : nullptr;
  return p ? p->TurboModeLockTimeout() : 0;
}

int TfrTurboOrder::OffTimeout() const
{
  // Same precedence as for the lock. The profile is read at each tick, so a changed option also
  // applies to a mode already switched on.
  if (fOffTimeout >= 0)
    return fOffTimeout;
  TCXProfile* p = Settings() ? Settings()->GetProfile() : nullptr;
  return p ? p->TurboModeOffTimeout() : 0;
}

void TfrTurboOrder::SetSecurity(const TKelRecord& security)
{
  fSecurity = security;
  TfmMain* main = Main();
  const QString board = security.IsValid() ? security.AsString(QStringLiteral("SECBOARD")) : QString();
  fIsSwap = security.IsValid() && main && main->GetInstrumentType(security) == QLatin1String("W");
  // Two decimals are assumed when the security's table has no DECIMALS column.
  fDecimals = security.IsValid() && security.Table()->FindColumn(QStringLiteral("DECIMALS"))
                  ? security.Value(QStringLiteral("DECIMALS")).toInt()
                  : 2;
  // A swap cannot be a VWAP order, whatever its board offers.
  fVwapSupported = !fIsSwap && main && (main->GetBoardOrderMethods(board) & kVwapOrderMethod);
  fFullAmount = board == QLatin1String("OTCF");
  const bool showVwap = !IsOTCT(board) && board != QLatin1String("SDBP");
  fShowVwapInfo = showVwap;
  // Over-the-counter volumes go in round amounts, but for gold.
  const QString rowBoard =
      !board.isEmpty() || !security.IsValid() ? board : security.AsString(QStringLiteral("BOARDID"));
  // This is the step of the arrow keys in the volume field: 100000 on an over-the-counter board, 1
  // elsewhere and for XAU. BOARDID stands in for an empty SECBOARD in this test alone.
  fVolumeStep = IsOTCT(rowBoard) && !(security.IsValid() && security.Table()->FindColumn(QStringLiteral("ASSET")) &&
                                      security.AsString(QStringLiteral("ASSET")) == QLatin1String("XAU"))
                    ? 100000
                    : 1;
  fLeft.Button->setText(StripSideCaption(this, 'S', fIsSwap));
  fRight.Button->setText(StripSideCaption(this, 'B', fIsSwap));
  fVwap->setEnabled(fVwapSupported);
  fVwap->setVisible(showVwap);
  // A tick left from the previous security must not survive. It goes before Calculate, which reads
  // the box and the flags set above.
  if (!fVwapSupported)
    fVwap->setChecked(false);
  UpdateLotSize();
  Calculate(true);
}

TfrmTransElemQtyC* TfrTurboOrder::QtyFrame()
{
  // The order dialog's quantity frame knows the quick volumes and units of a security.
  if (!fQtyFrame) {
    // Made on first use and kept hidden, since it serves for lookups alone; as a child it is
    // deleted with the strip.
    fQtyFrame = new TfrmTransElemQtyC(this);
    fQtyFrame->hide();
  }
  return fQtyFrame;
}

void TfrTurboOrder::PopulateQuickMenu(Qt::KeyboardModifiers modifiers)
{
  fQuickMenu->clear();
  fQuickModifiers = modifiers;
  // Without a security the menu stays empty.
  if (!fSecurity.IsValid())
    return;
  for (int i = 0; i < TfrmTransElemQtyA::kQuickButtons; ++i) {
    QString caption;
    qint64 lots = 0;
    // A quick volume the security does not have is skipped, so the menu can be shorter than
    // kQuickButtons.
    if (!QtyFrame()->QuickButtonFor(fSecurity, i, caption, lots))
      continue;
    QAction* a = fQuickMenu->addAction(caption);
    connect(a, &QAction::triggered, this, [this, lots] {
      bool ok = false;
      // Group separators are removed because toLongLong would fail on them. With 5 typed and an
      // entry of 10 lots, Ctrl gives 15 and a plain choice 10; an empty or unreadable field counts
      // as nothing typed and gives 10 either way.
      const qint64 typed = fVolume->text().trimmed().remove(QLocale().groupSeparator()).toLongLong(&ok);
      // Ctrl held as the menu opened adds to what is typed.
      const qint64 next = (fQuickModifiers & Qt::ControlModifier) && ok ? typed + lots : lots;
      fVolume->setText(QString::number(next));
      fVolume->setCursorPosition(int(fVolume->text().size()));
    });
  }
}

void TfrTurboOrder::UpdateLotSize()
{
  fLotSizeCaption.clear();
  if (fSecurity.IsValid()) {
    const TFixed lot = TSecuritiesTable::LotSize(fSecurity);
    const QString units = QtyFrame()->AssetUnits(fSecurity);
    bool ok = false;
    const qint64 typed = fVolume->text().trimmed().remove(QLocale().groupSeparator()).toLongLong(&ok);
    // Lots times lot size, in fixed point: 5 typed with a lot of 1000 gives 5000. An empty,
    // negative or unreadable volume gives a total of 0, so the lot size itself is still shown.
    const TFixed total = lot * TFixed::FromMantissa(ok && typed > 0 ? typed : 0, 0);
    const QString face = fSecurity.Table()->FindColumn(QStringLiteral("FACEUNIT"))
                             ? fSecurity.AsString(QStringLiteral("FACEUNIT"))
                             : QString();
    // Trimmed because an empty face unit leaves the prompt's last space hanging.
    fLotSizeCaption =
        Format(StripText(this, "LotSizePrompt"), {QLocale().toString(lot.ToDouble(), 'g', 15) + units,
                                                  QLocale().toString(total.ToDouble(), 'f', 0) + units, face})
            .trimmed();
  }
  RedrawLotSize();
}

void TfrTurboOrder::RedrawLotSize()
{
  // Shortened from the full caption each time, so that a widened strip gets its text back. Before
  // the layout has given the label a width, the full text is set; the hint carries it only when
  // something was cut.
  const QString shown =
      fLotSize->fontMetrics().elidedText(fLotSizeCaption, Qt::ElideRight, std::max(0, fLotSize->width()));
  fLotSize->setText(fLotSize->width() > 0 ? shown : fLotSizeCaption);
  fLotSize->setToolTip(fLotSize->width() > 0 && shown != fLotSizeCaption ? fLotSizeCaption : QString());
}

void TfrTurboOrder::UpdateQuotes(const TQuoteIndices& indices)
{
  fIndices = indices;
  // Calculated before the snapshot is renewed, so that a locked book shows the new figures under
  // its shadow. The cast holds because SetTurboLocked puts nothing but a TShadowPanel into
  // fShadow.
  Calculate(false);
  if (auto* shadow = static_cast<TShadowPanel*>(fShadow.data()))
    shadow->Refresh();
}

bool TfrTurboOrder::VwapOrder() const { return fVwapSupported && fVwap->isChecked(); }

void TfrTurboOrder::Calculate(bool)
{
  bool ok = false;
  const qint64 qty = fVolume->text().trimmed().remove(QLocale().groupSeparator()).toLongLong(&ok);
  // Empty, unreadable, zero and negative volumes all become 0, which leaves both sides invalid and
  // their buttons off.
  fOrderQty = ok && qty > 0 ? qty : 0;
  const bool canWalk = fOrderQty > 0 && fSecurity.IsValid();
  UpdateSide(fLeft, canWalk);
  UpdateSide(fRight, canWalk);
  // A spread needs a price on both sides. It is taken between the average prices for the typed
  // volume, not between the best quotes, so it changes with the volume; red marks a side that
  // cannot fill it.
  if (fLeft.Valid && fRight.Valid) {
    const bool enough = fLeft.Enough && fRight.Enough;
    fSpread->setText(TurboSpreadText(fRight.WaPrice, fLeft.WaPrice, fDecimals, enough));
    QPalette pal = fSpread->palette();
    pal.setColor(QPalette::Window, enough ? palette().color(QPalette::Highlight) : QColor(Qt::red));
    fSpread->setPalette(pal);
    fSpread->show();
  } else
    fSpread->hide();
}

void TfrTurboOrder::UpdateSide(TBuySellSide& side, bool canWalk)
{
  // Price, Quantity and WaPrice keep their old values when no new walk succeeds, so they may be
  // read only while Valid is true.
  side.Valid = false;
  if (canWalk) {
    // The sell side takes the bids, the buy side the offers.
    const char walked = side.Direction == 'S' ? 'B' : 'S';
    const TQuoteWalk w = WalkQuotes(fIndices, walked, fOrderQty, fFullAmount);
    side.Valid = w.Valid;
    if (w.Valid) {
      side.Price = w.Price;
      side.Quantity = w.Quantity;
      // The average is rounded against the user, up to buy and down to sell: with a step of 0.01,
      // an average of 74.253 becomes 74.26 for a buy and 74.25 for a sale. BuildOrderParams sends
      // this figure as the price of a VWAP order.
      side.WaPrice = TSecuritiesTable::RoundToMinStep(fSecurity, TFixed::FromDouble(w.Average), false,
                                                      side.Direction == 'B' ? msrUp : msrDown)
                         .ToDouble();
    }
  }
  // A book too thin for the volume leaves the side valid: the button still works, and the shortage
  // shows in red.
  side.Enough = side.Valid && side.Quantity >= fOrderQty;
  // A disabled side says why in its hint.
  const QString reason = DisabledReason(side);
  side.Button->setEnabled(reason.isEmpty());
  side.Button->setToolTip(reason.isEmpty() ? StripText(this, side.Direction == 'S' ? "SellHint" : "BuyHint") : reason);
  side.Button->setText(StripSideCaption(this, side.Direction, fIsSwap));
  PaintSide(side);
}

QString TfrTurboOrder::DisabledReason(const TBuySellSide& side) const
{
  // An empty result means the button may be enabled, so the missing right is tested first;
  // otherwise a side with a valid price would be open to a role that may not enter orders.
  TfmMain* main = Main();
  if (!main || !main->ActionAccessible(ShellAction::OrderFromMenu))
    return StripText(this, "NoOrderRight");
  if (side.Valid)
    return QString();
  if (fOrderQty <= 0 || !fSecurity.IsValid())
    return StripText(this, "NoVolume");
  return StripText(this, side.Direction == 'S' ? "NoBids" : "NoOffers");
}

void TfrTurboOrder::DrawSideButton(QPainter& painter, TBuySellSide& side)
{
  TVexalDrawButton* b = side.Button;
  const bool sell = side.Direction == 'S';
  // Hovering is not told apart here, because the state is used just for the text colour, and that
  // changes for a disabled button alone.
  const TSideButtonState state = !b->isEnabled() ? sbsDisabled : b->isDown() ? sbsPressed : sbsNormal;
  painter.setPen(SideButtonTextColor(SideColor(side.Direction, true), GreyText(), state));
  painter.setFont(b->font());
  // Inset 2 by 1 (the top one more), and 2 more off the edge that faces the other side.
  QRect r = b->rect().adjusted(2, 2, -2, -1);
  if (sell)
    r.setRight(r.right() - 2);
  else
    r.setLeft(r.left() + 2);
  // The caption keeps to the upper half while the price stands at the bottom of the whole area.
  // They take opposite edges, with the price on the edge facing the spread in the middle.
  const QRect upper(r.left(), r.top(), r.width(), r.height() / 2);
  painter.drawText(upper, Qt::AlignBottom | Qt::TextSingleLine | (sell ? Qt::AlignLeft : Qt::AlignRight), b->text());
  if (side.Valid)
    DrawSplitPrice(painter, r, QLocale().toString(VwapOrder() ? side.WaPrice : side.Price, 'f', fDecimals), sell);
}

QColor TfrTurboOrder::GreyText() const { return palette().color(QPalette::Disabled, QPalette::WindowText); }

void TfrTurboOrder::paintEvent(QPaintEvent*)
{
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Window));
  p.setPen(GreyText());
  p.drawLine(0, height() - 1, width() - 1, height() - 1);
}

QColor TfrTurboOrder::SideColor(char direction, bool font) const
{
  const TfrBaseBrowse* book = fBook;
  const TColorItem* item =
      book ? book->Styles().Find(QLatin1String(direction == 'S' ? "SellOrders" : "BuyOrders")) : nullptr;
  // clDefault means the book's styles set no colour, and so does a missing item; the palette's
  // text colour or a built-in light tint then takes over.
  const TColor c = item ? (font ? item->FontColor : item->Color) : clDefault;
  if (c != clDefault)
    return TColorToQColor(c);
  if (font)
    return palette().color(QPalette::WindowText);
  return direction == 'S' ? QColor(0xFF, 0xD8, 0xD8) : QColor(0xD8, 0xE8, 0xFF);
}

void TfrTurboOrder::PaintSide(TBuySellSide& side)
{
  // The button in its side's colour, darker under the mouse and while pressed.
  const QColor back = SideColor(side.Direction, false);
  side.Button->SetColor(SideButtonColor(back, sbsNormal));
  side.Button->SetHotColor(SideButtonColor(back, sbsHot));
  side.Button->SetPressedColor(SideButtonColor(back, sbsPressed));

  // Three things must agree: the board shows these figures, the side has a price, and resizeEvent
  // found enough room.
  const bool shown = fShowVwapInfo && side.Valid && side.Visible;
  const bool vwap = VwapOrder();
  // The label carries the price the button does not: the average beside a limit order, the limit
  // beside a VWAP order.
  side.Upper->setText(shown ? QLocale().toString(vwap ? side.Price : side.WaPrice, 'f', fDecimals) : QString());
  side.Lower->setText(shown ? QLocale().toString(side.Quantity) : QString());
  side.Upper->setToolTip(fShowVwapInfo ? StripText(this, vwap ? "LimitPriceHint" : "WaPriceHint") : QString());
  side.Lower->setToolTip(fShowVwapInfo ? StripText(this, "QuantityHint") : QString());
  // The volume in the colours of the book's other side; red and bold when short.
  const char other = side.Direction == 'S' ? 'B' : 'S';
  QPalette lp = side.Lower->palette();
  lp.setColor(QPalette::Window, shown ? SideColor(other, false) : palette().color(QPalette::Window));
  lp.setColor(QPalette::WindowText, side.Enough ? SideColor(other, true) : QColor(Qt::red));
  side.Lower->setPalette(lp);
  side.Lower->setAutoFillBackground(shown);
  // Starts from the upper label's font, which is not made bold here, so the bold of an earlier
  // shortage does not stay.
  QFont f = side.Upper->font();
  f.setBold(shown && !side.Enough);
  side.Lower->setFont(f);
}

void TfrTurboOrder::SetButtonFont(const QFont& font)
{
  for (QWidget* w :
       {static_cast<QWidget*>(fLeft.Button), static_cast<QWidget*>(fRight.Button), static_cast<QWidget*>(fLeft.Upper),
        static_cast<QWidget*>(fRight.Upper), static_cast<QWidget*>(fLeft.Lower), static_cast<QWidget*>(fRight.Lower),
        static_cast<QWidget*>(fSpread)})
    w->setFont(font);
  // A font set in pixels has no point size, so QFontInfo works one out; the lower bound of 1 keeps
  // the sizes below above zero.
  const int size = std::max(1, font.pointSize() > 0 ? font.pointSize() : QFontInfo(font).pointSize());
  // Sizes grow with the font: at 10 points a button is 90 by 50 and the spread 65 by 18, the
  // height being 70 / 4 = 17 plus 9 / 8 = 1 in whole numbers.
  for (TVexalDrawButton* b : {fLeft.Button, fRight.Button})
    b->setFixedSize(size * 9, size * 5);
  fSpread->setFixedSize(size * 13 / 2, size * 7 / 4 + (size - 1) / 8);
  // Setting the fonts above also removed the bold of a short volume; recalculating paints the
  // sides and brings it back.
  Calculate(true);
}

void TfrTurboOrder::resizeEvent(QResizeEvent* event)
{
  QWidget::resizeEvent(event);
  RedrawLotSize();
  // A figure narrower than half a button is not drawn.
  for (TBuySellSide* side : {&fLeft, &fRight}) {
    // Beside a button 90 wide a figure needs 45. The side is painted again only when this answer
    // changes, not at each step of a resize.
    const bool visible = side->Upper->width() * 2 >= side->Button->width();
    if (visible != side->Visible) {
      side->Visible = visible;
      PaintSide(*side);
    }
  }
}

bool TfrTurboOrder::eventFilter(QObject* watched, QEvent* event)
{
  if (watched == fVolume && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
      // Steps start from the parsed volume, so unreadable text counts as 0. With a step of 100000,
      // Down at 50000 stops at 0 and empties the field; the text change then recalculates.
      // Returning true keeps the key from the line edit.
      const qint64 next = std::max<qint64>(0, fOrderQty + (key == Qt::Key_Up ? fVolumeStep : -fVolumeStep));
      fVolume->setText(next > 0 ? QString::number(next) : QString());
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

TKelParams TfrTurboOrder::BuildOrderParams(const TBuySellSide& side, bool otc, const QString& cpFirm) const
{
  TKelParams p;
  const QString board = fSecurity.IsValid() ? fSecurity.AsString(QStringLiteral("SECBOARD")) : QString();
  p.Put(QStringLiteral("BUYSELL"), QString(QLatin1Char(side.Direction)));
  p.Put(QStringLiteral("SECBOARD"), board);
  p.Put(QStringLiteral("SECCODE"), fSecurity.IsValid() ? fSecurity.AsString(QStringLiteral("SECCODE")) : QString());
  // Without a valid side no price is sent along; likewise the quantity below is left out when it
  // is 0, so a dialog opened from these parameters has them missing rather than zero.
  if (side.Valid)
    p.Put(QStringLiteral("PRICE"), VwapOrder() ? side.WaPrice : side.Price);
  if (fOrderQty > 0)
    p.Put(QStringLiteral("QUANTITY"), fOrderQty);
  const bool vwap = VwapOrder();
  if (otc)
    p.Put(QStringLiteral("CPFIRMID"), cpFirm);
  else {
    // A VWAP order goes as "W" with "N", a limit order as "L" with a single space, the value
    // TUsdRubTdbValidator compares IMMCANCEL with.
    p.Put(QStringLiteral("MKTLIMIT"), QLatin1String(vwap ? "W" : "L"));
    p.Put(QStringLiteral("IMMCANCEL"), QLatin1String(vwap ? "N" : " "));
    p.Put(QStringLiteral("SPLITFLAG"), QStringLiteral("S"));
    p.Put(QStringLiteral("HIDDEN"), 0, false);
  }
  TDovrManager* manager = TDovrManager::Instance();
  const QString firm = manager ? manager->GetFirmID() : QString();
  TfmMain* main = Main();
  QString account = main ? main->ValueSetDefault(vsTrdAccs, board).value_or(QString()) : QString();
  // Asked only when the user has no default account for the board; the callback writes its answer
  // into account. If that stays empty too, TurboClickPath answers a turbo click with tcpNoAccount.
  if (const TLayerOptions::TGetDefaultAccount& get = TDovrManager::LayerOptions().OnGetDefaultAccount;
      account.isEmpty() && get)
    get(board, firm, account);
  p.Put(QStringLiteral("ACCOUNT"), account);
  p.Put(QStringLiteral("TRDACCFIRMID"), firm);
  // A board without a client code of the user's sends none.
  std::optional<QString> client = main ? main->ValueSetDefault(vsClientCodes, board) : std::nullopt;
  // An empty default is turned into no value, so that MatchBrokerRef below is not given an empty
  // client code to match.
  if (client && client->isEmpty())
    client.reset();
  if (client)
    p.Put(QStringLiteral("CLIENTCODE"), *client);
  // A broker reference applies when exactly one of the user's rows names it.
  if (const std::optional<QString> ref =
          MatchBrokerRef(fSecurity.IsValid() ? fSecurity.Table()->Store() : nullptr, board, account, client))
    p.Put(QStringLiteral("BROKERREF"), *ref);
  p.Put(QStringLiteral("PRICEYIELDENTERTYPE"), QStringLiteral("P"));
  return p;
}

void TfrTurboOrder::Tell(const QString& text)
{
  fLastMessage = text;
  MessageDlg(this, text, mtWarning, {mrOk});
}

void TfrTurboOrder::BuySellButtonClick(TBuySellSide& side)
{
  // However the click came (mouse, key, shortcut), a locked book sends nothing.
  if (fTurboLocked)
    return;
  // A second click within the double-click time is the same click.
  const qint64 now = Clock().NowMs();
  // fClicked tells the first click from a fClickTime never set. With an interval of 400 ms, a
  // click 300 ms after an accepted one is dropped and one after 401 ms counts. Both buttons share
  // the time, so Buy right after Sell is dropped too; a dropped click does not extend the wait.
  if (fClicked && now - fClickTime <= QApplication::doubleClickInterval())
    return;
  fClicked = true;
  fClickTime = now;

  TfmMain* main = Main();
  if (!main)
    return;
  const QString board = fSecurity.IsValid() ? fSecurity.AsString(QStringLiteral("SECBOARD")) : QString();
  const bool otc = IsOTCT(board);
  TKelParams params = BuildOrderParams(side, otc, kCounterpartyFirm);
  const QString name = TurboTransaction(otc, fIsSwap);
  const QString type = main->GetInstrumentType(params);
  // A deal is priced by the counterparty's quotes: the deal dialogs answer for it.
  const QString dialogClass =
      otc ? TfmMain::GetNegdealDialogClass(type.isEmpty() ? QLatin1Char('?') : type.at(0), 4, false)
          : main->GetOrderDialogClass(type, false);

  TTurboClickInput in;
  in.TurboMode = fTurboMode;
  in.Volume = fOrderQty;
  in.Account = params.AsString(QStringLiteral("ACCOUNT"));
  in.DialogClass = dialogClass;
  // Set as accepted to find out first whether the click would be sent at all. Validation can open
  // a question to the user, so it runs only for that case, and the path is then decided again with
  // its answer.
  in.Validation = kValidationAccepted;
  TTurboClickPath path = TurboClickPath(in);
  if (path == tcpSend) {
    TDovrManager* manager = main->DovrManager();
    in.Validation = manager ? manager->ValidateTransaction(window(), name, params, 1) : 0;
    path = TurboClickPath(in);
  }
  switch (path) {
  case tcpNoDialogClass:
    Tell(StripText(this, "NoEntryDialog"));
    return;
  // Ends without a message of its own.
  case tcpRefused:
    return;
  case tcpSend: {
    // The prompt is built and passed on although kConfirmSkip is given; if ConfirmTransaction
    // returns false, nothing is executed.
    const QString prompt = TurboConfirmPrompt(dialogClass, params);
    if (main->ConfirmTransaction(nullptr, prompt, name, &params, kConfirmSkip))
      main->ExecuteNoUI(name, params);
    return;
  }
  // After the message the dialog opens as well, so that the order can still be entered there.
  case tcpNoAccount:
    Tell(StripText(this, "NoDefaultAccount"));
    [[fallthrough]];
  case tcpDialog:
    // The class was found, but the dialog may still fail to open; the user is then told that
    // nothing was sent.
    if (!(otc ? main->ShowNegdealDialog(params, dmNew) : main->ShowOrderDialog(params, dmNew)))
      Tell(StripText(this, "NoEntryDialog"));
    return;
  }
}

void TfrTurboOrder::TurboBoxClicked()
{
  // SetTurboMode raises fChanging while it sets the box itself. The new state is taken from
  // fTurboMode rather than from the box, and SetTurboMode then brings the box in line.
  if (fChanging)
    return;
  const bool on = !fTurboMode;
  SetTurboMode(on);
  TCXProfile* profile = Settings() ? Settings()->GetProfile() : nullptr;
  if (on && profile && !profile->TurboModeWarningFired()) {
    bool checked = false;
    TTaskDialogRequest r;
    r.Parent = this;
    r.Text = StripText(this, "TurboModeWarning");
    r.Detail = StripText(this, "TurboModeHint");
    r.DlgType = mtWarning;
    r.VerificationText = StripText(this, "DoNotShowAgain");
    r.Checked = &checked;
    TaskDialog(r);
    // The tick itself is stored, so the warning returns at each switch-on until the user ticks the
    // box.
    profile->SetTurboModeWarningFired(checked);
  }
}

void TfrTurboOrder::SetTurboMode(bool on)
{
  if (on == fTurboMode)
    return;
  fTurboMode = on;
  fChanging = true;
  cbTurboMode->setChecked(on);
  fChanging = false;
  if (on) {
    // OnTimer measures the switch-off timeout from this moment; input afterwards does not move it.
    fActivatedAt = Clock().NowMs();
    fTimer.start();
  } else {
    fTimer.stop();
    fActivatedAt = 0;
    // A lock belongs to turbo mode, so it goes with it and takes the shadow away; left in place,
    // it would make BuySellButtonClick ignore ordinary clicks too.
    SetTurboLocked(false);
  }
  UpdateCursor();
  // The selector names the book's class, so the border does not spread to the widgets inside it.
  if (fBook)
    fBook->setStyleSheet(on ? QStringLiteral("TfrBrowseOrderbookCX { border: 2px solid red; }") : QString());
  if (auto* book = qobject_cast<TfrBrowseOrderbookCX*>(fBook.data()))
    book->UpdateCaption();
}

// The package's own cursor marks where a click sends at once.
const QCursor& TurboModeCursor()
{
  // Built once, at the first call, and shared from then on. If the image cannot be loaded, the
  // pointing hand is used; the hot spot of the image is its top left corner.
  static const QCursor cursor = [] {
    const QPixmap image(QStringLiteral(":/krCurrency/TurboModeCursor"), "XPM");
    return image.isNull() ? QCursor(Qt::PointingHandCursor) : QCursor(image, 0, 0);
  }();
  return cursor;
}

void TfrTurboOrder::UpdateCursor()
{
  // A locked book gets the ordinary cursor back, since a click there sends nothing.
  const bool turbo = fTurboMode && !fTurboLocked;
  QList<QWidget*> targets{this, fLeft.Button, fRight.Button};
  // In a table view the mouse is over the viewport, so the cursor has to be set there and not on
  // the view.
  if (fBook && fBook->Grid())
    targets << fBook->Grid()->viewport();
  for (QWidget* w : targets) {
    if (turbo)
      w->setCursor(TurboModeCursor());
    else
      w->unsetCursor();
  }
}

void TfrTurboOrder::SetTurboLocked(bool locked)
{
  if (locked == fTurboLocked)
    return;
  // Set before the calls below, because UpdateCursor reads it.
  fTurboLocked = locked;
  UpdateCursor();
  // Deleting clears the guarded pointer, and deleting null does nothing, so this serves locking
  // and unlocking alike. A new shadow is made only for a lock; it leaves the caption panel free,
  // so the icon there can still be reached.
  delete fShadow.data();
  auto* book = qobject_cast<TfrBrowseOrderbookCX*>(fBook.data());
  if (locked && fBook)
    fShadow = new TShadowPanel(fBook, 128, QColor(0xA6, 0xCA, 0xF0), book ? book->CaptionPanel() : nullptr);
  if (book)
    book->UpdateCaption();
}

void TfrTurboOrder::FrameIconClicked()
{
  // Outside turbo mode the icon does nothing, so a lock cannot exist without the mode.
  if (fTurboMode)
    SetTurboLocked(!fTurboLocked);
}

void TfrTurboOrder::OnTimer()
{
  if (!fTurboMode)
    return;
  // Lock is acted on before Off: when both are due, SetTurboMode(false) also removes the lock just
  // set. A tick without Lock does not unlock, so fresh input alone leaves the book locked. On an
  // already locked book SetTurboLocked returns at once.
  const TTurboTick t = TurboModeTick(Clock().NowMs(), TIdleMonitor::Instance().LastInputTime(), fActivatedAt,
                                     LockTimeout(), OffTimeout());
  if (t.Lock)
    SetTurboLocked(true);
  if (t.Off)
    SetTurboMode(false);
}

void TfrTurboOrder::hideEvent(QHideEvent* event)
{
  QWidget::hideEvent(event);
  // A spontaneous hide comes from the window system, as when the window is minimised, and leaves
  // the mode on. Hidden by the program itself, the strip drops turbo mode, so it cannot come back
  // later still sending at one click.
  if (!event->spontaneous())
    SetTurboMode(false);
}
