/*
 * Lets a user change one settlement account's limit for one asset, in an external or an internal
 * variant picked by the constructor's bool. FormCreate builds the account, asset and limit
 * elements; a change in either of the first two makes FrameChanged look up the limits in force and
 * show them in the third. fExternal settles the names, the caption and the transaction, so it has
 * to be known before the form is built.
 */
#include "krSetBankaccFCLimitDialog.h"

#include "krPositionHelpers.h"
#include "krTransElemAssetFrame.h"
#include "krTransElemBankAccFrame.h"
#include "krTransElemLimit.h"
#include "krTranslator.h"
#include "qwNumberEdit.h"

#include <QLabel>

void ShowBankaccFCLimitParams(TDovrManager* manager, const QString& firm, const QString& bankAcc, const QString& asset,
                              TfrmTransElemSetLimit* limit)
{
  if (!manager || !limit)
    return;
  TBankaccFCLimitsTable limits(manager);
  try {
    // A failed Initialize, like an absent table below, leaves the limit element showing what it
    // had before.
    limits.Initialize();
  } catch (const EKelError&) {
    return;
  }
  if (limits.HasTable())
    limit->DisplayRow(limits.Find(firm, bankAcc, asset));
}

TdlgTransSetBankaccFCLimit::TdlgTransSetBankaccFCLimit(QObject* owner, bool external)
    : TdlgBaseTE(owner), fExternal(external)
{
  setObjectName(external ? QStringLiteral("dlgTransSetBankaccFCLimit1") : QStringLiteral("dlgTransSetBankaccFCLimit2"));
  // Captioned as the actions that open it.
  setWindowTitle(Translator().Expand(external ? QStringLiteral("Change External ${Bankacc} Account Limit")
                                              : QStringLiteral("Change Internal ${Bankacc} Account Limit")));
}

QString TdlgTransSetBankaccFCLimit::DefaultTransName() const
{
  return fExternal ? QStringLiteral("SET_BANKACC_FCLIMIT1") : QStringLiteral("SET_BANKACC_FCLIMIT2");
}

void TdlgTransSetBankaccFCLimit::FormCreate()
{
  // Only the external variant changes what happens after a successful send; the internal one keeps
  // the base's setting.
  if (fExternal)
    SetCloseOnSuccess(false);
  SetTransactionName(DefaultTransName());
  frmBankAcc = AddFrame<TfrmTransElemBankAcc>();
  frmAsset = AddFrame<TfrmTransElemAsset>().Then([](TfrmTransElemAsset* f) {
    TKelParams p;
    TKelParam& type = p.Put(QStringLiteral("ASSETTYPE"), QVariant());
    type.SetItems({QStringLiteral("C"), QStringLiteral("P")});
    f->SetAssetParams(p);
  });
  Limit = AddFrame<TfrmTransElemSetLimit>().Name(QStringLiteral("Limit")).Then([this](TfrmTransElemSetLimit* f) {
    f->SetExternalLimit(fExternal);
    f->SetSetFlagName(fExternal ? QStringLiteral("LIMIT1SET") : QStringLiteral("LIMIT2SET"));
    f->Limit()->setText(QStringLiteral("Internal limit:"));
    f->edExtLimit()->SetPrecision(2);
    f->edLimit()->SetPrecision(2);
  });
}

void TdlgTransSetBankaccFCLimit::FrameChanged(TfrmBaseTransElem* frame, QWidget* control)
{
  TdlgBaseTE::FrameChanged(frame, control);
  // A change inside the limit element itself must not trigger a lookup, or the limits in force
  // would overwrite what the user is typing. The same holds while saved input is being restored.
  if (Restoring() || (frame != frmBankAcc && frame != frmAsset))
    return;
  ShowBankaccFCLimitParams(DovrManager(), frmBankAcc->CurrentFirmID(), frmBankAcc->BankAccID(), frmAsset->AssetID(),
                           Limit);
}

bool TdlgTransSetBankaccFCLimit::InputAccepted() const
{
  // One filled edit is enough, in either variant: an empty internal limit beside an external "100"
  // passes, while blanks alone count as empty.
  if (!TdlgBaseTE::InputAccepted())
    return false;
  // An account and an asset without any limit shown or typed: no limit in force and none asked for.
  return !Limit || !Limit->edLimit()->text().trimmed().isEmpty() || !Limit->edExtLimit()->text().trimmed().isEmpty();
}
