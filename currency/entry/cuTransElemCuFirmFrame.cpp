/*
 * Chooses the counterparty firm of a deal and, on two kinds of board, fixes it for users who are
 * not administrators. BoardChanged stores the board and sets the forced firm; ValueSetFilter and
 * UpdateEnabledState read the same board to narrow the list and lock the lookup.
 * InitializeControls has to settle whether the user's own firm is the central bank before the
 * auction rule can be applied correctly.
 */
#include "cuTransElemCuFirmFrame.h"

#include "cuAuctionCB.h"
#include "cuDealActions.h"
#include "cuKelHelpers.h"
#include "cuMainForm.h"
#include "cuOTCT.h"
#include "krAccessManager.h"
#include "krBaseTransaction.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>

#include <algorithm>

const QString TfrmTransElemCuFirm::kCentralCounterparty = QStringLiteral("WPL000100000");
const QString TfrmTransElemCuFirm::kCentralBank = QStringLiteral("QF0000200000");

TfrmTransElemCuFirm::TfrmTransElemCuFirm(QObject* owner) : TfrmTransElemCpFirm(owner) {}

QString TfrmTransElemCuFirm::ActualCentralBankFirmID(const QString& board) const
{
  return TCbAuctions::IsNoCcpCbAuctionsBoard(board) ? QString::fromUtf8("*ЦБ") : kCentralBank;
}

void TfrmTransElemCuFirm::InitializeControls()
{
  TdlgBaseTransaction* d = Dialog();
  // Worked out before the base initializes, so a filter run from there already knows it. Without a
  // dialog or manager the user counts as another firm.
  fIamNotCentralBank = !d || !d->DovrManager() || d->DovrManager()->GetFirmID() != kCentralBank;
  TfrmTransElemCpFirm::InitializeControls();
}

void TfrmTransElemCuFirm::DisplayParams(const TKelParams& params)
{
  if (DialogMode() != dmAccept) {
    TfrmTransElemCpFirm::DisplayParams(params);
    return;
  }
  // The accepted deal's sender stays; none, or the central counterparty on a board that shows deals to every
  // firm, is "to all" as the main window's actions make it.
  TKelParams p = params;
  EnsureCounterPartyFirm(p, ParamName(), false);
  TfrmTransElemCpFirm::DisplayParams(p);
}

bool TfrmTransElemCuFirm::Forced() const { return ValueMode() != vmDisabled && !AccessManager().IsAdministrator(); }

void TfrmTransElemCuFirm::BoardChanged(const TKelRecord& board)
{
  // Stored ahead of the base call, so a filter run there judges firms by the new board.
  fBoard = board.IsValid() ? board.AsString(QStringLiteral("BOARDID")) : QString();
  TfrmTransElemCpFirm::BoardChanged(board);
  if (Forced()) {
    if (IsOTCT(fBoard))
      SetFirmID(kCentralCounterparty);
    else if (fIamNotCentralBank && IsAuctionCB(fBoard))
      SetFirmID(ActualCentralBankFirmID(fBoard));
  }
  UpdateEnabledState();
}

void TfrmTransElemCuFirm::UpdateEnabledState()
{
  TfrmTransElemCpFirm::UpdateEnabledState();
  if (Forced() && (IsOTCT(fBoard) || (fIamNotCentralBank && IsAuctionCB(fBoard))))
    lcCpFirm()->setEnabled(false);
}

bool TfrmTransElemCuFirm::ValueSetFilter(const TKelRecord& firm) const
{
  if (!AccessManager().IsAdministrator()) {
    const QString id = firm.AsString(QStringLiteral("FIRMID"));
    // The central counterparty still has to pass the base filter below, unlike the forced auction
    // firm.
    if (IsOTCT(fBoard) && id != kCentralCounterparty)
      return false;
    if (fIamNotCentralBank && IsAuctionCB(fBoard)) {
      // The forced firm is offered whatever the dialog's firm types: the pseudo firm "*ЦБ" has none of them.
      return id == ActualCentralBankFirmID(fBoard);
    }
  }
  return TfrmTransElemCpFirm::ValueSetFilter(firm);
}
