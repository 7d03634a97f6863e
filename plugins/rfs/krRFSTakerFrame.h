#pragma once

// The taker's frame: the instrument, account, client code, comment, side, amount and duration of a request for
// stream; the request (AUCTION_START) and its cancellation (AUCTION_CANCEL); while it runs the best offer and bid
// on two buttons that take that side (AUCTION_TAKE), the spread between them, and once it is over a plate that
// names the outcome.

#include "krRFSBaseActionFrame.h"
#include "krVexalJob.h"
#include "qwFixed.h"

#include <QLocale>
#include <QPointer>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QPainter;
class QToolButton;
class TKelLookupCombo;
class TKelView;
class TfrRfsSession;
class TVexalDrawButton;
class TKelViewHandler;

// What an amount is checked against: the chosen security's lot, its minimum, and whether it is counted in ounces
// or grams. Without a security the text is only parsed.
struct TRfsAmountRules
{
  bool HasSecurity = false;
  qint64 LotSize = 0;
  qint64 MinValue = 1;
  bool Ounce = false;
  bool Metal = false;
};

// Reads an amount ("5M", "1,5m", "500k", "12,500" = 12.5 million, "10 oz", "10 000 g"): true when it parses and,
// with a security, lies within the limits and on the lot; then quantity is the amount in units and text is
// rewritten in its normal form ("5M", "0.75K", "10 oz", "10000 g"). Separators are the locale's.
bool RfsStrToQuantity(QString& text, qint64& quantity, const TRfsAmountRules& rules, const QLocale& locale = QLocale());
// The auction number a reply to AUCTION_START names after its first "#"; 0 without one.
qint64 RfsAuctionNumber(const QString& replyText);
// The amounts offered for an instrument: by its pair ("KZT/RUB"), else by ounces or swaps, else the spot list.
QStringList RfsPairAmounts(const QString& pair, bool ounce, bool swap);

// Which of the taker's controls are enabled.
struct TRfsTakerEnables
{
  bool Parameters = false;  // type, security, account, amount, duration, "both"
  bool ClientAndComment = false;
  bool SidesAndFullAmount = false;
  bool Anonymous = false;
  bool TakeBuy = false;
  bool TakeSell = false;
  bool StartStop = false;
};
struct TRfsTakerState
{
  bool Busy = false;       // a transaction in flight
  bool Following = false;  // an auction is followed
  bool Changing = false;   // a local status write is pending
  bool Makler = false;     // the user is the service's staff
  bool ExtMaker = false;   // an outside maker's security
  QChar Direction = QLatin1Char(' ');
  bool Connected = false;
  bool HasSecurity = false;
  bool HasAccount = false;
  bool AmountValid = false;
};
TRfsTakerEnables RfsTakerEnables(const TRfsTakerState& s);

// A price as the take buttons draw it: the head up to the decimal separator (two digits further for a swap), the
// next two digits enlarged, the rest. Without the separator the whole text is the head.
struct TRfsPricePieces
{
  QString Head, Big, Tail;
};
TRfsPricePieces RfsSplitPrice(const QString& text, bool swap, const QLocale& locale = QLocale());
// The prices the quote box writes for one side: the second to the fourth best (bids from the highest, offers
// from the lowest); the best is on the take button.
QList<TFixed> RfsQuoteBoxPrices(QList<TFixed> prices, bool bids);

// What the taker shows for its auction's row: while it is active ('A') the take buttons; otherwise the plate with
// the status's text (and, after the own take, a line with the deal: dealFormat's "%s" the price) or, offline,
// connectionDrop. Following tells whether the auction stays followed ('A', and 'V', 'b', 's' waiting for an
// outside maker's final word).
struct TRfsTakerPlate
{
  bool Plate = false;
  QString Text;
  bool Following = false;
};
TRfsTakerPlate RfsTakerPlate(bool connected, QChar status, const QString& statusText, const QString& dealFormat,
                             const QString& price, const QString& connectionDrop);

class TfrRfsTaker : public TfrRfsBaseAction
{
  Q_OBJECT
  Q_PROPERTY(QString StopCaption READ StopCaption WRITE SetStopCaption)
  Q_PROPERTY(QString StopConfirmation READ StopConfirmation WRITE SetStopConfirmation)
public:
  enum TSecType
  {
    stSpot,
    stSwap
  };

  explicit TfrRfsTaker(QWidget* parent = nullptr);
  ~TfrRfsTaker() override;

  void GatherParams(TKelParams& params, bool sending);
  void DisplayParams(const TKelParams& params);
  // The amount box's text against the chosen security.
  bool StrToQuantity(QString& text, qint64& quantity) const;
  void StartAuction();
  void StopAuction(bool confirm);
  void TakeAuction(QChar side);
  void SetAuctionID(qint64 id);
  qint64 AuctionID() const { return fAuctionID; }
  void SetSecType(TSecType type);
  TSecType SecType() const { return fSecType; }
  void SetExpanded(bool expanded);
  bool Expanded() const { return fExpanded; }
  // The quantity in lots of the request sent (what a take sends).
  qint64 RequestQuantity() const { return fRequestQuantity; }

  QString StopCaption() const { return fStopCaption; }
  void SetStopCaption(const QString& s) { fStopCaption = s; }
  QString StopConfirmation() const { return fStopConfirmation; }
  void SetStopConfirmation(const QString& s) { fStopConfirmation = s; }

  TKelLookupCombo* SecCode() const { return fSecCode; }
  TKelLookupCombo* TrdAcc() const { return fTrdAcc; }
  TKelLookupCombo* ClientCode() const { return fClientCode; }
  QComboBox* Amount() const { return fAmount; }
  QComboBox* DurationBox() const { return fDuration; }
  QPushButton* StartStop() const { return fStartStop; }
  TVexalDrawButton* TakeBuyButton() const { return fTakeBuy; }
  TVexalDrawButton* TakeSellButton() const { return fTakeSell; }
  TVexalDrawButton* StatusPlate() const { return fStatus; }
  TVexalDrawButton* SpreadBadge() const { return fSpread; }
  QPushButton* ExpandButton() const { return fExpandButton; }
  QWidget* QuotesBox() const { return fQuotes; }
  // The prices drawn on the take buttons (empty: none).
  QString BuyPrice() const { return fBuyPrice; }
  QString SellPrice() const { return fSellPrice; }
  // The prices the quote box shows now, per side.
  QList<TFixed> QuoteBoxBids() const;
  QList<TFixed> QuoteBoxOffers() const;
  TfrRfsSession* Session() const { return fSession; }
  QRadioButton* BuySide() const { return fBuySide; }
  QRadioButton* SellSide() const { return fSellSide; }
  QCheckBox* AnonymousBox() const { return fAnonymous; }

protected:
  void DoInitializeLayout(const TKelParams& params) override;
  void DoInitializeControls() override;
  void DoUpdateControls() override;
  void DoSaveParams(TKelParams& params) override;
  void DoInitializeColors() override;

private:
  void CreateQuotebookView();
  void QuotesPaint(QPainter& painter);
  void DrawTakeButton(QPainter& painter, const QRect& rect, TVexalDrawButton* button);
  void DrawPrice(QPainter& painter, QRect rect, const QString& text, bool left);
  void SetBuyPrice(const QString& text);
  void SetSellPrice(const QString& text);
  void UpdateBuySell();
  void GetReadyToStart();
  QList<TFixed> QuotebookPrices(QChar side) const;
  void UpdateSecCode();
  void SecCodeChanged();
  void UpdateAmounts();
  void AmountLeft();
  void UpdateAuctionInfo(const TKelRecord& row);
  void AuctionStarted(TVexalJob* job);
  void AuctionStopped(TVexalJob* job);
  void AuctionTaken(TVexalJob* job);
  void Send(const QString& name, const TKelParams& params, int kind, void (TfrRfsTaker::*done)(TVexalJob*));
  TRfsAmountRules Rules() const;
  TKelRecord Security() const;

  qint64 fAuctionID = 0;
  QString fSecBoard, fSecCode2;
  QChar fDirection = QLatin1Char(' ');
  qint64 fQuantity = 0;
  qint64 fRequestQuantity = 0;
  // The security and account last chosen: a display on a store made again chooses them again.
  QString fChosenSecCode;
  QVariant fChosenAccount;
  int fDurationSecs = 30;
  TFixed fTradePrice;
  QString fMatchResultText;
  QString fPair;
  QString fFaceUnit;
  qint64 fLotSize = 0;
  bool fIsSwap = false, fIsOunce = false, fIsMetal = false, fIsExtMaker = false;
  TSecType fSecType = stSpot;
  bool fExpanded = false;
  bool fFinished = false;
  QString fStopCaption, fStopConfirmation, fGetPriceCaption, fSettleDatePrompt, fFaceValuePrompt, fBuyCaption,
      fSellCaption;

  QToolButton* fSecTypeButton;
  QMenu* fSecTypeMenu;
  TKelLookupCombo* fSecCode;
  TKelLookupCombo* fTrdAcc;
  TKelLookupCombo* fClientCode;
  QLineEdit* fBrokerRef;
  QLabel* fSettleDate;
  QLabel* fFaceValue;
  QComboBox* fAmount;
  QRadioButton *fBuySide, *fSellSide, *fBothSide;
  QComboBox* fDuration;
  QCheckBox *fAnonymous, *fFullAmount;
  QPushButton* fStartStop;
  TVexalDrawButton *fTakeBuy, *fTakeSell;
  TVexalDrawButton* fSpread;
  TVexalDrawButton* fStatus;
  QWidget* fQuotes;
  QPushButton* fExpandButton;
  TfrRfsSession* fSession;
  QString fBuyPrice, fSellPrice;
  int fLoadedHeight = 0;
  quint64 fQuotebookHandle = 0;
  std::unique_ptr<TKelView> fQuotebookView;
  std::unique_ptr<TKelViewHandler> fQuotebookLink;
  std::unique_ptr<TKelView> fSecsView;
};
