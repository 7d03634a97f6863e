#pragma once

// The order model of the unified-limit engine and its what-if searches: the
// largest quantity the limit allows, the quantity that best closes a margin
// call, and the collateral that brings the limit to its maximal limit. Each
// search adds a probe to a populated calculator, reads the limit and takes
// the probe out again, so the calculator ends as it started.

#include "krBenchmark.h"
#include "krCommission.h"
#include "krUTLCalculator.h"

#include "qwData.h"
#include "qwFixed.h"

#include <QDate>
#include <QObject>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <exception>
#include <memory>

class QWidget;

enum TRMCalculationType
{
  rmMaxQty,
  rmMaxValue,
  rmSingleLimit,
  rmCommission
};

enum TUTLAlterMode
{
  uamAppend,  // put the probe in
  uamRewind   // take it out again
};

// A search that would divide by zero or leave the finite numbers. Callers
// answer False and show the message; a figure from such arithmetic is never
// reported as an answer.
class ERMArithmeticError : public EKrError
{
public:
  explicit ERMArithmeticError(const QString& aDetail);
};

// One prospective order or negotiated deal, as an input frame or the
// provider fills it.
class TRMOrder
{
public:
  enum TRMOrderOption : uint8_t
  {
    rmoRoundUpQty,
    rmoNoModifyValue,
    rmoNoAmount,
    rmoOpenDateRepo
  };
  using TRMOrderOptions = uint8_t;
  static constexpr TRMOrderOptions OptionBit(TRMOrderOption o) { return TRMOrderOptions(1u << o); }
  bool HasOption(TRMOrderOption o) const { return (Options & OptionBit(o)) != 0; }

  // The lot size comes from the security row's LOTSIZE (0 when the row has
  // none); the settle days of all three legs start unset (-1).
  TRMOrder(bool aIsNegdeal, const TKelRecord& aSecRow);

  bool IsNegdeal() const { return fIsNegdeal; }
  const TKelRecord& SecRow() const { return fSecRow; }
  const TFixed& LotSize() const { return fLotSize; }
  void SetLotSize(const TFixed& aLotSize) { fLotSize = aLotSize; }

  // Quantity in units of the security: Qty x lot size, counted in decimal.
  double Amount() const;
  double OriginAmount() const { return fOriginAmount != 0 ? fOriginAmount : Amount(); }
  void SetOriginAmount(double v) { fOriginAmount = v; }

  const QString& SettleCode() const { return fSettleCode; }
  void SetSettleCode(const QString& aCode);
  QDate SettleDate1() const { return fSettleDate[0]; }
  QDate SettleDate2() const { return fSettleDate[1]; }
  QDate SettleDate3() const { return fSettleDate[2]; }
  void SetSettleDate1(const QDate& d) { SetSettleDate(0, d); }
  void SetSettleDate2(const QDate& d) { SetSettleDate(1, d); }
  void SetSettleDate3(const QDate& d) { SetSettleDate(2, d); }
  // Whole days between the session's trade date and the leg's settle date,
  // without sign; -1 while the date is unset.
  int SettleDays1() const { return fSettleDays[0]; }
  int SettleDays2() const { return fSettleDays[1]; }
  int SettleDays3() const { return fSettleDays[2]; }
  bool SettleDaysDefined() const { return fSettleDays[0] >= 0 || fSettleDays[1] >= 0; }
  int RepoTerm() const;
  TKelRecord TargetSecRow() const { return PoolSecRow.IsValid() ? PoolSecRow : fSecRow; }
  // The decimals the security row carries (DECIMALS; 0 without).
  int Precision() const;
  // FirmID, Account and BankAccID from a row of the trading accounts.
  void SetAccount(const TKelRecord& TrdAccRow);

  TCommissionManager::TCcpRepoFlag RepoFlag = TCommissionManager::rfNormal;
  TRMOrderOptions Options = 0;
  QVariant FirmID;
  QVariant Account;
  QVariant BankAccID;
  QString Benchmark;
  bool BenchmarkOvernight = false;
  TBenchmarkPoints BenchmarkPoints;
  int PercentPeriod = 0;
  TPaymentPoints PaymentPoints;
  TOpenRepoInfo OpenRepoInfo;
  // Order flags as the trading system spells them; 0 means not given.
  char BuySell = 0;
  char MktLimit = 0;
  char SplitFlag = 0;
  char ImmCancel = 0;
  char PriceEnterType = 0;
  char MMOrder = 0;
  char ActivationType = 0;
  int64_t Qty = 0;
  double Value = 0;
  double Price = 0;
  double BasePrice = 0;
  double RepoRate = 0;
  double Discount = 0;
  QString CpFirmID;
  double Commission = 0;
  QDate SettleDate;
  TKelRecord PoolSecRow;
  double OpenRepo2Value = 0;
  double OpenRepo3Income = 0;
  int OpenRepoEverGreenTerm = 0;
  QString SettleCode2;

private:
  void SetSettleDate(int aLeg, const QDate& aDate);
  void RecomputeSettleDays(int aLeg);

  bool fIsNegdeal;
  TKelRecord fSecRow;
  TFixed fLotSize;
  QString fSettleCode;
  QDate fSettleDate[3];
  int fSettleDays[3] = {-1, -1, -1};
  double fOriginAmount = 0;
};

// The base of the order handlers: the commission of an order, the estimate
// of its quantity and the searches. A subclass says how an order or a trade
// enters the calculator.
class TRMOrderHandler
{
public:
  virtual ~TRMOrderHandler() = default;

  virtual bool CommissionAffects(TRMOrder& Order) = 0;
  // An upper bound of the quantity in units of the security (not lots).
  virtual int64_t EstimateMaxQty(TRMOrder& Order, double Price);
  virtual void DoAlterOrder(TRMCalculator* Target, TUTLAlterMode Mode, TRMOrder& Order) = 0;
  virtual void DoAlterTrade(TRMCalculator* Target, TUTLAlterMode Mode, TRMOrder& Order) = 0;
  virtual TKelParams GetCommissionParams(TRMOrder& Order);

  // 0 when the trading system cannot be asked, gives no answer, or (within a
  // search) already let one question time out.
  double GetCommission(TRMOrder& Order);
  void AlterOrder(TRMCalculator* Target, TUTLAlterMode Mode, TRMOrder& Order) { DoAlterOrder(Target, Mode, Order); }
  void AlterTrade(TRMCalculator* Target, TUTLAlterMode Mode, TRMOrder& Order) { DoAlterTrade(Target, Mode, Order); }
  void AlterCollateral(TRMCalculator* Target, TUTLAlterMode Mode, const QString& Account, const QString& Asset,
                       double Collateral);

  // The largest quantity in lots whose limit is not negative, MAX_QTY when the
  // limit does not bound it within the estimate; UpperQtyLimit (when 0 or
  // more) caps the answer. Raises ERMArithmeticError for an order that
  // cannot be counted (lot size, price or limit not usable).
  int64_t CalculateMaxQty(TRMCalculator* Target, TRMOrder& Order, double HintPrice, int64_t UpperQtyLimit = -1);
  // The smallest quantity at which the limit after a trade, capped at the
  // maximal limit, is highest; Limit is the (uncapped) limit there.
  int64_t CalculateClosePositionQty(TRMCalculator* Target, TRMOrder& Order, double aHintPrice, double& Limit,
                                    int64_t UpperQtyLimit = -1);
  // The collateral in ProvisionAsset (account "DEFAULT") that brings the
  // limit to the maximal limit: positive to add, negative when that much may
  // be taken out. False when the limit is negative (with a message) or no
  // amount up to MAX_MONEY_VALUE reaches the target.
  bool CalculateProvision(QWidget* APopupParent, TRMCalculator* Target, const QVariant& BankAccID,
                          const QString& ProvisionAsset, double& Provision);

  // Probes of the searches at most; past it they bisect.
  static constexpr int kMaxSecantSteps = 40;

protected:
  // The one transaction the subclass fills for a probe, emptied; reusing it
  // keeps a probe free of allocations once the first has run.
  TRMTransaction& Transaction()
  {
    fTransaction.Clear();
    return fTransaction;
  }

private:
  double Probe(TRMCalculator* Target, TRMOrder& Order, int64_t aQty, bool aTrade);
  int64_t EstimateLots(TRMOrder& Order, double aPrice);
  int64_t SearchMaxQty(TRMCalculator* Target, TRMOrder& Order, int64_t aEstimate);
  double ProbeCollateral(TRMCalculator* Target, const QString& aAsset, int64_t aCents);

  TRMTransaction fTransaction;
  bool fInSearch = false;
  bool fAffects = false;
  bool fCommissionTimedOut = false;
};

// What the quantity frame of the order dialogs answers for: the what-if
// figures of the order being entered. Asked for by interface, so the plug-ins
// reach it without knowing the frame.
class IRMOrderCalculator
{
public:
  static constexpr const char* IID = "{D6CECE81-58A1-4557-BC23-AB7B534EEE2E}";
  virtual ~IRMOrderCalculator() = default;
  virtual bool CanCalculate(TRMCalculationType aType) = 0;
  // A new order from the frame's inputs; the caller owns it.
  virtual std::unique_ptr<TRMOrder> CreateOrder(bool aFlag) = 0;
  virtual bool CalculateMaxQtyAndValue(TRMOrder& Order, int64_t& Quantity, double& Value) = 0;
  virtual bool CalculateSingleLimit(TRMOrder& Order, double& Current, double& Planned, bool& CommissionAffects) = 0;
};

// Asked for by its id, so a package that links no terminal library finds the frame that answers it.
Q_DECLARE_INTERFACE(IRMOrderCalculator, "{D6CECE81-58A1-4557-BC23-AB7B534EEE2E}")

namespace krUTLOrderHandler {
// Registers the unified-limit texts (once).
void Initialization();
void Finalization();
}  // namespace krUTLOrderHandler
