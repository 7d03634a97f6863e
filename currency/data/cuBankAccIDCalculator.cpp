/*
 * Keeps the BANKACCID column of a table filled by looking up each changed row's account and firm
 * in TRDACC. The constructor resolves the column indexes once and attaches an observer to the
 * table's message; from then on Handle does the work row by row.
 */
#include "cuBankAccIDCalculator.h"

#include "krDovrManager.h"

TVexalMessage* TBankAccIDCalculator::FindTeTable(TDovrManager* manager, const QString& name)
{
  TVexalMessage* m = manager ? manager->GetMarket().Find(name) : nullptr;
  if (!m)
    throw EKelError(QStringLiteral("TBankAccIDCalculator: TE table %1 not found").arg(name));
  return m;
}

// A table the market does not describe gives false here, while FindTeTable raises for it.
bool TBankAccIDCalculator::NeededForTable(TDovrManager* manager, const QString& tableName)
{
  TVexalMessage* m = manager ? manager->GetMarket().Find(tableName) : nullptr;
  return m && m->FieldIndex(QStringLiteral("BANKACCID")) < 0;
}

TBankAccIDCalculator::TBankAccIDCalculator(TDovrManager* manager, TKelTable* table, QObject* owner) : QObject(owner)
{
  if (!table)
    throw EKelError(QStringLiteral("TBankAccIDCalculator: no table"));
  TVexalMessage* m = FindTeTable(manager, table->Name());
  cFirm = table->ColumnByName(QStringLiteral("FIRMID"))->Index();
  cTrdAcc = table->ColumnByName(QStringLiteral("ACCOUNT"))->Index();
  cBankAcc = table->ColumnByName(QStringLiteral("BANKACCID"))->Index();
  fTrdAccs = table->Store()->TableByName(QStringLiteral("TRDACC"));
  cTrdAccsBankAcc = fTrdAccs->ColumnByName(QStringLiteral("BANKACCID"))->Index();
  cTrdAccsId = fTrdAccs->ColumnByName(QStringLiteral("TRDACCID"))->Index();
  cTrdAccsFirm = fTrdAccs->ColumnByName(QStringLiteral("FIRMID"))->Index();
  fObserver.OnRowChanged = [this](TVexalMessage*, TKelRecord& row, int reason, int moment, unsigned) {
    if (reason == 0 && moment == 0)
      Handle(row);
  };
  fObserver.Attach(m);
}

// The callback holds this, so it is detached before the members go.
TBankAccIDCalculator::~TBankAccIDCalculator() { fObserver.Attach(nullptr); }

void TBankAccIDCalculator::Handle(TKelRecord& row)
{
  // Null is written when no account matches, so an id from an earlier account does not linger.
  QVariant bankAcc = VarNull();
  if (fTrdAccs) {
    const QString acc = row.AsString(cTrdAcc), firm = row.AsString(cFirm);
    const QVector<int>& key = fTrdAccs->KeyColumns();
    TKelRecord t;
    // FindKey takes its values in key order, so it serves only when the key is exactly TRDACCID,
    // FIRMID. With another key the table is scanned and the first match kept.
    if (key == QVector<int>{cTrdAccsId, cTrdAccsFirm})
      t = fTrdAccs->FindKey({acc, firm});
    else
      fTrdAccs->ForEachRow([&](const TKelRecord& r) {
        if (!t.IsValid() && r.AsString(cTrdAccsId) == acc && r.AsString(cTrdAccsFirm) == firm)
          t = r;
      });
    if (t.IsValid())
      bankAcc = t.Value(cTrdAccsBankAcc);
  }
  row.SetValue(cBankAcc, bankAcc);
}
