/*
 * Builds the entry form for a deal addressed to a counterparty firm, outright or, by a constructor
 * flag, as a swap, and prepares the parameters it sends. FormCreate assembles the frames and
 * narrows the securities on offer; SecurityChanged then fits the price mode and the account frame
 * to the chosen security, and GatherParams adds the reference to an accepted deal. BeforeExecute
 * is static and works on a parameter set alone, so it needs no open dialog. Initialization
 * registers the classes with their callbacks and transaction names and installs the hook for
 * provisional replies; Finalization removes the hook and the classes.
 */
#include "cuNegdealDialog.h"

#include "cuAccount.h"
#include "cuConsts.h"
#include "cuFixing.h"
#include "cuNegdealSwapDialog.h"
#include "cuOTCT.h"
#include "cuTransElemCalcProvisionFrame.h"
#include "cuTransElemCcpTradeTypeFrame.h"
#include "cuTransElemCommissionFrame.h"
#include "cuTransElemMemberFrame.h"
#include "cuTransElemPriceCFrame.h"
#include "cuTransElemQtyCFrame.h"
#include "cuTransElemRmCheckFrame.h"
#include "cuTransElemSecCFrame.h"
#include "krClassRegistry.h"
#include "krDefaultAccount.h"
#include "krDialogService.h"
#include "krDovrManager.h"
#include "krTransElemCpFirmFrame.h"
#include "krTransElemFirmFrame.h"
#include "krTransElemHiddenFrame.h"
#include "krTransElemImmCancelFrame.h"
#include "krTransElemLifeTimeFrame.h"
#include "krTransElemMatchRefFrame.h"
#include "krTransElemPositionSWAPFrame.h"
#include "krTransElemPricePMLFrame.h"
#include "krTransElemQtyAFrame.h"
#include "krTransElemSettleInfoFrame.h"
#include "krTransElemSplitFlagFrame.h"
#include "krTransElemSwapYieldFrame.h"
#include "krTransElemTrdAccGroupFrame.h"
#include "krTransElemValueFrame.h"
#include "krTransElemWaPriceFrame.h"
#include "krTranslateConst.h"

#include <QLabel>

TdlgTransNegdeal::TdlgTransNegdeal(QObject* owner) : TdlgTransNegdeal(owner, false) {}

// A deal, as an order, takes the one account the session user trades on when none is given.
TdlgTransNegdeal::TdlgTransNegdeal(QObject* owner, bool swap) : TdlgOrderEntry(owner, true), fSwap(swap)
{
  setWindowTitle(swap ? QStringLiteral("Enter SWAP Negdeal") : QStringLiteral("Enter Negdeal / OTC Negdeal"));
  SetTransactionName(swap ? QStringLiteral("NEGDEAL_SWAP") : QStringLiteral("NEGDEAL"));
  if (swap)
    SetSideCaptions(QStringLiteral("Sell/Buy"), QStringLiteral("Buy/Sell"));
}

QString TdlgTransNegdeal::ClassConfirmPrompt(const TKelParams&)
{
  return TranslateConst(QStringLiteral("ConfirmNegdeal"));
}

void TdlgTransNegdeal::FormCreate()
{
  const QString name = fSwap ? QStringLiteral("NEGDEAL_SWAP") : QStringLiteral("NEGDEAL");
  // Replaces the name set by the constructor: an administrator's swap goes out as
  // OPR_NEGDEAL_SWAP, another user's as NEGDEAL_SWAP. Initialization maps both forms to the same
  // dialog class, so a name changed here must be changed there too.
  SetTransactionName(IsAdministrator() ? QStringLiteral("OPR_") + name : name);
  f.frmMember = AddFrame<TfrmTransElemMember>();
  f.frmSec = AddFrame<TfrmTransElemSecC>();
  fCpFirm = AddFrame<TfrmTransElemCuFirm>();
  fIDSwitcher = AddFrame<TfrmTransElemIDSwitcher>();
  f.frmSettleInfo = AddFrame<TfrmTransElemSettleInfo>();
  fSettleCode = AddFrame<TfrmTransElemSettleCode>().If(!DovrManager() || HasMarketFlag(mfSettleCodes));
  f.frmPrice = AddFrame<TfrmTransElemPriceC>();
  f.frmYield = AddFrame<TfrmTransElemSwapYield>().If(fSwap);
  f.frmQty = AddFrame<TfrmTransElemQtyC>();
  f.frmPositionSWAP = AddFrame<TfrmTransElemPositionSWAP>().If(fSwap).Then(
      [](TfrmTransElemPositionSWAP* p) { p->SetBasePriceEditable(true); });
  fMatchRef = AddFrame<TfrmTransElemMatchRef>();
  fValueCheck = AddFrame<TfrmTransElemNegdealValue>().If(!fSwap);
  AddAccountFrames();
  fCpUserAlias = AddFrame<TfrmTransElemCpUserAlias>().WhenSupported();
  f.frmCcpTradeType = AddFrame<TfrmTransElemCcpTradeType>().WhenSupported();
  f.frmCommission = AddFrame<TfrmTransElemCommission>();
  f.frmRmCheck = AddFrame<TfrmTransElemRmCheck>();
  f.frmCalcProvision = AddFrame<TfrmTransElemCalcProvision>();

  f.frmSec->AddOrderMethodMask(4);
  FilterOutImproperBoards(f.frmSec->BoardFilter(), abYes, fSwap ? abYes : abNo);
  // Both dialogs put the same condition on INSTRTYPE; the outright one turns it into "not equal",
  // so securities of type W are left to the swap dialog.
  TKelParam& type = f.frmSec->SecurityFilter().Put(QStringLiteral("INSTRTYPE"), QStringLiteral("W"));
  if (!fSwap)
    type.SetRelation(prNE);
  f.frmSec->SetDefaultBoard(QStringLiteral("CNGD"));
  f.frmPrice->SetHidePriceInfo(true);
  f.frmQty->SetOptions(1);
  // SecurityChanged sets the value mode again for outright deals only, so for a swap the signed
  // mode chosen here is not replaced there.
  if (fSwap)
    f.frmPrice->SetValueMode(vmSigned);
  // Deals are addressed to trading firms only.
  fCpFirm->SetFirmTypeMask(1);
  f.frmCommission->SetIsNegdeal(true);
  ConfigureAccounts();
  MarkedFormCreate();
  fConfirmationOverridable = true;
}

void TdlgTransNegdeal::RestoreParams(const TKelParams& params)
{
  TdlgOrderEntry::RestoreParams(params);
  // Accepting a counterparty's deal enters nothing of the user's own: the caption says what OK does (set after the
  // language's captions, which name the entry).
  if (DialogMode() == dmAccept)
    setWindowTitle(
        TranslateConst(fSwap ? QStringLiteral("AcceptNegdealSwapCaption") : QStringLiteral("AcceptNegdealCaption")));
}

void TdlgTransNegdeal::BeforeExecute(TKelParams& params)
{
  bool wapv = false;
  // Three conditions must hold before PRICE 0 is added: a fixing security, no weighted-average
  // variant and no PRICE yet. A price already present is kept, and the account is completed in
  // either case.
  if (IsFixingSecurity(&params, wapv) && !wapv && !params.Exists(QStringLiteral("PRICE")))
    params.Put(QStringLiteral("PRICE"), 0, false);
  CompleteAccount(params);
}

void TdlgTransNegdeal::GatherParams(TKelParams& params)
{
  // The base gathers first, so the decision on ACCEPTEDORDERNO below has the last word: a value it
  // may have brought along is overwritten or removed. Accept mode without a DEALNO also ends in
  // the removal.
  TdlgOrderEntry::GatherParams(params);
  // Accepting names the deal accepted; a new or edited deal names none.
  if (DialogMode() == dmAccept && InitialParams().Exists(QStringLiteral("DEALNO")))
    params.Put(QStringLiteral("ACCEPTEDORDERNO"), InitialParams().Get(QStringLiteral("DEALNO")), false);
  else
    params.Delete(QStringLiteral("ACCEPTEDORDERNO"));
}

void TdlgTransNegdeal::SecurityChanged(const TKelRecord& security, qint64 orderMethods)
{
  TdlgOrderEntry::SecurityChanged(security, orderMethods);
  if (!fSwap) {
    bool wapv = false;
    const bool fixing = IsFixingSecurity(security, wapv);
    // Indexed by two bits, fixing as 2 and wapv as 1: a plain security gives 0 or 1 and a normal
    // price, a fixing one gives 2 and a disabled price, and fixing with wapv gives 2 + 1 = 3, a
    // signed price. The order of the entries must match that sum.
    static constexpr int kModes[] = {vmNormal, vmNormal, vmDisabled, vmSigned};
    f.frmPrice->SetValueMode(kModes[(fixing ? 2 : 0) + (wapv ? 1 : 0)]);
    f.frmPrice->UpdateEnabledState();
  }
  // Outside the outright branch on purpose of scope: swaps pass the board on to the account frame
  // as well.
  if (fAccount)
    fAccount->SetBoard(CurrentBoardId());
}

void TdlgTransNegdeal::OnTransactionExecuted(QObject* sender, TVexalJob* job)
{
  // How much an OTC deal matched is known only from its final result: say so before the dialog closes.
  QPointer<TdlgTransNegdeal> self(this);
  // The dialog can be destroyed while the message is open, hence the guarded pointer tested before
  // the base call. A failed job or an empty result text skips the message and goes straight to the
  // base.
  if (FinalReply() && job && job->Success() && !job->ResultText().isEmpty())
    MessageDlg(this, job->ResultText(), mtInformation, {mrOk});
  if (self)
    TdlgOrderEntry::OnTransactionExecuted(sender, job);
}

namespace cuNegdealDialog {

void Initialization()
{
  // An OTC deal's first answer is provisional: the dialogs wait for the follow-up's final result.
  TdlgBaseTransaction::OnProvisionalReply = [](TVexalJob* job, TJobDoneEvent final) {
    return OtctResponseManager().Follow(job, std::move(final));
  };
  RegisterClassOnce<TdlgTransNegdeal>({.ConfirmPrompt = &TdlgTransNegdeal::ClassConfirmPrompt,
                                       .ConfirmAction = &ConfirmActionText,
                                       .BeforeExecute = &TdlgTransNegdeal::BeforeExecute});
  // Static functions are not overridden, so the swap class has to register its own; with the
  // base's BeforeExecute a swap would come under the fixing price rule.
  RegisterClassOnce<TdlgTransNegdealSwap>({.ConfirmPrompt = &TdlgTransNegdealSwap::ClassConfirmPrompt,
                                           .ConfirmAction = &ConfirmActionText,
                                           .BeforeExecute = &TdlgTransNegdealSwap::BeforeExecute});
  TdlgBaseTransaction::RegisterTransactionKind({QStringLiteral("NEGDEAL"), QStringLiteral("OPR_NEGDEAL")},
                                               QStringLiteral("TdlgTransNegdeal"));
  TdlgBaseTransaction::RegisterTransactionKind({QStringLiteral("NEGDEAL_SWAP"), QStringLiteral("OPR_NEGDEAL_SWAP")},
                                               QStringLiteral("TdlgTransNegdealSwap"));
}

void Finalization()
{
  // Undoes Initialization: the hook is cleared before the classes go, the derived dialog ahead of
  // its base.
  TdlgBaseTransaction::OnProvisionalReply = nullptr;
  UnregisterClass<TdlgTransNegdealSwap>();
  UnregisterClass<TdlgTransNegdeal>();
}

}  // namespace cuNegdealDialog
