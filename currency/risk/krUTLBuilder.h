#pragma once

// Builders that turn the trading system's risk tables, as the session's
// store holds them, into the objects of the unified-limit engine, and the
// provider that makes calculators for one firm and settlement account and
// feeds order-like rows into them as what-if operations.

#include "krPositionHelpers.h"
#include "krUTLCalculator.h"
#include "krUTLOrderHandler.h"
#include "krUTLRows.h"

#include <QDate>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>

class TDovrManager;
class TKelTable;

enum TRMSystemType
{
  stStock,
  stCurrency
};

class TRMCustomBuilder
{
public:
  TRMCustomBuilder(TRMSystemType aSystemType, TDovrManager* aManager);
  virtual ~TRMCustomBuilder() = default;
  TRMCustomBuilder(const TRMCustomBuilder&) = delete;
  TRMCustomBuilder& operator=(const TRMCustomBuilder&) = delete;

  // The session's trade date, taken on first use and kept.
  QDate SystemDate();
  // Forgets the kept date (a new trade date rebuilds what depends on it).
  void ResetSystemDate() { fSystemDate = QDate(); }
  TRMSystemType SystemType() const { return fSystemType; }
  TDovrManager* DataSource() const { return fDataSource; }

protected:
  // A helper bound to its table, or without one when the store lacks the
  // table; a table that exists but lacks a required column still fails.
  template <class T, class... A> std::unique_ptr<T> MakeOptional(A&&... args)
  {
    auto h = std::make_unique<T>(std::forward<A>(args)...);
    try {
      h->Initialize();
    } catch (const EKelError&) {
      if (h->HasTable())
        throw;
    }
    return h;
  }

  TDovrManager* fDataSource;
  QDate fSystemDate;
  TRMSystemType fSystemType;
};

class TRMDomainBuilder : public TRMCustomBuilder
{
public:
  TRMDomainBuilder(TRMSystemType aSystemType, TDovrManager* aManager);
  ~TRMDomainBuilder() override;

  // Starts the loads of the reference tables the store has.
  void Setup();
  void Build(TRMDomain* aTarget);

  // Product spreads as pseudo-assets of the assets table. Members keep the
  // GROUPASSET the trading system sent: an asset may sit in several spreads.
  void HandleSpreads(TKelView* aView, const TKelViewEvent& aEvent);
  // Every spread row of the view as its pseudo-asset in the assets table.
  void SpreadsToAssets(TKelView* aView);
  void AssetsLoaded();

  TAssetsTable* Assets() const { return fAssets.get(); }
  TBenchmarksTable* Benchmarks() const { return fBenchmarks.get(); }
  TPoolsTable* Pools() const { return fPools.get(); }
  TPoolAssetsTable* PoolAssets() const { return fPoolAssets.get(); }
  TPercentRiskTable* PercentRisk() const { return fPercentRisk.get(); }
  TMarketRiskTable* MarketRisk() const { return fMarketRisk.get(); }
  TProductSpreadTable* Spreads() const { return fSpreads.get(); }
  TSecAccIntTable* SecAccInt() const { return fSecAccInt.get(); }

  void LoadAssets(TRMDomain* aTarget);
  void LoadMarketRisk(TRMDomain* aTarget);
  void LoadPercentRisk(TRMDomain* aTarget);
  void LoadSecAccInt(TRMDomain* aTarget);

private:
  std::unique_ptr<TAssetsTable> fAssets;
  std::unique_ptr<TBenchmarksTable> fBenchmarks;
  std::unique_ptr<TPoolsTable> fPools;
  std::unique_ptr<TPoolAssetsTable> fPoolAssets;
  std::unique_ptr<TPercentRiskTable> fPercentRisk;
  std::unique_ptr<TMarketRiskTable> fMarketRisk;
  std::unique_ptr<TProductSpreadTable> fSpreads;
  TKelViewHandler fSpreadsHandler;
  std::unique_ptr<TSecAccIntTable> fSecAccInt;
};

class TRMWealthBuilder : public TRMCustomBuilder
{
public:
  TRMWealthBuilder(TRMSystemType aSystemType, TDovrManager* aManager);
  ~TRMWealthBuilder() override;

  void Setup() {}
  void Build(TRMWealth* aTarget);
  virtual void LoadLiabilities(TRmBaseTable* aTable, TRMWealth* aTarget);

  TRmHoldTable* RmHold() const { return fRmHold.get(); }
  TRmPosnTable* RmPosn() const { return fRmPosn.get(); }

  // What one liability row gives the wealth: false when it gives nothing
  // (another account, no units, dated before the system date).
  using TLiability = TRMLiability;
  bool ReadLiability(TRmBaseTable* aTable, const TKelRecord& aRow, const QString& aBankAcc, TLiability& aOut);

private:
  std::unique_ptr<TRmHoldTable> fRmHold;
  std::unique_ptr<TRmPosnTable> fRmPosn;
};

class TRMCalculatorBuilder : public TRMCustomBuilder
{
public:
  TRMCalculatorBuilder(TRMSystemType aSystemType, TDovrManager* aManager);
  ~TRMCalculatorBuilder() override;

  void Setup();
  void Populate(TRMCalculator* aTarget);
  void LoadIndividual(TRMCalculator* aTarget, TIndividualTable* aTable);
  void LoadCustomRanges(TRMCalculator* aTarget);

  TIndividualTable* Individual() const { return fIndividual.get(); }
  TIndividualTable2* Individual2() const { return fIndividual2.get(); }
  TCustomMarketRiskTable* CustomRanges() const { return fCustomRanges.get(); }

private:
  std::unique_ptr<TIndividualTable> fIndividual;
  std::unique_ptr<TIndividualTable2> fIndividual2;
  std::unique_ptr<TCustomMarketRiskTable> fCustomRanges;
};

// Column bindings of one order-like table; an unbound optional column is null.
struct TRMOrdersColumns
{
  bool IsNegdeal = false;
  TKelColumn* cFirmId = nullptr;
  TKelColumn* cTrdAcc = nullptr;
  TKelColumn* cStatus = nullptr;
  TKelColumn* cMktLimit = nullptr;
  TKelColumn* cSplitFlag = nullptr;
  TKelColumn* cImmCancel = nullptr;
  TKelColumn* cRepoFlag = nullptr;
  TKelColumn* cPriceEnterType = nullptr;
  TKelColumn* cMMOrder = nullptr;
  TKelColumn* cActivationType = nullptr;
  TKelColumn* cSecBoard = nullptr;
  TKelColumn* cSecCode = nullptr;
  TKelColumn* cBuySell = nullptr;
  TKelColumn* cQuantity = nullptr;
  TKelColumn* cBalance = nullptr;
  TKelColumn* cHidden = nullptr;
  TKelColumn* cPrice = nullptr;
  TKelColumn* cBasePrice = nullptr;
  TKelColumn* cRepoRate = nullptr;
  TKelColumn* cValue = nullptr;
  TKelColumn* cJustValue = nullptr;
  TKelColumn* cDiscount = nullptr;
  TKelColumn* cSettleDate = nullptr;
  TKelColumn* cSettleCode = nullptr;
  TKelColumn* cRepoTerm = nullptr;
  TKelColumn* cBankAccID = nullptr;
  TKelColumn* cCpFirmID = nullptr;
  TKelColumn* cCommission = nullptr;
  TKelColumn* cLSecCode = nullptr;
  TKelColumn* cBenchmark = nullptr;
  TKelColumn* cPercentPeriod = nullptr;
  TKelColumn* cIsOpenRepo = nullptr;
  TKelColumn* cOpenRepoEverGreenTerm = nullptr;
  TKelColumn* cOpenRepo2Value = nullptr;
  TKelColumn* cOpenRepo2Date = nullptr;
  TKelColumn* cOpenRepo3Date = nullptr;
  TKelColumn* cOpenRepo3Income = nullptr;
  TKelColumn* cSettleCode2 = nullptr;

  // Raises EKelError when the table lacks a required column.
  void Init(TKelTable* Table, bool aOrderPacket, bool aIsNegdeal);
};

using TRMOrderSettleDateProc = std::function<void(TRMOrder& Order, const TKelRecord& Row, const TRMOrdersColumns&)>;

// Makes calculators for a firm and settlement account; keeps one domain and
// one wealth per settlement account for its own life.
class TRMProvider : public QObject
{
public:
  explicit TRMProvider(QObject* aOwner = nullptr);
  ~TRMProvider() override;

  virtual void Populate(TRMDomain* aDomain) = 0;
  virtual void Populate(TRMWealth* aWealth) = 0;
  virtual void Populate(TRMCalculator* aCalculator, const TRMHandlingParams* aParams) = 0;
  virtual void DoFeedOrder(TRMCalculator* Target, TRMOrder& Order, const TKelRecord& OrderRow,
                           const TRMOrdersColumns& Columns, bool FromTradingSystem,
                           const TRMOrderSettleDateProc& GetSettleDate);
  virtual TRMOrderHandler* GetHandler() = 0;
  TRMOrderHandler* Handler() { return GetHandler(); }

  TRMDomain* GetDomain();
  // The wealth of the settlement account (keyed by the account alone).
  TRMWealth* GetWealth(const QString& aFirmID, const QString& aNumber);
  std::unique_ptr<TRMCalculator> NewCalculator(const QString& aFirmID, const QString& aNumber,
                                               const TRMHandlingParams* aParams = nullptr);

  // The order of a row, filled as FeedOrder fills it; null when the row's
  // security is not known.
  std::unique_ptr<TRMOrder> MakeOrder(TRMCalculator* Target, const TKelRecord& OrderRow,
                                      const TRMOrdersColumns& Columns, bool FromTradingSystem,
                                      const TRMOrderSettleDateProc& GetSettleDate);
  bool FeedOrder(TRMCalculator* Target, const TKelRecord& OrderRow, const TRMOrdersColumns& Columns, bool TreatAsTrade,
                 bool FromTradingSystem, const TRMOrderSettleDateProc& GetSettleDate);
  // Whether the row is an open order of the calculator's account.
  static bool IsActiveRow(TRMCalculator* Target, const TKelRecord& OrderRow, const TRMOrdersColumns& Columns);
  int GatherOrdersParams(TRMCalculator* Target, TKelTable* Table, const TRMOrdersColumns& Columns,
                         const TRMOrderSettleDateProc& GetSettleDate);

  // Drops the kept domain and wealths; the next calculator builds them anew.
  void Reset();

private:
  std::unique_ptr<TRMDomain> fDomain;
  std::map<QString, std::unique_ptr<TRMWealth>> fWealthList;
};

// Makes providers; the caller owns what it gets.
class IRMProviderFactory
{
public:
  static constexpr const char* IID = "{AF79545E-9C3F-4C83-885F-62E28BC8880E}";
  virtual ~IRMProviderFactory() = default;
  virtual std::unique_ptr<TRMProvider> NewProvider() = 0;
};

// Money and price columns: a null value gives the default.
double AsMoney(const TKelRecord& aRow, const TKelColumn* aColumn, double aDefault = 0);
double AsPrice(const TKelRecord& aRow, const TKelColumn* aColumn, double aDefault = 0);
// A one-character column's code; 0 without the column or value.
char AsChar(const TKelRecord& aRow, const TKelColumn* aColumn);
