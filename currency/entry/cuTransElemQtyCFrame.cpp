/*
 * Extends the quantity frame with a maximum order quantity worked out on request, quick amounts by
 * kind of security, and commission refreshes. A click on Max starts loading positions and sets
 * fNeedToCalculate; InitiateAction, run on idle ticks, waits until fFutures is ready, then
 * CalculateMaxQty builds a TRMOrder from the neighbouring frames and ShowMaxQty displays the
 * answer. fShown holds the quantity that a click on the label copies into the editor, or -1 when
 * there is none. A change of security, side, price or member withdraws both the answer and a
 * pending request.
 */
#include "cuTransElemQtyCFrame.h"
#include "krQorConsts.h"

#include "cuOTCT.h"
#include "cuPositionsModule.h"
#include "cuTransElemCommissionFrame.h"
#include "cuTransElemMemberFrame.h"
#include "krBaseTransaction.h"
#include "krBuySellDialog.h"
#include "krDefaultAccount.h"
#include "krDialogService.h"
#include "krDovrManager.h"
#include "krErrors.h"
#include "krMarketTables.h"
#include "krSettleCodeService.h"
#include "krTransElemCpFirmFrame.h"
#include "krTransElemHiddenFrame.h"
#include "krTransElemImmCancelFrame.h"
#include "krTransElemPositionSWAPFrame.h"
#include "krTransElemPriceBaseFrame.h"
#include "krTransElemQtyAFrame.h"
#include "krTransElemSettleCodeFrame.h"
#include "krTransElemSplitFlagFrame.h"
#include "krTransElemTrdAccGroupFrame.h"
#include "krTransElemWaPriceFrame.h"
#include "krTranslateConst.h"

#include <QApplication>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QSet>
#include <QToolButton>

#include <cmath>

// Searches ASSETS first and RISK_ASSETS second; the first table holding the asset decides, even if
// its type is empty. An empty result also stands for an unknown asset or a security without an
// ASSET column.
QString AssetTypeOf(TDovrManager* manager, const TKelRecord& security)
{
  if (!manager || !security.IsValid() || security.Table()->ColumnIndex(QStringLiteral("ASSET")) < 0)
    return QString();
  const QString asset = security.AsString(QStringLiteral("ASSET"));
  for (const char* name : {"ASSETS", "RISK_ASSETS"}) {
    TKelTable* t = manager->GetTable(QLatin1String(name));
    // FindKey gets a single value below, so a table with a compound key cannot be searched this
    // way and is skipped.
    if (!t || t->ColumnIndex(QStringLiteral("ASSETTYPE")) < 0 || t->KeyColumns().size() != 1)
      continue;
    const TKelRecord r = t->FindKey({asset});
    if (r.IsValid())
      return r.AsString(QStringLiteral("ASSETTYPE"));
  }
  return QString();
}

namespace {

// Six quick amounts, in the security's units (0: no button).
using TQuick = std::array<qint64, TfrmTransElemQtyA::kQuickButtons>;
// DoGetButtonValue indexes these arrays by button number and converts the amounts to lots itself:
// 1000000 with a lot of 1000 becomes 1000 lots. A shorter list would be filled up with zeros,
// meaning no button.
const TQuick kOtcfAmounts = {1000000, 2000000, 5000000, 10000000, 0, 0};
const TQuick kOtctAmounts = {100000, 500000, 1000000, 3000000, 5000000, 10000000};
const TQuick kSdbpAmounts = {1000000, 2000000, 3000000, 5000000, 10000000, 0};
const TQuick kOunceAmounts = {10, 50, 100, 200, 500, 1000};

// A label that reports clicks and the pointer entering or leaving.
class TClickLabel : public QLabel
{
public:
  using QLabel::QLabel;
  // Plain callbacks do the work of signals here, so the class needs no Q_OBJECT. An unset one is
  // skipped.
  std::function<void()> OnClick, OnEnter, OnLeave;

protected:
  void mouseReleaseEvent(QMouseEvent* e) override
  {
    if (e->button() == Qt::LeftButton && OnClick)
      OnClick();
  }
  void enterEvent(QEnterEvent*) override
  {
    if (OnEnter)
      OnEnter();
  }
  void leaveEvent(QEvent*) override
  {
    if (OnLeave)
      OnLeave();
  }
};

// The button that shows the maximum when the pointer rests on it prepares the positions.
class THoverButton : public QToolButton
{
public:
  using QToolButton::QToolButton;
  std::function<void()> OnEnter;

protected:
  void enterEvent(QEnterEvent* e) override
  {
    // The base call keeps the auto-raise highlight working.
    QToolButton::enterEvent(e);
    if (OnEnter)
      OnEnter();
  }
};

}  // namespace

TfrmTransElemQtyC::TfrmTransElemQtyC(QObject* owner) : TfrmTransElemQtyA(owner)
{
  setObjectName(QStringLiteral("frmQty"));
  auto* hover = new THoverButton(this);
  fCalcMaxQty = hover;
  fCalcMaxQty->setObjectName(QStringLiteral("CalcMaxQty"));
  fCalcMaxQty->setText(QStringLiteral("Max"));
  fCalcMaxQty->setToolTip(QStringLiteral("Calculate maximum order quantity"));
  fCalcMaxQty->setAutoRaise(true);
  fCalcMaxQty->setFocusPolicy(Qt::NoFocus);
  fMax = new QLabel(QStringLiteral("Max:"), this);
  fMax->setObjectName(QStringLiteral("Max"));
  auto* maxQty = new TClickLabel(QStringLiteral("not limited"), this);
  fMaxQty = maxQty;
  fMaxQty->setObjectName(QStringLiteral("MaxQty"));
  fMaxQty->setToolTip(QStringLiteral("Maximum order quantity\nClick to fill Quantity field with this value"));
  auto* row = new QHBoxLayout;
  row->addWidget(fCalcMaxQty);
  row->addWidget(fMax);
  row->addWidget(fMaxQty);
  row->addStretch(1);
  if (auto* l = qobject_cast<QBoxLayout*>(layout()))
    l->addLayout(row);
  fMax->hide();
  fMaxQty->hide();
  // The maximum's room is kept from the start: its showing must not squeeze the quantity.
  const QString widest = QStringLiteral("999,999,999,999");
  for (QWidget* w : {static_cast<QWidget*>(fMax), static_cast<QWidget*>(fMaxQty)}) {
    QSizePolicy policy = w->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    w->setSizePolicy(policy);
  }
  fMaxQty->setMinimumWidth(fMaxQty->fontMetrics().horizontalAdvance(widest + QStringLiteral("  ")));
  Editor()->setMinimumWidth(Editor()->fontMetrics().horizontalAdvance(widest) + 16);
  // Hovering starts the load early, so the positions may be there by the time of the click.
  // RequestMaxQty calls GetReady again, since a click need not follow a hover.
  hover->OnEnter = [this] { Guarded([this] { GetReady(true); }); };
  connect(fCalcMaxQty, &QToolButton::clicked, this, [this] { Guarded([this] { RequestMaxQty(); }); });
  // A negative fShown covers the loading prompt and the "not limited" text, neither of which may
  // reach the editor as a quantity.
  maxQty->OnClick = [this] {
    if (fShown < 0 || !Editor()->isEnabled())
      return;
    SetValue(fShown);
    NotifyChanged(Editor());
  };
  // Underlines under the same condition as OnClick, so the label looks like a link just when a
  // click would do something.
  maxQty->OnEnter = [this] {
    if (fShown >= 0 && Editor()->isEnabled()) {
      QFont f = fMaxQty->font();
      f.setUnderline(true);
      fMaxQty->setFont(f);
    }
  };
  // Clears the underline without a condition: the value may have been withdrawn while the pointer
  // rested on the label.
  maxQty->OnLeave = [this] {
    QFont f = fMaxQty->font();
    f.setUnderline(false);
    fMaxQty->setFont(f);
  };
}

TfrmTransElemQtyC::~TfrmTransElemQtyC() = default;

void TfrmTransElemQtyC::InitializeControls()
{
  TfrmTransElemQtyA::InitializeControls();
  TdlgBaseTransaction* d = Dialog();
  TKelStore* store = d ? d->Store() : nullptr;
  // The calculation is offered where the store has all three tables. UpdateMaxQty tests the
  // button's visibility, so hiding it here also keeps it disabled.
  fCalcMaxQty->setVisible(store && store->FindTable(QStringLiteral("BANKACC")) &&
                          store->FindTable(QStringLiteral("RM_PRICERANGE")) &&
                          store->FindTable(QStringLiteral("TRDACC")));
  // A frame that the dialog lacks leaves its pointer null. For most of them that means the setting
  // does not apply; without a price frame nothing can be calculated.
  fPriceFrame = FindNearestFrame<TfrmTransElemPriceBase>();
  fFirmFrame = FindNearestFrame<TfrmTransElemMember>();
  fTrdAccFrame = FindNearestFrame<TfrmTransElemTrdAccGroup>();
  fSettleFrame = FindNearestFrame<TfrmTransElemSettleCode>();
  fSwapPosn = FindNearestFrame<TfrmTransElemPositionSWAP>();
  fHiddenFrame = FindNearestFrame<TfrmTransElemHidden>();
  fCpFirmFrame = FindNearestFrame<TfrmTransElemCpFirm>();
  fMktLimitFrame = FindNearestFrame<TfrmTransElemMktLimitVWAP>();
  fImmCancelFrame = FindNearestFrame<TfrmTransElemImmCancel>();
  fSplitFlagFrame = FindNearestFrame<TfrmTransElemSplitFlag>();
  fWaPriceFrame = FindNearestFrame<TfrmTransElemWaPrice>();
  fCommissionFrame = FindNearestFrame<TfrmTransElemCommission>();
  QPalette p = fMaxQty->palette();
  p.setColor(QPalette::WindowText, palette().color(QPalette::Link));
  fMaxQty->setPalette(p);
  // The constructor's text and hint are saved before the first request overwrites them; ShowMaxQty
  // puts them back.
  sNotLimited = fMaxQty->text();
  sSavedHint = fMaxQty->toolTip();
  sLoadingPrompt = TranslateConst(QStringLiteral("CalcLoadingPrompt"));
  UpdateMaxQty(true);
}

// A buy/sell dialog supplies its own current side; in other dialogs fDirection decides.
QString TfrmTransElemQtyC::GetDirection() const
{
  if (auto* bs = qobject_cast<TdlgBaseTEBuySell*>(Dialog()))
    return bs->Side();
  return fDirection;
}

void TfrmTransElemQtyC::SecurityChanged(const TKelRecord& security, qint64 orderMethods)
{
  TfrmTransElemQtyA::SecurityChanged(security, orderMethods);
  // Prepares the settlement codes as soon as the security is known, ahead of CreateOrder, which
  // may ask for the settlement date of the same security.
  if (security.IsValid())
    if (TdlgBaseTransaction* d = Dialog())
      TSettleCodeService::PrepareSettleCodes(d->DovrManager(), security.AsString(kSecBoard),
                                             security.AsString(kSecCode));
  UpdateMaxQty(true);
}

void TfrmTransElemQtyC::BuySellChanged(const QString& side)
{
  TfrmTransElemQtyA::BuySellChanged(side);
  UpdateMaxQty(true);
}

void TfrmTransElemQtyC::FrameChanged(TfrmBaseTransElem* frame, QWidget* control)
{
  TfrmTransElemQtyA::FrameChanged(frame, control);
  // Null must stop here: it would equal the pointer of any frame the dialog lacks and pass for a
  // change in it.
  if (!frame)
    return;
  const bool member = frame == fFirmFrame.data();
  if (frame == fPriceFrame.data() || member)
    UpdateMaxQty(true);
  // The loaded positions belong to the previous member's firm, so they are dropped; the next hover
  // or click loads new ones.
  if (member)
    GetReady(false);
  // Commission depends on the whole order, so a change in any frame that feeds CreateOrder
  // refreshes it, including this frame's own quantity.
  if (fCommissionFrame &&
      (frame == this || frame == fPriceFrame.data() || member || frame == fTrdAccFrame.data() ||
       frame == fSettleFrame.data() || frame == fSwapPosn.data() || frame == fHiddenFrame.data() ||
       frame == fCpFirmFrame.data() || frame == fMktLimitFrame.data() || frame == fImmCancelFrame.data() ||
       frame == fSplitFlagFrame.data() || frame == fWaPriceFrame.data()))
    fCommissionFrame->UpdateCommission(true);
}

// Always recomputes whether the button is enabled; with hide set it also withdraws the shown
// maximum and cancels a waiting request. InitiateAction passes false to refresh the button without
// losing the answer.
void TfrmTransElemQtyC::UpdateMaxQty(bool hide)
{
  // isVisibleTo asks whether the button itself is hidden, so the result holds even before the
  // dialog is on screen.
  fCalcMaxQty->setEnabled(fCalcMaxQty->isVisibleTo(this) && CanCalculate(rmMaxQty));
  if (hide) {
    fMaxQty->hide();
    fMax->hide();
    fNeedToCalculate = false;
    fShown = -1;
  }
}

// Starts loading the positions of the account's firm. With load false, no valid account or no
// loader, fFutures is emptied, and InitiateAction does not calculate without it.
void TfrmTransElemQtyC::GetReady(bool load)
{
  const TKelRecord account = load ? AccountRow() : TKelRecord();
  TPositionLoader* loader = TPositionLoader::Instance();
  if (account.IsValid() && loader)
    fFutures = loader->LoadPositions(account.AsString(QStringLiteral("FIRMID")), true);
  else
    fFutures.reset();
}

// Only starts the request: the prompt is shown at once and the result comes from a later
// InitiateAction. fShown is reset first so that a click on the prompt fills in nothing, and
// clearing fErrorShown lets this request report its own error.
void TfrmTransElemQtyC::RequestMaxQty()
{
  GetReady(true);
  fShown = -1;
  fMaxQty->setText(sLoadingPrompt);
  fMaxQty->setToolTip(QString());
  fMaxQty->setCursor(Qt::ArrowCursor);
  fMaxQty->show();
  fMax->show();
  fNeedToCalculate = true;
  fErrorShown = false;
}

void TfrmTransElemQtyC::InitiateAction()
{
  TfrmTransElemQtyA::InitiateAction();
  // Runs before the tests below, which read the button's enabled state and need it to match the
  // current input.
  UpdateMaxQty(false);
  QString failure;
  // fNeedToCalculate is tested first, so a failed load that was started by hovering alone brings
  // up no message.
  if (fNeedToCalculate && TakeLoadFailure(fFutures, failure)) {
    // The loads never finish: say why once, and wait no longer.
    fNeedToCalculate = false;
    fMaxQty->hide();
    fMax->hide();
    // The request is already cancelled here, so an idle tick arriving while the message is open
    // does not report the failure again.
    MessageDlg(Dialog(), failure, mtError, {mrClose});
    return;
  }
  // The load may finish long after the click. If the input has become incomplete since then, the
  // button is disabled and the request keeps waiting.
  if (fNeedToCalculate && fCalcMaxQty->isEnabled() && fFutures && fFutures->Ready())
    CalculateMaxQty();
}

// Clears the request before calculating, so each click gets one attempt and a failure is not
// repeated on the next tick.
void TfrmTransElemQtyC::CalculateMaxQty()
{
  fNeedToCalculate = false;
  int64_t qty = 0;
  bool ok = false;
  try {
    // Passing true makes CreateOrder throw on missing data instead of showing it, which leaves all
    // reporting to the catch below.
    std::unique_ptr<TRMOrder> order = CreateOrder(true);
    double value = 0;
    ok = order && CalculateMaxQtyAndValue(*order, qty, value);
  } catch (const std::exception& e) {
    // Shown here, once per request: an idle tick must never carry it out.
    if (!fErrorShown) {
      fErrorShown = true;
      // Missing data is tested first because the positions module has its own way to show it.
      // Other errors appear as plain messages, and a standard exception's text is decoded from the
      // local 8-bit encoding.
      const auto* lack = dynamic_cast<const ELackOfData*>(&e);
      if (lack) {
        if (mdlPositions)
          mdlPositions->ShowLackOfDataError(Dialog(), *lack);
      } else if (auto* k = dynamic_cast<const EKrError*>(&e))
        MessageDlg(Dialog(), k->Message(), mtError, {mrClose});
      else
        MessageDlg(Dialog(), QString::fromLocal8Bit(e.what()), mtError, {mrClose});
    }
    ok = false;
  }
  if (!ok) {
    fMaxQty->hide();
    fMax->hide();
    return;
  }
  ShowMaxQty(qty);
}

void TfrmTransElemQtyC::ShowMaxQty(int64_t qty)
{
  // The edit holds at most 16 digits.
  constexpr int64_t kEditLimit = 9999999999999999LL;
  // Both an unlimited result and one too long for the editor read "not limited" and cannot be
  // clicked: 10000000000000000 has 17 digits and lands here. A result of 0 goes to the other
  // branch and can be clicked, since only a negative fShown means no value.
  if (qty >= MAX_QTY || qty > kEditLimit) {
    fShown = -1;
    fMaxQty->setText(sNotLimited);
    fMaxQty->setToolTip(QString());
    fMaxQty->setCursor(Qt::ArrowCursor);
  } else {
    fShown = qty;
    fMaxQty->setText(QLocale().toString(qlonglong(qty)));
    fMaxQty->setToolTip(sSavedHint);
    fMaxQty->setCursor(Qt::PointingHandCursor);
  }
  fMaxQty->show();
  fMax->show();
}

// Where the market has trading accounts, the account chosen in the group frame counts, with no
// fallback to the default one. Callers take an invalid record to mean that there is no account.
TKelRecord TfrmTransElemQtyC::AccountRow() const
{
  TdlgBaseTransaction* d = Dialog();
  if (!d || !d->DovrManager())
    return TKelRecord();
  if (d->DovrManager()->HasMarketFlag(mfTradingAccounts))
    return fTrdAccFrame ? fTrdAccFrame->AccountRow() : TKelRecord();
  // Only direct children are searched, so a default account nested deeper in the dialog is not
  // picked up.
  if (auto* account = d->findChild<TDefaultAccount*>(QString(), Qt::FindDirectChildrenOnly))
    return account->TrdAccRow();
  return TKelRecord();
}

// The conditions shared by the calculations: a security, a price, an account and, where those
// frames take part, a member firm and a settlement code that the positions module considers. It
// shows no message, so it can run on every idle tick.
bool TfrmTransElemQtyC::CommonConditions()
{
  auto* bs = qobject_cast<TdlgBaseTE*>(Dialog());
  if (!bs || !bs->CurrentSecurity().IsValid())
    return false;
  if (!fPriceFrame || !fPriceFrame->HasValue())
    return false;
  // A hidden member frame takes no part in the entry, so its empty firm is no obstacle.
  if (fFirmFrame && !fFirmFrame->isHidden() && fFirmFrame->FirmID().isEmpty())
    return false;
  const TKelRecord account = AccountRow();
  if (!account.IsValid())
    return false;
  if (fSettleFrame) {
    if (!fSettleFrame->lcSettleCode()->HasCurrent())
      return false;
    if (!mdlPositions || !mdlPositions->ConsiderSettleCode(fSettleFrame->SettleCode()))
      return false;
  }
  return true;
}

bool TfrmTransElemQtyC::CanCalculate(TRMCalculationType type)
{
  switch (type) {
  case rmMaxQty:
    // No quantity is required here, as it is the value being sought; the single limit and the
    // commission below need one above 0.
    return mdlPositions && CommonConditions() && isEnabled() && mdlPositions->CanCalculateBankAcc(AccountRow(), false);
  case rmMaxValue:
    return false;
  case rmSingleLimit:
    return mdlPositions && CommonConditions() && Value() > 0 && mdlPositions->CanCalculateBankAcc(AccountRow(), false);
  case rmCommission:
    return CommonConditions() && Value() > 0;
  }
  return false;
}

// Collects the order from the neighbouring frames. raiseErrors decides who reports missing data:
// true passes the exception to the caller, false shows it here and returns null.
std::unique_ptr<TRMOrder> TfrmTransElemQtyC::CreateOrder(bool raiseErrors)
{
  auto* bs = qobject_cast<TdlgBaseTE*>(Dialog());
  try {
    const TKelRecord sec = bs ? bs->CurrentSecurity() : TKelRecord();
    auto order = std::make_unique<TRMOrder>(fCpFirmFrame != nullptr, sec);
    const TKelRecord account = AccountRow();
    if (account.IsValid())
      order->SetAccount(account);
    const QString side = GetDirection();
    order->BuySell = side.isEmpty() ? 0 : side.at(0).toLatin1();
    order->Price = fPriceFrame && fPriceFrame->HasValue() ? fPriceFrame->Value() : 0.0;
    if (fSwapPosn && fSwapPosn->HasCustomBasePrice())
      order->BasePrice = fSwapPosn->BasePrice();
    // The hidden part counts too: 300 in the editor and 200 hidden make an order of 500.
    order->Qty = Value() + (fHiddenFrame ? fHiddenFrame->Value() : 0);
    QDate date;
    QString code;
    // The settlement date has three sources in order of preference: the chosen code, the
    // security's own code, and the trading session date when there is no security. In the last
    // case the code stays empty.
    if (fSettleFrame && fSettleFrame->lcSettleCode()->HasCurrent()) {
      date = fSettleFrame->SettleDate();
      code = fSettleFrame->SettleCode();
    } else if (sec.IsValid()) {
      code = sec.Table()->ColumnIndex(QStringLiteral("SETTLECODE")) >= 0 ? sec.AsString(QStringLiteral("SETTLECODE"))
                                                                         : QString();
      date = TSettleCodeService::SettleDate(Dialog()->DovrManager(), sec, code);
    } else if (Dialog() && Dialog()->DovrManager()) {
      date = Dialog()->DovrManager()->TradeSessionDate();
    }
    order->SettleDate = date;
    // The counterparty frame is used below without a null test. This relies on IsNegdeal being
    // true only if the constructor was told that the frame exists.
    if (order->IsNegdeal()) {
      order->SetSettleCode(code);
      if (fCpFirmFrame->lcCpFirm()->HasCurrent())
        order->CpFirmID = fCpFirmFrame->FirmID();
    }
    auto letter = [](const QString& s) { return s.isEmpty() ? char(0) : s.at(0).toLatin1(); };
    if (fMktLimitFrame)
      order->MktLimit = letter(fMktLimitFrame->Code());
    if (fSplitFlagFrame)
      order->SplitFlag = letter(fSplitFlagFrame->Code());
    if (fImmCancelFrame)
      order->ImmCancel = letter(fImmCancelFrame->Code());
    if (fWaPriceFrame)
      order->PriceEnterType = fWaPriceFrame->Checked() ? 'W' : 'P';
    return order;
  } catch (const ELackOfData& e) {
    // Only missing data is handled here; any other exception leaves the method whatever
    // raiseErrors says.
    if (raiseErrors)
      throw;
    if (mdlPositions)
      mdlPositions->ShowLackOfDataError(Dialog(), e);
    return nullptr;
  }
}

// Fills in the quantity alone; the value argument is left as the caller set it. Without the
// positions module it returns false.
bool TfrmTransElemQtyC::CalculateMaxQtyAndValue(TRMOrder& order, int64_t& quantity, double&)
{
  return mdlPositions && mdlPositions->CalculateMaxOrderQty(Dialog(), order, quantity);
}

bool TfrmTransElemQtyC::CalculateSingleLimit(TRMOrder& order, double& current, double& planned, bool& commissionAffects)
{
  return mdlPositions && mdlPositions->CalculateOrderSingleLimit(Dialog(), order, current, planned, commissionAffects);
}

QString TfrmTransElemQtyC::DoGetAssetUnits(const TKelRecord& security)
{
  // Ounces are tested before the asset type, as in DoGetButtonValue, so both methods agree on the
  // unit.
  if (IsOunce(security))
    return TranslateConst(QStringLiteral("OunceUnits"));
  if (Dialog() && AssetTypeOf(Dialog()->DovrManager(), security) == QLatin1String("P"))
    return TranslateConst(QStringLiteral("GrammUnitsLong"));
  return QString();
}

// Returns the amount for one quick button, in lots or in the displayed unit, and reports through
// wholeLots whether it is a whole number of lots. The index must lie within kQuickButtons, since
// the array access is unchecked. The kind of metal is tested before the board, so a metal security
// keeps its own amounts on any board.
qint64 TfrmTransElemQtyC::DoGetButtonValue(const TKelRecord& security, int index, bool inLots, QString& units,
                                           bool& wholeLots)
{
  qint64 value = TfrmTransElemQtyA::DoGetButtonValue(security, index, inLots, units, wholeLots);
  if (!security.IsValid())
    return value;
  const double lot = TSecuritiesTable::LotSize(security).ToDouble();
  qint64 m = 1;
  const QString board = security.AsString(kSecBoard);
  TDovrManager* manager = Dialog() ? Dialog()->DovrManager() : nullptr;
  if (IsOunce(security)) {
    value = kOunceAmounts[size_t(index)];
    units = TranslateConst(QStringLiteral("OunceUnits"));
  } else if (AssetTypeOf(manager, security) == QLatin1String("P")) {
    // The base value is taken as lots and turned into grams: 10 lots of 100 make 1000 grams, shown
    // as 1 kg with m = 1000, while 15 lots make 1500 and stay in grams.
    const qint64 grams = qint64(std::llround(double(value) * lot));
    if (grams >= 1000 && grams % 1000 == 0) {
      value = grams / 1000;
      m = 1000;
      units = TranslateConst(QStringLiteral("KiloUnitsShort"));
    } else {
      value = grams;
      units = TranslateConst(QStringLiteral("GrammUnitsShort"));
    }
  } else if (board == QLatin1String("OTCF")) {
    value = kOtcfAmounts[size_t(index)];
  } else if (board == QLatin1String("OTCT")) {
    value = kOtctAmounts[size_t(index)];
  } else if (board == QLatin1String("SDBP")) {
    value = kSdbpAmounts[size_t(index)];
  } else if (lot >= 1) {
    // Scales the base value by the lot, but by at least 1000: 5 becomes 5000 with a lot of 1 and
    // 500000 with a lot of 100000. A lot below 1 leaves it as it is.
    value *= std::max<qint64>(1000, qint64(lot));
  }
  // A security without a lot size has no amount in lots.
  if (!(lot > 0)) {
    wholeLots = false;
    return 0;
  }
  // m turns kilograms back into grams, because the lot size is in grams there.
  const double amount = double(value) * double(m);
  // The small addend stops a quotient such as 2.9999999999 from being floored to 2. An amount of
  // 1500 with a lot of 1000 gives 1 lot and wholeLots false, as 500 is left over.
  const qint64 lots = qint64(std::floor(amount / lot + 1e-9));
  wholeLots = std::fabs(double(lots) * lot - amount) < 1e-9;
  return inLots ? lots : value;
}

namespace cuTransElemQtyCFrame {

// The frame looks these texts up by name through TranslateConst, InitializeControls among others,
// so they have to be registered before a frame is initialized.
void Initialization()
{
  RegisterConst(QStringLiteral("GrammUnitsShort"), QStringLiteral(" gr"));
  RegisterConst(QStringLiteral("GrammUnitsLong"), QStringLiteral(" grams"));
  RegisterConst(QStringLiteral("KiloUnitsShort"), QStringLiteral(" kg"));
  RegisterConst(QStringLiteral("OunceUnits"), QStringLiteral(" oz"));
  RegisterConst(QStringLiteral("CalcLoadingPrompt"), QStringLiteral("calculating..."));
  RegisterConst(QStringLiteral("CalcNotSupported"), QStringLiteral("calculation n/a"));
}

void Finalization() {}

}  // namespace cuTransElemQtyCFrame
