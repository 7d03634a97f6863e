// The transfer, risk-transfer and withdraw-by-condition dialogs through the
// harness: the real client and the simulator on the demo market (or a
// variant of it), what each dialog sends, and what bad input leaves.

#include "cuOrderInfoDialog.h"
#include "cuPriceLimitDialog.h"
#include "cuRiskTransferDialog.h"
#include "cuTransElemCcpTradeTypeFrame.h"
#include "cuTransElemClientRefFrame.h"
#include "cuTransElemCpUserAliasFrame.h"
#include "cuTransElemCuFirmFrame.h"
#include "cuTransElemIDSwitcherFrame.h"
#include "cuTransElemMemberFrame.h"
#include "cuTransElemNegdealValueFrame.h"
#include "cuTransElemRmCheckFrame.h"
#include "cuTransferComplexDialog.h"
#include "cuTransferDialog.h"
#include "cuUserFirmJunction.h"
#include "cuWdNegdealsDialog.h"
#include "cuWdOrdersDialog.h"
#include "krAccessManager.h"
#include "krClassRegistry.h"
#include "krMultipleExecute.h"
#include "krScreenshot.h"
#include "krTestInput.h"
#include "krTestMarketVariant.h"
#include "krTestParams.h"
#include "krTestRoles.h"
#include "krTestScopes.h"
#include "krTestTerminal.h"
#include "krTransElemCondPriceFrame.h"
#include "krTransElemCpFirmFrame.h"
#include "krTransElemFirmFrame.h"
#include "krTransElemOrderValueFrame.h"
#include "krTransElemPricePMLFrame.h"
#include "krTransElemQtyAFrame.h"
#include "krTransElemRmCheckTransferFrame.h"
#include "krTransElemSecFrame.h"
#include "krTransElemSettleCodeFrame.h"
#include "krTransElemTraderFrame.h"
#include "krTransElemTrdAccGroupFrame.h"
#include "krTransElemTrdAccSecFrame.h"
#include "krTransferInfoDialog.h"
#include "qwLookup.h"

#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

class TransferDialogs : public ::testing::Test
{
protected:
  void Start(const TDemoVariant& variant = {}, const QString& user = QStringLiteral("ALPHA_TR1"))
  {
    // The main window of the terminal opens these beside itself.
    TdlgBaseTransaction::RegisterNonModalDialogs(
        {QStringLiteral("TdlgTransRiskTransfer"), QStringLiteral("TdlgTransTransfer"),
         QStringLiteral("TdlgTransTransferComplex"), QStringLiteral("TdlgTransWdOrders"),
         QStringLiteral("TdlgTransWdNegdeals"), QStringLiteral("TdlgTransRejectNegdeals")});
    fPath = DemoVariant(fDir, variant);
    ASSERT_FALSE(fPath.isEmpty());
    t = std::make_unique<TTestTerminal>(fPath);
    ASSERT_TRUE(t->Connect(user, user.toLower() + QStringLiteral("-demo")));
    for (const char* table : {"BOARDS", "SECURITIES", "FIRMS", "TRDACC", "BANKACC", "USERS"})
      t->Session().Manager().LoadTable(QLatin1String(table), {}, true);
    t->Settle();
    t->Session().ClearRecords();
  }
  void TearDown() override { t.reset(); }

  template <class T> T* Open(const TKelParams& params)
  {
    const QString cls = QString::fromLatin1(T::staticMetaObject.className());
    EXPECT_TRUE(t->Window().ShowDialog(cls, params, dmNew));
    auto* d = qobject_cast<T*>(t->LastDialog(cls));
    t->Settle();
    t->Idle();
    return d;
  }
  bool OkAvailable(TdlgBaseTransaction* d)
  {
    t->Idle();
    return d->OkButton()->isEnabled();
  }
  // OK with the confirmation answered; the last transaction sent (empty name when none).
  TTestSession::TSent SendOk(TdlgBaseTransaction* d)
  {
    t->Prompts().Answer(mrYes);
    d->accept();
    t->Settle();
    return t->Session().Sent.isEmpty() ? TTestSession::TSent{} : t->Session().Sent.last();
  }

  QTemporaryDir fDir;
  QString fPath;
  std::unique_ptr<TTestTerminal> t;
};

// The administrator's user and firm junction on the session's store (the main window makes it in the terminal).
struct TAdminJunction
{
  explicit TAdminJunction(TKelStore& store)
  {
    fJunction.SetUserMask(0x2200000);
    fJunction.PrefUserType().Add(0x200000, 1);
    fJunction.PrefUserType().Add(0x2000000, 2);
    fJunction.SetStore(&store);
  }
  TUserFirmJunction fJunction;
};

void ExpectParams(const QVariantMap& sent, const QVariantMap& expected, const QStringList& absent = {})
{
  for (auto it = expected.begin(); it != expected.end(); ++it) {
    SCOPED_TRACE(it.key().toStdString());
    EXPECT_EQ(sent.value(it.key()).toString(), it.value().toString());
  }
  for (const QString& a : absent) {
    SCOPED_TRACE(("absent " + a).toStdString());
    EXPECT_FALSE(sent.contains(a) && !sent.value(a).isNull()) << sent.value(a).toString().toStdString();
  }
}

}  // namespace

// Guards: the risk transfer sends the typed account upper-cased with the
// chosen firm, and on a market without its own transaction falls back to the
// complex negotiated deal with the same parameters.
TEST_F(TransferDialogs, RiskTransferSendsItsOwnTransactionOrTheFallback)
{
  for (bool lacking : {false, true}) {
    SCOPED_TRACE(lacking ? "market without RISK_TRANSFER" : "demo market");
    TDemoVariant v;
    v.NoRiskTransfer = lacking;
    Start(v);
    auto* d =
        Open<TdlgTransRiskTransfer>(Params({{"SECBOARD", "CNGD"}, {"SECCODE", "USD000UTSTOM"}, {"BUYSELL", "S"}}));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->TransactionName(), lacking ? QStringLiteral("COMPLEX_NEGDEAL") : QStringLiteral("RISK_TRANSFER"));
    Type(d->frmQty->Editor(), QStringLiteral("7"));
    PickKey(d->frmSource->lcTrdAcc(), QStringLiteral("MB0001TA1"));
    PickKey(d->frmCpFirm->lcCpFirm(), QStringLiteral("QF0000200000"));
    EXPECT_EQ(d->edCpTrdAcc->placeholderText(), QStringLiteral("QF00002"));
    PickKey(d->frmCpFirm->lcCpFirm(), QStringLiteral("MB0002"));
    EXPECT_EQ(d->frmSource->findChild<QGroupBox*>()->title(), QStringLiteral(" Sell from account"));
    EXPECT_EQ(d->frmTarget->title(), QStringLiteral(" Buy to account"));
    // No counterparty account: nothing can be sent.
    EXPECT_FALSE(OkAvailable(d));
    Type(d->edCpTrdAcc, QStringLiteral("mb0002ta1"));
    EXPECT_EQ(d->edCpTrdAcc->text(), QStringLiteral("MB0002TA1"));
    ASSERT_TRUE(OkAvailable(d));
    if (!lacking)
      SaveScreenshot(d, QStringLiteral("transfers-risk-transfer"));
    const TTestSession::TSent sent = SendOk(d);
    EXPECT_EQ(sent.Name, lacking ? QStringLiteral("COMPLEX_NEGDEAL") : QStringLiteral("RISK_TRANSFER"));
    ExpectParams(sent.Params, {{"SECBOARD", "CNGD"},
                               {"SECCODE", "USD000UTSTOM"},
                               {"BUYSELL", "S"},
                               {"QUANTITY", 7},
                               {"ACCOUNT", "MB0001TA1"},
                               {"CPFIRMID", "MB0002"},
                               {"CPACCOUNT", "MB0002TA1"}});
    if (!lacking) {
      // Beta clears for itself: the trading system refuses Alpha's transfer onto Beta's account.
      ASSERT_FALSE(t->Session().Done.isEmpty());
      EXPECT_FALSE(t->Session().Done.last().Success);
      EXPECT_EQ(t->Session().Done.last().Text, QStringLiteral("Trading account MB0002TA1 of firm MB0002 not found"));
    }
    if (d)
      d->close();
    t.reset();
  }
}

// Guards: a transfer asks an amount and the "available" choice where the
// market's transfer has VALUE, a quantity otherwise; the plain dialog
// withdraws by default and names the target's firm as CPFIRMID itself.
TEST_F(TransferDialogs, TransferSendsValueOrQuantityAsTheMarketTakes)
{
  for (bool lacking : {false, true}) {
    SCOPED_TRACE(lacking ? "market without VALUE" : "demo market");
    TDemoVariant v;
    v.NoTransferValue = lacking;
    Start(v);
    auto* d = Open<TdlgTransTransfer>(Params({{"SECBOARD", "CETS"}, {"SECCODE", "USD000UTSTOM"}}));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Side(), QStringLiteral("S"));
    EXPECT_EQ(d->BuySell()->tabText(1), QStringLiteral("Withdraw"));
    ASSERT_EQ(d->frmValue != nullptr, !lacking);
    ASSERT_EQ(d->frmQty != nullptr, lacking);
    EXPECT_EQ(d->TransferType != nullptr, !lacking);
    PickKey(d->frmSource->lcTrdAcc(), QStringLiteral("MB0001TA1"));
    PickKey(d->frmTarget->lcTrdAcc(), QStringLiteral("MB0001TA2"));
    if (lacking) {
      Type(d->frmQty->Editor(), QStringLiteral("3"));
    } else {
      Type(d->frmValue->Editor(), QStringLiteral("1500.5"));
      d->TransferType->setChecked(true);
    }
    ASSERT_TRUE(OkAvailable(d));
    if (!lacking)
      SaveScreenshot(d, QStringLiteral("transfers-transfer"));
    const TTestSession::TSent sent = SendOk(d);
    EXPECT_EQ(sent.Name, QStringLiteral("COMPLEX_TRANSFER"));
    QVariantMap expected{{"SECBOARD", "CETS"},     {"SECCODE", "USD000UTSTOM"}, {"BUYSELL", "S"},
                         {"ACCOUNT", "MB0001TA1"}, {"CPACCOUNT", "MB0001TA2"},  {"CPFIRMID", "MB0001"}};
    if (lacking)
      expected.insert("QUANTITY", 3);
    else
      expected.insert({{"VALUE", 1500.5}, {"TRANSFERTYPE", "F"}});
    ExpectParams(sent.Params, expected, lacking ? QStringList{"VALUE", "TRANSFERTYPE"} : QStringList{"QUANTITY"});
    ASSERT_FALSE(t->Session().Done.isEmpty());
    EXPECT_TRUE(t->Session().Done.last().Success) << t->Session().Done.last().Text.toStdString();
    t.reset();
  }
}

// Guards amounts no column holds typed into the transfer dialog: NaN, infinities, an amount that rounds to
// nothing, numbers past the column. Each is refused with a text naming the amount, shown in the open dialog (by
// the field, or the trading system's refusal), and no transfer is done.
TEST_F(TransferDialogs, BadAmountsAreRefusedInTheDialogNamingTheAmount)
{
  Start();
  const char* const amounts[] = {"nan", "inf", "-inf", "1e-300", "1e300", "-5", "100000000000000000000"};
  for (const char* amount : amounts) {
    SCOPED_TRACE(amount);
    auto* d = Open<TdlgTransTransfer>(Params({{"SECBOARD", "CETS"}, {"SECCODE", "USD000UTSTOM"}}));
    ASSERT_NE(d, nullptr);
    ASSERT_NE(d->frmValue, nullptr);
    PickKey(d->frmSource->lcTrdAcc(), QStringLiteral("MB0001TA1"));
    PickKey(d->frmTarget->lcTrdAcc(), QStringLiteral("MB0001TA2"));
    Type(d->frmValue->Editor(), QLatin1String(amount));
    t->Session().ClearRecords();
    QString shown = d->frmValue->RefusalShown();
    if (OkAvailable(d)) {
      SendOk(d);
      ASSERT_FALSE(t->Session().Done.isEmpty());
      EXPECT_FALSE(t->Session().Done.last().Success);
      shown = d->LastResultText();
      EXPECT_TRUE(d->isVisible());
    } else {
      EXPECT_TRUE(t->Session().Sent.isEmpty());
    }
    EXPECT_TRUE(shown.contains(QLatin1String("Amount")) || shown.contains(QLatin1String("The value")))
        << shown.toStdString();
    d->close();
    t->Settle();
  }
}

// Guards: the transfer to a trading member offers both sides and sends the
// member chosen in its own frame, with the member's account as the target.
TEST_F(TransferDialogs, TransferToMemberSendsTheChosenMember)
{
  TDemoVariant v;
  v.ClearedMember = true;
  Start(v);
  auto* d =
      Open<TdlgTransTransferComplex>(Params({{"SECBOARD", "CETS"}, {"SECCODE", "USD000UTSTOM"}, {"BUYSELL", "B"}}));
  ASSERT_NE(d, nullptr);
  ASSERT_NE(d->frmTrdAccFirm, nullptr);
  // The subclass keeps the side it was opened with.
  EXPECT_EQ(d->Side(), QStringLiteral("B"));
  // A user's transfer to a member never offers the own clearing firm.
  QStringList firms;
  for (int i = 0; i < d->frmTrdAccFirm->lcFirm()->count(); ++i)
    firms << d->frmTrdAccFirm->lcFirm()->ListSource()->Record(i).AsString(QStringLiteral("FIRMID"));
  EXPECT_EQ(firms, QStringList{QStringLiteral("MB0003")});
  PickKey(d->frmTrdAccFirm->lcFirm(), QStringLiteral("MB0003"));
  PickKey(d->frmSource->lcTrdAcc(), QStringLiteral("MB0001TA1"));
  PickKey(d->frmTarget->lcTrdAcc(), QStringLiteral("MB0003TA2"));
  Type(d->frmValue->Editor(), QStringLiteral("100"));
  ASSERT_TRUE(OkAvailable(d));
  SaveScreenshot(d, QStringLiteral("transfers-transfer-to-member"));
  const TTestSession::TSent sent = SendOk(d);
  EXPECT_EQ(sent.Name, QStringLiteral("COMPLEX_TRANSFER"));
  ExpectParams(sent.Params, {{"BUYSELL", "B"}, {"CPFIRMID", "MB0003"}, {"CPACCOUNT", "MB0003TA2"}, {"VALUE", 100}});
}

// Guards: a user's transfer to a member reaches the member's second-level accounts only; the plain transfer
// offers every account.
TEST_F(TransferDialogs, TransferToMemberOffersSecondLevelAccounts)
{
  TDemoVariant v;
  v.ClearedMember = true;
  Start(v);
  // A first-level account of the member beside its second-level MB0003TA2 (in the terminal's copy).
  TKelTable* accounts = t->Session().Store().FindTable(QStringLiteral("TRDACC"));
  ASSERT_NE(accounts, nullptr);
  ASSERT_TRUE(accounts->FindKey({QStringLiteral("MB0003TA2"), QStringLiteral("MB0003")}).IsValid());
  accounts->ApplyRow({accounts->ColumnIndex(QStringLiteral("TRDACCID")),
                      accounts->ColumnIndex(QStringLiteral("FIRMID")),
                      accounts->ColumnIndex(QStringLiteral("FIRSTLEVEL"))},
                     {QStringLiteral("MB0003TA9"), QStringLiteral("MB0003"), QStringLiteral("Y")});
  auto offered = [](TKelLookupCombo* c) {
    QStringList ids;
    for (int i = 0; i < c->count(); ++i)
      ids << c->ListSource()->Record(i).AsString(QStringLiteral("TRDACCID"));
    return ids;
  };
  auto* d =
      Open<TdlgTransTransferComplex>(Params({{"SECBOARD", "CETS"}, {"SECCODE", "USD000UTSTOM"}, {"BUYSELL", "B"}}));
  ASSERT_NE(d, nullptr);
  PickKey(d->frmTrdAccFirm->lcFirm(), QStringLiteral("MB0003"));
  t->Idle();
  EXPECT_EQ(d->frmTarget->TrdAccLevel(), 2);
  EXPECT_EQ(offered(d->frmTarget->lcTrdAcc()), QStringList{QStringLiteral("MB0003TA2")});
  d->close();
  auto* plain = Open<TdlgTransTransfer>(Params({{"SECBOARD", "CETS"}, {"SECCODE", "USD000UTSTOM"}}));
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->frmTarget->TrdAccLevel(), 0);
  plain->frmTarget->SetFirmID(QStringLiteral("MB0003"));
  t->Idle();
  EXPECT_EQ(offered(plain->frmTarget->lcTrdAcc()), QStringList({"MB0003TA2", "MB0003TA9"}));
}

// Guards: the user's risk checks are open only on board TRAN, are
// exclusive, and send RMCHECKFLAGS; elsewhere they are off and unchecked.
TEST_F(TransferDialogs, RiskChecksOfTransfersFollowTheBoard)
{
  Start();
  auto* d = Open<TdlgTransTransfer>(Params({{"SECBOARD", "TRAN"}, {"SECCODE", "USD000UTSTOM"}}));
  ASSERT_NE(d, nullptr);
  ASSERT_NE(d->frmRmCheckUser, nullptr);
  EXPECT_TRUE(d->frmRmCheckUser->isEnabled());
  d->frmRmCheckUser->DontCheckAll()->click();
  d->frmRmCheckUser->DontCheckSL()->click();
  EXPECT_FALSE(d->frmRmCheckUser->DontCheckAll()->isChecked());
  PickKey(d->frmSource->lcTrdAcc(), QStringLiteral("MB0001TA1"));
  PickKey(d->frmTarget->lcTrdAcc(), QStringLiteral("MB0001TA2"));
  Type(d->frmValue->Editor(), QStringLiteral("10"));
  const TTestSession::TSent sent = SendOk(d);
  ExpectParams(sent.Params, {{"SECBOARD", "TRAN"}, {"RMCHECKFLAGS", "U"}, {"TRANSFERTYPE", " "}});
  ASSERT_FALSE(t->Session().Done.isEmpty());
  EXPECT_TRUE(t->Session().Done.last().Success) << t->Session().Done.last().Text.toStdString();

  auto* e = Open<TdlgTransTransfer>(Params({{"SECBOARD", "TRAN"}, {"SECCODE", "USD000UTSTOM"}}));
  ASSERT_NE(e, nullptr);
  e->frmRmCheckUser->DontCheckAll()->click();
  PickKey(e->frmSec->lcBoard(), QStringLiteral("CETS"));
  t->Idle();
  EXPECT_FALSE(e->frmRmCheckUser->isEnabled());
  EXPECT_FALSE(e->frmRmCheckUser->DontCheckAll()->isChecked());
  e->close();
}

// Guards the order withdrawal's account condition: it is offered by the
// market's flag of trading accounts, not by a TRDACC table being there (a
// market without accounts still has the table of default accounts).
TEST_F(TransferDialogs, WithdrawalOfOrdersOffersAccountsByTheMarketFlag)
{
  for (const bool accounts : {true, false}) {
    SCOPED_TRACE(accounts ? "trading accounts" : "no trading accounts");
    TDemoVariant v;
    v.NoTradingAccounts = !accounts;
    Start(v);
    ASSERT_NE(t->Session().Manager().GetTable(QStringLiteral("TRDACC")), nullptr);
    auto* o = Open<TdlgTransWdOrders>(Params({{"SECBOARD", "CETS"}, {"SECCODE", "USD000UTSTOM"}}));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->frmTrdAcc != nullptr, accounts);
    ASSERT_TRUE(OkAvailable(o));
    const TTestSession::TSent sent = SendOk(o);
    EXPECT_EQ(sent.Name, QStringLiteral("WD_ORDERS"));
    EXPECT_FALSE(sent.Params.contains(QStringLiteral("ACCOUNT")));
    t.reset();
  }
}

// Guards: the conditions of a withdrawal come from the frames as typed
// values: both sides as ' ', the price with its comparison, no firm for a
// user, and the board alone where no security is chosen.
TEST_F(TransferDialogs, WithdrawalsByConditionSendTheirConditions)
{
  Start();
  auto* o = Open<TdlgTransWdOrders>(Params({{"SECBOARD", "CETS"},
                                            {"SECCODE", "USD000UTSTOM"},
                                            {"PRICE", 91.5},
                                            {"RELATION", "<="},
                                            {"FIRMID", "MB0001"},
                                            {"TRADERID", "ALPHA_TR1"}}));
  ASSERT_NE(o, nullptr);
  EXPECT_TRUE(o->WdBuySell->isChecked());
  EXPECT_FALSE(o->frmFirm->isEnabled());
  ASSERT_TRUE(OkAvailable(o));
  SaveScreenshot(o, QStringLiteral("transfers-wd-orders"));
  TTestSession::TSent sent = SendOk(o);
  EXPECT_EQ(sent.Name, QStringLiteral("WD_ORDERS"));
  ExpectParams(sent.Params,
               {{"SECBOARD", "CETS"},
                {"SECCODE", "USD000UTSTOM"},
                {"BUYSELL", " "},
                {"PRICE", 91.5},
                {"RELATION", "<="},
                {"TRADERID", "ALPHA_TR1"}},
               {"FIRMID", "ACCOUNT", "BROKERREF"});

  struct TCase
  {
    const char* name;
    const char* cls;
    QString sentRecv;
    QVariantMap expected;
    QStringList absent;
  } cases[] = {
      {"own sent deals: no counterparty",
       "TdlgTransWdNegdeals",
       "S",
       {{"BOARDID", "CNGD"}, {"SENTRECV", "S"}, {"BUYSELL", " "}, {"TRADERID", "ALPHA_TR1"}},
       {"FIRMID", "SECBOARD", "SECCODE"}},
      {"received deals: no trader",
       "TdlgTransRejectNegdeals",
       "R",
       {{"BOARDID", "CNGD"}, {"SENTRECV", "R"}, {"FIRMID", "MB0002"}},
       {"TRADERID", "SECBOARD", "SECCODE"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    t->Session().ClearRecords();
    const TKelParams p =
        Params({{"SECBOARD", "CNGD"}, {"SENTRECV", c.sentRecv}, {"TRADERID", "ALPHA_TR1"}, {"FIRMID", "MB0002"}});
    EXPECT_TRUE(t->Window().ShowDialog(QLatin1String(c.cls), p, dmNew));
    auto* d = qobject_cast<TdlgTransWdNegdeals*>(t->LastDialog(QLatin1String(c.cls)));
    t->Settle();
    t->Idle();
    ASSERT_NE(d, nullptr);
    // A board alone is a condition of its own.
    d->frmSec->lcSec()->ClearSelection();
    PickKey(d->frmSec->lcBoard(), QStringLiteral("CNGD"));
    d->frmSec->lcSec()->ClearSelection();
    ASSERT_TRUE(OkAvailable(d));
    sent = SendOk(d);
    EXPECT_EQ(sent.Name, QStringLiteral("WD_NEGDEAL"));
    ExpectParams(sent.Params, c.expected, c.absent);
  }
}

// Guards: bad input keeps OK off and what was typed in place; a refusal of
// the trading system is shown in the dialog, which stays open with the input.
TEST_F(TransferDialogs, BadInputKeepsWhatWasTyped)
{
  Start();
  struct TCase
  {
    const char* name;
    QString value;
  } cases[] = {{"amount zero", QStringLiteral("0")},
               {"amount not a number", QStringLiteral("12x")},
               {"amount negative", QStringLiteral("-5")}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    t->Session().ClearRecords();
    auto* d = Open<TdlgTransTransfer>(Params({{"SECBOARD", "CETS"}, {"SECCODE", "USD000UTSTOM"}}));
    ASSERT_NE(d, nullptr);
    PickKey(d->frmSource->lcTrdAcc(), QStringLiteral("MB0001TA1"));
    PickKey(d->frmTarget->lcTrdAcc(), QStringLiteral("MB0001TA2"));
    Type(d->frmValue->Editor(), c.value);
    EXPECT_FALSE(OkAvailable(d));
    d->accept();
    t->Settle();
    EXPECT_EQ(t->Session().Sent.size(), 0);
    EXPECT_EQ(d->frmValue->Editor()->text(), c.value);
    d->close();
  }

  // The order withdrawal with a board but no security.
  auto* o = Open<TdlgTransWdOrders>(Params({{"SECBOARD", "CETS"}, {"SECCODE", "USD000UTSTOM"}}));
  ASSERT_NE(o, nullptr);
  o->frmSec->lcSec()->ClearSelection();
  EXPECT_FALSE(OkAvailable(o));
  o->close();

  // More than the account holds: refused, shown, nothing lost.
  t->Session().ClearRecords();
  auto* d = Open<TdlgTransTransfer>(Params({{"SECBOARD", "CETS"}, {"SECCODE", "USD000UTSTOM"}}));
  ASSERT_NE(d, nullptr);
  PickKey(d->frmSource->lcTrdAcc(), QStringLiteral("MB0001TA1"));
  PickKey(d->frmTarget->lcTrdAcc(), QStringLiteral("MB0001TA2"));
  Type(d->frmValue->Editor(), QStringLiteral("999999999"));
  ASSERT_TRUE(OkAvailable(d));
  SendOk(d);
  ASSERT_EQ(t->Session().Done.size(), 1);
  EXPECT_FALSE(t->Session().Done[0].Success);
  EXPECT_TRUE(d->isVisible());
  EXPECT_TRUE(d->LastResultText().startsWith(QStringLiteral("Not enough USD on trading account MB0001TA1")))
      << d->LastResultText().toStdString();
  EXPECT_EQ(d->frmValue->Editor()->text(), QStringLiteral("999999999.00"));  // as typed, in the field's format
  EXPECT_TRUE(OkAvailable(d));
  d->close();
}

// Guards: the limits shown are those of the settle code asked last: a reply
// for an earlier code is dropped, a null side reads "not defined", and a
// reply after the dialog is gone reaches nobody.
TEST_F(TransferDialogs, PriceLimitsShowTheLatestSettleCode)
{
  Start();
  std::unique_ptr<TdlgPriceLimit> d(
      TdlgPriceLimit::Prepare(QStringLiteral("CETS"), QStringLiteral("USD000UTSTOM"), QStringLiteral("TOM")));
  t->Settle();
  EXPECT_EQ(d->edSecBoard->text(), QStringLiteral("System trades (CETS)"));
  EXPECT_EQ(d->edLimitLo->text(), QStringLiteral("89.6700"));
  EXPECT_EQ(d->edLimitHi->text(), QStringLiteral("93.3300"));
  EXPECT_EQ(VarToStr(d->lcSettleCode->KeyValue()), QStringLiteral("TOM"));
  SaveScreenshot(d.get(), QStringLiteral("transfers-price-limits"));

  // Switch to TOD and back to TOM before either answer is in: TOM's answer counts.
  PickKey(d->lcSettleCode, QStringLiteral("TOD"));
  PickKey(d->lcSettleCode, QStringLiteral("TOM"));
  PickKey(d->lcSettleCode, QStringLiteral("TOD"));
  t->Settle();
  EXPECT_EQ(d->edLimitLo->text(), QStringLiteral("89.6500"));
  EXPECT_EQ(d->edLimitHi->text(), d->NotDefined());
  EXPECT_EQ(d->NotDefined(), QStringLiteral("not defined"));

  PickKey(d->lcSettleCode, QStringLiteral("TOM"));
  d.reset();
  t->Settle();  // the pending answer finds no dialog
}

// Guards: the order information names what it can, falls back to the raw
// ids, and tells a negotiated deal from an order.
TEST_F(TransferDialogs, OrderInformationOfOrdersAndDeals)
{
  Start();
  TdlgOrderInfo deal(nullptr);
  deal.Fill(Params({{"DEALNO", 12},
                    {"DEALTIME", "10:05:00"},
                    {"USERID", "ALPHA_TR2"},  // a user of the own firm: the trader reads only those
                    {"FIRMID", "MB0001"},
                    {"CPFIRMID", "MB0002"},
                    {"SECBOARD", "CNGD"},
                    {"SECCODE", "USD000UTSTOM"},
                    {"BUYSELL", "S"},
                    {"PRICE", 91.52},
                    {"QUANTITY", 250}}));
  EXPECT_EQ(deal.windowTitle(), QStringLiteral("Negotiated Deal"));
  EXPECT_EQ(deal.Edit("edNumber")->text(), QStringLiteral("12"));
  EXPECT_EQ(deal.Edit("edUserID")->text(), QStringLiteral("Alpha trader 2 (ALPHA_TR2)"));
  EXPECT_EQ(deal.Edit("edCpFirm")->text(), QStringLiteral("Beta Bank (MB0002)"));
  EXPECT_EQ(deal.Edit("edPrice")->text(), QStringLiteral("91.5200"));
  EXPECT_FALSE(deal.Edit("edMktLimit")->isEnabled());

  TdlgOrderInfo order(nullptr);
  order.Fill(Params({{"ORDERNO", 3},
                     {"USERID", "NOBODY"},
                     {"FIRMID", "MB0002"},
                     {"CPFIRMID", ""},
                     {"SECBOARD", "CETS"},
                     {"SECCODE", "USD000UTSTOM"},
                     {"BUYSELL", "S"},
                     {"PRICE", "x"}}));
  EXPECT_EQ(order.windowTitle(), QStringLiteral("Order Information"));
  EXPECT_EQ(order.Edit("edUserID")->text(), QStringLiteral("NOBODY"));
  EXPECT_FALSE(order.Edit("edCpFirm")->isEnabled());
  EXPECT_TRUE(order.Edit("edMktLimit")->isEnabled());
  EXPECT_EQ(order.Edit("edPrice")->text(), QString());
  SaveScreenshot(&deal, QStringLiteral("transfers-order-info"));

  // The side wears the main window's colour of its kind of entry, the dialog's own where none is set.
  const QColor sellColour(0xF0, 0xC8, 0xC8);
  t->Window().SetEntryColor(QLatin1Char('S'), sellColour);
  for (const char* side : {"S", "B"}) {
    SCOPED_TRACE(side);
    TdlgOrderInfo info(nullptr);
    info.Fill(Params({{"ORDERNO", 4}, {"SECBOARD", "CETS"}, {"SECCODE", "USD000UTSTOM"}, {"BUYSELL", side}}));
    const QColor expected = side[0] == 'S' ? sellColour : info.palette().color(QPalette::Window);
    EXPECT_EQ(info.BuySell()->palette().color(QPalette::Window).rgb(), expected.rgb());
  }
}

// Guards: the transfer information shows the row's text, or its initial
// line when the row has none.
TEST_F(TransferDialogs, TransferInformationShowsTheRowText)
{
  Start();
  QString shown;
  TdlgBase::OnExecModal = [&](TdlgBase* d) {
    shown = d->findChild<QPlainTextEdit*>(QStringLiteral("Info"))->toPlainText();
    return 1;
  };
  TKelTable* st = t->Session().Store().FindTable(QStringLiteral("SECTRANSFERS"));
  ASSERT_NE(st, nullptr);
  ShowTransferInfo(nullptr, TKelRecord());
  EXPECT_EQ(shown, QStringLiteral("< No additional information specified >"));
  // A transfer of the simulator carries its information.
  ASSERT_TRUE(t->Session()
                  .ExecuteAndSettle(QStringLiteral("COMPLEX_TRANSFER"), Params({{"SECBOARD", "CETS"},
                                                                                {"SECCODE", "USD000UTSTOM"},
                                                                                {"BUYSELL", "S"},
                                                                                {"VALUE", 25.0},
                                                                                {"ACCOUNT", "MB0001TA1"},
                                                                                {"CPACCOUNT", "MB0001TA2"}}))
                  ->Success());
  t->Session().Manager().LoadTable(QStringLiteral("SECTRANSFERS"), {}, true);
  t->Settle();
  ASSERT_GT(st->RecordCount(), 0);
  // The demo's waiting transfer comes first: this one is the last.
  ShowTransferInfo(nullptr, st->Record(st->RowIds().last()));
  EXPECT_EQ(shown.section(QLatin1Char(' '), 0, 1), QStringLiteral("25.00 USD"));
  TdlgBase::OnExecModal = {};
}

// Guards: the account-and-security frame narrows the securities by the
// conditions a dialog adds, at once, and accepts only both chosen.
TEST_F(TransferDialogs, TradingAccountAndSecurityFrame)
{
  Start();
  auto* d = Open<TdlgTransWdOrders>(TKelParams());
  ASSERT_NE(d, nullptr);
  auto* f = static_cast<TfrmTransElemTrdAccSec*>(d->AddFrame(new TfrmTransElemTrdAccSec(d)));
  f->InitializeControls();
  t->Settle();
  const int all = f->lcSec()->count();
  EXPECT_GT(all, 4);
  EXPECT_FALSE(f->InputAccepted());
  f->AddSecurityCondition(QStringLiteral("SECBOARD"), QStringLiteral("TRAN"));
  EXPECT_EQ(f->lcSec()->count(), 2);
  PickKey(f->lcSec(), QStringLiteral("EUR_RUB__TOM"));
  EXPECT_FALSE(f->InputAccepted());
  PickKey(f->lcTrdAcc(), QStringLiteral("MB0001TA2"));
  EXPECT_TRUE(f->InputAccepted());
  TKelParams p;
  f->GatherParams(p);
  EXPECT_EQ(p.AsString(QStringLiteral("TRDACCID")), QStringLiteral("MB0001TA2"));
  EXPECT_EQ(p.AsString(QStringLiteral("SECCODE")), QStringLiteral("EUR_RUB__TOM"));
  d->close();
}

// Guards: an administrator's transfer goes as the "OPR_" form for the member
// and user chosen, without the user's risk checks.
TEST_F(TransferDialogs, AdministratorSendsTheOprFormForTheMemberUser)
{
  Start({}, QStringLiteral("ADMIN"));
  LoadTestRoles(QStringLiteral("TechAdmin"));
  TAdminJunction junction(t->Session().Store());
  auto* d = Open<TdlgTransTransfer>(Params({{"SECBOARD", "CETS"}, {"SECCODE", "USD000UTSTOM"}}));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->TransactionName(), QStringLiteral("OPR_COMPLEX_TRANSFER"));
  EXPECT_EQ(d->frmRmCheckUser, nullptr);
  ASSERT_NE(d->frmMember, nullptr);
  ASSERT_TRUE(d->frmMember->isVisible());
  // The member's special user, as the member frame offers him.
  PickKey(d->frmMember->lcFirm(), QStringLiteral("MB0001"));
  EXPECT_EQ(d->frmMember->UserID(), QStringLiteral("ALPHA_SPEC"));
  PickKey(d->frmSource->lcTrdAcc(), QStringLiteral("MB0001TA1"));
  PickKey(d->frmTarget->lcTrdAcc(), QStringLiteral("MB0001TA2"));
  Type(d->frmValue->Editor(), QStringLiteral("40"));
  ASSERT_TRUE(OkAvailable(d));
  const TTestSession::TSent sent = SendOk(d);
  EXPECT_EQ(sent.Name, QStringLiteral("OPR_COMPLEX_TRANSFER"));
  ExpectParams(sent.Params,
               {{"USERFIRMID", "ALPHA_SPEC"}, {"CPFIRMID", "MB0001"}, {"ACCOUNT", "MB0001TA1"}, {"VALUE", 40}},
               {"RMCHECKFLAGS"});
  ASSERT_FALSE(t->Session().Done.isEmpty());
  EXPECT_TRUE(t->Session().Done.last().Success) << t->Session().Done.last().Text.toStdString();
}

// Guards the administrator's own risk checks on a transfer: never the user's frame; offered only with the access
// flag that allows switching checks off, and then sent as RMCHECKFLAGS; without the flag nothing is sent.
TEST_F(TransferDialogs, AdministratorsRiskChecksAreTheirOwn)
{
  Start({}, QStringLiteral("ADMIN"));
  LoadTestRoles(QStringLiteral("TechAdmin"));
  TAdminJunction junction(t->Session().Store());
  for (bool allowed : {false, true}) {
    SCOPED_TRACE(allowed ? "checks may be switched off" : "checks may not be switched off");
    AccessManager().SetFlags(allowed ? TfrmTransElemRmCheck::kAccessFlag : 0u);
    t->Session().ClearRecords();
    auto* d = Open<TdlgTransTransfer>(Params({{"SECBOARD", "CETS"}, {"SECCODE", "USD000UTSTOM"}}));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->frmRmCheckUser, nullptr);
    ASSERT_NE(d->frmRmCheckAdmin, nullptr);
    EXPECT_EQ(d->frmRmCheckAdmin->isVisible(), allowed);
    PickKey(d->frmMember->lcFirm(), QStringLiteral("MB0001"));
    PickKey(d->frmSource->lcTrdAcc(), QStringLiteral("MB0001TA1"));
    PickKey(d->frmTarget->lcTrdAcc(), QStringLiteral("MB0001TA2"));
    Type(d->frmValue->Editor(), QStringLiteral("30"));
    if (allowed)
      d->frmRmCheckAdmin->RmCheckFlag()->click();
    ASSERT_TRUE(OkAvailable(d));
    const TTestSession::TSent sent = SendOk(d);
    EXPECT_EQ(sent.Name, QStringLiteral("OPR_COMPLEX_TRANSFER"));
    if (allowed)
      ExpectParams(sent.Params, {{"RMCHECKFLAGS", "U"}});
    else
      ExpectParams(sent.Params, {}, {"RMCHECKFLAGS"});
  }
  AccessManager().SetFlags(0);
}

namespace {

// A dialog of two frames whose second the side filter skips when gathering,
// and whose last word before sending the test decides.
class TdlgHookProbe : public TdlgBaseTE
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgHookProbe(QObject* owner = nullptr) : TdlgBaseTE(owner) {}
  TfrmTransElemEdit* A = nullptr;
  TfrmTransElemEdit* B = nullptr;
  bool Let = true;
  int PreExecuted = 0;
  bool ShouldIterate(const TfrmBaseTransElem* frame, int operation) const override
  {
    return TdlgBaseTE::ShouldIterate(frame, operation) && !(frame == B && operation == foGather);
  }
  bool PreExecute(TKelParams& params) override
  {
    ++PreExecuted;
    return Let;
  }

protected:
  void FormCreate() override
  {
    SetTransactionName(QStringLiteral("WD_ORDER_BY_NUMBER"));
    A = static_cast<TfrmTransElemEdit*>(AddFrame(new TfrmTransElemEdit(this)));
    A->SetParamName(QStringLiteral("ORDERNO"));
    B = static_cast<TfrmTransElemEdit*>(AddFrame(new TfrmTransElemEdit(this)));
    B->SetParamName(QStringLiteral("EXTRA"));
  }
};

}  // namespace

// Guards: the frame filter keeps a skipped frame's value out of what is sent,
// and the hook after the confirmation can stop the sending with the input kept.
TEST_F(TransferDialogs, FrameFilterAndTheHookBeforeSending)
{
  Start();
  // Registered for this test only: a test listing the registered classes may run after it.
  TScopedClassRegistration<TdlgHookProbe> registered;
  TdlgBaseTransaction::RegisterNonModalDialogs({QStringLiteral("TdlgHookProbe")});
  auto* d = Open<TdlgHookProbe>(TKelParams());
  ASSERT_NE(d, nullptr);
  Type(d->A->Editor(), QStringLiteral("10"));
  Type(d->B->Editor(), QStringLiteral("skipped"));
  d->Let = false;
  SendOk(d);
  EXPECT_EQ(d->PreExecuted, 1);
  EXPECT_EQ(t->Session().Sent.size(), 0);
  EXPECT_TRUE(d->isVisible());
  EXPECT_EQ(d->A->Editor()->text(), QStringLiteral("10"));
  d->Let = true;
  const TTestSession::TSent sent = SendOk(d);
  EXPECT_EQ(sent.Name, QStringLiteral("WD_ORDER_BY_NUMBER"));
  ExpectParams(sent.Params, {{"ORDERNO", 10}}, {"EXTRA"});
  TdlgBaseTransaction::UnregisterNonModalDialogs({QStringLiteral("TdlgHookProbe")});
}

// Guards: the batch executor sends one job per accepted row in the order
// asked, keeps its identification to itself, and names each refusal.
TEST_F(TransferDialogs, BatchExecutorSendsOneJobPerRow)
{
  Start();
  TKelTable* orders = t->Session().Store().FindTable(QStringLiteral("ORDERS"));
  t->Session().Manager().LoadTable(QStringLiteral("ORDERS"), {}, true);
  t->Settle();
  ASSERT_NE(orders, nullptr);
  QList<TKelRowHandle> rows;
  for (quint32 id : orders->RowIds())
    rows << orders->Record(id).Handle();
  TdlgMultipleExecute batch(nullptr, &t->Session().Manager());
  TKelParams tmpl = Params({{"ORDERNO", "%ORDERNO"}, {"$TRANSID$", "%ORDERNO"}});
  batch.Add(tmpl, rows, [](const TKelRecord& r) {
    const qint64 no = r.Value(QStringLiteral("ORDERNO")).toLongLong();
    return no == 1 || no == 10;  // a matched order and an open one of the user's
  });
  ASSERT_EQ(batch.Count(), 2);
  batch.Sort([](const TdlgMultipleExecute::TJob& a, const TdlgMultipleExecute::TJob& b) {
    return a.Params.Get(QStringLiteral("ORDERNO")).toLongLong() > b.Params.Get(QStringLiteral("ORDERNO")).toLongLong();
  });
  t->Session().ClearRecords();
  EXPECT_EQ(batch.Execute(QStringLiteral("WD_ORDER_BY_NUMBER"), true), 1);
  ASSERT_EQ(t->Session().Sent.size(), 2);
  EXPECT_EQ(t->Session().Sent[0].Params.value("ORDERNO").toLongLong(), 10);
  EXPECT_EQ(t->Session().Sent[1].Params.value("ORDERNO").toLongLong(), 1);
  EXPECT_FALSE(t->Session().Sent[0].Params.contains(QStringLiteral("$TRANSID$")));
  EXPECT_EQ(batch.BadResults(), 1);
  EXPECT_EQ(batch.Summary(), QStringLiteral("1 of 2 transactions failed."));
  EXPECT_TRUE(batch.Details().startsWith(QStringLiteral("1: "))) << batch.Details().toStdString();
  ASSERT_FALSE(t->Prompts().Prompts().isEmpty());
  EXPECT_EQ(t->Prompts().Prompts().last().Text, batch.Summary());
}

#include "tst_transfer_dialogs.moc"
