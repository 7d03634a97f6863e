/*
 * Lets the user choose a firm, optionally limited to a clearing firm and those that clear through
 * it, and gives access to the chosen firm's settlement accounts. InitializeControls starts the
 * table loads, keeps the table pointers and calls Rebuild, which makes the firm list anew; a new
 * clearing firm does the same. Choosing or loading a firm calls the virtual FirmChanged, through
 * which descendants bring their own lists into line.
 */
#include "krTransElemFirmFrame.h"

#include "krQorConsts.h"
#include "krSettings.h"
#include "krTransElemHelpers_p.h"

#include <QHBoxLayout>
#include <QLabel>

using krTransElemHelpers::Ensure;
using krTransElemHelpers::SessionFirm;
using krTransElemHelpers::StoreOf;

TfrmTransElemFirm::TfrmTransElemFirm(QObject* owner) : TfrmBaseTransElem(owner)
{
  setObjectName(QStringLiteral("frmFirm"));
  SetParamName(kFirmId);
  auto* l = new QHBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  fCaption = new QLabel(QStringLiteral("Firm:"), this);
  fCaption->setObjectName(QStringLiteral("lblFirm"));
  fFirm = new TKelLookupCombo(this);
  fFirm->setObjectName(QStringLiteral("lcFirm"));
  fFirm->SetKeyField(kFirmId);
  fFirm->SetListFields(QStringLiteral("FIRMID;FIRMNAME"));
  fCaption->setBuddy(fFirm);
  l->addWidget(fCaption);
  l->addWidget(fFirm, 1);
  // FirmChanged runs first, so whoever hears the notification finds the lists that depend on the
  // firm already rebuilt.
  connect(fFirm, &TKelLookupCombo::KeyChanged, this, [this] {
    FirmChanged();
    NotifyChanged(fFirm);
  });
}

void TfrmTransElemFirm::SetFirmID(const QString& firm) { fFirm->SetKeyValue(firm); }

void TfrmTransElemFirm::SetClearingFirmID(const QString& firm)
{
  fClearing = firm;
  Rebuild();
}

// With clearing firm C1, C1 itself passes, and so does F1 if a TRDACC row holds FIRMID F1 and
// CLEARINGFIRMID C1; F2, whose accounts name C2, does not. Without the table or the column only
// the clearing firm passes. Each call scans the whole of TRDACC.
bool TfrmTransElemFirm::FirmAccepted(const TKelRecord& firm) const
{
  if (fClearing.isEmpty())
    return true;
  const QString id = firm.AsString(kFirmId);
  if (id == fClearing)
    return true;
  if (!fTrdAccs || fTrdAccs->ColumnIndex(QStringLiteral("CLEARINGFIRMID")) < 0)
    return false;
  bool clears = false;
  fTrdAccs->ForEachRow([&](const TKelRecord& r) {
    clears = clears || (r.AsString(kFirmId) == id && r.AsString(QStringLiteral("CLEARINGFIRMID")) == fClearing);
  });
  return clears;
}

void TfrmTransElemFirm::Rebuild()
{
  TKelStore* s = StoreOf(this);
  TKelTable* firms = s ? s->FindTable(QStringLiteral("FIRMS")) : nullptr;
  if (!firms)
    return;
  // The profile decides whether names or ids come first. The lookup's fields and the view's fields
  // switch together, and a table without FIRMNAME falls back to ids.
  const bool byName = ProfileFirmsByName() && firms->ColumnIndex(QStringLiteral("FIRMNAME")) >= 0;
  fFirm->SetListFields(byName ? QStringLiteral("FIRMNAME;FIRMID") : QStringLiteral("FIRMID;FIRMNAME"));
  fFirm->SetListSource(new TKelView(firms, byName ? QStringLiteral("FIRMNAME,FIRMID") : kFirmId,
                                    [this](const TKelRecord& r) { return FirmAccepted(r); }),
                       true);
}

void TfrmTransElemFirm::InitializeControls()
{
  for (const char* t : {"FIRMS", "TRDACC", "BANKACC"})
    Ensure(this, QLatin1String(t));
  TKelStore* s = StoreOf(this);
  // Both pointers are set before Rebuild, because its filter reads fTrdAccs.
  fBankAccs = s ? s->FindTable(QStringLiteral("BANKACC")) : nullptr;
  fTrdAccs = s ? s->FindTable(QStringLiteral("TRDACC")) : nullptr;
  Rebuild();
}

void TfrmTransElemFirm::FinalizeControls() { FreeKelLookup(fFirm); }

QList<TKelRecord> TfrmTransElemFirm::BankAccounts() const
{
  QList<TKelRecord> out;
  const QString firm = FirmID();
  if (fBankAccs && !firm.isEmpty() && fBankAccs->ColumnIndex(kFirmId) >= 0)
    fBankAccs->ForEachRow([&](const TKelRecord& r) {
      if (r.AsString(kFirmId) == firm)
        out << r;
    });
  return out;
}

void TfrmTransElemFirm::ResizeAndAdjustRest(bool visible)
{
  setVisible(visible);
  // Layouts close the gap; the dialog shrinks (or grows) to what is left.
  if (QWidget* w = window()) {
    // Activating the layout first makes it take in the hidden or shown frame, so that adjustSize
    // works from the new size.
    if (w->layout())
      w->layout()->activate();
    w->adjustSize();
  }
}

void TfrmTransElemFirm::DisplayParams(const TKelParams& params)
{
  QString firm = params.AsString(ParamName());
  // An empty parameter falls back to the clearing firm, or to the session's firm when no clearing
  // firm is set.
  if (firm.isEmpty())
    firm = fClearing.isEmpty() ? SessionFirm(this) : fClearing;
  fFirm->SetKeyValue(firm);
  FirmChanged();  // signals are blocked while loading; the frame's own state follows anyway
}

void TfrmTransElemFirm::GatherParams(TKelParams& params)
{
  if (!FirmID().isEmpty())
    params.Put(ParamName(), FirmID());
}

bool TfrmTransElemFirm::InputAccepted() const { return ValueMode() == vmDisabled || !FirmID().isEmpty(); }

// Empty on purpose for descendants to override; it is called for the user's choice and again at
// the end of DisplayParams.
void TfrmTransElemFirm::FirmChanged() {}
