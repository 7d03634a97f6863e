/*
 * Lets the user pick a trading account and a security from two lookups and exchanges them as
 * parameters. Conditions collected in fSecurityParams feed a filter that the security list's view
 * consults for each row through AcceptSecurity. InitializeControls builds the filter and both
 * lists, and FinalizeControls releases them.
 */
#include "krTransElemTrdAccSecFrame.h"
#include "krQorConsts.h"

#include "krBaseTransElem.h"
#include "krBaseTransaction.h"
#include "krClassRegistry.h"
#include "krDovrManager.h"
#include "krTableLoads.h"

#include <QGridLayout>
#include <QLabel>

namespace {
}  // namespace

TfrmTransElemTrdAccSec::TfrmTransElemTrdAccSec(QObject* owner) : TfrmBaseTransElem(owner)
{
  setObjectName(QStringLiteral("frmTrdAccSec"));
  auto* g = new QGridLayout(this);
  g->setContentsMargins(0, 0, 0, 0);
  fAccount = new QLabel(QStringLiteral("Trading account:"), this);
  fAccount->setObjectName(QStringLiteral("Account"));
  fSecCode = new QLabel(QStringLiteral("Security:"), this);
  fSecCode->setObjectName(QStringLiteral("SecCode"));
  fTrdAcc = new TKelLookupCombo(this);
  fTrdAcc->setObjectName(QStringLiteral("lcTrdAcc"));
  fTrdAcc->SetKeyField(kTrdAccId);
  fTrdAcc->SetListFields(QStringLiteral("TRDACCID;DESCRIPTION"));
  fSec = new TKelLookupCombo(this);
  fSec->setObjectName(QStringLiteral("lcSec"));
  fSec->SetKeyField(kSecCode);
  fSec->SetListFields(QStringLiteral("SHORTNAME;SECCODE"));
  fAccount->setBuddy(fTrdAcc);
  fSecCode->setBuddy(fSec);
  g->addWidget(fAccount, 0, 0);
  g->addWidget(fTrdAcc, 0, 1);
  g->addWidget(fSecCode, 1, 0);
  g->addWidget(fSec, 1, 1);
  g->setColumnStretch(1, 1);
  // Either lookup reports its own key change, so the receiver can tell which one moved.
  connect(fTrdAcc, &TKelLookupCombo::KeyChanged, this, [this] { NotifyChanged(fTrdAcc); });
  connect(fSec, &TKelLookupCombo::KeyChanged, this, [this] { NotifyChanged(fSec); });
}

TfrmTransElemTrdAccSec::~TfrmTransElemTrdAccSec() = default;

// May be called before InitializeControls: the condition waits in fSecurityParams and is taken up
// when the filter is built.
void TfrmTransElemTrdAccSec::AddSecurityCondition(const QString& column, const QVariant& value, TKelRelation relation)
{
  fSecurityParams.Put(column, value).SetRelation(relation);
  SecurityFilterChanged();
}

void TfrmTransElemTrdAccSec::SecurityFilterChanged()
{
  // Without a filter there is no list to narrow yet. Otherwise the filter is set up first and the
  // view refreshed second, because the refresh has to test rows against the new conditions.
  if (!fSecurityFilter)
    return;
  fSecurityFilter->Setup(fSecurityParams);
  if (fSec->ListSource())
    fSec->ListSource()->Refresh();
}

bool TfrmTransElemTrdAccSec::AcceptSecurity(const TKelRecord& row) const
{
  // With no filter, or one that is not active, every security is accepted.
  return !fSecurityFilter || !fSecurityFilter->Active() || fSecurityFilter->Match(row);
}

void TfrmTransElemTrdAccSec::InitializeControls()
{
  TdlgBaseTransaction* d = Dialog();
  if (!d || !d->Store())
    return;
  TKelTable* secs = d->Store()->FindTable(QStringLiteral("SECURITIES"));
  if (secs) {
    // Created before the view, whose row test reads it. Conditions added earlier are already in
    // fSecurityParams.
    fSecurityFilter = std::make_unique<TParamsFilter>(secs, fSecurityParams);
    fSec->SetListSource(
        new TKelView(secs, QStringLiteral("SHORTNAME"), [this](const TKelRecord& r) { return AcceptSecurity(r); }),
        true);
  }
  // The accounts are requested before their table is looked up; the securities table above is used
  // as it stands.
  EnsureLoaded(d->DovrManager(), {QStringLiteral("TRDACC")});
  if (TKelTable* accs = d->Store()->FindTable(QStringLiteral("TRDACC")))
    fTrdAcc->SetListSource(new TKelView(accs, QStringLiteral("TRDACCID,FIRMID")), true);
}

void TfrmTransElemTrdAccSec::FinalizeControls()
{
  // The lookups go before the filter, since the security view's row test depends on it.
  // fSecurityParams is kept, so a later InitializeControls starts with the same conditions.
  FreeKelLookup(fTrdAcc);
  FreeKelLookup(fSec);
  fSecurityFilter.reset();
}

void TfrmTransElemTrdAccSec::DisplayParams(const TKelParams& params)
{
  // A parameter that is absent leaves its lookup's current choice alone.
  if (params.Exists(kTrdAccId))
    fTrdAcc->SetKeyValue(params.Get(kTrdAccId));
  if (params.Exists(kSecCode))
    fSec->SetKeyValue(params.Get(kSecCode));
}

void TfrmTransElemTrdAccSec::GatherParams(TKelParams& params)
{
  // Both values are put as text whether or not a row is chosen; requiring a choice is left to
  // InputAccepted.
  params.Put(kTrdAccId, VarToStr(fTrdAcc->KeyValue()));
  params.Put(kSecCode, VarToStr(fSec->KeyValue()));
}

// Both lookups need a current row; one alone is not enough.
bool TfrmTransElemTrdAccSec::InputAccepted() const { return fTrdAcc->HasCurrent() && fSec->HasCurrent(); }
