/*
 * Computes the account ids that peer windows are narrowed to, afresh on each call: the applied
 * account alone, or that account followed by those that clear through it while the lower level is
 * on.
 */
#include "krBankAccFilter.h"

#include "qwLookup.h"

TBankAccGlobalFilter::TBankAccGlobalFilter(TfmBaseMain* main, TMasterPeer* master, TKelLookupCombo* lookup,
                                           QAbstractButton* apply)
    : TPeerGlobalFilter(main, master, lookup, apply, QStringLiteral("BANKACCID"))
{
}

void TBankAccGlobalFilter::ShowLowerLevelBankAccs(bool on)
{
  if (fLowerLevel == on)
    return;
  // Widening needs an applied filter; without one the flag stays false.
  fLowerLevel = on && Active;
  ApplyToOpenWindows();
}

QVariantList TBankAccGlobalFilter::Values() const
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
    // An account may be its own clearing account; the chosen one already heads the list, so it is
    // passed over here.
    if (r.AsString(clearing) == chosen && r.AsString(id) != chosen)
      out.append(r.Value(id));
  });
  return out;
}
