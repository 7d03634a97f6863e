/*
 * Lets the user pick a trader from the USERS table, narrowed by firm and status.
 * InitializeControls builds the filtered view, SetFirmID changes the firm it reads, and the chosen
 * USERID travels through DisplayParams and GatherParams.
 */
#include "krTransElemTraderFrame.h"

#include "krBaseTransaction.h"
#include "krTableLoads.h"

#include <QHBoxLayout>
#include <QLabel>

TfrmTransElemTrader::TfrmTransElemTrader(QObject* owner) : TfrmBaseTransElem(owner)
{
  setObjectName(QStringLiteral("frmTrader"));
  SetParamName(QStringLiteral("TRADERID"));
  auto* l = new QHBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  auto* caption = new QLabel(QStringLiteral("Trader:"), this);
  caption->setObjectName(QStringLiteral("lblTrader"));
  fUser = new TKelLookupCombo(this);
  fUser->setObjectName(QStringLiteral("lcTrader"));
  fUser->SetKeyField(QStringLiteral("USERID"));
  fUser->SetListFields(QStringLiteral("USERID;USERNAME"));
  caption->setBuddy(fUser);
  l->addWidget(caption);
  l->addWidget(fUser, 1);
  connect(fUser, &TKelLookupCombo::KeyChanged, this, [this] { NotifyChanged(fUser); });
}

// May be called before InitializeControls: the firm is then only stored, and the filter reads it
// once the view exists.
void TfrmTransElemTrader::SetFirmID(const QString& firm)
{
  if (firm == fFirm)
    return;
  fFirm = firm;
  if (fUser->ListSource())
    fUser->ListSource()->Refresh();
}

void TfrmTransElemTrader::InitializeControls()
{
  TdlgBaseTransaction* d = Dialog();
  if (!d)
    return;
  EnsureLoaded(d->DovrManager(), {QStringLiteral("USERS")});
  fUsers = d->Store() ? d->Store()->FindTable(QStringLiteral("USERS")) : nullptr;
  // USERID is the key of the view and the combo, so without that column the list stays unset.
  if (!fUsers || fUsers->ColumnIndex(QStringLiteral("USERID")) < 0)
    return;
  const int firmCol = fUsers->ColumnIndex(QStringLiteral("FIRMID"));
  const int statusCol = fUsers->ColumnIndex(QStringLiteral("STATUS"));
  // A missing column has index -1 and switches its test off. With firm F1, a row of F2 is dropped,
  // and a row of F1 stays if its status is null or "A".
  fUser->SetListSource(new TKelView(fUsers, QStringLiteral("USERID"),
                                    [this, firmCol, statusCol](const TKelRecord& r) {
                                      if (firmCol >= 0 && !fFirm.isEmpty() && r.AsString(firmCol) != fFirm)
                                        return false;
                                      return statusCol < 0 || r.Value(statusCol).isNull() ||
                                             r.AsString(statusCol) == QLatin1String("A");
                                    }),
                       true);
}

void TfrmTransElemTrader::FinalizeControls() { FreeKelLookup(fUser); }

void TfrmTransElemTrader::DisplayParams(const TKelParams& params)
{
  // A blank value clears the choice with a null key, while an absent parameter leaves the present
  // choice alone.
  if (params.Exists(ParamName()))
    fUser->SetKeyValue(params.AsString(ParamName()).trimmed().isEmpty() ? QVariant() : params.Get(ParamName()));
}

void TfrmTransElemTrader::GatherParams(TKelParams& params)
{
  // Deleted rather than skipped, so a trader already in params does not remain as a condition
  // after the choice is cleared.
  if (TraderID().isEmpty())
    params.Delete(ParamName());
  else
    params.Put(ParamName(), TraderID());
}
