/*
 * Builds a packet of deals that accept the counter-orders of a central bank auction, sharing a
 * wanted total among them by a cut-off price. A change of security or direction picks the input
 * mode in UpdateControls, then UpdateSourceOrders collects matching NEGDEALS rows, best price
 * first, and Recalculate allocates lots to them. Typed changes reach Recalculate through a delay
 * timer. The outcome is held in fAllocation, for the counter and the input check, and in fShares,
 * from which the scan takes its rows and quantities. Scanning and accepting first run a
 * recalculation still pending, so both work on current figures.
 */
#include "cuAuctionPacketDialog.h"

#include "cuAuctionCB.h"
#include "cuKelHelpers.h"
#include "cuStorage.h"
#include "cuTransElemPriceCFrame.h"
#include "cuTransElemQtyCFrame.h"
#include "cuTransElemSecCFrame.h"
#include "krBaseMainForm.h"
#include "krBuySellTab.h"
#include "krClockTimer.h"
#include "krDovrManager.h"
#include "krQorClient.h"
#include "krScreenCursor.h"
#include "krTransElemHiddenFrame.h"
#include "krTransElemImmCancelFrame.h"
#include "krTransElemPositionSWAPFrame.h"
#include "krTransElemPricePMLFrame.h"
#include "krTransElemQtyAFrame.h"
#include "krTransElemSettleInfoFrame.h"
#include "krTransElemSplitFlagFrame.h"
#include "krTransElemSwapYieldFrame.h"
#include "krTransElemWaPriceFrame.h"
#include "krTranslateConst.h"
#include "qwLookup.h"
#include "qwVariant.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {
const QString kCentralBankFirm = QStringLiteral("QF0000200000");
const QString kCbPseudoFirm = QString::fromUtf8("*ЦБ");
// Wait after the last input change: edits at 0 ms and 300 ms give one recalculation, at 800 ms.
constexpr int kRecalcDelayMs = 500;

// Without a manager the id is empty, which matches no real firm, so Available refuses.
QString OwnFirm(const TDovrManager* m) { return m ? m->GetFirmID() : QString(); }
}  // namespace

TdlgAuctionPacket::TdlgAuctionPacket(QObject* owner) : TdlgBuySellAcceptPacket(owner)
{
  setWindowTitle(QStringLiteral("REPO Auction Order Packet"));
}

TdlgAuctionPacket::~TdlgAuctionPacket()
{
  // The timer's callback uses this object, so it must not fire once destruction has begun.
  if (fTimer)
    fTimer->Stop();
  // The combo is a child widget and outlives the members, fLevels among them. It has to let go of
  // the view before the view is destroyed.
  if (fAuctPrice)
    fAuctPrice->SetListSource(nullptr);
}

bool TdlgAuctionPacket::Available(const TDovrManager* manager, bool administrator)
{
  return !administrator && OwnFirm(manager) == kCentralBankFirm;
}

// Keeps both kinds, because SecurityChanged switches between them later; the current security
// decides which one applies now. Without a valid security it is the spot kind.
void TdlgAuctionPacket::SetPacketKinds(const TOrderPacket& spot, const TOrderPacket& swap)
{
  fSpot = spot;
  fSwap = swap;
  const TKelRecord s = CurrentSecurity();
  SetPacket(s.IsValid() && s.AsString(QStringLiteral("INSTRTYPE")) == QLatin1String("W") ? fSwap : fSpot);
}

void TdlgAuctionPacket::RestoreParams(const TKelParams& params)
{
  TdlgBuySellAcceptPacket::RestoreParams(params);
  // What the opening parameters chose, shown once they are all in.
  UpdateControls();
  // UpdateSourceOrders returns at once while parameters are being restored, so calls made during
  // the restore collected nothing and the list is built here.
  UpdateSourceOrders();
}

bool TdlgAuctionPacket::RecalcPending() const { return fTimer && fTimer->IsActive(); }

void TdlgAuctionPacket::FormCreate()
{
  TdlgBuySellAcceptPacket::FormCreate();
  QWidget* panel = BuySellPanel();
  // The account and trader of the accepting deals stand below the tabs.
  if (QLayout* inner = panel->layout())
    while (QLayoutItem* item = inner->takeAt(0)) {
      // takeAt hands over only the layout item. The widget lives on and moves to fFrameLayout,
      // while the item itself belongs to the caller and is deleted below.
      if (QWidget* w = item->widget())
        fFrameLayout->addWidget(w);
      delete item;
    }

  IKrClock* clock = DovrManager() && DovrManager()->Client() ? &DovrManager()->Client()->Clock() : nullptr;
  fTimer = std::make_unique<TKrClockTimer>([this] { Recalculate(); }, clock);

  TfmBaseMain* main = TfmBaseMain::MainForm();
  // An active firm filter of the main window replaces the own firm as the counterparty whose
  // orders are collected; the pseudo firms are added in either case.
  if (main && main->FirmFilter().Active && !VarIsClear(main->FirmFilter().Param.Value()))
    fCpFirmID = VarToStr(main->FirmFilter().Param.Value());
  else
    fCpFirmID = OwnFirm(DovrManager());
  if (TCXStorage* s = TCXStorage::Instance(); s && s->Firms())
    s->Firms()->GetPseudoFirms(fCpFirms);
  if (!fCpFirmID.isEmpty())
    fCpFirms << fCpFirmID;
  // UpdateSourceOrders looks counterparties up with binary_search, so the list must stay sorted.
  // The filter firm may also be one of the pseudo firms, hence the removal of duplicates.
  std::sort(fCpFirms.begin(), fCpFirms.end());
  fCpFirms.erase(std::unique(fCpFirms.begin(), fCpFirms.end()), fCpFirms.end());

  fSec = AddFrame<TfrmTransElemSecC>().In(panel);
  fSec->setObjectName(QStringLiteral("frmSec"));
  fSec->AddOrderMethodMask(4);
  TKelParam& boards = fSec->BoardFilter().Put(QStringLiteral("BOARDID"), VarNull());
  for (const char* b : sCbAuctionBoards)
    boards.AddItem(QLatin1String(b));
  fSettleInfo = AddFrame<TfrmTransElemSettleInfo>().In(panel);
  fSettleInfo->setObjectName(QStringLiteral("frmSettleInfo"));

  auto* group = new QGroupBox(QStringLiteral(" Match orders "), panel);
  group->setObjectName(QStringLiteral("MatchOrders"));
  new QVBoxLayout(group);
  panel->layout()->addWidget(group);
  fPrice = AddFrame<TfrmTransElemPriceC>().In(group);
  fPrice->setObjectName(QStringLiteral("frmPrice"));
  fPrice->SetCaption(QStringLiteral("Cut-off price:"));
  // A working name for the dialog's own use: GatherParams deletes _price and _qty again.
  fPrice->SetParamName(QStringLiteral("_price"));
  fPrice->SetHidePriceInfo(true);
  fYield = AddFrame<TfrmTransElemSwapYield>().In(group);
  fYield->setObjectName(QStringLiteral("frmYield"));
  fYield->SetCaption(QStringLiteral("Cut-off rate, %:"));
  fQty = AddFrame<TfrmTransElemQtyC>().In(group);
  fQty->setObjectName(QStringLiteral("frmQty"));
  fQty->SetCaption(QStringLiteral("Total quantity:"));
  fQty->SetParamName(QStringLiteral("_qty"));
  fQty->SetOptions(1);

  fNoCcpPanel = new QWidget(group);
  fNoCcpPanel->setObjectName(QStringLiteral("NoCcpCbAuction"));
  auto* noCcp = new QVBoxLayout(fNoCcpPanel);
  noCcp->setContentsMargins(0, 0, 0, 0);
  group->layout()->addWidget(fNoCcpPanel);
  fAuctNoLabel = new QLabel(QStringLiteral("Auction number:"), fNoCcpPanel);
  fAuctNoLabel->setObjectName(QStringLiteral("AuctNo"));
  noCcp->addWidget(fAuctNoLabel);
  auto* priceLabel = new QLabel(QStringLiteral("Cut-off price:"), fNoCcpPanel);
  priceLabel->setObjectName(QStringLiteral("AuctPrice"));
  noCcp->addWidget(priceLabel);
  fAuctPrice = new TKelLookupCombo(fNoCcpPanel);
  fAuctPrice->setObjectName(QStringLiteral("lcAuctPrice"));
  fAuctPrice->SetKeyField(QStringLiteral("LEVEL"));
  fAuctPrice->SetListFields(QStringLiteral("PRICE"));
  priceLabel->setBuddy(fAuctPrice);
  noCcp->addWidget(fAuctPrice);
  connect(fAuctPrice, &TKelLookupCombo::KeyChanged, this, [this] { AuctPriceChanged(); });
  fAuctQty = AddFrame<TfrmTransElemQtyA>().In(fNoCcpPanel);
  fAuctQty->setObjectName(QStringLiteral("frmAuctQty"));
  fAuctQty->SetCaption(QStringLiteral("Total quantity:"));
  // The same name as fQty's. The two never gather together, since ShouldIterate skips the frame of
  // the mode not in use.
  fAuctQty->SetParamName(QStringLiteral("_qty"));
  fAuctQty->SetOptions(1);
  // The %s is a placeholder: KeepTemplates saves this text and UpdateControls fills a copy of it.
  fMaxVolumeInfo = new QLabel(QStringLiteral("Maximum auction volume, lots: %s"), fNoCcpPanel);
  fMaxVolumeInfo->setObjectName(QStringLiteral("MaxVolumeInfo"));
  noCcp->addWidget(fMaxVolumeInfo);
  fMaxVolumeErr = new QLabel(
      QStringLiteral("The maximum auction volume is less than one lot. Specify the required total quantity manually."),
      fNoCcpPanel);
  fMaxVolumeErr->setObjectName(QStringLiteral("MaxVolumeErr"));
  fMaxVolumeErr->setWordWrap(true);
  noCcp->addWidget(fMaxVolumeErr);

  fCounter = new QLabel(QStringLiteral("%s %[order;orders] to create, total lots: %s (%s %s)"), panel);
  fCounter->setObjectName(QStringLiteral("CounterQty"));
  fCounter->setAutoFillBackground(true);
  fCounter->setVisible(false);
  panel->layout()->addWidget(fCounter);

  InitializeColors();
}

// Saves the label texts before they are first filled in. It must happen once only: a later pass
// would take a filled text, with its number in it, for the template. Callers test fTemplatesKept
// afterwards and do nothing until the dialog is initialized.
void TdlgAuctionPacket::KeepTemplates()
{
  // The texts as the chosen language gave them, once the dialog is made.
  if (fTemplatesKept || !Initialized())
    return;
  fTemplatesKept = true;
  fAuctNoPrompt = fAuctNoLabel->text();
  fMaxVolumePrompt = fMaxVolumeInfo->text();
  fCounterHint = fCounter->text();
  fBuyCaption = BuySell()->count() > 0 ? BuySell()->tabText(0) : QStringLiteral("Buy");
  fSellCaption = BuySell()->count() > 1 ? BuySell()->tabText(1) : QStringLiteral("Sell");
  // Captions for swaps, named after the tab they go on: with tabs Buy and Sell, fBuySellCaption
  // reads Sell/Buy and is shown on the B tab.
  fBuySellCaption = fSellCaption + QLatin1Char('/') + fBuyCaption;
  fSellBuyCaption = fBuyCaption + QLatin1Char('/') + fSellCaption;
}

void TdlgAuctionPacket::InitializeColors()
{
  // The counter is the last label FormCreate makes, so once it exists the others coloured here do
  // too.
  if (!fCounter)
    return;
  const QColor info = QApplication::palette().color(QPalette::ToolTipText);
  for (QLabel* l : {fAuctNoLabel, fMaxVolumeInfo}) {
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, info);
    l->setPalette(p);
  }
  QPalette counter = fCounter->palette();
  counter.setColor(QPalette::Window, QApplication::palette().color(QPalette::ToolTipBase));
  fCounter->setPalette(counter);
  QPalette err = fMaxVolumeErr->palette();
  err.setColor(QPalette::WindowText, QColor(0xff, 0x2b, 0x05));
  fMaxVolumeErr->setPalette(err);
  QFont bold = fMaxVolumeErr->font();
  bold.setBold(true);
  fMaxVolumeErr->setFont(bold);
}

void TdlgAuctionPacket::SecurityChanged(const TKelRecord& security, qint64 orderMethods)
{
  TdlgBuySellAcceptPacket::SecurityChanged(security, orderMethods);
  KeepTemplates();
  if (!fTemplatesKept)
    return;
  // Must come before the lines below: it works out fNoCcpMode for the new security, and the price
  // mode depends on it.
  UpdateControls();
  const bool swap = security.IsValid() && security.AsString(QStringLiteral("INSTRTYPE")) == QLatin1String("W");
  fPrice->SetValueMode(fNoCcpMode ? vmDisabled : (swap ? vmSigned : vmNormal));
  // A swap's near leg is the other way round.
  for (int i = 0; i < BuySell()->count(); ++i)
    if (const TBuySellTab* t = GetBuySellTab(i))
      BuySell()->setTabText(i, t->Direction() == QLatin1Char('B') ? (swap ? fBuySellCaption : fBuyCaption)
                                                                  : (swap ? fSellBuyCaption : fSellCaption));
  SetPacket(swap ? fSwap : fSpot);
  UpdateSourceOrders();
}

void TdlgAuctionPacket::IndicateBuySell()
{
  TdlgBuySellAcceptPacket::IndicateBuySell();
  KeepTemplates();
  if (!fTemplatesKept)
    return;
  fQty->SetDirection(GetDirection().isNull() ? QString() : QString(GetDirection()));
  // The direction takes part in choosing the mode, and it also decides which side's orders are
  // collected, so both steps are repeated.
  UpdateControls();
  UpdateSourceOrders();
}

void TdlgAuctionPacket::FrameChanged(TfrmBaseTransElem* frame, QWidget* control)
{
  TdlgBuySellAcceptPacket::FrameChanged(frame, control);
  // Only the cut-off affects which orders pass. A new total leaves the filter sum valid, so it is
  // reported as no price change.
  if (frame && (frame == fPrice || frame == fQty || frame == fAuctQty))
    ParameterChange(frame == fPrice);
}

void TdlgAuctionPacket::ParameterChange(bool priceChanged)
{
  if (Restoring() || !fTimer)
    return;
  // The last change wins: the recalculation runs once the typing pauses.
  fTimer->Stop();
  // Set but never cleared here: a price edit followed by a quantity edit within the delay still
  // takes the filter sum anew.
  if (priceChanged)
    fNeedUpdateFilter = true;
  fTimer->StartIn(kRecalcDelayMs);
}

// Choosing a level proposes the total to go with it: the level's running quantity, capped by the
// auction maximum. With 900 lots running and a maximum of 700 the total becomes 700.
void TdlgAuctionPacket::AuctPriceChanged()
{
  ParameterChange(true);
  const TKelRecord level = fAuctPrice->CurrentRecord();
  if (!level.IsValid()) {
    // An empty total fails QtyValid, so the next recalculation allocates nothing.
    fAuctQty->SetText(QString());
    return;
  }
  qint64 q = level.Value(QStringLiteral("RUNNINGQUANTITY")).toLongLong();
  // 0 means there is no usable maximum, not a maximum of nothing.
  if (fNoCcpMaxQty > 0)
    q = std::min(q, fNoCcpMaxQty);
  fAuctQty->SetValue(q);
}

// The cut-off of the current mode, from the chosen level or the typed text. No value means no
// cut-off, and then all priced orders share pro rata; in the level mode Recalculate prevents that
// by asking for 0 lots.
std::optional<TFixed> TdlgAuctionPacket::CutOff() const
{
  if (fNoCcpMode) {
    const TKelRecord level = fAuctPrice ? fAuctPrice->CurrentRecord() : TKelRecord();
    if (!level.IsValid() || level.IsNull(QStringLiteral("PRICE")))
      return std::nullopt;
    return TFixed::FromVariant(level.Value(QStringLiteral("PRICE")));
  }
  TFixed v;
  if (!fPrice || !TFixed::TryParse(fPrice->Text().trimmed(), v))
    return std::nullopt;
  return v;
}

bool TdlgAuctionPacket::QtyValid() const
{
  const TfrmTransElemQtyBase* f = fNoCcpMode ? static_cast<TfrmTransElemQtyBase*>(fAuctQty) : fQty;
  return f && !f->Text().trimmed().isEmpty() && f->InputAccepted() && f->Value() > 0;
}

qint64 TdlgAuctionPacket::QtyValue() const
{
  const TfrmTransElemQtyBase* f = fNoCcpMode ? static_cast<TfrmTransElemQtyBase*>(fAuctQty) : fQty;
  return f ? f->Value() : 0;
}

// Works out the mode from the active auction and sets up the frames for it. It depends on the
// security and on the direction, so a change of either has to come through here before orders are
// allocated.
void TdlgAuctionPacket::UpdateControls()
{
  KeepTemplates();
  if (!fTemplatesKept)
    return;
  const TKelRecord sec = CurrentSecurity();
  const bool swap = sec.IsValid() && sec.AsString(QStringLiteral("INSTRTYPE")) == QLatin1String("W");
  QChar direction;
  double maxVolume = 0;
  TCXStorage* s = TCXStorage::Instance();
  fAuctionNo = sec.IsValid() && s && s->AuctStats() ? s->AuctStats()->GetActiveAuction(sec, direction, maxVolume) : 0;
  // The level mode applies when an auction is running whose direction differs from the packet's;
  // otherwise the cut-off is typed.
  fNoCcpMode = fAuctionNo >= 1 && direction != GetDirection();
  // A lot size of 0 or none leaves no usable maximum: the total is typed.
  const double lot = sec.IsValid() ? sec.Value(QStringLiteral("LOTSIZE")).toDouble() : 0;
  // Whole lots that fit the maximum: 5000 at a lot size of 1000 gives 5, while 500 gives 0 and
  // brings up the warning. The small addend keeps a quotient that lands just below a whole number
  // from losing a lot.
  fNoCcpMaxQty = lot > 0 && maxVolume > 0 ? qint64(std::floor(maxVolume / lot + 1e-9)) : 0;
  const bool underLot = maxVolume > 0 && fNoCcpMaxQty < 1;
  fMaxVolumeErr->setVisible(underLot);
  fMaxVolumeInfo->setVisible(fNoCcpMaxQty > 0);
  fMaxVolumeInfo->setText(Format(fMaxVolumePrompt, {fNoCcpMaxQty}));
  fAuctNoLabel->setText(fAuctNoPrompt + QLatin1Char(' ') + QString::number(fAuctionNo));

  fPrice->setVisible(!fNoCcpMode);
  fQty->setVisible(!fNoCcpMode);
  fYield->setVisible(!fNoCcpMode && swap);
  fNoCcpPanel->setVisible(fNoCcpMode);
  // With a usable maximum the total follows the chosen level; without one it has to be typed.
  fAuctQty->Editor()->setEnabled(fNoCcpMaxQty < 1);
  fPrice->SetValueMode(fNoCcpMode ? vmDisabled : (swap ? vmSigned : vmNormal));
  fQty->SetValueMode(fNoCcpMode ? vmDisabled : vmNormal);
  fAuctQty->SetValueMode(fNoCcpMode ? vmNormal : vmDisabled);
  // A disabled value mode turns the frame off, another one leaves it so: the
  // mode a direction change returns to takes input again.
  fPrice->setEnabled(!fNoCcpMode);
  fQty->setEnabled(!fNoCcpMode);
  fAuctQty->setEnabled(fNoCcpMode);

  TKelTable* levels = Store() ? Store()->FindTable(QStringLiteral("CBAUCTORDERS")) : nullptr;
  // Detached first, as the combo would otherwise point at the view destroyed on the next line.
  fAuctPrice->SetListSource(nullptr);
  fLevels.reset();
  if (levels && fNoCcpMode) {
    // Copies, so the filter doesn't depend on members that change later. A level is offered if the
    // quantity before it is under the maximum. With a maximum of 700 and levels of 400, 500 and
    // 300, the running sums are 400, 900 and 1200 and the sums before them 0, 400 and 900: the
    // first two are offered.
    const int no = fAuctionNo;
    const qint64 max = fNoCcpMaxQty;
    fLevels = std::make_unique<TKelView>(
        levels, direction == QLatin1Char('S') ? QStringLiteral("PRICE") : QStringLiteral("PRICE DESC"),
        [no, max](const TKelRecord& r) {
          if (r.Value(QStringLiteral("AUCTNO")).toInt() != no)
            return false;
          // Under one lot every level is offered.
          return max < 1 || r.Value(QStringLiteral("RUNNINGQUANTITY")).toLongLong() -
                                    r.Value(QStringLiteral("QUANTITY")).toLongLong() <
                                max;
        });
    fAuctPrice->SetListSource(fLevels.get());
  }
}

// Rebuilds the list of orders to accept and allocates at once, without the delay. With no security
// code or no table the list becomes empty, which also clears an earlier allocation.
void TdlgAuctionPacket::UpdateSourceOrders()
{
  KeepTemplates();
  if (fUpdatingSource || Restoring() || !fTemplatesKept)
    return;
  // A call that comes back here while the list is being replaced returns at once. The guard object
  // resets the flag however the method is left.
  fUpdatingSource = true;
  struct TClear
  {
    bool& flag;
    ~TClear() { flag = false; }
  } clear{fUpdatingSource};
  TKelTable* deals = Store() ? Store()->FindTable(QStringLiteral("NEGDEALS")) : nullptr;
  const QChar side = GetDirection();
  const QString board = fSec->Board(), code = fSec->SecCode();
  QList<quint32> rows;
  if (deals && !code.isEmpty()) {
    // Column numbers are looked up once instead of by name for each row. If one is missing, no
    // order is taken.
    const int cStatus = deals->ColumnIndex(QStringLiteral("STATUS"));
    const int cBuySell = deals->ColumnIndex(QStringLiteral("BUYSELL"));
    const int cBoard = deals->ColumnIndex(QStringLiteral("SECBOARD"));
    const int cCode = deals->ColumnIndex(QStringLiteral("SECCODE"));
    const int cCp = deals->ColumnIndex(QStringLiteral("CPFIRMID"));
    const int cPrice = deals->ColumnIndex(QStringLiteral("PRICE"));
    if (cStatus >= 0 && cBuySell >= 0 && cBoard >= 0 && cCode >= 0 && cCp >= 0 && cPrice >= 0) {
      struct TOrder
      {
        quint32 Row;
        double Price;
      };
      std::vector<TOrder> found;
      deals->ForEachRow([&](const TKelRecord& r) {
        // Orders on the packet's own side are dropped; a row with an empty BUYSELL is kept.
        const QString bs = r.AsString(cBuySell);
        if (r.AsString(cStatus) != QLatin1String("O") || (!bs.isEmpty() && bs.at(0) == side) ||
            r.AsString(cBoard) != board || r.AsString(cCode) != code ||
            !std::binary_search(fCpFirms.begin(), fCpFirms.end(), r.AsString(cCp)))
          return;
        // A missing price sorts as 0 but earns nothing: Sources passes it on as no price, and the
        // allocation skips such orders.
        found.push_back({r.RowId(), r.IsNull(cPrice) ? 0.0 : r.Value(cPrice).toDouble()});
      });
      // Best prices first: the lowest when the packet buys.
      const bool buy = side == QLatin1Char('B');
      // Stable, because order matters among equal prices: the lots lost to rounding go to the
      // first orders of the list.
      std::stable_sort(found.begin(), found.end(),
                       [buy](const TOrder& a, const TOrder& b) { return buy ? a.Price < b.Price : a.Price > b.Price; });
      for (const TOrder& o : found)
        rows << o.Row;
    }
  }
  SetDeals(deals, rows);
  // The stored filter sum belongs to the previous list.
  fNeedUpdateFilter = true;
  Recalculate();
}

// The deals in the form the allocation takes, one entry per deal and in the same order.
std::vector<TAuctionSource> TdlgAuctionPacket::Sources() const
{
  std::vector<TAuctionSource> out;
  TKelTable* t = DealTable();
  if (!t)
    return out;
  out.reserve(size_t(Deals().size()));
  for (const quint32 id : Deals()) {
    const TKelRowHandle h = t->Handle(id);
    TAuctionSource s;
    if (h.IsValid()) {
      const TKelRecord r = h.Record();
      if (!r.IsNull(QStringLiteral("PRICE")))
        s.Price = TFixed::FromVariant(r.Value(QStringLiteral("PRICE")));
      s.Quantity = DealQuantity(r);
    }
    // Added even when the row is gone, as an entry without a price. Skipping it would shift the
    // later entries, and Recalculate matches quantities to deals by index.
    out.push_back(s);
  }
  return out;
}

// Allocates the wanted total and refreshes fShares and the counter. Example for a buying packet:
// orders of 10 lots at 100 and twice 5 at 101, cut-off 101, 15 wanted. The first gets 10; the
// other two share the remaining 5 at 0.5, 2.5 each, rounded to 2; the lot left over goes to the
// first of them, giving 10, 3 and 2.
void TdlgAuctionPacket::Recalculate()
{
  // Also ends the pending state, so a direct call isn't followed by a second run from the timer.
  if (fTimer)
    fTimer->Stop();
  TScreenCursorGuard busy(crAppStart);
  const std::vector<TAuctionSource> sources = Sources();
  // An invalid total, or no level chosen in the level mode, counts as 0 wanted: the allocation is
  // empty and InputAccepted refuses.
  const qint64 wanted = QtyValid() && (!fNoCcpMode || CutOff()) ? QtyValue() : 0;
  const bool buy = GetDirection() == QLatin1Char('B');
  // A changed cut-off takes the filter sum anew, from the same comparisons as the allocation.
  if (fNeedUpdateFilter) {
    fNeedUpdateFilter = false;
    fAllocation = AllocateAuctionPacket(sources, CutOff(), buy, wanted, &fFilteredQuantity);
  } else {
    // Only the total changed, so the sum from the last cut-off is used again.
    fAllocation = AllocateAuctionPacket(sources, CutOff(), buy, wanted, fFilteredQuantity);
  }
  // Holds positive shares only, so being in the map is enough for AcceptFilter to take a row.
  fShares.clear();
  for (int i = 0; i < Deals().size() && size_t(i) < fAllocation.Quantities.size(); ++i)
    if (fAllocation.Quantities[size_t(i)] > 0)
      fShares.insert(Deals()[i], fAllocation.Quantities[size_t(i)]);
  ShowCounter();
}

void TdlgAuctionPacket::ShowCounter()
{
  KeepTemplates();
  if (!fTemplatesKept)
    return;
  const TKelRecord sec = CurrentSecurity();
  fCounter->setVisible(sec.IsValid());
  if (!sec.IsValid())
    return;
  const double lot = sec.Value(QStringLiteral("LOTSIZE")).toDouble();
  const QString units = sec.AsString(QStringLiteral("FACEUNIT"));
  // Lots times lot size, without decimals: 15 lots of 1000 show as 15000.
  const QString amount = QString::number(double(fAllocation.Total) * lot, 'f', 0);
  fCounter->setText(
      Format(Pluralize(fCounterHint, fAllocation.Orders), {fAllocation.Orders, fAllocation.Total, amount, units}));
}

void TdlgAuctionPacket::BeginScanning()
{
  TdlgBuySellAcceptPacket::BeginScanning();
  // What is written is what was shown: a change still waiting is taken first.
  if (RecalcPending())
    Recalculate();
}

bool TdlgAuctionPacket::AcceptFilter(const TKelRecord& row) { return fShares.contains(row.RowId()); }

void TdlgAuctionPacket::GetQuantity(const TKelRecord& row, qint64& quantity)
{
  // A row without a share gets 0.
  quantity = fShares.value(row.RowId(), 0);
}

void TdlgAuctionPacket::GatherParams(TKelParams& params)
{
  TdlgBuySellAcceptPacket::GatherParams(params);
  // Removed after the base call, which may have gathered them: they steer the allocation and are
  // not part of the transaction.
  params.Delete(QStringLiteral("_price"));
  params.Delete(QStringLiteral("_qty"));
  params.Put(QStringLiteral("TRDACCFIRMID"), OwnFirm(DovrManager()));
}

// Decided for each row by the deal's own board, not by the one selected in the dialog.
void TdlgAuctionPacket::CompleteRow(const TKelRecord& deal, TKelParams& row)
{
  // The board without the central counterparty takes the bank's pseudo firm as the counterparty.
  if (TCbAuctions::IsNoCcpCbAuctionsBoard(deal.AsString(QStringLiteral("SECBOARD"))))
    row.Put(QStringLiteral("CPFIRMID"), kCbPseudoFirm);
}

bool TdlgAuctionPacket::ShouldIterate(const TfrmBaseTransElem* frame, int operation) const
{
  // The other mode's frames are hidden: they neither refuse nor gather.
  if (operation != foEnable && frame &&
      (fNoCcpMode ? (frame == fPrice || frame == fYield || frame == fQty) : frame == fAuctQty))
    return false;
  return TdlgBuySellAcceptPacket::ShouldIterate(frame, operation);
}

bool TdlgAuctionPacket::InputAccepted() const
{
  // Beyond the base checks at least one lot must be allocated, so a valid total is still refused
  // when no order passes the cut-off. In the level mode a level must be chosen as well.
  return TdlgBuySellAcceptPacket::InputAccepted() && fAllocation.Total > 0 &&
         (!fNoCcpMode || (fAuctPrice && fAuctPrice->HasCurrent()));
}

void TdlgAuctionPacket::accept()
{
  // Before the base call, so that it works with the allocation for the latest input and not the
  // one from before the delay.
  if (RecalcPending())
    Recalculate();
  TdlgBuySellAcceptPacket::accept();
}
