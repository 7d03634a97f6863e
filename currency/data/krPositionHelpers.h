#pragma once

// Typed helpers over the trading system's tables of the store "TE", the
// asynchronous firm-filtered loads of the position tables and the futures
// by which dialogs learn that those tables are loaded and refreshed.

#include "krTableHelper.h"
#include "krVexalJob.h"
#include "krVexalMessage.h"
#include "qwFixed.h"
#include "qwParams.h"

#include <QDate>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class TDovrManager;
class TTETableHelper;

// ---- Futures

// Whether one table load has completed and been refreshed since.
class ITableFuture
{
public:
  virtual ~ITableFuture() = default;
  virtual bool Ready() const = 0;
  // The load was refused or its helper is gone: the future never becomes ready.
  virtual bool Failed() const = 0;
  virtual QString ErrorText() const = 0;
};
using ITableFuturePtr = std::shared_ptr<ITableFuture>;

// A load of one helper's table, shared by every caller asking for the same
// filter while somebody holds it.
class TTableFuture : public ITableFuture
{
public:
  // The observer of the load: its completion, and the refresh question.
  class TFuture : public IMessageObserver
  {
  public:
    TFuture(TTableFuture* owner, TVexalMessage* message, bool refreshable, TJobDoneEvent onDone);
    ~TFuture() override;
    void RowChanged(TVexalMessage*, TKelRecord&, int, int, unsigned) override {}
    void RefreshRequired(TVexalMessage* message, quint64 handle, bool& required) override;
    void MessageGone(TVexalMessage* message) override;

    TTableFuture* fOwner;
    bool fDone = false;
    TVexalMessage* fMessage;
    bool fRefreshable;
    TJobDoneEvent fOnDone;
    int fRefreshCount = 0;
    quint64 ViewID = 0;
    bool fFailed = false;
    QString fError;
  };

  explicit TTableFuture(TTETableHelper* owner);
  ~TTableFuture() override;

  bool Ready() const override;
  bool Failed() const override;
  QString ErrorText() const override;

  TTETableHelper* Owner() const { return fOwner; }
  void Forget() { fOwner = nullptr; }
  // The load job's completion.
  void JobDone(QObject* sender, TVexalJob* job);

  TTETableHelper* fOwner;
  std::unique_ptr<TFuture> Future;
};

// ---- Helper bases

// A helper that can load its table, for one firm or with a filter.
class TTETableHelper : public TDovrTableHelper
{
public:
  TTETableHelper(TDovrManager* manager, TKelTable* table = nullptr);
  ~TTETableHelper() override;

  // Without the layer options' BankAccRequired the settlement-account columns become optional.
  bool IsColumnOptional(const TKelHelperAttribute& attribute) const override;

  // The table's load for one firm. A user outside "Admins" asking for his
  // own firm sends an empty FIRMID: the trading system answers his own rows.
  ITableFuturePtr Load(const QString& firm, bool refreshable);
  // The cached future of the key, else a new load with these parameters.
  ITableFuturePtr CreateFuture(const QString& key, const TKelParams& params, bool refreshable,
                               TJobDoneEvent onDone = {});
  void DeleteFuture(TTableFuture* future);
  int FutureCount() const { return int(fList.size()); }

private:
  struct TCacheEntry
  {
    QString Key;
    TTableFuture* Future;  // not owned: the entry leaves when the future dies
    std::weak_ptr<TTableFuture> Weak;
  };
  std::vector<TCacheEntry> fList;
};

// ---- Reference and account helpers

class TAssetsTable : public TDovrTableHelper
{
public:
  explicit TAssetsTable(TDovrManager* manager, TKelTable* table = nullptr);
  TKelRecord Find(const QString& asset) const;
  double FaceValue(const TKelRecord& row, double def) const;
  double CrossRate(const TKelRecord& row, double def) const;
  bool IsCurrency(const QString& asset) const;

  TKelColumn *cAsset, *cShortName, *cName, *cDecimals, *cCentralRate, *cRC, *cCollateral;
  TKelColumn *cFullCovered, *cCBRate, *cDiscount, *cGFUse, *cSFUse, *cIsCurr, *cGroupAsset, *cType, *cFaceValue, *cUnit,
      *cCollateralPercent, *cSpecialSettleMode, *cCoveredSales, *cFullCoveredLimit, *cExternalSettlement,
      *cPoolCollateralPercent, *cFloatingRstePercent;
};

class TBenchmarksTable : public TDovrTableHelper
{
public:
  explicit TBenchmarksTable(TDovrManager* manager, TKelTable* table = nullptr);
  TKelRecord Find(const QString& benchmark) const;
  QString Asset(const TKelRecord& row) const;
  bool Overnight(const TKelRecord& row) const;

  TKelColumn *cBenchmark, *cAsset, *cValue, *cName, *cCurrency, *cOvernight;
};

class TPoolsTable : public TDovrTableHelper
{
public:
  explicit TPoolsTable(TDovrManager* manager, TKelTable* table = nullptr);
  TKelRecord Find(const QString& pool) const;
  TKelColumn *cPoolID, *cCollateralForce, *cSecCode;
};

class TPoolAssetsTable : public TDovrTableHelper
{
public:
  explicit TPoolAssetsTable(TDovrManager* manager, TKelTable* table = nullptr);
  TKelRecord Find(const QString& pool, const QString& asset) const;
  TKelColumn *cPoolID, *cAsset;
};

class TBankUseTable : public TDovrTableHelper
{
public:
  explicit TBankUseTable(TDovrManager* manager, TKelTable* table = nullptr);
  TKelRecord Find(const QString& bankAcc, const QString& bank, const QString& currency) const;
  TKelColumn *cFirm, *cWplRealAccount, *cDescription;
  // The key columns the lookups use.
  TKelColumn *cBankAccID, *cBankID, *cCurrCode;
};

class TBankAccTable : public TDovrTableHelper
{
public:
  TBankAccTable(TDovrManager* manager, TKelTable* table, TBankUseTable* bankUse);
  void Initialize() override;
  TKelRecord Find(const QString& bankAcc) const;

  TKelColumn *cBankAcc, *cFirm;
  TKelColumn *cFullCovered, *cClearingBankAcc, *cCommissionBankAcc, *cDescription, *cCalcPercent, *cType, *cPoolID;
  TBankUseTable* fBankUse;
};

class TTrdAccTable : public TDovrTableHelper
{
public:
  TTrdAccTable(TDovrManager* manager, TKelTable* table, TBankAccTable* bankAccs);
  TKelRecord Find(const QString& firm, const QString& account) const;
  // The settlement account of a trading account; raises ELackOfData when
  // there is neither a lookup nor a settlement-account table to resolve it.
  TKelRecord BankAccRow(const TKelRecord& row) const;
  // The firm's trading accounts on the settlement account, sorted, once each.
  void GetAccountList(QStringList& list, const QString& firm, const QString& bankAcc) const;

  TKelColumn *cFirm, *cTrdAcc, *cBankAcc;
  TKelColumn *cDepAcc, *cFirmUse, *cMainAccount, *cCcpTrdAcc, *cFullCovered, *cTrdAccType;
  TBankAccTable* fBankAccs;
};

// ---- Position and risk helpers

class TPositionsTable : public TTETableHelper
{
public:
  TPositionsTable(TDovrManager* manager, TKelTable* table, TBankUseTable* bankUse);
  void Initialize() override;
  TKelRecord Find(const QString& firm, const QString& bankAcc, const QString& tag, const QString& currency) const;

  TKelColumn *cFirmID, *cCurrency, *cTag, *cBankAccID, *cPosnGroup, *cOpenBal, *cCurrent, *cPlanned, *cDescr,
      *cRealAccount, *cWplRealAccount;
  TKelColumn *cLimit1Set, *cLimit1, *cEffLimit1, *cLimit2Set, *cLimit2, *cEffLimit2;
  TKelColumn *cUpperLimitSet, *cUpperLimit, *cEffUpperLimit, *cUserLimitSet, *cUserLimit, *cEffUserLimit;
  TKelColumn *cMaxLimit, *cBalance, *cSettleBal;
  TBankUseTable* fBankUse;
};

class THoldingsTable : public TTETableHelper
{
public:
  explicit THoldingsTable(TDovrManager* manager, TKelTable* table = nullptr);
  void Initialize() override;
  TKelRecord Find(const QString& firm, const QString& secCode, const QString& account) const;
  TKelRecord Find(TKelTable* table, const QString& firm, const QString& secCode, const QString& account,
                  TKelRecord* depoRow) const;
  TKelRecord FindDepoAccount(const QString& firm, const QString& account) const;

  QPointer<TKelTable> fTrdAccs;
  TKelColumn *cTrdAccDepAccID = nullptr, *cTrdAccFirmUse = nullptr, *cTrdAccFirmUseRef = nullptr;
  TKelColumn *cFirmID, *cSecCode, *cAccount, *cBankAccID, *cDepAccID, *cFirmUse, *cPlanned, *cCurrent, *cLimitSell,
      *cLimit2, *cLimit2Set, *cSettleBal, *cMaxLimit;
};

// The base of the two risk-position helpers.
class TRmBaseTable : public TTETableHelper
{
public:
  using TTETableHelper::TTETableHelper;
  TKelRecord Find(const QString& firm, const QString& account, const QString& bankAcc, const QString& asset,
                  const QDate& date, const QString& posType) const;
  bool AccountIsKey() const { return fAccountIsKey; }

  TKelColumn*& cFirmID = fFirmID;
  TKelColumn*& cBankAccID = fBankAccID;
  TKelColumn*& cAsset = fAsset;
  TKelColumn*& cDate = fDate;
  TKelColumn*& cPosType = fPosType;
  TKelColumn*& cBalance = fBalance;
  TKelColumn*& cNetto = fNetto;
  TKelColumn*& cPlannedCovered = fPlannedCovered;

protected:
  bool fAccountIsKey = false;
  TKelColumn *fBalance = nullptr, *fFirmID = nullptr, *fBankAccID = nullptr, *fDate = nullptr, *fPosType = nullptr,
             *fAsset = nullptr, *fNetto = nullptr, *fPlannedCovered = nullptr;
  TKelColumn* fAccount = nullptr;  // bound by the helpers whose table has accounts
};

class TRmHoldTable : public TRmBaseTable
{
public:
  explicit TRmHoldTable(TDovrManager* manager, TKelTable* table = nullptr);
  void Initialize() override;
  TKelColumn*& cAccount = fAccount;
  TKelColumn *cDepAccID, *cFirmUse, *cDebit, *cCredit, *cValueBuy, *cValueSell;
};

class TRmPosnTable : public TRmBaseTable
{
public:
  explicit TRmPosnTable(TDovrManager* manager, TKelTable* table = nullptr);
  TKelColumn *cCredit, *cDebit, *cValueBuy, *cValueSell;
};

class TPercentRiskTable : public TTETableHelper
{
public:
  TPercentRiskTable(TDovrManager* manager, TKelTable* table, TAssetsTable* assets);
  ~TPercentRiskTable() override;
  TKelRecord Find(const QString& asset, const QDate& date, int level) const;
  // The whole table.
  ITableFuturePtr Load(bool refreshable);
  // The column's value for the asset on the date, interpolated between base
  // points when those are kept; raises ELackOfData.
  double GetValue(const QString& asset, const QDate& date, TKelColumn* column, bool noInterpolation) const;
  double GetRcRub(const QString& asset, const QDate& date) const;
  bool BasePointsOnly() const;
  void SetBasePointsOnly(bool on);

  TKelColumn *cAsset, *cDate, *cLevel, *cLimitBegin, *cLimitEnd, *cLRateRub, *cCRateRub, *cHRateRub, *cLRate, *cCRate,
      *cHRate, *cPurePrice, *cBasePoint, *cDiscountL, *cDiscountH;
  std::unique_ptr<TKelView> fBasePointView;
  TAssetsTable* fAssets;

private:
  TFixed PointValue(const TKelRecord& row, TKelColumn* column, const QString& asset, const QDate& date) const;
};

class TSecAccIntTable : public TTETableHelper
{
public:
  explicit TSecAccIntTable(TDovrManager* manager, TKelTable* table = nullptr);
  // The base currency's accrued interest; the date does not reach the filter.
  ITableFuturePtr Load(const QDate& maxDate, bool refreshable);
  QDate Today() const;
  TKelRecord Find(const QString& secCode, int dayNo) const;
  TKelColumn *cSecCode, *cCurrency, *cStartDate, *cDayNo, *cAccrued, *cFaceValue;
};

class TMarketRiskTable : public TDovrTableHelper
{
public:
  explicit TMarketRiskTable(TDovrManager* manager, TKelTable* table = nullptr);
  TKelRecord Find(const QString& asset, int level) const;
  TKelColumn *cAsset, *cLevel, *cLimitBegin, *cLimitEnd, *cRTL, *cRTH, *cRcRub;
};

class TCustomMarketRiskTable : public TDovrTableHelper
{
public:
  explicit TCustomMarketRiskTable(TDovrManager* manager, TKelTable* table = nullptr);
  TKelColumn *cFirm, *cAccount, *cBankAcc, *cAsset, *cLevel, *cLimitBegin, *cLimitEnd, *cRTL, *cRTH, *cStatus;
};

class TProductSpreadTable : public TDovrTableHelper
{
public:
  explicit TProductSpreadTable(TDovrManager* manager, TKelTable* table = nullptr);
  TKelColumn *cAsset1, *cAsset2, *cDiscount;
};

class TIndividualTable : public TDovrTableHelper
{
public:
  explicit TIndividualTable(TDovrManager* manager, TKelTable* table = nullptr,
                            const QString& tableName = QStringLiteral("RM_PRICERANGE_FIRM"));
  TKelColumn *cFirm, *cAccount, *cBankAcc, *cAsset, *cKExch, *cKUser, *cCollateral, *cZeroRtL, *cSpread, *cSpreadStatus,
      *cCollateralPercent;
};

class TIndividualTable2 : public TIndividualTable
{
public:
  explicit TIndividualTable2(TDovrManager* manager, TKelTable* table = nullptr);
};

// BANKACC_FULLCOVERED_LIMITS. ComputeLimitsInForce makes the client-made columns the limits in force, computed
// when a row is written: EFFLIMIT1 and EFFLIMIT2 the limits whose flag is set, MAXLIMIT the larger of those
// (compared as fixed-point numbers), null where none is set. Only the administration module asks for it; readers
// of MAXLIMIT bind the table as it is.
class TBankaccFCLimitsTable : public TDovrTableHelper
{
public:
  explicit TBankaccFCLimitsTable(TDovrManager* manager, TKelTable* table = nullptr);
  // After Initialize; a table without the columns is left alone.
  void ComputeLimitsInForce();
  TKelRecord Find(const QString& firm, const QString& bankAcc, const QString& asset) const;
  // which: 1 EFFLIMIT1, 2 EFFLIMIT2, 0 MAXLIMIT.
  QVariant CalculateLimits(const TKelRecord& row, int which) const;
  TKelColumn *cFirmID, *cBankAccID, *cAsset, *cLimit1Set, *cLimit1, *cLimit2Set, *cLimit2, *cMaxLimit;
  TKelColumn *cEffLimit1 = nullptr, *cEffLimit2 = nullptr;

  struct TLimitColumns
  {
    TKelColumn *Limit1Set, *Limit1, *Limit2Set, *Limit2;
  };
  static QVariant CalculateLimits(const TLimitColumns& columns, const TKelRecord& row, int which);
};

class TFullCoveredRangeTable : public TDovrTableHelper
{
public:
  explicit TFullCoveredRangeTable(TDovrManager* manager, TKelTable* table = nullptr);
  ~TFullCoveredRangeTable() override;
  bool Contains(const QString& asset) const;
  bool Contains(const QString& asset, const QDate& date) const;
  TKelColumn *cAsset, *cStartDate, *cEndDate;

private:
  TKelView* View() const;
  mutable std::unique_ptr<TKelView> fView;
};

// ---- The position loader

// Whether every load of a firm's position tables is ready.
class IPositionFutures
{
public:
  virtual ~IPositionFutures() = default;
  virtual bool Ready() const = 0;
  // Some load failed (or its helper is gone): the futures never become ready.
  virtual bool Failed() const = 0;
  virtual QString ErrorText() const = 0;
};
using IPositionFuturesPtr = std::shared_ptr<IPositionFutures>;
// A waiting frame's check of its loads: true (with the trading system's text)
// when one failed; the futures are let go, so the next request loads again.
bool TakeLoadFailure(IPositionFuturesPtr& futures, QString& text);

class TPositionLoader
{
public:
  TPositionLoader();
  ~TPositionLoader();
  TPositionLoader(const TPositionLoader&) = delete;
  TPositionLoader& operator=(const TPositionLoader&) = delete;

  // The running loader, or none.
  static TPositionLoader* Instance();
  IPositionFuturesPtr LoadPositions(const QString& firm, bool refreshable);

  // Not owned; the positions module installs the helpers whose table exists.
  TPercentRiskTable* fPercentRisk = nullptr;
  TSecAccIntTable* fSecAccInt = nullptr;
  TPositionsTable* fPositions = nullptr;
  TRmHoldTable* fRmHold = nullptr;
  TRmPosnTable* fRmPosn = nullptr;
  THoldingsTable* fHoldings = nullptr;
};

class TPositionFutures : public IPositionFutures
{
public:
  TPositionFutures(TPositionLoader* loader, const QString& firm, bool refreshable);
  bool Ready() const override;
  bool Failed() const override;
  QString ErrorText() const override;
  int TableCount() const { return fTableCount; }

private:
  const ITableFuture* FirstFailed() const;
  TPositionLoader* fTables;
  int fTableCount = 0;
  bool fRefreshable;
  ITableFuturePtr fPercentRisk, fSecAccInt, fPositions, fRmHold, fRmPosn, fHoldings;
};

// The positions module's answers to the settlement-account selector.
class IPositionsModule
{
public:
  virtual ~IPositionsModule() = default;
  virtual bool CanCalculateBankAcc(const TKelRecord& bankAcc, bool checkPositions) = 0;
  virtual TPositionLoader* GetPositionLoader() = 0;
};
