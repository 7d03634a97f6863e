/*
 * Lets a maker answer one auction with buy and sell prices. The free functions at the top hold the
 * price arithmetic and know no widgets; the frame feeds them from its three linked edits and
 * writes the results back. Auction rows come from the session pane and changes of own quotes
 * through a queued view notification, and both end in UpdateAuctionInfo, which refreshes the
 * texts, reads the own quotes and fills the starting prices once per auction. PlaceQuote and
 * WithdrawQuotes send the requests, and their replies update the own-quote flags behind the
 * Interrupt button. An auction id of 0 leaves the frame idle.
 */
#include "krRFSMakerFrame.h"

#include "krBaseChild.h"
#include "krBaseMainForm.h"
#include "krBaseTransaction.h"
#include "krDialogService.h"
#include "krErrors.h"
#include "krRFSHelpers.h"
#include "krRFSModule.h"
#include "krRFSSessionFrame.h"
#include "qwLookup.h"
#include "qwNumberEdit.h"
#include "qwVariant.h"

#include <QApplication>
#include <QCheckBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <tuple>

namespace {

// One line of a spread table: the spread that applies from a given amount upwards.
struct TSpreadStep
{
  // The least amount the step covers, compared with >=; 0 matches whatever is left.
  qint64 Threshold;
  int Spread;  // in units of 10^-4
};
// The spread steps of one currency or metal pair. The pair "*" matches everything, so it has to
// stay the last entry: one placed after it would never be reached.
struct TPairSpreads
{
  // Compared whole with the "FACEUNIT/CURRENCYID" text that InitializePrices builds.
  const char* Pair;
  TSpreadStep Steps[5];
};
// Searched in order; each pair's steps in descending threshold order, the last one for any amount.
const TPairSpreads kPairSpreads[] = {
    {"BYN/RUB", {{50000000, 250}, {20000000, 100}, {10000000, 50}, {5000000, 25}, {0, 25}}},
    {"TRY/RUB", {{100000000, 100}, {50000000, 50}, {20000000, 20}, {10000000, 10}, {0, 10}}},
    {"KZT/RUB", {{1000000000, 250}, {500000000, 100}, {200000000, 50}, {100000000, 25}, {0, 25}}},
    {"CNY/RUB", {{50000000, 500}, {30000000, 300}, {20000000, 200}, {10000000, 100}, {0, 50}}},
    {"GLD/RUB", {{50000, 5000}, {25000, 2500}, {15000, 1500}, {10000, 1000}, {0, 1000}}},
    {"SLV/RUB", {{3250000, 500}, {1625000, 250}, {975000, 150}, {650000, 100}, {0, 100}}},
    {"PLT/RUB", {{150000, 500}, {75000, 250}, {45000, 150}, {30000, 100}, {0, 100}}},
    {"PLD/RUB", {{150000, 500}, {75000, 250}, {45000, 150}, {30000, 100}, {0, 100}}},
    {"*", {{50000000, 250}, {30000000, 150}, {20000000, 100}, {10000000, 50}, {0, 25}}},
};

// The statuses in which a maker can quote. Any other one makes UpdateAuctionInfo show the outcome
// and drop the auction.
bool LiveForMaker(QChar s) { return s == QLatin1Char('A') || s == QLatin1Char('V'); }

// First character of a code column. A missing column or an empty text gives a null QChar, which
// equals none of the letters the callers test for.
QChar Letter(const TKelRecord& row, const TKelColumn* column)
{
  const QString s = column ? row.AsString(column->Index()) : QString();
  return s.isEmpty() ? QChar() : s.at(0);
}

// Looks the column up by name on the row's own table. An invalid row, a missing column and a null
// value all read as zero, which the price limits and the minimum step treat as "not set".
TFixed FixedOf(const TKelRecord& row, const QString& column)
{
  const TKelColumn* c = row.IsValid() ? row.Table()->FindColumn(column) : nullptr;
  return c && !row.IsNull(c->Index()) ? TFixed::FromVariant(row.Value(c)) : TFixed();
}

}  // namespace

TFixed RfsRoundToMinStep(const TFixed& price, const TFixed& step)
{
  // A security without MINSTEP has a step of zero: its prices stay as they are, and the division
  // below is never by zero.
  if (step.Sign() <= 0)
    return price;
  // The half step takes the sign of the price, so that -1.2345 becomes -1.235, the mirror image of
  // the positive case.
  const TFixed s = price.Sign() >= 0 ? step : -step;
  const TFixed q = FixedIntDiv(TFixed(2) * price + s, TFixed(2) * step);
  return q * step;
}

// Takes the first entry that matches the pair and in it the first threshold the amount reaches.
// For CNY/RUB and 25000000 the steps of 50000000 and 30000000 are passed over, the one of 20000000
// fits, and 200 becomes 0.0200.
TFixed RfsDefaultSpread(const QString& pair, qint64 amount)
{
  for (const TPairSpreads& p : kPairSpreads) {
    if (pair != QLatin1String(p.Pair) && qstrcmp(p.Pair, "*") != 0)
      continue;
    for (const TSpreadStep& s : p.Steps)
      if (s.Threshold == 0 || amount >= s.Threshold)
        return TFixed::FromMantissa(s.Spread, 4);
  }
  return TFixed();
}

// With 10.01, 10.04 and two decimals: 1001 + 1004 = 2005, halved to 1002, so 10.02. Digits of the
// limits beyond the decimals are cut off before adding.
TFixed RfsMiddlePrice(const TFixed& minPrice, const TFixed& maxPrice, int decimals)
{
  // Both as whole numbers of 10^-decimals, added and halved toward zero.
  TFixed::TMantissa scale = 1;
  for (int i = 0; i < decimals; ++i)
    scale *= 10;
  const TFixed::TMantissa lo = (minPrice * TFixed(qint64(scale))).Trunc().ToInt64();
  const TFixed::TMantissa hi = (maxPrice * TFixed(qint64(scale))).Trunc().ToInt64();
  return TFixed::FromMantissa((lo + hi) / 2, decimals);
}

// Pulls each price into the limits on its own; a limit of zero or less counts as absent. Moving
// one price and not the other changes their distance, so a caller that shows a spread has to
// derive it again afterwards.
void RfsCheckPriceLimits(TFixed& buy, TFixed& sell, const TFixed& minPrice, const TFixed& maxPrice)
{
  for (TFixed* p : {&buy, &sell}) {
    if (minPrice.Sign() > 0 && *p < minPrice)
      *p = minPrice;
    else if (maxPrice.Sign() > 0 && *p > maxPrice)
      *p = maxPrice;
  }
}

// Applies one change to the linked trio and returns prices for which sell = buy + spread. From
// 10.00 / 0.02 / 10.02, a buy change of +0.01 gives 10.01 / 0.02 / 10.03, while a sell change of
// +0.01 gives 10.00 / 0.03 / 10.03. A delta of zero merely rounds, clips and aligns the three.
TRfsPrices RfsShiftPrice(const TRfsPriceState& st, TRfsPriceEdit edit, const TFixed& delta)
{
  // What the user entered is rounded to the step; an empty or invalid edit is replaced by its
  // default. A missing sell price follows from buy and spread before the change is applied.
  TFixed buy = st.HasBuy ? RfsRoundToMinStep(st.Buy, st.Step) : st.DefaultBuy;
  TFixed spread = st.HasSpread ? RfsRoundToMinStep(st.Spread, st.Step) : st.DefaultSpread;
  TFixed sell = st.HasSell ? RfsRoundToMinStep(st.Sell, st.Step) : buy + spread;
  (edit == rpeBuy ? buy : edit == rpeSpread ? spread : sell) += delta;
  // Clipped before the dependent value is derived, so that a price pushed past its limit does not
  // carry the excess into the spread.
  RfsCheckPriceLimits(buy, sell, st.MinPrice, st.MaxPrice);
  if (edit == rpeSell) {
    // When only selling, the buy price is a mere reference and follows the sell price at the same
    // spread. Otherwise the buy price stays and the spread takes up the change.
    if (st.SellOnly)
      buy = sell - spread;
    else
      spread = sell - buy;
  } else {
    sell = buy + spread;
  }
  // A sell price moved below the buy price closes the spread to zero: buy 10.00 with sell 9.99
  // ends as 10.00 / 0 / 10.00.
  if (spread.Sign() < 0)
    spread = TFixed();
  sell = buy + spread;
  // The derived price has not met the limits yet. With a maximum of 10.02, buy 10.01 and spread
  // 0.02, sell is cut from 10.03 to 10.02, and the spread returned has to be the remaining 0.01.
  RfsCheckPriceLimits(buy, sell, st.MinPrice, st.MaxPrice);
  spread = sell - buy;
  return {buy, spread, sell};
}

// Turns the auction's direction, the two boxes and the filled edits into the side letter and the
// prices to send. The maker stands opposite the auction: direction 'S' gives a 'B' quote. A blank
// direction with both prices valid and no box ticked gives ' ' and sends both.
TRfsQuoteSides RfsQuoteSides(QChar direction, bool buyOnly, bool sellOnly, bool buyValid, bool sellValid)
{
  TRfsQuoteSides q;
  if (direction == QLatin1Char('S') || buyOnly || !sellValid)
    q.BuySell = QLatin1Char('B');
  else if (direction == QLatin1Char('B') || sellOnly || !buyValid)
    q.BuySell = QLatin1Char('S');
  else
    q.BuySell = QLatin1Char(' ');
  // The direction is not consulted here: for a one-sided auction UpdateAuctionInfo has ticked the
  // matching box, which holds back the other price.
  q.SendBuy = !sellOnly && buyValid;
  q.SendSell = !buyOnly && sellValid;
  return q;
}

// Decides whether the own price takes the place of the market's best. With the constant false,
// having an own quote is enough. With it true, an own bid would have to be at or above the best
// bid and an own offer at or below the best offer; 10.01 against a best bid of 10.02 would fail.
bool RfsOwnQuoteIsBest(bool hasMine, const TFixed& mine, bool hasBest, const TFixed& best, bool bid)
{
  // Only the own quote is shown while the market's best is not shown beside it.
  constexpr bool kShowAllMakersQuotes = false;
  return hasMine && (!kShowAllMakersQuotes || !hasBest || (bid ? mine >= best : mine <= best));
}

// ---- TfrRfsMaker

TfrRfsMaker::TfrRfsMaker(QWidget* parent)
    : TfrRfsBaseAction(parent), fStopConfirmation(QStringLiteral("Would you like to close RFS quoting dialog?")),
      fExtMatchError(QStringLiteral("You are not allowed to quote in auction #%d as your quote has not passed RFSM "
                                    "board validation:\r\n\r\n%s")),
      fFirmIDCaption(QStringLiteral("Firm:"))
{
  setObjectName(QStringLiteral("frRfsMaker"));
  // Made in the order the user tabs through them.
  TFields fields(this);
  auto* info = new QGridLayout;
  TValueFieldBuilder alias = fields.Value(QStringLiteral("lbAlias"), QStringLiteral("Tag:"));
  alias.LabelName(QStringLiteral("Alias")).Plain().At(info, 0, 0);
  // The label is kept beside the value because its caption changes between the tag and the firm
  // from auction to auction.
  fAliasLabel = alias.Label();
  fAlias = alias;
  fContract = fields.Value(QStringLiteral("lbContract"), QStringLiteral("Contract:"))
                  .LabelName(QStringLiteral("Contract"))
                  .Plain()
                  .At(info, 1, 0);
  fAmountText = fields.Value(QStringLiteral("lbAmount"), QStringLiteral("Amount:"))
                    .LabelName(QStringLiteral("Amount"))
                    .Plain()
                    .At(info, 2, 0);
  TValueFieldBuilder faceValue = fields.Value(QStringLiteral("lbFaceValue"), QStringLiteral("Face value:"));
  faceValue.LabelName(QStringLiteral("FaceValue")).Plain().At(info, 3, 0);
  fFaceValueLabel = faceValue.Label();
  fFaceValue = faceValue;
  fFullAmount = fields.CheckBox(QStringLiteral("FullAmount"), QStringLiteral("Full amount")).At(info, 2, 2);
  fControlsPanel = new QWidget(this);
  fTrdAcc = new TKelLookupCombo(this);
  fClientCode = new TKelLookupCombo(this);
  fBrokerRef = new QLineEdit(this);
  fPricesPanel = new QWidget(this);
  auto* prices = new QGridLayout(fPricesPanel);
  prices->setContentsMargins(0, 0, 0, 0);
  TFields priceFields(fPricesPanel);
  fBuyOnly = priceFields.CheckBox(QStringLiteral("BuyOnly"), QStringLiteral("Buy only")).At(prices, 0, 0);
  fSellOnly = priceFields.CheckBox(QStringLiteral("SellOnly"), QStringLiteral("Sell only")).At(prices, 0, 4);
  // The quote's prices: four decimals in nine characters, stepped only by the buttons, in whole minimum steps.
  const auto price = [&](const char* name, const char* caption, int column) {
    TNumberFieldBuilder edit = priceFields.Number(QLatin1String(name), QLatin1String(caption));
    edit.LabelName(QLatin1String(caption))
        .Decimals(4)
        .Options(neoNoSpin | neoMultipleOfIncrement | neoHiddenSpin)
        .Then([](TVexalNumberEdit* e) { e->setMaxLength(9); })
        .LabelAt(1, column * 2)
        .At(prices, 2, column + 1);
    return std::pair<TVexalNumberEdit*, QLabel*>(edit.Build(), edit.Label());
  };
  std::tie(fBuy, fBuyLabel) = price("neBuy", "Buy", 0);
  std::tie(fSpreadEdit, fSpreadLabel) = price("neSpread", "Spread", 1);
  std::tie(fSell, fSellLabel) = price("neSell", "Sell", 2);
  fBuyUp = new QToolButton(this);
  fBuyDown = new QToolButton(this);
  fSpreadUp = new QToolButton(this);
  fSpreadDown = new QToolButton(this);
  fSellUp = new QToolButton(this);
  fSellDown = new QToolButton(this);
  fMoveLeft = new QToolButton(this);
  fMoveRight = new QToolButton(this);
  fBestBid = new QLabel(this);
  fBestOffer = new QLabel(this);
  fMyBidText = new QLabel(this);
  fMyOfferText = new QLabel(this);
  fStop = new QPushButton(QStringLiteral("Interrupt"), this);
  fSend = new QPushButton(QStringLiteral("Send"), this);
  fStatus = new QLabel(this);
  fSession = new TfrRfsSession(this);
  const struct
  {
    QObject* Control;
    const char* Name;
  } names[] = {{fTrdAcc, "TrdAcc"},
               {fClientCode, "ClientCode"},
               {fBrokerRef, "BrokerRef"},
               {fBuyUp, "BuyUp"},
               {fBuyDown, "BuyDown"},
               {fSpreadUp, "SpreadUp"},
               {fSpreadDown, "SpreadDown"},
               {fSellUp, "SellUp"},
               {fSellDown, "SellDown"},
               {fMoveLeft, "MoveLeft"},
               {fMoveRight, "MoveRight"},
               {fBestBid, "BestBid"},
               {fBestOffer, "BestOffer"},
               {fMyBidText, "MyBid"},
               {fMyOfferText, "MyOffer"},
               {fStop, "Stop"},
               {fSend, "Send"},
               {fStatus, "RfsStatus"},
               {fControlsPanel, "ControlsPanel"},
               {fPricesPanel, "PricesPanel"}};
  for (const auto& n : names)
    n.Control->setObjectName(QLatin1String(n.Name));
  fAlias->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // Shows the flag of the auction and is not for the user to change.
  fFullAmount->setEnabled(false);
  fTrdAcc->SetKeyField(QStringLiteral("TRDACCID"));
  fTrdAcc->SetListFields(QStringLiteral("TRDACCID;TRDACCTYPE.TEXT;DESCRIPTION"));
  fTrdAcc->setToolTip(QStringLiteral("Trading account"));
  SetUpClientCode(fClientCode);
  fBrokerRef->setMaxLength(20);
  fBrokerRef->setPlaceholderText(QStringLiteral("Comments"));
  // However an edit is finished, by leaving it, pressing Enter or spinning, it ends in EditLeft,
  // which brings all three prices into line.
  for (TVexalNumberEdit* e : {fBuy, fSpreadEdit, fSell}) {
    e->installEventFilter(this);
    connect(e, &QLineEdit::editingFinished, this, [this, e] { EditLeft(e); });
    connect(e, &TVexalNumberEdit::Spun, this, [this, e] { EditLeft(e); });
    // Supplies the value an edit is to be stepped from when it asks for one.
    connect(e, &TVexalNumberEdit::GetSpinOrigin, this, [this, e](TNumberEditValue& origin) {
      origin.Value = SpinOrigin(e);
      origin.Valid = true;
    });
  }
  // A spread of zero, meaning equal buy and sell prices, is shown in red as a warning; an empty or
  // invalid text keeps the normal colour.
  connect(fSpreadEdit, &QLineEdit::textChanged, this, [this] {
    fSpreadEdit->setStyleSheet(fSpreadEdit->Valid() && fSpreadEdit->AsFixed().IsZero() ? QStringLiteral("color: red;")
                                                                                       : QString());
  });
  for (QToolButton* b : {fBuyUp, fSpreadUp, fSellUp})
    b->setText(QStringLiteral("\u25B2"));
  for (QToolButton* b : {fBuyDown, fSpreadDown, fSellDown})
    b->setText(QStringLiteral("\u25BC"));
  fMoveLeft->setText(QStringLiteral("\u25C4"));
  fMoveRight->setText(QStringLiteral("\u25BA"));
  // The step is read at the click, not captured here: InitializePrices sets it later, when the
  // security is known.
  const auto shift = [this](TRfsPriceEdit edit, int sign) { ShiftPrice(edit, sign > 0 ? fMinStep : -fMinStep); };
  // Moving the buy price keeps the spread, so the sell price goes along. The left and right arrows
  // therefore shift the whole quote by a step, just as the buy buttons do.
  connect(fBuyUp, &QToolButton::clicked, this, [shift] { shift(rpeBuy, 1); });
  connect(fMoveRight, &QToolButton::clicked, this, [shift] { shift(rpeBuy, 1); });
  connect(fBuyDown, &QToolButton::clicked, this, [shift] { shift(rpeBuy, -1); });
  connect(fMoveLeft, &QToolButton::clicked, this, [shift] { shift(rpeBuy, -1); });
  // Widening the spread is the same as raising the sell price while the buy price stands still,
  // hence the shared edit kind. With "Sell only" ticked the buy price follows instead.
  for (QToolButton* b : {fSellUp, fSpreadUp})
    connect(b, &QToolButton::clicked, this, [shift] { shift(rpeSell, 1); });
  for (QToolButton* b : {fSellDown, fSpreadDown})
    connect(b, &QToolButton::clicked, this, [shift] { shift(rpeSell, -1); });
  // Qt emits clicked for the user's action and not for setChecked, so the boxes can be set from
  // code without coming back to BuyOnlyClicked.
  connect(fBuyOnly, &QCheckBox::clicked, this, [this] { BuyOnlyClicked(fBuyOnly); });
  connect(fSellOnly, &QCheckBox::clicked, this, [this] { BuyOnlyClicked(fSellOnly); });
  connect(fSend, &QPushButton::clicked, this, [this] {
    if (!fAuctionID)
      return;
    // The edited price is normalised first, as leaving its box would.
    if (auto* e = qobject_cast<TVexalNumberEdit*>(QApplication::focusWidget()))
      EditLeft(e);
    PlaceQuote();
  });
  connect(fStop, &QPushButton::clicked, this, [this] {
    if (fAuctionID)
      WithdrawQuotes();
  });
  fSend->setDefault(true);
  // Takes the place of the two buttons once the auction is over or the connection is lost.
  fStatus->hide();
  fStatus->setAlignment(Qt::AlignCenter);
  fStatus->setWordWrap(true);
  fStatus->setStyleSheet(QStringLiteral("background: #97adc4; color: white; border-radius: 6px;"));
  fStatus->setMinimumHeight(40);
  for (QLabel* l : {fMyBidText, fMyOfferText})
    l->hide();

  auto* account = new QHBoxLayout(fControlsPanel);
  account->setContentsMargins(0, 0, 0, 0);
  account->addWidget(fTrdAcc);
  account->addWidget(fClientCode);
  account->addWidget(fBrokerRef);
  prices->addWidget(fMoveLeft, 2, 0, Qt::AlignLeft);
  prices->addWidget(fMoveRight, 2, 4, Qt::AlignRight);
  auto* arrows = new QHBoxLayout;
  for (QToolButton* b : {fBuyUp, fBuyDown, fSpreadUp, fSpreadDown, fSellUp, fSellDown})
    arrows->addWidget(b);
  prices->addLayout(arrows, 3, 1, 1, 3);
  prices->addWidget(fBestBid, 4, 1);
  prices->addWidget(fMyBidText, 5, 1);
  prices->addWidget(fBestOffer, 4, 3);
  prices->addWidget(fMyOfferText, 5, 3);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(fStop);
  buttons->addWidget(fSend);
  buttons->addWidget(fStatus);
  auto* box = new QVBoxLayout(this);
  box->addLayout(info);
  box->addWidget(fControlsPanel);
  box->addWidget(fPricesPanel);
  box->addLayout(buttons);
  box->addWidget(fSession);

  connect(fTrdAcc, &TKelLookupCombo::KeyChanged, this, [this] { DoUpdateControls(); });
  // Made without a view; FollowQuotes attaches one when there is an auction and a quotes table.
  fQuotesLink = std::make_unique<TKelViewHandler>(TKelViewLink::TEventFunc{}, 0);
  QPointer<TfrRfsMaker> self(this);
  fQuotesLink->SetOnEvent([self](TKelView*, const TKelViewEvent& e) {
    // While an update is queued, further events are dropped, so a burst of quote changes costs one
    // refresh. The weak pointer covers a frame deleted before the queued call runs.
    if (!self || (e.Kind != 0 && e.Kind != 1) || self->fQuotesQueued)
      return;
    self->fQuotesQueued = true;
    QMetaObject::invokeMethod(
        self.data(),
        [self] {
          if (!self)
            return;
          // Cleared before the refresh, so that a change arriving during it queues another one and
          // is not lost.
          self->fQuotesQueued = false;
          self->UpdateAuctionInfo(self->fSession->CurrentAuctionRow());
        },
        Qt::QueuedConnection);
  });
  fSession->OnUpdateAuctionInfo = [this](TfrRfsSession*, const TKelRecord& row) { UpdateAuctionInfo(row); };
  Loaded();
  // Kept so that the tag caption can be put back after an auction that names its firm.
  fAliasCaption = fAliasLabel->text();
}

TfrRfsMaker::~TfrRfsMaker()
{
  // Set first: from here on CloseFrame does nothing, whoever calls it.
  fDestroying = true;
  // The withdrawal goes out; its reply finds the frame gone.
  CancelQuoting();
  // The callback goes before the auction is reset, so the session cannot call UpdateAuctionInfo on
  // a frame being destroyed. CancelQuoting had to come earlier still, as it needs the auction id.
  fSession->OnUpdateAuctionInfo = {};
  SetAuctionID(0);
  // SetAuctionID returns at once when the id is already 0, so the link is released here in any
  // case.
  fQuotesLink->Unlink();
}

// The security the session's auction names; an invalid record while the module, either table or
// the auction row is missing.
TKelRecord TfrRfsMaker::CurrentSecRow() const
{
  TRfsSecsTable* secs = mdlRFS ? mdlRFS->SecsTable() : nullptr;
  TRfsAuctionsTable* auctions = mdlRFS ? mdlRFS->AuctionsTable() : nullptr;
  const TKelRecord row = fSession->CurrentAuctionRow();
  if (!secs || !auctions || !row.IsValid())
    return TKelRecord();
  return secs->Find(row, auctions->cSecBoard, auctions->cSecCode);
}

// The best-price labels get a colour but no weight here: UpdateQuotes makes them bold or not,
// depending on whose price they show.
void TfrRfsMaker::DoInitializeColors()
{
  for (QLabel* l : {fContract, fAmountText, fFaceValue, fMyBidText, fMyOfferText}) {
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
  }
  for (QLabel* l : {fBestBid, fMyBidText})
    l->setStyleSheet(QStringLiteral("color: green;"));
  for (QLabel* l : {fBestOffer, fMyOfferText})
    l->setStyleSheet(QStringLiteral("color: red;"));
}

// Loads the tables, fills the account controls and starts the session before the auction is set,
// since setting it begins to follow quotes and refresh the controls.
void TfrRfsMaker::DoInitializeControls()
{
  if (!mdlRFS || !mdlRFS->Store())
    return;
  mdlRFS->LoadTable(QStringLiteral("SECURITIES"));
  // The own quotes tell what the maker holds and what was rejected.
  mdlRFS->LoadTable(QStringLiteral("QUOTES"));
  QPointer<TfrRfsMaker> self(this);
  // The lists may be filled after the frame has gone, so the callbacks hold a weak pointer.
  InitializeAccounts(
      fTrdAcc,
      [self] {
        if (self)
          self->ChooseAccount(self->fTrdAcc, self->fSavedParams.Get(QStringLiteral("ACCOUNT")));
      },
      false);
  // Every client code of the main market is offered; the saved code and comment once they are in.
  InitializeClientCodes(fClientCode, false, [self] {
    // A client code that is already chosen wins over the saved one, and the saved comment is then
    // left out as well.
    if (!self || !VarIsClear(self->fClientCode->KeyValue()))
      return;
    self->fClientCode->SetKeyValue(self->fSavedParams.AsString(QStringLiteral("CLIENTCODE")));
    self->fBrokerRef->setText(self->fSavedParams.AsString(QStringLiteral("BROKERREF")));
  });
  // Forgets the row of an earlier quote, so that its rejection is not taken for one of this
  // auction.
  fLastActiveQuote = kInvalidRowId;
  fSession->InitializeControls();
  // Without context parameters the id is 0 and the frame stays idle.
  SetAuctionID(fContextParams ? VarToInt64(fContextParams->Get(QStringLiteral("AUCTIONID"))) : 0);
}

// Moves the frame to another auction, or to none with 0. Setting the current id again changes
// nothing, so repeated calls do not disturb the edits.
void TfrRfsMaker::SetAuctionID(qint64 id)
{
  if (id == fAuctionID)
    return;
  fAuctionID = id;
  // The link refers to the view and has to let go of it before the view is freed.
  fQuotesLink->Unlink();
  fQuotesView.reset();
  FollowQuotes();
  fSession->SetAuctionID(id);
  // The next auction then gets its own starting prices, and until it has them EditLeft ignores the
  // edits.
  if (!id)
    fInitialized = false;
  DoUpdateControls();
}

// Attaches to the quotes of the auction as soon as that is possible. UpdateAuctionInfo calls it
// again on each refresh because the quotes table may not exist yet when the auction is set; once
// the view stands, the call returns at once.
void TfrRfsMaker::FollowQuotes()
{
  TRfsQuotesTable* quotes = mdlRFS ? mdlRFS->QuotesTable() : nullptr;
  if (fQuotesView || !fAuctionID || !quotes || !quotes->HasTable())
    return;
  fQuotesView = std::make_unique<TKelView>(quotes->Table(), QString());
  fQuotesView->SetCriteria(quotes->cAuctionID->Index(), {QVariant(fAuctionID)});
  fQuotesLink->SetView(fQuotesView.get());
}

// Derives what is enabled from the auction id, the own-quote flags and the running transactions,
// so it has to be called after any of these changes.
void TfrRfsMaker::DoUpdateControls()
{
  const bool live = fAuctionID != 0;
  // Interrupt is also offered while a placement is under way, before its quote is known to be
  // held.
  fStop->setEnabled(live && (fHasMyBid || fHasMyOffer || Transaction() == ktStart));
  // No second quote can be sent until the transactions under way have ended.
  fSend->setEnabled(live && TransCount() == 0);
  fControlsPanel->setEnabled(live);
  fPricesPanel->setEnabled(live);
  fSession->UpdateControls(live);
}

// The single refresh for changes of the auction and of the own quotes. A live auction updates the
// fields, and any other state shows its outcome and makes the frame idle. An invalid row leaves
// everything as it stands.
void TfrRfsMaker::UpdateAuctionInfo(const TKelRecord& row)
{
  if (!row.IsValid())
    return;
  FollowQuotes();
  TRfsAuctionsTable* auctions = mdlRFS ? mdlRFS->AuctionsTable() : nullptr;
  const bool connected = mdlRFS && mdlRFS->Connected() && auctions;
  const QChar s = connected ? Letter(row, auctions->cStatus) : QChar();
  if (!connected || !LiveForMaker(s)) {
    // The connection text holds unless the status of the auction can be read, which then replaces
    // it.
    QString text = ConnectionDrop();
    if (connected) {
      text = LookupRfsEnum(row, auctions->cStatus);
      TRfsQuotesTable* quotes = mdlRFS->QuotesTable();
      // In status 'M' the outcome names the maker's own deal. 'B' and 'S' are asked for here as
      // statuses of the quote, not as its side, and they select the buy or the sell text and
      // price.
      if (s == QLatin1Char('M') && quotes) {
        if (const TKelRecord q = quotes->FindMakerQuote(fAuctionID, QLatin1Char('B')); q.IsValid())
          text += QStringLiteral("\r\n") +
                  QString(BuyDeal()).replace(QStringLiteral("%s"),
                                             FixedToDisplayStr(FixedOf(q, QStringLiteral("BUYPRICE"))));
        else if (const TKelRecord q2 = quotes->FindMakerQuote(fAuctionID, QLatin1Char('S')); q2.IsValid())
          text += QStringLiteral("\r\n") +
                  QString(SellDeal())
                      .replace(QStringLiteral("%s"), FixedToDisplayStr(FixedOf(q2, QStringLiteral("SELLPRICE"))));
      }
    }
    fStatus->setText(text);
    fStop->hide();
    fSend->hide();
    fStatus->show();
    // Comes last because the quote lookup above still needs the auction id.
    SetAuctionID(0);
    return;
  }
  // A missing direction is stored as a blank, the value that stands for a two-sided auction in all
  // later tests.
  fDirection = Letter(row, auctions->cDirection);
  if (fDirection.isNull())
    fDirection = QLatin1Char(' ');
  // The amount selects the default spread and the direction decides which edits are filled, so
  // both are set before InitializePrices runs.
  fAmount = auctions->cAmount ? VarToInt64(row.Value(auctions->cAmount)) : 0;
  fSecBoard = row.AsString(auctions->cSecBoard->Index());
  fSecCode = row.AsString(auctions->cSecCode->Index());
  fContract->setText(LookupRfsValue(row, auctions->cSecCode));
  fAmountText->setText(auctions->cAmount ? FormatRfsValue(row, auctions->cAmount) : QString());
  // An auction without a firm shows its tag. Otherwise the firm's name takes that place, shortened
  // to the label, with the full name and code in the tooltip.
  if (!auctions->cFirmID || row.IsNull(auctions->cFirmID->Index())) {
    fAliasLabel->setText(fAliasCaption);
    fAlias->setText(auctions->cAlias ? row.AsString(auctions->cAlias->Index()) : QString());
    fAlias->setToolTip(QString());
  } else {
    const QString name = LookupRfsValue(row, auctions->cFirmID);
    fAliasLabel->setText(fFirmIDCaption);
    // The lower bound of 40 pixels keeps some of the name when the label is still very narrow.
    fAlias->setText(fAlias->fontMetrics().elidedText(name, Qt::ElideRight, qMax(40, fAlias->width())));
    fAlias->setToolTip(QStringLiteral("%1 (%2)").arg(name, row.AsString(auctions->cFirmID->Index())));
  }
  fFullAmount->setChecked(auctions->cFullAmount && row.AsString(auctions->cFullAmount->Index()) == QLatin1String("Y"));
  // ReadQuotes sets the own-quote flags and prices that UpdateQuotes displays, so the order
  // matters.
  ReadQuotes();
  UpdateQuotes();
  // In a one-sided auction the box of the maker's side is ticked and both are locked, so the user
  // cannot quote the side that was not asked for.
  const bool both = fDirection == QLatin1Char(' ');
  fBuyOnly->setEnabled(both);
  fSellOnly->setEnabled(both);
  if (fDirection == QLatin1Char('S'))
    fBuyOnly->setChecked(true);
  if (fDirection == QLatin1Char('B'))
    fSellOnly->setChecked(true);
  for (QWidget* w : {static_cast<QWidget*>(fBuy), static_cast<QWidget*>(fBuyUp), static_cast<QWidget*>(fBuyDown),
                     static_cast<QWidget*>(fBuyLabel)})
    w->setEnabled(fDirection != QLatin1Char('B'));
  for (QWidget* w : {static_cast<QWidget*>(fSell), static_cast<QWidget*>(fSellUp), static_cast<QWidget*>(fSellDown),
                     static_cast<QWidget*>(fSellLabel)})
    w->setEnabled(fDirection != QLatin1Char('S'));
  for (QWidget* w : {static_cast<QWidget*>(fSpreadEdit), static_cast<QWidget*>(fSpreadUp),
                     static_cast<QWidget*>(fSpreadDown), static_cast<QWidget*>(fSpreadLabel)})
    w->setEnabled(both);
  // Done once per auction, so later refreshes do not overwrite prices the maker has edited. If the
  // security row has not arrived yet, the next refresh tries again.
  if (!fInitialized)
    if (const TKelRecord sec = CurrentSecRow(); sec.IsValid()) {
      InitializePrices(sec);
      fInitialized = true;
    }
}

// Takes the price rules of the security and fills the edits with starting prices within its
// limits.
void TfrRfsMaker::InitializePrices(const TKelRecord& sec)
{
  // Keeps EditLeft from adjusting the trio while it is half written; the guard lifts the lock on
  // every way out.
  fLocked = true;
  const auto unlock = qScopeGuard([this] { fLocked = false; });
  const TKelColumn* decimals = sec.Table()->FindColumn(QStringLiteral("DECIMALS"));
  fDecimals = decimals && !sec.IsNull(decimals->Index()) ? int(VarToInt64(sec.Value(decimals))) : 4;
  fMinStep = FixedOf(sec, QStringLiteral("MINSTEP"));
  fBasePrice = FixedOf(sec, QStringLiteral("BASEPRICE"));
  fMinPrice = FixedOf(sec, QStringLiteral("MINPRICE"));
  fMaxPrice = FixedOf(sec, QStringLiteral("MAXPRICE"));
  fPair = sec.AsString(QStringLiteral("FACEUNIT")).trimmed() + QLatin1Char('/') +
          sec.AsString(QStringLiteral("CURRENCYID")).trimmed();
  const TFixed face = FixedOf(sec, QStringLiteral("FACEVALUE"));
  // A face value of 1 tells the user nothing and a missing one reads as zero; both hide the field.
  const bool showFace = !face.IsZero() && face != TFixed(1);
  fFaceValue->setText(showFace ? FixedToDisplayStr(face) : QString());
  fFaceValue->setVisible(showFace);
  fFaceValueLabel->setVisible(showFace);
  for (TVexalNumberEdit* e : {fBuy, fSpreadEdit, fSell}) {
    e->SetPrecision(qBound(0, fDecimals, kFixedMaxDecimals));
    // Without a step every price is a valid one.
    e->SetIncrement(fMinStep.Sign() > 0 ? fMinStep : TFixed::FromMantissa(1, qBound(0, fDecimals, 18)));
  }
  for (TVexalNumberEdit* e : {fBuy, fSell})
    e->SetOptions(fBasePrice.Sign() > 0 ? e->Options() | neoNegativeAllowed : e->Options() & ~neoNegativeAllowed);
  // Buy is clipped on its own first, so that the sell price is built on an allowed value. The
  // second variable merely fills the other parameter.
  TFixed buy = GetDefaultBuyPrice();
  TFixed unused = buy;
  RfsCheckPriceLimits(buy, unused, fMinPrice, fMaxPrice);
  fDefaultSpread = GetDefaultSpread();
  TFixed sell = buy + fDefaultSpread;
  // Sell may now exceed the maximum, so the spread shown is sell - buy and not the default. With
  // buy 10.04, a default spread of 0.025 and a maximum of 10.05, it shows 0.01.
  RfsCheckPriceLimits(buy, sell, fMinPrice, fMaxPrice);
  // The unused side is left empty and so is the spread of a one-sided auction; an empty edit
  // counts as "no price" in PriceState and PlaceQuote.
  if (fDirection == QLatin1Char('B'))
    fBuy->clear();
  else
    fBuy->SetAsFixed(buy);
  if (fDirection == QLatin1Char(' '))
    fSpreadEdit->SetAsFixed(sell - buy);
  else
    fSpreadEdit->clear();
  if (fDirection == QLatin1Char('S'))
    fSell->clear();
  else
    fSell->SetAsFixed(sell);
}

// Starts from the bid for the same security code on board XOMB of the main form. Without that row,
// or with a null or zero bid, it takes the middle of the price limits. The result is rounded to
// the step but not clipped, which is left to the callers.
TFixed TfrRfsMaker::GetDefaultBuyPrice() const
{
  TFixed price;
  TfmBaseMain* main = TfmBaseMain::MainForm();
  const TKelRecord main_sec = main ? main->FindSecurity(QStringLiteral("XOMB"), fSecCode) : TKelRecord();
  const TKelColumn* bid = main_sec.IsValid() ? main_sec.Table()->FindColumn(QStringLiteral("BID")) : nullptr;
  if (bid && !main_sec.IsNull(bid->Index()) && !TFixed::FromVariant(main_sec.Value(bid)).IsZero())
    price = TFixed::FromVariant(main_sec.Value(bid));
  else
    price = RfsMiddlePrice(fMinPrice, fMaxPrice, fDecimals);
  return RoundToMinStep(price);
}

// The table's spread may be finer than the step: 0.0025 with a step of 0.001 becomes 0.003.
TFixed TfrRfsMaker::GetDefaultSpread() const { return RoundToMinStep(RfsDefaultSpread(fPair, fAmount)); }

// Gathers the edits and the rules for RfsShiftPrice. An edit counts as filled if its text is both
// valid and not empty; the number of an unfilled one is passed along but not used.
TRfsPriceState TfrRfsMaker::PriceState() const
{
  TRfsPriceState st;
  st.HasBuy = fBuy->Valid() && !fBuy->text().isEmpty();
  st.HasSpread = fSpreadEdit->Valid() && !fSpreadEdit->text().isEmpty();
  st.HasSell = fSell->Valid() && !fSell->text().isEmpty();
  st.Buy = fBuy->AsFixed();
  st.Spread = fSpreadEdit->AsFixed();
  st.Sell = fSell->AsFixed();
  st.DefaultBuy = GetDefaultBuyPrice();
  st.DefaultSpread = GetDefaultSpread();
  st.Step = fMinStep;
  st.MinPrice = fMinPrice;
  st.MaxPrice = fMaxPrice;
  st.SellOnly = fSellOnly->isChecked();
  return st;
}

// Sends one change through RfsShiftPrice and writes the trio back, locked so that setting an edit
// does not start another adjustment.
void TfrRfsMaker::ShiftPrice(TRfsPriceEdit edit, const TFixed& delta)
{
  fLocked = true;
  const auto unlock = qScopeGuard([this] { fLocked = false; });
  const TRfsPrices p = RfsShiftPrice(PriceState(), edit, delta);
  // A disabled edit is never written: a one-sided auction keeps its unused side empty.
  if (fBuy->isEnabled())
    fBuy->SetAsFixed(p.Buy);
  if (fSpreadEdit->isEnabled())
    fSpreadEdit->SetAsFixed(p.Spread);
  if (fSell->isEnabled())
    fSell->SetAsFixed(p.Sell);
}

// Anything but the buy and spread edits counts as sell, so the caller has to make sure it is one
// of the three; EditLeft does.
TRfsPriceEdit TfrRfsMaker::EditKind(const TVexalNumberEdit* edit) const
{
  return edit == fBuy ? rpeBuy : edit == fSpreadEdit ? rpeSpread : rpeSell;
}

// A shift by zero normalises what was typed: with a step of 0.01 and a spread of 0.02, a buy price
// of 10.013 becomes 10.01 and sell becomes 10.03.
void TfrRfsMaker::EditLeft(TVexalNumberEdit* edit)
{
  if (!fLocked && fInitialized && (edit == fBuy || edit == fSpreadEdit || edit == fSell))
    ShiftPrice(EditKind(edit), TFixed());
}

// The sell price has no default of its own: it starts from buy plus spread, each taken from its
// edit or, if that is unfilled, from its default.
TFixed TfrRfsMaker::SpinOrigin(const TVexalNumberEdit* edit) const
{
  if (edit == fBuy)
    return GetDefaultBuyPrice();
  if (edit == fSpreadEdit)
    return GetDefaultSpread();
  const TFixed buy = fBuy->Valid() && !fBuy->text().isEmpty() ? RoundToMinStep(fBuy->AsFixed()) : GetDefaultBuyPrice();
  const TFixed spread = fSpreadEdit->Valid() && !fSpreadEdit->text().isEmpty() ? RoundToMinStep(fSpreadEdit->AsFixed())
                                                                               : GetDefaultSpread();
  return buy + spread;
}

bool TfrRfsMaker::eventFilter(QObject* watched, QEvent* event)
{
  auto* edit = qobject_cast<TVexalNumberEdit*>(watched);
  if (edit && event->type() == QEvent::FocusIn) {
    // The decimals are what a maker changes: they are selected on entering.
    const int p = int(edit->text().indexOf(QLocale().decimalPoint()));
    // Delayed until the event is over, because the edit's own focus handling runs after this
    // filter and could replace the selection. The timer is bound to the edit and dies with it.
    if (p >= 0)
      QTimer::singleShot(0, edit, [edit, p] { edit->setSelection(p + 1, int(edit->text().size()) - p - 1); });
  } else if (edit && event->type() == QEvent::KeyPress) {
    const QString t = static_cast<QKeyEvent*>(event)->text();
    // These keys jump between the buy and the sell edit. They are swallowed in the spread edit
    // too, and when the other side is disabled, so they never end up in a price.
    if (t == QLatin1String(" ") || t == QLatin1String("*") || t == QLatin1String("/")) {
      TVexalNumberEdit* target = edit == fBuy ? fSell : edit == fSell ? fBuy : nullptr;
      if (target && target->isEnabled() && target->isVisible())
        target->setFocus();
      return true;
    }
  }
  return TfrRfsBaseAction::eventFilter(watched, event);
}

// Ticking one box clears the other; both may be off, which means quoting both sides.
void TfrRfsMaker::BuyOnlyClicked(QCheckBox* box)
{
  if (box->isChecked())
    (box == fBuyOnly ? fSellOnly : fBuyOnly)->setChecked(false);
}

// Brings the own-quote flags and prices in line with the quotes table and looks for a rejection of
// the maker's quote.
void TfrRfsMaker::ReadQuotes()
{
  TRfsQuotesTable* quotes = mdlRFS ? mdlRFS->QuotesTable() : nullptr;
  if (!quotes)
    return;
  const bool had = fHasMyBid || fHasMyOffer;
  if (const TKelRecord open = quotes->FindMakerQuote(fAuctionID, QLatin1Char('O')); open.IsValid()) {
    // Remembers the row, so that the same quote is recognised if it turns up as rejected later.
    fLastActiveQuote = open.Handle().RowId;
    const QChar side = Letter(open, quotes->cBuySell);
    // A quote with a blank side is two-sided and sets both flags.
    fHasMyBid = side != QLatin1Char('S');
    fHasMyOffer = side != QLatin1Char('B');
    if (fHasMyBid)
      fMyBid = FixedOf(open, QStringLiteral("BUYPRICE"));
    if (fHasMyOffer)
      fMyOffer = FixedOf(open, QStringLiteral("SELLPRICE"));
  } else {
    fHasMyBid = fHasMyOffer = false;
  }
  // A quote rejected before it was ever seen open is known by the number its placement answered.
  if (const TKelRecord rejected = quotes->FindMakerQuote(fAuctionID, QLatin1Char('R'));
      rejected.IsValid() && (rejected.Handle().RowId == fLastActiveQuote ||
                             (fPlacedQuoteNo != 0 && VarToInt64(rejected.Value(quotes->cQuoteNo)) == fPlacedQuoteNo))) {
    // Reported once, outside the notification that found it; the call carries the row's id, never the row.
    fLastActiveQuote = kInvalidRowId;
    // Both marks are cleared, so the next refresh, which still finds the rejected row, does not
    // report it again.
    fPlacedQuoteNo = 0;
    const quint32 id = rejected.Handle().RowId;
    QPointer<TfrRfsMaker> self(this);
    QTimer::singleShot(0, this, [self, id] {
      if (self)
        self->ReportRejection(id);
    });
  }
  // Interrupt depends on whether there is any own quote, so the controls are refreshed when that
  // changes and not on each notification.
  if (had != (fHasMyBid || fHasMyOffer))
    DoUpdateControls();
}

void TfrRfsMaker::ReportRejection(quint32 quoteRowId)
{
  TRfsQuotesTable* quotes = mdlRFS ? mdlRFS->QuotesTable() : nullptr;
  TKelTable* table = quotes && quotes->HasTable() ? quotes->Table() : nullptr;
  // The row may have been deleted since the call was queued, so its id is checked before the
  // record is read.
  if (!table || !table->IsAlive(quoteRowId) || !quotes->cExtMatchResult)
    return;
  const TKelRecord row = table->Record(quoteRowId);
  const QString reason = row.AsString(quotes->cExtMatchResult->Index());
  if (reason.isEmpty())
    return;
  ++fRejectionsReported;
  const QString auction = row.AsString(quotes->cAuctionID->Index());
  // The reason goes in last, so a "%d" inside it is shown as it is and not replaced by the auction
  // number.
  const QString text =
      QString(fExtMatchError).replace(QStringLiteral("%d"), auction).replace(QStringLiteral("%s"), reason);
  MessageDlg(window(), text, mtError, {mrClose}, mrClose);
}

// Shows the own price in bold in the place of the best one when RfsOwnQuoteIsBest says so.
// Otherwise that place shows the market's price and the own one gets a line of its own. A label
// with nothing to show is hidden.
void TfrRfsMaker::UpdateQuotes()
{
  const bool bidMine = RfsOwnQuoteIsBest(fHasMyBid, fMyBid, fSession->HasBid(), fSession->BestBid(), true);
  const bool offerMine = RfsOwnQuoteIsBest(fHasMyOffer, fMyOffer, fSession->HasOffer(), fSession->BestOffer(), false);
  const auto show = [](QLabel* best, QLabel* my, bool mine, bool hasMine, const TFixed& own, bool hasBest,
                       const TFixed& market) {
    QFont f = best->font();
    f.setBold(mine);
    best->setFont(f);
    if (mine)
      best->setText(FixedToDisplayStr(own));
    else if (hasBest)
      best->setText(FixedToDisplayStr(market));
    best->setVisible(mine || hasBest);
    if (!mine && hasMine)
      my->setText(FixedToDisplayStr(own));
    my->setVisible(!mine && hasMine);
  };
  show(fBestBid, fMyBidText, bidMine, fHasMyBid, fMyBid, fSession->HasBid(), fSession->BestBid());
  show(fBestOffer, fMyOfferText, offerMine, fHasMyOffer, fMyOffer, fSession->HasOffer(), fSession->BestOffer());
}

// Lets the callers name a member function as the handler of the reply.
void TfrRfsMaker::Send(const QString& name, const TKelParams& params, int kind, void (TfrRfsMaker::*done)(TVexalJob*))
{
  SendCounted(name, params, kind, [this, done](TVexalJob* j) { (this->*done)(j); });
}

// Builds the request from the auction row, for the board, code and full quantity, and from the
// edits for the rest.
void TfrRfsMaker::PlaceQuote()
{
  const TKelRecord row = fSession->CurrentAuctionRow();
  TRfsAuctionsTable* auctions = mdlRFS ? mdlRFS->AuctionsTable() : nullptr;
  if (!row.IsValid() || !auctions)
    return;
  const bool buyValid = fBuy->Valid() && !fBuy->text().isEmpty();
  const bool sellValid = fSell->Valid() && !fSell->text().isEmpty();
  const TRfsQuoteSides sides =
      RfsQuoteSides(fDirection, fBuyOnly->isChecked(), fSellOnly->isChecked(), buyValid, sellValid);
  TKelParams params;
  params.Put(QStringLiteral("AUCTIONID"), fAuctionID);
  params.Put(QStringLiteral("SECBOARD"), row.AsString(auctions->cSecBoard->Index()));
  params.Put(QStringLiteral("SECCODE"), row.AsString(auctions->cSecCode->Index()));
  params.Put(QStringLiteral("BUYSELL"), QString(sides.BuySell));
  // The price of a side that is not quoted is left out of the parameters altogether, not sent as
  // zero.
  if (sides.SendBuy)
    params.Put(QStringLiteral("BUYPRICE"), fBuy->AsFixed().ToString());
  if (sides.SendSell)
    params.Put(QStringLiteral("SELLPRICE"), fSell->AsFixed().ToString());
  params.Put(QStringLiteral("QUANTITY"), row.Value(auctions->cQuantity));
  params.Put(QStringLiteral("ACCOUNT"), fTrdAcc->KeyValue());
  params.Put(QStringLiteral("CLIENTCODE"), VarToStr(fClientCode->KeyValue()));
  params.Put(QStringLiteral("BROKERREF"), fBrokerRef->text());
  // The next quoting frame starts from this account, client code and comment.
  SaveLastParams(params);
  // The parameters have been saved by now, so the choices are remembered even if the check refuses
  // the quote.
  if (!mdlRFS->ValidateTransaction(window(), QStringLiteral("QUOTE_PLACE"), params))
    return;
  Send(QStringLiteral("QUOTE_PLACE"), params, ktStart, &TfrRfsMaker::QuotePlaced);
}

// Shows the new quote without waiting for its row in the quotes table. Sides and prices come from
// the job's parameters, since the edits may have changed while it was under way.
void TfrRfsMaker::QuotePlaced(TVexalJob* job)
{
  if (job->Success()) {
    const QString side = job->Params().AsString(QStringLiteral("BUYSELL"));
    fHasMyBid = side != QLatin1String("S");
    fHasMyOffer = side != QLatin1String("B");
    if (fHasMyBid)
      fMyBid = TFixed::FromVariant(job->Params().Get(QStringLiteral("BUYPRICE")));
    if (fHasMyOffer)
      fMyOffer = TFixed::FromVariant(job->Params().Get(QStringLiteral("SELLPRICE")));
    // With this number ReadQuotes can recognise a quote that appears as rejected without ever
    // having been open.
    if (auto* executed = dynamic_cast<TVexalExecuteJob*>(job))
      fPlacedQuoteNo = VarToInt64(executed->Reply().GetParam(QStringLiteral("QUOTENO")));
  }
  EndTransaction();
  if (!job->Success())
    ShowFailure(job);
  else
    UpdateQuotes();
}

void TfrRfsMaker::WithdrawQuotes()
{
  if (!mdlRFS || !fAuctionID)
    return;
  TKelParams params;
  params.Put(QStringLiteral("AUCTIONID"), fAuctionID);
  // Set before sending, so that CancelQuoting does not send a second withdrawal while this one is
  // under way.
  fWithdrawing = true;
  Send(QStringLiteral("QUOTES_WD"), params, ktStop, &TfrRfsMaker::QuotesWithdrawn);
}

void TfrRfsMaker::QuotesWithdrawn(TVexalJob* job)
{
  // Cleared whatever the result, so that a failed withdrawal can be tried again.
  fWithdrawing = false;
  // After a failure the quotes may still stand, so the flags and with them the Interrupt button
  // remain.
  if (job->Success())
    fHasMyBid = fHasMyOffer = false;
  EndTransaction();
  if (!job->Success())
    ShowFailure(job);
  else
    UpdateQuotes();
}

// Withdraws on the way out if there may be something to withdraw: a known own quote, or a
// placement whose reply is still awaited. It does nothing while a withdrawal is already under way.
void TfrRfsMaker::CancelQuoting()
{
  if (fAuctionID && !fWithdrawing && (fHasMyBid || fHasMyOffer || Transaction() == ktStart))
    WithdrawQuotes();
}

// Asks before an auction in progress is left. A yes is remembered, so later checks do not ask
// again; after a no the question comes back the next time.
bool TfrRfsMaker::CanClose()
{
  if (!fAuctionID || fCloseConfirmed)
    return true;
  fCloseConfirmed = MessageDlg(window(), fStopConfirmation, mtConfirmation, {mrYes, mrNo}, mrNo) == mrYes;
  return fCloseConfirmed;
}

void TfrRfsMaker::CloseFrame()
{
  if (fDestroying)
    return;
  QWidget* container = nullptr;
  // A frame for which no container can be found has nothing to close, so the error ends the call
  // quietly.
  try {
    container = Container();
  } catch (const EKrError&) {
    return;
  }
  // A close question still open no longer applies.
  CloseTaskDialogs(fStopConfirmation);
  // Closed once the current event is over: the frame may be inside its own handler.
  QPointer<QWidget> target(container);
  QTimer::singleShot(0, container, [target] {
    if (!target)
      return;
    // Inside an MDI window the sub-window around the child is closed, so that no empty window
    // stays behind.
    if (auto* child = qobject_cast<TfrBaseChild*>(target.data()); child && child->SubWindow())
      child->SubWindow()->close();
    else
      target->close();
  });
}

// Returns true for a key it has dealt with. Escape counts as dealt with even if the user decides
// to stay.
bool TfrRfsMaker::OnKeyDown(int key, Qt::KeyboardModifiers modifiers)
{
  if (key == Qt::Key_Escape) {
    if (CanClose())
      CloseFrame();
    return true;
  }
  // Goes through the buttons and not straight to ShiftPrice, so the shortcut has no effect while
  // they are disabled.
  if ((modifiers & Qt::ControlModifier) && (key == Qt::Key_Left || key == Qt::Key_Right)) {
    (key == Qt::Key_Left ? fMoveLeft : fMoveRight)->click();
    return true;
  }
  return false;
}

// Offers the key to OnKeyDown first and passes on to the base class what that does not use.
void TfrRfsMaker::keyPressEvent(QKeyEvent* event)
{
  if (OnKeyDown(event->key(), event->modifiers()))
    event->accept();
  else
    TfrRfsBaseAction::keyPressEvent(event);
}
