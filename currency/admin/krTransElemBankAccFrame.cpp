/*
 * Offers a lookup of BANKACC accounts and passes the chosen key on under kBankAccId. The list is
 * built in InitializeControls, because its columns depend on the hosting dialog's role and on
 * which columns the table has. DisplayParams and GatherParams then move the key between the
 * parameters and the lookup, and FinalizeControls releases the list.
 */
#include "krTransElemBankAccFrame.h"

#include "cuAdminFields.h"
#include "krBaseTransaction.h"
#include "krQorConsts.h"
#include "krTableLoads.h"
#include "krTranslator.h"
#include "qwLookup.h"
#include "qwVariant.h"

#include <QHBoxLayout>
#include <QLabel>

#include <algorithm>

TfrmTransElemBankAcc::TfrmTransElemBankAcc(QObject* owner) : TfrmBaseTransElem(owner)
{
  setObjectName(QStringLiteral("frmBankAcc"));
  SetParamName(kBankAccId);
  fLabel = new QLabel(Translator().Expand(QStringLiteral("${Bankacc} account:")), this);
  fLabel->setObjectName(QStringLiteral("BankAcc"));
  fBankAcc = new TKelLookupCombo(this);
  fBankAcc->setObjectName(QStringLiteral("lcBankAcc"));
  fBankAcc->SetKeyField(kBankAccId);
  krAdmin::LabelledLine(this, fLabel, fBankAcc);
  connect(fBankAcc, &TKelLookupCombo::KeyChanged, this, [this] { NotifyChanged(fBankAcc); });
}

QString TfrmTransElemBankAcc::BankAccID() const { return VarToStr(fBankAcc->KeyValue()); }

QString TfrmTransElemBankAcc::CurrentFirmID() const
{
  const TKelRecord r = fBankAcc->CurrentRecord();
  // The column test keeps a table without FIRMID from being asked for it; the result is then
  // empty, as it is with no account chosen.
  return r.IsValid() && r.Table()->ColumnIndex(QStringLiteral("FIRMID")) >= 0 ? r.AsString(QStringLiteral("FIRMID"))
                                                                              : QString();
}

void TfrmTransElemBankAcc::InitializeControls()
{
  // The role check below needs a TdlgBaseTE. Under another kind of dialog the cast gives null and
  // the lookup stays without a list.
  auto* d = qobject_cast<TdlgBaseTE*>(Dialog());
  TKelStore* s = d ? d->Store() : nullptr;
  if (!s)
    return;
  EnsureLoaded(d->DovrManager(), {QStringLiteral("BANKACC")});
  TKelTable* t = s->FindTable(QStringLiteral("BANKACC"));
  if (!t)
    throw EKelError(QStringLiteral("Table BANKACC not found"));
  QString fields = QStringLiteral("BANKACCID");
  if (d->IsAdministrator()) {
    fields += QStringLiteral(";FIRMID.TEXT;FIRMID");
  } else {
    // The .TEXT column is preferred to the plain one. With it and DESCRIPTION present the list
    // shows "BANKACCID;BANKACCTYPE.TEXT;DESCRIPTION"; with neither type column nor description,
    // just the id.
    if (t->ColumnIndex(QStringLiteral("BANKACCTYPE.TEXT")) >= 0 || t->ColumnIndex(QStringLiteral("BANKACCTYPE")) >= 0)
      fields += t->ColumnIndex(QStringLiteral("BANKACCTYPE.TEXT")) >= 0 ? QStringLiteral(";BANKACCTYPE.TEXT")
                                                                        : QStringLiteral(";BANKACCTYPE");
    if (t->ColumnIndex(QStringLiteral("DESCRIPTION")) >= 0)
      fields += QStringLiteral(";DESCRIPTION");
  }
  fBankAcc->SetListFields(fields);
  auto* view = new TKelView(t, kBankAccId);
  fBankAcc->SetListSource(view, true);
  // The drop-down has at least 8 lines and otherwise fits the whole list: 3 accounts give 8, 20
  // give 20.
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
