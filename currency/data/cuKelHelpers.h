#pragma once

// The terminal's client-side derived tables of the store "TE": the books of
// the central bank's auctions (CBAUCTORDERS, from AUCTSTATS and the deals of
// board "ACBT" in NEGDEALS) and the aggregated negotiated-deal book
// (NEGDEAL_ORDERBOOK, from NEGDEALBOOK). Both are kept current from row
// notifications and written at the session tick, only where they changed.

#include "qwData.h"
#include "qwFixed.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTime>

#include "qwTableHelper.h"
#include <climits>
#include <map>

#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class TDovrManager;
class TMessageObserver;
class TVexalMessage;

// A helper over one table of a store, bound by name: the declared table
// (comma-separated candidates, the first present wins) and column fields.
// Initialize binds them; a required table or column the store lacks raises
// EKelError naming it, an optional one leaves its field null.
class TCXKelTableHelper : public TNamedTableHelper
{
public:
  explicit TCXKelTableHelper(TKelStore* store) : TNamedTableHelper(store) {}
};

// A helper that observes its own table once initialised.
class TObservableTableHelper : public TCXKelTableHelper
{
public:
  enum class TRowAction
  {
    rowInsert,
    rowUpdate,
    rowDelete
  };
  using TCXKelTableHelper::TCXKelTableHelper;
  ~TObservableTableHelper() override;

  void Initialize() override;
  // Inside the change: the row may still be written (client columns).
  virtual void HandleRow(TKelRecord& row, TRowAction action) {}
  // After the change is in the table, its key index and its views.
  virtual void PostRow(TKelRecord& row, TRowAction action) {}
  // Maps the store's reason and moment onto the two calls above.
  virtual void Notify(TKelRecord& row, int reason, int moment);

private:
  int fToken = 0;
};

class TCXNegdeals;

// AUCTSTATS: the auctions the trading system announces. One declaration of
// its columns for every helper that reads it.
class TCXAuctStatsTable : public TObservableTableHelper
{
public:
  explicit TCXAuctStatsTable(TKelStore* store);
  TKelColumn *cSecBoard, *cSecCode, *cPeriod, *cStartTime, *cEndTime, *cStatus, *cBuySell, *cAuctNo, *cMaxVolume;
};

// CBAUCTORDERS: one row per price level of each auction.
class TCXCbAuctOrders : public TCXKelTableHelper
{
public:
  explicit TCXCbAuctOrders(TKelStore* store);
  TKelColumn *cAuctNo, *cLevel, *cSecBoard, *cSecCode, *cBuySell, *cCount, *cRunningCount, *cPrice, *cQuantity,
      *cAmount, *cValue, *cRunningQuantity, *cWaPrice;
};

// The central bank's auctions, kept sorted by board, code, direction and window.
class TCbAuctions
{
public:
  class TCbAuction
  {
  public:
    struct TLevel
    {
      TFixed Price;
      qint64 Quantity = 0;
      int Count = 0;
    };
    TCbAuction(int no, const QString& board, const QString& code, QChar direction, QTime start, QTime end);

    void Clear();
    int Count() const { return int(fLevels.size()); }
    const TLevel& GetLevel(int index) const { return fLevels[size_t(index)]; }
    bool FindLevel(const TFixed& price, int& index) const;
    void AppendOrder(qint64 quantity, const TFixed& price);
    void RemoveOrder(qint64 quantity, const TFixed& price);
    // One order at the price now offers another quantity: the same as
    // removing it and appending it again, without leaving the level.
    void ChangeOrder(qint64 was, qint64 now, const TFixed& price);
    // Writes the levels that changed since the last write; false when nothing had.
    bool StoreToKEL(TCXCbAuctOrders& orders);

    int AuctionNo() const { return fAuctionNo; }
    const QString& SecBoard() const { return fSecBoard; }
    const QString& SecCode() const { return fSecCode; }
    QChar Direction() const { return fDirection; }
    QTime StartTime() const { return fStartTime; }
    QTime EndTime() const { return fEndTime; }
    bool Modified() const { return fModified; }

  private:
    friend class TCbAuctions;
    void Touch(int index);
    int fAuctionNo;
    QString fSecBoard, fSecCode;
    QTime fStartTime, fEndTime;
    QChar fDirection;
    std::vector<TLevel> fLevels;
    bool fModified = false;
    int fDirtyFrom = INT_MAX;  // first level whose row (or running sums) changed
    // What was written for each level: its row and the values its row was made from.
    struct TWritten
    {
      quint32 RowId = kInvalidRowId;
      TFixed Price, RunSum;
      int Count = 0, RunCount = 0;
      qint64 Quantity = 0, RunQuantity = 0;
    };
    std::vector<TWritten> fRows;
    // The security's lot and base price of the last write: AMOUNT and VALUE follow them.
    std::optional<TFixed> fWrittenLot;
    TFixed fWrittenBase;
  };
  using TLevel = TCbAuction::TLevel;

  // Observes AUCTSTATS of the store when it has the columns an auction needs.
  explicit TCbAuctions(TKelStore* store);
  ~TCbAuctions();

  void Clear();
  int Count() const { return int(fAuctions.size()); }
  TCbAuction* GetAuctionIndex(int index) const { return fAuctions[size_t(index)].get(); }
  TCbAuction* AppendAuction(const TKelRecord& row);
  void UpdateAuction(const TKelRecord& row);
  bool FindAuction(const QString& board, const QString& code, QChar direction, QTime time, int& index) const;
  TCbAuction* GetAuction(const QString& board, const QString& code, QChar direction, QTime time) const;
  TCbAuction* GetAuctionNo(int no) const { return fAuctionsByNo.value(no); }
  void AssignNegdeals(TCXNegdeals& negdeals);
  void StoreToKEL(TCXCbAuctOrders& orders);
  bool Modified() const { return fModified; }

  static bool IsNoCcpCbAuctionsBoard(const QString& board);
  static bool IsNoCcpCbAuctionsBoard(const TKelRecord& row);

private:
  class TFeed;
  void Resort();
  std::vector<std::unique_ptr<TCbAuction>> fAuctions;
  QHash<int, TCbAuction*> fAuctionsByNo;
  bool fModified = false;
  std::unique_ptr<TFeed> fFeed;
};

// NEGDEALS: gives each deal of "ACBT" its auction (AUCTNO) and its balance
// to the auction's levels.
class TCXNegdeals : public TObservableTableHelper
{
public:
  TCXNegdeals(TKelStore* store, TCbAuctions* auctions);
  void Initialize() override;
  void HandleRow(TKelRecord& row, TRowAction action) override;
  // Writes the auction's number into the row and adds the row's balance.
  void HandleAuction(TKelRecord& row, TCbAuctions::TCbAuction* auction);
  // Deals still without an auction join the one now known for them.
  void AssignAuctions();
  int PendingCount() const { return int(fPending.size()); }

  TKelColumn *cDealTime, *cSecBoard, *cSecCode, *cBuySell, *cPrice, *cQuantity, *cBalance, *cStatus, *cAuctNo;

private:
  struct TState
  {
    QVariant Board, AuctNo, Status, Balance, Price;
  };
  // What a row's state gives to an auction: none, or its balance at its price.
  struct TShare
  {
    TCbAuctions::TCbAuction* Auction = nullptr;
    TFixed Price;
    qint64 Balance = 0;
  };
  // known: the price already read from the same value, when there is one.
  TShare ShareOf(const TState& s, const TFixed* known = nullptr) const;
  void Contribute(const TState& s, int sign);
  TCbAuctions* fAuctions;
  QSet<quint32> fPending;  // rows of "ACBT" with no auction yet
};

// NEGDEAL_ORDERBOOK: the deal book of "ACBT" by side and price.
class TCXNegdealbookAgg : public TCXKelTableHelper
{
public:
  explicit TCXNegdealbookAgg(TKelStore* store);
  // Adds count rows and quantity (either may be negative) to one level;
  // true when the security had no change waiting to be written.
  bool Add(const QString& board, const QString& code, const QString& side, const QVariant& price, qint64 quantity,
           int count);
  // Writes the changed levels of one security.
  void BuildBook(const QString& board, const QString& code);
  TKelColumn *cSecBoard, *cSecCode, *cBuySell, *cPrice, *cQuantity;

private:
  // BUYSELL is one letter: the level's key holds it as a character (no string to hash, compare or copy per change).
  struct TKey
  {
    QChar Side;
    std::optional<double> Price;
    bool operator==(const TKey& o) const { return Side == o.Side && Price == o.Price; }
  };
  struct TKeyHash
  {
    size_t operator()(const TKey& k) const
    {
      // 0.0 and -0.0 are one price.
      const double p = k.Price ? (*k.Price == 0 ? 0.0 : *k.Price) : 0.0;
      return size_t(k.Side.unicode()) ^ (std::hash<double>()(p) * 31 + (k.Price ? 1 : 0));
    }
  };
  struct TAgg
  {
    qint64 Quantity = 0;
    int Count = 0;
    quint32 RowId = kInvalidRowId;
    qint64 Written = 0;  // QUANTITY of the row when it was last written
    bool Dirty = false;
  };
  using TLevels = std::unordered_map<TKey, TAgg, TKeyHash>;
  struct TBook
  {
    TLevels Levels;
    // Levels changed since the last write; elements of a node map keep their place.
    std::vector<TLevels::value_type*> Dirty;
  };
  QHash<std::pair<QString, QString>, TBook> fBooks;
};

// NEGDEALBOOK: feeds the aggregated book and notes the securities changed.
class TCXNegdealbook : public TObservableTableHelper
{
public:
  TCXNegdealbook(TKelStore* store, TCXNegdealbookAgg* agg, TVexalMessage* message = nullptr);
  ~TCXNegdealbook() override;
  void Initialize() override;
  void HandleRow(TKelRecord& row, TRowAction action) override;
  void BuildBooks();
  TKelColumn *cSecBoard, *cSecCode, *cBuySell, *cPrice, *cQuantity;

private:
  void Feed(const QVariant& board, const QVariant& code, const QVariant& side, const QVariant& price, qint64 qty,
            int count);
  TCXNegdealbookAgg* fAgg;
  QSet<std::pair<QString, QString>> fUpdatedBooks;
  std::unique_ptr<TMessageObserver> fObserver;
};

// The derived tables of one store, from its creation to its release. The
// storage module holds one and hands it its broadcasts.
class TCXDerivedTables
{
public:
  TCXDerivedTables();
  ~TCXDerivedTables();
  // 19 (store created) makes the helpers on the session's store, 20 (store
  // released) frees them, 16 (session tick) writes what changed.
  void HandleBroadcast(int kind, TDovrManager* manager);
  // A helper whose table or required column the store lacks is left out.
  void CreateStorage(TKelStore* store, TVexalMessage* negdealbook = nullptr);
  void ReleaseStorage();
  void VexalSessionTimer();

  TCbAuctions* CbAuctions() const { return fCbAuctions.get(); }
  TCXNegdeals* Negdeals() const { return fNegdeals.get(); }
  TCXNegdealbook* Negdealbook() const { return fNegdealbook.get(); }
  TCXNegdealbookAgg* NegdealbookAgg() const { return fNegdealbookAgg.get(); }
  TCXCbAuctOrders* CbAuctOrders() const { return fCbAuctOrders.get(); }

private:
  std::unique_ptr<TCbAuctions> fCbAuctions;
  std::unique_ptr<TCXNegdeals> fNegdeals;
  std::unique_ptr<TCXNegdealbookAgg> fNegdealbookAgg;
  std::unique_ptr<TCXNegdealbook> fNegdealbook;
  std::unique_ptr<TCXCbAuctOrders> fCbAuctOrders;
};
