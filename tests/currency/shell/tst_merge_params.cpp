#include "krActions.h"
#include "krBaseMainForm.h"
#include "qwParams.h"

#include <gtest/gtest.h>

namespace {

// A main window whose DoMergeParams takes FIRMID itself.
class TMergingMain : public TfmBaseMain
{
public:
  void DoMergeParams(TKelParam& param, bool& merged) override
  {
    if (param.Name() == QLatin1String("FIRMID")) {
      param.SetValue(QStringLiteral("MERGED"));
      merged = true;
    }
  }
};

// Guards the hook: the main window's DoMergeParams applies to every action's
// parameters, and parameters it leaves alone still get their macros filled.
TEST(MainWindowMerge, DoMergeParamsAppliesToActionParameters)
{
  TMergingMain main;
  TKelSimpleAction action(&main);
  action.SetUnrestricted(true);
  action.SetAccessible(true);
  action.Params().Put(QStringLiteral("FIRMID"), QStringLiteral("%%FIRMID"));
  action.Params().Put(QStringLiteral("BOARD"), QStringLiteral("CETS"));
  QVariant firm, board;
  action.OnExecute = [&](TKelContextAction*, IKelContext* ctx) {
    firm = ctx->Params()->Get(QStringLiteral("FIRMID"));
    board = ctx->Params()->Get(QStringLiteral("BOARD"));
  };
  ASSERT_TRUE(action.ExecuteAction());
  EXPECT_EQ(firm.toString(), QStringLiteral("MERGED"));
  EXPECT_EQ(board.toString(), QStringLiteral("CETS"));
}

}  // namespace
