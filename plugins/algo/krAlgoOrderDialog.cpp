/*
 * Builds the TWAP order dialog and its swap variant, and translates between the controls and the
 * parameters of one transaction. FormCreate adds the frames, sets the filters and then builds the
 * extra controls, so handlers that can run earlier test their pointers first. DisplayParams fills
 * the controls from a parameter set and GatherParams does the reverse, with the same one-letter
 * codes on both sides. A limit price and a price shift exclude each other, and UpdatePriceShift
 * keeps the controls in line with that. When the service asks for confirmation, the sent
 * parameters go out once more with FORCE added.
 */
#include "krAlgoOrderDialog.h"

#include "krAlgoConsts.h"
#include "krAlgoModule.h"
#include "krClassRegistry.h"
#include "krConsts.h"
#include "krDialogService.h"
#include "krDovrManager.h"
#include "krMarketNow.h"
#include "krTransElemAccount.h"
#include "krTransElemOrder.h"
#include "krTransElemSec.h"
#include "krTransElemSettle.h"
#include "krTranslateConst.h"
#include "krTranslator.h"
#include "qwData.h"
#include "qwFixed.h"
#include "qwNumberEdit.h"
#include "qwVariant.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSlider>
#include <QTabBar>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <cmath>
#include <cstring>

namespace {

const QString kTransaction = QStringLiteral("algo:ALGOORDER_TWAP");
const QString kTimeFormat = QStringLiteral("HH:mm:ss");
// Used when the given stop time is missing, already past or not later than the start.
const QTime kDefaultStop(23, 49, 59);
const QTime kDefaultInterval(0, 30, 0);
constexpr int kDefaultCount = 100;

QTime TimeOf(const QVariant& v)
{
  // An invalid QTime stands for "no time given" throughout; DisplayParams replaces it with a
  // default.
  if (!v.isValid() || v.isNull())
    return QTime();
  if (v.metaType().id() == QMetaType::QTime)
    return v.toTime();
  if (v.metaType().id() == QMetaType::QDateTime)
    return v.toDateTime().time();
  // Two patterns are needed because "HH" wants two digits: "09:05:00" is read here, while
  // "9:05:00" is read by the fallback on the next line.
  QTime t = QTime::fromString(v.toString(), kTimeFormat);
  return t.isValid() ? t : QTime::fromString(v.toString(), QStringLiteral("H:mm:ss"));
}

QString FirstChar(const TKelParams& params, const QString& name)
{
  // A missing parameter and an empty value both give an empty string, so callers need only one
  // test. "Limit" gives "L".
  const TKelParam* p = params.Find(name);
  return p ? p->Value().toString().left(1) : QString();
}

// The frame of the terminal's class registered by that name, else the framework's class.
template <class T> T* MakeFrame(const QString& registeredName, QObject* owner)
{
  // Inheritance is checked before Create, so no object is made of a registered class that could
  // not serve as T.
  if (TMetaClass* meta = TClassRegistry::Instance().Find(registeredName))
    if (meta->MetaObject()->inherits(&T::staticMetaObject))
      if (auto* frame = qobject_cast<T*>(meta->Create(owner)))
        return frame;
  return new T(owner);
}

}  // namespace

// ---- TdlgTransAlgoOrder ---------------------------------------------------------

TdlgTransAlgoOrder::TdlgTransAlgoOrder(QObject* owner) : TdlgBaseTEBuySell(owner)
{
  setObjectName(QStringLiteral("TransAlgoOrder"));
  setWindowTitle(QStringLiteral("Enter TWAP Order Algo-packet"));
}

void* TdlgTransAlgoOrder::QueryInterface(const char* iid)
{
  // The quantity frame answers for the order calculator. Until FormCreate has made that frame the
  // answer is null.
  if (iid && std::strcmp(iid, kOrderCalculatorIid) == 0)
    return frmQty ? frmQty->qt_metacast(iid) : nullptr;
  return TdlgBaseTEBuySell::QueryInterface(iid);
}

// Accepts each board the service lists; the swap dialog overrides this to leave some out.
bool TdlgTransAlgoOrder::ShouldFilterBoard(const QString&) const { return true; }

// DisplayParams compares start and stop times with this value, and only the time of day takes
// part.
QTime TdlgTransAlgoOrder::Now() const { return MarketNow(DovrManager()).time(); }

void TdlgTransAlgoOrder::BuildControls()
{
  // FormCreate calls this after adding the frames and before the handlers that read these
  // controls, which would otherwise meet null pointers.
  auto* side = new QWidget(this);
  auto* grid = new QGridLayout(side);
  grid->setContentsMargins(0, 0, 0, 0);

  gbLinkedOrders = new QGroupBox(QStringLiteral(" Linked orders "), side);
  gbLinkedOrders->setObjectName(QStringLiteral("gbLinkedOrders"));
  auto* linked = new QGridLayout(gbLinkedOrders);
  TFields linkedFields(gbLinkedOrders, this);
  TKelRadioGroup* linkedType = linkedFields.RadioGroup(QString())
                                   .Item(QStringLiteral("L"), QStringLiteral("Limit"), QStringLiteral("LinkedLimit"))
                                   .Item(QStringLiteral("M"), QStringLiteral("Market"), QStringLiteral("LinkedMarket"))
                                   .Horizontal()
                                   .Flat()
                                   .Chosen(QStringLiteral("L"))
                                   .At(linked, 0, 0, 1, 2);
  LinkedLimit = linkedType->Button(QStringLiteral("L"));
  LinkedMarket = linkedType->Button(QStringLiteral("M"));
  cbShiftType = new QComboBox(gbLinkedOrders);
  cbShiftType->setObjectName(QStringLiteral("cbShiftType"));
  cbShiftType->addItems({QStringLiteral("Percent"), QStringLiteral("Money value")});
  // The percent and money edits both exist all the time; cbShiftTypeChange shows the one that
  // matches the chosen type.
  neShiftPercent = linkedFields.Number(QStringLiteral("neShiftPercent"), QStringLiteral("Price shift value:"))
                       .LabelName(QStringLiteral("ShiftValue"))
                       .Decimals(2)
                       .Increment(TFixed::FromString(QStringLiteral("0.01")))
                       .Digits(4)
                       .At(linked, 2, 0);
  neShiftPrice = linkedFields.Number(QStringLiteral("neShiftPrice")).Decimals(2).Digits(8).At(linked, 2, 1);
  auto* shiftType = new QLabel(QStringLiteral("Price shift type:"), gbLinkedOrders);
  shiftType->setObjectName(QStringLiteral("ShiftType"));
  linked->addWidget(shiftType, 1, 0);
  linked->addWidget(cbShiftType, 1, 1);

  gbWorkTime = new QGroupBox(QStringLiteral(" Algorithm work time "), side);
  gbWorkTime->setObjectName(QStringLiteral("gbWorkTime"));
  auto* work = new QGridLayout(gbWorkTime);
  TFields workTime(gbWorkTime, this);
  dtFrom = workTime.Time(QStringLiteral("dtFrom"), QStringLiteral("From:"))
               .LabelName(QStringLiteral("FromTime"))
               .Format(kTimeFormat)
               .At(work, 0, 0);
  dtTo = workTime.Time(QStringLiteral("dtTo"), QStringLiteral("To:"))
             .LabelName(QStringLiteral("ToTime"))
             .Format(kTimeFormat)
             .At(work, 1, 0);
  FromNow = workTime.CheckBox(QStringLiteral("FromNow"), QStringLiteral("From current time")).At(work, 2, 0, 1, 2);

  gbInterval = new QGroupBox(QStringLiteral(" Interval parameters "), side);
  gbInterval->setObjectName(QStringLiteral("gbInterval"));
  auto* interval = new QGridLayout(gbInterval);
  IntervalType = new QComboBox(gbInterval);
  IntervalType->setObjectName(QStringLiteral("IntervalType"));
  IntervalType->addItems({QStringLiteral("Number of orders"), QStringLiteral("Time between orders")});
  interval->addWidget(IntervalType, 0, 0);
  TFields intervalFields(gbInterval, this);
  // Shares its grid cell with dtInterval below, which works because IntervalTypeChange keeps just
  // one of the two visible.
  neOrderCount = intervalFields.Number(QStringLiteral("neOrderCount")).Digits(5).At(interval, 1, 0);
  dtInterval = intervalFields.Time(QStringLiteral("dtInterval")).Format(kTimeFormat).At(interval, 1, 0);

  gbRandomization = new QGroupBox(QStringLiteral(" Randomization coefficient "), side);
  gbRandomization->setObjectName(QStringLiteral("gbRandomization"));
  auto* random = new QGridLayout(gbRandomization);
  tbRandomCoef = new QSlider(Qt::Horizontal, gbRandomization);
  tbRandomCoef->setObjectName(QStringLiteral("tbRandomCoef"));
  // The slider holds tenths: position 7 stands for a coefficient of 0.7. DisplayParams multiplies
  // by ten and GatherParams divides by ten.
  tbRandomCoef->setRange(0, 10);
  tbRandomCoef->setPageStep(1);
  random->addWidget(tbRandomCoef, 0, 0, 1, 3);
  random->addWidget(new QLabel(QStringLiteral("0"), gbRandomization), 1, 0, Qt::AlignLeft);
  random->addWidget(new QLabel(QStringLiteral("0,5"), gbRandomization), 1, 1, Qt::AlignHCenter);
  random->addWidget(new QLabel(QStringLiteral("1"), gbRandomization), 1, 2, Qt::AlignRight);

  grid->addWidget(gbLinkedOrders, 0, 0);
  grid->addWidget(gbWorkTime, 0, 1);
  grid->addWidget(gbInterval, 1, 0);
  grid->addWidget(gbRandomization, 1, 1);
  fFrameLayout->addWidget(side);

  // The clicked signal comes from the user and not from setChecked, so DisplayParams has to call
  // UpdatePriceShift and FromNowClick itself after checking buttons in code.
  connect(LinkedLimit, &QRadioButton::clicked, this, &TdlgTransAlgoOrder::LinkedLimitClick);
  connect(LinkedMarket, &QRadioButton::clicked, this, &TdlgTransAlgoOrder::LinkedLimitClick);
  connect(cbShiftType, &QComboBox::currentIndexChanged, this, &TdlgTransAlgoOrder::cbShiftTypeChange);
  connect(FromNow, &QCheckBox::clicked, this, &TdlgTransAlgoOrder::FromNowClick);
  connect(IntervalType, &QComboBox::currentIndexChanged, this, &TdlgTransAlgoOrder::IntervalTypeChange);
}

void TdlgTransAlgoOrder::FormCreate()
{
  SetTransactionName(kTransaction);
  // IsSwap is read from here on, for the size, the frames, the filter and the captions, so it must
  // be set before this method runs.
  setMinimumSize(638, IsSwap ? 656 : 521);
  frmSec =
      static_cast<TfrmTransElemSec*>(AddFrame(MakeFrame<TfrmTransElemSec>(QStringLiteral("TfrmTransElemSecC"), this)));
  frmSec->setObjectName(QStringLiteral("frmSec"));
  frmSettleInfo = AddFrame<TfrmTransElemSettleInfo>().Name(QStringLiteral("frmSettleInfo"));
  frmPrice = AddFrame<TfrmTransElemPricePML>().Name(QStringLiteral("frmPrice")).Param(QStringLiteral("PRICELIMIT"));
  // The yield and position frames belong to the swap dialog and the value frame to the spot one.
  // Validate therefore tests these pointers before using them.
  frmYield = AddFrame<TfrmTransElemSwapYield>().If(IsSwap).Name(QStringLiteral("frmYield"));
  frmQty = static_cast<TfrmTransElemQtyA*>(
      AddFrame(MakeFrame<TfrmTransElemQtyA>(QStringLiteral("TfrmTransElemQtyC"), this)));
  frmQty->setObjectName(QStringLiteral("frmQty"));
  frmQty->SetCaption(QStringLiteral("Total quantity:"));
  frmValue = AddFrame<TfrmTransElemValue>().If(!IsSwap).Name(QStringLiteral("frmValue"));
  frmTrdAccFirm =
      AddFrame<TfrmTransElemFirm>().Name(QStringLiteral("frmTrdAccFirm")).Param(QStringLiteral("TRDACCFIRMID"));
  frmTrdAcc = AddFrame<TfrmTransElemTrdAccGroup>().Name(QStringLiteral("frmTrdAcc"));
  frmPositionSWAP = AddFrame<TfrmTransElemPositionSWAP>().If(IsSwap).Name(QStringLiteral("frmPositionSWAP"));
  frmPrice->SetCaption(QStringLiteral("Limit price:"));
  // A market or shifted packet is sent without a limit price, so the frame must not insist on one;
  // InputAccepted checks that some form of price is present.
  frmPrice->SetRequired(false);
  if (IsSwap)
    frmPrice->SetMultipleOfIncrement(true);
  frmTrdAcc->SetPartVisible(TfrmTransElemTrdAccGroup::tpPositionCode, false);
  if (TDovrManager* m = DovrManager())
    frmTrdAccFirm->SetClearingFirmID(m->GetFirmID());

  // Only swap instruments in the swap dialog, none in the spot one.
  frmSec->AddOrderMethodMask(omOrders);
  TKelParam& type = frmSec->SecurityFilter().Put(QStringLiteral("INSTRTYPE"), QStringLiteral("W"));
  type.SetRelation(IsSwap ? prEqual : prNE);
  // The boards the service serves.
  TKelParam& boards = frmSec->BoardFilter().Put(QStringLiteral("BOARDID"), QVariant());
  boards.ClearItems();
  TKelStore* algo = mdlAlgo ? mdlAlgo->Store() : nullptr;
  // Without the module, its store or the BOARDS table the loop is skipped and the list stays
  // empty.
  if (TKelTable* t = algo ? algo->FindTable(QStringLiteral("BOARDS")) : nullptr) {
    const TKelColumn* id = t->FindColumn(QStringLiteral("BOARDID"));
    for (quint32 row : t->RowIds())
      if (const QString b = t->Record(row).AsString(id->Index()); ShouldFilterBoard(b))
        boards.AddItem(b);
  }
  // Makes sure the board filter has at least one entry even when no board was found.
  if (boards.Items().isEmpty())
    boards.AddItem(QString());
  // And the securities it serves of them.
  frmSec->SetSecurityAccept([](const TKelRecord& sec) {
    // Looked up on each call and not captured, because the module can reset its store while the
    // dialog is open and a kept pointer would then dangle. With no SECURITIES table each security
    // is turned down.
    TKelStore* store = mdlAlgo ? mdlAlgo->Store() : nullptr;
    TKelTable* secs = store ? store->FindTable(QStringLiteral("SECURITIES")) : nullptr;
    return secs &&
           secs->FindKey({sec.AsString(QStringLiteral("SECBOARD")), sec.AsString(QStringLiteral("SECCODE"))}).IsValid();
  });
  BuildControls();
  if (IsSwap) {
    // Swap packets are limit only. DisplayParams reads this enabled state before it selects
    // Market.
    LinkedMarket->setEnabled(false);
    SetSideCaptions(QStringLiteral("Sell/Buy"), QStringLiteral("Buy/Sell"));
  }
  // These three calls bring the enabled and visible states in line with the initial choices, since
  // the user has not clicked anything yet.
  LinkedLimitClick();
  cbShiftTypeChange();
  IntervalTypeChange();
  ShowEditCaption();
}

void TdlgTransAlgoOrder::ShowEditCaption()
{
  // Called from FormCreate and again from DisplayParams, so the caption is right whichever of them
  // first sees the edit mode.
  if (DialogMode() != dmEdit)
    return;
  setWindowTitle(IsSwap ? Translator().Text(QStringLiteral("TransAlgoOrderSwap"), QStringLiteral("EditCaption"),
                                            QStringLiteral("Edit SWAP TWAP Order Algo-packet"))
                        : Translator().Text(QStringLiteral("TransAlgoOrder"), QStringLiteral("EditCaption"),
                                            QStringLiteral("Edit TWAP Order Algo-packet")));
}

bool TdlgTransAlgoOrder::PriceGiven() const
{
  // A price counts only if it is present and the frame has no objection to it. A refused entry is
  // treated as no price, which keeps the shift controls available.
  return frmPrice && frmPrice->HasValue() && frmPrice->Refusal().isEmpty();
}

bool TdlgTransAlgoOrder::ShiftGiven() const
{
  // Only the edit of the chosen shift type is looked at, so a number left behind in the hidden one
  // does not count.
  const TVexalNumberEdit* shift = cbShiftType->currentIndex() == 0 ? neShiftPercent : neShiftPrice;
  return !shift->text().trimmed().isEmpty() && shift->Valid();
}

void TdlgTransAlgoOrder::UpdatePriceShift()
{
  const bool limit = LinkedLimit->isChecked();
  // With Limit chosen, a valid price such as 101.5 disables the shift controls, and removing it
  // enables them again. Market disables both the shift and the price.
  const bool shift = limit && !PriceGiven();
  cbShiftType->setEnabled(shift);
  neShiftPercent->setEnabled(shift);
  neShiftPrice->setEnabled(shift);
  if (frmPrice)
    frmPrice->setEnabled(limit);
}

void TdlgTransAlgoOrder::LinkedLimitClick() { UpdatePriceShift(); }

void TdlgTransAlgoOrder::cbShiftTypeChange()
{
  neShiftPercent->setVisible(cbShiftType->currentIndex() == 0);
  neShiftPrice->setVisible(cbShiftType->currentIndex() != 0);
}

void TdlgTransAlgoOrder::FromNowClick() { dtFrom->setEnabled(!FromNow->isChecked()); }

void TdlgTransAlgoOrder::IntervalTypeChange()
{
  neOrderCount->setVisible(IntervalType->currentIndex() == 0);
  dtInterval->setVisible(IntervalType->currentIndex() != 0);
}

void TdlgTransAlgoOrder::DisplayParams(const TKelParams& source)
{
  // Works on a copy because the source is constant and the limit price may have to be dropped
  // before the base class shows the set.
  TKelParams params(source);
  const QString mkt = FirstChar(params, QStringLiteral("MKTLIMIT"));
  QString shift = FirstChar(params, QStringLiteral("PRICESHIFTENTRYTYPE"));
  // A missing shift type is treated as a blank one, so a single comparison below covers both.
  if (shift.isEmpty())
    shift = QStringLiteral(" ");
  // A market or shifted packet has no limit price to show.
  if (mkt == QLatin1String("M") || shift != QLatin1String(" "))
    params.Delete(QStringLiteral("PRICELIMIT"));
  TdlgBaseTEBuySell::DisplayParams(params);
  ShowEditCaption();
  // In the swap dialog the Market button is disabled, so a packet marked "M" takes the other
  // branch and is shown as Limit.
  if (mkt == QLatin1String("M") && LinkedMarket->isEnabled()) {
    LinkedMarket->setChecked(true);
  } else {
    LinkedLimit->setChecked(true);
    const QVariant given = params.Get(QStringLiteral("PRICESHIFT"));
    // A missing shift is shown as zero.
    const TFixed value = VarIsClear(given) ? TFixed(0) : TFixed::FromVariant(given);
    // "A" is the money shift; "P", blank and anything else go to the percent edit. GatherParams
    // writes the same two letters back.
    if (shift == QLatin1String("A")) {
      neShiftPrice->SetAsFixed(value);
      cbShiftType->setCurrentIndex(1);
    } else {
      neShiftPercent->SetAsFixed(value);
      cbShiftType->setCurrentIndex(0);
    }
    // Setting an index that is already current sends no signal, so the visible edit is brought up
    // to date by hand.
    cbShiftTypeChange();
  }
  FromNow->setChecked(FirstChar(params, QStringLiteral("STARTENTRYTYPE")) == QLatin1String("C"));
  FromNowClick();
  const QTime now = Now();
  QTime start = TimeOf(params.Get(QStringLiteral("STARTTIME")));
  // A start that is not in the future is dropped. At 10:15:30 a start of 10:00:00 is replaced by
  // 10:15:00, the current time without its seconds.
  if (start.isValid() && start <= now)
    start = QTime();
  dtFrom->setTime(start.isValid() ? start : QTime(now.hour(), now.minute()));
  QTime stop = TimeOf(params.Get(QStringLiteral("STOPTIME")));
  // The stop must be later than both the current time and the start, so dtFrom has to be set
  // before this test. With a start of 14:00:00, a stop of 13:00:00 is replaced by 23:49:59.
  if (stop.isValid() && (stop <= now || stop <= dtFrom->time()))
    stop = QTime();
  dtTo->setTime(stop.isValid() ? stop : kDefaultStop);
  if (FirstChar(params, QStringLiteral("INTERVALENTRYTYPE")) == QLatin1String("T")) {
    IntervalType->setCurrentIndex(1);
    const QTime interval = TimeOf(params.Get(QStringLiteral("INTERVAL")));
    dtInterval->setTime(interval.isValid() ? interval : kDefaultInterval);
  } else {
    IntervalType->setCurrentIndex(0);
    const TKelParam* count = params.Find(QStringLiteral("ORDERSCOUNT"));
    // A missing or empty count becomes 100; a given one is shown as it is, zero included.
    neOrderCount->SetAsFixed(TFixed(count && !VarIsClear(count->Value()) ? VarToInt64(count->Value()) : kDefaultCount));
  }
  IntervalTypeChange();
  bool ok = false;
  const double coef =
      params.AsString(QStringLiteral("RANDOMCOEF")).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
  tbRandomCoef->setValue(ok ? int(std::lround(coef * 10)) : 0);
  // Comes last because it depends on the price shown by the base class and on the Limit or Market
  // choice made above.
  UpdatePriceShift();
}

void TdlgTransAlgoOrder::GatherParams(TKelParams& params)
{
  TdlgBaseTEBuySell::GatherParams(params);
  // The set may still carry values of a choice the user has since changed. These are removed
  // first, and the branches below put back those that apply. FORCE goes too, so an ordinary send
  // does not inherit it.
  for (const char* name : {"PRICESHIFTENTRYTYPE", "PRICESHIFT", "STARTTIME", "ORDERSCOUNT", "INTERVAL", "FORCE"})
    params.Delete(QLatin1String(name));
  if (LinkedLimit->isChecked()) {
    params.Put(QStringLiteral("MKTLIMIT"), QStringLiteral("L"));
    if (PriceGiven()) {
      // The blank type tells that no shift is used; PRICELIMIT stays in the set as gathered.
      params.Put(QStringLiteral("PRICESHIFTENTRYTYPE"), QStringLiteral(" "));
    } else {
      const bool money = cbShiftType->currentIndex() != 0;
      // A shift takes the place of the limit price, so the two are not sent together. A 0.5
      // percent shift goes out as type "P" with PRICESHIFT 0.5.
      params.Delete(QStringLiteral("PRICELIMIT"));
      params.Put(QStringLiteral("PRICESHIFTENTRYTYPE"), money ? QStringLiteral("A") : QStringLiteral("P"));
      params.Put(QStringLiteral("PRICESHIFT"), (money ? neShiftPrice : neShiftPercent)->AsFixed().ToDouble());
    }
  } else {
    params.Delete(QStringLiteral("PRICELIMIT"));
    params.Put(QStringLiteral("MKTLIMIT"), QStringLiteral("M"));
  }
  if (FromNow->isChecked()) {
    params.Put(QStringLiteral("STARTENTRYTYPE"), QStringLiteral("C"));
  } else {
    params.Put(QStringLiteral("STARTENTRYTYPE"), QStringLiteral("U"), false);
    // Sent only with a start chosen by the user; with "From current time" checked the set has no
    // STARTTIME.
    params.Put(QStringLiteral("STARTTIME"), dtFrom->time());
  }
  params.Put(QStringLiteral("STOPTIME"), dtTo->time());
  if (IntervalType->currentIndex() == 0) {
    params.Put(QStringLiteral("INTERVALENTRYTYPE"), QStringLiteral("N"));
    params.Put(QStringLiteral("ORDERSCOUNT"), neOrderCount->AsInteger());
  } else {
    params.Put(QStringLiteral("INTERVALENTRYTYPE"), QStringLiteral("T"));
    params.Put(QStringLiteral("INTERVAL"), dtInterval->time());
  }
  const double coef = tbRandomCoef->value() / 10.0;
  params.Put(QStringLiteral("RANDOMCOEF"), coef, coef > 0);
}

bool TdlgTransAlgoOrder::InputAccepted() const
{
  // The loop further down uses isHidden and not isVisible, because isVisible is also false while
  // the dialog itself is not on screen and a wrong number would then slip through.
  if (!TdlgBaseTEBuySell::InputAccepted())
    return false;
  // A typed number the edit refuses keeps OK unavailable while its reason shows, used or not.
  for (const TVexalNumberEdit* e : {neShiftPercent, neShiftPrice, neOrderCount})
    if (e->isEnabled() && !e->isHidden() && !e->text().trimmed().isEmpty() && !e->Valid())
      return false;
  // One of three things must settle the price: a valid limit price, the Market choice, or Limit
  // with a valid shift.
  if (!PriceGiven() && !LinkedMarket->isChecked() && !(LinkedLimit->isChecked() && ShiftGiven()))
    return false;
  // The count is checked only while the interval is given as a number of orders, and zero is not
  // accepted.
  return IntervalType->currentIndex() != 0 || (neOrderCount->Valid() && neOrderCount->AsInteger() != 0);
}

void TdlgTransAlgoOrder::FrameChanged(TfrmBaseTransElem* frame, QWidget* control)
{
  TdlgBaseTEBuySell::FrameChanged(frame, control);
  // The frame is tested for null first, because a null argument would equal a member whose frame
  // has not been made yet. The account group then follows the newly chosen firm.
  if (frame && frame == frmTrdAccFirm && frmTrdAcc)
    frmTrdAcc->SetFirmID(frmTrdAccFirm->FirmID());
  // LinkedLimit is null until BuildControls has run, and UpdatePriceShift uses it without a test.
  if (frame && frame == frmPrice && LinkedLimit)
    UpdatePriceShift();
}

void TdlgTransAlgoOrder::SecurityChanged(const TKelRecord& security, qint64 orderMethods)
{
  TdlgBaseTEBuySell::SecurityChanged(security, orderMethods);
  // Can be called before BuildControls has made the edit, hence the second test.
  if (!security.IsValid() || !neShiftPrice)
    return;
  // A negative DECIMALS is raised to 0. A price step that is missing, zero or negative leaves the
  // edit's earlier increment in place.
  neShiftPrice->SetPrecision(std::max(0, int(VarToInt64(security.Value(QStringLiteral("DECIMALS"))))));
  if (const QVariant step = security.Value(QStringLiteral("MINSTEP")); !VarIsClear(step))
    if (const TFixed increment = TFixed::FromVariant(step); increment > TFixed(0))
      neShiftPrice->SetIncrement(increment);
}

void TdlgTransAlgoOrder::Validate(TKelParams& params, int& result)
{
  TdlgBaseTEBuySell::Validate(params, result);
  // A refusal by the base class stands; the packet's own limits are checked only after everything
  // else has been accepted.
  if (result != kValidationAccepted || !frmQty)
    return;
  // The packet's size, in lots and in units, and its value, under the service's own names.
  const qint64 lots = frmQty->Value();
  // With 5 lots of 10 units, QTY_ALGO is 5 and AMOUNT_ALGO is 50. For a swap with a base price of
  // 101.5, VALUE_ALGO below is 101.5 * 5 * 10 = 5075.
  QList<QPair<QString, TFixed>> checks{{QStringLiteral("QTY_ALGO"), TFixed(lots)},
                                       {QStringLiteral("AMOUNT_ALGO"), TFixed::FromDouble(lots * frmQty->LotSize())}};
  // When neither the value frame nor a positive base price can supply a value, VALUE_ALGO is left
  // out and just the first two checks run.
  double value = 0;
  if (frmValue && frmValue->Value(value))
    checks.append({QStringLiteral("VALUE_ALGO"), TFixed::FromDouble(value)});
  else if (frmPositionSWAP && frmPositionSWAP->BasePrice() > 0)
    // A swap has no value element: its position's value is the amount at the legs' base price.
    checks.append(
        {QStringLiteral("VALUE_ALGO"), TFixed::FromDouble(frmPositionSWAP->BasePrice() * lots * frmQty->LotSize())});
  for (const auto& [name, amount] : checks)
    if (const int r = ValidateParameter(name, amount, params); r != kValidationAccepted) {
      // The first check that is not accepted decides the result, and the ones after it are not
      // made.
      result = r;
      return;
    }
}

QString TdlgTransAlgoOrder::ConfirmPrompt() const { return TranslateConst(krAlgoConsts::kConfirmOrderTWAP); }

QString TdlgTransAlgoOrder::StripErrorPrefixes(const QString& text)
{
  static const QString prefixes[] = {QStringLiteral("ERROR:"), QStringLiteral("ОШИБКА:")};
  // Passes are repeated until one strips nothing, since prefixes can be stacked in either language
  // and in any case: "ERROR: error: No price" becomes "No price". Each strip shortens the text, so
  // the loop ends.
  QString s = text.trimmed();
  for (bool stripped = true; stripped;) {
    stripped = false;
    for (const QString& p : prefixes)
      if (s.startsWith(p, Qt::CaseInsensitive)) {
        s = s.mid(p.size()).trimmed();
        stripped = true;
      }
  }
  return s;
}

void TdlgTransAlgoOrder::OnTransactionExecuted(QObject* sender, TVexalJob* job)
{
  auto* reply = dynamic_cast<TVexalExecuteJob*>(job);
  // Only a failed job whose reply carries CONFIRM equal to "Y" leads to the question, and only if
  // the send was not already forced. Everything else goes to the base class.
  if (!job || job->Success() || !reply || !reply->HasReply() || fForced ||
      VarToStr(reply->Reply().GetParam(QStringLiteral("CONFIRM"))) != QLatin1String("Y")) {
    // Cleared here so that the next ordinary send can lead to the question again.
    fForced = false;
    TdlgBaseTEBuySell::OnTransactionExecuted(sender, job);
    return;
  }
  // The service asks whether the packet is wanted as it stands.
  const int answer = MessageDlg(this, StripErrorPrefixes(job->ResultText()), mtError, {mrYes, mrNo}, mrNo,
                                TranslateConst(krAlgoConsts::kConfirmForceOrder));
  // On any other answer the method returns without calling the base handler, and nothing more is
  // sent.
  if (answer != mrYes)
    return;
  // Repeats the parameters that were sent and does not gather them again, so the user confirms
  // exactly the packet the service asked about.
  TKelParams forced = SentParams();
  forced.Put(QStringLiteral("FORCE"), QStringLiteral("Y"));
  // Set before the send, so that a second CONFIRM in the forced reply goes to the base class and
  // does not bring the question up again.
  fForced = true;
  TVexalJobPtr again = SendAndWait(kTransaction, forced);
  ReplyArrived(this, again.get());
}

// ---- TdlgTransAlgoOrderSwap -----------------------------------------------------

TdlgTransAlgoOrderSwap::TdlgTransAlgoOrderSwap(QObject* owner) : TdlgTransAlgoOrder(owner)
{
  setObjectName(QStringLiteral("TransAlgoOrderSwap"));
  setWindowTitle(QStringLiteral("Enter SWAP TWAP Order Algo-packet"));
}

// The base FormCreate calls this for each board the service lists while it fills the board filter;
// the two boards named here are kept out of it.
bool TdlgTransAlgoOrderSwap::ShouldFilterBoard(const QString& boardId) const
{
  return boardId != QLatin1String("SDBP") && boardId != QLatin1String("OTCT");
}

void TdlgTransAlgoOrderSwap::FormCreate()
{
  // Has to precede the base call, which reads the flag to choose the frames, the instrument filter
  // and the side captions. Set later, it would leave a dialog built for spot orders.
  IsSwap = true;
  TdlgTransAlgoOrder::FormCreate();
}
