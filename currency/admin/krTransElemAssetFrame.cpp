/*
 * Offers a lookup of assets and hands the chosen key to the dialog's parameters.
 * InitializeControls picks the table, builds the filter and then the view, whose row test goes
 * through AcceptAsset to that filter. Conditions may be given before or after this: SetAssetParams
 * stores them, and they reach the filter either when it is built or at once through
 * AssetFilterChanged.
 */
#include "krTransElemAssetFrame.h"

#include "cuAdminFields.h"
#include "krBaseTransaction.h"
#include "krTableLoads.h"
#include "qwLookup.h"
#include "qwVariant.h"

#include <QHBoxLayout>
#include <QLabel>

TfrmTransElemAsset::TfrmTransElemAsset(QObject* owner) : TfrmBaseTransElem(owner)
{
  setObjectName(QStringLiteral("frmAsset"));
  SetParamName(QStringLiteral("ASSET"));
  fLabel = new QLabel(QStringLiteral("Asset:"), this);
  fLabel->setObjectName(QStringLiteral("Asset"));
  fAsset = new TKelLookupCombo(this);
  fAsset->setObjectName(QStringLiteral("lcAsset"));
  fAsset->SetKeyField(QStringLiteral("ASSET"));
  fAsset->SetListFields(QStringLiteral("SHORTNAME;ASSET"));
  krAdmin::LabelledLine(this, fLabel, fAsset);
  connect(fAsset, &TKelLookupCombo::KeyChanged, this, [this] { NotifyChanged(fAsset); });
}

TfrmTransElemAsset::~TfrmTransElemAsset() = default;

QString TfrmTransElemAsset::AssetID() const { return VarToStr(fAsset->KeyValue()); }

void TfrmTransElemAsset::SetAssetParams(const TKelParams& params)
{
  fAssetParams = params;
  AssetFilterChanged();
}

bool TfrmTransElemAsset::AcceptAsset(const TKelRecord& row) const
{
  // With no filter, or one that is not active, each row is listed.
  return !fAssetFilter || !fAssetFilter->Active() || fAssetFilter->Match(row);
}

void TfrmTransElemAsset::AssetFilterChanged()
{
  if (!fAssetFilter)
    return;  // kept for the initialisation
  // The filter takes the new conditions before the view refreshes, because the refresh tests the
  // rows against it.
  fAssetFilter->Setup(fAssetParams);
  if (TKelView* v = fAsset->ListSource())
    v->Refresh();
}

void TfrmTransElemAsset::InitializeControls()
{
  TdlgBaseTransaction* d = Dialog();
  TKelStore* s = d ? d->Store() : nullptr;
  if (!s)
    return;
  const QString name =
      s->FindTable(QStringLiteral("RISK_ASSETS")) ? QStringLiteral("RISK_ASSETS") : QStringLiteral("ASSETS");
  EnsureLoaded(d->DovrManager(), {name});
  fTable = s->FindTable(name);
  if (!fTable)
    throw EKelError(QStringLiteral("Table %1 not found").arg(name));
  // Made before the view below, whose row test relies on it.
  fAssetFilter = std::make_unique<TParamsFilter>(fTable, fAssetParams);
  fAsset->SetListSource(
      new TKelView(fTable, QStringLiteral("ASSET"), [this](const TKelRecord& r) { return AcceptAsset(r); }), true);
}

void TfrmTransElemAsset::FinalizeControls()
{
  // The lookup lets go of its list first, as the view's row test still uses the filter.
  FreeKelLookup(fAsset);
  fAssetFilter.reset();
}

void TfrmTransElemAsset::DisplayParams(const TKelParams& params)
{
  // Without the parameter the present choice stays as it is.
  if (params.Exists(ParamName()))
    fAsset->SetKeyValue(params.Get(ParamName()));
}

void TfrmTransElemAsset::GatherParams(TKelParams& params) { params.Put(ParamName(), fAsset->KeyValue()); }

bool TfrmTransElemAsset::InputAccepted() const { return !AssetID().isEmpty(); }
