/*
 * Builds a transfer order form and keeps its account lists in step with the chosen firms.
 * FormCreate adds the frames, some of them only for a role or when the transaction has a field, so
 * the optional pointers can stay null and are tested before use. DisplayParams sets the lists from
 * an order being shown, FrameChanged sets them again when a firm changes, and GatherParams adds
 * the values read from the dialog itself. When a subclass supplies a trading-member frame, the
 * target accounts follow that member instead of the source's firm.
 */
#include "cuTransferDialog.h"

#include "krDovrManager.h"
#include "krTransElemCond.h"
#include "krTransElemOrder.h"
#include "krTransElemRmCheckTransferFrame.h"
#include "krTransElemSec.h"
#include "krTranslateConst.h"
#include "krTranslator.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {
// The form's own texts, in its section of the language resources.
const QString kTransferSection = QStringLiteral("TransTransfer");
QString FormText(const char* key, const char* text)
{
  return Translator().Text(kTransferSection, QLatin1String(key), QLatin1String(text));
}
const QString kBoardTran = QStringLiteral("TRAN");
// The target firm while no trading member is chosen: no firm has it, so no account is offered.
const QString kNoFirm = QStringLiteral("\x01");
QString MemberOrNone(const QString& firm) { return firm.isEmpty() ? kNoFirm : firm; }
}  // namespace

// ---- TfrmTransElemTrdAccFirm -------------------------------------------------

TfrmTransElemTrdAccFirm::TfrmTransElemTrdAccFirm(QObject* owner) : TfrmTransElemFirm(owner)
{
  setObjectName(QStringLiteral("frmTrdAccFirm"));
  SetParamName(QStringLiteral("CPFIRMID"));
  Caption()->setText(QStringLiteral("Trading member:"));
}

bool TfrmTransElemTrdAccFirm::FirmAccepted(const TKelRecord& firm) const
{
  // Tested ahead of the base rule, so an excluded clearing firm stays out even if the base would
  // accept it.
  if (fExcludeClearing && firm.AsString(QStringLiteral("FIRMID")) == ClearingFirmID())
    return false;
  return TfrmTransElemFirm::FirmAccepted(firm);
}

// ---- TdlgTransTransfer -------------------------------------------------------

TdlgTransTransfer::TdlgTransTransfer(QObject* owner) : TdlgMarkedBuySell(owner)
{
  setWindowTitle(QStringLiteral("Enter Transfer Order"));
  SetTransactionName(QStringLiteral("COMPLEX_TRANSFER"));
  SetSideCaptions(QStringLiteral("Assign"), QStringLiteral("Withdraw"));
}

QString TdlgTransTransfer::PositionPrompt(const QString& direction)
{
  // The direction's words fill the %s of the pattern: with the built-in texts, 'B' gives "Position
  // to assign to".
  if (direction == QLatin1String("B"))
    return Format(FormText("Position", "Position to %s"), {FormText("Assignment", "assign to")});
  if (direction == QLatin1String("S"))
    return Format(FormText("Position", "Position to %s"), {FormText("Withdrawal", "withdraw")});
  return QString();
}

QString TdlgTransTransfer::PartnerPrompt(const QString& direction)
{
  // The %s stays in the result for the caller to fill, unlike in PositionPrompt.
  if (direction == QLatin1String("B"))
    return FormText("PartnerBuy", "%s partner");
  if (direction == QLatin1String("S"))
    return FormText("PartnerSell", "%s partner");
  return QString();
}

void TdlgTransTransfer::Localize()
{
  // Kept in fields because IndicateBuySell hands them to the two account groups and exchanges them
  // with the side.
  fBuyPrompt = FormText("BuyPrompt", " Assign to ");
  fSellPrompt = FormText("SellPrompt", " Withdraw from ");
}

void TdlgTransTransfer::FormCreate()
{
  const bool admin = IsAdministrator();
  // Chosen before any frame is added, because the WhenField tests below depend on the fields of
  // the transaction named here.
  SetTransactionName(admin ? QStringLiteral("OPR_COMPLEX_TRANSFER") : QStringLiteral("COMPLEX_TRANSFER"));
  SetDialogOption(dgoTwoPositions);
  Localize();
  const QString ownFirm = DovrManager() ? DovrManager()->GetFirmID() : QString();

  frmMember = AddFrame<TfrmTransElemMember>();
  frmSec = AddFrame<TfrmTransElemSec>();
  frmSec->AddOrderMethodMask(8);

  // An amount where the market's transfer takes one, else a quantity.
  if ((frmValue = AddFrame<TfrmTransElemOrderValue>().WhenField(QStringLiteral("VALUE")))) {
    frmValue->SetDecimals(2);
    // Exists only beside frmValue; where the quantity frame is used instead, TransferType stays
    // null.
    TransferType = AddCheckBox(QStringLiteral("TransferType"),
                               QStringLiteral("Transfer available amount, but no more than the specified one"));
  } else {
    frmQty = AddFrame<TfrmTransElemQtyA>();
  }

  // The user's risk checks exist only where the transfer has RMCHECKFLAGS;
  // an administrator has his own (shown where his access allows them).
  frmRmCheckAdmin = AddFrame<TfrmTransElemRmCheck>().If(admin);
  // The rule reads the current board when it runs, so BoardChanged has to call UpdateEnabledState
  // to have it applied again.
  if ((frmRmCheckUser = AddFrame<TfrmTransElemRmCheckTransfer>().If(!admin).WhenField(QStringLiteral("RMCHECKFLAGS"))))
    frmRmCheckUser->SetEnabledRule([this] { return CurrentBoardId() == kBoardTran; });

  frmSource = AddFrame<TfrmTransElemTrdAccGroup>();
  frmSource->setObjectName(QStringLiteral("frmSource"));
  frmSource->SetPartVisible(TfrmTransElemTrdAccGroup::tpPositionCode, false);
  frmSource->SetFirmID(ownFirm);

  if ((frmTrdAccFirm = CreateTrdAccFirmFrame())) {
    AddFrame(frmTrdAccFirm);
    frmTrdAccFirm->SetClearingFirmID(ownFirm);
  }

  frmTarget = AddFrame<TfrmTransElemTrdAccGroup>();
  frmTarget->setObjectName(QStringLiteral("frmTarget"));
  frmTarget->SetPartVisible(TfrmTransElemTrdAccGroup::tpPositionCode, false);
  // The target's parts go under their own CP names; with the default names they would collide with
  // the source's account, broker reference and client code in one parameter set.
  frmTarget->SetPartParam(TfrmTransElemTrdAccGroup::tpAccount, QStringLiteral("CPACCOUNT"));
  frmTarget->SetPartParam(TfrmTransElemTrdAccGroup::tpBrokerRef, QStringLiteral("CPBROKERREF"));
  frmTarget->SetPartParam(TfrmTransElemTrdAccGroup::tpClientCode, QStringLiteral("CPCLIENTCODE"));
  // With a member frame the list starts empty until a member is known; without one, both groups
  // start on the own firm.
  frmTarget->SetFirmID(frmTrdAccFirm ? kNoFirm : ownFirm);
  frmTarget->SetTrdAccLevel(TargetTrdAccLevel());
  MarkedFormCreate();
}

void TdlgTransTransfer::DisplayParams(const TKelParams& params)
{
  // Copied because params is const and a side may be added. The exact class is compared, so a
  // subclass opened without a side keeps it missing.
  TKelParams p = params;
  // A plain transfer opened without a side withdraws.
  if (metaObject() == &TdlgTransTransfer::staticMetaObject && !p.Exists(QStringLiteral("BUYSELL")))
    p.Put(QStringLiteral("BUYSELL"), QStringLiteral("S"));
  // The base fills the frames first, since the firms read from them below decide the account
  // lists.
  TdlgMarkedBuySell::DisplayParams(p);
  if (TransferType)
    TransferType->setChecked(p.AsString(QStringLiteral("TRANSFERTYPE")).startsWith(QLatin1Char('F')));
  // The accounts offered follow the firms shown.
  if (frmMember && !frmMember->FirmID().isEmpty()) {
    frmSource->SetFirmID(frmMember->FirmID());
    if (frmTrdAccFirm)
      frmTrdAccFirm->SetClearingFirmID(frmMember->FirmID());
    else
      frmTarget->SetFirmID(frmMember->FirmID());
  }
  // Outside the block above, so the target follows the shown trading member even when no member
  // firm is shown.
  if (frmTrdAccFirm)
    frmTarget->SetFirmID(MemberOrNone(frmTrdAccFirm->FirmID()));
}

void TdlgTransTransfer::GatherParams(TKelParams& params)
{
  TdlgMarkedBuySell::GatherParams(params);
  // No member frame supplies CPFIRMID here, so the firm whose accounts the target offers is sent.
  if (!frmTrdAccFirm)
    params.Put(QStringLiteral("CPFIRMID"), frmTarget->FirmID(), false);
  if (TransferType)
    params.Put(QStringLiteral("TRANSFERTYPE"), TransferType->isChecked() ? QStringLiteral("F") : QStringLiteral(" "));
}

void TdlgTransTransfer::FrameChanged(TfrmBaseTransElem* frame, QWidget* control)
{
  TdlgMarkedBuySell::FrameChanged(frame, control);
  // Only the firm control counts; changes of the frame's other controls leave the account lists
  // alone. An emptied firm falls back to the own one.
  if (frmMember && frame == frmMember && control == frmMember->lcFirm()) {
    QString firm = frmMember->FirmID();
    if (firm.isEmpty() && DovrManager())
      firm = DovrManager()->GetFirmID();
    frmSource->SetFirmID(firm);
    if (frmTrdAccFirm) {
      // The clearing firm goes in before the firm, because FirmAccepted compares candidates with
      // it.
      frmTrdAccFirm->SetClearingFirmID(firm);
      frmTrdAccFirm->SetFirmID(firm);
    } else {
      frmTarget->SetFirmID(firm);
    }
  } else if (frmTrdAccFirm && frame == frmTrdAccFirm) {
    frmTarget->SetFirmID(MemberOrNone(frmTrdAccFirm->FirmID()));
  }
}

QString TdlgTransTransfer::ConfirmPrompt() const { return TranslateConst(QStringLiteral("ConfirmTransfer")); }

void TdlgTransTransfer::BoardChanged(const TKelRecord& board)
{
  TdlgMarkedBuySell::BoardChanged(board);
  if (frmRmCheckUser)
    frmRmCheckUser->UpdateEnabledState();
}

void TdlgTransTransfer::IndicateBuySell()
{
  TdlgMarkedBuySell::IndicateBuySell();
  // Any side but 'S' counts as assigning. For 'B' the source group reads " Assign to " and the
  // target " Withdraw from ", with the built-in texts; for 'S' they change places.
  const bool assign = Side() != QLatin1String("S");
  frmSource->SetGroupCaption(assign ? fBuyPrompt : fSellPrompt);
  frmTarget->SetGroupCaption(assign ? fSellPrompt : fBuyPrompt);
}
