// The captions the validation settings show for what is checked and how, as
// the configuration's enumerations name them through the language resources.

#include "krEnglishCaptions.h"
#include "krTestPrint.h"
#include "krTranslator.h"

#include <gtest/gtest.h>

// Guards the English captions of the validated parameters and validation kinds: the words the user picks from.
TEST(ValidationCaptions, ParametersAndKindsReadAsTheUserKnowsThem)
{
  const TChosenLanguage english(QStringLiteral("English"));
  ASSERT_GT(english.Loaded, 0);
  Translator().SetLanguage(QStringLiteral("English"));
  const struct
  {
    const char* Key;
    const char* Caption;
  } cases[] = {{"Enum.ValParam.Price.ShortName", "Price"},
               {"Enum.ValParam.Qty.ShortName", "Lots"},
               {"Enum.ValParam.Amount.ShortName", "Amount"},
               {"Enum.ValParam.Value.ShortName", "Value"},
               {"Enum.ValParam.QtyAlgo.ShortName", "Lots TWAP"},
               {"Enum.ValParam.AmountAlgo.ShortName", "Amount TWAP"},
               {"Enum.ValParam.ValueAlgo.ShortName", "Value TWAP"},
               {"Enum.ValType.None.ShortName", "No Validation"},
               {"Enum.ValType.WAPrice.ShortName", "To WAPrice"},
               {"Enum.ValType.PrevWAPrice.ShortName", "To Prev.WAPrice"},
               {"Enum.ValType.Last.ShortName", "To Last"},
               {"Enum.ValType.BidOffer.ShortName", "To current Bid/Offer"},
               {"Enum.ValType.MktPrice.ShortName", "To Market Price"},
               {"Enum.ValType.Value.ShortName", "To Value"},
               {"Enum.ValType.ExchangeVal.ShortName", "To Exchange Value"},
               {"Enum.ValType.Range.ShortName", "Range"},
               {"Enum.ValType.Min.ShortName", "Minimum"},
               {"Enum.ValType.Max.ShortName", "Maximum"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Key);
    EXPECT_EQ(Translator().Text(QStringLiteral("config.xml"), QLatin1String(c.Key)), c.Caption);
  }
  // Every one of them has its Russian caption.
  Translator().SetLanguage(QStringLiteral("Russian"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Key);
    EXPECT_TRUE(EnglishWords(Translator().Text(QStringLiteral("config.xml"), QLatin1String(c.Key))).isEmpty());
  }
}
