/*
 * Runs an entry dialog with a buy and a sell side, sent alone or as a pair, on top of the
 * single-transaction base. fMode names the side in work: ShouldIterate, GatherParams,
 * InputAccepted and PreExecute read it, and TScopedValue sets it for one call and puts it back. A
 * click passes through StartRun, ClickSide and Execute; PreExecute withdraws old entries if asked,
 * HandleReply counts the reply and starts a waiting sell, and EndRun decides about closing.
 * FormCreate has to build both boxes before the side frames can be used.
 */
#include "cuDualBaseDialog.h"
#include "krQorConsts.h"

#include "cuConsts.h"
#include "cuFixing.h"
#include "cuMarkedBuySellDialog.h"
#include "cuSettings.h"
#include "cuTransElemCcpTradeTypeFrame.h"
#include "cuTransElemClientRefFrame.h"
#include "cuTransElemMemberFrame.h"
#include "cuTransElemPriceCFrame.h"
#include "cuTransElemQtyCFrame.h"
#include "cuTransElemRmCheckFrame.h"
#include "cuTransElemSecCFrame.h"
#include "cuUserFirmJunction.h"
#include "krBaseMainForm.h"
#include "krDialogService.h"
#include "krDovrManager.h"
#include "krTransElemAccount.h"
#include "krTransElemCond.h"
#include "krTransElemOrder.h"
#include "krTransElemSettle.h"
#include "krTranslateConst.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// bsBoth also gives "B", so a caller that sends the letter has to rule that mode out first, as
// GatherParams does.
QString Letter(TBuySellMode side) { return side == bsSell ? QStringLiteral("S") : QStringLiteral("B"); }

// Sets a member for the duration of a scope and puts the previous value back.
template <class T> struct TScopedValue
{
  // The referenced member has to outlive the scope. Nested scopes unwind in reverse order, and the
  // destructor restores the value also when an exception leaves the scope.
  T& Ref;
  T Old;
  TScopedValue(T& ref, T value) : Ref(ref), Old(ref) { Ref = value; }
  ~TScopedValue() { Ref = Old; }
};

}  // namespace

// The names set here are those of plain orders; a subclass constructor may replace them, and
// FormCreate then picks the user or the administrator one.
TdlgDualBase::TdlgDualBase(QObject* owner) : TdlgBaseTE(owner)
{
  setWindowTitle(QStringLiteral("Enter Order"));
  fUserName = QStringLiteral("ORDER");
  fAdminName = QStringLiteral("OPR_ORDER");
  fWithdrawTransaction = QStringLiteral("WD_ORDERS");
  SetTransactionName(fUserName);
}

TdlgDualBase::~TdlgDualBase() = default;

QGroupBox* TdlgDualBase::MakeBox(const QString& name, TBuySellMode side)
{
  auto* box = new QGroupBox(side == bsSell ? QStringLiteral(" Sell ") : QStringLiteral(" Buy "), this);
  box->setObjectName(name);
  // Constructing the layout with the box as parent installs it there. Later code casts
  // box->layout() to QVBoxLayout, so the type must stay the same.
  new QVBoxLayout(box);
  return box;
}

// Changes only the visible texts; object names and the side a button sends stay as they were. The
// boxes and buttons are null until FormCreate has made them, so FormCreated is the earliest hook
// for this.
void TdlgDualBase::SetSideCaptions(const QString& buy, const QString& sell)
{
  BuyBox->setTitle(QLatin1Char(' ') + buy + QLatin1Char(' '));
  SellBox->setTitle(QLatin1Char(' ') + sell + QLatin1Char(' '));
  Buy->setText(buy);
  Sell->setText(sell);
}

// Reads the switches of the subclass and calls its virtual hooks, so it cannot run from this
// class's constructor, where neither would be in place yet.
void TdlgDualBase::FormCreate()
{
  SetTransactionName(IsAdministrator() ? fAdminName : fUserName);
  // The manager may be null: the firm defaults and the default accounts are then left out, but a
  // deal still asks for its settle code frame.
  TDovrManager* m = DovrManager();

  frmMember = AddFrame<TfrmTransElemMember>();
  frmSec = AddFrame<TfrmTransElemSecC>();
  // Orders carry no settle code of their own.
  frmSettleCode = AddFrame<TfrmTransElemSettleCodeA>().If(fNegdeal && (!m || m->HasMarketFlag(mfSettleCodes)));
  CreateCommonFrames();

  BuyBox = MakeBox(QStringLiteral("BuyBox"), bsBuy);
  SellBox = MakeBox(QStringLiteral("SellBox"), bsSell);
  auto* boxes = new QHBoxLayout;
  boxes->addWidget(BuyBox);
  boxes->addWidget(SellBox);
  fFrameLayout->addLayout(boxes);
  for (TBuySellMode side : {bsBuy, bsSell}) {
    QGroupBox* box = BoxOf(side);
    const QString suffix = side == bsSell ? QStringLiteral("Sell") : QStringLiteral("Buy");
    TfrmTransElemPriceC* price = AddFrame<TfrmTransElemPriceC>().In(box).Name(QStringLiteral("frmPrice") + suffix);
    TfrmTransElemQtyC* qty = AddFrame<TfrmTransElemQtyC>().In(box).Name(QStringLiteral("frmQty") + suffix);
    qty->SetOptions(1);
    qty->SetDirection(Letter(side));
    CreateSideFrames(side, box);
    TfrmTransElemClientRef* clientRef = AddFrame<TfrmTransElemClientRef>().In(box).Unless(mfTradingAccounts);
    TfrmTransElemFirm* firm = AddFrame<TfrmTransElemFirm>()
                                  .In(box)
                                  .Name(QStringLiteral("frmTrdAccFirm") + suffix)
                                  .Param(QStringLiteral("TRDACCFIRMID"));
    if (m)
      firm->SetClearingFirmID(m->GetFirmID());
    // The account comes from one of two sources: with mfTradingAccounts from this frame, without
    // it from a TDefaultAccount for each side, made further down. FollowFirm tests the frame
    // pointer to tell which one applies.
    TfrmTransElemTrdAccGroup* group =
        AddFrame<TfrmTransElemTrdAccGroup>().In(box).When(mfTradingAccounts).Name(QStringLiteral("frmTrdAcc") + suffix);
    QCheckBox* withdraw = TFields(box, this).CheckBox(QStringLiteral("Withdraw") + suffix,
                                                      TranslateConst(QStringLiteral("DualCancelActive")));
    auto* button = new QPushButton(side == bsSell ? QStringLiteral("Sell") : QStringLiteral("Buy"), box);
    button->setObjectName(suffix);
    // Push buttons in a QDialog are auto-default unless told otherwise, and the Enter key could
    // then send one side alone.
    button->setAutoDefault(false);
    box->layout()->addWidget(button);
    static_cast<QVBoxLayout*>(box->layout())->addStretch(1);
    // Both buttons share this handler; BuyClick finds the side by comparing the pointer with Sell.
    connect(button, &QPushButton::clicked, this, [this, button] { Guarded([&] { BuyClick(button); }); });
    (side == bsSell ? frmPriceSell : frmPriceBuy) = price;
    (side == bsSell ? frmQtySell : frmQtyBuy) = qty;
    (side == bsSell ? frmClientRefSell : frmClientRefBuy) = clientRef;
    (side == bsSell ? frmTrdAccFirmSell : frmTrdAccFirmBuy) = firm;
    (side == bsSell ? frmTrdAccSell : frmTrdAccBuy) = group;
    (side == bsSell ? WithdrawSell : WithdrawBuy) = withdraw;
    (side == bsSell ? Sell : Buy) = button;
  }
  frmRmCheck = AddFrame<TfrmTransElemRmCheck>();
  frmCcpTradeType = AddFrame<TfrmTransElemCcpTradeType>().WhenSupported();

  // These names choose what a withdrawal is limited to. An administrator's entry has the entering
  // user's id in place of a firm, hence the renaming item, which WithdrawParams treats specially.
  fWithdrawParamNames = {kBuySell, QStringLiteral("SECBOARD"), QStringLiteral("SECCODE"),
                         IsAdministrator() ? kUserFirmId + QLatin1Char('=') + kFirmId : kFirmId};
  if (fNegdeal)
    fWithdrawParamNames << QStringLiteral("SENTRECV");

  frmSec->AddOrderMethodMask(fNegdeal ? 4 : (fSwap ? 3 : 0x1000003));
  FilterOutImproperBoards(frmSec->BoardFilter(), fNegdeal ? abYes : abNo, fSwap ? abYes : abNo);
  TKelParam& type = frmSec->SecurityFilter().Put(QStringLiteral("INSTRTYPE"), QStringLiteral("W"));
  if (!fSwap)
    type.SetRelation(prNE);
  frmSec->SetDefaultBoard(fNegdeal ? QStringLiteral("CNGD") : QStringLiteral("XOMB"));
  for (TfrmTransElemPriceC* price : {frmPriceBuy, frmPriceSell}) {
    // Swap orders' prices may be negative and are whole steps; the trading system judges the others' steps.
    if (fSwap)
      price->SetValueMode(vmSigned);
    else
      price->SetEnabledRule([] { return true; });
    // Of the four combinations only swap orders get this check; swap deals take signed prices
    // without it.
    if (!fNegdeal && fSwap)
      price->SetMultipleOfIncrement(true);
    // A deal's price is agreed between the parties: the book's quotes are no guide.
    if (fNegdeal)
      price->SetHidePriceInfo(true);
  }
  if (TCXProfile* p = Settings()->GetProfile())
    SetCloseOnSuccess(p->CloseOnSuccess());
  fFutureShowSuccess = ProfileShowsSuccess();
  if (!HasMarketFlag(mfTradingAccounts) && m) {
    // Each side has its own account object because the two firm frames can be set to different
    // firms.
    fAccountBuy = new TDefaultAccount(this, m);
    fAccountSell = new TDefaultAccount(this, m);
    fAccountBuy->SetFirmID(m->GetFirmID());
    fAccountSell->SetFirmID(m->GetFirmID());
  }
  FormCreated();
  // Each side's box wears the main window's colour of its kind of entry.
  const TfmBaseMain* main = TfmBaseMain::MainForm();
  for (TBuySellMode side : {bsBuy, bsSell}) {
    QGroupBox* box = BoxOf(side);
    QPalette pal = box->palette();
    const QColor own = palette().color(QPalette::Window);
    // Without a main window the box keeps the dialog's own background colour.
    pal.setColor(QPalette::Window, main ? main->GetEntryColor(Letter(side).at(0), own) : own);
    box->setPalette(pal);
    // A child widget does not paint its palette's Window colour by itself, so the colour set above
    // would not show without this.
    box->setAutoFillBackground(true);
  }
}

bool TdlgDualBase::ShouldIterate(const TfrmBaseTransElem* frame, int operation) const
{
  if (!TdlgBaseTE::ShouldIterate(frame, operation) || operation == foEnable)
    return frame != nullptr;
  // Only the direct parent is compared, so frames outside the two boxes pass for either side. With
  // fMode at bsBuy a frame in SellBox is left out; with bsBoth neither box is.
  const QWidget* parent = frame->parentWidget();
  if (fMode == bsBuy && parent == SellBox)
    return false;
  if (fMode == bsSell && parent == BuyBox)
    return false;
  return true;
}

void TdlgDualBase::DisplayParams(const TKelParams& params)
{
  // A restored entry belongs to one side. With BUYSELL "S" the mode becomes bsSell and
  // ShouldIterate keeps the values out of the buy box; a missing or other value fills both boxes.
  TBuySellMode mode = bsBoth;
  if (Restoring() && params.Exists(kBuySell)) {
    const QString side = params.AsString(kBuySell);
    if (side.startsWith(QLatin1Char('B')))
      mode = bsBuy;
    else if (side.startsWith(QLatin1Char('S')))
      mode = bsSell;
  }
  {
    TScopedValue<TBuySellMode> scoped(fMode, mode);
    TdlgBaseTE::DisplayParams(params);
  }
  fMode = bsBoth;
  // The frames were filled silently; each learns the board and security once now.
  if (frmSec)
    frmSec->Announce();
}

void TdlgDualBase::GatherParams(TKelParams& params)
{
  // Only a side's click gathers: at rest there is no BUYSELL to send.
  if (fMode == bsBoth)
    throw EKrError(TranslateConst(QStringLiteral("DualNoSide")));
  TdlgBaseTE::GatherParams(params);
  params.Put(kBuySell, Letter(fMode));
  // Without trading accounts no frame supplies the account, so it is added here from the side's
  // own default account, or as an empty string when there is none.
  if (!HasMarketFlag(mfTradingAccounts)) {
    TDefaultAccount* account = fMode == bsSell ? fAccountSell : fAccountBuy;
    params.Put(kAccount, account ? account->Account() : QString(), false);
  }
}

bool TdlgDualBase::InputAccepted() const
{
  // In bsBoth mode both tests run, so a pair needs an account on each side, while a single side is
  // not held back by the other's missing account.
  if (!HasMarketFlag(mfTradingAccounts)) {
    auto resolved = [](const TDefaultAccount* a) { return a && !a->Account().isEmpty(); };
    if (fMode != bsSell && !resolved(fAccountBuy))
      return false;
    if (fMode != bsBuy && !resolved(fAccountSell))
      return false;
  }
  return TdlgBaseTE::InputAccepted();
}

// Asks the ordinary input check about one side by switching fMode for the call. It must not run
// while a side is being sent, as that sending relies on the same member.
bool TdlgDualBase::SideAccepted(TBuySellMode side)
{
  TScopedValue<TBuySellMode> scoped(fMode, side);
  return InputAccepted();
}

void TdlgDualBase::InitiateAction()
{
  TdlgBaseTE::InitiateAction();
  const bool busy = Busy() || Sending();
  // While a side is on its way the mode belongs to it: nothing here may touch it.
  if (QPushButton* ok = OkButton())
    if (busy)
      ok->setEnabled(false);
  // The order of the operands matters: when busy, && stops before SideAccepted and fMode stays
  // untouched.
  if (Buy)
    Buy->setEnabled(!busy && SideAccepted(bsBuy));
  if (Sell)
    Sell->setEnabled(!busy && SideAccepted(bsSell));
}

// Passes a firm choice on in two steps: the member frame's firm goes to the firm frames of both
// sides, and a side's firm goes to that side's account source only.
void TdlgDualBase::FollowFirm(TfrmBaseTransElem* frame, QWidget* control)
{
  if (frmMember && frame == frmMember && control == frmMember->lcFirm()) {
    // With no member chosen, both sides fall back to the manager's own firm.
    QString firm = frmMember->FirmID();
    if (firm.isEmpty() && DovrManager())
      firm = DovrManager()->GetFirmID();
    for (TfrmTransElemFirm* f : {frmTrdAccFirmBuy, frmTrdAccFirmSell}) {
      f->SetClearingFirmID(firm);
      f->SetFirmID(firm);
    }
  }
  for (TBuySellMode side : {bsBuy, bsSell}) {
    TfrmTransElemFirm* f = side == bsSell ? frmTrdAccFirmSell : frmTrdAccFirmBuy;
    if (frame != f || control != f->lcFirm())
      continue;
    if (TfrmTransElemTrdAccGroup* g = side == bsSell ? frmTrdAccSell : frmTrdAccBuy)
      g->SetFirmID(f->FirmID());
    else if (TDefaultAccount* a = side == bsSell ? fAccountSell : fAccountBuy) {
      // The default account depends on firm and board together, so the current board is given
      // again along with the new firm.
      a->SetFirmID(f->FirmID());
      a->SetBoard(CurrentBoardId());
    }
  }
}

void TdlgDualBase::FrameChanged(TfrmBaseTransElem* frame, QWidget* control)
{
  TdlgBaseTE::FrameChanged(frame, control);
  FollowFirm(frame, control);
}

void TdlgDualBase::SecurityChanged(const TKelRecord& security, qint64 orderMethods)
{
  TdlgBaseTE::SecurityChanged(security, orderMethods);
  for (TDefaultAccount* a : {fAccountBuy, fAccountSell})
    if (a)
      a->SetBoard(CurrentBoardId());
  // Has to stay off for swaps: the rule sets the value mode anew and would replace the signed mode
  // that FormCreate gave their prices.
  if (fFixingRule)
    ApplyFixingRule(security);
}

void TdlgDualBase::ApplyFixingRule(const TKelRecord& security)
{
  bool wapv = false;
  const bool fixing = IsFixingSecurity(security, wapv);
  // Indexed by 2 for fixing plus 1 for wapv. A fixing security without wapv gives 2, vmDisabled;
  // with wapv it gives 3, vmSigned; anything not fixing stays at vmNormal.
  static constexpr int kModes[] = {vmNormal, vmNormal, vmDisabled, vmSigned};
  for (TfrmTransElemPriceC* price : {frmPriceBuy, frmPriceSell}) {
    price->SetValueMode(kModes[(fixing ? 2 : 0) + (wapv ? 1 : 0)]);
    price->UpdateEnabledState();
  }
}

unsigned TdlgDualBase::GetConfirmFlags() const
{
  // The mask drops bits 0x08 and 0x10 and everything above 0xFF, so 0x1F becomes 0x07.
  // ConfirmOverrideFlags can set dropped bits again, since its result is added after the mask.
  unsigned flags = TdlgBaseTE::GetConfirmFlags() & 0xE7u;
  return flags | ConfirmOverrideFlags(Settings()->GetProfile(), CurrentBoardId(), CurrentSecCode());
}

bool TdlgDualBase::WithdrawParams(const TKelParams& entry, TKelParams& out, QString& error) const
{
  // On a false return the names handled before the failing one are already in out, so a caller has
  // to discard it.
  out.Clear();
  for (const QString& item : fWithdrawParamNames) {
    // An item without '=' gives -1 and keeps its name: "SECCODE" is read and written as SECCODE.
    const int eq = item.indexOf(QLatin1Char('='));
    const QString from = eq < 0 ? item : item.left(eq);
    const QString to = eq < 0 ? item : item.mid(eq + 1);
    if (from == kUserFirmId && to == kFirmId) {
      // The entering user's id is no firm: withdrawing under it would match nothing, or, with FIRMID left
      // out, every firm's entries of the security.
      const QString user = entry.AsString(kUserFirmId);
      TUserFirmJunction* j = TUserFirmJunction::Instance();
      const QString firm = j && !user.isEmpty() ? j->FirmOfUser(user, false) : QString();
      if (firm.isEmpty()) {
        error = Format(TranslateConst(QStringLiteral("DualWdUnknownUser")), {user});
        return false;
      }
      out.Put(kFirmId, firm, false);
      continue;
    }
    // A name that the entry lacks is left out, not sent empty.
    if (entry.Exists(from))
      out.Put(to, entry.Get(from), false);
  }
  return true;
}

bool TdlgDualBase::PreExecute(TKelParams& params)
{
  // Tells OkClick that the side got as far as sending. Each failure below takes it back, so that a
  // buy stopped by its withdrawal still lets the sell go on.
  fIsConfirmed = true;
  QCheckBox* box = fMode == bsSell ? WithdrawSell : WithdrawBuy;
  if (!box || !box->isChecked())
    return true;
  TKelParams wd;
  QString error;
  if (!WithdrawParams(params, wd, error)) {
    fIsConfirmed = false;
    ShowResultLine(error, true);
    MessageDlg(this, error, mtError, {mrClose});
    return false;
  }
  // The new entry goes only once the old ones are gone: a refused withdrawal keeps the side back.
  TVexalJobPtr job = SendAndWait(fWithdrawTransaction, wd);
  // A null job counts as a failure too; there is just no refusal to show for it.
  if (!job || !job->Success()) {
    fIsConfirmed = false;
    if (job)
      ShowRefusal(job.get());
    return false;
  }
  return true;
}

void TdlgDualBase::OnTransactionExecuted(QObject* sender, TVexalJob* job) { HandleReply(sender, job); }

// An OTC deal's first answer is provisional: the pair counts (and goes on with) the final one.
void TdlgDualBase::FollowEnded() { EndRun(); }

void TdlgDualBase::HandleReply(QObject* sender, TVexalJob* job)
{
  if (!job)
    return;
  // Set before the base handler runs, since that handler deals with the reply.
  SetShowSuccess(fFutureShowSuccess);
  TdlgBaseTE::OnTransactionExecuted(sender, job);
  if (job->Success())
    ++fGoodResults;
  // Cleared before a waiting sell starts, so that the sell does not inherit the buy's state.
  fIsConfirmed = false;
  // The sell follows whether the buy succeeded or was refused. The flag is cleared first because
  // the sell's own reply comes through here as well and would otherwise send another sell.
  if (fSellPending) {
    fSellPending = false;
    ClickSide(bsSell);
  }
}

// Puts the close option aside and clears it, so that the first reply of a pair does not close the
// dialog before the second side is sent. EndRun restores it.
void TdlgDualBase::StartRun(int expected)
{
  fRun.Active = true;
  fRun.GoodAtStart = fGoodResults;
  fRun.Expected = expected;
  fRun.CloseOnSuccess = CloseOnSuccess();
  SetCloseOnSuccess(false);
}

// Called by the guard at the end of a click and again by FollowEnded; whichever call finds nothing
// followed any more does the work, and later ones return at once because Active is false.
void TdlgDualBase::EndRun()
{
  // A followed deal finishes the run when its final result is in.
  if (!fRun.Active || Following())
    return;
  fRun.Active = false;
  fSellPending = false;
  SetCloseOnSuccess(fRun.CloseOnSuccess);
  // With 3 good results at the start, a pair needs 5 to close; one refused side leaves 4 and the
  // dialog stays open. QDialog::accept is named explicitly because this class's own accept would
  // send both sides again.
  if (fRun.CloseOnSuccess && fGoodResults == fRun.GoodAtStart + fRun.Expected)
    QDialog::accept();
}

// The mode holds for the whole of Execute. When HandleReply calls this inside the buy's scope, the
// sell's scope ends first and gives bsBuy back.
void TdlgDualBase::ClickSide(TBuySellMode side)
{
  TScopedValue<TBuySellMode> scoped(fMode, side);
  Execute();
}

void TdlgDualBase::BuyClick(QPushButton* sender)
{
  if (Busy() || Sending())
    return;
  StartRun(1);
  // The guard ends the run on every way out, including the exception GatherParams may throw.
  // Otherwise Active would stay set and Busy would block further clicks.
  struct TEnd
  {
    TdlgDualBase* d;
    ~TEnd() { d->EndRun(); }
  } end{this};
  ClickSide(sender == Sell ? bsSell : bsBuy);
}

void TdlgDualBase::OkClick()
{
  if (Busy() || Sending())
    return;
  StartRun(2);
  struct TEnd
  {
    TdlgDualBase* d;
    ~TEnd() { d->EndRun(); }
  } end{this};
  // Set before the buy leaves, because HandleReply starts the sell from this flag. If the buy
  // passed PreExecute but no reply was handled, the sell is not sent below, and EndRun drops the
  // flag.
  fSellPending = true;
  ClickSide(bsBuy);
  // The buy did not leave (input, validation, confirmation or the withdrawal stopped it): on with the sell.
  if (fSellPending && !fIsConfirmed) {
    fSellPending = false;
    ClickSide(bsSell);
  }
}

void TdlgDualBase::accept()
{
  Guarded([this] { OkClick(); });
}

void TdlgDualBase::reject()
{
  // A side on its way (or an OTC deal followed) must be seen through before the dialog goes.
  if (Busy() || Sending())
    return;
  TdlgBaseTE::reject();
}

void TdlgDualBase::SettingsChanged()
{
  const bool running = fRun.Active;
  TdlgBaseTE::SettingsChanged();
  TCXProfile* p = Settings()->GetProfile();
  const bool close = p ? p->CloseOnSuccess() : CloseOnSuccess();
  // A running click keeps the option cleared and gets the new value back when it ends.
  if (running) {
    fRun.CloseOnSuccess = close;
    SetCloseOnSuccess(false);
  } else {
    SetCloseOnSuccess(close);
  }
  fFutureShowSuccess = ProfileShowsSuccess();
  // SwapPriceAndQuantity is a toggle, so it is called only when the current order differs from the
  // wanted one.
  if (p && fCanSwapPQ && fPQExchanged != p->ShowQuantityFirst())
    SwapPriceAndQuantity();
}

void TdlgDualBase::showEvent(QShowEvent* event)
{
  // A dynamic property marks the first showing; later ones leave the order of the frames alone.
  const bool first = !property("shownOnce").toBool();
  TdlgBaseTE::showEvent(event);
  if (!first)
    return;
  setProperty("shownOnce", true);
  Guarded([this] {
    if (TCXProfile* p = Settings()->GetProfile())
      if (fCanSwapPQ && p->ShowQuantityFirst() && !fPQExchanged)
        SwapPriceAndQuantity();
  });
}

void TdlgDualBase::SwapPriceAndQuantity()
{
  if (!fCanSwapPQ)
    return;
  for (TBuySellMode side : {bsBuy, bsSell}) {
    auto* layout = static_cast<QVBoxLayout*>(BoxOf(side)->layout());
    QWidget* price = side == bsSell ? static_cast<QWidget*>(frmPriceSell) : frmPriceBuy;
    QWidget* qty = side == bsSell ? static_cast<QWidget*>(frmQtySell) : frmQtyBuy;
    // Positions are looked up each time, as other frames may stand between the two. A side whose
    // layout lacks either frame is skipped.
    const int ip = layout->indexOf(price);
    const int iq = layout->indexOf(qty);
    if (ip < 0 || iq < 0)
      continue;
    QWidget* upper = ip < iq ? price : qty;
    QWidget* lower = ip < iq ? qty : price;
    const int top = std::min(ip, iq);
    const int bottom = std::max(ip, iq);
    // The lower widget moves first, which keeps both saved indexes valid. From P, a, b, Q with top
    // 0 and bottom 3, Q goes to 0, giving Q, P, a, b; then P is taken out and put at 3, giving Q,
    // a, b, P.
    layout->removeWidget(lower);
    layout->insertWidget(top, lower);
    layout->removeWidget(upper);
    layout->insertWidget(bottom, upper);
    // The one standing first is reached first by the tab key.
    QWidget::setTabOrder(lower, upper);
  }
  fPQExchanged = !fPQExchanged;
}
