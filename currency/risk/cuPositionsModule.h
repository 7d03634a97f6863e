#pragma once

// The positions data module: binds the tables the unified-limit engine
// reads, keeps the position views and the central rates, computes swap
// yields, answers the lookups of the dialogs, hands out calculator
// providers and answers the order dialogs' largest quantity and single limit.

#include "krMarketTables.h"
#include "krModules.h"
#include "krPositionHelpers.h"
#include "krSwapYield.h"
#include "krUTLBuilder.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>

class QWidget;
class TmdlPositions;
class TLiveLimits;

enum TSecInstrFlag
{
  sifSoft = 1,
  sifSwap = 2,
  sifForward = 4,
  sifFixing = 8
};
using TSecInstrFlags = unsigned;

struct TSwapYieldColumns
{
  TKelTable* Table = nullptr;
  TKelColumn* cSecBoard = nullptr;
  TKelColumn* cSecCode = nullptr;
  TKelColumn* cPrice = nullptr;
  TKelColumn* cSwapYield = nullptr;
  TKelColumn* cSettleCode = nullptr;
  TKelColumn* cSettleDate = nullptr;
};

struct TPosInfo
{
  QString Firm, Tag, Bank, Curr;
  char Group = 0;
};

struct TFullCoveredParams
{
  bool SecFullCovered = false;
  bool FirmsFullCovered = false;
  bool BankaccFullCovered = false;
  bool BankaccAssetFullCovered = false;
  bool FullCovered = false;
  bool HasRmPosn = false;
  double FullCoveredLimit = 0;
  double PlannedCovered1 = 0;
  double PlannedCovered2 = 0;
};

// The currency market's order handler: spot one leg, swap two.
class TUTLOrderHandler : public TRMOrderHandler
{
public:
  explicit TUTLOrderHandler(TmdlPositions* aOwner) : fOwner(aOwner) {}
  bool CommissionAffects(TRMOrder& Order) override;
  int64_t EstimateMaxQty(TRMOrder& Order, double Price) override;
  void DoAlterOrder(TRMCalculator* Target, TUTLAlterMode Mode, TRMOrder& Order) override;
  void DoAlterTrade(TRMCalculator* Target, TUTLAlterMode Mode, TRMOrder& Order) override;

private:
  // What a probe needs of the order's security, read once per security and
  // settle code so that the probes of a search read no table.
  struct TSecInfo
  {
    TKelTable* Table = nullptr;
    quint32 RowId = kInvalidRowId;
    QString SettleCode;
    bool Considered = false;
    QString Asset1, Asset2;
    TSecInstrFlags Flags = 0;
    double Scale = 1;
    double BasePrice = 0;
    QDate FirstDate;
    QDate Today;
  };
  const TSecInfo& SecInfo(const TRMOrder& Order);
  void Alter(TRMCalculator* Target, TUTLAlterMode Mode, TRMOrder& Order, bool aTrade);
  TmdlPositions* fOwner;
  TSecInfo fSec;
};

// The currency market's provider: fills domain, wealth and calculator from
// the module's builders and tables.
class TUTLProvider : public TRMProvider
{
public:
  explicit TUTLProvider(TmdlPositions* aModule);
  ~TUTLProvider() override;
  void Populate(TRMDomain* aDomain) override;
  void Populate(TRMWealth* aWealth) override;
  void Populate(TRMCalculator* aCalculator, const TRMHandlingParams* aParams) override;
  void DoFeedOrder(TRMCalculator* Target, TRMOrder& Order, const TKelRecord& OrderRow, const TRMOrdersColumns& Columns,
                   bool FromTradingSystem, const TRMOrderSettleDateProc& GetSettleDate) override;
  TRMOrderHandler* GetHandler() override { return fHandler.get(); }

  // The figures of the POSITIONS and settlement-account rows a calculator
  // takes: limits, extra effects and the percent-risk switch.
  using TLimitFigures = TRMLimitFigures;
  // Raises ELackOfData without the account or its UTSL row.
  TLimitFigures ReadLimits(const QString& aFirm, const QString& aBankAcc) const;
  // Sets the limits and adds (aSign 1) or takes out (-1) the effects.
  static void ApplyLimits(TRMCalculator* aCalculator, const TLimitFigures& aFigures, double aSign);
  // The calculator builder's rows, the limits and, unless skipped, the open orders.
  bool SkipOrders = false;
  void GatherPositions(TRMWealth* aWealth, const QString& aAccount);
  // The settle-date rule of fed rows.
  static void SettleDateOf(TRMOrder& Order, const TKelRecord& Row, const TRMOrdersColumns& Columns);

private:
  TmdlPositions* fOwner;
  std::unique_ptr<TUTLOrderHandler> fHandler;
};

class TmdlPositions : public TmdlTEBaseActions,
                      public IPositionsModule,
                      public IRMProviderFactory,
                      public ISwapYieldConverter
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TmdlPositions(QObject* owner = nullptr);
  ~TmdlPositions() override;

  QString GetModuleName() const override { return QStringLiteral("Norpal"); }
  void HandleBroadcast(TBroadcast& broadcast) override;

  // Asks the layout service for the default layout sheet; the last request is
  // kept until the layout service exists.
  virtual void LoadDefaultLayoutSheet(const QString& name, const QString& secondName, bool flag);
  // Brings the package's sheet up to date: its windows not open yet open, the others stay.
  virtual void UpdateDefaultLayoutSheet(const QString& name, const QString& secondName);
  struct TLayoutRequest
  {
    QString Name;
    QString SecondName;
    bool Flag = false;
    int Count = 0;
  };
  const TLayoutRequest& LastLayoutRequest() const { return fLayoutRequest; }

  // IPositionsModule
  bool CanCalculateBankAcc(const TKelRecord& Row, bool CheckPositions) override;
  TPositionLoader* GetPositionLoader() override { return fPositionLoader.get(); }
  // IRMProviderFactory
  std::unique_ptr<TRMProvider> NewProvider() override;
  // ISwapYieldConverter
  QVariant SwapPriceToYield(const QVariant& Price, const QVariant& BasePrice, const QVariant& SettleDate,
                            const TKelRecord& SecRow) override;
  QVariant SwapYieldToPrice(const QVariant& Yield, const QVariant& BasePrice, const QVariant& SettleDate,
                            const TKelRecord& SecRow) override;
  double GetAssetCBRate(const TKelRecord& SecRow) override;

  QVariant GetCentralRate(const TKelRecord& Row) const;
  // The central rate stored from the assets table; false when none.
  bool StoredCentralRate(const QString& aAsset, double& aRate) const;
  double GetPosition(const QString& aFirm, const QString& aBankAcc, const QString& aTag, const QString& aCurr,
                     TKelColumn* Column, bool& HasValue, bool RaiseNotFoundError) const;
  double GetPosition(const QString& aFirm, const QString& aBankAcc, const QString& aTag, const QString& aCurr,
                     TKelColumn* Value, TKelColumn* MaxLimit) const;
  QString GetPosnTag(const QString& Asset, const QString& PosnGroup) const;
  double GetPosnGroup(const QString& aFirm, const QString& aBankAcc, const QString& aPosnGroup, const QString& aCurr,
                      TKelColumn* Column) const;
  void GetAccountList(QStringList& List, const QString& FirmID, const QString& BankAccID) const;
  void GetCurrencyList(const QString& aFirm, const QString& aBankAcc, QStringList& List) const;
  void GetSecurityAssets(const TKelRecord& aSecRow, QString& Asset1, QString& Asset2, TSecInstrFlags& SecFlags) const;
  TKelRecord FindBankAcc(const QVariant& aBankAcc) const;
  bool ConsiderSettleCode(const QString& aSettleCode) const;
  bool AffectsTPlusCommission(TRMOrder& Order) const;
  bool GetSwapFirstLegDate(const TKelRecord& Row, QDate& Date) const;
  double GetCorrectedPrice(const QString& Asset, const QDate& SettleDate) const;
  void ShowLackOfDataError(QWidget* APopupParent, const ELackOfData& E) const;
  // Shows the arithmetic fault of a search.
  void ShowArithmeticError(QWidget* APopupParent, const ERMArithmeticError& E) const;

  bool CalculateMaxOrderQty(QWidget* APopupParent, TRMOrder& Order, int64_t& MaxQty);
  bool CalculateOrderSingleLimit(QWidget* APopupParent, TRMOrder& Order, double& Current, double& Planned,
                                 bool& CommissionAffects);
  void GatherFullCovered(const QString& aFirmID, const QString& aBankAccID, const QString& aAsset, const QDate& aDate1,
                         const QDate& aDate2, TFullCoveredParams& Params);
  // What may leave the account of a currency under the full-covered rule: value, at most the planned holding from
  // today on above the full-covered limit (never below 0) where the rule applies.
  double CapFullCovered(const QString& aFirmID, const QString& aBankAccID, const QString& aAsset, const QDate& aToday,
                        double aValue);

  // The quote basis of a security (units its price refers to); 1 without one.
  double Scale(const TKelRecord& aSecRow) const;
  QDate TodayDate() const { return fTodayDate; }

  TSecuritiesTable* Securities() const { return fSecurities; }
  TCurrencyTable* Currencies() const { return fCurrencies; }
  bool CanCalculateUTL() const { return fCanCalculateUTL; }
  TRMDomainBuilder* DomainBuilder() const { return fDomainBuilder.get(); }
  TRMWealthBuilder* WealthBuilder() const { return fWealthBuilder.get(); }
  TRMCalculatorBuilder* CalculatorBuilder() const { return fCalculatorBuilder.get(); }
  TPositionsTable* Positions() const { return fPositions.get(); }
  TRmBaseTable* RmTable() const { return fRmTable; }
  TPositionLoader* PositionLoader() const { return fPositionLoader.get(); }
  TBankaccFCLimitsTable* BankaccFCLimits() const { return fBankaccFCLimits.get(); }
  TBankAccTable* BankAccs() const { return fBankAccs.get(); }
  TTrdAccTable* TrdAccs() const { return fTrdAccs.get(); }

  TKelTable* OrdersTable = nullptr;
  TKelTable* NegdealsTable = nullptr;
  TKelTable* SecTransfersTable = nullptr;
  TKelTable* TradesTable = nullptr;
  TKelTable* PosnTypeTable = nullptr;
  TKelTable* FirmsTable = nullptr;
  TRMOrdersColumns OrdersColumns, NegdealsColumns, SecTransfersColumns;

  // Answers from the live calculators (kept current from the streamed rows)
  // instead of building from the store on every call. On by default.
  void SetLiveLimit(bool on);
  bool LiveLimit() const { return fLive != nullptr; }
  TLiveLimits* Live() const { return fLive.get(); }

private:
  void StoreCreated();
  void StoreReleased();
  void Connected();
  void Disconnected();
  void BindSwapYield(TKelTable* table, TSwapYieldColumns& columns);
  bool AcceptPosition(const TKelRecord& row) const;
  bool AcceptRmPosn(const TKelRecord& row) const;
  void HandlePositions(TKelView* view, const TKelViewEvent& e);
  // Today's RM balance of a settlement row ('S') into its BALANCE; of every such row of the view.
  void CopyTodaysBalance(const TKelRecord& r);
  void CopyTodaysBalances();
  void HandleRmPosn(TKelView* view, const TKelViewEvent& e);
  void HandleAssets(TKelView* view, const TKelViewEvent& e);
  bool TakeCentralRate(const TKelRecord& row);
  void ClearCentralRates() { fCentralRates.clear(); }
  // A provider and calculator of the order's account: the live ones when
  // kept, else new ones built from the store (held by the caller's slots).
  TRMCalculator* CalculatorFor(TRMOrder& Order, std::unique_ptr<TRMProvider>& aProvider,
                               std::unique_ptr<TRMCalculator>& aCalculator, TRMOrderHandler*& aHandler);
  void SearchBegins();
  void SearchEnds();

  TSecuritiesTable* fSecurities = nullptr;
  std::unique_ptr<TPositionsTable> fPositions;
  std::unique_ptr<TBankAccTable> fBankAccs;
  std::unique_ptr<TBankUseTable> fBankUse;
  std::unique_ptr<TTrdAccTable> fTrdAccs;
  TRmBaseTable* fRmTable = nullptr;
  std::unique_ptr<TBankaccFCLimitsTable> fBankaccFCLimits;
  TCurrencyTable* fCurrencies = nullptr;
  TKelTable* OrderbookTable = nullptr;
  TKelTable* NegdealbookTable = nullptr;
  TKelTable* NegdealbookAggTable = nullptr;
  TKelViewHandler RmPosnHandler;
  TKelViewHandler PositionsHandler;
  TKelViewHandler AssetsHandler;
  std::unique_ptr<TKelView> fPositionsView;
  // While a batch of RM_POSN's events runs: the positions of group S by firm, currency and account (the first in
  // the view's order), made at the batch's first row that needs it.
  bool fPositionsIndexed = false;
  QHash<QString, quint32> fPositionsIndex;
  std::unique_ptr<TKelView> fRmView;
  TKelColumn* cPosnTypeTag = nullptr;
  TKelColumn* cFirmsFullCovered = nullptr;
  std::vector<TSwapYieldColumns> fSwapYield;
  std::map<QString, double> fCentralRates;
  bool fCanCalculateUTL = false;
  std::unique_ptr<TPositionLoader> fPositionLoader;
  QDate fTodayDate;
  std::unique_ptr<TRMDomainBuilder> fDomainBuilder;
  std::unique_ptr<TRMWealthBuilder> fWealthBuilder;
  std::unique_ptr<TRMCalculatorBuilder> fCalculatorBuilder;
  std::unique_ptr<TLiveLimits> fLive;
  bool fLiveWanted = true;
  TLayoutRequest fLayoutRequest;
};

extern TmdlPositions* mdlPositions;
