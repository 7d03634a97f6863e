#pragma once

// The unified-limit engine: money helpers, reference data, rate ladders, the
// scenario engine (positions, forecasts, compounds, discounts, accounts), the
// calculator with its operations and the wealth it is populated from.
//
// Every aggregate is kept current incrementally: the owner removes an old
// contribution (ACTION_REVERT), the value is recomputed, and the owner adds the
// new one (ACTION_COMMIT). Lookups on the probe path compare keys in place and
// build no temporary lists.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#include "krErrors.h"
#include "krStringLists.h"
#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "krQorConsts.h"
#include "krUTLConsts.h"

// ---------------------------------------------------------------------------
// Constants, enumerations, money helpers

// Money arithmetic whose result leaves the finite numbers (a division by zero).
class ERMDomainError : public EKrError
{
public:
  using EKrError::EKrError;
};

constexpr double MAX_MONEY_VALUE = 1e19;
constexpr int64_t MAX_QTY = 9999999999999999LL;
// The largest double below 1e14.
constexpr double MAX_VALUE = 99999999999999.984375;

using TRMAction = bool;
constexpr TRMAction ACTION_COMMIT = false;
constexpr TRMAction ACTION_REVERT = true;

struct TRMHandlingParams
{
  bool IgnoreCollateral = false;
  bool SkipRiskTransfer = false;
  bool SkipIncomeTransfer = false;
  bool SkipProfileTransfer = false;
  bool MakeT0Collateral = false;
  int32_t DealsSinceDate = 0;
  bool IgnoreOrders = false;
};
inline constexpr TRMHandlingParams DefaultHandlingParams{};

enum TScenarioBuySell : uint8_t
{
  sbsBuy,
  sbsSell
};

// The sides of all scenarios of a compound. A fixed array (at most eight
// scenarios) so that a leg never allocates.
struct TRMUsage
{
  std::array<TScenarioBuySell, 8> Items{};
  int Count = 0;
  int size() const { return Count; }
  TScenarioBuySell operator[](int i) const { return Items[i]; }
};

enum TRateFlag : uint8_t
{
  rfLower,
  rfCentral,
  rfUpper,
  rfDiscountL,
  rfDiscountH
};
using TRateFlags = uint8_t;
constexpr TRateFlags RateFlag(TRateFlag f) { return TRateFlags(1u << f); }

enum TRMCommand : uint8_t
{
  cmAddCollateral,
  cmRegisterOrder,
  cmWithdrawOrder,
  cmRegisterTrade,
  cmWithdrawTrade
};

enum TRMOption : uint8_t
{
  opCentralClearing
};
using TRMOptions = uint8_t;
constexpr TRMOptions OptionSet(TRMOption o) { return TRMOptions(1u << o); }
constexpr bool HasOption(TRMOptions set, TRMOption o) { return (set & OptionSet(o)) != 0; }

// A running sum that is exact: every amount added is kept as an integer count
// of 2^-52 (any double of magnitude 1 or more exactly, smaller ones to within
// 1.1e-16), so taking the same amounts out again returns the sum to exactly
// where it was, whatever came and went in between and in whatever order. A
// what-if probe that is booked and withdrawn thus leaves no trace, however
// large the book and however many probes are made. The value is read as a
// double (the exact sum, rounded once); it is converted when first read after
// a change and kept, so a sum changed several times between two reads (a
// contribution taken out and put back) is converted once. An amount of 2^62
// or more, or one that is not finite, turns the sum into a plain double sum
// from then on (no such money figure exists; the calculator must still not
// misbehave on one).
class TRMSum
{
public:
  TRMSum() = default;
  TRMSum(double aValue) { Assign(aValue); }
  TRMSum(const TRMSum&) = default;
  TRMSum& operator=(const TRMSum&) = default;
  TRMSum& operator=(double aValue)
  {
    Assign(aValue);
    return *this;
  }
  operator double() const { return Value(); }
  double Value() const
  {
    if (fStale) {
      fValue = FromUnits(fUnits);
      fStale = false;
    }
    return fValue;
  }
  bool IsExact() const { return fExact; }
  __attribute__((always_inline)) TRMSum& operator+=(double aAmount)
  {
    Add(aAmount, false);
    return *this;
  }
  __attribute__((always_inline)) TRMSum& operator-=(double aAmount)
  {
    Add(aAmount, true);
    return *this;
  }
  // Adds the other sum as it stands exactly, not its rounded value.
  TRMSum& operator+=(const TRMSum& aOther)
  {
    if (fExact && aOther.fExact) {
      fUnits += aOther.fUnits;
      fStale = true;
    } else {
      Add(aOther.Value(), false);
    }
    return *this;
  }

private:
  using TUnits = unsigned __int128;  // two's complement; wraps instead of overflowing
  static constexpr double kScale = 0x1p52;
  static bool ToUnits(double aAmount, TUnits& aUnits)
  {
    const double a = aAmount < 0 ? -aAmount : aAmount;
    if (a < 0x1p11) {  // a * 2^52 fits 63 bits: one conversion, rounded to nearest
      aUnits = TUnits(__int128(RoundToInt64(aAmount * kScale)));
      return true;
    }
    if (!(a < 0x1p62))  // also NaN
      return false;
    aUnits = LargeUnits(aAmount);
    return true;
  }
  // Whole part and fraction separately; both exact for 2^11 <= |x| < 2^62.
  static TUnits LargeUnits(double aAmount)
  {
    const int64_t whole = int64_t(aAmount);
    const int64_t frac = int64_t((aAmount - double(whole)) * kScale);
    return (TUnits(__int128(whole)) << 52) + TUnits(__int128(frac));
  }
  static int64_t RoundToInt64(double aValue);
  static double FromUnits(TUnits aUnits);
  void Assign(double aValue)
  {
    fExact = ToUnits(aValue, fUnits);
    fValue = aValue;
    fStale = fExact;
  }
  // Every engine update goes through here: kept short and inline; adding
  // zero (a base-currency position's risks, an untouched side) changes
  // nothing and is skipped.
  __attribute__((always_inline)) void Add(double aAmount, bool aNegate)
  {
    if (fExact) {
      const double a = aAmount < 0 ? -aAmount : aAmount;
      TUnits u;
      if (a < 0x1p11) {
        if (aAmount == 0)
          return;
        u = TUnits(__int128(RoundToInt64(aAmount * kScale)));
      } else if (a < 0x1p62) {
        u = LargeUnits(aAmount);
      } else {
        AddInexact(aAmount, aNegate);
        return;
      }
      fUnits = aNegate ? fUnits - u : fUnits + u;
      fStale = true;
      return;
    }
    AddInexact(aAmount, aNegate);
  }
  __attribute__((noinline)) void AddInexact(double aAmount, bool aNegate)
  {
    const double v = Value();
    fExact = false;
    fValue = aNegate ? v - aAmount : v + aAmount;
  }
  TUnits fUnits = 0;
  mutable double fValue = 0;
  mutable bool fStale = false;  // fValue is behind fUnits
  bool fExact = true;
};

inline int64_t TRMSum::RoundToInt64(double aValue)
{
  // The conversion instruction rounds by the current mode (to nearest, ties
  // to even): exact for integers, symmetric in sign.
#if defined(__SSE2__) && defined(__x86_64__)
  return _mm_cvtsd_si64(_mm_set_sd(aValue));
#else
  return std::llrint(aValue);
#endif
}

inline double TRMSum::FromUnits(TUnits aUnits)
{
  const int64_t low = int64_t(uint64_t(aUnits));
  const int64_t high = int64_t(uint64_t(aUnits >> 64));
  if (high == (low >> 63))  // fits 64 bits: one conversion, rounded to nearest
    return double(low) * 0x1p-52;
  // The magnitude m (2^63 <= m < 2^127) is shifted up to its top bit, the
  // top 63 bits kept and every bit below folded into the lowest, so that one
  // signed conversion rounds exactly as the whole number would (to nearest,
  // ties to even); the scale back is a power of two, exact.
  const bool negative = high < 0;
  const TUnits m = negative ? TUnits(0) - aUnits : aUnits;
  const uint64_t mHigh = uint64_t(m >> 64);
  const int shift = mHigh ? __builtin_clzll(mHigh) : 64 + __builtin_clzll(uint64_t(m));
  const TUnits n = m << shift;
  const uint64_t top = uint64_t(n >> 64);
  const uint64_t sticky = (top & 1) | uint64_t(uint64_t(n) != 0);
  const double d = double(int64_t((top >> 1) | sticky));
  // n = top * 2^64, top ~ 2 * the kept bits: m ~ kept * 2^(65 - shift), value = m * 2^-52
  const double scale = std::bit_cast<double>(uint64_t(1023 + 13 - shift) << 52);
  return negative ? -(d * scale) : d * scale;
}

struct TTuple
{
  TRMSum Negative = 0;
  TRMSum Positive = 0;
  double Total() const { return Negative + Positive; }
  // The bucket follows the sign of aDelta, not of the applied change.
  double Update(double aDelta, TRMAction aRevert)
  {
    const double change = aRevert ? -aDelta : aDelta;
    if (aDelta > 0)
      Positive += change;
    else
      Negative += change;
    return change;
  }
};

class ELackOfData : public EKrError
{
public:
  explicit ELackOfData(const QString& aMessage) : EKrError(aMessage) {}
};

double MinMoneyValue(double a, double b);
double MaxMoneyValue(double a, double b);
double AbsMoneyValue(double x);
double AbsPriceValue(double x);
double AddMoneyValue(double a, double b);
int SignMoneyValue(double x);
double ToPriceValue(double x, int decimals);
double MultiplyMoneyByPrice(double amount, double price, int decimals);
// Throws ERMDomainError when the quotient is not a finite number.
int64_t DivideMoneyByPrice(double amount, double price);
double DivideMoneyByPrice(double amount, double price, int decimals, int control);
int64_t MoneyToCents(double value, int control);
double CentsToMoney(int64_t cents);
constexpr double HalfACent() { return 0.005; }
double DecimalRoundMoney(double value, int decimals, int control);
double DecimalRoundPrice(double value, int decimals, int control);
QString MoneyToStr(double value, int decimals);
QString MoneyToStr(double value);
QString MoneyToDisplayStr(double value, bool thousands, int digits);
double RoundHalfUp(double value, int decimals);
inline double IfThen(bool flag, double a, double b) { return flag ? a : b; }

class TRMObject
{
public:
  virtual ~TRMObject() = default;
};

class TRMFinishable : public TRMObject
{
public:
  virtual void Finish() = 0;

private:
  friend class TRMCalculator;
  bool fInvolved = false;  // in the calculator's current transaction
};

// ---------------------------------------------------------------------------
// The sorted, owning keyed list

template <class TOwner, class TItem> class TRMObjectList
{
public:
  explicit TRMObjectList(TOwner* aOwner) : fOwner(aOwner) {}
  TRMObjectList(const TRMObjectList&) = delete;
  TRMObjectList& operator=(const TRMObjectList&) = delete;
  ~TRMObjectList()
  {
    for (auto& item : fList)
      item.reset();
  }

  int Count() const { return int(fList.size()); }
  TItem* GetItem(int index) const { return fList.at(size_t(index)).get(); }
  TOwner* Owner() const { return fOwner; }

  // Bisection; `compare(item)` orders the item against the probe key. The
  // index is the match, or where the key belongs.
  template <class Compare> bool DoFind(Compare compare, int& index) const
  {
    int lo = 0, hi = Count() - 1;
    bool found = false;
    while (hi >= lo) {
      const int mid = (lo + hi) / 2;
      const int c = compare(fList[size_t(mid)].get());
      if (c < 0) {
        lo = mid + 1;
      } else {
        hi = mid - 1;
        if (c == 0) {
          found = true;
          lo = mid;
        }
      }
    }
    index = lo;
    return found;
  }

protected:
  TItem* Insert(int index, std::unique_ptr<TItem> item)
  {
    TItem* raw = item.get();
    fList.insert(fList.begin() + index, std::move(item));
    return raw;
  }
  std::vector<std::unique_ptr<TItem>> fList;
  TOwner* fOwner;
};

inline int CompareStr(const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseSensitive); }

// A sorted, case-sensitive string-keyed map that refuses duplicates.
template <class T> class TRMSortedMap
{
public:
  T* Find(const QString& key) const
  {
    int i;
    return Search(key, i) ? fItems[size_t(i)].second : nullptr;
  }
  bool Search(const QString& key, int& index) const
  {
    int lo = 0, hi = int(fItems.size()) - 1;
    while (lo <= hi) {
      const int mid = (lo + hi) / 2;
      const int c = CompareStr(fItems[size_t(mid)].first, key);
      if (c < 0)
        lo = mid + 1;
      else if (c > 0)
        hi = mid - 1;
      else {
        index = mid;
        return true;
      }
    }
    index = lo;
    return false;
  }
  void Add(const QString& key, T* item)
  {
    int i;
    if (Search(key, i))
      throw EStringListError(QStringLiteral("String list does not allow duplicates"));
    fItems.insert(fItems.begin() + i, {key, item});
  }
  int Count() const { return int(fItems.size()); }
  const QString& Key(int i) const { return fItems[size_t(i)].first; }
  T* Item(int i) const { return fItems[size_t(i)].second; }

private:
  std::vector<std::pair<QString, T*>> fItems;
};

// ---------------------------------------------------------------------------
// Reference data

class TRMAsset;
class TRMCalculator;
class TRMDomain;
class TRMIndividual;
class TRmIndicative;
class TRMCompound;
class TRMAccount;
class TRMDiscount;
class TRMPosition;

class TRMIndicativeRange : public TRMObject
{
public:
  TRMIndicativeRange(TRmIndicative* aOwner, int aLevel) : fOwner(aOwner), fLevel(aLevel) {}
  int Level() const { return fLevel; }
  double Limit() const { return fLimit; }
  void SetLimit(double v) { fLimit = v; }
  double LRate() const { return fLRate; }
  double CRate() const { return fCRate; }
  double HRate() const { return fHRate; }
  double DiscountL() const { return fDiscountL; }
  double DiscountH() const { return fDiscountH; }
  double LRateRub() const { return fLRateRub; }
  double CRateRub() const { return fCRateRub; }
  double HRateRub() const { return fHRateRub; }
  void SetLRateRub(double v) { fLRateRub = v; }
  void SetCRateRub(double v) { fCRateRub = v; }
  void SetHRateRub(double v) { fHRateRub = v; }
  void SetCRate(double v);
  void SetLRate(double v);
  void SetHRate(double v);
  void SetDiscountL(double v);
  void SetDiscountH(double v);
  TRateFlags Rates() const { return fRates; }
  bool Has(TRateFlag f) const { return (fRates & RateFlag(f)) != 0; }

private:
  double RateToRub(double rate) const;
  TRmIndicative* fOwner;
  int fLevel;
  double fLimit = 0;
  double fLRate = 0, fCRate = 0, fHRate = 0;
  double fLRateRub = 0, fCRateRub = 0, fHRateRub = 0;
  TRateFlags fRates = 0;
  double fDiscountH = 0, fDiscountL = 0;
};

class TRmIndicative : public TRMObject
{
public:
  TRmIndicative(TRMAsset* aAsset, int aDays) : fAsset(aAsset), fDays(aDays) {}
  TRMAsset* Asset() const { return fAsset; }
  int Days() const { return fDays; }
  int RangeCount() const { return int(fRanges.size()); }
  TRMIndicativeRange* GetRange(int aIndex) const { return fRanges.at(size_t(aIndex)).get(); }
  TRMIndicativeRange* AddRange(int aLevel);

private:
  TRMAsset* fAsset;
  int fDays;
  std::vector<std::unique_ptr<TRMIndicativeRange>> fRanges;
};

class TRMIndicatives : public TRMObjectList<TRMAsset, TRmIndicative>
{
public:
  explicit TRMIndicatives(TRMAsset* aOwner) : TRMObjectList(aOwner), fInterpolated(nullptr) {}
  TRmIndicative* Add(int aDays);
  TRmIndicative* Find(int aDays);
  double GetCorrectionRate(const TRMCalculator* aSender, int aDays);
  double GetPercentRisk(const TRMCalculator* aSender, int aDays, const TRMIndividual* Individual, double aQty);

private:
  class TCache : public TRMObjectList<void, TRmIndicative>
  {
  public:
    using TRMObjectList::TRMObjectList;
    TRmIndicative* Find(int aDays) const;
    void Put(std::unique_ptr<TRmIndicative> item);
  };
  TRmIndicative* FindOrMake(int aDays);
  std::unique_ptr<TRmIndicative> CopyOf(const TRmIndicative* s, int d) const;
  std::unique_ptr<TRmIndicative> Interpolate(const TRmIndicative* p, const TRmIndicative* n, int d) const;
  TCache fInterpolated;
  // The last ladder found, by its days; ladders are never dropped or replaced.
  int fLastDays = 0;
  TRmIndicative* fLast = nullptr;
};

class TRMPriceRange : public TRMObject
{
public:
  int Level = 0;
  int Decimals = 0;
  double Limit = 0;
  double RtL = 0;
  double RcRub = 0;
  double RtH = 0;
};

class TRMPriceRanges : public TRMObjectList<TRMAsset, TRMPriceRange>
{
public:
  using TRMObjectList::TRMObjectList;
  TRMPriceRange* Find(int aLevel) const;
  void Add(int aLevel, double aLimit, double aRtL, double aRcRub, double aRtH);
  void Update(int aLevel, double aDiscount, bool aRaiseError);
  void GetMarketRisk(const TRMCalculator* aSender, const TRMIndividual* Individual, double aQty, double& MarketRisk,
                     double& SpreadRisk) const;
};

class TRMCustomPriceRange : public TRMPriceRange
{
public:
  QString Asset;
};

class TRMCustomPriceRanges : public TRMObjectList<TRMCalculator, TRMCustomPriceRange>
{
public:
  using TRMObjectList::TRMObjectList;
  using TView = std::span<const std::unique_ptr<TRMCustomPriceRange>>;
  void Add(const TRMAsset* aAsset, int aLevel, double aLimit, double aRtL, double aRtH);
  // The asset's levels from level 1 on, in level order; empty ("none") when
  // the asset has no level 1. A view into the list, so nothing is allocated.
  TView Get(const QString& aAsset) const;
};

class TRMSecAccInt : public TRMObject
{
public:
  int Days = 0;
  double AccruedInt = 0;
  double FaceValue = 0;
};

class TRMSecAccInts : public TRMObjectList<TRMAsset, TRMSecAccInt>
{
public:
  using TRMObjectList::TRMObjectList;
  void Add(int aDays, double aAccruedInt, double aFaceValue);
  TRMSecAccInt* Find(int aDays) const;
  double GetInterestCorrection(const TRMCalculator* aSender, int aDays) const;
};

class TRMGroup : public TRMObject
{
public:
  QString Group;
  double Discount = 0;
  double DoubleDiscount = 0;
  TRMGroup* Parent = nullptr;
};

class TRMAsset : public TRMObject
{
public:
  explicit TRMAsset(const QString& aAsset);
  ~TRMAsset() override;
  const QString& Asset() const { return fAsset; }
  TRMIndicatives& Indicatives() const { return *fIndicatives; }
  TRMPriceRanges& PriceRanges() const { return *fPriceRanges; }
  TRMSecAccInts& SecAccInts() const { return *fSecAccInts; }
  bool IsCurrency() const { return AssetType == 'C' || AssetType == 'P'; }
  bool IsSpecialDelivery() const { return SpecialDelivery == 'P' || SpecialDelivery == 'Y'; }
  // Whether the code is the base currency's, decided once.
  bool IsBaseCurrency() const { return fIsBase; }

  char AssetType = 0;
  int Decimals = 0;
  double FaceValue = 0;
  double FaceValueReciprocal = 0;
  double CentralRate = 0;
  bool IsCollateral = false;
  double CollateralPercent = 100;
  double PoolCollateralPercent = 0;
  double FloatingRatePercent = 0;
  char CoveredSales = 0;
  char SpecialDelivery = 0;
  bool ExternalSettlement = false;
  TRMGroup* SpreadGroup = nullptr;

private:
  QString fAsset;
  bool fIsBase;
  std::unique_ptr<TRMIndicatives> fIndicatives;
  std::unique_ptr<TRMPriceRanges> fPriceRanges;
  std::unique_ptr<TRMSecAccInts> fSecAccInts;
};

class TRMAssets : public TRMObjectList<TRMDomain, TRMAsset>
{
public:
  using TRMObjectList::TRMObjectList;
  TRMAsset* Add(const QString& aAsset, char aAssetType, int aDecimals, double aFaceValue, double aCentralRate,
                bool aIsCollateral, double aCollateralPercent, double aPoolCollateralPercent, double aFloatingPercent,
                char aSpecialDelivery, char aCoveredSales, bool aExternalSettlement);
  TRMAsset* Find(const QString& aAsset) const;
  bool Find(const QString& aAsset, TRMAsset*& aItem) const;
  double GetFaceValueReciprocal(const QString& aAsset) const;
};

class TRMGroups : public TRMObjectList<TRMDomain, TRMGroup>
{
public:
  using TRMObjectList::TRMObjectList;
  TRMGroup* Add(const QString& aGroup, double aDiscount);
  TRMGroup* Find(const QString& aGroup) const;
};

class TRMProductSpread : public TRMObject
{
public:
  QString Asset1;
  QString Asset2;
  double Discount = 0;
  double DoubleDiscount = 0;
};

class TRMProductSpreads : public TRMObjectList<TRMDomain, TRMProductSpread>
{
public:
  using TRMObjectList::TRMObjectList;
  TRMProductSpread* Add(const QString& aAsset1, const QString& aAsset2, double aDiscount);
  TRMProductSpread* Find(const QString& aAsset1, const QString& aAsset2) const;
};

class TRMBenchmark : public TRMObject
{
public:
  explicit TRMBenchmark(const QString& aID) : fID(aID) {}
  const QString& ID() const { return fID; }
  QString Asset;
  double Value = 0;

private:
  QString fID;
};

class TRMBenchmarks : public TRMObjectList<TRMDomain, TRMBenchmark>
{
public:
  using TRMObjectList::TRMObjectList;
  TRMBenchmark* Add(const QString& aID, const QString& aAsset, double aValue);
  TRMBenchmark* Find(const QString& aID) const;
  bool Find(const QString& aID, TRMBenchmark*& aItem) const;
};

// A sorted, case-sensitive list of codes that refuses duplicates.
class TRMCodeList
{
public:
  // Throws EStringListError for a code already held.
  void Add(const QString& aCode);
  bool Contains(const QString& aCode) const;
  int Count() const { return int(fCodes.size()); }
  const QString& operator[](int i) const { return fCodes[size_t(i)]; }

private:
  std::vector<QString> fCodes;
};

class TRMPool : public TRMObject
{
public:
  explicit TRMPool(const QString& aPoolID) : fPoolID(aPoolID) {}
  const QString& PoolID() const { return fPoolID; }
  TRMCodeList Assets;
  bool CollateralForce = false;
  bool ClearingCertificateIssuer = false;

private:
  QString fPoolID;
};

class TRMPools : public TRMObjectList<TRMDomain, TRMPool>
{
public:
  using TRMObjectList::TRMObjectList;
  TRMPool* Add(const QString& aPoolID, bool aCollateralForce, bool aClearingCertificateIssuer);
  TRMPool* Find(const QString& aPoolID) const;
  bool Find(const QString& aPoolID, TRMPool*& aItem) const;
};

class TRMIndividual : public TRMObject
{
public:
  QString Account;
  QString Asset;
  double KExch = 1;
  double KUser = 1;
  double KProduct = 1;
  bool IsCollateral = false;
  bool IsCollateralActive = false;
  bool ZeroRtL = false;
  double Spread = 0;
  bool SpreadActive = false;
  double CollateralPercent = -1;
};

class TRMIndividuals : public TRMObjectList<TRMCalculator, TRMIndividual>
{
public:
  using TRMObjectList::TRMObjectList;
  TRMIndividual* Add(const QString& aAccount, const QString& aAsset, double aKExch, double aKUser, bool aIsCollateral,
                     bool aIsCollateralActive, bool aZeroRtL, double aSpread, bool aSpreadActive,
                     double aCollateralPercent);
  TRMIndividual* Find(const QString& aAccount, const QString& aAsset) const;
};

struct TRMExtraEffect
{
  QString Name;
  double Value = 0;
  static TRMExtraEffect Create(const QString& aName, double aValue) { return {aName, aValue}; }
};

class TRMDomain : public QObject
{
public:
  explicit TRMDomain(QObject* aOwner = nullptr);
  ~TRMDomain() override;
  TRMAssets& Assets() const { return *fAssets; }
  TRMBenchmarks& Benchmarks() const { return *fBenchmarks; }
  TRMPools& Pools() const { return *fPools; }
  TRMProductSpreads& ProductSpreads() const { return *fProductSpreads; }
  TRMGroups& SpreadGroups() const { return *fSpreadGroups; }

private:
  std::unique_ptr<TRMAssets> fAssets;
  std::unique_ptr<TRMBenchmarks> fBenchmarks;
  std::unique_ptr<TRMPools> fPools;
  std::unique_ptr<TRMProductSpreads> fProductSpreads;
  std::unique_ptr<TRMGroups> fSpreadGroups;
};

// ---------------------------------------------------------------------------
// Scenario engine

// Small sorted map over a handful of keys; entries are never removed, so a
// key once present costs no allocation again.
template <class K> class TRMSmallMap
{
public:
  double Get(K key) const
  {
    for (const auto& e : fItems)
      if (e.first == key)
        return e.second;
    return 0;
  }
  TRMSum& Ref(K key)
  {
    auto it = fItems.begin();
    while (it != fItems.end() && it->first < key)
      ++it;
    if (it == fItems.end() || it->first != key)
      it = fItems.insert(it, {key, TRMSum()});
    return it->second;
  }
  const std::vector<std::pair<K, TRMSum>>& Items() const { return fItems; }

private:
  std::vector<std::pair<K, TRMSum>> fItems;
};

class TRMForecast;

struct TRMForecastState
{
  TRMSmallMap<char> Units;
  double PercentRisk = 0;
  TRMForecastState() { Units.Ref('D'); }
};

class TRMForecasts : public TRMObjectList<TRMPosition, TRMForecast>
{
public:
  using TRMObjectList::TRMObjectList;
  TRMForecast* Get(int aShift);

private:
  TRMForecast* fLast = nullptr;  // the last one asked for: a probe asks for one date again and again
};

class TRMPosition : public TRMFinishable
{
public:
  class TState
  {
  public:
    TRMSmallMap<int> DatedUnits;
    double FixedAsset = 0;
    TTuple TotalUnits;
    double FixedNetto = 0;
    double AssetValue = 0;
    double MarketRisk = 0;
    double SpreadRisk = 0;
    TRMSum PercentRisk = 0;
  };

  TRMPosition(TRMCompound* aOwner, TRMAsset* aBasis, const TRMIndividual* aRates, int aScenarios);
  ~TRMPosition() override;

  bool IsAccepted() const { return (Flags & 1) != 0; }
  bool NotAccepted() const { return !IsAccepted(); }
  double GetCollateral() const { return Collateral; }
  double GetUnitsValue() const { return UnitsValue; }
  const TState& GetState(int aIndex) const { return Items[size_t(aIndex)]; }
  TRMForecast* GetForecast(int aShift) { return Forecasts->Get(aShift); }
  TRMCalculator* Root() const;
  double GetCollateralPercent() const;
  int ScenarioCount() const { return int(Items.size()); }

  void Handle(TRMCommand aCommand, TRMOptions aOptions, int aShift, char aPosType, double aDelta,
              const TRMUsage& aUsage);
  void Handle(int aIndex, double aUnits, int aShift, TRMAction aAction);
  void Update(int aIndex, const TRMForecastState& aState, TRMAction aAction);
  void Finish() override;

  TRMCompound* Owner;
  TRMAsset* Basis;
  int32_t Flags = 0;
  std::vector<TState> Items;
  const TRMIndividual* Rates;
  // Running figures of the current transaction, cleared when it finishes.
  double RunningNetto = 0;
  double RunningNetT0 = 0;
  TRMSum EstimNetto = 0;
  double Estimation = 0;
  TRMSum EstimNetT0 = 0;
  double EstimateT0 = 0;
  std::unique_ptr<TRMForecasts> Forecasts;
  TRMSum Collateral = 0;
  char CoveredSales = 0;
  TRMSum UnitsValue = 0;

private:
  bool IsT0(char aPosType, int aShift, TRMOptions aOptions) const;
  double EffectiveEstimation(bool aOrder) const;
  double AdjustedNet(double aNet) const;
};

class TRMForecast : public TRMFinishable
{
public:
  using TState = TRMForecastState;
  TRMForecast(TRMPosition* aOwner, int aShift, int aScenarios);
  TRMCalculator* Root() const { return Owner->Root(); }
  double Factor(char aPosType) const;
  void Handle(int aIndex, char aPosType, double aDelta, TRMAction aAction);
  void Handle(TRMCommand aCommand, char aPosType, double aDelta, const TRMUsage& aUsage);
  void Finish() override { Netto = 0; }

  TRMPosition* Owner;
  int Shift;
  std::vector<TState> Items;
  double Netto = 0;
};

template <class T> struct TExtremum
{
  int Index = 0;
  double Value = 0;
  template <class TEval> void UpdateMinimum(const std::vector<T>& items, TEval eval)
  {
    Index = 0;
    Value = eval(items[0]);
    for (int i = 1; i < int(items.size()); ++i) {
      const double v = eval(items[size_t(i)]);
      if (v < Value) {
        Value = v;
        Index = i;
      }
    }
  }
  template <class TEval> void UpdateMaximum(const std::vector<T>& items, TEval eval)
  {
    Index = 0;
    Value = eval(items[0]);
    for (int i = 1; i < int(items.size()); ++i) {
      const double v = eval(items[size_t(i)]);
      if (v > Value) {
        Value = v;
        Index = i;
      }
    }
  }
};

class TRMCompound
{
public:
  struct TState
  {
    TRMSum AssetValue = 0;
    TRMSum PercentRisk = 0;
    TRMSum MarketRisk = 0;
    double RingSpread = 0;
    double EffectRisk = 0;
    TRMSum SpreadRisk = 0;
    TTuple SpreadSide;
  };

  TRMCompound(TRMAccount* aOwner, const QString& aTitle, int aScenarios);
  ~TRMCompound();
  TRMCalculator* Root() const;
  double GetRatio() const;
  static double GetRiskEffect(const TState& s) { return s.AssetValue - s.EffectRisk; }
  static double GetFutureRisk(const TState& s) { return s.PercentRisk; }
  static double GetSpreadRisk(const TState& s) { return s.SpreadRisk; }
  TState GetState(int aIndex) const { return Items[size_t(aIndex)]; }
  TRMUsage GetUsage(const QString& aSubject, const QString& aOther) const;
  TRMPosition* GetPosition(const QString& aAsset);
  void UpdatePosition(TRMPosition* aPosition, TRMAction aAction);
  // A scenario's contribution of a position: its value, market and spread risk.
  void UpdatePosition(int aIndex, double aValue, double aMarketRisk, double aSpreadRisk, TRMAction aAction);
  // The same scenario's contribution taken out and put back as it now stands.
  void ReplacePosition(int aIndex, double aOldValue, double aOldMarketRisk, double aOldSpreadRisk, double aValue,
                       double aMarketRisk, double aSpreadRisk);
  void UpdateForecast(int aIndex, const TRMPosition::TState& aState, TRMAction aAction);
  int ScenarioCount() const { return int(Items.size()); }

  TRMAccount* Owner;
  std::vector<TState> Items;
  TRMDiscount* Group = nullptr;
  double Ratio = 0;
  QString Title;
  double Limit = 0;
  bool IsDirectGroupMapping = false;
  TRMSortedMap<TRMPosition> Positions;
  TExtremum<TState> MinimalRiskEffect;
  TExtremum<TState> MaximalFutureRisk;
  TExtremum<TState> MinimalSpreadRisk;
  TExtremum<TState> MaximalSpreadRisk;
};

class TRMDiscount
{
public:
  struct TState
  {
    TTuple Risks;
    double Basis() const { return std::min(std::abs(Risks.Negative), std::abs(Risks.Positive)); }
    double Total() const { return std::abs(Risks.Positive) - std::abs(Risks.Negative); }
  };

  TRMDiscount(TRMAccount* aOwner, const QString& aGroup, double aRatio, TRMDiscount* aParent);
  // A compound's figures are about to change (revert) or have changed
  // (commit): on commit this discount and those above it are made afresh.
  void UpdateCompound(TRMCompound* aCompound, TRMAction aAction);
  void UpdateCompound(int aIndex, const TRMCompound::TState& aState, TRMAction aAction);
  void UpdateDiscount(int aIndex, const TState& aChild, TRMAction aAction);
  // A scenario's contribution moves from aOld to aNew, here and above.
  void Replace(int aIndex, double aOld, double aNew);
  static double GetBasis(const TState& s) { return s.Basis(); }
  double GetDiscount() const { return Discount; }
  double GetRatio() const;
  void ComputeDiscount();

  TRMAccount* Owner;
  TRMDiscount* Group;
  double Ratio;
  QString Title;
  std::vector<TState> Items;
  double Discount = 0;

private:
  void Refresh();
};

struct TRMOperation;

// Where an operation lands: its account, the default account holding the
// currencies, and the compounds, positions and scenario sides of its two
// legs. Resolving it takes a dozen string lookups; the calculator keeps the
// last one, so repeated probes of one order (a what-if, a quantity search)
// resolve once. Everything it points to lives as long as the calculator.
struct TRMRoute
{
  QString Account, Subject, Payment;
  TRMAccount* Owner = nullptr;
  TRMAccount* Default = nullptr;
  TRMCompound* SubjectCompound = nullptr;
  TRMCompound* PaymentCompound = nullptr;
  TRMPosition* SubjectPosition = nullptr;
  TRMPosition* PaymentPosition = nullptr;
  TRMUsage SubjectUsage, PaymentUsage;
};

class TRMAccount
{
public:
  TRMAccount(TRMCalculator* aOwner, const QString& aAccount);
  ~TRMAccount();
  void Decrease(double aAmount) { ComputedUL -= aAmount; }
  void Increase(double aAmount) { ComputedUL += aAmount; }
  // Group codes with their discounts, in code order.
  std::vector<std::pair<QString, TRMDiscount*>> ListDiscounts() const;
  TRMCompound* GetCompound(const QString& aAsset);
  TRMDiscount* GetDiscount(const QString& aGroup);
  double GetSpreadRatio(const QString& aTitle, double aDefault) const;
  // The operation on this account, resolved to aRoute.
  void Handle(const TRMOperation& aOperation, const TRMRoute& aRoute);

  TRMCalculator* Owner;
  QString Account;
  TRMSortedMap<TRMDiscount> Discounts;
  TRMSortedMap<TRMCompound> Compounds;
  std::vector<std::unique_ptr<TRMCompound>> UniqueRef;
  TRMSum Estimation = 0;
  TRMSum ComputedUL = 0;

private:
  std::vector<std::unique_ptr<TRMDiscount>> fOwnedDiscounts;
};

// ---------------------------------------------------------------------------
// Operations, wealth, calculator

struct TRMOperation
{
  TRMCommand Command = cmAddCollateral;
  TRMOptions Options = 0;
  QString Account;
  QString Subject;
  QString Payment;
  int Shift = 0;
  char PosType = 'D';
  double Units = 0;
  double Money = 0;

  static TRMOperation AddCollateral(const QString& aAccount, const QString& aAsset, double aUnits);
  static TRMOperation AlterPosition(const QString& aAccount, const QString& aAsset, int aShift, char aPosType,
                                    double aUnits);
  static TRMOperation RegisterOrder(const QString& aAccount, TRMOptions aOptions, const QString& aSubject,
                                    const QString& aPayment, int aShift, char aPosType, double aUnits, double aMoney);
};

// Ordered operations; Clear keeps the storage so a reused transaction does not allocate.
class TRMTransaction
{
public:
  void Add(const TRMOperation& aOperation);
  void Clear() { fItems.clear(); }
  int Count() const { return int(fItems.size()); }
  const TRMOperation& operator[](int i) const { return fItems[size_t(i)]; }
  TRMOperation& operator[](int i) { return fItems[size_t(i)]; }
  void Reserve(int n) { fItems.reserve(size_t(n)); }

private:
  std::vector<TRMOperation> fItems;
};

class TRMWealth : public QObject
{
public:
  enum TCollateralType
  {
    wctRegular,
    wctTransfer,
    wctIncome,
    wctProfile
  };
  using TCollateralTypes = uint8_t;
  static constexpr TCollateralTypes TypeBit(TCollateralType t) { return TCollateralTypes(1u << t); }
  static constexpr TCollateralTypes AllTypes = 0x0F;

  class TEntry
  {
  public:
    TEntry(int aShift, char aPosType) : fShift(aShift), fPosType(aPosType) {}
    int Shift() const { return fShift; }
    char PosType() const { return fPosType; }
    double Current() const { return fCurrent; }
    double fCurrent = 0;

  private:
    int fShift;
    char fPosType;
  };

  class TAsset
  {
  public:
    explicit TAsset(const QString& aAsset) : fAsset(aAsset) {}
    const QString& Asset() const { return fAsset; }
    TEntry* GetOperation(int aShift, char aPosType);
    double TotalDeposit(TCollateralTypes aTypes) const;
    double TotalCurrent(int aSince, bool AsForUTL) const;
    std::array<double, 4> fDeposit{};
    std::array<double, 4> fPlanned{};
    std::map<QString, std::unique_ptr<TEntry>> fEntries;  // "%5.5d%c": by shift, then position type

  private:
    QString fAsset;
  };

  class TAccount
  {
  public:
    explicit TAccount(const QString& aAccount) : fAccount(aAccount) {}
    const QString& Account() const { return fAccount; }
    TAsset* GetAsset(const QString& aAsset);
    std::vector<std::pair<QString, TAsset*>> ListAssets() const;
    std::map<QString, std::unique_ptr<TAsset>> fAssets;

  private:
    QString fAccount;
  };

  TRMWealth(QObject* aOwner, const QString& aFirmID, const QString& aNumber);
  const QString& FirmID() const { return fFirmID; }
  const QString& Number() const { return fNumber; }
  TAccount* GetAccount(const QString& aAccount);
  const std::map<QString, std::unique_ptr<TAccount>>& Accounts() const { return fAccounts; }
  void AddDeposit(const QString& aAccount, const QString& aAsset, double aUnits, double aPlanned,
                  TCollateralType aType);
  void AlterCurrent(const QString& aAccount, const QString& aAsset, int aShift, double aUnits, char aPosType);
  std::map<QString, double> CollectNetto() const;
  void GetT0Position(const QString& aAccount, const QString& aAsset, const TRMHandlingParams* aParams,
                     double& SettleBal, double& Planned, const TRMDomain* aDomain);

private:
  QString fFirmID;
  QString fNumber;
  std::map<QString, std::unique_ptr<TAccount>> fAccounts;
};

class TRMCalculator
{
public:
  struct TEstimation
  {
    // Running figures of the current transaction, cleared when it finishes.
    double RunningAmount = 0;
    double RunningEffect = 0;
    TRMSum OverallEffect = 0;
  };
  enum TCalculationMode
  {
    cmRegular,
    cmWithdrawal
  };

  TRMCalculator(TRMDomain* aDomain, const QString& aFirmID, const QString& aNumber);
  ~TRMCalculator();
  TRMCalculator(const TRMCalculator&) = delete;
  TRMCalculator& operator=(const TRMCalculator&) = delete;

  TRMDomain* Domain() const { return fDomain; }
  TRMWealth* Wealth() const { return fWealth; }
  const QString& FirmID() const { return fFirmID; }
  const QString& Number() const { return fNumber; }
  TRMIndividuals& Individuals() const { return *fIndividuals; }
  TRMCustomPriceRanges& CustomRanges() const { return *fCustomRanges; }
  const TRMHandlingParams& Params() const { return fParams; }
  const std::vector<TRMExtraEffect>& ExtraEffects() const { return fExtraEffects; }
  const QString& PoolID() const { return fPoolID; }
  void SetPoolID(const QString& v) { fPoolID = v; }
  bool DisablePercentRisk() const { return fDisablePercentRisk; }
  void SetDisablePercentRisk(bool v) { fDisablePercentRisk = v; }
  const TEstimation& Estimation() const { return fEstimation; }

  void Populate(TRMWealth* aWealth, const TRMHandlingParams* aParams);
  TRMAccount* GetAccount(const QString& aAccount);
  TRMAccount* FindAccount(const QString& aAccount) const { return fAccounts.Find(aAccount); }
  std::vector<std::pair<QString, TRMAccount*>> ListAccounts() const;
  void AddCollateral(const QString& aAccount, const QString& aAsset, double aUnits);
  void AlterPosition(const QString& aAccount, const QString& aAsset, int aDays, double aUnits, char aPosType);
  void AddExtraEffect(const QString& aName, double aValue);
  void AddEncumbrance(double aValue) { fEncumbrance += aValue; }
  void HandleTransaction(const TRMTransaction& aTransaction);
  void UpdateComputedUL(double aDelta) { fComputedUTSL += aDelta; }
  double Calculate(bool DebugDump);
  double GetComputedUTSL() const;
  // The unrounded running limit.
  double ComputedUTSL() const { return fComputedUTSL; }

  double ComputeAssetValue(const TRMAsset* aAsset, int aDays, double aUnits, double aFactor) const;
  double ComputeAssetValue(const QString& aAsset, int aDays, double aUnits, double aFactor) const;
  double GetCorrectedPrice(const TRMAsset* aAsset, int aDays, double aFactor) const;
  double GetCorrectedPrice(const QString& aAsset, int aDays, double aFactor) const;
  bool IsNotInPool(const TRMAsset* aAsset) const;
  bool IsNotInPool(const QString& aAsset) const;

  bool Involve(TRMFinishable* aObject);
  void UpdateEstimation(double aAmount, TRMAction aAction);
  void RevertEstimation();
  void CommitEstimation();
  void FinishEstimation();
  void Dump() {}

  double ProvidedUTSF = 0, ProvidedUTSL = 0, ProvidedUTST = 0;
  double ProvidedGCPR = 0;
  double UTSLMaxLimit = 0, UTSTMaxLimit = 0;
  double CONLMaxLimit = 0;
  bool UTSLMaxLimitSet = false, UTSTMaxLimitSet = false;
  bool CONLMaxLimitSet = false;
  int ActiveOrders = 0, ActiveNegdeals = 0, ActiveSecTransfers = 0;
  TCalculationMode CalculationMode = cmRegular;

private:
  friend class TRMPosition;
  friend class TRMAccount;
  TRMDomain* fDomain;
  QString fFirmID;
  QString fNumber;
  QString fPoolID;
  TRMHandlingParams fParams;
  TRMWealth* fWealth = nullptr;
  std::unique_ptr<TRMIndividuals> fIndividuals;
  std::unique_ptr<TRMCustomPriceRanges> fCustomRanges;
  bool fDisablePercentRisk = false;
  TRMSortedMap<TRMAccount> fAccounts;
  std::vector<std::unique_ptr<TRMAccount>> fOwnedAccounts;
  std::vector<TRMFinishable*> fInvolved;
  TEstimation fEstimation;
  TRMSum fComputedUTSL = 0;
  TRMSum fEncumbrance = 0;
  std::vector<TRMExtraEffect> fExtraEffects;
  TRMTransaction fSingle;  // reused by AddCollateral and AlterPosition
  TRMRoute fRoute;         // of the last operation handled
  const TRMRoute& Route(const TRMOperation& aOperation);
};
