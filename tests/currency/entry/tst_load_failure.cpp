#include "cuCalculatorDialogs.h"
#include "cuOrderDialog.h"
#include "cuTransElemCalcProvisionFrame.h"
#include "cuTransElemCommissionFrame.h"
#include "cuTransElemPriceCFrame.h"
#include "cuTransElemQtyCFrame.h"
#include "cuTransElemSecCFrame.h"
#include "krBaseBrowse.h"
#include "krBaseMainForm.h"
#include "krDialogService.h"
#include "krTestPackage.h"
#include "krTestPaths.h"
#include "krTransElemFirmBankAccFrame.h"
#include "krTransportEmbedded.h"
#include "tradesim/tsServer.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kRefusal = QStringLiteral("Positions are not available now");

TdlgTransOrder* OpenOrderDialog()
{
  for (TdlgBaseTransaction* d : TdlgBaseTransaction::OpenDialogs())
    if (auto* t = qobject_cast<TdlgTransOrder*>(d); t && t->isVisible())
      return t;
  return nullptr;
}

tradesim::Server* DemoServer()
{
  return TTransportEmbedded::ServerForMarket(krtest::SourcePath("/tradesim/markets/demo.xml"));
}

int TimesTold(const TScriptedDialogService& prompts)
{
  int told = 0;
  for (const TPromptRecord& p : prompts.Prompts())
    told += p.Text.contains(kRefusal);
  return told;
}

// Lets idle passes run, so a frame that would tell the refusal again has the chance to.
void RunIdlePasses(TTestPackage& package)
{
  package.Settle();
  for (int i = 0; i < 20; ++i)
    QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The real terminal on the demo market, its prompts scripted, and the simulator behind it.
struct LoadFailure : ::testing::Test
{
  TScriptedDialogService prompts;
  std::unique_ptr<TTestPackage> package;
  tradesim::Server* sim = nullptr;
  LoadFailure() { SetDialogService(&prompts); }
  ~LoadFailure() override
  {
    package.reset();
    SetDialogService(nullptr);
  }
  void Start(const QString& user)
  {
    package = std::make_unique<TTestPackage>();
    ASSERT_TRUE(package->Started());
    ASSERT_TRUE(package->Login(user));
    sim = DemoServer();
    ASSERT_NE(sim, nullptr);
  }
};

}  // namespace

// Guards the waiting texts of the order dialog: a POSITIONS load the trading
// system refuses is said once with its text and the waiting text goes; the
// next request loads again and shows its figure. Each case has a dialog of
// its own, so no loads of an earlier one are at hand.
TEST_F(LoadFailure, OrderDialogSaysTheRefusalOnceAndRetries)
{
  ASSERT_NO_FATAL_FAILURE(Start(QStringLiteral("ALPHA_TR1")));
  TfrBaseBrowse* secs = package->Open(QStringLiteral("Secs"));
  ASSERT_NE(secs, nullptr);
  const TKelRecord row = secs->Table()->FindKey({QStringLiteral("XOMB"), QStringLiteral("USD000UTSTOM")});
  ASSERT_TRUE(row.IsValid());
  const QString calculating = TranslateConst(QStringLiteral("CalcLoadingPrompt"));

  struct Case
  {
    const char* Name;
    QToolButton* (*Button)(TdlgTransOrder*);
    QLabel* (*Figure)(TdlgTransOrder*);
  } cases[] = {
      {"maximum quantity", [](TdlgTransOrder* d) { return d->OrderFrames().frmQty->CalcMaxQty(); },
       [](TdlgTransOrder* d) { return d->OrderFrames().frmQty->MaxQty(); }},
      {"single limit", [](TdlgTransOrder* d) { return d->OrderFrames().frmCommission->CalcCommission(); },
       [](TdlgTransOrder* d) { return d->OrderFrames().frmCommission->lbLimitDelta(); }},
      {"limit after the order", [](TdlgTransOrder* d) { return d->OrderFrames().frmCommission->CalcCommission(); },
       [](TdlgTransOrder* d) { return d->OrderFrames().frmCommission->lbLimitAfter(); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.Name);
    ASSERT_TRUE(secs->SetFocusedHandle(row.Handle()));
    ASSERT_TRUE(package->Main()->FindAction(QStringLiteral("OrderFromMenu"))->ExecuteAction(secs));
    ASSERT_TRUE(TTestPackage::WaitFor([] { return OpenOrderDialog() != nullptr; }, 10000));
    QPointer<TdlgTransOrder> dlg = OpenOrderDialog();
    ASSERT_NE(dlg->OrderFrames().frmCommission, nullptr);
    package->Settle();
    dlg->OrderFrames().frmQty->SetValue(1);
    dlg->OrderFrames().frmPrice->SetValue(91.25);
    package->Settle();
    QToolButton* button = k.Button(dlg);
    QLabel* figure = k.Figure(dlg);
    ASSERT_TRUE(TTestPackage::WaitFor([&] { return button->isEnabled(); }, 10000));

    prompts.Clear();
    sim->failNextLoadOf(QStringLiteral("POSITIONS"), 5, kRefusal);
    button->click();
    ASSERT_TRUE(TTestPackage::WaitFor([&] { return TimesTold(prompts) > 0; }, 10000));
    RunIdlePasses(*package);
    EXPECT_EQ(TimesTold(prompts), 1);
    EXPECT_FALSE(figure->isVisible() && figure->text() == calculating);
    // Asked again, it loads again and shows a figure.
    prompts.Clear();
    button->click();
    ASSERT_TRUE(TTestPackage::WaitFor(
        [&] { return figure->isVisible() && !figure->text().isEmpty() && figure->text() != calculating; }, 10000));
    EXPECT_NE(figure->text(), QStringLiteral("-"));
    EXPECT_TRUE(prompts.Prompts().isEmpty());
    dlg->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(TTestPackage::WaitFor([&] { return dlg.isNull(); }, 10000));
  }
}

// Guards the calculators' firm and settlement-account selector: a refused
// POSITIONS load is said once, "loading..." goes, and choosing the firm again
// loads again and lists its accounts.
TEST_F(LoadFailure, FirmSelectorSaysTheRefusalOnceAndAFirmChangeRetries)
{
  ASSERT_NO_FATAL_FAILURE(Start(QStringLiteral("CLEARADMIN")));
  auto* d = package->OpenDialog<TdlgDisplayUTL>(QStringLiteral("DisplayUTL"));
  ASSERT_NE(d, nullptr);
  TfrmTransElemFirmBankAcc* frame = d->frmFirmBankAcc();

  sim->failNextLoadOf(QStringLiteral("POSITIONS"), 5, kRefusal);
  frame->SetFirmID(QStringLiteral("MB0001"));
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return TimesTold(prompts) > 0; }, 10000));
  RunIdlePasses(*package);
  EXPECT_EQ(TimesTold(prompts), 1);
  EXPECT_TRUE(frame->lcBankAcc()->placeholderText().isEmpty());
  EXPECT_FALSE(frame->IsReady(true));

  prompts.Clear();
  frame->SetFirmID(QStringLiteral("MB0002"));
  frame->SetFirmID(QStringLiteral("MB0001"));
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return !frame->BankAccID().isEmpty(); }, 10000));
  EXPECT_TRUE(frame->IsReady(true));
  EXPECT_TRUE(prompts.Prompts().isEmpty());
  d->close();
}
