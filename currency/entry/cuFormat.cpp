/*
 * Gives the buy/sell cells of swap rows their own texts and hints. TBuySellFormatter decides
 * whether a row is a swap and builds the key of the translated text; other rows keep the plain
 * one. InstallBuySellTexts attaches it to table columns, where each row is judged by itself, while
 * BookBuySellText makes a grid handler whose swap-ness is fixed by the window. TBookBuySellText
 * remembers what it installed and skips needless replacements.
 */
#include "cuFormat.h"

#include "krBaseBrowse.h"

#include "krBaseMainForm.h"
#include "krDovrManager.h"
#include "krTranslateConst.h"
#include "qwGrid.h"

TBuySellFormatter::TBuySellFormatter(TKelColumn* buySell, TKelColumn* insType, TDovrManager* manager)
    : fBuySell(buySell), fInsType(insType)
{
  // With a type column the row answers by itself, so the manager and the key columns stay null;
  // they serve the SECURITIES lookup alone.
  if (!fInsType) {
    TfmBaseMain* m = TfmBaseMain::MainForm();
    // A manager passed in wins over the main form's. With neither, fManager stays null and
    // IsSwapSecurity answers false for the rows.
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
  // A type that starts with W marks a swap: "W" and "W1" pass, "1W" does not.
  if (fInsType)
    return row.AsString(fInsType->Index()).startsWith(QLatin1Char('W'));
  TKelTable* secs = fManager ? fManager->GetTable(QStringLiteral("SECURITIES")) : nullptr;
  // Anything missing for the lookup counts as no swap, so the cell falls back to the ordinary
  // text.
  if (!secs || !fSecBoard || !fSecCode || secs->ColumnIndex(QStringLiteral("INSTRTYPE")) < 0)
    return false;
  // The key is the board first, then the code, and must keep that order.
  const TKelRecord sec = secs->FindKey({row.Value(fSecBoard), row.Value(fSecCode)});
  return sec.IsValid() && sec.AsString(QStringLiteral("INSTRTYPE")).startsWith(QLatin1Char('W'));
}

QString TBuySellFormatter::Format(const TKelColumn*, const TKelRecord& row, const QVariant& value) const
{
  // The side is part of the key: value "B" on a swap row asks for "SwapBText".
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

QString TBuySellFormatter::Text(const TKelRecord& row, const QString& plain) const
{
  if (!fBuySell || !IsSwapSecurity(row))
    return plain;
  return TranslateConst(QStringLiteral("Swap") + row.AsString(fBuySell->Index()) + QStringLiteral("Text"));
}

void InstallBuySellTexts(TKelTable* table, TDovrManager* manager)
{
  TKelColumn* buySell = table ? table->FindColumn(QStringLiteral("BUYSELL")) : nullptr;
  if (!buySell || buySell->IsLookupField() || !buySell->IsLookupKey())
    return;
  // Both handlers share the formatter and keep it alive through the shared pointer, but its column
  // pointers are raw: the table has to outlive the handlers.
  auto formatter =
      std::make_shared<TBuySellFormatter>(buySell, table->FindColumn(QStringLiteral("INSTRTYPE")), manager);
  auto text = [formatter](const TKelRecord& row, const QString& plain) { return formatter->Text(row, plain); };
  // A swap row's side says in its tool tip which leg is bought and which sold.
  auto hint = [formatter](const TKelRecord& row, const QString&) { return formatter->GetHint(nullptr, row); };
  for (int i = 0; i < table->ColumnCount(); ++i) {
    TKelColumn* c = table->Column(i);
    if (c == buySell || (c->IsLookupField() && c->LookupSource() == buySell)) {
      TKelCellTexts::Set(c, text);
      TKelCellTexts::SetHint(c, hint);
    }
  }
}

void InstallBuySellTexts(TKelStore* store, TDovrManager* manager)
{
  // A null store ends the loop before its first step.
  for (int i = 0; store && i < store->TableCount(); ++i)
    InstallBuySellTexts(store->Table(i), manager);
}

std::function<void(const TKelGridCell&, TKelGridColumn&, QString&)> BookBuySellText(TKelTable* table, bool isSwap)
{
  const int text = table ? table->ColumnIndex(QStringLiteral("BUYSELL.TEXT")) : -1;
  TKelColumn* buySell = table ? table->FindColumn(QStringLiteral("BUYSELL")) : nullptr;
  if (text < 0 || !buySell)
    return {};
  auto formatter = std::make_shared<TBuySellFormatter>(buySell, isSwap);
  return [formatter, text](const TKelGridCell& cell, TKelGridColumn&, QString& out) {
    // The handler is also asked about other columns, so it compares with the index captured when
    // it was made; if the column moves, a new handler is needed.
    if (cell.DataColumn && cell.DataColumn->Index() == text && cell.Record.IsValid())
      out = formatter->Text(cell.Record, out);
  };
}

namespace cuFormat {

void Initialization() { RegisterKelInterface(QStringLiteral("SwapOperation"), std::make_shared<TBuySellRenderer>()); }

void Finalization() { UnregisterKelInterface(QStringLiteral("SwapOperation")); }

}  // namespace cuFormat

void TBookBuySellText::Apply(TfrBaseBrowse& book, bool isSwap)
{
  TKelTable* t = book.Table();
  const int text = t ? t->ColumnIndex(QStringLiteral("BUYSELL.TEXT")) : -1;
  // fColumn starts at -1, so the first valid column always passes. After an install for column 5
  // without swap, the same pair returns here, while column 5 with swap goes on.
  if (text < 0 || (text == fColumn && isSwap == fSwap))
    return;
  fColumn = text;
  fSwap = isSwap;
  if (auto handler = BookBuySellText(t, isSwap))
    book.SetOnGetText(std::move(handler));
}
