#include "cuNegdealDialog.h"

#include "cuAccount.h"
#include "cuConsts.h"
#include "cuFixing.h"
#include "cuNegdealSwapDialog.h"
#include "cuOTCT.h"
#include "cuTransElemClientFrames.h"
#include "cuTransElemCommission.h"
#include "cuTransElemFrames.h"
#include "cuTransElemParties.h"
#include "krClassRegistry.h"
#include "krDialogService.h"
#include "krDovrManager.h"
#include "krTransElemAccount.h"
#include "krTransElemOrder.h"
#include "krTransElemSettle.h"
#include "krTranslateConst.h"

#include <QLabel>

namespace {
template <class T> T* Add(TdlgBaseTEBuySell* d) { return static_cast<T*>(d->AddFrame(new T(d))); }
}  // namespace

TdlgTransNegdeal::TdlgTransNegdeal(QObject* owner) : TdlgTransNegdeal(owner, false) {}

TdlgTransNegdeal::TdlgTransNegdeal(QObject* owner, bool swap) : TdlgMarkedBuySell(owner), fSwap(swap)
{
  setWindowTitle(swap ? QStringLiteral("Enter SWAP Negdeal") : QStringLiteral("Enter Negdeal / OTC Negdeal"));
  SetTransactionName(swap ? QStringLiteral("NEGDEAL_SWAP") : QStringLiteral("NEGDEAL"));
  if (swap)
    SetSideCaptions(QStringLiteral("Sell/Buy"), QStringLiteral("Buy/Sell"));
}

QString TdlgTransNegdeal::ConfirmPrompt(const TKelParams&) { return TranslateConst(QStringLiteral("ConfirmNegdeal")); }

void TdlgTransNegdeal::FormCreate()
{
  const QString name = fSwap ? QStringLiteral("NEGDEAL_SWAP") : QStringLiteral("NEGDEAL");
  SetTransactionName(IsAdministrator() ? QStringLiteral("OPR_") + name : name);
  f.frmMember = Add<TfrmTransElemMember>(this);
  f.frmSec = Add<TfrmTransElemSecC>(this);
  fCpFirm = Add<TfrmTransElemCuFirm>(this);
  f.frmSettleInfo = Add<TfrmTransElemSettleInfo>(this);
  fSettleCode = Add<TfrmTransElemSettleCode>(this);
  f.frmPrice = Add<TfrmTransElemPriceC>(this);
  if (fSwap)
    f.frmYield = Add<TfrmTransElemSwapYield>(this);
  f.frmQty = Add<TfrmTransElemQtyC>(this);
  if (fSwap) {
    f.frmPositionSWAP = Add<TfrmTransElemPositionSWAP>(this);
    f.frmPositionSWAP->SetBasePriceEditable(true);
  }
  f.frmClientRef = Add<TfrmTransElemClientRef>(this);
  f.frmTrdAccFirm = Add<TfrmTransElemFirm>(this);
  f.frmTrdAcc = Add<TfrmTransElemTrdAccGroup>(this);
  fCpUserAlias = Add<TfrmTransElemCpUserAlias>(this);
  f.frmCcpTradeType = Add<TfrmTransElemCcpTradeType>(this);
  f.frmCommission = Add<TfrmTransElemCommission>(this);
  f.frmRmCheck = Add<TfrmTransElemRmCheck>(this);
  f.frmCalcProvision = Add<TfrmTransElemCalcProvision>(this);

  f.frmSec->AddOrderMethodMask(4);
  FilterOutImproperBoards(f.frmSec->BoardFilter(), abYes, fSwap ? abYes : abNo);
  TKelParam& type = f.frmSec->SecurityFilter().Put(QStringLiteral("INSTRTYPE"), QStringLiteral("W"));
  if (!fSwap)
    type.SetRelation(prNE);
  f.frmSec->SetDefaultBoard(QStringLiteral("CNGD"));
  f.frmPrice->SetHidePriceInfo(true);
  f.frmQty->SetOptions(1);
  if (fSwap)
    f.frmPrice->SetValueMode(vmSigned);
  // Deals are addressed to trading firms only.
  fCpFirm->SetFirmTypeMask(1);
  f.frmCommission->SetIsNegdeal(true);
  TDovrManager* m = DovrManager();
  if (m && !m->HasMarketFlag(mfSettleCodes)) {
    delete fSettleCode;
    fSettleCode = nullptr;
  }
  if (!fCpUserAlias->Supported()) {
    delete fCpUserAlias;
    fCpUserAlias = nullptr;
  }
  fAccount = OrderDialogs::ConfigureAccounts(this, f);
  MarkedFormCreate();
  fConfirmationOverridable = true;
}

void TdlgTransNegdeal::BeforeExecute(TKelParams& params)
{
  bool wapv = false;
  if (IsFixingSecurity(&params, wapv) && !wapv && !params.Exists(QStringLiteral("PRICE")))
    params.Put(QStringLiteral("PRICE"), 0, false);
  if (!OrderDialogs::MarketHasTradingAccounts())
    EnsureAccount(params);
}

void TdlgTransNegdeal::GatherParams(TKelParams& params)
{
  TdlgMarkedBuySell::GatherParams(params);
  OrderDialogs::GatherAccount(this, fAccount, params);
  // Accepting names the deal accepted; a new or edited deal names none.
  if (DialogMode() == dmAccept && InitialParams().Exists(QStringLiteral("DEALNO")))
    params.Put(QStringLiteral("ACCEPTEDORDERNO"), InitialParams().Get(QStringLiteral("DEALNO")), false);
  else
    params.Delete(QStringLiteral("ACCEPTEDORDERNO"));
}

bool TdlgTransNegdeal::InputAccepted() const
{
  return !fFollowing && OrderDialogs::AccountAccepted(this, fAccount) && TdlgMarkedBuySell::InputAccepted();
}

void TdlgTransNegdeal::FrameChanged(TfrmBaseTransElem* frame, QWidget* control)
{
  TdlgMarkedBuySell::FrameChanged(frame, control);
  OrderDialogs::FollowFirm(this, f, fAccount, frame, control);
}

void TdlgTransNegdeal::SecurityChanged(const TKelRecord& security, qint64 orderMethods)
{
  TdlgMarkedBuySell::SecurityChanged(security, orderMethods);
  if (!fSwap) {
    bool wapv = false;
    const bool fixing = IsFixingSecurity(security, wapv);
    static constexpr int kModes[] = {vmNormal, vmNormal, vmDisabled, vmSigned};
    f.frmPrice->SetValueMode(kModes[(fixing ? 2 : 0) + (wapv ? 1 : 0)]);
    f.frmPrice->UpdateEnabledState();
  }
  if (fAccount)
    fAccount->SetBoard(CurrentBoardId());
}

void TdlgTransNegdeal::OnTransactionExecuted(QObject* sender, TVexalJob* job)
{
  // An OTC deal's reply is provisional: the dialog shows (and closes on) the final result only.
  QPointer<TdlgTransNegdeal> self(this);
  if (!fFollowing && OtctResponseManager().Follow(job, [self](QObject* s, TVexalJob* final) {
        if (!self)
          return;
        self->fFollowing = false;
        self->LockControls(false);
        // How much the OTC deal matched is known only now: say so before the dialog closes.
        if (final && final->Success() && !final->ResultText().isEmpty())
          MessageDlg(self, final->ResultText(), mtInformation, {mrOk});
        if (self)
          self->OnTransactionExecuted(s, final);
      })) {
    fFollowing = true;
    LockControls(true);
    return;
  }
  TdlgMarkedBuySell::OnTransactionExecuted(sender, job);
}

bool TdlgTransNegdeal::CanCalculate(TRMCalculationType type) { return f.frmQty->CanCalculate(type); }

std::unique_ptr<TRMOrder> TdlgTransNegdeal::CreateOrder(bool raiseErrors) { return f.frmQty->CreateOrder(raiseErrors); }

bool TdlgTransNegdeal::CalculateMaxQtyAndValue(TRMOrder& order, int64_t& quantity, double& value)
{
  return f.frmQty->CalculateMaxQtyAndValue(order, quantity, value);
}

bool TdlgTransNegdeal::CalculateSingleLimit(TRMOrder& order, double& current, double& planned, bool& commissionAffects)
{
  return f.frmQty->CalculateSingleLimit(order, current, planned, commissionAffects);
}

namespace cuNegdealDialog {

void Initialization()
{
  RegisterClassOnce<TdlgTransNegdeal>();
  RegisterClassOnce<TdlgTransNegdealSwap>();
  TdlgBaseTransaction::RegisterTransactionKind({QStringLiteral("NEGDEAL"), QStringLiteral("OPR_NEGDEAL")},
                                               QStringLiteral("TdlgTransNegdeal"));
  TdlgBaseTransaction::RegisterTransactionKind({QStringLiteral("NEGDEAL_SWAP"), QStringLiteral("OPR_NEGDEAL_SWAP")},
                                               QStringLiteral("TdlgTransNegdealSwap"));
}

void Finalization()
{
  UnregisterClass<TdlgTransNegdealSwap>();
  UnregisterClass<TdlgTransNegdeal>();
}

}  // namespace cuNegdealDialog
