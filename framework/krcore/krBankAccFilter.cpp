#include "krBankAccFilter.h"

#include "krBaseBrowse.h"
#include "krRelations.h"
#include "qwLookup.h"

#include <QAbstractButton>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSignalBlocker>

TBankAccGlobalFilter::TBankAccGlobalFilter(TfmBaseMain* main, TMasterPeer* master, TKelLookupCombo* lookup,
                                           QAbstractButton* apply)
    : QObject(main), fMain(main), fMaster(master), fLookup(lookup), fApply(apply)
{
  Param.SetName(master ? master->Fields() : QStringLiteral("BANKACCID"));
  Param.SetEnabled(false);
  if (fApply) {
    fApply->setCheckable(true);
    fApply->setEnabled(fLookup && fLookup->HasCurrent());
    connect(fApply, &QAbstractButton::clicked, this,
            [this](bool on) { FilterBy(on && fLookup ? fLookup->KeyValue() : QVariant()); });
  }
  if (fLookup)
    connect(fLookup, &TKelLookupCombo::KeyChanged, this, [this] {
      // Another account while applied moves the filter; otherwise only the toggle follows.
      if (Active)
        FilterBy(fLookup->KeyValue());
      else if (fApply)
        fApply->setEnabled(fLookup->HasCurrent());
    });
}

void TBankAccGlobalFilter::FilterBy(const QVariant& value)
{
  const bool on = value.isValid() && !value.isNull() && !value.toString().isEmpty();
  fLowerLevel = false;
  if (on && fLookup) {
    const QSignalBlocker block(fLookup);
    fLookup->SetKeyValue(value);
  }
  Active = on;
  Param.SetValue(on ? value : QVariant());
  Param.SetEnabled(on);
  if (fApply) {
    const QSignalBlocker block(fApply);
    fApply->setEnabled(on || (fLookup && fLookup->HasCurrent()));
    fApply->setChecked(on);
  }
  Apply();
}

void TBankAccGlobalFilter::ShowLowerLevelBankAccs(bool on)
{
  if (fLowerLevel == on)
    return;
  fLowerLevel = on && Active;
  ApplyToOpenWindows();
}

QVariantList TBankAccGlobalFilter::Accounts() const
{
  if (!Active)
    return {};
  QVariantList out{Param.Value()};
  TKelView* accounts = fLookup ? fLookup->ListSource() : nullptr;
  TKelTable* t = accounts ? accounts->Table() : nullptr;
  const int id = t ? t->ColumnIndex(Param.Name()) : -1;
  const int clearing = t ? t->ColumnIndex(QStringLiteral("CLEARINGBANKACCID")) : -1;
  if (!fLowerLevel || id < 0 || clearing < 0)
    return out;
  const QString chosen = Param.Value().toString();
  // Every account of the table, not only those the lookup offers now.
  t->ForEachRow([&](const TKelRecord& r) {
    if (r.AsString(clearing) == chosen && r.AsString(id) != chosen)
      out.append(r.Value(id));
  });
  return out;
}

void TBankAccGlobalFilter::ApplyTo(const QString& action, TKelParams& params) const
{
  const TMasterRelation* relation = fMaster ? fMaster->Find(action) : nullptr;
  if (!relation)
    return;
  const QString field = relation->Fields;
  if (!Active) {
    // Back to what the action itself declares for the field.
    const TKelContextAction* a = fMain ? fMain->FindAction(action) : nullptr;
    const TKelParam* own = a ? a->Params().Find(field) : nullptr;
    if (own)
      params.Add(*own);
    else
      params.Delete(field);
    return;
  }
  TKelParam& p = params.Need(field);
  const QVariantList accounts = Accounts();
  if (accounts.size() == 1) {
    p.SetValue(accounts.first());
  } else {
    p.SetValue(QVariant());
    p.SetItems(accounts);
  }
  p.SetRelation(TKelRelation(relation->Relation));
  p.SetOptions(relation->Options);
  p.SetVisible(false);
}

void TBankAccGlobalFilter::ApplyToOpenWindows()
{
  QMdiArea* area = fMain ? fMain->MdiArea() : nullptr;
  if (!area || !fMaster)
    return;
  for (QMdiSubWindow* sub : area->subWindowList()) {
    auto* b = qobject_cast<TfrBaseBrowse*>(sub->widget());
    if (!b || !fMaster->Find(b->Source()))
      continue;
    TKelParams p = *b->Params();
    ApplyTo(b->Source(), p);
    b->ChangeInputParams(p);
  }
}

void TBankAccGlobalFilter::Apply()
{
  ApplyToOpenWindows();
  emit Changed();
}
