/*
 * Values holdings under several buy/sell scenarios at once and keeps a running limit from them. A
 * domain owns the shared reference data and a calculator owns the accounts. Operations, grouped in
 * a transaction, go through an account and its resolved route to positions and their dated
 * forecasts. Changes then climb through plain owner pointers, from forecast to position, compound
 * and discount, towards the account and calculator totals. Objects touched on the way join the
 * calculator's involved list, so that their running figures can be cleared when the transaction
 * ends.
 */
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
#include "krQorConsts.h"
#include "krUTLConsts.h"
#include "krUTLLists_p.h"
#include "krUTLMoney_p.h"
#include "krUTLSum_p.h"

// ---------------------------------------------------------------------------
// Constants and enumerations (the money helpers, the exact sum and the sorted
// lists have private headers of their own)

constexpr double MAX_MONEY_VALUE = 1e19;
// Lies above 2^53, so a double cannot hold it exactly: converted, it becomes 10000000000000000.
// Compare quantities with it as integers where the last unit matters.
constexpr int64_t MAX_QTY = 9999999999999999LL;
// The largest double below 1e14.
constexpr double MAX_VALUE = 99999999999999.984375;

using TRMAction = bool;
// The action is a plain bool, so it converts silently to int or double. Use the two names at call
// sites, since a swapped argument in the overloaded Handle and Update methods would still compile.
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
// One inline object shared by all translation units, so its address can be given to the functions
// that take the parameters by pointer.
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
  // The index is not checked against Count. Slots from Count up to 7 are value-initialised and
  // read as sbsBuy, so a loop has to stop at size().
  TScenarioBuySell operator[](int i) const { return Items[i]; }
};

// The enumerators are bit positions, not masks. They have to go through RateFlag before they are
// combined or tested, and the 8-bit set has room for eight of them.
enum TRateFlag : uint8_t
{
  rfLower,
  rfCentral,
  rfUpper,
  rfDiscountL,
  rfDiscountH
};
using TRateFlags = uint8_t;
// Turns a position into its mask: rfLower (0) gives 1, rfUpper (2) gives 4 and rfDiscountH (4)
// gives 16.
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
// Same scheme as RateFlag: opCentralClearing is position 0, so its mask is 1. Passing the bare
// enumerator as a set would mean "no options".
constexpr TRMOptions OptionSet(TRMOption o) { return TRMOptions(1u << o); }
constexpr bool HasOption(TRMOptions set, TRMOption o) { return (set & OptionSet(o)) != 0; }

// Keeps the negative and the positive contributions apart, because their sum alone cannot tell how
// much of one side is matched by the other. TRMDiscount::TState relies on this split.
struct TTuple
{
  TRMSum Negative = 0;
  TRMSum Positive = 0;
  double Total() const { return Negative + Positive; }
  // The bucket follows the sign of aDelta, not of the applied change.
  double Update(double aDelta, TRMAction aRevert)
  {
    const double change = aRevert ? -aDelta : aDelta;
    // Committing -5 adds -5 to Negative; reverting it has a change of +5, which also goes to
    // Negative and brings it back to 0. Choosing by the sign of the change would leave Negative at
    // -5 and Positive at 5. A zero delta lands in Negative and alters nothing.
    if (aDelta > 0)
      Positive += change;
    else
      Negative += change;
    // The signed change is returned so that a caller can apply the same amount to another total
    // without working out the sign again.
    return change;
  }
};

// A type of its own lets a caller catch absent reference data separately, while handlers for
// EKrError still receive it.
class ELackOfData : public EKrError
{
public:
  explicit ELackOfData(const QString& aMessage) : EKrError(aMessage) {}
};

// The virtual destructor lets the object be deleted through a pointer to this base.
class TRMObject
{
public:
  virtual ~TRMObject() = default;
};

// An object that keeps figures for the length of one transaction. Finish has to drop those figures
// and leave the scenario states alone, as they carry over to the next transaction.
class TRMFinishable : public TRMObject
{
public:
  virtual void Finish() = 0;

private:
  friend class TRMCalculator;
  // Private even to derived classes: the calculator, as a friend, is the one outside class that
  // can change it. It has to stay in step with the calculator's fInvolved list.
  bool fInvolved = false;  // in the calculator's current transaction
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

// One level of a rate ladder. The rates are held twice, as given and in the Rub fields, next to a
// set of flags that lets a rate of 0 be told apart from one that was never given.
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
  // The three Rub setters store the value and leave fRates untouched, so Has says nothing about a
  // figure set this way.
  void SetLRateRub(double v) { fLRateRub = v; }
  void SetCRateRub(double v) { fCRateRub = v; }
  void SetHRateRub(double v) { fHRateRub = v; }
  void SetCRate(double v);
  void SetLRate(double v);
  void SetHRate(double v);
  void SetDiscountL(double v);
  void SetDiscountH(double v);
  TRateFlags Rates() const { return fRates; }
  // fRates starts at 0, so a new range answers false for all five flags.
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

// A ladder of ranges for one asset at one number of days. It owns its ranges, and the pointers it
// hands out stay valid while the ladder lives, even when more ranges are added.
class TRmIndicative : public TRMObject
{
public:
  TRmIndicative(TRMAsset* aAsset, int aDays) : fAsset(aAsset), fDays(aDays) {}
  TRMAsset* Asset() const { return fAsset; }
  int Days() const { return fDays; }
  int RangeCount() const { return int(fRanges.size()); }
  // Takes a position in the ladder, not a level. A bad index throws std::out_of_range, and so does
  // a negative one, because the cast to size_t makes it huge.
  TRMIndicativeRange* GetRange(int aIndex) const { return fRanges.at(size_t(aIndex)).get(); }
  TRMIndicativeRange* AddRange(int aLevel);

private:
  TRMAsset* fAsset;
  int fDays;
  std::vector<std::unique_ptr<TRMIndicativeRange>> fRanges;
};

// The asset's rate ladders by days. Ladders made by copying or interpolating go to a separate
// list, so they do not mix with the ones that were added and cannot become the base of a further
// interpolation by accident.
class TRMIndicatives : public TRMObjectList<TRMAsset, TRmIndicative>
{
public:
  // The cache of made ladders gets a null owner, so code working on that list must not reach for
  // the asset through it.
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
  // Null until a ladder has been found. It has to be tested together with fLastDays, whose initial
  // 0 is also a possible number of days and would otherwise match before anything was looked up.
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
  // Gives back two figures through the reference parameters, market risk and spread risk, which
  // positions and compounds then keep as separate amounts.
  void GetMarketRisk(const TRMCalculator* aSender, const TRMIndividual* Individual, double aQty, double& MarketRisk,
                     double& SpreadRisk) const;
};

// Adds the asset code because the calculator keeps the custom levels of all assets in one list,
// whereas ordinary price ranges belong to a list inside their asset.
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
  // Adding may move the list's storage, so a view taken from Get must not be kept across a call to
  // this.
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
  // Not owned; null for a group with nothing above it. The groups belong to the list in the
  // domain.
  TRMGroup* Parent = nullptr;
};

// Reference data of one asset. The code and the base-currency mark are fixed at construction,
// while the other attributes are public and can be changed in place.
class TRMAsset : public TRMObject
{
public:
  explicit TRMAsset(const QString& aAsset);
  ~TRMAsset() override;
  const QString& Asset() const { return fAsset; }
  // A const asset still hands out a mutable list. Ladder lookups need that, as they remember the
  // last ladder found and may add to the cache.
  TRMIndicatives& Indicatives() const { return *fIndicatives; }
  TRMPriceRanges& PriceRanges() const { return *fPriceRanges; }
  TRMSecAccInts& SecAccInts() const { return *fSecAccInts; }
  // Two type codes count as currency. The default AssetType of 0 matches neither, so an asset
  // whose type was never filled in is treated as a non-currency.
  bool IsCurrency() const { return AssetType == 'C' || AssetType == 'P'; }
  bool IsSpecialDelivery() const { return SpecialDelivery == 'P' || SpecialDelivery == 'Y'; }
  // Whether the code is the base currency's, decided once.
  bool IsBaseCurrency() const { return fIsBase; }

  char AssetType = 0;
  int Decimals = 0;
  double FaceValue = 0;
  // A stored field, not worked out on read: code that changes FaceValue has to refresh this one as
  // well.
  double FaceValueReciprocal = 0;
  double CentralRate = 0;
  bool IsCollateral = false;
  double CollateralPercent = 100;
  double PoolCollateralPercent = 0;
  double FloatingRatePercent = 0;
  char CoveredSales = 0;
  char SpecialDelivery = 0;
  bool ExternalSettlement = false;
  // Not owned, and null unless set. The domain's groups are destroyed before its assets, so an
  // asset's destructor must not follow this pointer.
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
  // The ID can be given just here and has no setter, so a benchmark cannot change its key while a
  // list holds it; asset and value may be updated in place.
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
  // The index follows the sorted order, not the order of adding, and is not checked. An Add can
  // shift the positions, so do not keep an index across one.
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

// Settings for one pair of account and asset that positions refer to through their Rates pointer.
// IsCollateral and Spread each have a separate Active flag, so that false or 0 can be a deliberate
// setting and not just the default.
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
  // The default of -1 is no possible percentage, whereas 0 would be a real one.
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

// Owns the reference data that calculators read. Positions keep plain pointers to its assets, so a
// domain has to outlive the calculators built on it.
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
  // An absent key reads as 0 and is not inserted, so asking about a date or type that never
  // occurred leaves the map as it was.
  double Get(K key) const
  {
    for (const auto& e : fItems)
      if (e.first == key)
        return e.second;
    return 0;
  }
  // Finds the key or inserts a zero sum in key order: with keys 1 and 5, asking for 3 stops at 5
  // and inserts before it. An insertion can move the storage, so a reference from an earlier call
  // must not be used after one that may add a key.
  TRMSum& Ref(K key)
  {
    auto it = fItems.begin();
    while (it != fItems.end() && it->first < key)
      ++it;
    // The loop stops at the first key that is not smaller, which may be the key itself, a larger
    // one or the end. The end test has to come first, as the iterator cannot be read there.
    if (it == fItems.end() || it->first != key)
      it = fItems.insert(it, {key, TRMSum()});
    return it->second;
  }
  // The items come in ascending key order and may include zero sums, because an entry stays after
  // its contributions have been reverted.
  const std::vector<std::pair<K, TRMSum>>& Items() const { return fItems; }

private:
  std::vector<std::pair<K, TRMSum>> fItems;
};

class TRMForecast;

struct TRMForecastState
{
  TRMSmallMap<char> Units;
  double PercentRisk = 0;
  // Creates the 'D' entry, the default position type of an operation, up front. The first probe
  // with that type then need not allocate, and Items() is never empty.
  TRMForecastState() { Units.Ref('D'); }
};

class TRMForecasts : public TRMObjectList<TRMPosition, TRMForecast>
{
public:
  using TRMObjectList::TRMObjectList;
  // The shift is the key, so operations for the same date share one forecast and their amounts add
  // up there.
  TRMForecast* Get(int aShift);

private:
  TRMForecast* fLast = nullptr;  // the last one asked for: a probe asks for one date again and again
};

// An account's holding of one asset, with a separate state for each scenario. It gathers
// collateral and the amounts from its dated forecasts, values them, and passes the result to the
// compound that owns it.
class TRMPosition : public TRMFinishable
{
public:
  // Figures of one scenario. The units and PercentRisk are exact sums because contributions are
  // added to and taken from them again and again, while the plain doubles hold results.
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
  // Has to be defined out of line: Forecasts holds objects of TRMForecast, which is still an
  // incomplete type here and could not be deleted.
  ~TRMPosition() override;

  // Tests the lowest bit of Flags alone, so the other bits have no influence on the answer.
  bool IsAccepted() const { return (Flags & 1) != 0; }
  bool NotAccepted() const { return !IsAccepted(); }
  double GetCollateral() const { return Collateral; }
  double GetUnitsValue() const { return UnitsValue; }
  const TState& GetState(int aIndex) const { return Items[size_t(aIndex)]; }
  TRMForecast* GetForecast(int aShift) { return Forecasts->Get(aShift); }
  TRMCalculator* Root() const;
  double GetCollateralPercent() const;
  int ScenarioCount() const { return int(Items.size()); }

  // Applies a command across the scenarios, with aUsage giving the side for each one. It needs as
  // many sides as there are scenarios, in the same order as Items.
  void Handle(TRMCommand aCommand, TRMOptions aOptions, int aShift, char aPosType, double aDelta,
              const TRMUsage& aUsage);
  void Handle(int aIndex, double aUnits, int aShift, TRMAction aAction);
  // Takes a forecast's state out or puts it in. The revert must see the state exactly as it was
  // when committed, so it has to come before the forecast is changed, and the commit after.
  void Update(int aIndex, const TRMForecastState& aState, TRMAction aAction);
  void Finish() override;

  // A plain back pointer up the tree; Root() uses such links to reach the calculator.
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

// The amounts of a position due at one shift, kept by position type for each scenario. It reaches
// the calculator through its position.
class TRMForecast : public TRMFinishable
{
public:
  using TState = TRMForecastState;
  TRMForecast(TRMPosition* aOwner, int aShift, int aScenarios);
  TRMCalculator* Root() const { return Owner->Root(); }
  double Factor(char aPosType) const;
  void Handle(int aIndex, char aPosType, double aDelta, TRMAction aAction);
  void Handle(TRMCommand aCommand, char aPosType, double aDelta, const TRMUsage& aUsage);
  // Clears the transaction's running amount alone; the units in Items stay, since later operations
  // build on them.
  void Finish() override { Netto = 0; }

  TRMPosition* Owner;
  int Shift;
  std::vector<TState> Items;
  double Netto = 0;
};

// Remembers which scenario gives the lowest or highest figure, and that figure. The callers pass
// the figure to compare as a function, so one template serves risk effect, future risk and spread
// risk.
template <class T> struct TExtremum
{
  int Index = 0;
  double Value = 0;
  // Scans all items afresh, because after a revert the former minimum may have risen and a stored
  // one could not be corrected. The list must not be empty, as items[0] is read first.
  template <class TEval> void UpdateMinimum(const std::vector<T>& items, TEval eval)
  {
    Index = 0;
    Value = eval(items[0]);
    for (int i = 1; i < int(items.size()); ++i) {
      const double v = eval(items[size_t(i)]);
      // The strict comparison keeps the first of equal values: 3, 1, 1 gives Index 1 and Value 1.
      // The choice of scenario therefore does not jump between ties.
      if (v < Value) {
        Value = v;
        Index = i;
      }
    }
  }
  template <class TEval> void UpdateMaximum(const std::vector<T>& items, TEval eval)
  {
    Index = 0;
    // Starts from the first item and not from 0, so the result is also right when all figures are
    // negative: -4, -1, -6 gives Value -1 at Index 1.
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

// Positions of an account that are valued together, with totals per scenario. It keeps the extreme
// scenarios of those totals and may belong to a discount through Group.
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
  // What is left of the assets after the risk: a value of 100 and a risk of 30 give 70. The less
  // is left, the worse the scenario, hence the search for its minimum. It is static, like the two
  // below, so that it can be handed to TExtremum.
  static double GetRiskEffect(const TState& s) { return s.AssetValue - s.EffectRisk; }
  static double GetFutureRisk(const TState& s) { return s.PercentRisk; }
  static double GetSpreadRisk(const TState& s) { return s.SpreadRisk; }
  // Returns a copy, unlike TRMPosition::GetState. The caller can hold the old figures while the
  // compound changes, at the cost of copying several exact sums.
  TState GetState(int aIndex) const { return Items[size_t(aIndex)]; }
  TRMUsage GetUsage(const QString& aSubject, const QString& aOther) const;
  TRMPosition* GetPosition(const QString& aAsset);
  // The whole-position form, for all scenarios; the overload below moves the figures of a single
  // one.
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
  // Not owned; null when the compound takes part in no discount.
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

// Offsets opposite risks of the compounds grouped under it, scenario by scenario. What remains
// after the offset can be passed on to a discount above, so a change has to travel up the chain.
class TRMDiscount
{
public:
  struct TState
  {
    TTuple Risks;
    // The matched part of the two sides: Negative -30 and Positive 50 give 30. It is 0 as long as
    // one side is empty, so risks on a single side earn nothing.
    double Basis() const { return std::min(std::abs(Risks.Negative), std::abs(Risks.Positive)); }
    // The unmatched rest, with its sign: -30 and 50 give 20, while -50 and 30 give -20.
    double Total() const { return std::abs(Risks.Positive) - std::abs(Risks.Negative); }
  };

  TRMDiscount(TRMAccount* aOwner, const QString& aGroup, double aRatio, TRMDiscount* aParent);
  // A compound's figures are about to change (revert) or have changed
  // (commit): on commit this discount and those above it are made afresh.
  void UpdateCompound(TRMCompound* aCompound, TRMAction aAction);
  // Works on one scenario. The state passed with a revert has to be the one that was committed,
  // otherwise a remainder stays in Risks.
  void UpdateCompound(int aIndex, const TRMCompound::TState& aState, TRMAction aAction);
  void UpdateDiscount(int aIndex, const TState& aChild, TRMAction aAction);
  // A scenario's contribution moves from aOld to aNew, here and above.
  void Replace(int aIndex, double aOld, double aNew);
  static double GetBasis(const TState& s) { return s.Basis(); }
  // Returns the stored figure without computing, so it is as fresh as the last recomputation.
  double GetDiscount() const { return Discount; }
  double GetRatio() const;
  void ComputeDiscount();

  // Owner, Group and Ratio have no initialisers, so any constructor has to set them.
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
  // The strings tell which operation the pointers below were resolved for. Units, money, shift and
  // position type are not kept, so a search over quantities can go on using the same route.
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
  // Changes this account's sum and nothing else. The calculator's total moves through
  // UpdateComputedUL, so a caller who needs both has to make both calls.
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
  // Owns the compounds; Compounds is the lookup by code. Go through this list when a compound must
  // be visited once, even if several codes lead to it.
  std::vector<std::unique_ptr<TRMCompound>> UniqueRef;
  TRMSum Estimation = 0;
  TRMSum ComputedUL = 0;

private:
  // Owns the discounts that Discounts, the compounds and the other discounts point to without
  // owning.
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
  // The same letter that TRMForecastState creates in advance, so an operation with the default
  // type finds its entry ready.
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
  // The mutable form lets a caller change the units or money of an operation already in the
  // transaction and run it again without rebuilding it.
  TRMOperation& operator[](int i) { return fItems[size_t(i)]; }
  void Reserve(int n) { fItems.reserve(size_t(n)); }

private:
  std::vector<TRMOperation> fItems;
};

// Holds what the accounts own, by account and asset: deposits by collateral type and current
// amounts by shift and position type. A calculator is populated from it.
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
  // The types number bits from 0: wctRegular gives 1 and wctIncome gives 4. The four masks add up
  // to 15, which is AllTypes, so a fifth type would need a wider AllTypes.
  static constexpr TCollateralTypes TypeBit(TCollateralType t) { return TCollateralTypes(1u << t); }
  static constexpr TCollateralTypes AllTypes = 0x0F;

  class TEntry
  {
  public:
    TEntry(int aShift, char aPosType) : fShift(aShift), fPosType(aPosType) {}
    int Shift() const { return fShift; }
    char PosType() const { return fPosType; }
    double Current() const { return fCurrent; }
    // The amount may be changed in place, but shift and position type are fixed, because they form
    // the key under which the entry is stored.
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
    // Four slots in each of the two arrays, as many as there are collateral types; a new type
    // means enlarging both.
    std::array<double, 4> fDeposit{};
    std::array<double, 4> fPlanned{};
    // Shift 3 with type 'D' becomes "00003D". The zero padding makes text order follow number
    // order for shifts from 0 to 99999; without it 10 would come before 3.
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
    // The map owns the assets through pointers, so a TAsset* from GetAsset stays valid when
    // further assets are added.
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
  // The settled balance and the planned amount come back through the two reference parameters.
  void GetT0Position(const QString& aAccount, const QString& aAsset, const TRMHandlingParams* aParams,
                     double& SettleBal, double& Planned, const TRMDomain* aDomain);

private:
  QString fFirmID;
  QString fNumber;
  std::map<QString, std::unique_ptr<TAccount>> fAccounts;
};

// Runs transactions against the accounts and keeps the total limit current. It also holds what
// applies to one calculation: individual settings, custom price ranges, handling parameters and
// the route last used.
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
  // Copying is ruled out because accounts, and through them compounds and positions, point back to
  // this object; a copy's accounts would still lead to the original.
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
  // Const, so unlike GetAccount it cannot add an account; use it where looking must not change the
  // calculator.
  TRMAccount* FindAccount(const QString& aAccount) const { return fAccounts.Find(aAccount); }
  std::vector<std::pair<QString, TRMAccount*>> ListAccounts() const;
  void AddCollateral(const QString& aAccount, const QString& aAsset, double aUnits);
  void AlterPosition(const QString& aAccount, const QString& aAsset, int aDays, double aUnits, char aPosType);
  void AddExtraEffect(const QString& aName, double aValue);
  // Adds to the stored encumbrance and leaves the running limit as it is, so repeated calls
  // accumulate.
  void AddEncumbrance(double aValue) { fEncumbrance += aValue; }
  void HandleTransaction(const TRMTransaction& aTransaction);
  void UpdateComputedUL(double aDelta) { fComputedUTSL += aDelta; }
  double Calculate(bool DebugDump);
  // Counterpart of ComputedUTSL() for callers that want the rounded figure; further arithmetic
  // should start from the unrounded one, so that rounding errors do not add up.
  double GetComputedUTSL() const;
  // The unrounded running limit.
  double ComputedUTSL() const { return fComputedUTSL; }

  // Takes the asset object directly, which spares the probe path the lookup by code that the
  // QString overload needs.
  double ComputeAssetValue(const TRMAsset* aAsset, int aDays, double aUnits, double aFactor) const;
  double ComputeAssetValue(const QString& aAsset, int aDays, double aUnits, double aFactor) const;
  double GetCorrectedPrice(const TRMAsset* aAsset, int aDays, double aFactor) const;
  double GetCorrectedPrice(const QString& aAsset, int aDays, double aFactor) const;
  bool IsNotInPool(const TRMAsset* aAsset) const;
  bool IsNotInPool(const QString& aAsset) const;

  bool Involve(TRMFinishable* aObject);
  void UpdateEstimation(double aAmount, TRMAction aAction);
  // The three calls belong in this order: the old effect is taken out, the new one put in, and
  // then the running figures are cleared.
  void RevertEstimation();
  void CommitEstimation();
  void FinishEstimation();
  void Dump() {}

  double ProvidedUTSF = 0, ProvidedUTSL = 0, ProvidedUTST = 0;
  double ProvidedGCPR = 0;
  double UTSLMaxLimit = 0, UTSTMaxLimit = 0;
  double CONLMaxLimit = 0;
  // The flags tell a limit of 0 from one that was never given, as both leave the value at 0.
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
  // Declared before fOwnedAccounts and so destroyed after it, since positions inside the accounts
  // point into this list through Rates.
  std::unique_ptr<TRMIndividuals> fIndividuals;
  std::unique_ptr<TRMCustomPriceRanges> fCustomRanges;
  bool fDisablePercentRisk = false;
  TRMSortedMap<TRMAccount> fAccounts;
  std::vector<std::unique_ptr<TRMAccount>> fOwnedAccounts;
  // Not owning: the objects belong to the account tree. Their fInvolved flag shows membership, so
  // the list need not be searched.
  std::vector<TRMFinishable*> fInvolved;
  TEstimation fEstimation;
  TRMSum fComputedUTSL = 0;
  TRMSum fEncumbrance = 0;
  std::vector<TRMExtraEffect> fExtraEffects;
  TRMTransaction fSingle;  // reused by AddCollateral and AlterPosition
  TRMRoute fRoute;         // of the last operation handled
  // Returns a reference to the stored route, which the next operation with another account or
  // asset overwrites; do not keep it across operations.
  const TRMRoute& Route(const TRMOperation& aOperation);
};
