/*
 * Lets a user request a price stream for a security, watch the auction and take its best bid or
 * offer. The form's fields are checked and gathered into a start transaction, whose reply carries
 * the auction number. SetAuctionID then puts the session strip and the quote book on that auction.
 * Each row update from the strip comes back through UpdateAuctionInfo, which shows prices or a
 * status plate and drops the auction once its status is final. The free functions hold the parsing
 * and state rules without touching widgets, and DoUpdateControls applies them after each change.
 */
#include "krRFSTakerFrame.h"
#include "krQorConsts.h"

#include "krBaseChild.h"
#include "krBaseMainForm.h"
#include "krBaseTransaction.h"
#include "krDialogService.h"
#include "krDovrManager.h"
#include "krErrors.h"
#include "krRFSHelpers.h"
#include "krRFSModule.h"
#include "krRFSSessionFrame.h"
#include "qwDrawButton.h"
#include "qwLookup.h"
#include "qwVariant.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// Indexed by TSecType, so the order must follow stSpot, stSwap.
const char* const kSecTypes[] = {"SPOT", "SWAP"};
// The cap on an amount in units, applied after the M or K suffix has been multiplied out.
constexpr qint64 kMaxAmount = 10000000000LL;

struct TPairAmounts
{
  const char* Pair;
  const char* Amounts;
};
// Looked up by face unit and currency joined with a slash. The lists are split at commas, so an
// entry may contain spaces but no comma.
const TPairAmounts kPairAmounts[] = {
    {"KZT/RUB", "100M,200M,500M,1000M"},
    {"TRY/RUB", "10M,20M,50M,100M"},
    {"GLD/RUB", "10 000 g,15 000 g,25 000 g,50 000 g"},
    {"SLV/RUB", "650 000 g,975 000 g,1 625 000 g,3 250 000 g"},
    {"PLT/RUB", "30 000 g,45 000 g,75 000 g,150 000 g"},
    {"PLD/RUB", "30 000 g,45 000 g,75 000 g,150 000 g"},
};

// Digits in threes with a space between, as the metal amounts of the lists are written ("1 625 000").
QString GroupedBySpaces(qint64 n)
{
  QString digits = QString::number(n);
  // Works from the right, so the positions still to come are not shifted by the spaces already
  // inserted: 1625000 gets a space at 4, then at 1.
  for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
    digits.insert(i, QLatin1Char(' '));
  return digits;
}

bool EndsWithNoCase(const QString& text, const QString& tail) { return text.endsWith(tail, Qt::CaseInsensitive); }

// A zero exponent gives 1. Callers pass 0 to 6, since the parser refuses more decimals than the
// suffix allows.
qint64 Pow10(int e)
{
  qint64 p = 1;
  while (e-- > 0)
    p *= 10;
  return p;
}

// A box painted by its owner.
class TRfsPaintBox : public QWidget
{
public:
  using QWidget::QWidget;
  std::function<void(QPainter&)> OnPaint;

protected:
  void paintEvent(QPaintEvent*) override
  {
    QPainter p(this);
    // The background is painted here, so the box is blank rather than stale when the owner draws
    // nothing.
    p.fillRect(rect(), palette().color(QPalette::Window));
    if (OnPaint)
      OnPaint(p);
  }
};

}  // namespace

// Turns typed text into units and, on success with a security, rewrites the text in its standard
// form. With a point as the decimal separator "1.5" has no suffix, so e becomes 6; one decimal
// leaves e at 5 and n at 15, giving 1500000 and the text "1.5M". "250k" gives 250000 and "250K".
// The quantity is to be used only when the result is true: a value that fails the lot or minimum
// check has already been stored.
bool RfsStrToQuantity(QString& text, qint64& quantity, const TRfsAmountRules& rules, const QLocale& locale)
{
  quantity = 0;
  const QString d = locale.decimalPoint();
  const QString t = locale.groupSeparator();
  QString s = text;
  // The first comma and the first point are both taken as the decimal separator, whatever the
  // locale, so "1,5" and "1.5" mean the same.
  if (const int i = s.indexOf(QLatin1Char(',')); i >= 0)
    s.replace(i, 1, d);
  if (const int i = s.indexOf(QLatin1Char('.')); i >= 0)
    s.replace(i, 1, d);
  // The separator put in its place stays: the group separator may be a point or a comma too.
  const int dot = s.indexOf(d);
  QString out;
  for (int i = 0; i < s.size(); ++i) {
    const QChar c = s.at(i);
    if (i != dot && (QString(c) == t || c.isSpace()))
      continue;
    out += c;
  }
  s = out;
  // The unit goes before the suffix is read, so that "1.5K g" leaves "1.5K" with the K as its last
  // character.
  if (rules.Ounce && EndsWithNoCase(s, QStringLiteral("oz")))
    s.chop(2);
  if (rules.Metal && EndsWithNoCase(s, QStringLiteral("g")))
    s.chop(1);
  if (s.isEmpty())
    return false;
  int e = 0;
  const QChar last = s.back();
  // Latin and Cyrillic letters are both accepted, in either case.
  static const QString millions = QStringLiteral("mM\u043C\u041C"), thousands = QStringLiteral("kK\u043A\u041A");
  if (millions.contains(last)) {
    e = 6;
    s.chop(1);
  } else if (thousands.contains(last)) {
    e = 3;
    s.chop(1);
  } else if (!last.isDigit() && QString(last) != d) {
    return false;
  }
  if (const int p = s.indexOf(d); p >= 0) {
    if (!rules.Ounce && !rules.Metal && e == 0)
      e = 6;  // a plain decimal amount is in millions
    const int fraction = int(s.size()) - p - 1;
    // More decimals than the suffix has zeros would leave a part of a unit: "1.2345K" has four
    // against three and is refused. It also keeps e from going below zero.
    if (fraction > e)
      return false;
    s.remove(p, 1);
    e -= fraction;
  }
  bool ok = false;
  // A second separator, a sign or a stray letter left in the text ends here. Text that was nothing
  // but a suffix is empty by now and fails in toLongLong instead.
  for (const QChar c : std::as_const(s))
    if (!c.isDigit())
      return false;
  const qint64 n = s.toLongLong(&ok);
  if (!ok)
    return false;
  // Without a security there are no lots or minimum to check against. The text counts as well
  // formed and stays as typed, but the quantity remains 0.
  if (!rules.HasSecurity)
    return true;
  // Dividing the cap instead of multiplying n keeps the product from overflowing. With the M
  // suffix the limit is 10000, so "10001M" is refused before any multiplication.
  if (n > kMaxAmount / Pow10(e))
    return false;
  quantity = n * Pow10(e);
  // A security without a lot size has no valid amount: a request's lots could not be counted.
  if (rules.LotSize <= 0 || quantity > kMaxAmount || quantity < rules.MinValue || quantity % rules.LotSize != 0)
    return false;
  // Group separators must stay out of the rewritten text, because it is parsed again later: a
  // thousand million written as "1,000M" would be read with a decimal comma, as one million.
  QLocale plain(locale);
  plain.setNumberOptions(QLocale::OmitGroupSeparator);
  if (rules.Ounce)
    text = QString::number(quantity) + QStringLiteral(" oz");
  else if (rules.Metal)
    text = GroupedBySpaces(quantity) + QStringLiteral(" g");
  else if (quantity >= 1000000)
    text = plain.toString(double(quantity) / 1e6, 'f', QLocale::FloatingPointShortest) + QLatin1Char('M');
  else
    text = plain.toString(double(quantity) / 1e3, 'f', QLocale::FloatingPointShortest) + QLatin1Char('K');
  return true;
}

// Reads the digits right after the first '#': "Auction #1234 started" gives 1234. No '#', no
// digits after it or a number too large for qint64 all give 0, which callers treat as no auction.
qint64 RfsAuctionNumber(const QString& replyText)
{
  const int hash = replyText.indexOf(QLatin1Char('#'));
  if (hash < 0)
    return 0;
  int end = hash + 1;
  while (end < replyText.size() && replyText.at(end).isDigit())
    ++end;
  return replyText.mid(hash + 1, end - hash - 1).toLongLong();
}

// The pair's own list wins over the kind of security, so a swap on KZT/RUB still gets the KZT/RUB
// amounts. Next come ounces, then swaps, then the common spot list.
QStringList RfsPairAmounts(const QString& pair, bool ounce, bool swap)
{
  for (const TPairAmounts& p : kPairAmounts)
    if (pair == QLatin1String(p.Pair))
      return QString::fromUtf8(p.Amounts).split(QLatin1Char(','));
  if (ounce)
    return {QStringLiteral("10 oz"),  QStringLiteral("50 oz"),   QStringLiteral("100 oz"), QStringLiteral("200 oz"),
            QStringLiteral("500 oz"), QStringLiteral("1000 oz"), QStringLiteral("2000 oz")};
  if (swap)
    return QStringLiteral("100K,500K,1M,2M,3M,5M,10M").split(QLatin1Char(','));
  return QStringLiteral("5M,10M,20M,50M").split(QLatin1Char(','));
}

// Idle and takeable exclude each other: request fields are open only without an auction, the take
// buttons only with one. A request for 'B' can only be bought, one for 'S' only sold, and a blank
// direction allows both. Changing blocks a take while a locally written status still waits for its
// row event.
TRfsTakerEnables RfsTakerEnables(const TRfsTakerState& s)
{
  TRfsTakerEnables e;
  const bool idle = !s.Busy && !s.Following;
  const bool takeable = !s.Busy && s.Following && !s.Changing;
  e.Parameters = idle;
  e.ClientAndComment = idle && !s.Makler;
  e.SidesAndFullAmount = idle && !s.ExtMaker;
  e.Anonymous = idle && !s.ExtMaker && !s.Makler;
  e.TakeBuy = takeable && s.Direction != QLatin1Char('S') && !s.Makler;
  e.TakeSell = takeable && s.Direction != QLatin1Char('B') && !s.Makler;
  // Following is left out on purpose: the same button starts a request and cancels a running one.
  e.StartStop = !s.Busy && s.Connected && s.HasSecurity && s.HasAccount && s.AmountValid;
  return e;
}

// Cuts a price so that the two digits that matter can be drawn larger. "92.4575" becomes "92.",
// "45" and "75"; for a swap two more decimals go into the head, so "0.012345" becomes "0.01", "23"
// and "45". A short price leaves the later pieces empty, and text without the locale's decimal
// point goes whole into the head.
TRfsPricePieces RfsSplitPrice(const QString& text, bool swap, const QLocale& locale)
{
  TRfsPricePieces p;
  const int d = int(text.indexOf(locale.decimalPoint()));
  if (d < 0) {
    p.Head = text;
    return p;
  }
  const int head = d + 1 + (swap ? 2 : 0);
  p.Head = text.left(head);
  p.Big = text.mid(head, 2);
  p.Tail = text.mid(head + 2);
  return p;
}

// Sorts best first, bids downwards and offers upwards, then drops the best and keeps up to three
// more. Bids 92.40, 92.45, 92.43, 92.41 and 92.39 give 92.43, 92.41 and 92.40. The qMax keeps the
// length at zero for an empty list.
QList<TFixed> RfsQuoteBoxPrices(QList<TFixed> prices, bool bids)
{
  std::sort(prices.begin(), prices.end(), [bids](const TFixed& a, const TFixed& b) {
    return bids ? FixedCompareValue(b, a) < 0 : FixedCompareValue(a, b) < 0;
  });
  return prices.mid(1, qMax(0, int(qMin<qsizetype>(4, prices.size())) - 1));
}

// Decides from the status whether the plate covers the take buttons and whether the auction is
// still followed. Only 'A' shows live prices. 'V', 'b' and 's' show the plate but keep following,
// since a further status is awaited; other statuses end the following. A matched auction adds a
// second line, so "Deal at %s" with 92.45 reads "Deal at 92.45".
TRfsTakerPlate RfsTakerPlate(bool connected, QChar status, const QString& statusText, const QString& dealFormat,
                             const QString& price, const QString& connectionDrop)
{
  TRfsTakerPlate out;
  if (!connected) {
    out.Plate = true;
    out.Text = connectionDrop;
    return out;
  }
  if (status == QLatin1Char('A')) {
    out.Following = true;
    return out;
  }
  out.Plate = true;
  out.Text = statusText;
  if (status == QLatin1Char('M') && !dealFormat.isEmpty())
    out.Text += QStringLiteral("\r\n") + QString(dealFormat).replace(QStringLiteral("%s"), price);
  out.Following = status == QLatin1Char('V') || status == QLatin1Char('b') || status == QLatin1Char('s');
  return out;
}

// ---- TfrRfsTaker

TfrRfsTaker::TfrRfsTaker(QWidget* parent)
    : TfrRfsBaseAction(parent), fStopCaption(QStringLiteral("Cancel")),
      fStopConfirmation(QStringLiteral("Would you like to cancel Request for Stream?")),
      fGetPriceCaption(QStringLiteral("Get Price")), fSecTypeButton(new QToolButton(this)),
      fSecTypeMenu(new QMenu(this)), fSecCode(new TKelLookupCombo(this)), fTrdAcc(new TKelLookupCombo(this)),
      fClientCode(new TKelLookupCombo(this)), fBrokerRef(new QLineEdit(this)),
      fSettleDate(new QLabel(QStringLiteral("Settlement date:"), this)),
      fFaceValue(new QLabel(QStringLiteral("Face value:"), this)), fAmount(new QComboBox(this))
{
  setObjectName(QStringLiteral("frRfsTaker"));
  // The rest in the order the user tabs through them.
  auto* sides = new QHBoxLayout;
  TFields fields(this);
  TKelRadioGroup* side = fields.RadioGroup(QString())
                             .Item(QStringLiteral("B"), QStringLiteral("Buy"), QStringLiteral("BuySide"))
                             .Item(QStringLiteral("S"), QStringLiteral("Sell"), QStringLiteral("SellSide"))
                             .Item(QStringLiteral(" "), QStringLiteral("Both"), QStringLiteral("BothSide"))
                             .Horizontal()
                             .Flat()
                             .Chosen(QStringLiteral(" "))
                             .In(sides);
  fBuySide = side->Button(QStringLiteral("B"));
  fSellSide = side->Button(QStringLiteral("S"));
  fBothSide = side->Button(QStringLiteral(" "));
  fDuration = new QComboBox(this);
  fAnonymous = fields.CheckBox(QStringLiteral("Anonymous"), QStringLiteral("Anonymous")).Checked().In(sides);
  fFullAmount = fields.CheckBox(QStringLiteral("FullAmount"), QStringLiteral("Full amount")).In(sides);
  fStartStop = new QPushButton(QStringLiteral("Get Price"), this);
  fTakeBuy = new TVexalDrawButton(this);
  fTakeSell = new TVexalDrawButton(this);
  fSpread = new TVexalDrawButton(this);
  fStatus = new TVexalDrawButton(this);
  fQuotes = new TRfsPaintBox(this);
  fExpandButton = new QPushButton(QStringLiteral("\u25BC"), this);
  fSession = new TfrRfsSession(this);
  const struct
  {
    QObject* Control;
    const char* Name;
  } names[] = {{fSecTypeButton, "SecTypeButton"},
               {fSecCode, "SecCode"},
               {fTrdAcc, "TrdAcc"},
               {fClientCode, "ClientCode"},
               {fBrokerRef, "BrokerRef"},
               {fSettleDate, "SettleDate"},
               {fFaceValue, "FaceValue"},
               {fAmount, "cbAmount"},
               {fDuration, "cbDuration"},
               {fStartStop, "StartStop"},
               {fTakeBuy, "TakeBuy"},
               {fTakeSell, "TakeSell"},
               {fSpread, "Spread"},
               {fStatus, "RfsStatus"},
               {fQuotes, "Quotes"},
               {fExpandButton, "ExpandButton"}};
  for (const auto& n : names)
    n.Control->setObjectName(QLatin1String(n.Name));
  fSecCode->SetKeyField(QStringLiteral("SECCODE"));
  fSecCode->SetListFields(QStringLiteral("SHORTNAME;SECNAME"));
  fSecCode->setToolTip(QStringLiteral("Security"));
  fTrdAcc->SetKeyField(QStringLiteral("TRDACCID"));
  fTrdAcc->SetListFields(QStringLiteral("TRDACCID;TRDACCTYPE.TEXT;DESCRIPTION"));
  fTrdAcc->setToolTip(QStringLiteral("Trading account"));
  SetUpClientCode(fClientCode);
  fBrokerRef->setMaxLength(20);
  fBrokerRef->setPlaceholderText(QStringLiteral("Comments"));
  fAmount->setEditable(true);
  // An editable combo box completes typed text from its list by default, which would turn a typed
  // "1" into "10M".
  fAmount->setCompleter(nullptr);
  fAmount->addItems(RfsPairAmounts(QString(), false, false));
  fAmount->setCurrentText(QStringLiteral("5M"));
  fDuration->addItems({QStringLiteral("30"), QStringLiteral("60"), QStringLiteral("120")});
  fAnonymous->setEnabled(false);
  fTakeBuy->setText(QStringLiteral("Buy"));
  fTakeSell->setText(QStringLiteral("Sell"));
  fTakeSell->SetAlignment(Qt::AlignLeft | Qt::AlignTop);
  fTakeBuy->SetAlignment(Qt::AlignRight | Qt::AlignTop);
  for (TVexalDrawButton* b : {fTakeBuy, fTakeSell}) {
    b->SetWordWrap(true);
    b->SetPadding(10);
    // The frame draws the caption and price itself, because a price mixes two font sizes in one
    // line.
    b->OnDrawItem = [this](QPainter& painter, const QRect& rect, TVexalDrawButton* button) {
      DrawTakeButton(painter, rect, button);
    };
  }
  fSpread->SetShape(TVexalDrawButton::dbsEllipse);
  fSpread->SetStatic(true);
  fSpread->SetColor(QColor(0x00, 0x83, 0xD7));
  fSpread->hide();
  fStatus->setText(QStringLiteral("Terminated"));
  fStatus->SetStatic(true);
  fStatus->SetWordWrap(true);
  fStatus->SetColor(QColor(0x97, 0xAD, 0xC4));
  fStatus->hide();
  fQuotes->setFixedHeight(72);
  fQuotes->hide();
  static_cast<TRfsPaintBox*>(fQuotes)->OnPaint = [this](QPainter& painter) { QuotesPaint(painter); };
  fExpandButton->setFlat(true);
  fExpandButton->setFixedHeight(10);
  fExpandButton->setFocusPolicy(Qt::NoFocus);
  fQuotebookLink = std::make_unique<TKelViewHandler>(TKelViewLink::TEventFunc{}, 0);
  {
    QPointer<TfrRfsTaker> self(this);
    // No data is kept from the event: the box reads its prices from the view when it repaints. The
    // QPointer guards against an event that comes after the frame is gone.
    fQuotebookLink->SetOnEvent([self](TKelView*, const TKelViewEvent& e) {
      if (self && (e.Kind == 0 || e.Kind == 1))
        self->fQuotes->update();
    });
  }

  for (int t = stSpot; t <= stSwap; ++t) {
    if (t == stSwap && mdlRFS && mdlRFS->IsRfsMakler())
      continue;
    QAction* item = fSecTypeMenu->addAction(QLatin1String(kSecTypes[t]));
    connect(item, &QAction::triggered, this, [this, t] { SetSecType(TSecType(t)); });
  }
  fSecTypeButton->setMenu(fSecTypeMenu);
  fSecTypeButton->setPopupMode(QToolButton::MenuButtonPopup);
  fSecTypeButton->setText(QLatin1String(kSecTypes[fSecType]));
  connect(fSecTypeButton, &QToolButton::clicked, this, [this] { SetSecType(fSecType == stSpot ? stSwap : stSpot); });

  auto* grid = new QGridLayout;
  grid->addWidget(fSecTypeButton, 0, 0);
  grid->addWidget(fSecCode, 0, 1, 1, 2);
  grid->addWidget(fSettleDate, 1, 0, 1, 2);
  grid->addWidget(fFaceValue, 1, 2);
  grid->addWidget(fTrdAcc, 2, 0);
  grid->addWidget(fClientCode, 2, 1);
  grid->addWidget(fBrokerRef, 2, 2);
  grid->addWidget(fAmount, 3, 0);
  grid->addWidget(fDuration, 3, 1);
  grid->addWidget(fStartStop, 3, 2);
  auto* take = new QHBoxLayout;
  take->addWidget(fTakeSell);
  take->addWidget(fSpread);
  take->addWidget(fTakeBuy);
  take->addWidget(fStatus);
  for (TVexalDrawButton* b : {fTakeBuy, fTakeSell})
    b->setMinimumHeight(60);
  fStatus->setMinimumHeight(60);
  auto* box = new QVBoxLayout(this);
  box->addLayout(grid);
  box->addLayout(sides);
  box->addLayout(take);
  box->addWidget(fSession);
  box->addWidget(fQuotes);
  box->addWidget(fExpandButton);

  connect(fSecCode, &TKelLookupCombo::KeyChanged, this, &TfrRfsTaker::SecCodeChanged);
  connect(fTrdAcc, &TKelLookupCombo::KeyChanged, this, [this] {
    // The list empties with its store: only a chosen account is remembered.
    if (const QVariant key = fTrdAcc->KeyValue(); !VarIsClear(key))
      fChosenAccount = key;
    DoUpdateControls();
  });
  // Each keystroke only re-checks whether the request may be sent. The text is rewritten when
  // editing ends, so it does not change under the cursor.
  connect(fAmount, &QComboBox::currentTextChanged, this, [this] { DoUpdateControls(); });
  connect(fAmount->lineEdit(), &QLineEdit::editingFinished, this, &TfrRfsTaker::AmountLeft);
  connect(fStartStop, &QPushButton::clicked, this, [this] {
    if (fAuctionID)
      StopAuction(true);
    else
      StartAuction();
  });
  connect(fTakeBuy, &TVexalDrawButton::clicked, this, [this] { TakeAuction(QLatin1Char('B')); });
  connect(fTakeSell, &TVexalDrawButton::clicked, this, [this] { TakeAuction(QLatin1Char('S')); });
  connect(fExpandButton, &QPushButton::clicked, this, [this] { SetExpanded(!fExpanded); });
  fSession->OnUpdateAuctionInfo = [this](TfrRfsSession*, const TKelRecord& row) { UpdateAuctionInfo(row); };
  Loaded();
  // The texts are read back after Loaded(), so whatever it has set is what later gets restored or
  // extended. The two prompts are stored before their labels are cleared, and the height is
  // measured last.
  fGetPriceCaption = fStartStop->text();
  fSettleDatePrompt = fSettleDate->text();
  fFaceValuePrompt = fFaceValue->text();
  fBuyCaption = fTakeBuy->text();
  fSellCaption = fTakeSell->text();
  fSettleDate->clear();
  fFaceValue->clear();
  fLoadedHeight = sizeHint().height();
}

TfrRfsTaker::~TfrRfsTaker()
{
  // A running auction is cancelled unasked; its reply finds the frame gone.
  StopAuction(false);
  // The cancel above needs the auction id, so the id is dropped only afterwards. The strip's
  // callback is removed first so that it no longer reaches this frame, and SetAuctionID(0) also
  // gives up the quote book's load.
  fSession->OnUpdateAuctionInfo = {};
  SetAuctionID(0);
  fQuotebookLink->Unlink();
}

TKelRecord TfrRfsTaker::Security() const { return fSecCode->CurrentRecord(); }

TRfsAmountRules TfrRfsTaker::Rules() const
{
  TRfsAmountRules rules;
  const TKelRecord sec = Security();
  TRfsSecsTable* secs = mdlRFS ? mdlRFS->SecsTable() : nullptr;
  rules.HasSecurity = sec.IsValid() && secs;
  if (rules.HasSecurity) {
    // The lot size is the one SecCodeChanged stored for the current row, so that method has to run
    // after each change of security.
    rules.LotSize = fLotSize;
    rules.MinValue = secs->GetMinValue(sec);
  }
  rules.Ounce = fIsOunce;
  rules.Metal = fIsMetal;
  return rules;
}

bool TfrRfsTaker::StrToQuantity(QString& text, qint64& quantity) const
{
  return RfsStrToQuantity(text, quantity, Rules());
}

// Runs on the first display and again after a reconnection. The first time, security, account and
// client code come from the context parameters; later the user's earlier security and account are
// restored. The lists arrive asynchronously, so each choice is made in its load's callback, and
// each callback first checks that the frame still exists.
void TfrRfsTaker::DoInitializeControls()
{
  if (!mdlRFS || !mdlRFS->Store())
    return;
  QPointer<TfrRfsTaker> self(this);
  const bool first = DisplayCount() == 1;
  // What was chosen on the old store, before the new lists choose their first rows.
  const QString keptCode = fChosenSecCode;
  const QVariant kept = fChosenAccount;
  UpdateSecCode();
  mdlRFS->LoadTable(QStringLiteral("SECURITIES"), {}, false, [self, first, keptCode](QObject*, TVexalJob* job) {
    if (!self)
      return;
    QString code = !first                                   ? keptCode
                   : job->Success() && self->fContextParams ? self->fContextParams->AsString(QStringLiteral("SECCODE"))
                                                            : QString();
    // Reached on a first display without a code in the context or with a failed load, and on a
    // later one when nothing had been chosen.
    if (code.isEmpty())
      code = QStringLiteral("USD000000TOD");
    self->UpdateSecCode();
    TRfsSecsTable* secs = mdlRFS ? mdlRFS->SecsTable() : nullptr;
    if (const TKelRecord r = secs ? secs->Find(code) : TKelRecord(); r.IsValid()) {
      // The type goes first: the list holds only spot or only swap rows, and the code could not be
      // selected in the list of the other type.
      self->SetSecType(secs->IsSwap(r) ? stSwap : stSpot);
      self->fSecCode->SetKeyValue(code);
    }
  });
  // A display after a reconnection keeps the account chosen on the old store.
  InitializeAccounts(fTrdAcc, [self, first, kept] {
    if (!self)
      return;
    self->ChooseAccount(self->fTrdAcc, !first                 ? kept
                                       : self->fContextParams ? self->fContextParams->Get(QStringLiteral("ACCOUNT"))
                                                              : QVariant());
    self->DoUpdateControls();
  });
  // The context's code once the firm's codes are in.
  InitializeClientCodes(fClientCode, true, [self, first] {
    if (!self || !first || !self->fContextParams)
      return;
    if (const QString code = self->fContextParams->AsString(QStringLiteral("CLIENTCODE")); !code.isEmpty())
      self->fClientCode->SetKeyValue(code);
  });
  // Rebuilds the strip's view on the current store, as its old view belonged to the previous one.
  fSession->InitializeControls();
  // Only on the first display, so that a reconnection does not overwrite what the user has entered
  // since.
  if (first && fContextParams)
    DisplayParams(*fContextParams);
}

// Rebuilds the security list for the chosen type and keeps the selected code if the new list has
// it, otherwise takes the first row. An empty list selects nothing.
void TfrRfsTaker::UpdateSecCode()
{
  TRfsSecsTable* secs = mdlRFS ? mdlRFS->SecsTable() : nullptr;
  if (!secs || !secs->HasTable())
    return;
  const QString swap = YesNo(fSecType == stSwap);
  const TKelColumn* swapColumn = secs->cSwap;
  auto view =
      std::make_unique<TKelView>(secs->Table(), QStringLiteral("SHORTNAME"), [swap, swapColumn](const TKelRecord& r) {
        // A missing column or an empty flag counts as "N", so such securities appear under spot.
        const QString v = swapColumn ? r.AsString(swapColumn->Index()) : QStringLiteral("N");
        return (v.isEmpty() ? QStringLiteral("N") : v.left(1)) == swap;
      });
  const QVariant kept = fSecCode->KeyValue();
  fSecCode->SetListSource(view.get());
  if (!fSecCode->SetKeyValue(kept) && view->Count() > 0)
    fSecCode->SetKeyValue(view->Record(0).Value(QStringLiteral("SECCODE")));
  // The old view is destroyed only now, after the combo box has been given the new one.
  fSecsView = std::move(view);
  // Called directly because the same code may stay selected while its row comes from a new view;
  // the values derived from the row still have to be refreshed.
  SecCodeChanged();
}

void TfrRfsTaker::SetSecType(TSecType type)
{
  if (type == fSecType)
    return;
  fSecType = type;
  fSecTypeButton->setText(QLatin1String(kSecTypes[type]));
  UpdateSecCode();
}

// Copies what the rest of the frame needs from the selected row: lot size, pair, units and kind.
// Without a row these are reset, and a lot size of 0 makes each amount invalid. The calls at the
// end depend on their order: the amount list needs the pair and kind, and the controls check the
// amount that the new list leaves selected.
void TfrRfsTaker::SecCodeChanged()
{
  const TKelRecord r = Security();
  TRfsSecsTable* secs = mdlRFS ? mdlRFS->SecsTable() : nullptr;
  if (r.IsValid() && secs) {
    fSettleDate->setText(QStringLiteral("%1 %2").arg(fSettleDatePrompt, r.AsString(secs->cSettleDate->Index())));
    const QVariant face = r.Value(secs->cFaceValue);
    // A face value of 1 is not worth showing, so the label stays empty.
    fFaceValue->setText(VarToDouble(face) != 1 ? QStringLiteral("%1 %2").arg(
                                                     fFaceValuePrompt, FixedToDisplayStr(TFixed::FromVariant(face)))
                                               : QString());
    fLotSize = qint64(VarToDouble(r.Value(secs->cLotSize)));
    fPair = r.AsString(secs->cFaceUnit->Index()).trimmed() + QLatin1Char('/') +
            r.AsString(secs->cCurrID->Index()).trimmed();
    fIsSwap = secs->IsSwap(r);
    fIsExtMaker = secs->IsExtMaker(r);
    // Set only from a valid row, so the choice survives the time when the list is empty during a
    // reconnection.
    fChosenSecCode = r.AsString(secs->cSecCode->Index());
    fIsOunce = secs->IsOunce(r);
    fIsMetal = secs->IsMetal(r);
    fFaceUnit = r.AsString(secs->cFaceUnit->Index()).trimmed();
  } else {
    fFaceUnit.clear();
    fSettleDate->clear();
    fFaceValue->clear();
    fLotSize = 0;
    fPair.clear();
    fIsSwap = fIsExtMaker = fIsOunce = fIsMetal = false;
  }
  UpdateAmounts();
  UpdateBuySell();
  DoUpdateControls();
}

// An identical list is left alone, which also keeps an amount typed by hand. Otherwise the old
// text is kept if the new list has it: going from the common spot list to the swap list, "10M"
// stays, while "50M" falls back to the first entry, "100K".
void TfrRfsTaker::UpdateAmounts()
{
  const QStringList list = RfsPairAmounts(fPair, fIsOunce, fIsSwap);
  QStringList items;
  for (int i = 0; i < fAmount->count(); ++i)
    items << fAmount->itemText(i);
  if (items == list)
    return;
  const QString kept = fAmount->currentText();
  // Clearing and refilling would fire currentTextChanged on half-built lists. The caller updates
  // the controls afterwards.
  const QSignalBlocker block(fAmount);
  fAmount->clear();
  fAmount->addItems(list);
  const int index = int(list.indexOf(kept));
  fAmount->setCurrentIndex(index < 0 ? 0 : index);
}

// A valid amount is rewritten in its standard form and an invalid one is cleared, which then
// disables the start button.
void TfrRfsTaker::AmountLeft()
{
  QString text = fAmount->currentText();
  qint64 quantity = 0;
  fAmount->setCurrentText(StrToQuantity(text, quantity) ? text : QString());
}

// Besides filling params this stores the board, code, direction, quantity and duration in the
// frame's fields, and TakeAuction later sends that board and code. It serves both sending and
// saving the form.
void TfrRfsTaker::GatherParams(TKelParams& params, bool sending)
{
  const TKelRecord sec = Security();
  fSecBoard = sec.IsValid() ? sec.AsString(QStringLiteral("SECBOARD")) : QString();
  fSecCode2 = sec.IsValid() ? sec.AsString(QStringLiteral("SECCODE")) : QString();
  params.Put(QStringLiteral("SECBOARD"), sec.IsValid() ? QVariant(fSecBoard) : QVariant(), sending);
  params.Put(QStringLiteral("SECCODE"), sec.IsValid() ? QVariant(fSecCode2) : QVariant(), sending);
  fDirection = fBuySide->isChecked() ? QLatin1Char('B') : fSellSide->isChecked() ? QLatin1Char('S') : QLatin1Char(' ');
  params.Put(QStringLiteral("DIRECTION"), QString(fDirection), sending);
  QString text = fAmount->currentText();
  qint64 quantity = 0;
  StrToQuantity(text, quantity);
  // The service gets lots, the saved form gets units: 5M with a lot size of 1000 is sent as 5000
  // and saved as 5000000. Units can be parsed again by DisplayParams without knowing the old lot
  // size.
  fQuantity = sending && fLotSize > 0 ? quantity / fLotSize : quantity;
  params.Put(QStringLiteral("QUANTITY"), fQuantity, sending);
  bool ok = false;
  fDurationSecs = fDuration->currentText().toInt(&ok);
  if (!ok)
    fDurationSecs = 30;
  params.Put(QStringLiteral("DURATION"), fDurationSecs, sending);
  params.Put(QStringLiteral("ACCOUNT"), fTrdAcc->KeyValue(), sending);
  params.Put(QStringLiteral("CLIENTCODE"), VarToStr(fClientCode->KeyValue()), sending);
  params.Put(QStringLiteral("BROKERREF"), fBrokerRef->text(), sending);
  params.Put(QStringLiteral("FULLAMOUNT"), YesNo(fFullAmount->isChecked()), sending);
  params.Put(QStringLiteral("ANONYMOUS"), YesNo(fAnonymous->isChecked()), sending);
}

// The security goes first, because the quantity is checked against its lot size and minimum.
void TfrRfsTaker::DisplayParams(const TKelParams& params)
{
  if (const QVariant code = params.Get(QStringLiteral("SECCODE")); !VarIsClear(code))
    fSecCode->SetKeyValue(code);
  if (const QVariant account = params.Get(QStringLiteral("ACCOUNT")); !VarIsClear(account))
    fTrdAcc->SetKeyValue(account);
  fClientCode->SetKeyValue(params.AsString(QStringLiteral("CLIENTCODE")));
  fBrokerRef->setText(params.AsString(QStringLiteral("BROKERREF")));
  // A duration that is not in the list gives -1, which becomes the first entry, 30.
  fDuration->setCurrentIndex(qMax(0, fDuration->findText(params.AsString(QStringLiteral("DURATION")))));
  QString text = params.AsString(QStringLiteral("QUANTITY"));
  qint64 quantity = 0;
  if (StrToQuantity(text, quantity))
    fAmount->setCurrentText(text);
  const QString direction = params.AsString(QStringLiteral("DIRECTION"));
  (direction == QLatin1String("B")   ? fBuySide
   : direction == QLatin1String("S") ? fSellSide
                                     : fBothSide)
      ->setChecked(true);
  // The two flags have opposite defaults: full amount needs an explicit 'Y', while anonymous stays
  // on unless the value begins with 'N'.
  fFullAmount->setChecked(params.AsString(QStringLiteral("FULLAMOUNT")).startsWith(QLatin1Char('Y')));
  fAnonymous->setChecked(!params.AsString(QStringLiteral("ANONYMOUS")).startsWith(QLatin1Char('N')));
}

void TfrRfsTaker::DoInitializeLayout(const TKelParams& params)
{
  // Without the key the frame keeps its state; DoSaveParams removes the key when the box is
  // folded.
  if (params.Find(QStringLiteral("$Expanded")))
    SetExpanded(VarToInt64(params.Get(QStringLiteral("$Expanded"))) == 1);
}

void TfrRfsTaker::DoSaveParams(TKelParams& params)
{
  // The request's own quantity (what a take sends) stays as it was sent.
  GatherParams(params, false);
  if (fExpanded)
    params.Put(QStringLiteral("$Expanded"), 1, false);
  else
    params.Delete(QStringLiteral("$Expanded"));
}

void TfrRfsTaker::SetExpanded(bool expanded)
{
  if (expanded == fExpanded)
    return;
  fExpanded = expanded;
  fExpandButton->setText(expanded ? QStringLiteral("\u25B2") : QStringLiteral("\u25BC"));
  fQuotes->setVisible(expanded);
  // The hosting window grows by the box and returns to the frame's height at load.
  QWidget* target = nullptr;
  try {
    // A frame without a container throws here; the box still opens, but no window is resized.
    target = Container();
  } catch (const EKrError&) {
  }
  if (auto* child = qobject_cast<TfrBaseChild*>(target); child && child->SubWindow())
    target = child->SubWindow();
  // Folding takes off all the height the frame has gained since load, not just the box: at 380 now
  // and 300 at load the window loses 80.
  if (target)
    target->resize(target->width(),
                   expanded ? target->height() + fQuotes->height() : target->height() - (height() - fLoadedHeight));
}

void TfrRfsTaker::DoInitializeColors()
{
  QFont status = fStatus->font();
  status.setPointSizeF(status.pointSizeF() * 2);
  fStatus->setFont(status);
  QPalette white = fStatus->palette();
  white.setColor(QPalette::ButtonText, Qt::white);
  fStatus->setPalette(white);
  QFont take = fTakeBuy->font();
  const int size = take.pointSize() > 0 ? take.pointSize() : 9;
  // A little over twice the normal size: 9 points become 21.
  take.setPointSize(2 * size + size / 3);
  fTakeBuy->setFont(take);
  fTakeSell->setFont(take);
  // The caption's line and the price's line below it, never one over the other.
  QFont price = take;
  price.setPointSizeF(take.pointSizeF() + 5);
  price.setBold(true);
  for (TVexalDrawButton* b : {fTakeBuy, fTakeSell})
    b->setMinimumHeight(
        std::max(60, QFontMetrics(take).height() + QFontMetrics(price).height() + 2 * b->Padding() + 4));
  TfmBaseMain* main = TfmBaseMain::MainForm();
  for (TVexalDrawButton* b : {fTakeBuy, fTakeSell}) {
    QColor c = palette().color(QPalette::Button);
    if (main) {
      const QColor entry = main->GetEntryColor(b == fTakeBuy ? QLatin1Char('B') : QLatin1Char('S'), c);
      if (entry.isValid())
        c = entry;
    }
    const QColor color = Saturate(c, 2.0);
    b->SetColor(color);
    b->SetHotColor(CombineColors(color, Qt::black, 95, 100));
    b->SetPressedColor(CombineColors(color, Qt::black, 90, 100));
  }
  QFont spread = fSpread->font();
  spread.setPointSize((spread.pointSize() > 0 ? spread.pointSize() : 9) + 2);
  fSpread->setFont(spread);
  fSpread->setPalette(white);
  QFont quotes = fQuotes->font();
  // For the box height of 72 this gives 14 pixels, which fits the 20-pixel rows that QuotesPaint
  // lays out.
  quotes.setPixelSize(qMax(8, (fQuotes->height() - 28) / 3));
  fQuotes->setFont(quotes);
}

// Collects the state, lets RfsTakerEnables decide and applies the result. The amount is parsed on
// a copy of the text, so the field is not reformatted while the user types. It runs on each price
// update as well, so it must stay cheap and free of side effects on the request.
void TfrRfsTaker::DoUpdateControls()
{
  QString text = fAmount->currentText();
  qint64 quantity = 0;
  TRfsTakerState s;
  s.Busy = TransCount() > 0;
  s.Following = fAuctionID != 0;
  s.Changing = fSession->Changing();
  s.Makler = mdlRFS && mdlRFS->IsRfsMakler();
  s.ExtMaker = fIsExtMaker;
  s.Direction = fDirection;
  s.Connected = mdlRFS && mdlRFS->Connected();
  s.HasSecurity = Security().IsValid();
  s.HasAccount = fTrdAcc->CurrentRecord().IsValid();
  s.AmountValid = StrToQuantity(text, quantity);
  const TRfsTakerEnables e = RfsTakerEnables(s);
  for (QWidget* w :
       {static_cast<QWidget*>(fSecTypeButton), static_cast<QWidget*>(fSecCode), static_cast<QWidget*>(fTrdAcc),
        static_cast<QWidget*>(fAmount), static_cast<QWidget*>(fDuration), static_cast<QWidget*>(fBothSide)})
    w->setEnabled(e.Parameters);
  fClientCode->setEnabled(e.ClientAndComment);
  fBrokerRef->setEnabled(e.ClientAndComment);
  fBuySide->setEnabled(e.SidesAndFullAmount);
  fSellSide->setEnabled(e.SidesAndFullAmount);
  fFullAmount->setEnabled(e.SidesAndFullAmount);
  fAnonymous->setEnabled(e.Anonymous);
  fTakeBuy->setEnabled(e.TakeBuy);
  fTakeSell->setEnabled(e.TakeSell);
  // Such a security is requested only for both sides, anonymously and not for the full amount. The
  // disabled boxes are therefore set, not just locked.
  if (fIsExtMaker) {
    fBothSide->setChecked(true);
    fAnonymous->setChecked(true);
    fFullAmount->setChecked(false);
  }
  // The focus moves on first, because a disabled button cannot keep it.
  if (!e.StartStop && fStartStop->hasFocus())
    fStartStop->nextInFocusChain()->setFocus();
  fStartStop->setEnabled(e.StartStop);
  // The strip appears as soon as the start is sent, before the reply brings the auction number.
  fSession->UpdateControls(fAuctionID != 0 || Transaction() == ktStart);
}

void TfrRfsTaker::Send(const QString& name, const TKelParams& params, int kind, void (TfrRfsTaker::*done)(TVexalJob*))
{
  SendCounted(name, params, kind, [this, done](TVexalJob* j) { (this->*done)(j); });
}

// Sends the request built from the form. A running auction blocks a second one, and nothing is
// sent if validation refuses the parameters.
void TfrRfsTaker::StartAuction()
{
  if (fAuctionID || !Security().IsValid() || !mdlRFS)
    return;
  TKelParams params;
  GatherParams(params, true);
  if (!mdlRFS->ValidateTransaction(window(), QStringLiteral("AUCTION_START"), params))
    return;
  // Kept apart from fQuantity, which DoSaveParams overwrites with units. The take must send the
  // lots of the original request.
  fRequestQuantity = fQuantity;
  Send(QStringLiteral("AUCTION_START"), params, ktStart, &TfrRfsTaker::AuctionStarted);
}

void TfrRfsTaker::AuctionStarted(TVexalJob* job)
{
  EndTransaction();
  if (!job->Success()) {
    ShowFailure(job);
    return;
  }
  const qint64 id = RfsAuctionNumber(job->ResultText());
  // Following begins here. For a reply without a number the id is 0 and equals the current one, so
  // the call changes nothing.
  SetAuctionID(id);
  // A reply without the number: the auction may run all the same (it is among the user's auctions).
  if (!id)
    ShowFailure(job);
}

// Sends the cancel but keeps the auction id: the auction may still be taken or end by itself
// before the reply. The destructor passes false, because there is nobody left to ask.
void TfrRfsTaker::StopAuction(bool confirm)
{
  if (!fAuctionID || !mdlRFS)
    return;
  if (confirm && MessageDlg(window(), fStopConfirmation, mtConfirmation, {mrYes, mrNo}, mrNo) != mrYes)
    return;
  TKelParams params;
  params.Put(QStringLiteral("AUCTIONID"), fAuctionID);
  Send(QStringLiteral("AUCTION_CANCEL"), params, ktStop, &TfrRfsTaker::AuctionStopped);
}

void TfrRfsTaker::AuctionStopped(TVexalJob* job)
{
  EndTransaction();
  // Writing 'C' locally starts the normal path: the row event reaches UpdateAuctionInfo, the plate
  // shows the status and, as 'C' is not followed, the id is cleared there.
  if (job->Success())
    fSession->SetActionStatus(QLatin1Char('C'));
  else
    ShowFailure(job);
}

// Buying takes the best offer and selling the best bid, so the side without a price is refused.
// Board, code and lots are those of the request. The price is the one known at the click and is
// sent in TFixed's plain form, not the display form.
void TfrRfsTaker::TakeAuction(QChar side)
{
  if (!fAuctionID || !mdlRFS)
    return;
  const bool buy = side == QLatin1Char('B');
  if (buy ? !fSession->HasOffer() : !fSession->HasBid())
    return;
  TKelParams params;
  params.Put(QStringLiteral("AUCTIONID"), fAuctionID);
  params.Put(QStringLiteral("SECBOARD"), fSecBoard);
  params.Put(QStringLiteral("SECCODE"), fSecCode2);
  params.Put(QStringLiteral("BUYSELL"), QString(side));
  params.Put(QStringLiteral("QUANTITY"), fRequestQuantity);
  params.Put(QStringLiteral("PRICE"), (buy ? fSession->BestOffer() : fSession->BestBid()).ToString());
  if (!mdlRFS->ValidateTransaction(window(), QStringLiteral("AUCTION_TAKE"), params))
    return;
  Send(QStringLiteral("AUCTION_TAKE"), params, ktTake, &TfrRfsTaker::AuctionTaken);
}

void TfrRfsTaker::AuctionTaken(TVexalJob* job)
{
  EndTransaction();
  if (!job->Success()) {
    ShowFailure(job);
    return;
  }
  const QString side = job->Params().AsString(QStringLiteral("BUYSELL"));
  fFinished = true;
  // Price and side come from the parameters that were sent, since the best prices may have moved
  // while the reply was on its way.
  fTradePrice = TFixed::FromVariant(job->Params().Get(QStringLiteral("PRICE")));
  fMatchResultText = side == QLatin1String("B")   ? BuyDeal()
                     : side == QLatin1String("S") ? SellDeal()
                                                  : QStringLiteral("Deal at %s");
  // For an ordinary security the deal is done and 'M' ends the following. For an external maker's
  // security the status becomes 's' after a buy and 'b' after a sell; both keep the auction
  // followed until a further status arrives.
  if (!fIsExtMaker)
    fSession->SetActionStatus(QLatin1Char('M'));
  else if (side == QLatin1String("B"))
    fSession->SetActionStatus(QLatin1Char('s'));
  else if (side == QLatin1String("S"))
    fSession->SetActionStatus(QLatin1Char('b'));
}

// Switches the strip, captions, prices and quote book to another auction or to none. The status
// plate is left up when the id becomes 0, so the result stays readable until the next auction
// starts. The id is stored first because the calls below read it or may call back into this frame.
void TfrRfsTaker::SetAuctionID(qint64 id)
{
  if (id == fAuctionID)
    return;
  fAuctionID = id;
  fSession->SetAuctionID(id);
  if (id) {
    if (fContextParams)
      fContextParams->Put(QStringLiteral("AUCTIONID"), id, false);
    fStartStop->setText(fStopCaption);
    GetReadyToStart();
    // The text of the previous deal must not appear on this auction's plate.
    fMatchResultText.clear();
    // The requested duration drives the strip until the auction's row arrives with its own start
    // and end.
    fSession->SetDuration(fDurationSecs);
  } else {
    if (fContextParams)
      fContextParams->Delete(QStringLiteral("AUCTIONID"));
    fStartStop->setText(fGetPriceCaption);
    SetBuyPrice(QString());
    SetSellPrice(QString());
    fSpread->hide();
  }
  CreateQuotebookView();
  DoUpdateControls();
}

// Called by the strip on each row change and tick. An invalid row is ignored: that is the state
// between the start reply and the row's arrival, and also what the strip reports while the id is
// being cleared.
void TfrRfsTaker::UpdateAuctionInfo(const TKelRecord& row)
{
  if (!row.IsValid())
    return;
  TRfsAuctionsTable* auctions = mdlRFS ? mdlRFS->AuctionsTable() : nullptr;
  const bool connected = mdlRFS && mdlRFS->Connected() && auctions;
  const QString status = connected ? row.AsString(auctions->cStatus->Index()) : QString();
  const QChar s = status.isEmpty() ? QChar() : status.at(0);
  // The price in the row replaces the one remembered from the take.
  if (connected && s == QLatin1Char('M') && auctions->cTradePrice && !row.IsNull(auctions->cTradePrice->Index()))
    fTradePrice = TFixed::FromVariant(row.Value(auctions->cTradePrice));
  const TRfsTakerPlate plate =
      RfsTakerPlate(connected, s, connected ? LookupRfsEnum(row, auctions->cStatus) : QString(), fMatchResultText,
                    FixedToDisplayStr(fTradePrice), ConnectionDrop());
  if (plate.Plate) {
    fStatus->setText(plate.Text);
    fTakeBuy->hide();
    fTakeSell->hide();
    fSpread->hide();
    fStatus->show();
    // This comes back here through the strip with an invalid row and returns at once, so the plate
    // just set is kept.
    if (!plate.Following)
      SetAuctionID(0);
    return;
  }
  // The auction is active again while the plate still covers the buttons, as after a reconnection.
  if (fStatus->isVisible()) {
    GetReadyToStart();
    DoUpdateControls();
  }
  if (!fAuctionID)
    return;
  // The user buys at the best offer and sells at the best bid. With 92.47 offered and 92.45 bid
  // the spread shows 0.02; with one side missing it is hidden.
  SetBuyPrice(fSession->HasOffer() ? FixedToDisplayStr(fSession->BestOffer()) : QString());
  SetSellPrice(fSession->HasBid() ? FixedToDisplayStr(fSession->BestBid()) : QString());
  if (fSession->HasBid() && fSession->HasOffer()) {
    fSpread->setText(FixedToDisplayStr(fSession->BestOffer() - fSession->BestBid()));
    fSpread->show();
  } else {
    fSpread->hide();
  }
  DoUpdateControls();
}

void TfrRfsTaker::GetReadyToStart()
{
  fStatus->hide();
  fTakeBuy->show();
  fTakeSell->show();
}

void TfrRfsTaker::SetBuyPrice(const QString& text)
{
  // Prices are set on each tick, so the button is repainted only when the text differs.
  if (text == fBuyPrice)
    return;
  fBuyPrice = text;
  fTakeBuy->update();
}

void TfrRfsTaker::SetSellPrice(const QString& text)
{
  if (text == fSellPrice)
    return;
  fSellPrice = text;
  fTakeSell->update();
}

void TfrRfsTaker::UpdateBuySell()
{
  const QString unit = fFaceUnit.isEmpty() ? QString() : QLatin1Char(' ') + fFaceUnit;
  // A swap has two legs, so the captions name both: the buy button reads "Sell/Buy" and the sell
  // button "Buy/Sell", followed by the face unit. The side sent with the take is still 'B' or 'S'
  // by button.
  if (fIsSwap) {
    fTakeBuy->setText(fSellCaption + QLatin1Char('/') + fBuyCaption + unit);
    fTakeSell->setText(fBuyCaption + QLatin1Char('/') + fSellCaption + unit);
  } else {
    fTakeBuy->setText(fBuyCaption + unit);
    fTakeSell->setText(fSellCaption + unit);
  }
}

void TfrRfsTaker::DrawTakeButton(QPainter& painter, const QRect& rect, TVexalDrawButton* button)
{
  const QString price = button == fTakeSell ? fSellPrice : fBuyPrice;
  painter.setPen(button->isEnabled() ? button->palette().color(QPalette::ButtonText)
                                     : button->palette().color(QPalette::Disabled, QPalette::Text));
  const int h = (button->Alignment() & Qt::AlignHorizontal_Mask).toInt();
  painter.drawText(rect, h | Qt::AlignTop | Qt::TextSingleLine, button->text());
  // The price stands below the caption's line, not over it.
  if (!price.isEmpty())
    DrawPrice(painter, rect.adjusted(0, painter.fontMetrics().height(), 0, 0), price, h == Qt::AlignLeft);
}

// Draws the pieces from the outer edge inwards and narrows rect by each width plus a pixel. Left
// aligned, "92.4575" goes as "92.", "45", "75"; right aligned the order is reversed, so that "75"
// touches the right edge. The enlargement by 5 points matches the one used for the buttons'
// minimum height in DoInitializeColors.
void TfrRfsTaker::DrawPrice(QPainter& painter, QRect rect, const QString& text, bool left)
{
  const TRfsPricePieces p = RfsSplitPrice(text, fIsSwap);
  const QFont normal = painter.font();
  QFont big = normal;
  big.setPointSizeF((normal.pointSizeF() > 0 ? normal.pointSizeF() : 9) + 5);
  big.setBold(true);
  // The pieces stand on the bottom line: the two enlarged digits a little lower.
  const auto draw = [&](const QString& piece, const QFont& font, int lower) {
    if (piece.isEmpty())
      return;
    painter.setFont(font);
    const int w = painter.fontMetrics().horizontalAdvance(piece);
    const QRect r = rect.adjusted(0, 0, 0, lower);
    const int flags = (left ? int(Qt::AlignLeft) : int(Qt::AlignRight)) | Qt::AlignBottom | Qt::TextSingleLine;
    painter.drawText(r, flags, piece);
    if (left)
      rect.setLeft(rect.left() + w + 1);
    else
      rect.setRight(rect.right() - w - 1);
  };
  if (left) {
    draw(p.Head, normal, 0);
    draw(p.Big, big, 2);
    draw(p.Tail, normal, 0);
  } else {
    draw(p.Tail, normal, 0);
    draw(p.Big, big, 2);
    draw(p.Head, normal, 0);
  }
  painter.setFont(normal);
}

// Binds the quote box to the current auction, or releases it when there is none. The link comes
// off before its view is destroyed. The load can be released only over a live connection;
// otherwise the handle is simply forgotten.
void TfrRfsTaker::CreateQuotebookView()
{
  fQuotebookLink->Unlink();
  fQuotebookView.reset();
  TRfsQuotebookTable* book = mdlRFS ? mdlRFS->QuotebookTable() : nullptr;
  if (!fAuctionID || !book || !book->HasTable()) {
    if (fQuotebookHandle && mdlRFS && mdlRFS->Connected() && mdlRFS->Client())
      mdlRFS->Client()->ReleaseLoad(fQuotebookHandle);
    fQuotebookHandle = 0;
    return;
  }
  fQuotebookView = std::make_unique<TKelView>(book->Table(), QString());
  fQuotebookView->SetCriteria(book->cAuctionID->Index(), {QVariant(fAuctionID)});
  TKelParams params;
  params.Put(QStringLiteral("AUCTIONID"), fAuctionID);
  // The handle is kept so that this auction's load can be released when the following ends.
  fQuotebookHandle = mdlRFS->LoadTable(QStringLiteral("QUOTEBOOK"), params);
  fQuotebookLink->SetView(fQuotebookView.get());
}

// Returns one side's prices in the view's order, duplicates included; RfsQuoteBoxPrices does the
// sorting and trimming.
QList<TFixed> TfrRfsTaker::QuotebookPrices(QChar side) const
{
  QList<TFixed> out;
  TRfsQuotebookTable* book = mdlRFS ? mdlRFS->QuotebookTable() : nullptr;
  if (!fQuotebookView || !book)
    return out;
  for (int i = 0; i < fQuotebookView->Count(); ++i) {
    const TKelRecord r = fQuotebookView->Record(i);
    if (r.AsString(book->cBuySell->Index()) == QString(side))
      out << TFixed::FromVariant(r.Value(book->cPrice));
  }
  return out;
}

QList<TFixed> TfrRfsTaker::QuoteBoxBids() const { return RfsQuoteBoxPrices(QuotebookPrices(QLatin1Char('B')), true); }

QList<TFixed> TfrRfsTaker::QuoteBoxOffers() const
{
  return RfsQuoteBoxPrices(QuotebookPrices(QLatin1Char('S')), false);
}

void TfrRfsTaker::QuotesPaint(QPainter& painter)
{
  QRect r = fQuotes->rect();
  r.setTop(r.top() + 10);
  // Six equal parts across and three rows down. At a width of 300 the bids end at 100 and the
  // offers at 250, both aligned right, with up to three prices in each column.
  const int w = r.width() / 6, h = r.height() / 3;
  if (!fQuotebookView)
    return;
  const auto column = [&](const QList<TFixed>& prices, int x0, int x1, const QColor& color) {
    painter.setPen(color);
    for (int i = 0; i < prices.size(); ++i)
      painter.drawText(QRect(x0, r.top() + i * h, x1 - x0, h), (Qt::AlignRight | Qt::AlignVCenter).toInt(),
                       FixedToDisplayStr(prices[i]));
  };
  column(QuoteBoxBids(), 0, 2 * w, QColor(Qt::darkGreen));
  column(QuoteBoxOffers(), 2 * w, 5 * w, QColor(Qt::red));
}
