/*
 * Offers the counterparty firms in a lookup and carries the chosen one to and from the parameters.
 * InitializeControls starts the load of FIRMS and then builds a view whose filter calls back into
 * the frame. A changed mask or board therefore needs just a refresh of that view, not a new one.
 */
#include "krTransElemCpFirmFrame.h"

#include "krFrameworkServices.h"
#include "krQorConsts.h"
#include "krTransElemHelpers_p.h"

#include <QHBoxLayout>
#include <QLabel>

using krTransElemHelpers::Ensure;
using krTransElemHelpers::StoreOf;

TfrmTransElemCpFirm::TfrmTransElemCpFirm(QObject* owner) : TfrmBaseTransElem(owner)
{
  setObjectName(QStringLiteral("frmCpFirm"));
  SetParamName(QStringLiteral("CPFIRMID"));
  auto* l = new QHBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  auto* caption = new QLabel(QStringLiteral("Counterparty:"), this);
  caption->setObjectName(QStringLiteral("lblCpFirm"));
  fFirm = new TKelLookupCombo(this);
  fFirm->setObjectName(QStringLiteral("lcCpFirm"));
  fFirm->SetKeyField(kFirmId);
  fFirm->SetListFields(QStringLiteral("FIRMID;FIRMNAME"));
  caption->setBuddy(fFirm);
  l->addWidget(caption);
  l->addWidget(fFirm, 1);
  connect(fFirm, &TKelLookupCombo::KeyChanged, this, [this] { NotifyChanged(fFirm); });
}

// The mask and TYPE are bit sets, and one shared bit is enough: with mask 6, a firm of TYPE 4 is
// listed (6 & 4 = 4) and one of TYPE 1 is not (6 & 1 = 0). A table without a TYPE column is not
// filtered.
bool TfrmTransElemCpFirm::ValueSetFilter(const TKelRecord& firm) const
{
  const qint32 mask = FirmTypeMask();
  if (mask == 0 || firm.Table()->ColumnIndex(QStringLiteral("TYPE")) < 0)
    return true;
  return (firm.Value(QStringLiteral("TYPE")).toLongLong() & mask) != 0;
}

// A stored 0 stands for the default mask, so setting 0 goes back to the default.
qint32 TfrmTransElemCpFirm::FirmTypeMask() const { return fFirmTypeMask ? fFirmTypeMask : DefaultCpFirmTypeMask; }

void TfrmTransElemCpFirm::SetFirmTypeMask(qint32 mask)
{
  if (mask == fFirmTypeMask)
    return;
  fFirmTypeMask = mask;
  RefreshList();
}

void TfrmTransElemCpFirm::InitLookup()
{
  TKelStore* s = StoreOf(this);
  TKelTable* firms = s ? s->FindTable(QStringLiteral("FIRMS")) : nullptr;
  // The filter captures the frame itself and calls the virtual ValueSetFilter, so a descendant's
  // override and the current mask both apply at the next refresh.
  if (firms)
    fFirm->SetListSource(new TKelView(firms, kFirmId, [this](const TKelRecord& r) { return ValueSetFilter(r); }), true);
}

void TfrmTransElemCpFirm::RefreshList()
{
  if (fFirm->ListSource())
    fFirm->ListSource()->Refresh();
}

void TfrmTransElemCpFirm::InitializeControls()
{
  Ensure(this, QStringLiteral("FIRMS"));
  InitLookup();
}

void TfrmTransElemCpFirm::FinalizeControls() { FreeKelLookup(fFirm); }

void TfrmTransElemCpFirm::BoardChanged(const TKelRecord&) { RefreshList(); }

void TfrmTransElemCpFirm::DisplayParams(const TKelParams& params)
{
  if (params.Exists(ParamName()))
    fFirm->SetKeyValue(params.Get(ParamName()));
}

// With no firm chosen the parameter is left as it was, not cleared.
void TfrmTransElemCpFirm::GatherParams(TKelParams& params)
{
  if (!FirmID().isEmpty())
    params.Put(ParamName(), FirmID());
}

bool TfrmTransElemCpFirm::InputAccepted() const { return ValueMode() == vmDisabled || !FirmID().isEmpty(); }
