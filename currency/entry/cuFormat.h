#pragma once

// The buy/sell cells of swap rows name both legs ("Sell/Buy", "Buy/Sell");
// other rows keep the framework's buy/sell text.

#include "krRenderers.h"
#include "qwGrid.h"

#include <functional>

class TfrBaseBrowse;

class TDovrManager;

class TBuySellFormatter : public IHintProvider
{
public:
  // The swap-ness from the row: its instrument-type column when given, else
  // the market's security of its SECBOARD and SECCODE.
  TBuySellFormatter(TKelColumn* buySell, TKelColumn* insType, TDovrManager* manager = nullptr);
  // The swap-ness fixed.
  TBuySellFormatter(TKelColumn* buySell, bool isSwap);

  bool IsSwapSecurity(const TKelRecord& row) const;
  QString Format(const TKelColumn* column, const TKelRecord& row, const QVariant& value) const;
  QString GetHint(const TKelColumn* column, const TKelRecord& row) const override;
  // The text a grid shows: the swap texts on swap rows, else the column's own.
  QString Text(const TKelRecord& row, const QString& plain) const;

private:
  TKelColumn* fBuySell = nullptr;
  TKelColumn* fInsType = nullptr;
  bool fIsSwap = false;
  bool fSwapKnown = false;
  TDovrManager* fManager = nullptr;
  TKelColumn* fSecBoard = nullptr;
  TKelColumn* fSecCode = nullptr;
};

class TKelStore;
class TKelTable;

// Puts a buy/sell formatter on the BUYSELL column of every table of the store
// where it is a lookup key, and on its lookup texts (BUYSELL.TEXT), with the
// table's INSTRTYPE when it has one.
void InstallBuySellTexts(TKelStore* store, TDovrManager* manager);
void InstallBuySellTexts(TKelTable* table, TDovrManager* manager);

// The grid text handler of a book: its BUYSELL.TEXT read with the book's own
// swap-ness (its table is shared with the books of other securities, so the
// text stays the window's). Empty when the table lacks BUYSELL or BUYSELL.TEXT.
std::function<void(const TKelGridCell&, TKelGridColumn&, QString&)> BookBuySellText(TKelTable* table, bool isSwap);

// A book window's BUYSELL.TEXT handler, set again only when the column or the
// swap-ness changes (a book rebuilds on every change of its table).
class TBookBuySellText
{
public:
  void Apply(TfrBaseBrowse& book, bool isSwap);

private:
  int fColumn = -1;    // the BUYSELL.TEXT column the handler serves
  bool fSwap = false;  // and the swap-ness it was made with
};

namespace cuFormat {
// Registers the framework's buy/sell renderer as "SwapOperation".
void Initialization();
void Finalization();
}  // namespace cuFormat
