/*
 * Lets the user choose a settle code from a combo fed by the per-security code table or, failing
 * that, the market table. InitializeControls builds a filtered view, SecurityChanged stores the
 * security and refreshes that view, and GatherParams writes the chosen code. The code from the
 * opening parameters is kept so that it can be selected once its row appears.
 */
#include "krTransElemSettleCodeFrame.h"

#include "krDovrManager.h"
#include "krQorConsts.h"
#include "krSettleCodeService.h"
#include "krTableLoads.h"
#include "krTransElemHelpers_p.h"

#include <QHBoxLayout>
#include <QLabel>

using krTransElemHelpers::Has;
using krTransElemHelpers::ManagerOf;

TfrmTransElemSettleCode::TfrmTransElemSettleCode(QObject* owner) : TfrmBaseTransElem(owner)
{
  setObjectName(QStringLiteral("frmSettleCode"));
  SetParamName(kSettleCode);
  QHBoxLayout* l = FrameRow(this);
  auto* caption = new QLabel(QStringLiteral("Settle code:"), this);
  caption->setObjectName(QStringLiteral("lblSettleCode"));
  fCombo = new TKelLookupCombo(this);
  fCombo->setObjectName(QStringLiteral("lcSettleCode"));
  fCombo->SetKeyField(kSettleCode);
  fCombo->SetListFields(QStringLiteral("SETTLECODE;SETTLEDATE;SETTLEDATE1;DESCRIPTION"));
  caption->setBuddy(fCombo);
  l->addWidget(caption);
  l->addWidget(fCombo, 1);
  connect(fCombo, &TKelLookupCombo::KeyChanged, this, [this] { NotifyChanged(fCombo); });
}

// The filter reads fSecurity at each call, so a new security takes effect only after the view is
// refreshed.
bool TfrmTransElemSettleCode::Accepts(const TKelRecord& row) const
{
  if (row.Table()->Name().compare(TSettleCodeService::kSecTable, Qt::CaseInsensitive) != 0)
    return true;
  const TKelRecord sec = fSecurity.IsValid() ? fSecurity.Record() : TKelRecord();
  return sec.IsValid() && row.AsString(QStringLiteral("SECBOARD")) == sec.AsString(QStringLiteral("SECBOARD")) &&
         row.AsString(QStringLiteral("SECCODE")) == sec.AsString(QStringLiteral("SECCODE"));
}

void TfrmTransElemSettleCode::InitializeControls()
{
  TDovrManager* m = ManagerOf(this);
  if (m && !m->Client()->FindTable(TSettleCodeService::kSecTable))
    EnsureLoaded(m, {TSettleCodeService::kMarketTable});
  if (TKelTable* t = TSettleCodeService::CodeTable(m))
    fCombo->SetListSource(new TKelView(t, kSettleCode, [this](const TKelRecord& r) { return Accepts(r); }), true);
}

// Releases the view whose filter points back to this frame.
void TfrmTransElemSettleCode::FinalizeControls() { FreeKelLookup(fCombo); }

QDate TfrmTransElemSettleCode::SettleDate() const
{
  const TKelRecord sec = fSecurity.IsValid() ? fSecurity.Record() : TKelRecord();
  return TSettleCodeService::SettleDate(ManagerOf(this), sec, SettleCode());
}

// The order matters: store the handle, request the codes, refresh the list, and only then test for
// a current row. If T1 is chosen and the new security has T1 too, it stays; otherwise the asked
// code is set, or the security's own if none was asked.
void TfrmTransElemSettleCode::SecurityChanged(const TKelRecord& security, qint64)
{
  fSecurity = security.IsValid() ? security.Handle() : TKelRowHandle();
  if (security.IsValid())
    TSettleCodeService::PrepareSettleCodes(ManagerOf(this), security.AsString(QStringLiteral("SECBOARD")),
                                           security.AsString(QStringLiteral("SECCODE")));
  if (fCombo->ListSource())
    fCombo->ListSource()->Refresh();
  // The asked code first, else the security's own.
  if (!fCombo->HasCurrent()) {
    const QString own = Has(security, kSettleCode) ? security.AsString(kSettleCode) : QString();
    fCombo->SetKeyValue(fAsked.isEmpty() ? own : fAsked);
  }
}

void TfrmTransElemSettleCode::DisplayParams(const TKelParams& params)
{
  if (params.Exists(ParamName())) {
    fAsked = params.AsString(ParamName());
    fCombo->SetKeyValue(fAsked);
  }
}

// With no code chosen, a value already in params is left as it is.
void TfrmTransElemSettleCode::GatherParams(TKelParams& params)
{
  if (!SettleCode().isEmpty())
    params.Put(ParamName(), SettleCode());
}

// A disabled frame never blocks the dialog; otherwise the key must match a row of the list.
bool TfrmTransElemSettleCode::InputAccepted() const { return ValueMode() == vmDisabled || fCombo->HasCurrent(); }
