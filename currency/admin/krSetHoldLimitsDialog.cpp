/*
 * Sets a holding's sell limit together with its set, soft-limit and breach switches. The limit
 * comes from the opening parameters or, after a change of account or security, from the holding
 * row; the two switches come from the row in both cases. That row may not be loaded yet when the
 * dialog opens, so fSwitchesShown records whether the switches are settled, and InitiateAction
 * tries again until they are.
 */
#include "krSetHoldLimitsDialog.h"

#include "cuAdminFields.h"
#include "krDovrManager.h"
#include "krQorConsts.h"
#include "krSetHoldFCLimitDialog.h"
#include "krTableLoads.h"
#include "krTransElemAssetFrame.h"
#include "krTransElemLimit.h"
#include "qwNumberEdit.h"

#include <QCheckBox>
#include <QHBoxLayout>

TdlgTransSetHoldLimits::TdlgTransSetHoldLimits(QObject* owner) : TdlgBaseTE(owner)
{
  setObjectName(QStringLiteral("dlgTransSetHoldLimits"));
  setWindowTitle(QStringLiteral("Change External Limit by Securities"));
}

void TdlgTransSetHoldLimits::FormCreate()
{
  const bool admin = IsAdministrator();
  if (admin)
    SetCloseOnSuccess(false);
  SetTransactionName(DefaultTransName());
  // A change of account or security finds its holding row.
  EnsureLoaded(DovrManager(), {QStringLiteral("ACCOUNT_BALANCE")});
  // Anyone but an administrator is held to accounts of the manager's own firm as clearing firm.
  frmTrdAcc = AddFrame<TfrmTransElemFirmTrdAcc>().Then([this, admin](TfrmTransElemFirmTrdAcc* f) {
    if (!admin && DovrManager())
      f->SetClearingFirmID(DovrManager()->GetFirmID());
  });
  frmAsset = AddFrame<TfrmTransElemAsset>().Then([](TfrmTransElemAsset* f) {
    f->SetParamName(kSecCode);
    f->Asset()->setText(QStringLiteral("Security:"));
    THoldingsManager::SetHoldingAssetFilter(f);
  });
  QHBoxLayout* line = krAdmin::FieldLine(this, fFrameLayout);
  edLimit = krAdmin::SignedLimit(AddNumber(QStringLiteral("edLimit"), QStringLiteral("Sell limit:")), 0)
                .LabelName(QStringLiteral("Limit"))
                .In(line);
  // The limit edit takes the spare width of the line it shares with the Check box.
  line->setStretchFactor(edLimit, 1);
  Check = AddCheckBox(QStringLiteral("Check"), QStringLiteral("Check")).In(line);
  SoftLimit =
      AddCheckBox(QStringLiteral("SoftLimit"), QStringLiteral("Set limit that will not exceed the planned balance"));
  AllowBreach =
      AddCheckBox(QStringLiteral("AllowBreach"), QStringLiteral("Planned remaining balance may break the limit"));
  // Qt emits clicked for the user's action but not for setChecked, so ShowSwitches can fill the
  // boxes without marking them as changed by the user.
  for (QCheckBox* b : {SoftLimit, AllowBreach})
    connect(b, &QCheckBox::clicked, this, [this] { fSwitchesShown = true; });
}

void TdlgTransSetHoldLimits::DisplayParams(const TKelParams& params)
{
  TdlgBaseTE::DisplayParams(params);
  // A missing parameter gives a null value, which leaves the limit empty and, below, Check
  // unticked.
  InitNumberEdit(edLimit, krAdmin::ParamOrNull(params, fLimitName));
  Check->setChecked(edLimit->Valid() && !edLimit->text().isEmpty());
  // The switches are the holding's: a save keeps them unless changed.
  fSwitchesShown = ShowSwitches();
}

// Without a row both boxes are unticked and the result is false, which lets InitiateAction ask
// again later. A flag counts as on when its text starts with "Y".
bool TdlgTransSetHoldLimits::ShowSwitches()
{
  const TKelRecord h =
      THoldingsManager::FindHolding(DovrManager(), frmTrdAcc->FirmID(), frmTrdAcc->TrdAccID(), frmAsset->AssetID());
  SoftLimit->setChecked(h.IsValid() && h.AsString(QStringLiteral("SOFTLIMITSELL")).startsWith(QLatin1Char('Y')));
  AllowBreach->setChecked(h.IsValid() && h.AsString(QStringLiteral("ALLOWBREACHSELL")).startsWith(QLatin1Char('Y')));
  return h.IsValid();
}

void TdlgTransSetHoldLimits::InitiateAction()
{
  TdlgBaseTE::InitiateAction();
  // Once a row has been shown or the user has clicked a switch, this is skipped, so a late holding
  // cannot undo the user's choice.
  if (!fSwitchesShown)
    fSwitchesShown = ShowSwitches();
}

void TdlgTransSetHoldLimits::FrameChanged(TfrmBaseTransElem* frame, QWidget* control)
{
  TdlgBaseTE::FrameChanged(frame, control);
  // Only a new account or security reloads the row; reacting to other elements would discard the
  // limit being typed.
  if (Restoring() || (frame != frmTrdAcc && frame != frmAsset))
    return;
  const TKelRecord h =
      THoldingsManager::FindHolding(DovrManager(), frmTrdAcc->FirmID(), frmTrdAcc->TrdAccID(), frmAsset->AssetID());
  // The row's column is LIMITSELL, while the parameter sent and received is fLimitName. Without a
  // row the limit of the previous holding is emptied.
  InitNumberEdit(edLimit, h.IsValid() ? h.Value(QStringLiteral("LIMITSELL")) : QVariant());
  Check->setChecked(h.IsValid() && edLimit->Valid() && !edLimit->text().isEmpty());
  ShowSwitches();
  // The user's choice now: a holding arriving later changes nothing.
  fSwitchesShown = true;
}

bool TdlgTransSetHoldLimits::InputAccepted() const
{
  // With Check ticked, "100" passes and an empty edit is refused. Unticked, both pass, but text
  // that is not a valid number is still refused.
  const bool empty = edLimit->text().trimmed().isEmpty();
  const bool number = !empty && edLimit->Valid();
  return TdlgBaseTE::InputAccepted() && (Check->isChecked() ? number : empty || number);
}

void TdlgTransSetHoldLimits::GatherParams(TKelParams& params)
{
  TdlgBaseTE::GatherParams(params);
  // An empty or invalid edit removes the parameter, so a value already gathered by the base does
  // not go out. The three flags below are sent either way, as Yes or No.
  if (edLimit->Valid() && !edLimit->text().trimmed().isEmpty())
    params.Put(fLimitName, edLimit->AsInteger());
  else
    params.Delete(fLimitName);
  params.Put(QStringLiteral("LIMITSELLSET"), YesNo(Check->isChecked()));
  params.Put(QStringLiteral("SOFTLIMITSELL"), YesNo(SoftLimit->isChecked()));
  params.Put(QStringLiteral("ALLOWBREACHSELL"), YesNo(AllowBreach->isChecked()));
}
