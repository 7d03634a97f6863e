/*
 * Keeps one trading account in step with a firm, a board and an optional settlement account. Each
 * setter stores its value and reruns Update, which starts from an empty account, asks the layer
 * options' handler and falls back on the TRDACC rows. TrdAccRow turns the account found back into
 * its row.
 */
#include "krDefaultAccount.h"

#include "krDovrManager.h"
#include "krQorConsts.h"
#include "krTableLoads.h"

TDefaultAccount::TDefaultAccount(QObject* owner, TDovrManager* manager) : QObject(owner), fManager(manager)
{
  if (manager)
    EnsureLoaded(manager, {QStringLiteral("TRDACC")});
}

void TDefaultAccount::SetFirmID(const QString& firm)
{
  // The old firm's settlement account would filter the new firm's rows, so it is dropped.
  // SetBankAccID therefore has to follow SetFirmID.
  if (firm != fFirm)
    fBankAcc.clear();
  fFirm = firm;
  Update();
}

void TDefaultAccount::SetBankAccID(const QString& bankAcc)
{
  fBankAcc = bankAcc;
  Update();
}

void TDefaultAccount::SetBoard(const QString& board)
{
  fBoard = board;
  Update();
}

void TDefaultAccount::Update()
{
  fAccount.clear();
  if (fFirm.isEmpty())
    return;
  if (const TLayerOptions::TGetDefaultAccount& get = TDovrManager::LayerOptions().OnGetDefaultAccount)
    get(fBoard, fFirm, fAccount);
  TKelTable* t = fManager ? fManager->GetTable(QStringLiteral("TRDACC")) : nullptr;
  // TrdAccRow searches for fAccount as the handler just left it, so this check must run before the
  // account is cleared for the row search.
  if (!fBankAcc.isEmpty() && t && t->ColumnIndex(kFirmId) >= 0 && t->ColumnIndex(kBankAccId) >= 0) {
    // The handler knows only the main window's choice of settlement account,
    // which may be another one (or none, for a firm with several).
    if (!fAccount.isEmpty() && TrdAccRow().AsString(kBankAccId) == fBankAcc)
      return;
    fAccount.clear();
    TKelView* v = t->DefaultView();
    for (int i = 0; i < v->Count(); ++i) {
      const TKelRecord r = v->Record(i);
      if (r.AsString(kFirmId) == fFirm && r.AsString(kBankAccId) == fBankAcc) {
        fAccount = r.AsString(kTrdAccId);
        return;
      }
    }
    return;
  }
  if (!fAccount.isEmpty() || !t || t->ColumnIndex(kFirmId) < 0)
    return;
  // The firm's only account, else the one the market marks as its default (TYPE 'D').
  QString only, marked;
  int n = 0;
  const bool typed = t->ColumnIndex(QStringLiteral("TYPE")) >= 0;
  t->ForEachRow([&](const TKelRecord& r) {
    if (r.AsString(kFirmId) == fFirm) {
      only = r.AsString(kTrdAccId);
      ++n;
      if (typed && marked.isEmpty() && r.AsString(QStringLiteral("TYPE")) == QLatin1String("D"))
        marked = only;
    }
  });
  // With accounts A, B and C and only B of TYPE D, n is 3 and B wins; with none marked the account
  // stays empty.
  if (n == 1)
    fAccount = only;
  else if (!marked.isEmpty())
    fAccount = marked;
}

TKelRecord TDefaultAccount::TrdAccRow() const
{
  TKelTable* t = fManager ? fManager->GetTable(QStringLiteral("TRDACC")) : nullptr;
  if (!t || fAccount.isEmpty() || t->ColumnIndex(kFirmId) < 0)
    return TKelRecord();
  TKelRecord found;
  t->ForEachRow([&](const TKelRecord& r) {
    if (!found.IsValid() && r.AsString(kTrdAccId) == fAccount && r.AsString(kFirmId) == fFirm)
      found = r;
  });
  return found;
}
