/*
 * Computes one limit figure for a firm's whole book against a market of assets, groups and price
 * ladders. The constructor numbers the market, Convert turns a book's codes and dates into those
 * numbers, and Limit spreads the converted book over one slot per account and asset and sums the
 * worst scenarios. The spread risks then climb the tree of asset groups, where opposite positions
 * earn an offset. Convert can add accounts and dates, and Limit sizes its working arrays from
 * them, so Convert comes first.
 */
#pragma once

// A tuned from-scratch evaluator of the unified limit: the closed form of the
// test oracle (RiskReference::Reference), but over typed data: assets, accounts
// and dates are small integers, a position place is an array slot, and each
// order is applied once to the scenarios it feeds instead of every scenario
// searching every order. It answers the same question as a probe, from the
// whole book, and is the fair baseline for the probe's speed.

#include "riskReference.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace RiskTyped {

using RiskReference::Book;
using RiskReference::Level;
using RiskReference::Market;
using RiskReference::PriceRisk;
using RiskReference::Walk;

class Evaluator
{
public:
  struct Order
  {
    int account, subject, payment, shift;  // shift: index into the dates
    double units, money;
    bool cc;
  };
  struct Trade
  {
    int account, asset, shift;
    double units;
  };
  struct Collateral
  {
    int account, asset;  // the account as given
    double units;
  };
  // The book with every code turned into its number, once.
  struct TypedBook
  {
    // The numbers index the tables of the evaluator that made them, so a typed book has meaning
    // only with that evaluator.
    std::vector<Collateral> collateral;
    std::vector<Trade> trades;
    std::vector<Order> orders;
  };

  explicit Evaluator(const Market& m) : fMarket(m)
  {
    // DEFAULT takes number 0, which Limit and Place use directly for payment legs and currency
    // positions.
    fAccounts.push_back(QStringLiteral("DEFAULT"));
    for (const auto& g : m.groups)
      fGroups.push_back({g.code, g.percent / 100, -1, 0});
    // Parents are looked up once all groups are in, so a parent may be listed after its child. A
    // group whose parent is not found keeps -1 and is a root.
    for (size_t g = 0; g < m.groups.size(); ++g)
      for (size_t p = 0; p < m.groups.size(); ++p)
        if (m.groups[g].parent == m.groups[p].code)
          fGroups[g].parent = int(p);
    // The depth is the number of ancestors. The parent links must not form a cycle, or this walk
    // would not end.
    for (auto& g : fGroups)
      for (int p = g.parent; p >= 0; p = fGroups[size_t(p)].parent)
        ++g.depth;
    for (size_t g = 0; g < fGroups.size(); ++g)
      fGroupOrder.push_back(int(g));
    // Deepest groups come first, because in Limit a child adds its remainder to its parent's feed
    // before the parent is read.
    std::stable_sort(fGroupOrder.begin(), fGroupOrder.end(),
                     [&](int a, int b) { return fGroups[size_t(a)].depth > fGroups[size_t(b)].depth; });
    for (const auto& a : m.assets)
      for (const auto& [days, levels] : a.percent_)
        if (std::find(fDays.begin(), fDays.end(), days) == fDays.end())
          fDays.push_back(days);
    std::sort(fDays.begin(), fDays.end());
    fEur = fUsd = -1;
    for (const auto& a : m.assets) {
      Asset x;
      x.base = a.code == BASE_CURR;
      x.currency = a.type == 'C' || a.type == 'P';
      x.accepted = a.collateral;
      // An asset that is not accepted gets 100, so Leg values it without a discount; Evaluate
      // tests the accepted flag separately.
      x.percent = a.collateral ? a.percent : 100;
      x.central = a.central;
      x.k = a.k;
      x.price = a.price;
      x.group = -1;
      for (size_t g = 0; g < fGroups.size(); ++g)
        if (fGroups[g].code == a.group)
          x.group = int(g);
      if (a.code == "EUR")
        fEur = int(fAssets.size());
      if (a.code == "USD")
        fUsd = int(fAssets.size());
      fCodes.push_back(a.code);
      fAssets.push_back(std::move(x));
    }
    // EUR and USD share one compound of eight scenarios; every other asset
    // has its own of two.
    for (size_t a = 0; a < fAssets.size(); ++a)
      fAssets[a].title = int(a) == fUsd && fEur >= 0 ? fEur : int(a);
    fEurUsdRatio = 2 * m.eurUsdSpread;
    Ladders();
  }

  TypedBook Convert(const Book& book)
  {
    // All dates are entered before any number is stored, since an insertion shifts the later ones:
    // with {2, 30} known, adding 7 moves 30 from number 1 to 2.
    for (const auto& x : book.trades)
      DayOf(x.shift);
    for (const auto& o : book.orders)
      DayOf(o.shift);
    TypedBook t;
    for (const auto& [key, units] : book.collateral)
      t.collateral.push_back({AccountOf(key.first), AssetOf(key.second), units});
    for (const auto& x : book.trades)
      t.trades.push_back({AccountOf(x.account), AssetOf(x.asset), DayOf(x.shift), x.units});
    for (const auto& o : book.orders)
      t.orders.push_back(
          {AccountOf(o.account), AssetOf(o.subject), AssetOf(o.payment), DayOf(o.shift), o.units, o.money, o.cc});
    return t;
  }

  // Uses fSlots and fFeeds as scratch space, so two threads must not call this on one evaluator at
  // the same time. Both are reset here, and nothing carries over from one book to the next.
  double Limit(const TypedBook& book)
  {
    const size_t nAssets = fAssets.size(), nDays = fDays.size();
    fSlots.assign(fAccounts.size() * nAssets, Slot{});
    for (auto& s : fSlots)
      s.forecast.assign(8 * nDays, 0.0);
    double estimation = 0;
    for (const auto& c : book.collateral) {
      Slot& s = Place(c.account, c.asset);
      s.collateral += c.units;
    }
    for (const auto& t : book.trades) {
      Slot& s = Place(t.account, t.asset);
      // A trade is certain, so it counts in every scenario, while an order counts only in those
      // that take its side. Assets outside the EUR/USD pair read just the first two entries.
      for (int i = 0; i < 8; ++i) {
        s.pending[size_t(i)] += t.units;
        s.forecast[size_t(i) * nDays + size_t(t.shift)] += t.units;
      }
      estimation += t.units * Price(fAssets[size_t(t.asset)], t.shift, 1);
    }
    for (const auto& o : book.orders) {
      double value = 0;
      Leg(Place(o.account, o.subject), o.subject, o.payment, o.shift, o.units, o.cc, value);
      Leg(Place(0, o.payment), o.payment, o.subject, o.shift, o.money, o.cc, value);
      // Only an order's loss against the central rates counts. Buying 250 at a central rate of
      // 11.4 for 2875 of base currency gives 2850 - 2875 = -25, which is added; at a rate of 11.6
      // the gain of 25 adds nothing.
      estimation += std::min(value, 0.0);
    }

    double total = estimation;
    for (size_t acc = 0; acc < fAccounts.size(); ++acc) {
      // For the first account of a new evaluator the vector is empty and the resize creates the
      // feeds; afterwards the fill clears them. Group offsets therefore stay within one account.
      std::fill(fFeeds.begin(), fFeeds.end(), Feed{});
      fFeeds.resize(fGroups.size());
      for (size_t title = 0; title < nAssets; ++title) {
        // USD is skipped when it shares EUR's compound, as it is evaluated there as the second
        // member.
        if (fAssets[title].title != int(title))
          continue;
        const bool pair = int(title) == fEur && fUsd >= 0;
        const Slot* members[2] = {&fSlots[acc * nAssets + title],
                                  pair ? &fSlots[acc * nAssets + size_t(fUsd)] : nullptr};
        const int memberAssets[2] = {int(title), pair ? fUsd : -1};
        if (!members[0]->used && !(members[1] && members[1]->used))
          continue;
        const int n = pair ? 8 : 2;
        double effect[8], future[8], spread[8];
        for (int i = 0; i < n; ++i) {
          double av = 0, mr = 0, sr = 0, pr = 0, pos = 0, neg = 0;
          for (int m = 0; m < 2; ++m) {
            if (!members[m] || !members[m]->used)
              continue;
            const Scenario sc = Evaluate(*members[m], fAssets[size_t(memberAssets[m])], i);
            av += sc.assetValue;
            mr += std::abs(sc.market);
            sr += sc.spread;
            (sc.spread > 0 ? pos : neg) += sc.spread;
            pr += std::abs(sc.percent);
          }
          // Opposite spread risks in EUR and USD lower the pair's market risk: with +500, -300 and
          // a ratio of 0.1, the relief is 300 * 0.1 = 30.
          const double ring = n == 8 ? std::min(std::abs(neg), std::abs(pos)) * fEurUsdRatio : 0;
          effect[i] = av - (mr - ring);
          future[i] = pr;
          spread[i] = sr;
        }
        // The lowest effect and the highest date risk are picked independently and may come from
        // different scenarios.
        total += *std::min_element(effect, effect + n) - *std::max_element(future, future + n);
        const int firstMember = members[0]->used ? memberAssets[0] : memberAssets[1];
        const int group = fAssets[size_t(firstMember)].group;
        if (group < 0)
          continue;
        // A single asset feeds its buying scenario to side 0 and its selling one to side 1. The
        // pair has eight scenarios, so its extremes stand in for them.
        const double s0 = n == 2 ? spread[0] : *std::max_element(spread, spread + n);
        const double s1 = n == 2 ? spread[1] : *std::min_element(spread, spread + n);
        Feed& f = fFeeds[size_t(group)];
        f.used = true;
        Add(f.side[0], s0);
        Add(f.side[1], s1);
      }
      for (int g : fGroupOrder) {
        const Feed f = fFeeds[size_t(g)];
        if (!f.used)
          continue;
        // The offset is limited by the smallest sum on either side. Sides of (100, -60) and (80,
        // -30) give a basis of 30, and at a ratio of 0.5 the total rises by 30 * 2 * 0.5 = 30.
        double basis = 1e300;
        for (const auto& [pos, neg] : f.side)
          basis = std::min(basis, std::min(std::abs(pos), std::abs(neg)));
        total += basis * 2 * fGroups[size_t(g)].ratio;
        if (const int p = fGroups[size_t(g)].parent; p >= 0) {
          Feed& parent = fFeeds[size_t(p)];
          parent.used = true;
          // The parent receives each side's net amount, here 100 - 60 = 40 and 80 - 30 = 50.
          for (int k = 0; k < 2; ++k)
            Add(parent.side[size_t(k)], std::abs(f.side[size_t(k)].first) - std::abs(f.side[size_t(k)].second));
        }
      }
    }
    return total;
  }

private:
  struct Asset
  {
    bool base, currency, accepted;
    double percent, central, k;
    int group, title;
    std::vector<Level> price;
    std::vector<std::vector<Level>> ladders;  // by date index; empty when none
    std::vector<double> correction;           // central rate of the ladder's first level
  };
  struct Group
  {
    QString code;
    double ratio;
    int parent, depth;
  };
  struct Slot
  {
    bool used = false;
    double collateral = 0;
    std::array<double, 8> pending{};  // trades and the order legs each scenario takes
    std::vector<double> forecast;     // scenario * dates + date
  };
  struct Scenario
  {
    double assetValue, market, spread, percent;
  };
  struct Feed
  {
    bool used = false;
    // Each side holds the sum of its positive amounts first and of the others second, as Add sorts
    // them.
    std::array<std::pair<double, double>, 2> side{};
  };

  int AccountOf(const QString& code)
  {
    for (size_t i = 0; i < fAccounts.size(); ++i)
      if (fAccounts[i] == code)
        return int(i);
    fAccounts.push_back(code);
    return int(fAccounts.size() - 1);
  }
  int AssetOf(const QString& code) const { return int(std::find(fCodes.begin(), fCodes.end(), code) - fCodes.begin()); }
  // Dates are numbered in ascending order, as the oracle sums them; a date
  // new to the evaluator renumbers the later ones, so convert every book
  // before evaluating any.
  int DayOf(int days)
  {
    auto it = std::lower_bound(fDays.begin(), fDays.end(), days);
    if (it == fDays.end() || *it != days) {
      it = fDays.insert(it, days);
      Ladders();
    }
    return int(it - fDays.begin());
  }
  // Ladders are stored by date number, so each new date means rebuilding them all. Assets must
  // stay in the market's order, and every ladder needs at least one level.
  void Ladders()
  {
    for (size_t i = 0; i < fAssets.size(); ++i) {
      Asset& x = fAssets[i];
      x.ladders.assign(fDays.size(), {});
      x.correction.assign(fDays.size(), 0.0);
      for (const auto& [days, levels] : fMarket.assets[i].percent_) {
        const size_t d = size_t(std::lower_bound(fDays.begin(), fDays.end(), days) - fDays.begin());
        x.ladders[d] = levels;
        x.correction[d] = levels.front().central;
      }
    }
  }

  Slot& Place(int account, int asset)
  {
    // Currency positions of all accounts are pooled under account 0; other assets stay with their
    // own account.
    const int booking = fAssets[size_t(asset)].currency ? 0 : account;
    Slot& s = fSlots[size_t(booking) * fAssets.size() + size_t(asset)];
    s.used = true;
    return s;
  }

  static void Add(std::pair<double, double>& state, double v) { (v > 0 ? state.first : state.second) += v; }

  double Price(const Asset& a, int day, double k) const
  {
    double c = a.central * k;
    if (size_t(day) < fDays.size() && fDays[size_t(day)] > 0 && !a.ladders[size_t(day)].empty())
      c += a.correction[size_t(day)] * k;
    return c;
  }

  void Leg(Slot& s, int asset, int other, int day, double delta, bool cc, double& value) const
  {
    if (delta == 0)
      return;
    const Asset& a = fAssets[size_t(asset)];
    // The discount is rounded to four decimals, so 87.65432 percent becomes 0.8765. Orders with cc
    // set are valued in full.
    const double k = (!cc && a.percent < 100) ? std::nearbyint(a.percent / 100 * 10000) / 10000 : 1;
    value += a.base ? delta : delta * Price(a, day, k);
    const bool sell = delta < 0;
    const size_t nDays = fDays.size();
    if (a.title != asset || (asset == fEur && fUsd >= 0)) {
      // A leg of the shared EUR/USD compound: three bits pick the sides.
      const bool eur = asset == fEur;
      const bool counter = other == (eur ? fUsd : fEur);
      for (int i = 0; i < 8; ++i) {
        const bool b0 = i & 1, b1 = i & 2, b2 = i & 4;
        // Bit 0 is the side of EUR against USD, bit 1 that of EUR and bit 2 that of USD against
        // anything else. USD reads bit 0 inverted, so both legs of a EUR/USD order fall into the
        // same four scenarios.
        const bool scenarioSells = eur ? (counter ? b0 : b1) : (counter ? !b0 : b2);
        if (scenarioSells == sell) {
          s.pending[size_t(i)] += delta;
          s.forecast[size_t(i) * nDays + size_t(day)] += delta;
        }
      }
    } else {
      const size_t i = sell ? 1 : 0;
      s.pending[i] += delta;
      s.forecast[i * nDays + size_t(day)] += delta;
    }
  }

  Scenario Evaluate(const Slot& s, const Asset& a, int i) const
  {
    const double pending = s.pending[size_t(i)];
    const double coll = s.collateral;
    double fixedAsset = coll;
    double fixedNetto = coll + pending;
    // Only collateral left over after pending sales is cut. With 100 held, 30 being sold and 50
    // percent accepted, 70 is left over and 50 of it kept, so the asset counts 100 - 70 + 50 = 80
    // and the net position is 50. Negative collateral is never reduced.
    if (fixedNetto > 0 && (!a.accepted || a.percent < 100)) {
      const double covered = std::min(fixedNetto, coll);
      const double keep = a.accepted ? std::clamp(coll * a.percent / 100, 0.0, std::max(covered, 0.0)) : 0;
      fixedAsset = coll - std::max(covered, 0.0) + keep;
      fixedNetto = fixedAsset + pending;
    }
    Scenario sc{};
    sc.assetValue = a.base ? fixedAsset : fixedAsset * a.central;
    // The base currency carries no price risk, so its risk fields stay at zero.
    if (a.base)
      return sc;
    const double k = a.k;
    PriceRisk(a.price, fixedNetto, k, sc.market, sc.spread);
    const size_t nDays = fDays.size();
    for (size_t d = 0; d < nDays; ++d) {
      const double units = s.forecast[size_t(i) * nDays + d];
      if (fDays[d] <= 0 || units == 0 || a.ladders[d].empty())
        continue;
      const double sign = units > 0 ? 1 : -1;
      // Each date is walked on its own, and long and short dates enter with opposite signs; Limit
      // takes the absolute value of the sum.
      sc.percent += sign * Walk(a.ladders[d], std::abs(units), [&](const Level& l) {
                      return units > 0 ? (l.central - l.low) * k : (l.high - l.central) * k;
                    });
    }
    return sc;
  }

  std::vector<QString> fAccounts, fCodes;
  std::vector<Asset> fAssets;
  std::vector<Group> fGroups;
  std::vector<int> fGroupOrder;
  std::vector<int> fDays;
  std::vector<Slot> fSlots;
  std::vector<Feed> fFeeds;
  // Held by reference and read again whenever a date is added, so the market must outlive the
  // evaluator.
  const Market& fMarket;
  int fEur, fUsd;
  double fEurUsdRatio = 0;
};

}  // namespace RiskTyped
