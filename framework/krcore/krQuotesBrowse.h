#pragma once

// Quote books: browse windows over one security's quotes (BUYSELL, PRICE,
// QUANTITY rows). The window keeps a quote index over its rows, rebuilt once
// per turn of the event loop however many rows changed in it, and hands it to
// ReadyQuotes. The index is in ascending price order, so the offers are met
// from the best price outward reading forward and the bids reading backward.

#include "krBaseBrowse.h"

#include <QTimer>

#include <vector>

struct TQuoteIndex
{
  char Direction = 0;  // 'B' bid, 'S' offer
  double Price = 0;
  int Row = -1;          // the quote's line in the window; negative: stands for no quote
  qint64 CumVolume = 0;  // this level's volume and that of every better level of its side
};
using TQuoteIndices = std::vector<TQuoteIndex>;

// One quote as the index is built from.
struct TQuoteLevel
{
  char Direction = 0;
  double Price = 0;
  qint64 Volume = 0;
  int Row = -1;
};

// Sorts the levels by price and fills the cumulative volumes of each side.
TQuoteIndices BuildQuoteIndex(std::vector<TQuoteLevel> levels);

// What an order of a volume would take from one side of the book.
struct TQuoteWalk
{
  bool Valid = false;   // a level with volume was taken
  double Price = 0;     // price of the last level taken
  qint64 Quantity = 0;  // volume offered up to Price (all-or-none: the level taken)
  double Average = 0;   // volume-weighted price over what was covered (at most the request)
};

// Walks the quotes of direction ('S': offers, for a buy; 'B': bids, for a
// sell) for requested lots. On an all-or-none book a level counts only whole:
// the first level, best price first, large enough for the request is taken,
// else the first of the largest met. Levels without volume are never taken.
TQuoteWalk WalkQuotes(const TQuoteIndices& quotes, char direction, qint64 requested, bool allOrNone = false);

// Quote window of one security (SECBOARD and SECCODE of its parameters).
class TfrBrowseQuotes : public TfrBaseBrowse
{
  Q_OBJECT
public:
  explicit TfrBrowseQuotes(QWidget* parent = nullptr);
  ~TfrBrowseQuotes() override;

  // The SECURITIES row of the window's security (searched once, or again when forced).
  virtual TKelRecord FindSecurity(bool force = false);
  TKelRecord Security() const { return fSecurity; }
  QString SecBoard() const;
  QString SecCode() const;

  // Rebuilds the quote index from the rows now (the window does it once per
  // event-loop turn after changes) and hands it to ReadyQuotes.
  virtual void MakeQuotes();
  const TQuoteIndices& Quotes() const { return fQuotes; }
  // Lines of the best bid and the best offer; -1 when that side is empty.
  int BestBidLine() const { return fBestBid; }
  int BestOfferLine() const { return fBestOffer; }
  // The rows' order: highest price on top.
  virtual QString GetSortEncoder() const;
  // Index rebuilds so far (one per turn of the event loop with changes).
  int QuotesBuilt() const { return fBuilt; }

  // ---- buy- and sell-side columns: beside each numeric column X of the
  // quotes, XB shows X on the bids and XS on the offers (null on the other
  // side), so a book can show its sides in columns of their own.
  static void AddSideColumns(TKelTable* table);
  // The side columns of the table (for 'B' or 'S'), and the column one reads.
  static QStringList SideColumns(const TKelTable* table, char side);
  static QString SourceOfSideColumn(const TKelTable* table, const QString& column);
  // Header texts of the side columns: a format of the source column's header
  // ("%s" where it goes); the defaults are "(B) %s" and "(S) %s".
  void SetShortFormats(const QString& buyFormat, const QString& sellFormat);
  QString BuyShortFormat() const { return fBuyFormat; }
  QString SellShortFormat() const { return fSellFormat; }
  // Gives the grid's side columns their headers from the short formats.
  void RefreshSideCaptions();

  // ---- the best bid and offer drawn larger and bold: the price and volume
  // cells (their side columns too) of the best rows.
  void SetMarkBestQuotes(bool on);
  bool MarkBestQuotes() const { return fMarkBest; }
  bool IsBestQuoteCell(int line, int gridColumn) const;

signals:
  void QuotesReady();

protected:
  void SetupGrid() override;
  virtual void ReadyQuotes(const TQuoteIndices& quotes);

private:
  void ScheduleQuotes();
  void Unobserve();

  TKelRecord fSecurity;
  bool fSecuritySearched = false;
  TQuoteIndices fQuotes;
  int fBestBid = -1, fBestOffer = -1;
  quint32 fBestBidId = kInvalidRowId, fBestOfferId = kInvalidRowId;
  bool fMarkBest = false;
  QString fBuyFormat = QStringLiteral("(B) %s"), fSellFormat = QStringLiteral("(S) %s");
  int fObserver = 0;
  QPointer<TKelTable> fObserved;
  QTimer fQuotesTimer;
  int fBuilt = 0;
};

// The order book of one security.
class TfrBrowseOrderbook : public TfrBrowseQuotes
{
  Q_OBJECT
public:
  using TfrBrowseQuotes::TfrBrowseQuotes;
};
