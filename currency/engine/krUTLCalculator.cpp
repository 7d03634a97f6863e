/*
 * Works out how much a portfolio is worth once market, spread and term risk are taken off, and
 * keeps that figure current while deposits, trades and orders are applied or withdrawn.
 * HandleTransaction resolves the two legs of an operation into positions through Route. Each
 * position recomputes its scenarios and passes the change to its compound, which feeds the spread
 * discounts, the account's limit and then the calculator's sum. Reference data sits in sorted
 * lists that hand out bare pointers, and positions and compounds keep some of these from their
 * creation, so load it before the first operation. Calculate reads the final sum.
 */
#include "krUTLCalculator.h"

#include "krRound.h"

#include <QLocale>

#include <charconv>
#include <cstdio>
#include <cstring>

namespace {

// The most decimals the fixed-point conversion of a face-value reciprocal keeps.
constexpr int kFixedMaxDecimals = 8;

// Decimals of the shortest round-trip decimal of x, at most kFixedMaxDecimals.
int FixedDecimals(double x)
{
  // Zero and non-finite values have no usable digits, and the text of infinity or NaN has no
  // exponent for the parsing below to find.
  if (!std::isfinite(x) || x == 0)
    return 0;
  char buf[64];
  // Gives the fewest digits that read back as the same double, in scientific form. to_chars writes
  // no terminator, so one is added by hand for strchr and atoi.
  auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  *res.ptr = '\0';
  const char* e = std::strchr(buf, 'e');
  int digitsAfterPoint = 0;
  // A one-digit mantissa such as 1e-03 has no point, and the count then stays at zero.
  if (const char* dot = std::strchr(buf, '.'))
    digitsAfterPoint = int(e - dot - 1);
  const int exponent = std::atoi(e + 1);
  // 0.125 is written 1.25e-01: two digits after the point minus an exponent of -1 gives 3
  // decimals. 1000 is 1e+03, which gives -3 and is raised to 0, while the long tail of 1/3 is cut
  // to 8.
  const int decimals = digitsAfterPoint - exponent;
  return std::clamp(decimals, 0, kFixedMaxDecimals);
}

// Code of the account that holds the currency and payment positions of all accounts; Route sends
// those legs there.
const QString& DefaultAccountCode()
{
  static const QString code = QStringLiteral("DEFAULT");
  return code;
}

// Title of the compound shared by the ComplexAssets. It is also the code under which
// GetSpreadRatio looks for an individual spread for that compound.
const QString& EurUsdTitle()
{
  static const QString title = QStringLiteral("EURUSD");
  return title;
}

const QString& BaseCurrency()
{
  static const QString code = QString(BASE_CURR);
  return code;
}

}  // namespace

// ---------------------------------------------------------------------------
// Money helpers

double MinMoneyValue(double a, double b) { return a < b ? a : b; }
double MaxMoneyValue(double a, double b) { return a > b ? a : b; }
double AbsMoneyValue(double x) { return x >= 0 ? x : -x; }
double AbsPriceValue(double x) { return x >= 0 ? x : -x; }
double AddMoneyValue(double a, double b) { return a + b; }
// Zero and NaN both give 0, because neither comparison holds for them.
int SignMoneyValue(double x) { return x > 0 ? 1 : (x < 0 ? -1 : 0); }
// The second argument is ignored: the price passes through with no rounding.
double ToPriceValue(double x, int) { return x; }

double MultiplyMoneyByPrice(double amount, double price, int decimals)
{
  const double product = amount * price;
  // A negative number of decimals asks for the raw product.
  return decimals >= 0 ? DecimalRoundDbl(product, decimals, KrRound::rcHalfAwayFromZero) : product;
}

int64_t DivideMoneyByPrice(double amount, double price)
{
  const double q = DecimalRoundDbl(amount / price, 0, KrRound::rcTruncate);
  // Tested before the cast, since converting NaN, infinity or a value beyond the int64 range is
  // undefined. The bound is two to the power 63, the first double above the largest int64.
  if (!std::isfinite(q) || std::abs(q) >= 9.2233720368547758e18)
    throw ERMDomainError(QStringLiteral("Invalid floating point operation"));
  return int64_t(q);
}

double DivideMoneyByPrice(double amount, double price, int decimals, int control)
{
  return DecimalRoundDbl(amount / price, decimals, control);
}

// The control settles how the half cent goes; llround then only clears the binary noise of the
// multiplication. For example, 0.29 * 100 is 28.999999999999996 in doubles and still gives 29
// cents.
int64_t MoneyToCents(double value, int control)
{
  // Rounded in decimal at two places first, so 1.005 is 100.5 cents, not 100.4999...
  return std::llround(DecimalRoundDbl(value, 2, control) * 100.0);
}

double CentsToMoney(int64_t cents) { return double(cents) / 100.0; }

double DecimalRoundMoney(double value, int decimals, int control) { return DecimalRoundDbl(value, decimals, control); }
double DecimalRoundPrice(double value, int decimals, int control) { return DecimalRoundDbl(value, decimals, control); }

QString MoneyToStr(double value, int decimals)
{
  // Zero becomes sixteen blanks, the same width as a printed number, so columns stay aligned. A
  // value that merely rounds to zero, such as 0.001, is still printed as 0.00.
  if (value == 0)
    return QString(16, QLatin1Char(' '));
  // Sixteen is the least width, not a limit: a longer number is printed in full and pushes the
  // column out.
  QString text = QString::asprintf("%16.*f", decimals, value);
  const QString point = QLocale().decimalPoint();
  if (point != QLatin1String("."))
    text.replace(QLatin1Char('.'), point);
  return text;
}

QString MoneyToStr(double value) { return MoneyToStr(value, 2); }

// Builds the text from decimal digits instead of rounding the double. The value is taken to
// fifteen digits, cut or padded to the decimals asked, rounded by a carry over the characters, and
// only then given the locale's separators and sign.
QString MoneyToDisplayStr(double value, bool thousands, int digits)
{
  QLocale locale;
  locale.setNumberOptions(thousands ? QLocale::DefaultNumberOptions : QLocale::OmitGroupSeparator);
  // Infinity and NaN print no digits or exponent, so they leave before the digit work.
  if (!std::isfinite(value))
    return locale.toString(value);
  // Precision 15: the value is taken to fifteen significant decimal digits
  // first, and the decimals asked beyond them are zeros, never the binary
  // expansion of the double (0.1 with 20 decimals is 0.1 and zeros).
  char buf[40];
  // One digit before the point and fourteen after make fifteen significant digits. The sign is
  // kept out of the digits and put back at the end.
  std::snprintf(buf, sizeof buf, "%.14e", std::abs(value));
  const char* e = std::strchr(buf, 'e');
  const int exponent = std::atoi(e + 1);
  // From 1e15 on, the whole part has more digits than the fifteen known, so scientific form is
  // used. The exponent is read after snprintf has rounded, so 999999999999999.9 already counts as
  // 1e15.
  if (exponent >= 15)
    return locale.toString(QString::number(value, 'g', 15).toDouble(), 'e', 14);
  std::string mantissa;  // the fifteen digits, without the point
  for (const char* c = buf; c != e; ++c)
    if (*c != '.')
      mantissa += *c;
  // A negative count of decimals is treated as none.
  const int places = std::max(digits, 0);
  // Digits of the whole part, then the decimals, as one run.
  std::string run = exponent >= 0 ? mantissa : std::string(size_t(-exponent), '0') + mantissa;
  // Below one the whole part is a single zero. For 0.05 the exponent is -2, so two zeros go in
  // front of the mantissa and the run 00500... splits into 0 and 0500...
  const size_t whole = size_t(exponent >= 0 ? exponent + 1 : 1);
  // For 1.995 at two places the run 1995... is cut to 199. The first dropped digit is 5, so the
  // carry turns 199 into 200, shown as 2.00.
  if (run.size() > whole + size_t(places)) {
    bool up = run[whole + size_t(places)] >= '5';  // a decimal half goes away from zero
    run.resize(whole + size_t(places));
    // Moves the carry leftwards: a nine becomes zero and passes it on, while another digit takes
    // it and ends the loop.
    for (size_t i = run.size(); up && i-- > 0;) {
      if (run[i] == '9') {
        run[i] = '0';
        continue;
      }
      ++run[i];
      up = false;
    }
    // The carry ran off the front because all kept digits were nines: 9.996 at two places gives
    // 999, then 000, then 1000, shown as 10.00.
    if (up)
      run.insert(run.begin(), '1');
  } else {
    // Decimals asked beyond the known digits are filled with zeros.
    run.append(whole + size_t(places) - run.size(), '0');
  }
  // Counted again from the end, because a carry may have made the whole part one digit longer.
  const size_t wholeDigits = run.size() - size_t(places);
  // The whole part has at most sixteen digits here, so stoll cannot overflow.
  const qlonglong wholePart = std::stoll(run.substr(0, wholeDigits));
  QString text = locale.toString(wholePart);
  if (places > 0)
    text += locale.decimalPoint() + QString::fromLatin1(run.c_str() + wholeDigits, places);
  // The sign is dropped when all shown digits are zero, so -0.001 at two places reads 0.00 and not
  // -0.00.
  if (value < 0 && run.find_first_not_of('0') != std::string::npos)
    text.prepend(locale.negativeSign());
  return text;
}

// Rounds halves towards plus infinity, not away from zero: 1.005 at two places gives 1.01, and
// -1.005 gives -1.00.
double RoundHalfUp(double value, int decimals)
{
  static constexpr int64_t kPowers[19] = {1LL,
                                          10LL,
                                          100LL,
                                          1000LL,
                                          10000LL,
                                          100000LL,
                                          1000000LL,
                                          10000000LL,
                                          100000000LL,
                                          1000000000LL,
                                          10000000000LL,
                                          100000000000LL,
                                          1000000000000LL,
                                          10000000000000LL,
                                          100000000000000LL,
                                          1000000000000000LL,
                                          10000000000000000LL,
                                          100000000000000000LL,
                                          1000000000000000000LL};
  // The table ends at ten to the eighteenth, the largest power of ten that int64 holds. Other
  // counts of decimals leave the value as it is.
  if (decimals < 0 || decimals > 18)
    return value;
  const double p = double(kPowers[decimals]);
  // The small addend lifts decimal halves that lie just under the half in binary. The double for
  // 1.005 is slightly too small, but (1.005 + 1e-12) * 100 + 0.5 passes 101, so floor gives 101.
  const double t = (value + 1e-12) * p + 0.5;
  // Written as a negated comparison so that NaN, which fails every ordering test, is returned
  // unchanged along with values too large to scale.
  if (!(std::abs(t) <= 9.223372036854776e18))
    return value;
  return std::floor(t) / p;
}

// ---------------------------------------------------------------------------
// Reference data

TRMDomain::TRMDomain(QObject* aOwner)
    : QObject(aOwner), fAssets(std::make_unique<TRMAssets>(this)), fBenchmarks(std::make_unique<TRMBenchmarks>(this)),
      fPools(std::make_unique<TRMPools>(this)), fProductSpreads(std::make_unique<TRMProductSpreads>(this)),
      fSpreadGroups(std::make_unique<TRMGroups>(this))
{
}

// The lists are released in a fixed order, spread groups first and assets last, whatever the order
// of the fields in the class.
TRMDomain::~TRMDomain()
{
  fSpreadGroups.reset();
  fProductSpreads.reset();
  fPools.reset();
  fBenchmarks.reset();
  fAssets.reset();
}

// Whether the asset is the base currency is settled once from its code. The ladders read the rate
// and face value back through their owner, so an asset has to stay at one address for as long as
// they live.
TRMAsset::TRMAsset(const QString& aAsset)
    : fAsset(aAsset), fIsBase(aAsset == BaseCurrency()), fIndicatives(std::make_unique<TRMIndicatives>(this)),
      fPriceRanges(std::make_unique<TRMPriceRanges>(this)), fSecAccInts(std::make_unique<TRMSecAccInts>(this))
{
}

TRMAsset::~TRMAsset()
{
  fSecAccInts.reset();
  fPriceRanges.reset();
  fIndicatives.reset();
}

// The first definition of a code wins: a repeated Add returns the stored asset and ignores the
// other arguments. Rates are stored per unit of face value, so a quantity can be multiplied by
// them directly.
TRMAsset* TRMAssets::Add(const QString& aAsset, char aAssetType, int aDecimals, double aFaceValue, double aCentralRate,
                         bool aIsCollateral, double aCollateralPercent, double aPoolCollateralPercent,
                         double aFloatingPercent, char aSpecialDelivery, char aCoveredSales, bool aExternalSettlement)
{
  int index;
  // DoFind also sets index when nothing matches, to the place that keeps the list sorted, and
  // Insert uses it. The other Add methods on these lists rely on the same pair of calls.
  if (DoFind([&](const TRMAsset* a) { return CompareStr(a->Asset(), aAsset); }, index))
    return GetItem(index);
  auto asset = std::make_unique<TRMAsset>(aAsset);
  asset->AssetType = aAssetType;
  asset->FaceValue = aFaceValue;
  asset->FaceValueReciprocal = 1.0 / aFaceValue;
  const int recipDecimals = FixedDecimals(asset->FaceValueReciprocal);
  // Dividing by the face value adds decimals. With a face value of 1000 the reciprocal 0.001 has
  // 3, so a price of 2 decimals is kept at 5.
  asset->Decimals = aDecimals + recipDecimals;
  // Exact decimal product of the two fixed-point numbers.
  const double recipFixed = DecimalRoundDbl(asset->FaceValueReciprocal, recipDecimals, KrRound::rcHalfAwayFromZero);
  const int rateDecimals = FixedDecimals(aCentralRate);
  const double rateFixed = DecimalRoundDbl(aCentralRate, rateDecimals, KrRound::rcHalfAwayFromZero);
  // A rate of 95.25 with 2 decimals times 0.001 with 3 gives exactly 0.09525 at 5 decimals. The
  // central rate uses the rounded reciprocal, whereas FaceValueReciprocal keeps the full double
  // for the ladders.
  asset->CentralRate =
      DecimalRoundDbl(rateFixed * recipFixed, std::min(rateDecimals + recipDecimals, 18), KrRound::rcHalfAwayFromZero);
  asset->IsCollateral = aIsCollateral;
  asset->CollateralPercent = aCollateralPercent;
  asset->PoolCollateralPercent = aPoolCollateralPercent;
  asset->FloatingRatePercent = aFloatingPercent;
  asset->SpecialDelivery = aSpecialDelivery;
  asset->CoveredSales = aCoveredSales;
  asset->ExternalSettlement = aExternalSettlement;
  return Insert(index, std::move(asset));
}

TRMAsset* TRMAssets::Find(const QString& aAsset) const
{
  int index;
  return DoFind([&](const TRMAsset* a) { return CompareStr(a->Asset(), aAsset); }, index) ? GetItem(index) : nullptr;
}

// Writes the out parameter on failure too, setting it to null.
bool TRMAssets::Find(const QString& aAsset, TRMAsset*& aItem) const
{
  aItem = Find(aAsset);
  return aItem != nullptr;
}

// An unknown asset gives 1, which leaves a quantity or price multiplied by it unchanged.
double TRMAssets::GetFaceValueReciprocal(const QString& aAsset) const
{
  const TRMAsset* a = Find(aAsset);
  return a ? a->FaceValueReciprocal : 1.0;
}

// Adding a known group changes its discount in place, so pointers to the group stay good. An
// account's TRMDiscount copies the ratio when it is created, so a later change reaches only those
// created afterwards.
TRMGroup* TRMGroups::Add(const QString& aGroup, double aDiscount)
{
  int index;
  TRMGroup* g;
  if (DoFind([&](const TRMGroup* x) { return CompareStr(x->Group, aGroup); }, index)) {
    g = GetItem(index);
  } else {
    auto item = std::make_unique<TRMGroup>();
    item->Group = aGroup;
    g = Insert(index, std::move(item));
  }
  // Turns a percentage into a fraction: 10 becomes 0.1, and 0.2 when doubled. The doubled figure
  // is later applied to the smaller of two opposite sides, and so stands for the discount on both.
  g->Discount = aDiscount / 100.0;
  g->DoubleDiscount = 2 * g->Discount;
  return g;
}

TRMGroup* TRMGroups::Find(const QString& aGroup) const
{
  int index;
  return DoFind([&](const TRMGroup* x) { return CompareStr(x->Group, aGroup); }, index) ? GetItem(index) : nullptr;
}

// Orders by the first code and, when those are equal, by the second. Add and Find of a list must
// share this order, or the search misses stored items.
static int ComparePair(const QString& a1, const QString& a2, const QString& b1, const QString& b2)
{
  const int c = CompareStr(a1, b1);
  return c != 0 ? c : CompareStr(a2, b2);
}

// The pair is kept in the order given, and the first entry for it wins. The discount is stored as
// passed, with no conversion from percent.
TRMProductSpread* TRMProductSpreads::Add(const QString& aAsset1, const QString& aAsset2, double aDiscount)
{
  int index;
  if (DoFind([&](const TRMProductSpread* x) { return ComparePair(x->Asset1, x->Asset2, aAsset1, aAsset2); }, index))
    return GetItem(index);
  auto item = std::make_unique<TRMProductSpread>();
  item->Asset1 = aAsset1;
  item->Asset2 = aAsset2;
  item->Discount = aDiscount;
  item->DoubleDiscount = 2 * aDiscount;
  return Insert(index, std::move(item));
}

// Matches the pair in this order only; a caller that does not know the order has to ask twice, as
// TRMCompound does.
TRMProductSpread* TRMProductSpreads::Find(const QString& aAsset1, const QString& aAsset2) const
{
  int index;
  return DoFind([&](const TRMProductSpread* x) { return ComparePair(x->Asset1, x->Asset2, aAsset1, aAsset2); }, index)
             ? GetItem(index)
             : nullptr;
}

// A known benchmark is overwritten with the new asset and value, unlike a repeated asset, which is
// left as it was.
TRMBenchmark* TRMBenchmarks::Add(const QString& aID, const QString& aAsset, double aValue)
{
  int index;
  TRMBenchmark* b;
  if (DoFind([&](const TRMBenchmark* x) { return CompareStr(x->ID(), aID); }, index))
    b = GetItem(index);
  else
    b = Insert(index, std::make_unique<TRMBenchmark>(aID));
  b->Asset = aAsset;
  b->Value = aValue;
  return b;
}

TRMBenchmark* TRMBenchmarks::Find(const QString& aID) const
{
  int index;
  return DoFind([&](const TRMBenchmark* x) { return CompareStr(x->ID(), aID); }, index) ? GetItem(index) : nullptr;
}

bool TRMBenchmarks::Find(const QString& aID, TRMBenchmark*& aItem) const
{
  aItem = Find(aID);
  return aItem != nullptr;
}

// Inserts at the sorted place, because Contains searches by halves with the same comparison. A
// duplicate throws before the list is changed.
void TRMCodeList::Add(const QString& aCode)
{
  auto it = std::lower_bound(fCodes.begin(), fCodes.end(), aCode,
                             [](const QString& a, const QString& b) { return CompareStr(a, b) < 0; });
  if (it != fCodes.end() && *it == aCode)
    throw EStringListError(QStringLiteral("String list does not allow duplicates"));
  fCodes.insert(it, aCode);
}

bool TRMCodeList::Contains(const QString& aCode) const
{
  auto it = std::lower_bound(fCodes.begin(), fCodes.end(), aCode,
                             [](const QString& a, const QString& b) { return CompareStr(a, b) < 0; });
  return it != fCodes.end() && *it == aCode;
}

// A repeated Add overwrites the two flags but leaves the pool's own list of assets alone.
TRMPool* TRMPools::Add(const QString& aPoolID, bool aCollateralForce, bool aClearingCertificateIssuer)
{
  int index;
  TRMPool* p;
  if (DoFind([&](const TRMPool* x) { return CompareStr(x->PoolID(), aPoolID); }, index))
    p = GetItem(index);
  else
    p = Insert(index, std::make_unique<TRMPool>(aPoolID));
  p->CollateralForce = aCollateralForce;
  p->ClearingCertificateIssuer = aClearingCertificateIssuer;
  return p;
}

TRMPool* TRMPools::Find(const QString& aPoolID) const
{
  int index;
  return DoFind([&](const TRMPool* x) { return CompareStr(x->PoolID(), aPoolID); }, index) ? GetItem(index) : nullptr;
}

bool TRMPools::Find(const QString& aPoolID, TRMPool*& aItem) const
{
  aItem = Find(aPoolID);
  return aItem != nullptr;
}

// Merges the settings that several sources give for one account and asset. Each parameter has its
// own mark for "not set yet", and a later source fills only those still unset.
TRMIndividual* TRMIndividuals::Add(const QString& aAccount, const QString& aAsset, double aKExch, double aKUser,
                                   bool aIsCollateral, bool aIsCollateralActive, bool aZeroRtL, double aSpread,
                                   bool aSpreadActive, double aCollateralPercent)
{
  int index;
  if (!DoFind([&](const TRMIndividual* x) { return ComparePair(x->Account, x->Asset, aAccount, aAsset); }, index)) {
    auto item = std::make_unique<TRMIndividual>();
    item->Account = aAccount;
    item->Asset = aAsset;
    item->KExch = aKExch;
    item->KUser = aKUser;
    // The product is stored because the risk ladders read it alone, so it has to follow each
    // change of either factor.
    item->KProduct = aKExch * aKUser;
    item->IsCollateral = aIsCollateral;
    item->IsCollateralActive = aIsCollateralActive;
    item->ZeroRtL = aZeroRtL;
    item->Spread = aSpread / 100.0;
    item->SpreadActive = aSpreadActive;
    item->CollateralPercent = aCollateralPercent;
    return Insert(index, std::move(item));
  }
  // The first source that sets a parameter keeps it.
  TRMIndividual* i = GetItem(index);
  // Both factors equal to 1 count as not set, so a later source may replace them as a pair.
  if (i->KExch == 1 && i->KUser == 1) {
    i->KExch = aKExch;
    i->KUser = aKUser;
  }
  i->KProduct = i->KExch * i->KUser;
  if (!i->IsCollateralActive) {
    i->IsCollateral = aIsCollateral;
    i->IsCollateralActive = aIsCollateralActive;
  }
  // Once on, this flag stays on, whatever later sources say.
  if (!i->ZeroRtL)
    i->ZeroRtL = aZeroRtL;
  // A spread stored while inactive is still open to replacement; the first active one is final.
  if (!i->SpreadActive) {
    i->Spread = aSpread / 100.0;
    i->SpreadActive = aSpreadActive;
  }
  // A negative percentage means not set. Zero is a real setting and is kept.
  if (i->CollateralPercent < 0)
    i->CollateralPercent = aCollateralPercent;
  return i;
}

TRMIndividual* TRMIndividuals::Find(const QString& aAccount, const QString& aAsset) const
{
  if (fList.empty())
    return nullptr;
  int index;
  return DoFind([&](const TRMIndividual* x) { return ComparePair(x->Account, x->Asset, aAccount, aAsset); }, index)
             ? GetItem(index)
             : nullptr;
}

// ---------------------------------------------------------------------------
// Rate ladders

double TRMIndicativeRange::RateToRub(double rate) const
{
  // Turns a yearly percentage into an amount for the ladder's term. A central rate of 100 at 7.3
  // percent for 10 days gives 100 * 7.3 / 36500 * 10 = 0.2.
  const TRMAsset* a = fOwner->Asset();
  return DecimalRoundDbl(a->CentralRate * rate / 36500.0 * fOwner->Days(), a->Decimals, KrRound::rcHalfUp);
}

// Set the central rate before the discounts: they are turned into bounds from it at once and are
// not worked out again when it changes later.
void TRMIndicativeRange::SetCRate(double v)
{
  fCRate = v;
  fCRateRub = RateToRub(fCRate);
  fRates |= RateFlag(rfCentral);
}

void TRMIndicativeRange::SetLRate(double v)
{
  fLRate = v;
  fLRateRub = RateToRub(fLRate);
  // A bound is given either as a rate or as a discount. Setting one clears the other's flag, so
  // the last setter decides how FillRange carries the bound to another term.
  fRates = TRateFlags((fRates | RateFlag(rfLower)) & ~RateFlag(rfDiscountL));
}

void TRMIndicativeRange::SetHRate(double v)
{
  fHRate = v;
  fHRateRub = RateToRub(fHRate);
  fRates = TRateFlags((fRates | RateFlag(rfUpper)) & ~RateFlag(rfDiscountH));
}

void TRMIndicativeRange::SetDiscountL(double v)
{
  fDiscountL = v;
  // A central rate of 7 with a discount of 2 gives a lower rate of 5; the upper side adds its
  // discount instead.
  fLRate = fCRate - v;
  fLRateRub = RateToRub(fLRate);
  fRates = TRateFlags((fRates | RateFlag(rfDiscountL)) & ~RateFlag(rfLower));
}

void TRMIndicativeRange::SetDiscountH(double v)
{
  fDiscountH = v;
  fHRate = fCRate + v;
  fHRateRub = RateToRub(fHRate);
  fRates = TRateFlags((fRates | RateFlag(rfDiscountH)) & ~RateFlag(rfUpper));
}

// Keeps the levels in rising order, which the risk sums need since they walk from the lowest limit
// up. An existing level is returned as it stands.
TRMIndicativeRange* TRmIndicative::AddRange(int aLevel)
{
  auto it = fRanges.begin();
  while (it != fRanges.end() && (*it)->Level() < aLevel)
    ++it;
  if (it != fRanges.end() && (*it)->Level() == aLevel)
    return it->get();
  return fRanges.insert(it, std::make_unique<TRMIndicativeRange>(this, aLevel))->get();
}

TRmIndicative* TRMIndicatives::Add(int aDays)
{
  int index;
  if (DoFind([&](const TRmIndicative* x) { return x->Days() - aDays; }, index))
    return GetItem(index);
  return Insert(index, std::make_unique<TRmIndicative>(fOwner, aDays));
}

TRmIndicative* TRMIndicatives::TCache::Find(int aDays) const
{
  int index;
  return DoFind([&](const TRmIndicative* x) { return x->Days() - aDays; }, index) ? GetItem(index) : nullptr;
}

// The search serves only to find the sorted place. FindOrMake has already looked for the term
// here, so no duplicate is expected.
void TRMIndicatives::TCache::Put(std::unique_ptr<TRmIndicative> item)
{
  int index;
  const int days = item->Days();
  DoFind([&](const TRmIndicative* x) { return x->Days() - days; }, index);
  Insert(index, std::move(item));
}

namespace {

// Sets the three values of a level from (a, b) pairs by the flags of the
// deciding level; `value` maps the chosen field of the source(s) to the value.
template <class Value> void FillRange(TRMIndicativeRange* r, const TRMIndicativeRange* decide, Value value)
{
  // The central rate comes first because SetDiscountL and SetDiscountH compute from it. A figure
  // flagged as a rate is set as a rate, so its amount is recomputed for the new term; an unflagged
  // one carries its amount over directly.
  if (decide->Has(rfCentral))
    r->SetCRate(value(&TRMIndicativeRange::CRate));
  else
    r->SetCRateRub(value(&TRMIndicativeRange::CRateRub));
  if (decide->Has(rfDiscountL))
    r->SetDiscountL(value(&TRMIndicativeRange::DiscountL));
  else if (decide->Has(rfLower))
    r->SetLRate(value(&TRMIndicativeRange::LRate));
  else
    r->SetLRateRub(value(&TRMIndicativeRange::LRateRub));
  if (decide->Has(rfDiscountH))
    r->SetDiscountH(value(&TRMIndicativeRange::DiscountH));
  else if (decide->Has(rfUpper))
    r->SetHRate(value(&TRMIndicativeRange::HRate));
  else
    r->SetHRateRub(value(&TRMIndicativeRange::HRateRub));
}

}  // namespace

// Carries a ladder to another term. Levels given as rates scale with the days, so 7.3 percent on
// 100 is 0.2 for 10 days and 0.4 for 20, while levels given as amounts keep the same amount.
std::unique_ptr<TRmIndicative> TRMIndicatives::CopyOf(const TRmIndicative* s, int d) const
{
  auto result = std::make_unique<TRmIndicative>(s->Asset(), d);
  for (int i = 0; i < s->RangeCount(); ++i) {
    const TRMIndicativeRange* src = s->GetRange(i);
    TRMIndicativeRange* r = result->AddRange(src->Level());
    r->SetLimit(src->Limit());
    FillRange(r, src, [&](double (TRMIndicativeRange::*field)() const) { return (src->*field)(); });
  }
  return result;
}

// Builds a ladder between two neighbouring terms. Levels are paired by position up to the shorter
// ladder, and the level number, limit and flags come from the later term.
std::unique_ptr<TRmIndicative> TRMIndicatives::Interpolate(const TRmIndicative* p, const TRmIndicative* n, int d) const
{
  auto result = std::make_unique<TRmIndicative>(fOwner, d);
  const int count = std::min(p->RangeCount(), n->RangeCount());
  const double dP = p->Days(), dN = n->Days();
  for (int i = 0; i < count; ++i) {
    const TRMIndicativeRange* a = p->GetRange(i);
    const TRMIndicativeRange* b = n->GetRange(i);
    TRMIndicativeRange* r = result->AddRange(b->Level());
    r->SetLimit(b->Limit());
    FillRange(r, b, [&](double (TRMIndicativeRange::*field)() const) {
      const double va = (a->*field)(), vb = (b->*field)();
      // A straight line between the terms: with 5.00 at 10 days and 6.00 at 20, day 13 gives 5.30.
      // The divisor is not zero, since p and n are neighbours in a list that holds each term once.
      return DecimalRoundDbl((vb - va) / (dN - dP) * (d - dP) + va, 2, KrRound::rcHalfUp);
    });
  }
  return result;
}

TRmIndicative* TRMIndicatives::Find(int aDays)
{
  // Remembers the last term asked, so repeated calls for it skip both searches. A miss is not
  // remembered.
  if (fLast && fLastDays == aDays)
    return fLast;
  TRmIndicative* found = FindOrMake(aDays);
  if (found) {
    fLast = found;
    fLastDays = aDays;
  }
  return found;
}

TRmIndicative* TRMIndicatives::FindOrMake(int aDays)
{
  // Ladders made earlier are looked up before the loaded ones, so all terms have to be loaded
  // before the first lookup; a term added later does not replace a ladder already made for it.
  if (TRmIndicative* cached = fInterpolated.Find(aDays))
    return cached;
  int index;
  if (DoFind([&](const TRmIndicative* x) { return x->Days() - aDays; }, index))
    return GetItem(index);
  if (Count() == 0)
    return nullptr;
  std::unique_ptr<TRmIndicative> made;
  // The insertion index tells where the term falls: before the first ladder or after the last, the
  // nearest one is copied; in between, its two neighbours are interpolated.
  if (index == 0)
    made = CopyOf(GetItem(0), aDays);
  else if (index == Count())
    made = CopyOf(GetItem(Count() - 1), aDays);
  else
    made = Interpolate(GetItem(index - 1), GetItem(index), aDays);
  // The bare pointer is taken before the move hands ownership to the cache, which keeps the ladder
  // alive for callers.
  TRmIndicative* raw = made.get();
  fInterpolated.Put(std::move(made));
  return raw;
}

// The amount by which a later price differs from today's, taken from the central figure of the
// first level. It is nil for the base currency, for an asset outside the pool and when there is no
// ladder.
double TRMIndicatives::GetCorrectionRate(const TRMCalculator* aSender, int aDays)
{
  if (fOwner->IsBaseCurrency() || aSender->IsNotInPool(fOwner))
    return 0;
  const TRmIndicative* l = Find(aDays);
  if (!l || l->RangeCount() == 0)
    return 0;
  return l->GetRange(0)->CRateRub() * fOwner->FaceValueReciprocal;
}

// Sums the term risk of a quantity level by level. With limits 100 and 500, a quantity of 150
// takes 100 at the first level's rate and 50 at the second's.
double TRMIndicatives::GetPercentRisk(const TRMCalculator* aSender, int aDays, const TRMIndividual* Individual,
                                      double aQty)
{
  if (aQty == 0)
    return 0;
  if (fOwner->IsBaseCurrency() || aSender->IsNotInPool(fOwner))
    return 0;
  const TRmIndicative* l = Find(aDays);
  if (!l)
    return 0;
  double total = 0, prev = 0;
  const double q = std::abs(aQty);
  for (int i = 0; i < l->RangeCount(); ++i) {
    const TRMIndicativeRange* r = l->GetRange(i);
    double lo = r->LRateRub(), c = r->CRateRub(), h = r->HRateRub();
    // The individual factor stretches both bounds away from the central figure: with a centre of
    // 10, a lower bound of 8 and a factor of 2, the bound moves to 6.
    if (Individual) {
      lo = c - (c - lo) * Individual->KProduct;
      h = c + (h - c) * Individual->KProduct;
    }
    // A long quantity uses the gap to the lower bound and a short one the gap to the upper. With
    // the centre between the bounds the result has the sign of the quantity, and the compound
    // later takes its magnitude.
    const double rate = (aQty > 0 ? c - lo : c - h) * fOwner->FaceValueReciprocal;
    if (q > r->Limit()) {
      total += (r->Limit() - prev) * rate;
      prev = r->Limit();
    } else {
      total += (q - prev) * rate;
      break;
    }
  }
  return total;
}

TRMPriceRange* TRMPriceRanges::Find(int aLevel) const
{
  int index;
  return DoFind([&](const TRMPriceRange* x) { return x->Level - aLevel; }, index) ? GetItem(index) : nullptr;
}

// The owner's decimals and face value are copied in at this moment, so the asset must be complete
// by then. A repeated level is overwritten.
void TRMPriceRanges::Add(int aLevel, double aLimit, double aRtL, double aRcRub, double aRtH)
{
  int index;
  TRMPriceRange* r;
  if (DoFind([&](const TRMPriceRange* x) { return x->Level - aLevel; }, index)) {
    r = GetItem(index);
  } else {
    auto item = std::make_unique<TRMPriceRange>();
    item->Level = aLevel;
    r = Insert(index, std::move(item));
  }
  r->Limit = aLimit;
  r->Decimals = fOwner->Decimals;
  r->RtL = aRtL * fOwner->FaceValueReciprocal;
  r->RcRub = aRcRub * fOwner->FaceValueReciprocal;
  r->RtH = aRtH * fOwner->FaceValueReciprocal;
}

// Replaces both bounds with an even band around the central price and keeps the limit: a price of
// 200 and a discount of 10 give 180 and 220.
void TRMPriceRanges::Update(int aLevel, double aDiscount, bool aRaiseError)
{
  TRMPriceRange* r = Find(aLevel);
  if (!r) {
    // The caller chooses whether a missing level is an error or is passed over.
    if (aRaiseError)
      throw ELackOfData(
          QStringLiteral("No market risk found for asset %1, level #%2").arg(fOwner->Asset()).arg(aLevel));
    return;
  }
  const double d = aDiscount / 100.0;
  r->RtL = r->RcRub * (1 - d);
  r->RtH = r->RcRub * (1 + d);
}

// Makes two sums in one walk over the levels. MarketRisk uses the client's custom ranges when
// there are any, while SpreadRisk uses the asset's own ranges, and both measure from the asset's
// central price.
void TRMPriceRanges::GetMarketRisk(const TRMCalculator* aSender, const TRMIndividual* Individual, double aQty,
                                   double& MarketRisk, double& SpreadRisk) const
{
  MarketRisk = 0;
  SpreadRisk = 0;
  if (aQty == 0)
    return;
  if (fOwner->IsBaseCurrency() || aSender->IsNotInPool(fOwner))
    return;
  const TRMCustomPriceRanges::TView custom = aSender->CustomRanges().Get(fOwner->Asset());
  const bool hasCustom = !custom.empty();
  // Custom and standard levels are paired by position, so the walk ends with the shorter list.
  const int n = hasCustom ? std::min(int(custom.size()), Count()) : Count();
  const double q = std::abs(aQty);
  double prevM = 0, prevS = 0;  // negative: that sum is complete
  for (int i = 0; i < n; ++i) {
    const TRMPriceRange* s = fList[size_t(i)].get();
    const TRMPriceRange* k = hasCustom ? custom[size_t(i)].get() : s;
    const double rc = s->RcRub;
    double kl = k->RtL, kh = k->RtH, sl = s->RtL, sh = s->RtH;
    // ZeroRtL puts the whole central price of a long position at risk in both sums. Otherwise the
    // factor widens only the market bounds, and only when no custom ranges apply: a price of 100,
    // a bound of 90 and a factor of 2 give 80, held at zero or above.
    if (Individual) {
      if (Individual->ZeroRtL) {
        kl = 0;
        sl = 0;
      } else if (!hasCustom) {
        kl = std::max(rc - (rc - kl) * Individual->KProduct, 0.0);
        kh = rc + (kh - rc) * Individual->KProduct;
      }
    }
    double rateM, rateS;
    // A long position gives a positive rate and a short one a negative rate when the price lies
    // between its bounds. SpreadRisk needs that sign, since opposite signs are what the discounts
    // set off.
    if (aQty > 0) {
      rateM = rc - kl;
      rateS = rc - sl;
    } else {
      rateM = rc - kh;
      rateS = rc - sh;
    }
    // The two sums keep separate progress because their limits may differ; one can be complete at
    // a level where the other still goes on.
    if (prevM >= 0) {
      if (q > k->Limit) {
        MarketRisk += (k->Limit - prevM) * rateM;
        prevM = k->Limit;
      } else {
        MarketRisk += (q - prevM) * rateM;
        prevM = -1;
      }
    }
    if (prevS >= 0) {
      if (q > s->Limit) {
        SpreadRisk += (s->Limit - prevS) * rateS;
        prevS = s->Limit;
      } else {
        SpreadRisk += (q - prevS) * rateS;
        prevS = -1;
      }
    }
    if (prevM < 0 && prevS < 0)  // both sums complete: the higher levels add nothing
      break;
  }
}

void TRMCustomPriceRanges::Add(const TRMAsset* aAsset, int aLevel, double aLimit, double aRtL, double aRtH)
{
  int index;
  TRMCustomPriceRange* r;
  // Sorting by asset and then by level keeps the levels of one asset next to each other, which Get
  // depends on to return them as one run.
  auto cmp = [&](const TRMCustomPriceRange* x) {
    const int c = CompareStr(x->Asset, aAsset->Asset());
    return c != 0 ? c : x->Level - aLevel;
  };
  if (DoFind(cmp, index)) {
    r = GetItem(index);
  } else {
    auto item = std::make_unique<TRMCustomPriceRange>();
    item->Asset = aAsset->Asset();
    item->Level = aLevel;
    r = Insert(index, std::move(item));
  }
  r->Limit = aLimit;
  r->Decimals = aAsset->Decimals;
  r->RtL = aRtL * aAsset->FaceValueReciprocal;
  // The central price comes from the asset; a custom range sets only its own limit and bounds.
  r->RcRub = aAsset->CentralRate;
  r->RtH = aRtH * aAsset->FaceValueReciprocal;
}

TRMCustomPriceRanges::TView TRMCustomPriceRanges::Get(const QString& aAsset) const
{
  if (fList.empty())
    return {};
  int index;
  auto cmp = [&](const TRMCustomPriceRange* x) {
    const int c = CompareStr(x->Asset, aAsset);
    // The search aims at level 1, so an asset whose custom ranges lack that level counts as having
    // none.
    return c != 0 ? c : x->Level - 1;
  };
  if (!DoFind(cmp, index))
    return {};
  size_t end = size_t(index);
  while (end < fList.size() && fList[end]->Asset == aAsset)
    ++end;
  // The view points straight into the list's storage and owns nothing. Use it before the list is
  // changed again.
  return TView(fList.data() + index, end - size_t(index));
}

void TRMSecAccInts::Add(int aDays, double aAccruedInt, double aFaceValue)
{
  int index;
  TRMSecAccInt* r;
  if (DoFind([&](const TRMSecAccInt* x) { return x->Days - aDays; }, index)) {
    r = GetItem(index);
  } else {
    auto item = std::make_unique<TRMSecAccInt>();
    item->Days = aDays;
    r = Insert(index, std::move(item));
  }
  r->AccruedInt = aAccruedInt;
  r->FaceValue = aFaceValue;
}

TRMSecAccInt* TRMSecAccInts::Find(int aDays) const
{
  if (fList.empty())
    return nullptr;
  int index;
  return DoFind([&](const TRMSecAccInt* x) { return x->Days - aDays; }, index) ? GetItem(index) : nullptr;
}

// How much a security's price moves by itself until the given day: the change in accrued interest
// plus the change in face value since day 0. Interest going from 12 to 15 while the face value
// falls from 1000 to 900 gives 3 - 100 = -97. Without an entry for both days the result is 0.
double TRMSecAccInts::GetInterestCorrection(const TRMCalculator*, int aDays) const
{
  const TRMSecAccInt* t = Find(0);
  const TRMSecAccInt* d = t ? Find(aDays) : nullptr;
  if (!t || !d)
    return 0;
  return (d->AccruedInt - t->AccruedInt) + (d->FaceValue - t->FaceValue);
}

// ---------------------------------------------------------------------------
// Positions and forecasts

TRMForecast* TRMForecasts::Get(int aShift)
{
  // The last forecast is kept at hand, so repeated operations on the same term skip the search.
  if (fLast && fLast->Shift == aShift)
    return fLast;
  int index;
  if (DoFind([&](const TRMForecast* x) { return x->Shift - aShift; }, index))
    fLast = GetItem(index);
  else
    fLast = Insert(index, std::make_unique<TRMForecast>(fOwner, aShift, fOwner->ScenarioCount()));
  return fLast;
}

// The scenario count comes from the compound, so that index i means the same scenario in both. The
// individual rates may be null, and the code tests for that before reading them.
TRMPosition::TRMPosition(TRMCompound* aOwner, TRMAsset* aBasis, const TRMIndividual* aRates, int aScenarios)
    : Owner(aOwner), Basis(aBasis), Items(size_t(aScenarios)), Rates(aRates),
      Forecasts(std::make_unique<TRMForecasts>(this))
{
  TRMCalculator* root = Root();
  if (root->IsNotInPool(Basis))
    Flags |= 2;
  CoveredSales = Basis->CoveredSales;
  bool accepted;
  // Decides whether the asset counts as collateral, strongest rule first: special delivery rules
  // it out, then an active individual setting decides either way, then the asset's own flag, and
  // last the pool's force flag.
  if (Basis->IsSpecialDelivery()) {
    accepted = false;
  } else if (Rates && Rates->IsCollateralActive) {
    accepted = Rates->IsCollateral;
  } else if (Basis->IsCollateral) {
    accepted = true;
  } else {
    const TRMPool* pool = root->fPoolID.isEmpty() ? nullptr : root->fDomain->Pools().Find(root->fPoolID);
    accepted = pool && pool->CollateralForce;
  }
  if (accepted) {
    // The flag goes in before GetCollateralPercent is called, because that method first asks
    // whether the position is accepted. A percentage above zero then replaces the asset's own
    // CoveredSales code.
    Flags |= 1;
    if (GetCollateralPercent() > 0)
      CoveredSales = 'Y';
  }
}

TRMPosition::~TRMPosition() = default;

TRMCalculator* TRMPosition::Root() const { return Owner->Root(); }

// Picks the percentage from the first source that applies: 100 for a position that is not
// accepted, the individual setting when it is not negative, the pool's figure for its listed
// assets, and otherwise the asset's own.
double TRMPosition::GetCollateralPercent() const
{
  if (NotAccepted())
    return 100;
  if (Rates && Rates->CollateralPercent >= 0)
    return Rates->CollateralPercent;
  const TRMCalculator* root = Root();
  if (!root->fPoolID.isEmpty()) {
    const TRMPool* pool = root->fDomain->Pools().Find(root->fPoolID);
    if (pool && pool->ClearingCertificateIssuer && pool->Assets.Contains(Basis->Asset()) &&
        (pool->CollateralForce || Basis->PoolCollateralPercent < 100))
      return Basis->PoolCollateralPercent;
  }
  return Basis->CollateralPercent;
}

// Tells whether an operation settles at once. Such a trade goes into Collateral instead of the
// scenario units. Type G does so whatever its term; others need term 0, a currency and no special
// delivery of type P.
bool TRMPosition::IsT0(char aPosType, int aShift, TRMOptions aOptions) const
{
  if (aPosType == 'G')
    return true;
  return aShift == 0 && (!HasOption(aOptions, opCentralClearing) || NotAccepted()) && Basis->IsCurrency() &&
         Basis->SpecialDelivery != 'P';
}

// The value an order adds to the estimate. For a position that is not accepted, the bought part
// that settles today is left out.
double TRMPosition::EffectiveEstimation(bool aOrder) const
{
  double e = Estimation;
  if (aOrder && NotAccepted()) {
    // The smaller of the two nets, each held at zero or above. With a net of 60, a same-day net of
    // 100 and a same-day estimate of 1000, 60 / 100 * 1000 = 600 is taken off. A positive result
    // also means the divisor is positive.
    const double m = std::min(std::max(EstimNetto.Value(), 0.0), std::max(EstimNetT0.Value(), 0.0));
    if (m > 0)
      e = Estimation - m / EstimNetT0 * EstimateT0;
  }
  return e;
}

// For a position that is not accepted, a long net is lowered by what settles today: a net of 100
// with 30 of it same-day counts as 70. It stops at zero, and a short net is left as it is.
double TRMPosition::AdjustedNet(double aNet) const
{
  if (NotAccepted() && aNet > 0)
    return aNet - std::min(aNet, std::max(RunningNetT0, 0.0));
  return aNet;
}

// Applies one leg of an operation. The leg's old value is taken out of the estimate or the limit,
// the totals move, the new value is put in, the scenarios are recomputed, and last the compound
// renews its limit. A zero leg returns at once, which is how deposits and position changes pass
// with no payment.
void TRMPosition::Handle(TRMCommand aCommand, TRMOptions aOptions, int aShift, char aPosType, double aDelta,
                         const TRMUsage& aUsage)
{
  if (aDelta == 0)
    return;
  TRMCalculator* root = Root();
  // Registers the position so that Finish clears its running figures when the transaction ends.
  root->Involve(this);
  Owner->UpdatePosition(this, ACTION_REVERT);
  const bool t0 = IsT0(aPosType, aShift, aOptions);
  const bool special = Basis->IsSpecialDelivery();
  const int scenarios = ScenarioCount();

  if (aCommand == cmAddCollateral) {
    if (special)
      aDelta = 0;
    Collateral += aDelta;
    // Zero units leave the trades as they are but make each scenario recompute from the new
    // collateral.
    for (int i = 0; i < scenarios; ++i)
      Handle(i, 0, aShift, ACTION_COMMIT);
    Owner->UpdatePosition(this, ACTION_COMMIT);
    return;
  }

  const bool isOrder = aCommand == cmRegisterOrder || aCommand == cmWithdrawOrder;
  const bool withdraw = aCommand == cmWithdrawOrder || aCommand == cmWithdrawTrade;
  TRMAccount* account = Owner->Owner;

  const double e0 = EffectiveEstimation(isOrder);
  if (isOrder) {
    // Order values go to the calculator's estimate, where one transaction's orders are netted
    // before they count.
    root->UpdateEstimation(-e0, withdraw);
  } else if (!t0) {
    // A trade's value goes straight into the account's limit, with the sign turned for a
    // withdrawal. Same-day trades skip this, since they become collateral and are valued with it.
    const double x = withdraw ? -e0 : e0;
    UnitsValue -= x;
    account->Estimation -= x;
    account->Decrease(x);
  }
  double p = 1;
  // Outside central clearing an order's price is cut to the collateral percentage, rounded to four
  // decimals: 33.333 percent becomes 0.3333.
  if (isOrder && GetCollateralPercent() < 100 && !HasOption(aOptions, opCentralClearing))
    p = std::nearbyint(GetCollateralPercent() / 100.0 * 10000.0) / 10000.0;
  const double value = root->ComputeAssetValue(Basis, aShift, aDelta, p);
  EstimNetto += aDelta;
  Estimation += value;
  if (t0) {
    EstimNetT0 += aDelta;
    EstimateT0 += value;
  }
  const double e1 = EffectiveEstimation(isOrder);
  if (isOrder) {
    root->UpdateEstimation(e1, withdraw);
  } else if (!t0) {
    const double x = withdraw ? -e1 : e1;
    UnitsValue += x;
    account->Estimation += x;
    account->Increase(x);
  }

  if (isOrder) {
    // The transaction's net on a side is taken out and put back as it moves;
    // a net of zero (the first order of a transaction) changes no scenario,
    // whose figures already follow from its units, and is not walked.
    const double a0 = AdjustedNet(RunningNetto);
    // A long net lives in the buy scenarios and a short one in the sell scenarios. If the net is
    // 100 and an order of -150 comes, 100 leaves the buy scenarios and then -50 enters the sell
    // scenarios. A withdrawal runs the same steps with the two actions swapped.
    const TScenarioBuySell side0 = a0 < 0 ? sbsSell : sbsBuy;
    if (a0 != 0)
      for (int i = 0; i < scenarios; ++i)
        if (aUsage[i] == side0)
          Handle(i, a0, aShift, aCommand == cmRegisterOrder ? ACTION_REVERT : ACTION_COMMIT);
    RunningNetto += aDelta;
    if (t0)
      RunningNetT0 += aDelta;
    const double a1 = AdjustedNet(RunningNetto);
    const TScenarioBuySell side1 = a1 < 0 ? sbsSell : sbsBuy;
    if (a1 != 0)
      for (int i = 0; i < scenarios; ++i)
        if (aUsage[i] == side1)
          Handle(i, a1, aShift, aCommand == cmWithdrawOrder ? ACTION_REVERT : ACTION_COMMIT);
    // Special delivery does not net one order against the next. With the running nets cleared, the
    // next order finds nothing to take out and adds its own units.
    if (special) {
      RunningNetto = 0;
      RunningNetT0 = 0;
    }
  } else {
    // A same-day trade moves the collateral and leaves the scenario units alone. For special
    // delivery the delta is zeroed as well, so the forecast below gets nothing either.
    double units = aDelta;
    if (t0) {
      if (special)
        aDelta = 0;
      Collateral += aCommand == cmRegisterTrade ? aDelta : -aDelta;
      units = 0;
    }
    for (int i = 0; i < scenarios; ++i)
      Handle(i, units, aShift, aCommand == cmWithdrawTrade ? ACTION_REVERT : ACTION_COMMIT);
  }

  // Term risk is kept by settlement day, in a forecast of its own for each shift. The forecast is
  // registered too, so that it is finished together with the position.
  if (!root->fDisablePercentRisk) {
    TRMForecast* f = GetForecast(aShift);
    root->Involve(f);
    f->Handle(aCommand, aPosType, aDelta, aUsage);
  }
  Owner->UpdatePosition(this, ACTION_COMMIT);
}

// Recomputes one scenario after its units or the collateral changed, then hands the compound the
// old and new figures together.
void TRMPosition::Handle(int aIndex, double aUnits, int aShift, TRMAction aAction)
{
  TState& s = Items[size_t(aIndex)];
  // What the compound holds of this scenario; its figures follow from the
  // position alone, so the old contribution is taken out after they are made.
  const double oldValue = s.AssetValue, oldMarket = s.MarketRisk, oldSpread = s.SpreadRisk;
  const bool special = Basis->IsSpecialDelivery();
  if (special) {
    s.DatedUnits.Ref(aShift) += aAction ? -aUnits : aUnits;
    // Purchases and sales on different days are not netted here: 100 on one day and -40 on another
    // stay as 100 and -40. The totals are rebuilt from the days, since one day may change sign.
    s.TotalUnits = TTuple();
    for (const auto& e : s.DatedUnits.Items()) {
      if (e.second < 0)
        s.TotalUnits.Negative += e.second;
      else if (e.second > 0)
        s.TotalUnits.Positive += e.second;
    }
  } else {
    s.TotalUnits.Update(aUnits, aAction);
  }
  s.FixedNetto = Collateral + s.TotalUnits.Total();
  s.FixedAsset = Collateral;
  // With code N a holding cannot cover a sale, and only negative collateral counts. Collateral of
  // 100 with -30 traded gives an asset of 0 and a net of -30, a full short position.
  if (CoveredSales == 'N') {
    s.FixedAsset = std::min(Collateral.Value(), 0.0);
    s.FixedNetto = s.FixedAsset + s.TotalUnits.Total();
  } else if (s.FixedNetto > 0 && (NotAccepted() || GetCollateralPercent() < 100)) {
    // Leaves out the part of a holding that gives no credit. Not accepted, with 100 held and 30
    // sold: the net is 70, 70 is cut, and the asset of 30 just covers the sale. Accepted at 80
    // percent, with 10 sold: the net is 90, 80 of it is kept and 10 cut, so the asset is 90 and
    // the net 80.
    const double covered = std::min(s.FixedNetto, s.FixedAsset);
    double cut = std::max(covered, 0.0);
    if (IsAccepted()) {
      const double keep = std::max(std::min(Collateral * GetCollateralPercent() / 100.0, covered), 0.0);
      cut -= keep;
    }
    s.FixedAsset -= cut;
    s.FixedNetto = s.FixedAsset + s.TotalUnits.Total();
  }
  // Comes after the net is made, so that with code P the holding still covers sales but adds no
  // value of its own.
  if (CoveredSales == 'P')
    s.FixedAsset = std::min(s.FixedAsset, 0.0);
  TRMCalculator* root = Root();
  s.AssetValue = root->ComputeAssetValue(Basis, 0, s.FixedAsset, 1);
  const TRMPriceRanges& ranges = Basis->PriceRanges();
  if (special) {
    // The two directions of special delivery are assessed apart, and the one with the larger
    // magnitude counts, each risk with its own sign.
    double r1, s1, r2, s2;
    ranges.GetMarketRisk(root, Rates, s.TotalUnits.Positive, r1, s1);
    ranges.GetMarketRisk(root, Rates, s.TotalUnits.Negative, r2, s2);
    s.MarketRisk = std::abs(r1) > std::abs(r2) ? r1 : r2;
    s.SpreadRisk = std::abs(s1) > std::abs(s2) ? s1 : s2;
  } else {
    ranges.GetMarketRisk(root, Rates, s.FixedNetto, s.MarketRisk, s.SpreadRisk);
  }
  // Unchanged (a base-currency leg, whose value follows its collateral and
  // whose risks are nil): taking out and putting back would leave every sum
  // as it is.
  if (s.AssetValue == oldValue && s.MarketRisk == oldMarket && s.SpreadRisk == oldSpread)
    return;
  Owner->ReplacePosition(aIndex, oldValue, oldMarket, oldSpread, s.AssetValue, s.MarketRisk, s.SpreadRisk);
}

void TRMPosition::Update(int aIndex, const TRMForecastState& aState, TRMAction aAction)
{
  TState& s = Items[size_t(aIndex)];
  // The compound sums magnitudes, so it has to see the old figure before this one changes and the
  // new figure after. The order inside each branch matters for that reason.
  if (aAction == ACTION_REVERT) {
    Owner->UpdateForecast(aIndex, s, ACTION_REVERT);
    s.PercentRisk -= aState.PercentRisk;
  } else {
    s.PercentRisk += aState.PercentRisk;
    Owner->UpdateForecast(aIndex, s, ACTION_COMMIT);
  }
}

// Clears what belongs to one transaction. The collateral and the scenario states describe the
// position itself and stay.
void TRMPosition::Finish()
{
  RunningNetto = 0;
  RunningNetT0 = 0;
  Estimation = 0;
  EstimateT0 = 0;
}

TRMForecast::TRMForecast(TRMPosition* aOwner, int aShift, int aScenarios)
    : Owner(aOwner), Shift(aShift), Items(size_t(aScenarios))
{
}

// The weight of a position type in term risk: none for G, the asset's floating-rate share for P
// and the whole for the rest.
double TRMForecast::Factor(char aPosType) const
{
  if (aPosType == 'G')
    return 0;
  if (aPosType == 'P')
    return Owner->Basis->FloatingRatePercent / 100.0;
  return 1;
}

void TRMForecast::Handle(int aIndex, char aPosType, double aDelta, TRMAction aAction)
{
  TState& s = Items[size_t(aIndex)];
  // Units are kept by type because their weights differ, and they are recorded even for terms that
  // carry no risk.
  s.Units.Ref(aPosType) += aAction ? -aDelta : aDelta;
  if (Shift <= 0)
    return;
  // The types are weighted and netted before the risk is taken: 100 of type D and 100 of type P
  // with a share of 30 percent count as 130.
  double q = 0;
  for (const auto& e : s.Units.Items())
    q += e.second * Factor(e.first);
  const double risk = Owner->Basis->Indicatives().GetPercentRisk(Root(), Shift, Owner->Rates, q);
  if (risk == s.PercentRisk)  // a base-currency leg's is always nil
    return;
  // The position's figure is a sum over its forecasts, so this one's old share is taken out before
  // the new one goes in.
  Owner->Update(aIndex, s, ACTION_REVERT);
  s.PercentRisk = risk;
  Owner->Update(aIndex, s, ACTION_COMMIT);
}

// Spreads an operation over the scenarios. A trade moves them all, an order only those on the side
// of the transaction's net, and collateral has no term and changes nothing here.
void TRMForecast::Handle(TRMCommand aCommand, char aPosType, double aDelta, const TRMUsage& aUsage)
{
  const int scenarios = int(Items.size());
  switch (aCommand) {
  case cmRegisterOrder:
  case cmWithdrawOrder: {
    const double old = Netto;
    Netto += aDelta * Factor(aPosType);
    TScenarioBuySell side;
    // The net has crossed zero, so the old net changes sides before the order is applied. With a
    // weight of 1, an old net of 100 and an order of -150, 100 leaves the buy scenarios and enters
    // the sell ones, where -150 then leaves -50.
    if (old * Netto < 0) {
      side = old < 0 ? sbsSell : sbsBuy;
      for (int i = 0; i < scenarios; ++i) {
        if (aUsage[i] == side)
          Handle(i, aPosType, old, aCommand == cmRegisterOrder ? ACTION_REVERT : ACTION_COMMIT);
        else
          Handle(i, aPosType, old, aCommand == cmWithdrawOrder ? ACTION_REVERT : ACTION_COMMIT);
      }
      side = side == sbsSell ? sbsBuy : sbsSell;
    } else {
      // When an order brings the net exactly to zero, the old net's side is used, since that is
      // where the units to cancel are.
      side = (Netto != 0 ? Netto : old) < 0 ? sbsSell : sbsBuy;
    }
    for (int i = 0; i < scenarios; ++i)
      if (aUsage[i] == side)
        Handle(i, aPosType, aDelta, aCommand == cmWithdrawOrder ? ACTION_REVERT : ACTION_COMMIT);
    break;
  }
  case cmRegisterTrade:
  case cmWithdrawTrade:
    for (int i = 0; i < scenarios; ++i)
      Handle(i, aPosType, aDelta, aCommand == cmWithdrawTrade ? ACTION_REVERT : ACTION_COMMIT);
    break;
  case cmAddCollateral:
    break;
  }
}

// ---------------------------------------------------------------------------
// Compounds, discounts, accounts

TRMCompound::TRMCompound(TRMAccount* aOwner, const QString& aTitle, int aScenarios)
    : Owner(aOwner), Items(size_t(aScenarios)), Title(aTitle)
{
  // More than two scenarios means the compound shared by the ComplexAssets. Its product spread may
  // be stored under either order of the first two codes, so both are tried.
  if (aScenarios > 2) {
    const TRMProductSpreads& spreads = Root()->Domain()->ProductSpreads();
    const TRMProductSpread* s = spreads.Find(ComplexAssets[0], ComplexAssets[1]);
    if (!s)
      s = spreads.Find(ComplexAssets[1], ComplexAssets[0]);
    if (s)
      Ratio = s->DoubleDiscount;
  }
}

// The position list holds bare pointers that GetPosition released to it, so the compound has to
// delete them itself.
TRMCompound::~TRMCompound()
{
  for (int i = 0; i < Positions.Count(); ++i)
    delete Positions.Item(i);
}

TRMCalculator* TRMCompound::Root() const { return Owner->Owner; }

// An active individual spread under the compound's title takes the place of the product spread.
double TRMCompound::GetRatio() const { return Owner->GetSpreadRatio(Title, Ratio); }

// Tells for each scenario whether the subject is bought or sold in it. A plain compound has one
// scenario for each direction; the shared one uses the three bits of the index as three separate
// choices.
TRMUsage TRMCompound::GetUsage(const QString& aSubject, const QString& aOther) const
{
  TRMUsage u;
  u.Count = ScenarioCount();
  if (u.Count == 2) {
    u.Items[0] = sbsBuy;
    u.Items[1] = sbsSell;
    return u;
  }
  const bool eur = aSubject == ComplexAssets[0];
  const bool counter = aOther == ComplexAssets[eur ? 1 : 0];
  for (int i = 0; i < u.Count; ++i) {
    bool sell;
    // Index 5 is binary 101: EUR is sold against USD, EUR is bought against the rest and USD is
    // sold against the rest. The USD side of the first pair is the opposite, so USD is bought
    // there.
    if (eur)
      sell = counter ? (i & 1) : (i & 2);  // EUR vs USD: bit 0; EUR vs the rest: bit 1
    else
      sell = counter ? !(i & 1) : (i & 4);  // USD vs EUR: the opposite of bit 0; USD vs the rest: bit 2
    u.Items[size_t(i)] = sell ? sbsSell : sbsBuy;
  }
  return u;
}

// Creates the position on first use. An unknown asset throws before anything is stored, so a
// failed lookup leaves the compound unchanged.
TRMPosition* TRMCompound::GetPosition(const QString& aAsset)
{
  int index;
  if (Positions.Search(aAsset, index))
    return Positions.Item(index);
  TRMCalculator* root = Root();
  TRMAsset* asset = root->Domain()->Assets().Find(aAsset);
  if (!asset)
    throw ELackOfData(QStringLiteral("Asset %1 is not defined").arg(aAsset));
  // The individual settings are looked up once and the pointer is kept, so settings added for this
  // account and asset later do not reach an existing position.
  const TRMIndividual* rates = root->Individuals().Find(Owner->Account, aAsset);
  auto position = std::make_unique<TRMPosition>(this, asset, rates, ScenarioCount());
  // The spread group comes from the asset of the first position alone. When the group has as many
  // scenarios as the compound they are matched one to one; the eight-scenario compound reports its
  // extremes instead.
  if (Positions.Count() == 0 && !Group && asset->SpreadGroup) {
    Group = Owner->GetDiscount(asset->SpreadGroup->Group);
    IsDirectGroupMapping = Group && int(Group->Items.size()) == ScenarioCount();
  }
  // The position is released only after the list has taken it, so a throwing Add does not leak it.
  Positions.Add(aAsset, position.get());
  return position.release();
}

void TRMCompound::UpdatePosition(int aIndex, double aValue, double aMarketRisk, double aSpreadRisk, TRMAction aAction)
{
  TState& s = Items[size_t(aIndex)];
  const double v = aValue;
  // Market risks add up as magnitudes, so positions do not offset each other there. Spread risk
  // keeps its sign, because the discounts work by setting long against short.
  const double m = std::abs(aMarketRisk);
  const double r = aSpreadRisk;
  if (aAction == ACTION_REVERT) {
    // Taken out of the group before the sums change, since the group subtracts whatever the state
    // holds at that moment.
    if (Group) {
      if (IsDirectGroupMapping) {
        Group->UpdateCompound(aIndex, s, ACTION_REVERT);
      } else {
        // With eight scenarios against two, the group's scenario 0 follows the compound's largest
        // spread risk and scenario 1 its smallest.
        Group->UpdateCompound(1, Items[size_t(MinimalSpreadRisk.Index)], ACTION_REVERT);
        Group->UpdateCompound(0, Items[size_t(MaximalSpreadRisk.Index)], ACTION_REVERT);
      }
    }
    s.AssetValue -= v;
    s.MarketRisk -= m;
    s.SpreadRisk -= r;
    s.SpreadSide.Update(r, ACTION_REVERT);
    return;
  }
  s.AssetValue += v;
  s.MarketRisk += m;
  s.SpreadRisk += r;
  s.SpreadSide.Update(r, ACTION_COMMIT);
  s.EffectRisk = s.MarketRisk;
  if (Ratio != 0) {
    // The smaller of the two opposite sides earns the discount: with -30, 50 and a ratio of 0.8,
    // it takes 30 * 0.8 = 24 off the market risk.
    s.RingSpread = std::min(std::abs(s.SpreadSide.Negative), std::abs(s.SpreadSide.Positive)) * GetRatio();
    s.EffectRisk -= s.RingSpread;
  }
  if (Group) {
    if (IsDirectGroupMapping) {
      Group->UpdateCompound(aIndex, s, ACTION_COMMIT);
    } else {
      // The extremes are searched again only after the sums have moved, because this change may
      // have made another scenario the largest or smallest.
      MinimalSpreadRisk.UpdateMinimum(Items, GetSpreadRisk);
      MaximalSpreadRisk.UpdateMaximum(Items, GetSpreadRisk);
      Group->UpdateCompound(0, Items[size_t(MaximalSpreadRisk.Index)], ACTION_COMMIT);
      Group->UpdateCompound(1, Items[size_t(MinimalSpreadRisk.Index)], ACTION_COMMIT);
    }
  }
}

void TRMCompound::ReplacePosition(int aIndex, double aOldValue, double aOldMarketRisk, double aOldSpreadRisk,
                                  double aValue, double aMarketRisk, double aSpreadRisk)
{
  if (Group && !IsDirectGroupMapping) {  // the group follows this compound's extremes
    UpdatePosition(aIndex, aOldValue, aOldMarketRisk, aOldSpreadRisk, ACTION_REVERT);
    UpdatePosition(aIndex, aValue, aMarketRisk, aSpreadRisk, ACTION_COMMIT);
    return;
  }
  // Exact sums: out and in again in one pass gives what the two passes gave;
  // a figure that did not move is left alone.
  TState& s = Items[size_t(aIndex)];
  // Kept so that the group can swap the old spread risk for the new one at the end.
  const double spreadBefore = s.SpreadRisk;
  if (aValue != aOldValue) {
    s.AssetValue -= aOldValue;
    s.AssetValue += aValue;
  }
  const double m0 = std::abs(aOldMarketRisk), m1 = std::abs(aMarketRisk);
  if (m1 != m0) {
    s.MarketRisk -= m0;
    s.MarketRisk += m1;
  }
  if (aSpreadRisk != aOldSpreadRisk) {
    s.SpreadRisk -= aOldSpreadRisk;
    s.SpreadRisk += aSpreadRisk;
    s.SpreadSide.Update(aOldSpreadRisk, ACTION_REVERT);
    s.SpreadSide.Update(aSpreadRisk, ACTION_COMMIT);
  }
  s.EffectRisk = s.MarketRisk;
  if (Ratio != 0) {
    s.RingSpread = std::min(std::abs(s.SpreadSide.Negative), std::abs(s.SpreadSide.Positive)) * GetRatio();
    s.EffectRisk -= s.RingSpread;
  }
  if (Group)
    Group->Replace(aIndex, spreadBefore, s.SpreadRisk);
}

// Positions add their term risk as magnitudes, so a long term risk in one does not reduce a short
// one in another.
void TRMCompound::UpdateForecast(int aIndex, const TRMPosition::TState& aState, TRMAction aAction)
{
  TState& s = Items[size_t(aIndex)];
  if (aAction == ACTION_REVERT)
    s.PercentRisk -= std::abs(aState.PercentRisk);
  else
    s.PercentRisk += std::abs(aState.PercentRisk);
}

void TRMCompound::UpdatePosition(TRMPosition*, TRMAction aAction)
{
  // The account's sum is exact, so the old limit is taken out when the new
  // one is put in (nothing reads it in between), and only if it moved.
  if (aAction == ACTION_REVERT)
    return;
  // The limit is the smallest risk effect less the largest future risk, which may come from
  // different scenarios. A smallest effect of 500 and a largest future risk of 40 give 460.
  MinimalRiskEffect.UpdateMinimum(Items, GetRiskEffect);
  MaximalFutureRisk.UpdateMaximum(Items, GetFutureRisk);
  if (Group)
    Group->UpdateCompound(this, ACTION_COMMIT);
  const double limit = MinimalRiskEffect.Value - MaximalFutureRisk.Value;
  if (limit != Limit) {
    Owner->Decrease(Limit);
    Limit = limit;
    Owner->Increase(Limit);
  }
}

// A group has two scenarios, like a plain compound, which is what lets such compounds map straight
// onto it.
TRMDiscount::TRMDiscount(TRMAccount* aOwner, const QString& aGroup, double aRatio, TRMDiscount* aParent)
    : Owner(aOwner), Group(aParent), Ratio(aRatio), Title(aGroup), Items(2)
{
}

double TRMDiscount::GetRatio() const { return Owner->GetSpreadRatio(Title, Ratio); }

// Takes the less favourable of the two scenarios, so the discount holds in either.
void TRMDiscount::ComputeDiscount()
{
  TExtremum<TState> e;
  e.UpdateMinimum(Items, GetBasis);
  Discount = e.Value * GetRatio();
}

void TRMDiscount::UpdateCompound(int aIndex, const TRMCompound::TState& aState, TRMAction aAction)
{
  TState& s = Items[size_t(aIndex)];
  // A parent holds this group's total, so the old total has to leave it before the risks change
  // and the new one goes in after. UpdateDiscount repeats the pattern further up.
  if (Group && aAction == ACTION_REVERT)
    Group->UpdateDiscount(aIndex, s, ACTION_REVERT);
  s.Risks.Update(aState.SpreadRisk, aAction);
  if (Group && aAction == ACTION_COMMIT)
    Group->UpdateDiscount(aIndex, s, ACTION_COMMIT);
}

void TRMDiscount::UpdateDiscount(int aIndex, const TState& aChild, TRMAction aAction)
{
  TState& s = Items[size_t(aIndex)];
  if (Group && aAction == ACTION_REVERT)
    Group->UpdateDiscount(aIndex, s, ACTION_REVERT);
  s.Risks.Update(aChild.Total(), aAction);
  if (Group && aAction == ACTION_COMMIT)
    Group->UpdateDiscount(aIndex, s, ACTION_COMMIT);
}

void TRMDiscount::Replace(int aIndex, double aOld, double aNew)
{
  if (aNew == aOld)
    return;
  TState& s = Items[size_t(aIndex)];
  // Only the change in this group's total goes up to the parent. The chain stops at the first
  // group whose total did not move.
  const double before = s.Total();
  s.Risks.Update(aOld, ACTION_REVERT);
  s.Risks.Update(aNew, ACTION_COMMIT);
  if (Group)
    Group->Replace(aIndex, before, s.Total());
}

void TRMDiscount::Refresh()
{
  // As with a compound's limit: the old discount out when the new one is in.
  const double old = Discount;
  ComputeDiscount();
  if (Discount != old) {
    Owner->Decrease(old);
    Owner->Increase(Discount);
  }
  // The parents' sums were renewed earlier, together with the scenarios; here only their discounts
  // are worked out again.
  if (Group)
    Group->Refresh();
}

void TRMDiscount::UpdateCompound(TRMCompound*, TRMAction aAction)
{
  // Nothing to do on a revert, since Refresh itself takes out the old discount.
  if (aAction == ACTION_COMMIT)
    Refresh();
}

TRMAccount::TRMAccount(TRMCalculator* aOwner, const QString& aAccount) : Owner(aOwner), Account(aAccount) {}

// Compounds keep pointers to the discounts, so they go first.
TRMAccount::~TRMAccount()
{
  UniqueRef.clear();
  fOwnedDiscounts.clear();
}

std::vector<std::pair<QString, TRMDiscount*>> TRMAccount::ListDiscounts() const
{
  std::vector<std::pair<QString, TRMDiscount*>> list;
  for (int i = 0; i < Discounts.Count(); ++i)
    list.emplace_back(Discounts.Key(i), Discounts.Item(i));
  return list;
}

// Assets listed in ComplexAssets share one compound, so that risk between them can be offset. Its
// eight scenarios are the combinations of three two-way choices; any other asset gets its own
// compound with two.
TRMCompound* TRMAccount::GetCompound(const QString& aAsset)
{
  if (TRMCompound* c = Compounds.Find(aAsset))
    return c;
  const bool complex = std::find(ComplexAssets.begin(), ComplexAssets.end(), aAsset) != ComplexAssets.end();
  auto compound = std::make_unique<TRMCompound>(this, complex ? EurUsdTitle() : aAsset, complex ? 8 : 2);
  if (complex) {
    // The same compound is listed under each member code but owned once, in UniqueRef. A walk over
    // Compounds would meet it several times.
    for (const QString& member : ComplexAssets)
      Compounds.Add(member, compound.get());
  } else {
    Compounds.Add(aAsset, compound.get());
  }
  UniqueRef.push_back(std::move(compound));
  return UniqueRef.back().get();
}

// Returns the account's discount for a group and creates it on first use. An empty name means no
// group and gives null, while an unknown name is an error.
TRMDiscount* TRMAccount::GetDiscount(const QString& aGroup)
{
  if (aGroup.isEmpty())
    return nullptr;
  if (TRMDiscount* d = Discounts.Find(aGroup))
    return d;
  const TRMGroup* group = Owner->Domain()->SpreadGroups().Find(aGroup);
  if (!group)
    throw ELackOfData(QStringLiteral("Spread group %1 is not defined").arg(aGroup));
  // Parents are created first, so a child starts with a ready pointer. The chain of parents must
  // not form a loop, or this recursion would not end.
  TRMDiscount* parent = group->Parent ? GetDiscount(group->Parent->Group) : nullptr;
  auto discount = std::make_unique<TRMDiscount>(this, group->Group, group->DoubleDiscount, parent);
  Discounts.Add(aGroup, discount.get());
  fOwnedDiscounts.push_back(std::move(discount));
  return fOwnedDiscounts.back().get();
}

// The individual spread is stored as a single fraction and doubled here, to match the doubled
// default it replaces.
double TRMAccount::GetSpreadRatio(const QString& aTitle, double aDefault) const
{
  const TRMIndividual* i = Owner->Individuals().Find(Account, aTitle);
  return i && i->SpreadActive ? i->Spread * 2 : aDefault;
}

// Applies both legs and carries the change of the limits into the calculator. The currency legs
// sit in the default account, so two accounts may move in one operation.
void TRMAccount::Handle(const TRMOperation& op, const TRMRoute& aRoute)
{
  TRMAccount* d = aRoute.Default;
  TRMPosition* subjectPosition = aRoute.SubjectPosition;
  TRMPosition* paymentPosition = aRoute.PaymentPosition;
  const bool isOrder = op.Command == cmRegisterOrder || op.Command == cmWithdrawOrder;
  // With the switch on, a sell order outside central clearing for an asset that is not accepted is
  // passed over before anything has moved.
  if (EnableREQ16590 && isOrder && op.Units < 0 && !HasOption(op.Options, opCentralClearing) &&
      subjectPosition->NotAccepted())
    return;
  // The running estimate leaves the calculator's sum while the legs change it and returns at the
  // end, so the sum holds just the latest effect of the transaction's orders.
  if (isOrder)
    Owner->RevertEstimation();
  // The accounts' limits are taken out of the calculator's and put back as
  // they come out; an account the operation did not move (a trading account
  // whose legs are both currencies) is left alone.
  const double before = ComputedUL;
  const double beforeDefault = d != this ? d->ComputedUL.Value() : 0;
  subjectPosition->Handle(op.Command, op.Options, op.Shift, op.PosType, op.Units, aRoute.SubjectUsage);
  paymentPosition->Handle(op.Command, op.Options, op.Shift, op.PosType, op.Money, aRoute.PaymentUsage);
  // When the operation belongs to the default account itself, both pointers are the same object,
  // and counting it here too would double the change.
  if (d != this && d->ComputedUL != beforeDefault) {
    Owner->UpdateComputedUL(-beforeDefault);
    Owner->UpdateComputedUL(d->ComputedUL);
  }
  if (ComputedUL != before) {
    Owner->UpdateComputedUL(-before);
    Owner->UpdateComputedUL(ComputedUL);
  }
  if (isOrder)
    Owner->CommitEstimation();
}

// ---------------------------------------------------------------------------
// Operations and transactions

TRMOperation TRMOperation::AddCollateral(const QString& aAccount, const QString& aAsset, double aUnits)
{
  // A deposit carries no payment: the money is zero, so the payment leg returns at once and only
  // the asset's position moves.
  return {cmAddCollateral, OptionSet(opCentralClearing), aAccount, aAsset, BaseCurrency(), 0, 'D', aUnits, 0};
}

TRMOperation TRMOperation::AlterPosition(const QString& aAccount, const QString& aAsset, int aShift, char aPosType,
                                         double aUnits)
{
  // A known position is entered as a registered trade with no money against it.
  return {cmRegisterTrade, OptionSet(opCentralClearing), aAccount, aAsset, BaseCurrency(), aShift, aPosType, aUnits, 0};
}

TRMOperation TRMOperation::RegisterOrder(const QString& aAccount, TRMOptions aOptions, const QString& aSubject,
                                         const QString& aPayment, int aShift, char aPosType, double aUnits,
                                         double aMoney)
{
  return {cmRegisterOrder, aOptions, aAccount, aSubject, aPayment, aShift, aPosType, aUnits, aMoney};
}

void TRMTransaction::Add(const TRMOperation& aOperation)
{
  fItems.push_back(aOperation);
  // An operation without a position type is treated as type D, so the code further on does not
  // meet a zero type.
  if (fItems.back().PosType == 0)
    fItems.back().PosType = 'D';
}

// ---------------------------------------------------------------------------
// Wealth

TRMWealth::TEntry* TRMWealth::TAsset::GetOperation(int aShift, char aPosType)
{
  // The term is padded to five digits so that the text order follows the days: term 3 of type D
  // gives 00003D, which sorts before 00010D.
  const QString key = QString::asprintf("%5.5d%c", aShift, aPosType);
  // Indexing the map creates an empty slot, so asking for an operation that is not there adds one
  // with nothing in it.
  auto& slot = fEntries[key];
  if (!slot)
    slot = std::make_unique<TEntry>(aShift, aPosType);
  return slot.get();
}

// Each collateral type has one bit, so a mask of binary 0101 adds the deposits of types 0 and 2.
double TRMWealth::TAsset::TotalDeposit(TCollateralTypes aTypes) const
{
  double total = 0;
  for (int t = 0; t < 4; ++t)
    if (aTypes & (1u << t))
      total += fDeposit[size_t(t)];
  return total;
}

// Sums operations from the given term on. Type G can be left out for callers that want the figure
// as the limit sees it.
double TRMWealth::TAsset::TotalCurrent(int aSince, bool AsForUTL) const
{
  double total = 0;
  for (const auto& [key, e] : fEntries)
    if (e->Shift() >= aSince && !(AsForUTL && e->PosType() == 'G'))
      total += e->Current();
  return total;
}

TRMWealth::TAsset* TRMWealth::TAccount::GetAsset(const QString& aAsset)
{
  auto& slot = fAssets[aAsset];
  if (!slot)
    slot = std::make_unique<TAsset>(aAsset);
  return slot.get();
}

std::vector<std::pair<QString, TRMWealth::TAsset*>> TRMWealth::TAccount::ListAssets() const
{
  std::vector<std::pair<QString, TAsset*>> list;
  for (const auto& [code, a] : fAssets)
    list.emplace_back(code, a.get());
  return list;
}

TRMWealth::TRMWealth(QObject* aOwner, const QString& aFirmID, const QString& aNumber)
    : QObject(aOwner), fFirmID(aFirmID), fNumber(aNumber)
{
}

TRMWealth::TAccount* TRMWealth::GetAccount(const QString& aAccount)
{
  auto& slot = fAccounts[aAccount];
  if (!slot)
    slot = std::make_unique<TAccount>(aAccount);
  return slot.get();
}

void TRMWealth::AddDeposit(const QString& aAccount, const QString& aAsset, double aUnits, double aPlanned,
                           TCollateralType aType)
{
  // Nothing to record, and returning here keeps empty accounts and assets out of the maps that
  // Populate walks.
  if (aUnits == 0 && aPlanned == 0)
    return;
  TAsset* a = GetAccount(aAccount)->GetAsset(aAsset);
  a->fDeposit[size_t(aType)] += aUnits;
  a->fPlanned[size_t(aType)] += aPlanned;
}

void TRMWealth::AlterCurrent(const QString& aAccount, const QString& aAsset, int aShift, double aUnits, char aPosType)
{
  if (aUnits == 0)
    return;
  GetAccount(aAccount)->GetAsset(aAsset)->GetOperation(aShift, aPosType)->fCurrent += aUnits;
}

// Nets each asset over all accounts: deposits of every type plus the operations from term 0 on.
std::map<QString, double> TRMWealth::CollectNetto() const
{
  std::map<QString, double> netto;
  for (const auto& [code, account] : fAccounts)
    for (const auto& [asset, a] : account->fAssets)
      netto[asset] += a->TotalDeposit(AllTypes) + a->TotalCurrent(0, false);
  return netto;
}

// Gives the settled balance and the planned part of one asset. The handling flags pick which kinds
// of transfer count, and a null parameter block means the defaults.
void TRMWealth::GetT0Position(const QString& aAccount, const QString& aAsset, const TRMHandlingParams* aParams,
                              double& SettleBal, double& Planned, const TRMDomain* aDomain)
{
  const TRMHandlingParams& p = aParams ? *aParams : DefaultHandlingParams;
  SettleBal = 0;
  Planned = 0;
  TAsset* a = GetAccount(aAccount)->GetAsset(aAsset);
  if (!p.IgnoreCollateral) {
    Planned += a->fPlanned[wctRegular];
    if (!p.SkipRiskTransfer)
      Planned += a->fPlanned[wctTransfer];
    if (!p.SkipIncomeTransfer)
      Planned += a->fPlanned[wctIncome];
    if (!p.SkipProfileTransfer)
      Planned += a->fPlanned[wctProfile];
  }
  // Without a domain the asset's settlement flag is not known, and today's operations are counted.
  const TRMAsset* known = aDomain ? aDomain->Assets().Find(aAsset) : nullptr;
  double t = 0;
  if (!(known && known->ExternalSettlement))
    t = a->GetOperation(0, 'D')->Current();
  // Moves today's operations into the planned part without changing the balance. With 100 planned
  // and 20 today the balance is 120 both ways, and Planned is 120 instead of 100.
  if (p.MakeT0Collateral) {
    Planned += t;
    t = 0;
  }
  SettleBal = Planned + t;
}

// ---------------------------------------------------------------------------
// Calculator

TRMCalculator::TRMCalculator(TRMDomain* aDomain, const QString& aFirmID, const QString& aNumber)
    : fDomain(aDomain), fFirmID(aFirmID), fNumber(aNumber), fParams(DefaultHandlingParams),
      fIndividuals(std::make_unique<TRMIndividuals>(this)), fCustomRanges(std::make_unique<TRMCustomPriceRanges>(this))
{
  fInvolved.reserve(16);
  fSingle.Reserve(1);
}

// fInvolved holds bare pointers to objects that the accounts own, so it is emptied before the
// accounts go.
TRMCalculator::~TRMCalculator()
{
  fExtraEffects.clear();
  fCustomRanges.reset();
  fIndividuals.reset();
  fInvolved.clear();
  fOwnedAccounts.clear();
}

// Replays a stored portfolio as deposits and trades. It adds to whatever the calculator already
// holds and clears nothing first.
void TRMCalculator::Populate(TRMWealth* aWealth, const TRMHandlingParams* aParams)
{
  fWealth = aWealth;
  fParams = aParams ? *aParams : DefaultHandlingParams;
  // Starts from all deposit types and strikes out those the parameters skip, so the sum below
  // needs a single mask.
  TRMWealth::TCollateralTypes types = TRMWealth::AllTypes;
  if (fParams.SkipRiskTransfer)
    types &= ~TRMWealth::TypeBit(TRMWealth::wctTransfer);
  if (fParams.SkipIncomeTransfer)
    types &= ~TRMWealth::TypeBit(TRMWealth::wctIncome);
  if (fParams.SkipProfileTransfer)
    types &= ~TRMWealth::TypeBit(TRMWealth::wctProfile);
  if (!aWealth)
    return;
  for (const auto& [code, account] : aWealth->Accounts()) {
    for (const auto& [asset, a] : account->fAssets) {
      if (!fParams.IgnoreCollateral)
        AddCollateral(code, asset, a->TotalDeposit(types));
      for (const auto& [key, e] : a->fEntries) {
        if (e->Shift() < fParams.DealsSinceDate)
          continue;
        // Today's operations can be booked as collateral, which then falls under the collateral
        // rules and not those for trades.
        if (fParams.MakeT0Collateral && e->Shift() == 0)
          AddCollateral(code, asset, e->Current());
        else
          AlterPosition(code, asset, e->Shift(), e->Current(), e->PosType());
      }
    }
  }
}

// Accounts are created on first use and stay until the calculator is destroyed, so the pointers
// kept in a route remain good.
TRMAccount* TRMCalculator::GetAccount(const QString& aAccount)
{
  int index;
  if (fAccounts.Search(aAccount, index))
    return fAccounts.Item(index);
  auto account = std::make_unique<TRMAccount>(this, aAccount);
  fAccounts.Add(aAccount, account.get());
  fOwnedAccounts.push_back(std::move(account));
  return fOwnedAccounts.back().get();
}

std::vector<std::pair<QString, TRMAccount*>> TRMCalculator::ListAccounts() const
{
  std::vector<std::pair<QString, TRMAccount*>> list;
  for (int i = 0; i < fAccounts.Count(); ++i)
    list.emplace_back(fAccounts.Key(i), fAccounts.Item(i));
  return list;
}

void TRMCalculator::AddCollateral(const QString& aAccount, const QString& aAsset, double aUnits)
{
  // One transaction object is reused for single operations. Going through HandleTransaction gives
  // them the same clean-up as a full transaction.
  fSingle.Clear();
  fSingle.Add(TRMOperation::AddCollateral(aAccount, aAsset, aUnits));
  HandleTransaction(fSingle);
}

void TRMCalculator::AlterPosition(const QString& aAccount, const QString& aAsset, int aDays, double aUnits,
                                  char aPosType)
{
  fSingle.Clear();
  fSingle.Add(TRMOperation::AlterPosition(aAccount, aAsset, aDays, aPosType, aUnits));
  HandleTransaction(fSingle);
}

// Effects with the same name add up under one entry, kept sorted by name. The amount goes straight
// into the calculator's sum and passes through no account.
void TRMCalculator::AddExtraEffect(const QString& aName, double aValue)
{
  if (aValue == 0)
    return;
  auto it = std::lower_bound(fExtraEffects.begin(), fExtraEffects.end(), aName,
                             [](const TRMExtraEffect& e, const QString& n) { return CompareStr(e.Name, n) < 0; });
  if (it != fExtraEffects.end() && it->Name == aName)
    it->Value += aValue;
  else
    fExtraEffects.insert(it, TRMExtraEffect::Create(aName, aValue));
  UpdateComputedUL(aValue);
}

// Runs the operations in order. Orders in one transaction are netted with each other, so splitting
// a transaction in two can change the result.
void TRMCalculator::HandleTransaction(const TRMTransaction& aTransaction)
{
  // Needed after a failure as well: an object left marked as involved would be passed over by
  // Involve next time, and its running figures would leak into the next transaction.
  auto finish = [this] {
    // Finish may not involve anything new; iterate by index all the same.
    for (size_t i = 0; i < fInvolved.size(); ++i) {
      fInvolved[i]->Finish();
      fInvolved[i]->fInvolved = false;
    }
    FinishEstimation();
    fInvolved.clear();
  };
  try {
    for (int i = 0; i < aTransaction.Count(); ++i) {
      const TRMOperation& op = aTransaction[i];
      const TRMRoute& route = Route(op);
      route.Owner->Handle(op, route);
    }
  } catch (...) {
    // Clears the running figures before passing the error on. Operations handled before the one
    // that threw stay applied.
    finish();
    throw;
  }
  finish();
}

namespace {

// Equal codes; the same shared text (an operation reused, a code copied from
// one list to another) is told at once.
bool SameCode(const QString& a, const QString& b)
{
  return a.size() == b.size() && (a.constData() == b.constData() || a == b);
}

}  // namespace

const TRMRoute& TRMCalculator::Route(const TRMOperation& op)
{
  // A route is used again while the account and both assets stay the same. This matters for a run
  // of orders on one instrument, which would otherwise repeat every search.
  if (fRoute.Owner && SameCode(fRoute.Subject, op.Subject) && SameCode(fRoute.Payment, op.Payment) &&
      SameCode(fRoute.Account, op.Account))
    return fRoute;
  fRoute.Owner = nullptr;  // until resolved: a lookup that throws leaves no half route
  TRMAccount* account = GetAccount(op.Account);
  const TRMAssets& assets = fDomain->Assets();
  const TRMAsset* subject = assets.Find(op.Subject);
  if (!subject)
    throw ELackOfData(QStringLiteral("Asset %1 is not defined").arg(op.Subject));
  const TRMAsset* payment = assets.Find(op.Payment);
  if (!payment)
    throw ELackOfData(QStringLiteral("Asset %1 is not defined").arg(op.Payment));
  TRMAccount* d = GetAccount(DefaultAccountCode());
  // Currency positions are pooled in the default account, while other assets stay in the account
  // of the operation. The payment leg goes to the default account in either case.
  TRMCompound* subjectCompound = subject->IsCurrency() ? d->GetCompound(op.Subject) : account->GetCompound(op.Subject);
  TRMPosition* subjectPosition = subjectCompound->GetPosition(op.Subject);
  TRMCompound* paymentCompound = d->GetCompound(op.Payment);
  TRMPosition* paymentPosition = paymentCompound->GetPosition(op.Payment);
  fRoute.Account = op.Account;
  fRoute.Subject = op.Subject;
  fRoute.Payment = op.Payment;
  fRoute.Default = d;
  fRoute.SubjectCompound = subjectCompound;
  fRoute.PaymentCompound = paymentCompound;
  fRoute.SubjectPosition = subjectPosition;
  fRoute.PaymentPosition = paymentPosition;
  // Each leg needs the other's code, since in the shared compound the scenarios that count as a
  // purchase depend on what the asset is traded against.
  fRoute.SubjectUsage = subjectCompound->GetUsage(op.Subject, op.Payment);
  fRoute.PaymentUsage = paymentCompound->GetUsage(op.Payment, op.Subject);
  // Set last: a non-null owner is what marks the stored route as complete.
  fRoute.Owner = account;
  return fRoute;
}

double TRMCalculator::Calculate(bool DebugDump)
{
  // Worked on a copy: adding and taking out again would not be exact.
  TRMSum limit = fComputedUTSL;
  // In withdrawal mode the encumbrance is added to the limit as it stands, sign included.
  if (CalculationMode == cmWithdrawal)
    limit += fEncumbrance;
  double g = 0;
  // The guarantee only fills a negative limit, in whole units. With a limit of -150.4 and 100.9
  // provided, the smaller of 151 and 100 is added, leaving -50.4; with 500 provided, 151 is added
  // and 0.6 remains.
  if (limit < 0 && ProvidedGCPR > 0)
    g = std::min(DecimalRoundDbl(std::abs(limit.Value()), 0, KrRound::rcCeiling),
                 DecimalRoundDbl(ProvidedGCPR, 0, KrRound::rcFloor));
  limit += g;
  const double result = RoundHalfUp(limit, 2);
  if (DebugDump)
    Dump();
  return result;
}

// The plain sum, without the encumbrance and guarantee that Calculate adds.
double TRMCalculator::GetComputedUTSL() const { return RoundHalfUp(fComputedUTSL, 2); }

// Base currency is worth its own units and does not depend on the pool, so it is tested first. An
// asset outside the pool is worth nothing.
double TRMCalculator::ComputeAssetValue(const TRMAsset* aAsset, int aDays, double aUnits, double aFactor) const
{
  if (aAsset->IsBaseCurrency())
    return aUnits;
  if (IsNotInPool(aAsset))
    return 0;
  return aUnits * GetCorrectedPrice(aAsset, aDays, aFactor);
}

// Does the same from a code, and has to keep the same order of tests as the version above.
double TRMCalculator::ComputeAssetValue(const QString& aAsset, int aDays, double aUnits, double aFactor) const
{
  if (aAsset == BaseCurrency())
    return aUnits;
  if (IsNotInPool(aAsset))
    return 0;
  return aUnits * GetCorrectedPrice(aAsset, aDays, aFactor);
}

double TRMCalculator::GetCorrectedPrice(const TRMAsset* aAsset, int aDays, double aFactor) const
{
  if (!aAsset)
    return 0;
  // For term 0 the price is the central rate times the factor. For a later term the rate
  // correction is scaled by the factor too, but the interest correction is not: a rate of 100, a
  // factor of 0.5, a correction of 2 and interest of 1 give 50 + 1 + 1 = 52.
  double c = aAsset->CentralRate * aFactor;
  if (aDays > 0)
    c = c + aAsset->Indicatives().GetCorrectionRate(this, aDays) * aFactor +
        aAsset->SecAccInts().GetInterestCorrection(this, aDays);
  return c;
}

double TRMCalculator::GetCorrectedPrice(const QString& aAsset, int aDays, double aFactor) const
{
  return GetCorrectedPrice(fDomain->Assets().Find(aAsset), aDays, aFactor);
}

bool TRMCalculator::IsNotInPool(const TRMAsset* aAsset) const
{
  return !fPoolID.isEmpty() && IsNotInPool(aAsset->Asset());
}

// With no pool chosen, or with a pool the domain does not know, no asset is left out.
bool TRMCalculator::IsNotInPool(const QString& aAsset) const
{
  if (fPoolID.isEmpty())
    return false;
  const TRMPool* pool = fDomain->Pools().Find(fPoolID);
  return pool && !pool->Assets.Contains(aAsset);
}

// The mark on the object keeps it in the list once, however many operations touch it, and
// HandleTransaction takes the mark off again.
bool TRMCalculator::Involve(TRMFinishable* aObject)
{
  if (aObject->fInvolved)
    return false;
  aObject->fInvolved = true;
  fInvolved.push_back(aObject);
  return true;
}

// Orders in one transaction are summed first, and only a shortfall counts: a running amount of 500
// has no effect, while -200 lowers the limit by 200. A withdrawal turns the sign, giving back what
// registering took.
void TRMCalculator::UpdateEstimation(double aAmount, TRMAction aAction)
{
  fEstimation.RunningAmount += aAmount;
  fEstimation.RunningEffect = std::min(fEstimation.RunningAmount, 0.0);
  if (aAction == ACTION_REVERT)
    fEstimation.RunningEffect = -fEstimation.RunningEffect;
}

// Undoes the last commit. RunningEffect must not change between a commit and the next revert, or
// the sum would drift.
void TRMCalculator::RevertEstimation()
{
  fEstimation.OverallEffect -= fEstimation.RunningEffect;
  fComputedUTSL -= fEstimation.RunningEffect;
}

void TRMCalculator::CommitEstimation()
{
  fEstimation.OverallEffect += fEstimation.RunningEffect;
  fComputedUTSL += fEstimation.RunningEffect;
}

// Clearing the running figures makes the transaction's effect permanent: the next revert subtracts
// zero, and what was committed stays in the sum.
void TRMCalculator::FinishEstimation()
{
  fEstimation.RunningAmount = 0;
  fEstimation.RunningEffect = 0;
}
