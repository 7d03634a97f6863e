/*
 * Adds a trading-account lookup under the firm line and keeps its list in step with the chosen
 * firm. The account list is built for one firm at a time, so a change of firm, a new condition or
 * initialization goes through RebuildAccounts. Loading and gathering handle the firm first and the
 * account after it.
 */
#include "krTransElemFirmTrdAccFrame.h"

#include "krQorConsts.h"
#include "krTransElemHelpers_p.h"

#include <QGridLayout>
#include <QLabel>

using krTransElemHelpers::DialogTable;

TfrmTransElemFirmTrdAcc::TfrmTransElemFirmTrdAcc(QObject* owner) : TfrmTransElemFirm(owner)
{
  setObjectName(QStringLiteral("frmTrdAcc"));
  // The firm line above, the account line under it.
  delete layout();
  // A widget holds one layout, so the base's row has to be gone before the grid is set. Deleting a
  // layout leaves its widgets alive: the caption and the lookup are still children of the frame
  // and are placed again here.
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->addWidget(Caption(), 0, 0);
  grid->addWidget(lcFirm(), 0, 1);
  fTrdAccCaption = new QLabel(QStringLiteral("Trading account:"), this);
  fTrdAccCaption->setObjectName(QStringLiteral("lblTrdAcc"));
  fTrdAcc = new TKelLookupCombo(this);
  fTrdAcc->setObjectName(QStringLiteral("lcTrdAcc"));
  fTrdAcc->SetKeyField(kTrdAccId);
  fTrdAcc->SetListFields(QStringLiteral("TRDACCID;DESCRIPTION"));
  fTrdAccCaption->setBuddy(fTrdAcc);
  grid->addWidget(fTrdAccCaption, 1, 0);
  grid->addWidget(fTrdAcc, 1, 1);
  grid->setColumnStretch(1, 1);
  connect(fTrdAcc, &TKelLookupCombo::KeyChanged, this, [this] { NotifyChanged(fTrdAcc); });
}

QString TfrmTransElemFirmTrdAcc::TrdAccID() const { return VarToStr(fTrdAcc->KeyValue()); }

void TfrmTransElemFirmTrdAcc::SetAccountsCondition(TAccept accept)
{
  fAccept = std::move(accept);
  RebuildAccounts();
}

void TfrmTransElemFirmTrdAcc::SetAccountFields(const QString& fields) { fTrdAcc->SetListFields(fields); }

void TfrmTransElemFirmTrdAcc::ShowFirm(bool shown)
{
  // Kept in its own flag, because a widget's isVisible also depends on whether its parents are
  // shown.
  fFirmShown = shown;
  Caption()->setVisible(shown);
  lcFirm()->setVisible(shown);
}

void TfrmTransElemFirmTrdAcc::InitializeControls()
{
  TfrmTransElemFirm::InitializeControls();
  RebuildAccounts();
}

void TfrmTransElemFirmTrdAcc::FinalizeControls()
{
  FreeKelLookup(fTrdAcc);
  TfrmTransElemFirm::FinalizeControls();
}

void TfrmTransElemFirmTrdAcc::RebuildAccounts()
{
  TKelTable* t = DialogTable(this, QStringLiteral("TRDACC"));
  if (!t || t->ColumnIndex(kTrdAccId) < 0)
    return;
  // Firm and condition are copied into the filter, so the finished view does not follow later
  // changes; FirmChanged and SetAccountsCondition must build a new one.
  const QString firm = FirmID();
  const bool byFirm = t->ColumnIndex(kFirmId) >= 0;
  TAccept accept = fAccept;
  // A key asked for before the list is kept and chosen once its row is listed.
  const QVariant key = fTrdAcc->KeyValue();
  fTrdAcc->SetListSource(new TKelView(t, kTrdAccId,
                                      [firm, byFirm, accept](const TKelRecord& r) {
                                        // For firm F1, a row with FIRMID F1 is listed if the
                                        // condition, when there is one, accepts it. A table
                                        // without FIRMID is narrowed by the condition alone.
                                        return (!byFirm || r.AsString(kFirmId) == firm) && (!accept || accept(r));
                                      }),
                         true);
  if (key.isValid())
    fTrdAcc->SetKeyValue(key);
}

void TfrmTransElemFirmTrdAcc::FirmChanged()
{
  TfrmTransElemFirm::FirmChanged();
  RebuildAccounts();
}

void TfrmTransElemFirmTrdAcc::DisplayParams(const TKelParams& params)
{
  // The base sets the firm and thereby rebuilds the accounts; the account key comes after that, so
  // it is set on the right firm's list.
  TfrmTransElemFirm::DisplayParams(params);
  if (params.Exists(kTrdAccId) && !VarIsClear(params.Get(kTrdAccId)))
    fTrdAcc->SetKeyValue(params.Get(kTrdAccId));
}

void TfrmTransElemFirmTrdAcc::GatherParams(TKelParams& params)
{
  TfrmTransElemFirm::GatherParams(params);
  // Unlike the firm, the account is put even when empty, which overwrites an account gathered
  // earlier.
  params.Put(kTrdAccId, TrdAccID());
}

bool TfrmTransElemFirmTrdAcc::InputAccepted() const
{
  // Both the firm and the account must be chosen, unless the frame is disabled.
  return TfrmTransElemFirm::InputAccepted() && (ValueMode() == vmDisabled || !TrdAccID().isEmpty());
}
