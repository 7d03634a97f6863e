/*
 * Two lookup frames for transaction dialogs, one choosing an asset and the other a bank account.
 * Each constructor builds a label and a combo and passes key changes on to NotifyChanged.
 * InitializeControls later loads the table through the dialog's manager and gives the combo a view
 * of it, and DisplayParams and GatherParams carry the key in and out of the parameters. The asset
 * frame also keeps a parameter filter, which its view consults through AcceptAsset.
 */
#include "cuAdminFrames.h"
#include "krQorConsts.h"

#include "krBaseTransaction.h"
#include "krTableLoads.h"
#include "krTransElemSec.h"
#include "krTranslator.h"
#include "qwLookup.h"
#include "qwVariant.h"

#include <QHBoxLayout>
#include <QLabel>

#include <algorithm>

namespace {

QHBoxLayout* Line(QWidget* frame, QLabel* label, QWidget* control)
{
  auto* l = new QHBoxLayout(frame);
  l->setContentsMargins(0, 0, 0, 0);
  label->setBuddy(control);
  l->addWidget(label);
  l->addWidget(control, 1);
  return l;
}
}  // namespace

// ---- TfrmTransElemAsset ---------------------------------------------------------------------------------------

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
  Line(this, fLabel, fAsset);
  connect(fAsset, &TKelLookupCombo::KeyChanged, this, [this] { NotifyChanged(fAsset); });
}

TfrmTransElemAsset::~TfrmTransElemAsset() = default;

QString TfrmTransElemAsset::AssetID() const { return VarToStr(fAsset->KeyValue()); }

// May be called before or after InitializeControls: the copy kept here is what the filter is later
// built from, and once the filter exists the new conditions take effect at once.
void TfrmTransElemAsset::SetAssetParams(const TKelParams& params)
{
  fAssetParams = params;
  AssetFilterChanged();
}

bool TfrmTransElemAsset::AcceptAsset(const TKelRecord& row) const
{
  // No filter, or an inactive one, lets the row through; the view's predicate calls this, so it
  // has to answer while no filter exists.
  return !fAssetFilter || !fAssetFilter->Active() || fAssetFilter->Match(row);
}

void TfrmTransElemAsset::AssetFilterChanged()
{
  if (!fAssetFilter)
    return;  // kept for the initialisation
  // The filter is set up before the view refreshes, because the view's predicate reads it.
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
  // RISK_ASSETS is preferred where the store has it, so a store with both tables lists RISK_ASSETS
  // and ASSETS is not asked for.
  const QString name =
      s->FindTable(QStringLiteral("RISK_ASSETS")) ? QStringLiteral("RISK_ASSETS") : QStringLiteral("ASSETS");
  EnsureLoaded(d->DovrManager(), {name});
  fTable = s->FindTable(name);
  if (!fTable)
    throw EKelError(QStringLiteral("Table %1 not found").arg(name));
  // The filter is made before the view whose lambda reads it, and FinalizeControls drops it after
  // the lookup has been released.
  fAssetFilter = std::make_unique<TParamsFilter>(fTable, fAssetParams);
  fAsset->SetListSource(
      new TKelView(fTable, QStringLiteral("ASSET"), [this](const TKelRecord& r) { return AcceptAsset(r); }), true);
}

void TfrmTransElemAsset::FinalizeControls()
{
  FreeKelLookup(fAsset);
  fAssetFilter.reset();
}

void TfrmTransElemAsset::DisplayParams(const TKelParams& params)
{
  if (params.Exists(ParamName()))
    fAsset->SetKeyValue(params.Get(ParamName()));
}

void TfrmTransElemAsset::GatherParams(TKelParams& params) { params.Put(ParamName(), fAsset->KeyValue()); }

bool TfrmTransElemAsset::InputAccepted() const { return !AssetID().isEmpty(); }

// ---- TfrmTransElemBankAcc -------------------------------------------------------------------------------------

TfrmTransElemBankAcc::TfrmTransElemBankAcc(QObject* owner) : TfrmBaseTransElem(owner)
{
  setObjectName(QStringLiteral("frmBankAcc"));
  SetParamName(kBankAccId);
  fLabel = new QLabel(Translator().Expand(QStringLiteral("${Bankacc} account:")), this);
  fLabel->setObjectName(QStringLiteral("BankAcc"));
  fBankAcc = new TKelLookupCombo(this);
  fBankAcc->setObjectName(QStringLiteral("lcBankAcc"));
  fBankAcc->SetKeyField(kBankAccId);
  Line(this, fLabel, fBankAcc);
  connect(fBankAcc, &TKelLookupCombo::KeyChanged, this, [this] { NotifyChanged(fBankAcc); });
}

QString TfrmTransElemBankAcc::BankAccID() const { return VarToStr(fBankAcc->KeyValue()); }

QString TfrmTransElemBankAcc::CurrentFirmID() const
{
  const TKelRecord r = fBankAcc->CurrentRecord();
  // With no row selected, or in a table without a FIRMID column, the answer is an empty string.
  return r.IsValid() && r.Table()->ColumnIndex(QStringLiteral("FIRMID")) >= 0 ? r.AsString(QStringLiteral("FIRMID"))
                                                                              : QString();
}

void TfrmTransElemBankAcc::InitializeControls()
{
  // In a dialog that is not a TdlgBaseTE the cast gives null, and the combo is left without a
  // list.
  auto* d = qobject_cast<TdlgBaseTE*>(Dialog());
  TKelStore* s = d ? d->Store() : nullptr;
  if (!s)
    return;
  EnsureLoaded(d->DovrManager(), {QStringLiteral("BANKACC")});
  TKelTable* t = s->FindTable(QStringLiteral("BANKACC"));
  if (!t)
    throw EKelError(QStringLiteral("Table BANKACC not found"));
  // The optional columns are added when the table has them: a non-administrator with both gets
  // "BANKACCID;BANKACCTYPE.TEXT;DESCRIPTION".
  QString fields = QStringLiteral("BANKACCID");
  if (d->IsAdministrator()) {
    fields += QStringLiteral(";FIRMID.TEXT;FIRMID");
  } else {
    if (t->ColumnIndex(QStringLiteral("BANKACCTYPE.TEXT")) >= 0 || t->ColumnIndex(QStringLiteral("BANKACCTYPE")) >= 0)
      fields += t->ColumnIndex(QStringLiteral("BANKACCTYPE.TEXT")) >= 0 ? QStringLiteral(";BANKACCTYPE.TEXT")
                                                                        : QStringLiteral(";BANKACCTYPE");
    if (t->ColumnIndex(QStringLiteral("DESCRIPTION")) >= 0)
      fields += QStringLiteral(";DESCRIPTION");
  }
  fBankAcc->SetListFields(fields);
  auto* view = new TKelView(t, kBankAccId);
  fBankAcc->SetListSource(view, true);
  // Three accounts still give a drop-down of 8 rows, while 20 accounts give 20.
  fBankAcc->SetDropDownCount(std::max(8, view->Count()));
}

void TfrmTransElemBankAcc::FinalizeControls() { FreeKelLookup(fBankAcc); }

void TfrmTransElemBankAcc::DisplayParams(const TKelParams& params)
{
  if (params.Exists(kBankAccId))
    fBankAcc->SetKeyValue(params.Get(kBankAccId));
}

void TfrmTransElemBankAcc::GatherParams(TKelParams& params) { params.Put(kBankAccId, fBankAcc->KeyValue()); }

bool TfrmTransElemBankAcc::InputAccepted() const { return !BankAccID().isEmpty(); }
