#include "krTestPrint.h"

#include "krRFSFormat.h"
#include "krRFSValidator.h"
#include "krTestScopes.h"
#include "qwParams.h"

#include <gtest/gtest.h>

namespace {

// A validation manager whose conditions every value breaks; the warnings it is asked are noted and refused
// unless the parameter is let through.
class RfsValidators : public ::testing::Test
{
protected:
  void SetUp() override
  {
    for (const char* p : {"PRICE", "QTY", "AMOUNT", "VALUE"})
      fManager.AddCondition({QString(), QLatin1String(p), QStringLiteral("MAX"), TFixed(0), TFixed(0)});
    fManager.OnParameterValidationWarning = [this](TValidationManager*, TValidationWarningInfo& info) {
      fAsked << info.ParamName + QLatin1Char('=') + info.Value.ToString();
      return fLetThrough.contains(info.ParamName) ? kValidationAccepted : mrNo;
    };
  }

  TScopedLayerOptions fOptions;
  TValidationManager fManager;
  QStringList fAsked;
  QStringList fLetThrough;
};

}  // namespace

// Guards: a validator checking what its transaction does not carry (the price of a request, the quantity of a
// take), skipping a price of a quote, checking the value while quotes' values are off, or going on after a refusal.
TEST_F(RfsValidators, EachTransactionChecksItsOwnParametersInOrder)
{
  TAuctionStartValidator start;
  TAuctionTakeValidator take;
  TQuotePlaceValidator place;
  const struct
  {
    const char* Name;
    TTransactionValidator* Validator;
    const char* Params;
    bool CheckValue;
    const char* LetThrough;  // parameters accepted when asked
    const char* Asked;
    bool Accepted;
  } cases[] = {
      {"start: quantity and amount", &start, "QUANTITY=5;PRICE=7", true, "QTY,AMOUNT", "QTY=5|AMOUNT=5", true},
      {"start: stops at QTY", &start, "QUANTITY=5", false, "", "QTY=5", false},
      {"take: the price alone", &take, "PRICE=7;QUANTITY=5", false, "PRICE", "PRICE=7", true},
      {"take: and the value", &take, "PRICE=7;QUANTITY=5", true, "PRICE,VALUE", "PRICE=7|VALUE=35", true},
      {"quote: both prices, quantity", &place, "BUYPRICE=6;SELLPRICE=8;QUANTITY=5", false, "PRICE,QTY,AMOUNT",
       "PRICE=6|PRICE=8|QTY=5|AMOUNT=5", true},
      {"quote: each side's value", &place, "BUYPRICE=6;SELLPRICE=8;QUANTITY=5", true, "PRICE,QTY,AMOUNT,VALUE",
       "PRICE=6|PRICE=8|QTY=5|AMOUNT=5|VALUE=30|VALUE=40", true},
      {"quote: a buy price only", &place, "BUYPRICE=6;QUANTITY=5", true, "PRICE,QTY,AMOUNT,VALUE",
       "PRICE=6|QTY=5|AMOUNT=5|VALUE=30", true},
      {"quote: a refused bid stops", &place, "BUYPRICE=6;SELLPRICE=8;QUANTITY=5", true, "", "PRICE=6", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    fAsked.clear();
    fLetThrough = QString::fromLatin1(c.LetThrough).split(QLatin1Char(','), Qt::SkipEmptyParts);
    fOptions.Change([&](TLayerOptions& o) { o.ValidateValueForQuotesAndNegdeals = c.CheckValue; });
    TKelParams params = StrToKelParams(QLatin1String(c.Params));
    const int r = c.Validator->Validate(&fManager, QStringLiteral("X"), params, vmdDialog);
    EXPECT_EQ(fAsked.join(QLatin1Char('|')), QLatin1String(c.Asked));
    EXPECT_EQ(r == kValidationAccepted, c.Accepted) << r;
  }
}

// Guards: a status drawn with another status's image (a finished auction looking live) or a letter outside the
// tables drawing one.
TEST(RfsStatusImages, AuctionAndQuoteStatusesByLetter)
{
  const struct
  {
    char Status;
    int Auction;
    int Quote;
  } cases[] = {{'A', 2, -1}, {'O', -1, 2}, {'M', 3, -1}, {'B', -1, 3}, {'S', -1, 3}, {'C', 4, 4},   {'F', 4, 4},
               {'R', 4, 4},  {'E', -1, 4}, {'W', -1, 4}, {'V', 5, 5},  {'H', -1, 5}, {'X', -1, -1}, {' ', -1, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Status);
    EXPECT_EQ(TAuctionStatusRenderer::ImageOf(QLatin1Char(c.Status)), c.Auction);
    EXPECT_EQ(TQuoteStatusRenderer::ImageOf(QLatin1Char(c.Status)), c.Quote);
  }
  EXPECT_EQ(TAuctionStatusRenderer::ImageOf(QChar()), -1);
}

// Guards: the package's renderers missing under the names its columns use, registered twice over, or left behind
// once the package has gone.
TEST(RfsStatusImages, RegisteredByNameWithThePackage)
{
  // The package's start-up has run: the library is linked.
  auto auction = std::dynamic_pointer_cast<TImageRenderer>(FindKelInterface(QStringLiteral("AuctionStatus")));
  ASSERT_NE(auction, nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<TAuctionStatusRenderer>(auction), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<TQuoteStatusRenderer>(FindKelInterface(QStringLiteral("rfsquotestatus"))),
            nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<TBuySellRenderer>(FindKelInterface(QStringLiteral("AuctionBuySell"))), nullptr);
  krRFSFormat::Initialization();
  EXPECT_EQ(FindKelInterface(QStringLiteral("AuctionStatus")), auction);
  krRFSFormat::Finalization();
  for (const char* name : {"AuctionStatus", "AuctionBuySell", "RfsQuoteStatus"}) {
    EXPECT_EQ(FindKelInterface(QLatin1String(name)), nullptr) << name;
  }
  krRFSFormat::Initialization();
  EXPECT_NE(FindKelInterface(QStringLiteral("AuctionStatus")), nullptr);
}
