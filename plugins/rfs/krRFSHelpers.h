#pragma once

// Typed access to the tables of the RFS store the plug-in works with: the
// securities, auctions, quote book, quotes and trades, with the computed
// AMOUNT (quantity in units of the currency or metal), the remaining time of
// an auction on the service's clock, and the user's own maker quotes. One
// storage per connection of the RFS store.

#include "qwParamsFilter.h"
#include "qwTableHelper.h"

#include <QDateTime>

#include <QHash>
#include <functional>

#include <memory>

class TDovrManager;
class TRfsStorage;

class TRfsTableHelper : public TNamedTableHelper
{
public:
  explicit TRfsTableHelper(TRfsStorage* storage);
  // Takes back what it installed on its table's columns (the table may outlive the helper).
  ~TRfsTableHelper() override;
  TRfsStorage* Storage() const { return fStorage; }

  // AMOUNT := quantity x LOTSIZE of the security; null for a null quantity; nothing without the security row or
  // either column.
  static QVariant QuantityToAmount(const TKelRecord& security, const TKelRecord& row, const TKelColumn* quantity);

protected:
  // Binds the helper; then AMOUNT is computed from QUANTITY through the row's security (SECBOARD, SECCODE) and
  // shows metals with their unit, and, with a column named, View() keeps the rows whose column holds value,
  // ordered by sort. False without the table.
  bool InitializeAmounts(const QString& column = {}, const QString& value = {}, const QString& sort = {});
  // A computed value of one of its columns, removed with the helper.
  void InstallCalc(TKelColumn* column, TKelColumn::TCalcFunc calc);
  TKelView* View() const { return fView.get(); }

private:
  TRfsStorage* fStorage;
  QVector<TKelColumn*> fCalcs;
  QVector<TKelColumn*> fTexts;
  // The view reads the filter: it goes first.
  std::unique_ptr<TParamsFilter> fFilter;
  std::unique_ptr<TKelView> fView;
};

class TRfsSecsTable : public TRfsTableHelper
{
public:
  explicit TRfsSecsTable(TRfsStorage* storage);

  // The security of the service's board RFSP.
  TKelRecord Find(const QString& secCode) const;
  // The security a row names through its board and code columns.
  TKelRecord Find(const TKelRecord& row, const TKelColumn* board, const TKelColumn* code) const;

  static qint64 GetMaxValue(const TKelRecord& row);
  qint64 GetMinValue(const TKelRecord& row) const;
  bool GetSettleDate2(const TKelRecord& row, QDate& date) const;
  bool IsSwap(const TKelRecord& row) const;
  bool IsExtMaker(const TKelRecord& row) const;
  bool IsMetal(const TKelRecord& row) const;
  bool IsOunce(const TKelRecord& row) const;

  TKelColumn *cSecBoard = nullptr, *cSecCode = nullptr, *cFaceValue = nullptr, *cFaceUnit = nullptr, *cCurrID = nullptr,
             *cLotSize = nullptr, *cMinQty = nullptr, *cSettleDate = nullptr, *cSettleDate2 = nullptr, *cSwap = nullptr,
             *cExtMaker = nullptr;

private:
  bool Flag(const TKelRecord& row, const TKelColumn* column) const;
  QString FaceUnit(const TKelRecord& row) const;
};

class TRfsAuctionsTable : public TRfsTableHelper
{
public:
  explicit TRfsAuctionsTable(TRfsStorage* storage);
  void Initialize() override;

  // Posts every active auction again, so that TIMELEFT is computed anew.
  void UpdateTimes();
  // Remaining time of the row on the service's clock: null unless active, 0 once the end has passed.
  QVariant TimeLeft(const TKelRecord& row) const;
  TKelView* ActiveView() const { return View(); }

  TKelColumn *cAuctionID = nullptr, *cStatus = nullptr, *cSecBoard = nullptr, *cSecCode = nullptr,
             *cStartTime = nullptr, *cEndTime = nullptr, *cTimeLeft = nullptr, *cDirection = nullptr,
             *cQuantity = nullptr, *cAmount = nullptr, *cAlias = nullptr, *cFullAmount = nullptr, *cBestBid = nullptr,
             *cBestOffer = nullptr, *cFirmID = nullptr, *cUserID = nullptr, *cAccount = nullptr, *cClientCode = nullptr,
             *cBrokerRef = nullptr, *cTradeNo = nullptr, *cTradeBuySell = nullptr, *cTradePrice = nullptr;
};

class TRfsQuotebookTable : public TRfsTableHelper
{
public:
  explicit TRfsQuotebookTable(TRfsStorage* storage);
  TKelColumn *cAuctionID = nullptr, *cBuySell = nullptr, *cPrice = nullptr;
};

class TRfsQuotesTable : public TRfsTableHelper
{
public:
  explicit TRfsQuotesTable(TRfsStorage* storage);
  void Initialize() override;

  // The first own maker quote of the auction with that status (QChar() = any status); invalid when none.
  TKelRecord FindMakerQuote(qint64 auctionId, QChar status = QChar()) const;
  TKelView* MakerView() const { return View(); }
  enum TMakerState : char
  {
    msNone,    // no own maker quote in the auction
    msClosed,  // own quotes, none open
    msOpen     // an open own quote
  };
  // FindMakerQuote's answer as the colouring asks it per line of every repaint: kept per auction until the
  // own quotes change.
  TMakerState MakerState(qint64 auctionId) const;

  TKelColumn *cQuoteNo = nullptr, *cTime = nullptr, *cStatus = nullptr, *cAuctionID = nullptr, *cSecBoard = nullptr,
             *cSecCode = nullptr, *cBuySell = nullptr, *cBuyPrice = nullptr, *cSellPrice = nullptr,
             *cQuantity = nullptr, *cAmount = nullptr, *cFirmID = nullptr, *cUserID = nullptr, *cAccount = nullptr,
             *cClientCode = nullptr, *cBrokerRef = nullptr, *cMakerTaker = nullptr, *cExtMatchResult = nullptr;

private:
  mutable QHash<qint64, TMakerState> fStates;
  TKelViewLink fStatesLink;
};

class TRfsTradesTable : public TRfsTableHelper
{
public:
  explicit TRfsTradesTable(TRfsStorage* storage);
  void Initialize() override;
  TKelColumn *cTradeNo = nullptr, *cBuySell = nullptr, *cQuoteNo = nullptr, *cTime = nullptr, *cAuctionID = nullptr,
             *cSecBoard = nullptr, *cSecCode = nullptr, *cPrice = nullptr, *cQuantity = nullptr, *cAmount = nullptr,
             *cFirmID = nullptr, *cUserID = nullptr, *cAccount = nullptr, *cClientCode = nullptr, *cBrokerRef = nullptr;
};

// The helpers of one connection of the RFS store. Instance() is the storage made last and still alive: freeing an
// older one leaves the newer one current.
class TRfsStorage
{
public:
  // clock: the service's system time (the RFS client's); empty: the local clock.
  TRfsStorage(TKelStore* store, TDovrManager* manager, bool isAdmin, std::function<QDateTime()> clock = {});
  ~TRfsStorage();
  TRfsStorage(const TRfsStorage&) = delete;
  TRfsStorage& operator=(const TRfsStorage&) = delete;

  static TRfsStorage* Instance();

  TKelStore* Store() const { return fStore; }
  TDovrManager* Manager() const { return fManager; }
  bool IsAdmin() const { return fIsAdmin; }
  QDateTime SystemDateTime() const;

  TRfsSecsTable* Securities() const { return fSecurities.get(); }
  TRfsAuctionsTable* Auctions() const { return fAuctions.get(); }
  TRfsQuotebookTable* Quotebook() const { return fQuotebook.get(); }
  TRfsQuotesTable* Quotes() const { return fQuotes.get(); }
  TRfsTradesTable* Trades() const { return fTrades.get(); }

private:
  TKelStore* fStore;
  TDovrManager* fManager;
  bool fIsAdmin;
  std::function<QDateTime()> fClock;
  std::unique_ptr<TRfsSecsTable> fSecurities;
  std::unique_ptr<TRfsAuctionsTable> fAuctions;
  std::unique_ptr<TRfsQuotebookTable> fQuotebook;
  std::unique_ptr<TRfsQuotesTable> fQuotes;
  std::unique_ptr<TRfsTradesTable> fTrades;
};

inline TRfsStorage* RfsStorage() { return TRfsStorage::Instance(); }

// The column's lookup value for the row, as text.
QString LookupRfsValue(const TKelRecord& row, const TKelColumn* column);
// The DESCRIPTION of the lookup row the value keys (the value itself when none), else the value.
QString LookupRfsEnum(const TKelRecord& row, const TKelColumn* column);
// The row's display text of the column.
QString FormatRfsValue(const TKelRecord& row, const TKelColumn* column);
// A time left as a duration, "0:00:30" (hours, minutes, seconds; negative counts as none): never a clock time.
QString RfsDurationText(qint64 ms);
// The amount's text with the unit of a metal: " oz" for ounces, " g" for the other metals.
QString RfsAmountText(const QString& text, const TKelRecord& security);
