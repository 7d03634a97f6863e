// Liquidation netting as the clearing administrator turns it on and off
// through the main window's action on the demo market.

#include "cuTransElemCpUserAliasFrame.h"
#include "cuTransElemCuFirmFrame.h"
#include "cuTransElemIDSwitcherFrame.h"
#include "cuTransElemMemberFrame.h"
#include "krLiquidationNettingDialog.h"
#include "krScreenshot.h"
#include "krTestPackage.h"
#include "mainWindowFixture.h"
#include "qwLookup.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

struct LiqNetting : TMainWindowTest
{
  // Runs the action; answer sets the dialog up and gives its modal result.
  void Run(const std::function<int(TdlgLiquidationNetting*)>& answer)
  {
    shown = 0;
    TdlgBase::OnExecModal = [&](TdlgBase* d) {
      ++shown;
      auto* n = qobject_cast<TdlgLiquidationNetting*>(d);
      return n ? answer(n) : int(TdlgLiquidationNetting::kClose);
    };
    TKelContextAction* a = w->FindAction(QStringLiteral("LiqNetting"));
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(a->ExecuteAction(nullptr));
    TdlgBase::OnExecModal = nullptr;
  }
  int shown = 0;
};

}  // namespace

// Guards the mode's round trip: turned on for a listed member (pseudo firms
// not offered) the caption gains the member's id and name and prepared
// orders go for the central counterparty with "LN//" and the member; Close
// changes nothing; turned off, both go. A member typed that the list lacks
// is taken trimmed with no name, and a closed connection ends the mode.
TEST_F(LiqNetting, TurnsOnForAMemberAndOffAgain)
{
  Start(QStringLiteral("CLEARADMIN"));
  const QString plain = w->windowTitle();
  Run([](TdlgLiquidationNetting* d) {
    d->show();
    bool listed = false, pseudo = false;
    for (int i = 0; i < d->lcFirms()->count(); ++i) {
      listed = listed || d->lcFirms()->itemText(i).startsWith(QStringLiteral("MB0001"));
      pseudo = pseudo || d->lcFirms()->itemText(i).startsWith(QStringLiteral("*"));
    }
    EXPECT_TRUE(listed);
    EXPECT_FALSE(pseudo);
    EXPECT_TRUE(d->TurnOnButton()->isVisibleTo(d));
    EXPECT_FALSE(d->TurnOffButton()->isVisibleTo(d));
    EXPECT_TRUE(d->lcFirms()->SetKeyValue(QStringLiteral("MB0001")));
    d->UpdateActions();
    EXPECT_TRUE(d->TurnOnButton()->isEnabled());
    SaveScreenshot(d, QStringLiteral("liq-netting-on"));
    return TdlgLiquidationNetting::kTurnOn;
  });
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(TdlgLiquidationNetting::LiqNettingFirmID, QStringLiteral("MB0001"));
  EXPECT_TRUE(TfrmTransElemMember::AllowMemberRepeating);
  EXPECT_EQ(w->windowTitle(), plain + QStringLiteral("  [Liquidation Netting. MB0001 Alpha Bank]"));
  TKelParams order;
  order.Put(QStringLiteral("ACCOUNT"), QStringLiteral("MB0001TA1"));
  order.Put(QStringLiteral("CLIENTCODE"), QStringLiteral("CLI1"));
  TdlgLiquidationNetting::UpdateParams(order);
  EXPECT_EQ(order.AsString(QStringLiteral("BROKERREF")), QStringLiteral("LN//MB0001"));
  EXPECT_EQ(order.AsString(QStringLiteral("USERFIRMID")), QStringLiteral("WPL000100000"));
  EXPECT_EQ(order.AsString(QStringLiteral("ACCOUNT")), QStringLiteral("WPL000199999"));
  EXPECT_TRUE(VarIsClear(order.Get(QStringLiteral("CLIENTCODE"))));

  // Close: nothing changes; the dialog shows the mode's member, locked.
  Run([](TdlgLiquidationNetting* d) {
    d->show();
    EXPECT_FALSE(d->lcFirms()->isEnabled());
    EXPECT_TRUE(d->TurnOffButton()->isVisibleTo(d));
    EXPECT_FALSE(d->TurnOnButton()->isVisibleTo(d));
    SaveScreenshot(d, QStringLiteral("liq-netting-off"));
    return TdlgLiquidationNetting::kClose;
  });
  EXPECT_EQ(TdlgLiquidationNetting::LiqNettingFirmID, QStringLiteral("MB0001"));

  Run([](TdlgLiquidationNetting*) { return TdlgLiquidationNetting::kTurnOff; });
  EXPECT_TRUE(TdlgLiquidationNetting::LiqNettingFirmID.isEmpty());
  EXPECT_FALSE(TfrmTransElemMember::AllowMemberRepeating);
  EXPECT_EQ(w->windowTitle(), plain);
  TKelParams plainOrder;
  TdlgLiquidationNetting::UpdateParams(plainOrder);
  EXPECT_TRUE(plainOrder.AsString(QStringLiteral("BROKERREF")).isEmpty());

  // A member the list lacks, typed with blanks.
  Run([](TdlgLiquidationNetting* d) {
    d->show();
    d->lcFirms()->setEditText(QStringLiteral(" MB0099 "));
    d->UpdateActions();
    EXPECT_TRUE(d->TurnOnButton()->isEnabled());
    return TdlgLiquidationNetting::kTurnOn;
  });
  EXPECT_EQ(TdlgLiquidationNetting::LiqNettingFirmID, QStringLiteral("MB0099"));
  EXPECT_TRUE(TdlgLiquidationNetting::LiqNettingFirmName.isEmpty());

  // Nothing typed: Turn On stays off.
  Run([](TdlgLiquidationNetting* d) {
    d->show();
    EXPECT_FALSE(d->TurnOnButton()->isVisibleTo(d));
    return TdlgLiquidationNetting::kTurnOff;
  });
  Run([](TdlgLiquidationNetting* d) {
    d->show();
    d->lcFirms()->setEditText(QStringLiteral("  "));
    d->UpdateActions();
    EXPECT_FALSE(d->TurnOnButton()->isEnabled());
    d->lcFirms()->setEditText(QStringLiteral("MB0002"));
    return TdlgLiquidationNetting::kTurnOn;
  });
  ASSERT_EQ(TdlgLiquidationNetting::LiqNettingFirmID, QStringLiteral("MB0002"));
  session.Cut();
  session.Settle();
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return !w->DovrManager()->IsConnected(); }));
  EXPECT_TRUE(TdlgLiquidationNetting::LiqNettingFirmID.isEmpty());
  EXPECT_FALSE(TfrmTransElemMember::AllowMemberRepeating);
}

// Guards the member's text cut to the twelve characters a typed id may have ("MB0001 - Alp"): a member chosen from
// the list shows its id and name whole, and what is typed is still held to twelve characters.
TEST_F(LiqNetting, ChosenMemberShowsWhole)
{
  Start(QStringLiteral("CLEARADMIN"));
  Run([](TdlgLiquidationNetting* d) {
    d->show();
    EXPECT_TRUE(d->lcFirms()->SetKeyValue(QStringLiteral("MB0001")));
    EXPECT_EQ(d->lcFirms()->currentText(), QStringLiteral("MB0001 - Alpha Bank"));
    EXPECT_EQ(d->FirmValue(), QStringLiteral("MB0001"));
    QLineEdit* typed = d->lcFirms()->lineEdit();
    typed->selectAll();
    QTest::keyClicks(typed, QStringLiteral("MB0002ABCDEFGH"));
    EXPECT_EQ(typed->text(), QStringLiteral("MB0002ABCDEF"));
    return TdlgLiquidationNetting::kClose;
  });
  EXPECT_EQ(shown, 1);
}
