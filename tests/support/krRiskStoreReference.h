#pragma once

// Feeds the closed-form evaluator of the unified limit (riskReference.h) from the rows a
// session's store holds, read by their own rules rather than through the terminal's builders: the market from
// the assets, ladders and spreads, one settlement account's book from its deposits, dated risk rows and active
// orders, and the extra effects of its limit rows. Header only; a suite that includes it links krCurrency.

#include "qwData.h"
#include "qwVariant.h"
#include "riskReference.h"

#include <QDate>
#include <QSet>

#include <map>
#include <optional>

namespace RiskStore {

using RiskReference::AssetSpec;
using RiskReference::Book;
using RiskReference::GroupSpec;
using RiskReference::Level;
using RiskReference::Market;

inline TKelTable* FirstTable(TKelStore& store, std::initializer_list<const char*> names)
{
  for (const char* n : names)
    if (TKelTable* t = store.FindTable(QLatin1String(n)))
      return t;
  return nullptr;
}

inline bool Has(const TKelTable* t, const char* column) { return t && t->FindColumn(QLatin1String(column)); }

inline double Num(const TKelRecord& r, const char* column, double def = 0)
{
  return r.IsNull(QLatin1String(column)) ? def : VarToDouble(r.Value(QLatin1String(column)), def);
}

inline QString Str(const TKelRecord& r, const char* column) { return r.AsString(QLatin1String(column)); }

// The asset of a currency code, as the currencies table maps it.
inline QString AssetOfCurrency(TKelStore& store, const QString& currency)
{
  TKelTable* t = FirstTable(store, {"CURRENCY"});
  if (!Has(t, "ASSET"))
    return currency;
  const TKelRecord r = t->FindKey({currency});
  return r.IsValid() && !Str(r, "ASSET").isEmpty() ? Str(r, "ASSET") : currency;
}

// Assets (the risk view first), spread groups with their parents, the EUR/USD product spread, the market-risk
// ladders and the indicative ladders of the days from today on.
inline Market ReadMarket(TKelStore& store, const QDate& today)
{
  Market m;
  m.eurUsdSpread = 0;
  TKelTable* assets = FirstTable(store, {"RISK_ASSETS", "ASSETS"});
  if (!assets)
    return m;
  QSet<QString> groups;
  assets->ForEachRow([&](const TKelRecord& r) {
    if (Str(r, "ASSETTYPE") == QLatin1String("K"))
      groups.insert(Str(r, "ASSET"));
  });
  assets->ForEachRow([&](const TKelRecord& r) {
    const QString code = Str(r, "ASSET");
    const QString type = Has(assets, "ASSETTYPE") ? Str(r, "ASSETTYPE") : QStringLiteral("C");
    const QString group = Str(r, "GROUPASSET");
    const QString parent = groups.contains(group) ? group : QString();
    if (type == QLatin1String("K")) {
      m.groups.push_back({code, Num(r, "RC"), parent});
      return;
    }
    if (type == QLatin1String("L"))
      return;  // a product spread the terminal made from the spreads table
    AssetSpec a;
    a.code = code;
    a.type = type.isEmpty() ? 'C' : type.at(0).toLatin1();
    a.central = Num(r, "RCRUB") != 0 ? Num(r, "RCRUB") : Num(r, "RC");
    a.collateral = !Has(assets, "COLLATERAL") || Str(r, "COLLATERAL") == QLatin1String("Y");
    a.percent = Has(assets, "COLLATERALPERCENT") ? Num(r, "COLLATERALPERCENT", 100) : 100;
    a.group = parent;
    m.assets.push_back(a);
  });
  auto find = [&](const QString& code) -> AssetSpec* {
    for (auto& a : m.assets)
      if (a.code == code)
        return &a;
    return nullptr;
  };
  if (TKelTable* spreads = FirstTable(store, {"RM_PRODUCT_SPREAD"}))
    spreads->ForEachRow([&](const TKelRecord& r) {
      const QSet<QString> pair{Str(r, "ASSET"), Str(r, "ASSET2")};
      if (pair == QSet<QString>{QStringLiteral("EUR"), QStringLiteral("USD")})
        m.eurUsdSpread = Num(r, "COEF");
    });
  if (TKelTable* ranges = FirstTable(store, {"RM_PRICERANGE"})) {
    std::map<QString, std::map<int, Level>> byAsset;
    ranges->ForEachRow([&](const TKelRecord& r) {
      byAsset[Str(r, "ASSET")][int(Num(r, "NUM"))] = {Num(r, "LIMITEND", MAX_MONEY_VALUE), Num(r, "RTL_RUB"),
                                                      Num(r, "RCRUB"), Num(r, "RTH_RUB")};
    });
    for (const auto& [code, levels] : byAsset)
      if (AssetSpec* a = find(code))
        for (const auto& entry : levels)
          a->price.push_back(entry.second);
  }
  if (TKelTable* ind = FirstTable(store, {"RM_INDICATIVE"})) {
    std::map<QString, std::map<int, std::map<int, Level>>> byAsset;
    ind->ForEachRow([&](const TKelRecord& r) {
      const QDate date = r.Value(QStringLiteral("DATE")).toDate();
      if (!date.isValid() || date < today || r.IsNull(QStringLiteral("LRATE_RUB")) ||
          r.IsNull(QStringLiteral("CRATE_RUB")) || r.IsNull(QStringLiteral("HRATE_RUB")))
        return;
      byAsset[Str(r, "ASSET")][int(today.daysTo(date))][int(Num(r, "NUM"))] = {
          Num(r, "LIMITEND", MAX_MONEY_VALUE), Num(r, "LRATE_RUB"), Num(r, "CRATE_RUB"), Num(r, "HRATE_RUB")};
    });
    for (const auto& [code, byDays] : byAsset)
      if (AssetSpec* a = find(code))
        for (const auto& [days, levels] : byDays)
          for (const auto& entry : levels)
            a->percent_[days].push_back(entry.second);
  }
  return m;
}

// One settlement account as the reference sees it: its own market (individual coefficients and collateral
// terms applied), its book, and the named amounts its limit rows add.
struct TAccount
{
  Market market;
  Book book;
  double extra = 0;
};

// The legs a spot or swap order of the security registers, in the asset units and base-currency money the
// calculator books: a spot buys at its settle date; a swap bought sells at the first date for the base price and
// buys back at the second for the base price plus the price. qty in lots; a sale is negative.
inline Book::OrderTransaction OrderLegs(TKelStore& store, const QString& board, const QString& code, char buySell,
                                        double lots, double price, double basePrice, const QDate& today,
                                        const QDate& settleDate = {})
{
  Book::OrderTransaction tr;
  TKelTable* secs = FirstTable(store, {"SECURITIES"});
  const TKelRecord s = secs ? secs->FindKey({board, code}) : TKelRecord();
  if (!s.IsValid())
    return tr;
  const QString asset1 = Str(s, "ASSET");
  const QString asset2 = AssetOfCurrency(store, Str(s, "CURRENCYID"));
  const double units = lots * Num(s, "LOTSIZE", 1) * (buySell == 'S' ? -1 : 1);
  const QDate d1 = s.Value(QStringLiteral("SETTLEDATE1")).toDate();
  const QDate d2 = s.Value(QStringLiteral("SETTLEDATE2")).toDate();
  if (Str(s, "INSTRTYPE") == QLatin1String("W")) {
    const double base = basePrice != 0 ? basePrice : Num(s, "BASEPRICE");
    const QDate far = settleDate.isValid() ? settleDate : d2;
    tr.legs.push_back(
        {"DEFAULT", asset1, asset2, int(today.daysTo(d1)), -units, MultiplyMoneyByPrice(units, base, 2), true});
    tr.legs.push_back({"DEFAULT", asset1, asset2, int(today.daysTo(far)), units,
                       -MultiplyMoneyByPrice(units, base + price, 2), true});
  } else {
    const QDate at = settleDate.isValid() ? settleDate : d1;
    tr.legs.push_back(
        {"DEFAULT", asset1, asset2, int(today.daysTo(at)), units, -MultiplyMoneyByPrice(units, price, 2), true});
  }
  return tr;
}

inline TAccount ReadAccount(TKelStore& store, const Market& market, const QString& firm, const QString& bankAcc,
                            const QDate& today)
{
  TAccount a;
  a.market = market;
  auto asset = [&](const QString& code) -> AssetSpec* {
    for (auto& x : a.market.assets)
      if (x.code == code)
        return &x;
    return nullptr;
  };
  auto ofAccount = [&](const TKelRecord& r) { return Str(r, "FIRMID") == firm && Str(r, "BANKACCID") == bankAcc; };

  // Individual parameters: the firm's, then its trading accounts'; the first source that sets a value keeps it.
  struct TIndividual
  {
    double kExch = 1, kUser = 1;
    std::optional<bool> collateral;
    double percent = -1;
  };
  std::map<QString, TIndividual> individuals;
  for (const char* name : {"RM_PRICERANGE_FIRM", "RM_TRDACC"}) {
    TKelTable* t = FirstTable(store, {name});
    if (!t)
      continue;
    const bool trdAcc = QLatin1String(name) == QLatin1String("RM_TRDACC");
    t->ForEachRow([&](const TKelRecord& r) {
      if (!ofAccount(r))
        return;
      auto [it, fresh] = individuals.try_emplace(Str(r, "ASSET"));
      TIndividual& i = it->second;
      if (i.kExch == 1 && i.kUser == 1) {
        i.kExch = Has(t, "K_EXCH") ? Num(r, "K_EXCH", 1) : 1;
        i.kUser = Has(t, "K_USER") ? Num(r, "K_USER", 1) : 1;
      }
      const QString c = trdAcc && Has(t, "COLLATERAL") ? Str(r, "COLLATERAL") : QString();
      if (!i.collateral && (c == QLatin1String("Y") || c == QLatin1String("N")))
        i.collateral = c == QLatin1String("Y");
      if (i.percent < 0 && Has(t, "COLLATERALPERCENT"))
        i.percent = Num(r, "COLLATERALPERCENT", -1);
      (void)fresh;
    });
  }
  for (const auto& [code, i] : individuals)
    if (AssetSpec* x = asset(code)) {
      x->k = i.kExch * i.kUser;
      if (i.collateral)
        x->collateral = *i.collateral;
      if (i.percent >= 0)
        x->percent = i.percent;
    }

  // Deposits and transfers of the account, and the limit rows' extra effects.
  static const QSet<QString> transferTags{"EURE", "EURR", "USRD", "USRR"};
  if (TKelTable* pos = FirstTable(store, {"POSITIONS"}))
    pos->ForEachRow([&](const TKelRecord& r) {
      if (!ofAccount(r))
        return;
      const QString group = Str(r, "POSNGROUP");
      const QString tag = Str(r, "TAG");
      if (group == QLatin1String("D") || (group == QLatin1String("I") && transferTags.contains(tag)))
        a.book.collateral[{QStringLiteral("DEFAULT"), AssetOfCurrency(store, Str(r, "CURRCODE"))}] +=
            Num(r, "CURRENTPOS");
      if (Str(r, "CURRCODE") != BASE_CURR)
        return;
      if (tag == QLatin1String("UTSF") || tag == QLatin1String("MFWD"))
        a.extra += Num(r, "CURRENTPOS");
      else if (tag == QLatin1String("COMT"))
        a.extra += Num(r, "PLANNEDPOS");
    });

  // Dated holdings from today on.
  TKelTable* posn = FirstTable(store, {"RM_POSN"});
  TKelTable* rm = posn ? posn : FirstTable(store, {"RM_HOLD"});
  if (rm)
    rm->ForEachRow([&](const TKelRecord& r) {
      const QDate date = r.Value(QStringLiteral("DATE")).toDate();
      const double units = posn ? Num(r, "VALUE") : Num(r, "NETTO");
      if (!ofAccount(r) || units == 0 || !date.isValid() || date < today)
        return;
      a.book.trades.push_back({QStringLiteral("DEFAULT"), Str(r, "ASSET"), int(today.daysTo(date)), units});
    });

  // Active orders and negotiated deals of the account.
  for (const char* name : {"ORDERS", "NEGDEALS"}) {
    TKelTable* t = FirstTable(store, {name});
    if (!t)
      continue;
    t->ForEachRow([&](const TKelRecord& r) {
      if (Str(r, "STATUS") != QLatin1String("O") || Str(r, "BANKACCID") != bankAcc)
        return;
      const QString balanceColumn = Has(t, "BALANCE") ? QStringLiteral("BALANCE") : QStringLiteral("QUANTITY");
      if (r.IsNull(balanceColumn))
        return;
      const QString settle = Str(r, "SETTLECODE").toUpper();
      if (settle == QLatin1String("M0") || settle == QLatin1String("M1") || settle == QLatin1String("M2"))
        return;
      const double lots = VarToDouble(r.Value(balanceColumn)) + (Has(t, "HIDDEN") ? Num(r, "HIDDEN") : 0);
      // The row's settle date where the table has one (a null one settles today), else the security's first, as
      // the provider feeds such rows (a swap's far leg then falls on that date too).
      QDate settleDate;
      if (Has(t, "SETTLEDATE")) {
        settleDate = r.IsNull(QStringLiteral("SETTLEDATE")) ? today : r.Value(QStringLiteral("SETTLEDATE")).toDate();
      } else if (TKelTable* secs = FirstTable(store, {"SECURITIES"})) {
        const TKelRecord s = secs->FindKey({Str(r, "SECBOARD"), Str(r, "SECCODE")});
        settleDate = s.IsValid() ? s.Value(QStringLiteral("SETTLEDATE1")).toDate() : QDate();
      }
      Book::OrderTransaction tr =
          OrderLegs(store, Str(r, "SECBOARD"), Str(r, "SECCODE"), Str(r, "BUYSELL") == QLatin1String("S") ? 'S' : 'B',
                    lots, Num(r, "PRICE"), Has(t, "BASEPRICE") ? Num(r, "BASEPRICE") : 0, today, settleDate);
      if (!tr.legs.empty())
        a.book.transactions.push_back(std::move(tr));
    });
  }
  return a;
}

// The account's unified limit by the reference, rounded to cents as the calculator answers it.
inline double Limit(const TAccount& a)
{
  return RoundHalfUp(RiskReference::Reference(a.market).Limit(a.book) + a.extra, 2);
}

// The account's limit with one more order transaction booked and its commission charged.
inline double LimitWith(const TAccount& a, const Book::OrderTransaction& order, double commission)
{
  TAccount probe = a;
  probe.book.transactions.push_back(order);
  probe.extra -= commission;
  return Limit(probe);
}

// The largest whole number of lots in [0, cap] whose order keeps the account's limit at 0 or above, for a limit
// that falls as the lots grow; cap when even cap keeps it there, -1 when 0 lots do not. order(q) answers the
// order's legs and commission at q lots. Bisection, then the lot above the answer is checked as well.
template <class Order> qint64 LargestLots(const TAccount& a, Order order, qint64 cap)
{
  auto fits = [&](qint64 q) {
    const auto [legs, commission] = order(q);
    return LimitWith(a, legs, commission) >= 0;
  };
  if (!fits(0))
    return -1;
  if (fits(cap))
    return cap;
  qint64 lo = 0, hi = cap;  // fits(lo), !fits(hi)
  while (hi - lo > 1) {
    const qint64 mid = lo + (hi - lo) / 2;
    (fits(mid) ? lo : hi) = mid;
  }
  return lo;
}

// Every (firm, settlement account) that has a unified-limit row in POSITIONS.
inline std::vector<std::pair<QString, QString>> CalculableAccounts(TKelStore& store)
{
  std::vector<std::pair<QString, QString>> out;
  if (TKelTable* pos = FirstTable(store, {"POSITIONS"}))
    pos->ForEachRow([&](const TKelRecord& r) {
      if (Str(r, "TAG") == QLatin1String("UTSL") && Str(r, "CURRCODE") == BASE_CURR)
        out.emplace_back(Str(r, "FIRMID"), Str(r, "BANKACCID"));
    });
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace RiskStore
