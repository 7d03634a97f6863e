/*
 * Computes the unified limit straight from a plain description of a market and of what is booked,
 * so that a calculator's result can be compared with one reached another way. BuildDomain turns
 * the same description into the calculator's own domain, and Record copies a calculator
 * transaction into a Book. Limit then sorts the book into one slot per booking account and asset,
 * evaluates each compound of slots in 2 or 8 buy and sell scenarios, adds the worst outcomes to
 * the estimation and closes each account with its group discounts. Nothing is kept between two
 * calls of Limit.
 */
#pragma once

// A from-scratch evaluator of the unified limit, written from the closed form
// (worst scenario of each compound, discounts over the group tree, estimation
// of trades and of the adverse part of orders). It covers assets without
// special delivery; orders booked one per transaction or, through
// Book::transactions, several legs in one (a swap), and T0 trade legs.
// Legs of one transaction on one position must share their other asset.

#include "krUTLCalculator.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace RiskReference {

// One step of a ladder. It covers the quantity from the previous level's limit up to its own, so
// levels must stand in ascending order of limit.
struct Level
{
  double limit, low, central, high;  // per unit in the base currency
};

// Piecewise walk over ascending limits up to q; rate(level) per unit.
template <class Rate> double Walk(const std::vector<Level>& levels, double q, Rate rate)
{
  // With limits 50 and open, a quantity of 70 takes 50 units at the first level's rate and the
  // remaining 20 at the second's. Units beyond the last limit add nothing, so a ladder needs an
  // open last level to cover any quantity.
  double total = 0, prev = 0;
  for (const auto& l : levels) {
    const double upto = std::min(q, l.limit);
    if (upto <= prev)
      break;
    total += (upto - prev) * rate(l);
    prev = l.limit;
  }
  return total;
}

// The market and spread parts of a scenario: a net quantity (long above 0)
// walked over the price ladder with the compound's coefficient k.
inline void PriceRisk(const std::vector<Level>& price, double netto, double k, double& market, double& spread)
{
  // A zero quantity leaves both results untouched, so the caller must pass them in already set to
  // 0, as Evaluate does with its value-initialised Scenario.
  if (netto == 0)
    return;
  const double q = std::abs(netto);
  const double sign = netto > 0 ? 1 : -1;
  // A long position cannot lose more than its price, hence the cap at central; a short one has no
  // such cap. For USD with k = 1, a net of 70 gives 50 * (90 - 88) + 20 * (90 - 85) = 200. The
  // coefficient enters here but not in the spread below, which feeds the discounts.
  market = sign * Walk(price, q, [&](const Level& l) {
             return netto > 0 ? std::min(l.central, (l.central - l.low) * k) : (l.high - l.central) * k;
           });
  spread = sign * Walk(price, q, [&](const Level& l) { return netto > 0 ? l.central - l.low : l.high - l.central; });
}

struct AssetSpec
{
  QString code;
  char type;
  double central;
  bool collateral;
  // Counts only while collateral is true; Percent() answers 100 for an asset that is not accepted.
  double percent;
  QString group;
  std::vector<Level> price;                    // market-risk ladder
  std::map<int, std::vector<Level>> percent_;  // indicative ladders by days, as amounts
  double k = 1;                                // individual coefficient in "DEFAULT"
};

struct GroupSpec
{
  QString code;
  double percent;
  QString parent;
};

// The market both the calculator and the reference read.
struct Market
{
  std::vector<AssetSpec> assets;
  std::vector<GroupSpec> groups;
  double eurUsdSpread = 0.1;

  static Market Make()
  {
    Market m;
    const double open = MAX_MONEY_VALUE;
    // CNY is the asset with a percent below 100 and a coefficient other than 1, and SEC2 the one
    // not accepted as collateral, so the haircut branches of Evaluate and the effect of k depend
    // on these two.
    m.assets = {
        {BASE_CURR, 'C', 1, true, 100, "", {}, {}, 1},
        {"USD",
         'C',
         90,
         true,
         100,
         "FX",
         {{50, 88, 90, 92}, {open, 85, 90, 95}},
         {{1, {{40, 0.01, 0.02, 0.035}, {open, 0.0, 0.02, 0.05}}}, {2, {{open, 0.02, 0.04, 0.07}}}},
         1},
        {"EUR",
         'C',
         100,
         true,
         100,
         "FX",
         {{30, 97, 100, 103}, {open, 93, 100, 108}},
         {{1, {{open, 0.01, 0.03, 0.04}}}, {2, {{60, 0.03, 0.05, 0.08}, {open, 0.0, 0.05, 0.1}}}},
         1},
        {"CNY",
         'C',
         12,
         true,
         80,
         "FX",
         {{100, 11, 12, 13}, {open, 10, 12, 14.5}},
         {{1, {{open, 0.001, 0.002, 0.004}}}, {2, {{open, 0.002, 0.003, 0.006}}}},
         2},
        {"SEC1", 'S', 10, true, 100, "SG", {{open, 9, 10, 11.5}}, {}, 1},
        {"SEC2", 'S', 20, false, 100, "", {{20, 19, 20, 21}, {open, 17, 20, 22}}, {}, 1},
    };
    m.groups = {{"ROOT", 5, ""}, {"FX", 10, "ROOT"}, {"SG", 15, "ROOT"}};
    return m;
  }

  const AssetSpec& Asset(const QString& code) const
  {
    // The code must be one of the listed assets, since the element found is dereferenced without a
    // check; Group, by contrast, answers null for an unknown code.
    return *std::find_if(assets.begin(), assets.end(), [&](const AssetSpec& a) { return a.code == code; });
  }
  const GroupSpec* Group(const QString& code) const
  {
    for (const auto& g : groups)
      if (g.code == code)
        return &g;
    return nullptr;
  }

  std::unique_ptr<TRMDomain> BuildDomain() const
  {
    auto d = std::make_unique<TRMDomain>();
    for (const auto& g : groups)
      d->SpreadGroups().Add(g.code, g.percent);
    // Parents are linked in a second pass, when every group exists, so a group may be listed
    // before its parent.
    for (const auto& g : groups)
      if (!g.parent.isEmpty())
        d->SpreadGroups().Find(g.code)->Parent = d->SpreadGroups().Find(g.parent);
    d->ProductSpreads().Add("EUR", "USD", eurUsdSpread);
    for (const auto& a : assets) {
      TRMAsset* x = d->Assets().Add(a.code, a.type, 2, 1, a.central, a.collateral, a.percent, 100, 50, 'N', 'Y', false);
      if (!a.group.isEmpty())
        x->SpreadGroup = d->SpreadGroups().Find(a.group);
      int level = 1;
      for (const auto& l : a.price)
        x->PriceRanges().Add(level++, l.limit, l.low, l.central, l.high);
      for (const auto& [days, levels] : a.percent_) {
        int n = 1;
        for (const auto& l : levels) {
          TRMIndicativeRange* r = x->Indicatives().Add(days)->AddRange(n++);
          r->SetLimit(l.limit);
          r->SetLRateRub(l.low);
          r->SetCRateRub(l.central);
          r->SetHRateRub(l.high);
        }
      }
    }
    return d;
  }
};

// What is live in the calculator, as the reference sees it.
struct Book
{
  struct Trade
  {
    QString account, asset;
    int shift;
    double units;
    bool cc = true;  // centrally cleared; a shift-0 currency trade without it is a T0 leg
  };
  struct OrderItem
  {
    QString account, subject, payment;
    int shift;
    // Both amounts are signed as changes of their position: above 0 is a purchase, below 0 a sale.
    // A purchase of 10 for 910 has units 10 and money -910.
    double units, money;
    bool cc;
  };
  std::map<std::pair<QString, QString>, double> collateral;  // (account as given, asset)
  std::vector<Trade> trades;
  std::vector<OrderItem> orders;
  // Order legs booked in one transaction: their estimated values net once,
  // and on each position the legs net before the scenario side is chosen.
  struct OrderTransaction
  {
    std::vector<OrderItem> legs;
  };
  std::vector<OrderTransaction> transactions;
};

// Books what a calculator transaction registers: order legs as one
// transaction, each trade leg (subject and payment) as a trade.
inline void Record(Book& book, const TRMTransaction& t)
{
  // Even a lone order goes into a transaction here, never into Book::orders, and commands other
  // than the three handled are passed over. A trade's payment leg is put on "DEFAULT", whatever
  // account the operation names.
  Book::OrderTransaction orders;
  for (int i = 0; i < t.Count(); ++i) {
    const TRMOperation& op = t[i];
    const bool cc = HasOption(op.Options, opCentralClearing);
    if (op.Command == cmRegisterOrder) {
      orders.legs.push_back({op.Account, op.Subject, op.Payment, op.Shift, op.Units, op.Money, cc});
    } else if (op.Command == cmRegisterTrade) {
      if (op.Units != 0)
        book.trades.push_back({op.Account, op.Subject, op.Shift, op.Units, cc});
      if (op.Money != 0)
        book.trades.push_back({QStringLiteral("DEFAULT"), op.Payment, op.Shift, op.Money, cc});
    } else if (op.Command == cmAddCollateral) {
      book.collateral[{op.Account, op.Subject}] += op.Units;
    }
  }
  if (!orders.legs.empty())
    book.transactions.push_back(std::move(orders));
}

class Reference
{
public:
  explicit Reference(const Market& m) : fMarket(m) {}

  double Limit(const Book& book) const
  {
    // Position places: (booking account, asset).
    std::map<std::pair<QString, QString>, Slot> places;
    // Finds or creates the slot of a position. Currencies of every account share the "DEFAULT"
    // slot, while other assets stay with their own account. References remain valid as more slots
    // are added, because a std::map does not move its elements.
    auto slot = [&](const QString& account, const QString& asset) -> Slot& {
      const AssetSpec& a = fMarket.Asset(asset);
      const QString booking = IsCurrency(a) ? QStringLiteral("DEFAULT") : account;
      Slot& s = places[{booking, asset}];
      s.asset = &a;
      return s;
    };
    double estimation = 0;
    for (const auto& [key, units] : book.collateral)
      slot(key.first, key.second).collateral += units;
    for (const auto& t : book.trades) {
      Slot& s = slot(t.account, t.asset);
      if (IsT0Trade(*s.asset, t)) {
        // A T0 leg settles into the holding at once: collateral, no estimation.
        s.collateral += t.units;
        continue;
      }
      s.tradesAll += t.units;
      s.forecastAll[t.shift] += t.units;
      estimation += t.units * Price(*s.asset, t.shift, 1);
    }
    for (const auto& o : book.orders) {
      double value = 0;
      Leg(slot(o.account, o.subject), o.subject, o.payment, o.shift, o.units, o.cc, value);
      Leg(slot("DEFAULT", o.payment), o.payment, o.subject, o.shift, o.money, o.cc, value);
      // Only the adverse part counts. Buying 10 USD for 910 at a price of 90 is worth 900 - 910 =
      // -10 and is added; buying them for 890 would be worth +10 and adds 0.
      estimation += std::min(value, 0.0);
    }
    for (const auto& tr : book.transactions) {
      double value = 0;
      // Collects each position's net over the whole transaction. The value is likewise summed over
      // all legs before its adverse part is taken, so a gain on one leg can offset a loss on
      // another.
      std::map<Slot*, Slot::NetLeg> nets;
      auto add = [&](Slot& s, const QString& asset, const QString& other, int shift, double delta, bool cc) {
        if (delta == 0)
          return;
        const double pct = Percent(*s.asset);
        const double k = (!cc && pct < 100) ? std::nearbyint(pct / 100 * 10000) / 10000 : 1;
        value += Value(*s.asset, shift, delta, k);
        Slot::NetLeg& n = nets[&s];
        n.usage = Usage(asset, other);
        n.net += delta;
        n.byShift[shift] += delta;
      };
      for (const auto& o : tr.legs) {
        add(slot(o.account, o.subject), o.subject, o.payment, o.shift, o.units, o.cc);
        add(slot("DEFAULT", o.payment), o.payment, o.subject, o.shift, o.money, o.cc);
      }
      estimation += std::min(value, 0.0);
      for (const auto& entry : nets)
        entry.first->netted.push_back(entry.second);
    }

    // Compounds: booking account, then title.
    std::map<QString, std::map<QString, std::vector<const Slot*>>> compounds;
    for (const auto& [key, s] : places)
      compounds[key.first][Title(key.second)].push_back(&s);

    double total = estimation;
    for (const auto& [account, byTitle] : compounds) {
      std::map<QString, std::array<std::pair<double, double>, 2>> feeds;  // group -> state -> (pos, neg)
      for (const auto& [title, members] : byTitle) {
        // EUR and USD form one compound with 8 scenarios, as their orders may be against each
        // other or against other assets; any other title has a buy and a sell scenario.
        const int n = title == "EURUSD" ? 8 : 2;
        std::vector<double> effect(n, 0.0), future(n, 0.0), spread(n, 0.0);
        for (int i = 0; i < n; ++i) {
          double av = 0, mr = 0, sr = 0, pr = 0, pos = 0, neg = 0;
          for (const Slot* s : members) {
            const Scenario sc = Evaluate(*s, i);
            av += sc.assetValue;
            mr += std::abs(sc.market);
            sr += sc.spread;
            (sc.spread > 0 ? pos : neg) += sc.spread;
            pr += std::abs(sc.percent);
          }
          // Opposite EUR and USD risks relieve each other. With spreads of 200 and -300 the
          // smaller, 200, gives 200 * 2 * 0.1 = 40 off the market risk.
          const double ring = n == 8 ? std::min(std::abs(neg), std::abs(pos)) * 2 * fMarket.eurUsdSpread : 0;
          effect[size_t(i)] = av - (mr - ring);
          future[size_t(i)] = pr;
          spread[size_t(i)] = sr;
        }
        // The lowest effect and the highest percent risk are picked separately and may come from
        // different scenarios.
        total += *std::min_element(effect.begin(), effect.end()) - *std::max_element(future.begin(), future.end());
        const QString group = fMarket.Asset(members.front()->asset->code).group;
        if (group.isEmpty())
          continue;
        double s0, s1;
        // State 0 is the buy side and state 1 the sell side. The 8 scenarios have no single buy or
        // sell side, so their extremes stand in for the two states.
        if (n == 2) {
          s0 = spread[0];
          s1 = spread[1];
        } else {
          s0 = *std::max_element(spread.begin(), spread.end());
          s1 = *std::min_element(spread.begin(), spread.end());
        }
        Feed(feeds[group][0], s0);
        Feed(feeds[group][1], s1);
      }
      total += Discounts(feeds);
    }
    return total;
  }

private:
  struct Slot
  {
    const AssetSpec* asset = nullptr;
    double collateral = 0;
    double tradesAll = 0;
    std::map<int, double> forecastAll;
    // order legs: delta with the side of every scenario
    struct OrderLeg
    {
      int shift;
      double delta;
      TRMUsage usage;
    };
    std::vector<OrderLeg> legs;
    // The legs of one transaction on this position, netted.
    struct NetLeg
    {
      double net = 0;
      // Kept by day beside the total because price risk looks at the net of all days, while
      // percent risk is worked out for each day.
      std::map<int, double> byShift;
      TRMUsage usage;
    };
    std::vector<NetLeg> netted;
  };
  struct Scenario
  {
    double assetValue, market, spread, percent;
  };

  static bool IsCurrency(const AssetSpec& a) { return a.type == 'C' || a.type == 'P'; }
  bool IsT0Trade(const AssetSpec& a, const Book::Trade& t) const
  {
    return t.shift == 0 && (!t.cc || !Accepted(a)) && IsCurrency(a);
  }
  static QString Title(const QString& asset) { return asset == "EUR" || asset == "USD" ? "EURUSD" : asset; }
  bool Accepted(const AssetSpec& a) const { return a.collateral; }
  double Percent(const AssetSpec& a) const { return Accepted(a) ? a.percent : 100; }

  // Written from the usage table: three bits, EUR/USD, EUR/rest, USD/rest.
  static TRMUsage Usage(const QString& subject, const QString& other)
  {
    // A set bit sells the first currency of its pair. Scenario 5 (bits 0 and 2) sells EUR for USD,
    // buys EUR against the rest and sells USD against the rest. USD reads bit 0 inverted, so both
    // legs of a EUR/USD order are live in the same scenarios.
    TRMUsage u;
    if (Title(subject) != "EURUSD") {
      u.Count = 2;
      u.Items = {sbsBuy, sbsSell};
      return u;
    }
    u.Count = 8;
    for (int i = 0; i < 8; ++i) {
      const bool b0 = i & 1, b1 = i & 2, b2 = i & 4;
      bool sell;
      if (subject == "EUR")
        sell = other == "USD" ? b0 : b1;
      else
        sell = other == "EUR" ? !b0 : b2;
      u.Items[size_t(i)] = sell ? sbsSell : sbsBuy;
    }
    return u;
  }

  double Price(const AssetSpec& a, int shift, double k) const
  {
    // A later day adds the central value of its first indicative level only, whatever the
    // quantity: USD at day 1 is 90 + 0.02 = 90.02. A day with no ladder is priced as day 0.
    double c = a.central * k;
    if (shift > 0) {
      auto it = a.percent_.find(shift);
      if (it != a.percent_.end())
        c += it->second.front().central * k;
    }
    return c;
  }

  double Value(const AssetSpec& a, int shift, double units, double k) const
  {
    return a.code == BASE_CURR ? units : units * Price(a, shift, k);
  }

  void Leg(Slot& s, const QString& asset, const QString& other, int shift, double delta, bool cc, double& value) const
  {
    if (delta == 0)
      return;
    // Outside central clearing the price is reduced to the collateral percent, rounded to four
    // decimals: 80 % becomes 0.8.
    const double pct = Percent(*s.asset);
    const double k = (!cc && pct < 100) ? std::nearbyint(pct / 100 * 10000) / 10000 : 1;
    value += Value(*s.asset, shift, delta, k);
    s.legs.push_back({shift, delta, Usage(asset, other)});
  }

  Scenario Evaluate(const Slot& s, int i) const
  {
    const AssetSpec& a = *s.asset;
    double pending = s.tradesAll;
    std::map<int, double> forecast = s.forecastAll;
    for (const auto& leg : s.legs) {
      const TScenarioBuySell side = leg.delta < 0 ? sbsSell : sbsBuy;
      if (leg.usage[i] == side) {
        pending += leg.delta;
        forecast[leg.shift] += leg.delta;
      }
    }
    for (const auto& n : s.netted) {
      // The total and each day choose their side separately. A swap of +10 on day 1 and -10 on day
      // 2 adds 0 to pending, but the buy scenario still forecasts +10 on day 1 and the sell
      // scenario -10 on day 2.
      if (n.usage[i] == (n.net < 0 ? sbsSell : sbsBuy))
        pending += n.net;
      for (const auto& entry : n.byShift)
        if (n.usage[i] == (entry.second < 0 ? sbsSell : sbsBuy))
          forecast[entry.first] += entry.second;
    }
    const double pct = Percent(a);
    const double coll = s.collateral;
    double fixedAsset = coll;
    double fixedNetto = coll + pending;
    if (fixedNetto > 0 && (!Accepted(a) || pct < 100)) {
      // Held units count as far as they cover sales; an accepted
      // holding keeps its percent.
      const double covered = std::min(fixedNetto, coll);
      // With 100 CNY held at 80 % and 10 sold, the net is 90, of which 80 is kept: the asset
      // becomes 100 - 90 + 80 = 90 and the net 80. The upper bound is held at 0 or more because
      // std::clamp needs its bounds in order.
      double keep = Accepted(a) ? std::clamp(coll * pct / 100, 0.0, std::max(covered, 0.0)) : 0;
      fixedAsset = coll - std::max(covered, 0.0) + keep;
      fixedNetto = fixedAsset + pending;
    }
    Scenario sc{};
    sc.assetValue = Value(a, 0, fixedAsset, 1);
    if (a.code == BASE_CURR)
      return sc;
    const double k = a.k;
    PriceRisk(a.price, fixedNetto, k, sc.market, sc.spread);
    for (const auto& [shift, units] : forecast) {
      auto it = a.percent_.find(shift);
      if (shift <= 0 || units == 0 || it == a.percent_.end())
        continue;
      const double sign = units > 0 ? 1 : -1;
      // Day 0 carries no percent risk. For USD on day 1, 50 units bought give 40 * 0.01 + 10 *
      // 0.02 = 0.6. The units are copied in the capture because C++17 lambdas cannot capture a
      // structured binding.
      sc.percent += sign * Walk(it->second, std::abs(units), [&, units = units](const Level& l) {
                      return units > 0 ? (l.central - l.low) * k : (l.high - l.central) * k;
                    });
    }
    return sc;
  }

  static void Feed(std::pair<double, double>& state, double v) { (v > 0 ? state.first : state.second) += v; }

  double Discounts(const std::map<QString, std::array<std::pair<double, double>, 2>>& direct) const
  {
    // Children before parents: feed each group's totals into its parent.
    std::map<QString, std::array<std::pair<double, double>, 2>> states = direct;
    std::vector<const GroupSpec*> order;
    std::function<int(const GroupSpec&)> depth = [&](const GroupSpec& g) {
      return g.parent.isEmpty() ? 0 : 1 + depth(*fMarket.Group(g.parent));
    };
    for (const auto& g : fMarket.groups)
      order.push_back(&g);
    // The deepest groups go first, so a parent is reached only after its children have fed it. The
    // order within one depth does not matter.
    std::sort(order.begin(), order.end(), [&](auto* a, auto* b) { return depth(*a) > depth(*b); });
    double total = 0;
    for (const GroupSpec* g : order) {
      auto it = states.find(g->code);
      if (it == states.end())
        continue;
      const auto st = it->second;
      // The discount rests on the smallest side of either state. For a 10 % group with sides 300
      // and 100 in one state and 250 and 150 in the other, the basis is 100 and the discount 100 *
      // 2 * 10 / 100 = 20.
      double basis = 1e300;
      for (const auto& [pos, neg] : st)
        basis = std::min(basis, std::min(std::abs(pos), std::abs(neg)));
      total += basis * 2 * g->percent / 100;
      if (!g->parent.isEmpty()) {
        auto& parent = states[g->parent];
        // Only what the group could not offset goes up: 300 against 100 feeds 200 to the parent,
        // on the positive side.
        for (int k = 0; k < 2; ++k)
          Feed(parent[size_t(k)], std::abs(st[size_t(k)].first) - std::abs(st[size_t(k)].second));
      }
    }
    return total;
  }

  const Market& fMarket;
};

}  // namespace RiskReference
