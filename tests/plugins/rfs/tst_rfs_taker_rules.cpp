#include "krTestPrint.h"

#include "krRFSBaseActionFrame.h"
#include "krRFSSessionFrame.h"
#include "krRFSTakerFrame.h"

#include <gtest/gtest.h>

namespace {

struct TAmountCase
{
  const char* Text;  // as typed, with '.' and ',' as they are typed
  bool Valid;
  qint64 Quantity;     // with the rules' security (0 when not valid)
  const char* Normal;  // the normal form, '.' standing for the locale's decimal separator
};

// A spot pair of lot 1000, minimum 0 (so the lot is the minimum).
const TRfsAmountRules kSpot{true, 1000, 1000, false, false};
const TRfsAmountRules kLotOne{true, 1, 1, false, false};
const TRfsAmountRules kOunce{true, 1, 1, true, true};
const TRfsAmountRules kGrams{true, 1, 1, false, true};

class RfsAmounts : public ::testing::TestWithParam<QLocale::Language>
{
};

}  // namespace

// Guards the amount box: a typed amount read with the wrong scale (a plain decimal not in millions, a comma not a
// decimal separator), an amount outside the limits or off the lot accepted, or a normal form the box could not read
// again, in a locale with a decimal point and in one with a decimal comma.
TEST_P(RfsAmounts, ReadsScalesAndLimits)
{
  const QLocale locale(GetParam());
  const QString d = locale.decimalPoint();
  const struct
  {
    TRfsAmountRules Rules;
    TAmountCase Case;
  } cases[] = {
      {kSpot, {"5M", true, 5000000, "5M"}},
      {kSpot, {"1,5m", true, 1500000, "1.5M"}},
      {kSpot, {"2.5", true, 2500000, "2.5M"}},
      {kSpot, {"500k", true, 500000, "500K"}},
      {kSpot, {"12,500", true, 12500000, "12.5M"}},
      {kSpot, {"5 000 000", true, 5000000, "5M"}},
      {kLotOne, {"1.5K", true, 1500, "1.5K"}},
      {kSpot, {"750", false, 0, ""}},  // below the lot
      {kLotOne, {"750", true, 750, "0.75K"}},
      {kSpot, {"1.2345678M", false, 0, ""}},
      {kSpot, {"1.2345K", false, 0, ""}},
      {kSpot, {"10000001000", false, 0, ""}},  // above 10^10
      {kLotOne, {"10000000001", false, 0, ""}},
      {kLotOne, {"10000000000", true, 10000000000LL, "10000M"}},
      {kSpot, {"1500", false, 0, ""}},  // off the lot
      {kSpot, {"5x", false, 0, ""}},
      {kSpot, {"", false, 0, ""}},
      {kSpot, {"-5M", false, 0, ""}},
      {kSpot, {"5\u043C", true, 5000000, "5M"}},
      {kOunce, {"10 oz", true, 10, "10 oz"}},
      {kOunce, {"10OZ", true, 10, "10 oz"}},
      {kOunce, {"10", true, 10, "10 oz"}},
      {kOunce, {"10.5", false, 0, ""}},
      // The normal form of a metal amount is the list's own ("10 000 g").
      {kGrams, {"10 000 g", true, 10000, "10 000 g"}},
      {kGrams, {"1625000", true, 1625000, "1 625 000 g"}},
      {kGrams, {"500g", true, 500, "500 g"}},
      {{true, 0, 1, false, false}, {"5M", false, 0, ""}},  // no lot: no amount is countable in lots
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case.Text);
    QString text = QString::fromUtf8(c.Case.Text);
    qint64 quantity = -1;
    const bool valid = RfsStrToQuantity(text, quantity, c.Rules, locale);
    EXPECT_EQ(valid, c.Case.Valid);
    if (valid) {
      EXPECT_EQ(quantity, c.Case.Quantity);
      EXPECT_EQ(text, QString::fromUtf8(c.Case.Normal).replace(QLatin1Char('.'), d));
      // The normal form reads back as the same amount.
      qint64 again = 0;
      EXPECT_TRUE(RfsStrToQuantity(text, again, c.Rules, locale));
      EXPECT_EQ(again, quantity);
    }
  }
  // Without a security the text is only parsed.
  QString text = QStringLiteral("5M");
  qint64 quantity = -1;
  EXPECT_TRUE(RfsStrToQuantity(text, quantity, TRfsAmountRules{}, locale));
  EXPECT_EQ(quantity, 0);
}

INSTANTIATE_TEST_SUITE_P(Locales, RfsAmounts, ::testing::Values(QLocale::English, QLocale::German),
                         [](const ::testing::TestParamInfo<QLocale::Language>& p) {
                           return p.param == QLocale::English ? std::string("Point") : std::string("Comma");
                         });

// Guards: the auction number read from a reply's other digits, or a reply without one taken for an auction.
TEST(RfsTakerRules, AuctionNumberAfterTheHash)
{
  const struct
  {
    const char* Reply;
    qint64 Id;
  } cases[] = {{"Request for Stream #17 started", 17},
               {"Request for Stream #4294967301 started", 4294967301LL},
               {"2 requests, #5 and #6", 5},
               {"started", 0},
               {"# started", 0},
               {"", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Reply);
    EXPECT_EQ(RfsAuctionNumber(QLatin1String(c.Reply)), c.Id);
  }
}

// Guards the amounts offered: a pair's own list lost, or ounces and swaps offered the spot list.
TEST(RfsTakerRules, AmountListsByPair)
{
  EXPECT_EQ(RfsPairAmounts(QStringLiteral("KZT/RUB"), false, false).join(','), QStringLiteral("100M,200M,500M,1000M"));
  EXPECT_EQ(RfsPairAmounts(QStringLiteral("GLD/RUB"), false, false).value(0), QStringLiteral("10 000 g"));
  EXPECT_EQ(RfsPairAmounts(QStringLiteral("XAU/RUB"), true, false).value(0), QStringLiteral("10 oz"));
  EXPECT_EQ(RfsPairAmounts(QStringLiteral("USD/RUB"), false, true).value(0), QStringLiteral("100K"));
  EXPECT_EQ(RfsPairAmounts(QStringLiteral("USD/RUB"), false, false).join(','), QStringLiteral("5M,10M,20M,50M"));
}

// Guards the taker's enabling: parameters editable during an auction, a take offered to the staff, against the
// requested side, while busy or while a local status is pending, or a request offered without what it needs.
TEST(RfsTakerRules, EnableTable)
{
  TRfsTakerState idle;
  idle.Connected = idle.HasSecurity = idle.HasAccount = idle.AmountValid = true;
  const struct
  {
    const char* Name;
    std::function<void(TRfsTakerState&)> Set;
    const char* Expected;  // Parameters, Client, Sides, Anonymous, TakeBuy, TakeSell, StartStop
  } cases[] = {
      {"idle", [](TRfsTakerState&) {}, "1111001"},
      {"makler idle", [](TRfsTakerState& s) { s.Makler = true; }, "1010001"},
      {"outside maker", [](TRfsTakerState& s) { s.ExtMaker = true; }, "1100001"},
      {"following both", [](TRfsTakerState& s) { s.Following = true; }, "0000111"},
      {"following a buy",
       [](TRfsTakerState& s) {
         s.Following = true;
         s.Direction = QLatin1Char('B');
       },
       "0000101"},
      {"following a sell",
       [](TRfsTakerState& s) {
         s.Following = true;
         s.Direction = QLatin1Char('S');
       },
       "0000011"},
      {"makler following",
       [](TRfsTakerState& s) {
         s.Following = true;
         s.Makler = true;
       },
       "0000001"},
      {"changing",
       [](TRfsTakerState& s) {
         s.Following = true;
         s.Changing = true;
       },
       "0000001"},
      {"busy",
       [](TRfsTakerState& s) {
         s.Following = true;
         s.Busy = true;
       },
       "0000000"},
      {"bad amount", [](TRfsTakerState& s) { s.AmountValid = false; }, "1111000"},
      {"no account", [](TRfsTakerState& s) { s.HasAccount = false; }, "1111000"},
      {"offline", [](TRfsTakerState& s) { s.Connected = false; }, "1111000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TRfsTakerState s = idle;
    c.Set(s);
    const TRfsTakerEnables e = RfsTakerEnables(s);
    QString got;
    for (bool b :
         {e.Parameters, e.ClientAndComment, e.SidesAndFullAmount, e.Anonymous, e.TakeBuy, e.TakeSell, e.StartStop})
      got += b ? QLatin1Char('1') : QLatin1Char('0');
    EXPECT_EQ(got, QLatin1String(c.Expected));
  }
}

// Guards the strip's bar: the time left rounded the wrong way, or a bar past its ends.
TEST(RfsTakerRules, ProgressOfTheStrip)
{
  const struct
  {
    int Maximum;
    qint64 LeftMs;
    int Position;
  } cases[] = {{60, 30400, 30}, {60, 30600, 29}, {60, 30500, 30}, {60, 60000, 0},
               {60, 0, 60},     {60, -500, 60},  {60, 90000, 0},  {0, 1000, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.LeftMs);
    EXPECT_EQ(RfsProgressPosition(c.Maximum, c.LeftMs), c.Position);
  }
}

// Guards the drawn price: the two enlarged digits not the ones after the locale's decimal separator (two further
// for a swap), a price without a separator split anyway, in a point and in a comma locale.
TEST(RfsTakerRules, PriceSplitsAroundTheDecimalSeparator)
{
  for (const QLocale::Language language : {QLocale::English, QLocale::German}) {
    const QLocale locale(language);
    const QString d = locale.decimalPoint();
    SCOPED_TRACE(d.toStdString());
    const struct
    {
      const char* Text;  // '.' stands for the locale's separator
      bool Swap;
      const char *Head, *Big, *Tail;
    } cases[] = {{"64.9815", false, "64.", "98", "15"},
                 {"0.012345", true, "0.01", "23", "45"},
                 {"91.5", false, "91.", "5", ""},
                 {"6415", false, "6415", "", ""},
                 {"", false, "", "", ""}};
    for (const auto& c : cases) {
      SCOPED_TRACE(c.Text);
      const QString text = QString::fromLatin1(c.Text).replace(QLatin1Char('.'), d);
      const TRfsPricePieces p = RfsSplitPrice(text, c.Swap, locale);
      EXPECT_EQ(p.Head, QString::fromLatin1(c.Head).replace(QLatin1Char('.'), d));
      EXPECT_EQ(p.Big, QLatin1String(c.Big));
      EXPECT_EQ(p.Tail, QLatin1String(c.Tail));
    }
  }
}

// Guards the quote box: the sides sorted the wrong way, the best of a side (shown on its button) repeated, more than
// three prices written, or a side of one quote showing anything.
TEST(RfsTakerRules, QuoteBoxShowsTheSecondToFourthBest)
{
  const auto fixed = [](std::initializer_list<const char*> texts) {
    QList<TFixed> out;
    for (const char* t : texts)
      out << TFixed::FromString(QLatin1String(t));
    return out;
  };
  EXPECT_EQ(RfsQuoteBoxPrices(fixed({"64.1", "64.5", "64.3", "64.4", "64.2"}), true), fixed({"64.4", "64.3", "64.2"}));
  EXPECT_EQ(RfsQuoteBoxPrices(fixed({"64.9", "64.6", "64.8", "64.7", "65"}), false), fixed({"64.7", "64.8", "64.9"}));
  EXPECT_EQ(RfsQuoteBoxPrices(fixed({"64.1"}), true), QList<TFixed>());
  EXPECT_EQ(RfsQuoteBoxPrices(fixed({"64.1", "64.2"}), false), fixed({"64.2"}));
  EXPECT_EQ(RfsQuoteBoxPrices({}, true), QList<TFixed>());
}

// Guards the status plate: an active auction plated, another status left with the take buttons, the deal line
// missing after the own take or shown after another's end, an outside maker's pending take ending the following
// (or a final status keeping it), and a lost connection not told.
TEST(RfsTakerRules, PlateAndFollowingPerStatus)
{
  const QString drop = QStringLiteral("RFS service is temporarily unavailable");
  const struct
  {
    bool Connected;
    char Status;
    const char* DealFormat;
    bool Plate;
    const char* Text;
    bool Following;
  } cases[] = {
      {true, 'A', "You buy at %s", false, "", true},
      {true, 'M', "You buy at %s", true, "(status)\r\nYou buy at 91.5", false},
      {true, 'M', "", true, "(status)", false},  // taken by a staff member or before this frame followed it
      {true, 'C', "You buy at %s", true, "(status)", false},
      {true, 'F', "", true, "(status)", false},
      {true, 'V', "", true, "(status)", true},
      {true, 'b', "You sell at %s", true, "(status)", true},
      {true, 's', "You buy at %s", true, "(status)", true},
      {false, 'A', "", true, "RFS service is temporarily unavailable", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(1, c.Status) + (c.Connected ? " online" : " offline"));
    const TRfsTakerPlate p = RfsTakerPlate(c.Connected, QLatin1Char(c.Status), QStringLiteral("(status)"),
                                           QLatin1String(c.DealFormat), QStringLiteral("91.5"), drop);
    EXPECT_EQ(p.Plate, c.Plate);
    if (c.Plate) {
      EXPECT_EQ(p.Text, QLatin1String(c.Text));
    }
    EXPECT_EQ(p.Following, c.Following);
  }
}

// Guards the count of transactions in flight: a second overlapping transaction taking over the kind of the first,
// the frame idle while one is still out, a reply more than was sent making the count negative.
TEST(RfsTakerRules, OverlappingTransactionsKeepTheFrameBusyToTheLast)
{
  TfrRfsBaseAction frame;
  frame.BeginTransaction(TfrRfsBaseAction::ktStart);
  frame.BeginTransaction(TfrRfsBaseAction::ktTake);
  EXPECT_EQ(frame.TransCount(), 2);
  EXPECT_EQ(frame.Transaction(), TfrRfsBaseAction::ktStart);
  EXPECT_EQ(frame.cursor().shape(), Qt::BusyCursor);
  frame.EndTransaction();
  EXPECT_EQ(frame.Transaction(), TfrRfsBaseAction::ktStart);
  EXPECT_EQ(frame.cursor().shape(), Qt::BusyCursor);
  frame.EndTransaction();
  frame.EndTransaction();
  EXPECT_EQ(frame.TransCount(), 0);
  EXPECT_EQ(frame.Transaction(), TfrRfsBaseAction::ktIdle);
  EXPECT_NE(frame.cursor().shape(), Qt::BusyCursor);
  frame.BeginTransaction(TfrRfsBaseAction::ktStop);
  EXPECT_EQ(frame.Transaction(), TfrRfsBaseAction::ktStop);
  frame.EndTransaction();
}
