#include "krBuySellDialog.h"
#include "mainWindowFixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

struct DialogOptions : TMainWindowTest
{
};

// Guards the option word of the entry dialogs: the entries that move two positions (a swap order, complex deals,
// transfers, a risk transfer) say so, the plain order and deals do not.
TEST_F(DialogOptions, EntriesOfTwoPositionsSayTheyAre)
{
  const struct
  {
    const char* dialog;
    bool twoPositions;
  } cases[] = {
      {"TdlgTransOrder", false},       {"TdlgTransOrderSwap", true},       {"TdlgTransNegdeal", false},
      {"TdlgTransNegdealSwap", false}, {"TdlgTransNegdealComplex", true},  {"TdlgTransNegdealSwapComplex", true},
      {"TdlgTransTransfer", true},     {"TdlgTransTransferComplex", true}, {"TdlgTransRiskTransfer", true},
  };
  Start(QStringLiteral("ALPHA_TR1"));
  ASSERT_FALSE(HasFatalFailure());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dialog);
    std::unique_ptr<TdlgBaseTE> d(
        TdlgBaseTE::Create(QLatin1String(c.dialog), w, w->DovrManager(), w->GetMainStore(), dmNew));
    auto* bs = qobject_cast<TdlgBaseTEBuySell*>(d.get());
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ((bs->DialogOptions() & TdlgBaseTEBuySell::dgoTwoPositions) != 0, c.twoPositions);
  }
}

}  // namespace
