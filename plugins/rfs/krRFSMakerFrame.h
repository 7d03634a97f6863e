#pragma once

// The maker's frame: answers one auction with a bid, a spread and an offer (or one side), places them
// (QUOTE_PLACE), withdraws them (QUOTES_WD), and shows who asks, the contract and amount, the own quotes, and
// once the auction is over a plate that names the outcome. The three prices stay linked (offer = bid + spread),
// on the security's step and within its limits.

#include "krRFSBaseActionFrame.h"
#include "krVexalJob.h"
#include "qwData.h"
#include "qwFixed.h"

#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class TVexalNumberEdit;
class TfrRfsSession;

// ---- The price arithmetic.
// The nearest multiple of step, halves away from zero; a step of zero or less leaves the price as it is.
TFixed RfsRoundToMinStep(const TFixed& price, const TFixed& step);
// The proposed spread for a pair ("CNY/RUB") and an auction's amount, from the built-in table; unrounded.
TFixed RfsDefaultSpread(const QString& pair, qint64 amount);
// The middle of two limits of that many decimals, truncated toward zero.
TFixed RfsMiddlePrice(const TFixed& minPrice, const TFixed& maxPrice, int decimals);

// What a change of one of the three prices starts from and is held within.
struct TRfsPriceState
{
  bool HasBuy = false, HasSpread = false, HasSell = false;  // the edits hold a value
  TFixed Buy, Spread, Sell;                                 // their values
  TFixed DefaultBuy, DefaultSpread;                         // used for an edit without one
  TFixed Step;
  TFixed MinPrice, MaxPrice;  // a limit of zero is none
  bool SellOnly = false;
};
struct TRfsPrices
{
  TFixed Buy, Spread, Sell;
};
enum TRfsPriceEdit
{
  rpeBuy,
  rpeSpread,
  rpeSell
};
// Each price at its limit: below the minimum it is the minimum, above the maximum the maximum.
void RfsCheckPriceLimits(TFixed& buy, TFixed& sell, const TFixed& minPrice, const TFixed& maxPrice);
// Moves one price by delta (0: only rounds and links them again); the others follow so that sell = buy + spread,
// the spread never negative, both prices within the limits.
TRfsPrices RfsShiftPrice(const TRfsPriceState& state, TRfsPriceEdit edit, const TFixed& delta);

// What a quote sends: the side letter and which prices go with it.
struct TRfsQuoteSides
{
  QChar BuySell;
  bool SendBuy = false;
  bool SendSell = false;
};
TRfsQuoteSides RfsQuoteSides(QChar direction, bool buyOnly, bool sellOnly, bool buyValid, bool sellValid);

// Whether the maker's own quote is shown in place of the market's best (the market's best is not shown
// beside it in this terminal).
bool RfsOwnQuoteIsBest(bool hasMine, const TFixed& mine, bool hasBest, const TFixed& best, bool bid);

class TfrRfsMaker : public TfrRfsBaseAction
{
  Q_OBJECT
  Q_PROPERTY(QString StopConfirmation READ StopConfirmation WRITE SetStopConfirmation)
  Q_PROPERTY(QString ExtMatchError READ ExtMatchError WRITE SetExtMatchError)
  Q_PROPERTY(QString FirmID READ FirmIDCaption WRITE SetFirmIDCaption)
public:
  explicit TfrRfsMaker(QWidget* parent = nullptr);
  ~TfrRfsMaker() override;

  qint64 AuctionID() const { return fAuctionID; }
  void SetAuctionID(qint64 id);
  // The RFS SECURITIES row of the followed auction; invalid when none.
  TKelRecord CurrentSecRow() const;

  void PlaceQuote();
  void WithdrawQuotes();
  // Withdraws the own quotes when there are any or a placement is in flight.
  void CancelQuoting();
  // True without an auction or once the user agreed to stop quoting.
  bool CanClose();
  // The host closes the frame unasked (the quoting dialogs after a reconnection).
  void ConfirmClose() { fCloseConfirmed = true; }
  // Closes the window or dialog that hosts the frame.
  void CloseFrame();
  // The host's keys: Escape closes, Ctrl+Left and Ctrl+Right move the whole quote. True when used.
  bool OnKeyDown(int key, Qt::KeyboardModifiers modifiers);

  // Applies a change of one price (0: rounds the edited one and links the three again).
  void ShiftPrice(TRfsPriceEdit edit, const TFixed& delta);
  TFixed RoundToMinStep(const TFixed& price) const { return RfsRoundToMinStep(price, fMinStep); }
  TFixed GetDefaultBuyPrice() const;
  TFixed GetDefaultSpread() const;

  bool HasMyBid() const { return fHasMyBid; }
  bool HasMyOffer() const { return fHasMyOffer; }
  TFixed MyBid() const { return fMyBid; }
  TFixed MyOffer() const { return fMyOffer; }
  int RejectionsReported() const { return fRejectionsReported; }

  QString StopConfirmation() const { return fStopConfirmation; }
  void SetStopConfirmation(const QString& s) { fStopConfirmation = s; }
  QString ExtMatchError() const { return fExtMatchError; }
  void SetExtMatchError(const QString& s) { fExtMatchError = s; }
  QString FirmIDCaption() const { return fFirmIDCaption; }
  void SetFirmIDCaption(const QString& s) { fFirmIDCaption = s; }

  TVexalNumberEdit* BuyEdit() const { return fBuy; }
  TVexalNumberEdit* SpreadEdit() const { return fSpreadEdit; }
  TVexalNumberEdit* SellEdit() const { return fSell; }
  QCheckBox* BuyOnlyBox() const { return fBuyOnly; }
  QCheckBox* SellOnlyBox() const { return fSellOnly; }
  QPushButton* SendButton() const { return fSend; }
  QPushButton* StopButton() const { return fStop; }
  QLabel* StatusPlate() const { return fStatus; }
  QLabel* AliasText() const { return fAlias; }
  QLabel* AliasCaption() const { return fAliasLabel; }
  QLabel* BestBidText() const { return fBestBid; }
  QLabel* BestOfferText() const { return fBestOffer; }
  TfrRfsSession* Session() const { return fSession; }

protected:
  void DoInitializeColors() override;
  void DoInitializeControls() override;
  void DoUpdateControls() override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void UpdateAuctionInfo(const TKelRecord& row);
  void InitializePrices(const TKelRecord& sec);
  void ReadQuotes();
  // Follows the auction's quotes once their table is there.
  void FollowQuotes();
  void UpdateQuotes();
  void ReportRejection(quint32 quoteRowId);
  void QuotePlaced(TVexalJob* job);
  void QuotesWithdrawn(TVexalJob* job);
  void Send(const QString& name, const TKelParams& params, int kind, void (TfrRfsMaker::*done)(TVexalJob*));
  void BuyOnlyClicked(QCheckBox* box);
  void EditLeft(TVexalNumberEdit* edit);
  TRfsPriceEdit EditKind(const TVexalNumberEdit* edit) const;
  TRfsPriceState PriceState() const;
  TFixed SpinOrigin(const TVexalNumberEdit* edit) const;

  qint64 fAuctionID = 0;
  QChar fDirection = QLatin1Char(' ');
  qint64 fAmount = 0;
  QString fSecBoard, fSecCode, fPair;
  int fDecimals = 4;
  bool fCloseConfirmed = false;
  quint32 fLastActiveQuote = kInvalidRowId;
  TFixed fDefaultSpread, fMinStep, fBasePrice, fMinPrice, fMaxPrice;
  bool fInitialized = false;
  bool fLocked = false;
  bool fHasMyBid = false, fHasMyOffer = false;
  TFixed fMyBid, fMyOffer;
  int fRejectionsReported = 0;
  bool fDestroying = false;
  bool fWithdrawing = false;  // a withdrawal is in flight
  qint64 fPlacedQuoteNo = 0;  // the quote the last placement made, until it is seen rejected
  QString fStopConfirmation, fExtMatchError, fFirmIDCaption, fAliasCaption;

  QLabel *fAliasLabel, *fAlias, *fContract, *fAmountText, *fFaceValueLabel, *fFaceValue;
  QCheckBox* fFullAmount;
  TKelLookupCombo* fTrdAcc;
  TKelLookupCombo* fClientCode;
  QLineEdit* fBrokerRef;
  QCheckBox *fBuyOnly, *fSellOnly;
  QLabel *fBuyLabel, *fSpreadLabel, *fSellLabel;
  TVexalNumberEdit *fBuy, *fSpreadEdit, *fSell;
  QToolButton *fBuyUp, *fBuyDown, *fSpreadUp, *fSpreadDown, *fSellUp, *fSellDown, *fMoveLeft, *fMoveRight;
  QLabel *fBestBid, *fBestOffer, *fMyBidText, *fMyOfferText;
  QPushButton *fStop, *fSend;
  QLabel* fStatus;
  QWidget *fControlsPanel, *fPricesPanel;
  TfrRfsSession* fSession;
  // The auction's quotes: an own quote's change (placed, rejected, dealt) is read at once, not at the next tick.
  std::unique_ptr<TKelView> fQuotesView;
  std::unique_ptr<TKelViewHandler> fQuotesLink;
  bool fQuotesQueued = false;
};
