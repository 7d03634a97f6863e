/*
 * Offers the settlement accounts of the dialog's BANKACC table in a lookup combo, narrowed to one
 * firm. Rebuild creates the filtered list, both when the controls are initialized and when
 * SetFirmID brings a different firm. The chosen key is read from and written to the parameters
 * under ParamName().
 */
#include "krTransElemBankAccIdFrame.h"

#include "krQorConsts.h"
#include "krTransElemHelpers_p.h"

#include <QHBoxLayout>
#include <QLabel>

using krTransElemHelpers::DialogTable;

TfrmTransElemBankAccId::TfrmTransElemBankAccId(QObject* owner) : TfrmBaseTransElem(owner)
{
  setObjectName(QStringLiteral("frmBankAccId"));
  SetParamName(kBankAccId);
  auto* l = new QHBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  auto* caption = new QLabel(QStringLiteral("Settlement account:"), this);
  caption->setObjectName(QStringLiteral("BankAcc"));
  fBankAcc = new TKelLookupCombo(this);
  fBankAcc->setObjectName(QStringLiteral("lcBankAcc"));
  fBankAcc->SetKeyField(kBankAccId);
  fBankAcc->SetListFields(QStringLiteral("BANKACCID"));
  caption->setBuddy(fBankAcc);
  l->addWidget(caption);
  l->addWidget(fBankAcc, 1);
  connect(fBankAcc, &TKelLookupCombo::KeyChanged, this, [this] { NotifyChanged(fBankAcc); });
}

QString TfrmTransElemBankAccId::BankAccID() const { return VarToStr(fBankAcc->KeyValue()); }

void TfrmTransElemBankAccId::SetFirmID(const QString& firm)
{
  if (firm == fFirm)
    return;
  // Stored before the rebuild, since Rebuild copies it into the filter. If the table is not found
  // yet, a later InitializeControls still applies this firm.
  fFirm = firm;
  Rebuild();
}

void TfrmTransElemBankAccId::Rebuild()
{
  TKelTable* t = DialogTable(this, QStringLiteral("BANKACC"));
  if (!t || t->ColumnIndex(kBankAccId) < 0)
    return;
  const QString firm = fFirm;
  // Without a firm column the filter cannot tell firms apart and lets every account through.
  const bool byFirm = t->ColumnIndex(kFirmId) >= 0;
  // Read before the list source is replaced, so that the choice can be put back afterwards.
  const QVariant key = fBankAcc->KeyValue();
  fBankAcc->SetListSource(new TKelView(t, kBankAccId,
                                       [firm, byFirm](const TKelRecord& r) {
                                         return firm.isEmpty() || !byFirm || r.AsString(kFirmId) == firm;
                                       }),
                          true);
  if (key.isValid())
    fBankAcc->SetKeyValue(key);
}

void TfrmTransElemBankAccId::InitializeControls() { Rebuild(); }

void TfrmTransElemBankAccId::FinalizeControls() { FreeKelLookup(fBankAcc); }

void TfrmTransElemBankAccId::DisplayParams(const TKelParams& params)
{
  // A missing or clear parameter leaves the present choice alone instead of emptying it.
  if (params.Exists(ParamName()) && !VarIsClear(params.Get(ParamName())))
    fBankAcc->SetKeyValue(params.Get(ParamName()));
}

void TfrmTransElemBankAccId::GatherParams(TKelParams& params) { params.Put(ParamName(), BankAccID()); }

bool TfrmTransElemBankAccId::InputAccepted() const { return ValueMode() == vmDisabled || !BankAccID().isEmpty(); }
