#include "cuFormat.h"

#include "krBaseMainForm.h"
#include "krDovrManager.h"
#include "krTranslateConst.h"

TBuySellFormatter::TBuySellFormatter(TKelColumn* buySell, TKelColumn* insType, TDovrManager* manager)
    : fBuySell(buySell), fInsType(insType)
{
  if (!fInsType) {
    TfmBaseMain* m = TfmBaseMain::MainForm();
    fManager = manager ? manager : (m ? m->DovrManager() : nullptr);
    if (TKelTable* t = buySell ? buySell->Table() : nullptr) {
      fSecBoard = t->ColumnByName(QStringLiteral("SECBOARD"));
      fSecCode = t->ColumnByName(QStringLiteral("SECCODE"));
    }
  }
}

TBuySellFormatter::TBuySellFormatter(TKelColumn* buySell, bool isSwap)
    : fBuySell(buySell), fIsSwap(isSwap), fSwapKnown(true)
{
}

bool TBuySellFormatter::IsSwapSecurity(const TKelRecord& row) const
{
  if (fSwapKnown)
    return fIsSwap;
  if (!row.IsValid())
    return false;
  if (fInsType)
    return row.AsString(fInsType->Index()).startsWith(QLatin1Char('W'));
  TKelTable* secs = fManager ? fManager->GetTable(QStringLiteral("SECURITIES")) : nullptr;
  if (!secs || !fSecBoard || !fSecCode || secs->ColumnIndex(QStringLiteral("INSTRTYPE")) < 0)
    return false;
  const TKelRecord sec = secs->FindKey({row.Value(fSecBoard), row.Value(fSecCode)});
  return sec.IsValid() && sec.AsString(QStringLiteral("INSTRTYPE")).startsWith(QLatin1Char('W'));
}

QString TBuySellFormatter::Format(const TKelColumn*, const TKelRecord& row, const QVariant& value) const
{
  if (IsSwapSecurity(row))
    return TranslateConst(QStringLiteral("Swap") + VarToStr(value) + QStringLiteral("Text"));
  return TBuySellRenderer().Text(value);
}

QString TBuySellFormatter::GetHint(const TKelColumn*, const TKelRecord& row) const
{
  if (!IsSwapSecurity(row) || !fBuySell)
    return QString();
  return TranslateConst(QStringLiteral("Swap") + row.AsString(fBuySell->Index()) + QStringLiteral("Hint"));
}

namespace cuFormat {

void Initialization() { RegisterKelInterface(QStringLiteral("SwapOperation"), std::make_shared<TBuySellRenderer>()); }

void Finalization() { UnregisterKelInterface(QStringLiteral("SwapOperation")); }

}  // namespace cuFormat
