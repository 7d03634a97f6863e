/*
 * Finds a holding's limits and lets a user change its short-selling limit, external or internal.
 * THoldingsManager keeps no state: its static helpers look up the row, show it and filter the
 * assets. The dialog's FormCreate loads the holdings table and builds the account, security and
 * limit elements, and FrameChanged passes the chosen keys through ShowHoldingLimit to refresh the
 * limits.
 */
#include "krSetHoldFCLimitDialog.h"

#include "krDovrManager.h"
#include "krPositionHelpers.h"
#include "krQorConsts.h"
#include "krTableLoads.h"
#include "krTransElemAssetFrame.h"
#include "krTransElemLimit.h"
#include "qwNumberEdit.h"

#include <QLabel>

// A missing manager, a failed Initialize and an absent table all give the same invalid record, so
// callers need only test IsValid(). Find takes the security before the account, the reverse of
// this method's own order.
TKelRecord THoldingsManager::FindHolding(TDovrManager* manager, const QString& firm, const QString& account,
                                         const QString& secCode)
{
  if (!manager)
    return {};
  THoldingsTable holdings(manager);
  try {
    holdings.Initialize();
  } catch (const EKelError&) {
    return {};  // a market without holdings holds none
  }
  return holdings.HasTable() ? holdings.Find(firm, secCode, account) : TKelRecord();
}

void THoldingsManager::ShowHoldingLimit(TDovrManager* manager, const QString& firm, const QString& account,
                                        const QString& secCode, TfrmTransElemSetLimit* limit)
{
  // The record is passed on even when invalid, so the limits of the holding shown before do not
  // stay on screen.
  if (limit)
    limit->DisplayRow(FindHolding(manager, firm, account, secCode));
}

void THoldingsManager::SetHoldingAssetFilter(TfrmTransElemAsset* asset)
{
  if (!asset)
    return;
  // Starts from the element's present parameters, so conditions other than ASSETTYPE are kept.
  TKelParams p = asset->AssetParams();
  TKelParam& type = p.Put(QStringLiteral("ASSETTYPE"), QVariant());
  type.SetItems({QStringLiteral("C"), QStringLiteral("P"), QStringLiteral("G"), QStringLiteral("H"),
                 QStringLiteral("K"), QStringLiteral("L")});
  // Turns the list into an exclusion: an asset of type "C" is left out, and one whose type is not
  // listed stays.
  type.SetRelation(prNE);
  asset->SetAssetParams(p);
}

TdlgTransSetHoldFCLimit::TdlgTransSetHoldFCLimit(QObject* owner, bool external) : TdlgBaseTE(owner), fExternal(external)
{
  setObjectName(external ? QStringLiteral("dlgTransSetHoldFCLimit1") : QStringLiteral("dlgTransSetHoldFCLimit2"));
  setWindowTitle(external ? QStringLiteral("Change External Short Selling Limit")
                          : QStringLiteral("Change Internal Short Selling Limit"));
}

QString TdlgTransSetHoldFCLimit::DefaultTransName() const
{
  return fExternal ? QStringLiteral("SET_HOLD_FCLIMIT1") : QStringLiteral("SET_HOLD_FCLIMIT2");
}

void TdlgTransSetHoldFCLimit::FormCreate()
{
  if (fExternal)
    SetCloseOnSuccess(false);
  SetTransactionName(DefaultTransName());
  // A change of account or security finds its holding row.
  EnsureLoaded(DovrManager(), {QStringLiteral("ACCOUNT_BALANCE")});
  frmTrdAcc = AddFrame<TfrmTransElemFirmTrdAcc>().Then([this](TfrmTransElemFirmTrdAcc* f) {
    // The internal limit is the manager's own clearing firm's.
    if (!fExternal && DovrManager())
      f->SetClearingFirmID(DovrManager()->GetFirmID());
  });
  frmAsset = AddFrame<TfrmTransElemAsset>().Then([](TfrmTransElemAsset* f) {
    // Makes the asset element send its choice as the security code instead of under its usual
    // name.
    f->SetParamName(kSecCode);
    f->Asset()->setText(QStringLiteral("Security:"));
    THoldingsManager::SetHoldingAssetFilter(f);
  });
  frmLimit = AddFrame<TfrmTransElemSetLimit>().Then([this](TfrmTransElemSetLimit* f) {
    f->SetExternalLimit(fExternal);
    f->SetSetFlagName(fExternal ? QStringLiteral("LIMIT1SET") : QStringLiteral("LIMIT2SET"));
    f->ShowAllowBreach(false);
    f->ExtLimit()->setText(QStringLiteral("CC's uncovered sell limit:"));
    f->Limit()->setText(QStringLiteral("User's uncovered sell limit:"));
    // Sixteen characters of a whole amount with its point and cents: bounded by digits, never cut.
    for (TVexalNumberEdit* e : {f->edLimit(), f->edExtLimit()})
      e->SetMaxDigits(15);
  });
}

void TdlgTransSetHoldFCLimit::DisplayParams(const TKelParams& params)
{
  // The base fills the elements first; the focus moves afterwards. Before the form is built there
  // is no limit element, and the focus stays where it is.
  TdlgBaseTE::DisplayParams(params);
  // The limit this dialog sets is what the user came to change.
  if (TVexalNumberEdit* e = frmLimit ? frmLimit->Editor() : nullptr)
    e->setFocus();
}

void TdlgTransSetHoldFCLimit::FrameChanged(TfrmBaseTransElem* frame, QWidget* control)
{
  TdlgBaseTE::FrameChanged(frame, control);
  // Edits in the limit element fall out here, so typing a limit never reloads the stored one over
  // it. Restored input is likewise left alone.
  if (Restoring() || (frame != frmTrdAcc && frame != frmAsset))
    return;
  THoldingsManager::ShowHoldingLimit(DovrManager(), frmTrdAcc->FirmID(), frmTrdAcc->TrdAccID(), frmAsset->AssetID(),
                                     frmLimit);
}
