#include "cuOrderDialog.h"
#include "entryDialogs.h"
#include "cuTransElemFrames.h"
#include "krBaseBrowse.h"
#include "krBaseMainForm.h"
#include "krDialogService.h"
#include "krTestPackage.h"
#include "krTransportEmbedded.h"
#include "tradesim/tsServer.h"

#include <QApplication>
#include <QLabel>
#include <QToolButton>
#include <gtest/gtest.h>

// Guards the waiting texts of the order dialog: a position load the trading
// system refuses is said once with its text and the waiting text goes; the
// next request loads again and shows its figure.
TEST(LoadFailure, OrderDialogSaysTheRefusalOnceAndRetries)
{
  TScriptedDialogService prompts;
  SetDialogService(&prompts);
  {
    TTestPackage package;
    ASSERT_TRUE(package.Started());
    ASSERT_TRUE(package.Login(QStringLiteral("ALPHA_TR1")));
    tradesim::Server* sim =
        TTransportEmbedded::ServerForMarket(QStringLiteral(KR_SOURCE_DIR "/tradesim/markets/demo.xml"));
    ASSERT_NE(sim, nullptr);
    TfrBaseBrowse* secs = package.Open(QStringLiteral("Secs"));
    ASSERT_NE(secs, nullptr);
    const TKelRecord row = secs->Table()->FindKey({QStringLiteral("XOMB"), QStringLiteral("USD000UTSTOM")});
    ASSERT_TRUE(row.IsValid());
    ASSERT_TRUE(secs->SetFocusedHandle(row.Handle()));
    ASSERT_TRUE(package.Main()->FindAction(QStringLiteral("OrderFromMenu"))->ExecuteAction(secs));
    ASSERT_TRUE(TTestPackage::WaitFor([] { return OpenDialog<TdlgTransOrder>() != nullptr; }, 10000));
    TdlgTransOrder* dlg = OpenDialog<TdlgTransOrder>();
    package.Settle();
    dlg->OrderFrames().frmQty->SetValue(1);
    dlg->OrderFrames().frmPrice->SetValue(91.25);
    package.Settle();

    TfrmTransElemQtyC* qty = dlg->OrderFrames().frmQty;
    struct Case
    {
      const char* Name;
      QToolButton* Button;
      QLabel* Figure;
    } cases[] = {{"maximum quantity", qty->CalcMaxQty(), qty->MaxQty()}};
    for (const Case& k : cases) {
      SCOPED_TRACE(k.Name);
      // The button is offered once the dialog knows what it can calculate.
      ASSERT_TRUE(TTestPackage::WaitFor([&] { return k.Button->isEnabled(); }, 10000));
      prompts.Clear();
      sim->failNextReply(5, QStringLiteral("Positions are not available now"));
      k.Button->click();
      package.Settle();
      for (int i = 0; i < 20; ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
      int told = 0;
      for (const TPromptRecord& p : prompts.Prompts())
        told += p.Text.contains(QStringLiteral("Positions are not available now"));
      EXPECT_EQ(told, 1);
      EXPECT_FALSE(k.Figure->isVisible() && k.Figure->text() == QStringLiteral("calculating..."));
      // Asked again, it loads again and shows a figure.
      prompts.Clear();
      k.Button->click();
      package.Settle();
      ASSERT_TRUE(TTestPackage::WaitFor(
          [&] { return k.Figure->isVisible() && k.Figure->text() != QStringLiteral("calculating..."); }, 5000));
      EXPECT_FALSE(k.Figure->text().isEmpty());
      EXPECT_TRUE(prompts.Prompts().isEmpty());
    }
    dlg->close();
  }
  SetDialogService(nullptr);
}
