#include "krTestPrint.h"

#include "krRFSMakerFrame.h"

#include <gtest/gtest.h>

namespace {

TFixed F(const char* text) { return TFixed::FromString(QLatin1String(text)); }

}  // namespace

// Guards the rounding of a price to the security's step: halves not away from zero, a negative value rounded the
// wrong way, or a zero step (a security without one) dividing by zero instead of leaving the price alone.
TEST(RfsMakerRules, RoundsToTheStep)
{
  const struct
  {
    const char* Price;
    const char* Step;
    const char* Rounded;
  } cases[] = {{"64.97625", "0.0025", "64.9775"},
               {"64.97624", "0.0025", "64.975"},
               {"-0.00125", "0.0025", "-0.0025"},
               {"64.9775", "0.0025", "64.9775"},
               {"64.97625", "0", "64.97625"},
               {"91.44", "0.01", "91.44"},
               {"0.004", "0.01", "0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Price) + " by " + c.Step);
    EXPECT_EQ(RfsRoundToMinStep(F(c.Price), F(c.Step)), F(c.Rounded));
  }
}

// Guards the proposed spread: a pair's own steps not searched from the largest threshold down, an amount at a
// threshold given the smaller step's spread, or a pair without a row of its own left without one.
TEST(RfsMakerRules, DefaultSpreadByPairAndAmount)
{
  const struct
  {
    const char* Pair;
    qint64 Amount;
    const char* Spread;
  } cases[] = {{"CNY/RUB", 25000000, "0.02"},  {"CNY/RUB", 9999999, "0.005"}, {"CNY/RUB", 50000000, "0.05"},
               {"USD/RUB", 10000000, "0.005"}, {"USD/RUB", 1000, "0.0025"},   {"KZT/RUB", 1000000000, "0.025"},
               {"GLD/RUB", 9999, "0.1"},       {"GLD/RUB", 50000, "0.5"},     {"", 0, "0.0025"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Pair) + " " + std::to_string(c.Amount));
    EXPECT_EQ(RfsDefaultSpread(QLatin1String(c.Pair), c.Amount), F(c.Spread));
  }
  EXPECT_EQ(RfsMiddlePrice(F("60.0000"), F("70.0001"), 4), F("65.0000"));
  EXPECT_EQ(RfsMiddlePrice(F("60"), F("61"), 0), F("60"));
}

// Guards the linked prices: the offer not following the bid, the spread going negative, a price leaving the
// limits, the unused bid not kept at the spread below the offer for a sell-only quote, an empty edit not taking
// its default, and a zero step moving or rounding anything.
TEST(RfsMakerRules, ShiftPriceKeepsTheThreeLinked)
{
  TRfsPriceState base;
  base.HasBuy = base.HasSpread = base.HasSell = true;
  base.Buy = F("64.9750");
  base.Spread = F("0.0050");
  base.Sell = F("64.9800");
  base.DefaultBuy = F("65.0000");
  base.DefaultSpread = F("0.0100");
  base.Step = F("0.0025");
  base.MinPrice = F("60");
  base.MaxPrice = F("70");
  const struct
  {
    const char* Name;
    std::function<void(TRfsPriceState&)> Setup;
    TRfsPriceEdit Edit;
    const char* Delta;
    const char *Buy, *Spread, *Sell;
  } cases[] = {
      {"bid up moves the quote", {}, rpeBuy, "0.0025", "64.9775", "0.005", "64.9825"},
      {"offer down narrows", {}, rpeSell, "-0.0025", "64.975", "0.0025", "64.9775"},
      {"offer below the bid: spread 0",
       [](TRfsPriceState& s) {
         s.Sell = F("64.9750");
         s.Spread = F("0");
       },
       rpeSell, "-0.0025", "64.975", "0", "64.975"},
      {"spread up widens", {}, rpeSpread, "0.0025", "64.975", "0.0075", "64.9825"},
      {"offer at the maximum stays there",
       [](TRfsPriceState& s) {
         s.Buy = F("69.9950");
         s.Sell = F("70");
       },
       rpeBuy, "0.0025", "69.9975", "0.0025", "70"},
      {"bid below the minimum",
       [](TRfsPriceState& s) {
         s.Buy = F("59.9");
         s.Sell = F("59.905");
       },
       rpeBuy, "0", "60", "0.005", "60.005"},
      {"sell only: the bid follows the offer", [](TRfsPriceState& s) { s.SellOnly = true; }, rpeSell, "0.0025",
       "64.9775", "0.005", "64.9825"},
      {"empty edits take the defaults", [](TRfsPriceState& s) { s.HasBuy = s.HasSpread = s.HasSell = false; }, rpeBuy,
       "0", "65", "0.01", "65.01"},
      {"typed price rounded to the step", [](TRfsPriceState& s) { s.Buy = F("64.9762"); }, rpeBuy, "0", "64.9750",
       "0.005", "64.98"},
      {"no step: nothing rounded",
       [](TRfsPriceState& s) {
         s.Step = TFixed();
         s.Buy = F("64.97621");
         s.Sell = F("64.98121");
       },
       rpeBuy, "0", "64.97621", "0.005", "64.98121"},
      {"no upper limit: no clamp",
       [](TRfsPriceState& s) {
         s.MaxPrice = TFixed();
         s.Buy = F("80");
         s.Sell = F("80.005");
       },
       rpeBuy, "0.0025", "80.0025", "0.005", "80.0075"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TRfsPriceState s = base;
    if (c.Setup)
      c.Setup(s);
    const TRfsPrices p = RfsShiftPrice(s, c.Edit, F(c.Delta));
    EXPECT_EQ(p.Buy, F(c.Buy)) << p.Buy.ToString().toStdString();
    EXPECT_EQ(p.Spread, F(c.Spread)) << p.Spread.ToString().toStdString();
    EXPECT_EQ(p.Sell, F(c.Sell)) << p.Sell.ToString().toStdString();
  }
}

// Guards what a quote sends: the side letter by the auction's direction, the only-boxes and which edits hold a
// price, and a price sent for the side a box excludes.
TEST(RfsMakerRules, QuoteSidesByDirectionBoxesAndEdits)
{
  const struct
  {
    char Direction;
    bool BuyOnly, SellOnly, BuyValid, SellValid;
    char BuySell;
    bool SendBuy, SendSell;
  } cases[] = {
      {'B', false, true, false, true, 'S', false, true},   // the taker buys: an offer only
      {'S', true, false, true, false, 'B', true, false},   // the taker sells: a bid only
      {' ', false, false, true, true, ' ', true, true},    // both sides
      {' ', true, false, true, true, 'B', true, false},    // buy only, the offer's price kept back
      {' ', false, true, true, true, 'S', false, true},    // sell only
      {' ', false, false, false, true, 'S', false, true},  // no bid typed
      {' ', false, false, true, false, 'B', true, false},  // no offer typed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(1, c.Direction) + (c.BuyOnly ? " buy-only" : "") + (c.SellOnly ? " sell-only" : "") +
                 (c.BuyValid ? " bid" : "") + (c.SellValid ? " offer" : ""));
    const TRfsQuoteSides q = RfsQuoteSides(QLatin1Char(c.Direction), c.BuyOnly, c.SellOnly, c.BuyValid, c.SellValid);
    EXPECT_EQ(q.BuySell, QLatin1Char(c.BuySell));
    EXPECT_EQ(q.SendBuy, c.SendBuy);
    EXPECT_EQ(q.SendSell, c.SendSell);
  }
  // The own quote stands in for the market's best whether or not it is the best.
  EXPECT_TRUE(RfsOwnQuoteIsBest(true, F("64.97"), true, F("64.98"), true));
  EXPECT_FALSE(RfsOwnQuoteIsBest(false, F("0"), true, F("64.98"), true));
}
