#include "cuNegdealDialog.h"
#include "cuOrderDialog.h"
#include "cuOrderSwapDialog.h"
#include "cuPositionsModule.h"
#include "cuSettings.h"
#include "cuTransElemCpUserAliasFrame.h"
#include "cuTransElemCuFirmFrame.h"
#include "cuTransElemIDSwitcherFrame.h"
#include "cuTransElemMemberFrame.h"
#include "cuTransElemPriceCFrame.h"
#include "cuTransElemQtyCFrame.h"
#include "cuTransElemSecCFrame.h"
#include "entryDialogs.h"
#include "krBaseBrowse.h"
#include "krBaseMainForm.h"
#include "krBaseTransaction.h"
#include "krDefaultAccount.h"
#include "krDialogService.h"
#include "krDovrManager.h"
#include "krMaxQtyReference.h"
#include "krQorClient.h"
#include "krScreenshot.h"
#include "krTestInput.h"
#include "krTestPackage.h"
#include "krTestPaths.h"
#include "krTestPrint.h"
#include "krTransElemCpFirmFrame.h"
#include "krTransElemFirmFrame.h"
#include "krTransElemHiddenFrame.h"
#include "krTransElemImmCancelFrame.h"
#include "krTransElemLifeTimeFrame.h"
#include "krTransElemPricePMLFrame.h"
#include "krTransElemQtyAFrame.h"
#include "krTransElemSecFrame.h"
#include "krTransElemSplitFlagFrame.h"
#include "krTransElemTrdAccGroupFrame.h"
#include "krTransElemValueFrame.h"
#include "krTransElemWaPriceFrame.h"
#include "krTransValidator.h"
#include "krTranslateConst.h"
#include "krTransportEmbedded.h"
#include "tradesim/tsConsts.h"
#include "tradesim/tsServer.h"
#include "tradesim/tsTable.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

TKelRowHandle SecurityRow(TfrBaseBrowse* secs, const QString& board, const QString& code)
{
  TKelTable* t = secs->Table();
  const TKelRecord r = t->FindKey({board, code});
  return r.IsValid() ? r.Handle() : TKelRowHandle();
}

// One terminal per suite, logged in as the suite's user, with scripted prompts.
struct TLoggedInTerminal : ::testing::Test
{
  static inline TTestPackage* fPackage = nullptr;
  static inline TScriptedDialogService* fPrompts = nullptr;
  static void StartSuite(const QString& user)
  {
    fPrompts = new TScriptedDialogService;
    SetDialogService(fPrompts);
    fPackage = new TTestPackage();
    ASSERT_TRUE(fPackage->Started());
    ASSERT_TRUE(fPackage->Login(user));
  }
  static void TearDownTestSuite()
  {
    CloseDialogs();
    delete fPackage;
    fPackage = nullptr;
    SetDialogService(nullptr);
    delete fPrompts;
    fPrompts = nullptr;
  }
  void TearDown() override { CloseDialogs(); }
  TfmBaseMain* Main() const { return fPackage->Main(); }
  static tradesim::Server* Sim()
  {
    return TTransportEmbedded::ServerForMarket(krtest::SourcePath("/tradesim/markets/demo.xml"));
  }
};

struct TOrderGui : TLoggedInTerminal
{
  static void SetUpTestSuite() { StartSuite(QStringLiteral("ALPHA_TR1")); }
  // The ORDERS row of an order number, as the orders view's table holds it.
  TKelRecord OrderRow(qlonglong no) const
  {
    TKelTable* t = Main()->GetMainStore()->FindTable(QStringLiteral("ORDERS"));
    return t ? t->FindKey({no}) : TKelRecord();
  }
  TfrBaseBrowse* Securities()
  {
    TfrBaseBrowse* b = fPackage->Open(QStringLiteral("Secs"));
    return b;
  }
  // Sends ORDER without a dialog; the order's number, 0 when it was refused or unanswered.
  qlonglong PlaceOrder(TKelParams p) const
  {
    TVexalJobPtr job = Main()->ExecuteNoUI(QStringLiteral("ORDER"), p);
    EXPECT_TRUE(TTestPackage::WaitFor([&] { return job->Done(); }, 10000));
    EXPECT_TRUE(job->Success()) << job->ResultText().toStdString();
    return job->Success()
               ? dynamic_cast<TVexalExecuteJob*>(job.get())->Reply().GetParam(QStringLiteral("ORDERNO")).toLongLong()
               : qlonglong(0);
  }
};

// Guards the whole road of an order: F2 on a securities row opens the order
// dialog filled from the row, OK sends it and the orders view shows it.
TEST_F(TOrderGui, F2OnSecurityRowOpensFilledDialogAndOrderReachesOrdersView)
{
  TfrBaseBrowse* ordersView = fPackage->Open(QStringLiteral("Orders"));
  ASSERT_NE(ordersView, nullptr);
  TfrBaseBrowse* secs = Securities();
  ASSERT_NE(secs, nullptr);
  ASSERT_TRUE(secs->SetFocusedHandle(SecurityRow(secs, QStringLiteral("XOMB"), QStringLiteral("USD000UTSTOM"))));
  ASSERT_TRUE(PressInWindow(Main(), secs->Grid(), Qt::Key_F2));
  ASSERT_TRUE(TTestPackage::WaitFor([] { return OpenDialog<TdlgTransOrder>() != nullptr; }, 10000));
  TdlgTransOrder* dlg = OpenDialog<TdlgTransOrder>();
  fPackage->Settle();
  EXPECT_EQ(dlg->OrderFrames().frmSec->Board(), "XOMB");
  EXPECT_EQ(dlg->OrderFrames().frmSec->SecCode(), "USD000UTSTOM");
  dlg->OrderFrames().frmTrdAcc->lcTrdAcc()->SetKeyValue(QStringLiteral("MB0001TA1"));
  dlg->OrderFrames().frmQty->SetValue(3);
  dlg->OrderFrames().frmPrice->SetValue(91.25);
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return dlg->OkButton()->isEnabled(); }, 10000));
  // The maximum is offered exactly when the positions module can answer it (never a made-up figure).
  TfrmTransElemQtyC* qty = dlg->OrderFrames().frmQty;
  fPackage->Settle();
  QApplication::processEvents();
  EXPECT_EQ(qty->CalcMaxQty()->isEnabled(), qty->CanCalculate(rmMaxQty));
  EXPECT_FALSE(qty->MaxQty()->isVisible());
  SaveScreenshot(dlg, QStringLiteral("order-dialog"));
  const int before = Main()->GetMainStore()->FindTable(QStringLiteral("ORDERS"))->RecordCount();
  fPrompts->Answer(mrYes);
  dlg->OkButton()->click();
  fPackage->Settle();
  TKelTable* orders = Main()->GetMainStore()->FindTable(QStringLiteral("ORDERS"));
  EXPECT_EQ(orders->RecordCount(), before + 1);
}

// One order kind: what is handed to the transaction, what the trading
// system must receive (name=value; "-" for absent) and what the orders view shows.
struct TOrderKind
{
  const char* Name;
  const char* Transaction;
  const char* Params;
  const char* Received;
  const char* Shown;
};

const TOrderKind kOrderKinds[] = {
    {"limit", "ORDER",
     "SECBOARD=XOMB;SECCODE=USD000UTSTOM;BUYSELL=B;PRICE=80;QUANTITY=2;MKTLIMIT=L;PRICEYIELDENTERTYPE=P",
     "PRICE=80;QUANTITY=2;MKTLIMIT=L;PRICEYIELDENTERTYPE=P;HIDDEN=0", "STATUS=O;MKTLIMIT=L;PRICE=80;BALANCE=2"},
    {"market without price", "ORDER",
     "SECBOARD=XOMB;SECCODE=USD000UTSTOM;BUYSELL=S;QUANTITY=1;MKTLIMIT=M;SPLITFLAG=N;PRICEYIELDENTERTYPE=W",
     "PRICE=0;MKTLIMIT=M;PRICEYIELDENTERTYPE=P;SPLITFLAG=S", "MKTLIMIT=M;ENTRYTYPE=P"},
    {"weighted-average order type", "ORDER",
     "SECBOARD=XOMB;SECCODE=USD000UTSTOM;BUYSELL=B;QUANTITY=1;MKTLIMIT=W;SPLITFLAG=N",
     "PRICE=0;MKTLIMIT=W;PRICEYIELDENTERTYPE=P;SPLITFLAG=S", "STATUS=O;MKTLIMIT=W;ENTRYTYPE=P"},
    {"weighted-average box", "ORDER",
     "SECBOARD=XOMB;SECCODE=USD000UTSTOM;BUYSELL=B;PRICE=91;QUANTITY=1;MKTLIMIT=L;PRICEYIELDENTERTYPE=W",
     "PRICE=0;PRICEYIELDENTERTYPE=W;MKTLIMIT=L", "STATUS=O;ENTRYTYPE=W"},
    {"fixing", "ORDER",
     "SECBOARD=FIXS;SECCODE=USDRUB_FIX;BUYSELL=B;QUANTITY=4;MKTLIMIT=L;SPLITFLAG=N;PRICEYIELDENTERTYPE=W",
     "PRICE=0;PRICEYIELDENTERTYPE=P;SPLITFLAG=S", "STATUS=O;SECCODE=USDRUB_FIX"},
    {"weighted-average fixing at a signed price", "ORDER",
     "SECBOARD=FIXS;SECCODE=USDRUB_WAPV;BUYSELL=S;PRICE=-0.5;QUANTITY=1;MKTLIMIT=L;PRICEYIELDENTERTYPE=P",
     "PRICE=-0.5;PRICEYIELDENTERTYPE=P", "STATUS=O;PRICE=-0.5"},
    {"swap", "ORDER_SWAP",
     "SECBOARD=XOMB;SECCODE=USD000TODTOM;BUYSELL=B;PRICE=0.01;QUANTITY=1;MKTLIMIT=M;SPLITFLAG=N;PRICEYIELDENTERTYPE=W",
     "PRICE=0.01;MKTLIMIT=L;SPLITFLAG=S;PRICEYIELDENTERTYPE=P", "STATUS=O;MKTLIMIT=L"},
    {"no hidden part", "ORDER", "SECBOARD=XOMB;SECCODE=USD000UTSTOM;BUYSELL=B;PRICE=80.5;QUANTITY=1;MKTLIMIT=L",
     "HIDDEN=0", "STATUS=O;HIDDEN=0"},
    {"account of the trading-account firm", "ORDER",
     "SECBOARD=XOMB;SECCODE=USD000UTSTOM;BUYSELL=B;PRICE=81;QUANTITY=1;MKTLIMIT=L;TRDACCFIRMID=MB0001;BROKERREF=AB/XYZ",
     "ACCOUNT=MB0001TA1;TRDACCFIRMID=MB0001;BROKERREF=AB/XYZ", "ACCOUNT=MB0001TA1;BROKERREF=AB/XYZ"},
};

QString Text(const QVariant& v)
{
  if (!v.isValid() || v.isNull())
    return QStringLiteral("-");
  bool ok = false;
  const double d = v.toDouble(&ok);
  if (ok && v.typeId() != QMetaType::QString)
    return QString::number(d, 'g', 12);
  return v.toString();
}

// Guards the rewrite every order gets before it leaves (with or without the
// dialog): the table of kinds against what the trading system received and
// what the orders view then shows.
TEST_F(TOrderGui, EveryOrderKindReachesTheTradingSystemRewrittenAndShowsInTheOrdersView)
{
  ASSERT_NE(fPackage->Open(QStringLiteral("Orders")), nullptr);
  // The rewrite reads the securities the terminal holds.
  ASSERT_NE(Securities(), nullptr);
  for (const TOrderKind& k : kOrderKinds) {
    SCOPED_TRACE(k.Name);
    TKelParams params = StrToKelParams(QString::fromLatin1(k.Params));
    if (!params.Exists(QStringLiteral("ACCOUNT")))
      params.Put(QStringLiteral("ACCOUNT"), QStringLiteral("MB0001TA1"));
    Sim()->clearReceived();
    TVexalJobPtr job = Main()->ExecuteNoUI(QString::fromLatin1(k.Transaction), params);
    ASSERT_TRUE(job);
    fPackage->Settle();
    ASSERT_TRUE(TTestPackage::WaitFor([&] { return job->Done(); }, 10000));
    ASSERT_TRUE(job->Success()) << job->ResultText().toStdString();
    ASSERT_EQ(Sim()->received().size(), 1);
    const QVariantMap& got = Sim()->received().first().params;
    for (const TKelParam& want : StrToKelParams(QString::fromLatin1(k.Received))) {
      EXPECT_EQ(Text(got.value(want.Name())), want.AsString()) << want.Name().toStdString();
    }
    auto* exec = dynamic_cast<TVexalExecuteJob*>(job.get());
    ASSERT_NE(exec, nullptr);
    const qlonglong no = exec->Reply().GetParam(QStringLiteral("ORDERNO")).toLongLong();
    ASSERT_TRUE(TTestPackage::WaitFor([&] { return OrderRow(no).IsValid(); }, 10000));
    const TKelRecord row = OrderRow(no);
    for (const TKelParam& want : StrToKelParams(QString::fromLatin1(k.Shown))) {
      EXPECT_EQ(Text(row.Value(want.Name())), want.AsString()) << want.Name().toStdString();
    }
  }
}

// Guards the swap entry: F4 opens the swap dialog, which stays empty on an
// ordinary security and sends a swap as one-price limit order.
TEST_F(TOrderGui, F4OpensTheSwapDialogEmptyOnAnOrdinaryRow)
{
  TfrBaseBrowse* secs = Securities();
  ASSERT_NE(secs, nullptr);
  ASSERT_TRUE(secs->SetFocusedHandle(SecurityRow(secs, QStringLiteral("XOMB"), QStringLiteral("USD000UTSTOM"))));
  ASSERT_TRUE(PressInWindow(Main(), secs->Grid(), Qt::Key_F4));
  ASSERT_TRUE(TTestPackage::WaitFor([] { return OpenDialog<TdlgTransOrderSwap>() != nullptr; }, 10000));
  TdlgTransOrderSwap* dlg = OpenDialog<TdlgTransOrderSwap>();
  fPackage->Settle();
  EXPECT_EQ(dlg->OrderFrames().frmSec->SecCode(), "");
  EXPECT_EQ(dlg->BuySell()->tabText(0), "Sell/Buy");
  dlg->OrderFrames().frmSec->lcSec()->SetKeyValue(QStringLiteral("USD000TODTOM"));
  fPackage->Settle();
  EXPECT_EQ(dlg->OrderFrames().frmSec->SecCode(), "USD000TODTOM");
  SaveScreenshot(dlg, QStringLiteral("swap-order-dialog"));
}

// Guards input that is not accepted: no quantity keeps OK unavailable; a
// price off the step shows the refusal and the dialog keeps what was typed.
TEST_F(TOrderGui, BadInputKeepsTheDialogOpenWithWhatWasTyped)
{
  TfrBaseBrowse* secs = Securities();
  ASSERT_NE(secs, nullptr);
  TKelParams p;
  p.Put(QStringLiteral("SECBOARD"), QStringLiteral("XOMB"));
  p.Put(QStringLiteral("SECCODE"), QStringLiteral("USD000UTSTOM"));
  p.Put(QStringLiteral("ACCOUNT"), QStringLiteral("MB0001TA1"));
  Main()->ShowDialog(QStringLiteral("TdlgTransOrder"), p, dmNew);
  TdlgTransOrder* dlg = OpenDialog<TdlgTransOrder>();
  ASSERT_NE(dlg, nullptr);
  fPackage->Settle();
  // Far outside the price-move limits (ordinary orders leave the step to the trading system).
  dlg->OrderFrames().frmPrice->SetValue(191.25);
  dlg->OrderFrames().frmQty->Editor()->setText(QStringLiteral("0"));
  QApplication::processEvents();
  TTestPackage::WaitFor([] { return false; }, 200);
  EXPECT_FALSE(dlg->OkButton()->isEnabled());
  dlg->OrderFrames().frmQty->SetValue(2);
  TTestPackage::WaitFor([] { return false; }, 200);
  EXPECT_FALSE(dlg->OkButton()->isEnabled());
  EXPECT_FALSE(dlg->OrderFrames().frmPrice->Refusal().isEmpty());
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_EQ(dlg->OrderFrames().frmQty->Value(), 2);
}

// Guards editing: the order is withdrawn, reloaded and the dialog opens in
// edit mode with what is left of it.
TEST_F(TOrderGui, EditWithdrawsTheOrderAndReopensItInEditMode)
{
  ASSERT_NE(Securities(), nullptr);
  TfrBaseBrowse* orders = fPackage->Open(QStringLiteral("Orders"));
  ASSERT_NE(orders, nullptr);
  const qlonglong no = PlaceOrder(StrToKelParams(QStringLiteral(
      "SECBOARD=XOMB;SECCODE=USD000UTSTOM;BUYSELL=B;PRICE=80.25;QUANTITY=7;MKTLIMIT=L;ACCOUNT=MB0001TA1")));
  ASSERT_GT(no, 0);
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return OrderRow(no).IsValid(); }, 10000));
  ASSERT_TRUE(orders->SetFocusedHandle(OrderRow(no).Handle()));
  Main()->activateWindow();
  orders->Grid()->setFocus();
  Sim()->clearReceived();
  TKelContextAction* edit = Main()->FindAction(QStringLiteral("EditOrder"));
  ASSERT_NE(edit, nullptr);
  edit->Update();
  ASSERT_TRUE(edit->isEnabled());
  ASSERT_TRUE(edit->ExecuteAction());
  ASSERT_TRUE(TTestPackage::WaitFor([] { return OpenDialog<TdlgTransOrder>() != nullptr; }, 10000));
  TdlgTransOrder* dlg = OpenDialog<TdlgTransOrder>();
  EXPECT_EQ(dlg->DialogMode(), dmEdit);
  ASSERT_GE(Sim()->received().size(), 1);
  EXPECT_EQ(Sim()->received().first().name, "WD_ORDER_BY_NUMBER");
  EXPECT_EQ(OrderRow(no).AsString(QStringLiteral("STATUS")), "W");
  fPackage->Settle();
  EXPECT_EQ(dlg->OrderFrames().frmQty->Value(), 7);
  EXPECT_NEAR(dlg->OrderFrames().frmPrice->Value(), 80.25, 1e-9);
  SaveScreenshot(Main(), QStringLiteral("orders-view-after-edit"));
}

// Guards the packet withdrawal: at most 99 numbers go, the lowest ones, after the question.
TEST_F(TOrderGui, WithdrawMultipleSendsAtMostNinetyNineLowestNumbers)
{
  ASSERT_NE(Securities(), nullptr);
  TfrBaseBrowse* orders = fPackage->Open(QStringLiteral("Orders"));
  ASSERT_NE(orders, nullptr);
  QList<qlonglong> numbers;
  for (int i = 0; i < 100; ++i) {
    numbers << PlaceOrder(StrToKelParams(QStringLiteral(
        "SECBOARD=XOMB;SECCODE=USD000UTSTOM;BUYSELL=B;PRICE=70;QUANTITY=1;MKTLIMIT=L;ACCOUNT=MB0001TA1")));
    ASSERT_GT(numbers.last(), 0);
  }
  fPackage->Settle();
  for (qlonglong no : numbers)
    orders->Mark(OrderRow(no).Handle());
  ASSERT_EQ(orders->MarkedRows().size(), 100);
  Main()->activateWindow();
  orders->Grid()->setFocus();
  Sim()->clearReceived();
  fPrompts->Answer(mrYes);  // more than 99: send the first 99?
  fPrompts->Answer(mrYes);  // the confirmation
  TKelContextAction* pkt = Main()->FindAction(QStringLiteral("WdOrdersPkt"));
  ASSERT_NE(pkt, nullptr);
  ASSERT_TRUE(pkt->ExecuteAction());
  fPackage->Settle();
  ASSERT_EQ(Sim()->received().size(), 1);
  EXPECT_EQ(Sim()->received().first().name, "WD_ORDERS_PKT");
  const QVariantList sent = Sim()->received().first().params.value(QStringLiteral("ORDERNO")).toList();
  ASSERT_EQ(sent.size(), 99);
  EXPECT_EQ(sent.first().toLongLong(), numbers.first());
  EXPECT_EQ(sent.last().toLongLong(), numbers[98]);
  EXPECT_EQ(OrderRow(numbers.last()).AsString(QStringLiteral("STATUS")), "O");
  orders->ClearMarks();
}

TdlgTransOrder* OpenOrderOn(TfmBaseMain* main, const QString& code)
{
  TKelParams p;
  p.Put(QStringLiteral("SECBOARD"), QStringLiteral("XOMB"));
  p.Put(QStringLiteral("SECCODE"), code);
  main->ShowDialog(QStringLiteral("TdlgTransOrder"), p, dmNew);
  return OpenDialog<TdlgTransOrder>();
}

// Guards the quick amounts: ounces for gold, grams and kilograms for other
// metals, a thousand units at least for currencies; the button puts lots.
TEST_F(TOrderGui, QuickAmountsFollowTheInstrument)
{
  ASSERT_NE(Securities(), nullptr);
  struct TCase
  {
    const char* Code;
    int Button;
    const char* Caption;
    qint64 Lots;
  } cases[] = {
      {"GLDRUB_TOM", 0, "10 oz", 10},  {"SLVRUB_TOM", 3, "500 gr", 50},     {"SLVRUB_TOM", 4, "1 kg", 100},
      {"USD000UTSTOM", 1, "5,000", 5}, {"USD000UTSTOM", 5, "500,000", 500},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Code) + " " + std::to_string(c.Button));
    TdlgTransOrder* dlg = OpenOrderOn(Main(), QString::fromLatin1(c.Code));
    ASSERT_NE(dlg, nullptr);
    fPackage->Settle();
    QPushButton* b = dlg->OrderFrames().frmQty->QuickButton(c.Button);
    // Group separators and spaces depend on the locale: compare letters and digits.
    auto plain = [](QString t) {
      t.remove(QRegularExpression(QStringLiteral("[^0-9A-Za-z]")));
      return t.toStdString();
    };
    EXPECT_EQ(plain(b->text()), plain(QString::fromLatin1(c.Caption)));
    b->click();
    EXPECT_EQ(dlg->OrderFrames().frmQty->Value(), c.Lots);
    CloseDialogs();
  }
}

// Guards the per-security confirmation override of the profile: always asks,
// never asks, or leaves it to the framework.
TEST_F(TOrderGui, ConfirmationFlagsFollowTheProfileOverride)
{
  ASSERT_NE(Securities(), nullptr);
  TKelParams key;
  key.Put(QStringLiteral("SECBOARD"), QStringLiteral("XOMB"));
  key.Put(QStringLiteral("SECCODE"), QStringLiteral("USD000UTSTOM"));
  TCXProfile* profile = Settings()->GetProfile();
  struct TCase
  {
    TCXProfile::TConfirmationOverride Override;
    unsigned Flags;
  } cases[] = {{TCXProfile::coDefault, 0}, {TCXProfile::coAlways, 8}, {TCXProfile::coNever, 16}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(int(c.Override));
    profile->OverrideConfirmation(key, c.Override);
    TdlgTransOrder* dlg = OpenOrderOn(Main(), QStringLiteral("USD000UTSTOM"));
    ASSERT_NE(dlg, nullptr);
    fPackage->Settle();
    EXPECT_EQ(dlg->GetConfirmFlags(), c.Flags);
    CloseDialogs();
  }
  profile->OverrideConfirmation(key, TCXProfile::coDefault);
}

// Guards an order's confirmation: it lists each field by its caption with the text of its value, never a field
// name or a bare code, and leaves out the fields the order does not fill.
TEST_F(TOrderGui, ConfirmationListsFieldsByCaptionAndValueText)
{
  ASSERT_NE(Securities(), nullptr);
  TKelParams p;
  p.Put(QStringLiteral("SECBOARD"), QStringLiteral("XOMB"));
  p.Put(QStringLiteral("SECCODE"), QStringLiteral("USD000UTSTOM"));
  p.Put(QStringLiteral("BUYSELL"), QStringLiteral("B"));
  p.Put(QStringLiteral("PRICE"), 91.25);
  p.Put(QStringLiteral("QUANTITY"), 3);
  p.Put(QStringLiteral("ACCOUNT"), QStringLiteral("MB0001TA1"));
  p.Put(QStringLiteral("MKTLIMIT"), QStringLiteral("L"));
  p.Put(QStringLiteral("SPLITFLAG"), QStringLiteral("S"));
  p.Put(QStringLiteral("IMMCANCEL"), QStringLiteral(" "));
  p.Put(QStringLiteral("PRICEYIELDENTERTYPE"), QStringLiteral("P"));
  p.Put(QStringLiteral("TRDACCFIRMID"), QStringLiteral("MB0001"));
  p.Put(QStringLiteral("CCPTRADETYPE"), QString());
  const qsizetype before = fPrompts->Prompts().size();
  fPrompts->Answer(mrNo);
  EXPECT_FALSE(
      ConfirmTransaction(Main(), QStringLiteral("Enter the order?"), QStringLiteral("ORDER"), &p, kConfirmForce));
  ASSERT_EQ(fPrompts->Prompts().size(), before + 1);
  const QStringList lines = fPrompts->Prompts().last().Detail.split(QLatin1Char('\n'));
  for (const char* shown : {"Split: One price", "Immediate or Cancel: Put in queue", "Entry Type: Price"})
    EXPECT_TRUE(lines.contains(QLatin1String(shown))) << shown << "\n" << lines.join(QLatin1Char('\n')).toStdString();
  static const QRegularExpression fieldName(QStringLiteral("^[A-Z][A-Z0-9_.]+:"));
  for (const QString& line : lines) {
    EXPECT_FALSE(fieldName.match(line).hasMatch()) << line.toStdString();
    EXPECT_FALSE(line.trimmed().endsWith(QLatin1Char(':'))) << line.toStdString();
  }
}

// Guards the maximum the quantity frame offers a trader on the demo market: opened with F2 from a securities row,
// the trader's own account is chosen, the price typed, and the button gives the figure the reference evaluator
// finds from the same store's rows; until the engine answers only the prompt shows, and a new price hides it.
TEST_F(TOrderGui, MaximumAppearsForTheTraderAndEqualsTheReference)
{
  TfrBaseBrowse* secs = Securities();
  ASSERT_NE(secs, nullptr);
  struct TCase
  {
    const char* Side;
    const char* Price;
  } cases[] = {{"B", "91.5"}, {"S", "91.5"}, {"B", "90.25"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Side) + " at " + c.Price);
    ASSERT_TRUE(secs->SetFocusedHandle(SecurityRow(secs, QStringLiteral("CETS"), QStringLiteral("USD000UTSTOM"))));
    ASSERT_TRUE(PressInWindow(Main(), secs->Grid(), Qt::Key_F2));
    ASSERT_TRUE(TTestPackage::WaitFor([] { return OpenDialog<TdlgTransOrder>() != nullptr; }, 10000));
    TdlgTransOrder* dlg = OpenDialog<TdlgTransOrder>();
    TfrmTransElemQtyC* qty = dlg->OrderFrames().frmQty;
    // The firm has two accounts and two settlement accounts: the trader's own is chosen for him.
    ASSERT_TRUE(TTestPackage::WaitFor(
        [&] { return dlg->OrderFrames().frmTrdAcc->Account() == QLatin1String("MB0001TA1"); }, 10000));
    if (dlg->Side() != QLatin1String(c.Side)) {
      dlg->BuySell()->setCurrentIndex(1 - dlg->BuySell()->currentIndex());
      ASSERT_EQ(dlg->Side(), c.Side);
    }
    QTest::keyClicks(dlg->OrderFrames().frmPrice->Editor(), QLatin1String(c.Price));
    QTest::keyClicks(qty->Editor(), QStringLiteral("1"));
    ASSERT_TRUE(TTestPackage::WaitFor([&] { return qty->CalcMaxQty()->isEnabled(); }, 10000));
    EXPECT_FALSE(qty->MaxQty()->isVisible());
    qty->CalcMaxQty()->click();
    // Never a made-up figure: the prompt until the positions answer.
    EXPECT_EQ(qty->MaxQty()->text(), TranslateConst(QStringLiteral("CalcLoadingPrompt")));
    ASSERT_TRUE(TTestPackage::WaitFor([&] { return !qty->NeedToCalculate(); }, 20000));
    ASSERT_TRUE(qty->MaxQty()->isVisible());
    const QString digits = QString(qty->MaxQty()->text()).remove(QRegularExpression(QStringLiteral("[^0-9]")));
    const int64_t expected =
        RiskStore::DemoMaxQty(*Main()->GetMainStore(), Main()->DovrManager()->TradeSessionDate(),
                              QStringLiteral("MB0001"), QStringLiteral("MB0001BA1"), QStringLiteral("CETS"),
                              QStringLiteral("USD000UTSTOM"), c.Side[0], QString::fromLatin1(c.Price).toDouble());
    ASSERT_GT(expected, 0);
    ASSERT_LT(expected, MAX_QTY);
    EXPECT_EQ(digits.toLongLong(), expected);
    // The figure fills the quantity.
    QTest::mouseClick(qty->MaxQty(), Qt::LeftButton);
    EXPECT_EQ(qty->Value(), expected);
    if (std::string(c.Side) == "B" && std::string(c.Price) == "91.5")
      SaveScreenshot(dlg, QStringLiteral("order-dialog-maximum"));
    // Another price makes the figure stale: hidden until asked again.
    QTest::keyClick(dlg->OrderFrames().frmPrice->Editor(), Qt::Key_5);
    QApplication::processEvents();
    EXPECT_FALSE(qty->MaxQty()->isVisible());
    CloseDialogs();
  }
}

// Guards what the dialog does with a send that does not succeed: the trading system's refusal and a reply that
// never comes are both shown in the dialog, which stays open with what was typed; nothing reaches the orders.
TEST_F(TOrderGui, RefusalAndLostReplyAreShownInTheOpenDialog)
{
  ASSERT_NE(Securities(), nullptr);
  TQorClient* client = Main()->DovrManager()->Client();
  const int timeout = client->JobTimeout();
  struct TCase
  {
    const char* Name;
    bool Drop;
    const char* Shown;
  } cases[] = {
      {"refused", false, "Not enough funds for the order"},
      {"no reply", true, "outcome is unknown"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TdlgTransOrder* dlg = OpenOrderOn(Main(), QStringLiteral("USD000UTSTOM"));
    ASSERT_NE(dlg, nullptr);
    ASSERT_TRUE(TTestPackage::WaitFor([&] { return dlg->OrderFrames().frmTrdAcc->lcTrdAcc()->HasCurrent(); }, 10000));
    QTest::keyClicks(dlg->OrderFrames().frmPrice->Editor(), QStringLiteral("91.25"));
    QTest::keyClicks(dlg->OrderFrames().frmQty->Editor(), QStringLiteral("3"));
    ASSERT_TRUE(TTestPackage::WaitFor([&] { return dlg->OkButton()->isEnabled(); }, 10000));
    const int before = Main()->GetMainStore()->FindTable(QStringLiteral("ORDERS"))->RecordCount();
    Sim()->clearReceived();
    if (c.Drop) {
      client->SetJobTimeout(1500);
      Sim()->dropNextReply();
    } else {
      Sim()->failNextReply(tradesim::kReplyRefused, QLatin1String(c.Shown));
    }
    fPrompts->Answer(mrYes);
    dlg->OkButton()->click();
    ASSERT_TRUE(TTestPackage::WaitFor([&] { return !dlg->LastResultText().isEmpty(); }, 20000));
    client->SetJobTimeout(timeout);
    EXPECT_TRUE(dlg->LastResultText().contains(QLatin1String(c.Shown))) << dlg->LastResultText().toStdString();
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->OrderFrames().frmQty->Value(), 3);
    EXPECT_EQ(Sim()->received().size(), 1);
    if (!c.Drop) {
      fPackage->Settle();
      EXPECT_EQ(Main()->GetMainStore()->FindTable(QStringLiteral("ORDERS"))->RecordCount(), before);
    }
    CloseDialogs();
  }
  fPackage->Settle();
}

// Guards numbers no column holds typed into the order and deal dialogs: NaN, infinities, a price below any step,
// numbers past the column. Each is refused with a text naming its field, shown in the open dialog (by the field
// itself, or the trading system's refusal when it is the one to know the column), and nothing is booked.
TEST_F(TOrderGui, BadNumbersAreRefusedInTheDialogNamingTheField)
{
  ASSERT_NE(Securities(), nullptr);
  const char* const kPriceNamed = "price";
  const char* const kLots = "lots|quantity";
  struct TCase
  {
    const char* Name;
    bool Deal;
    const char* Price;
    const char* Qty;
    const char* Named;  // the refusal names the field: a pattern, case aside
  } cases[] = {
      {"price nan", false, "nan", "1", kPriceNamed},
      {"price inf", false, "inf", "1", kPriceNamed},
      {"price -inf", false, "-inf", "1", kPriceNamed},
      {"price 1e-300", false, "1e-300", "1", kPriceNamed},
      {"price 1e300", false, "1e300", "1", kPriceNamed},
      {"price over the column", false, "99999999999999", "1", kPriceNamed},
      {"lots nan", false, "91.25", "nan", kLots},
      {"lots inf", false, "91.25", "inf", kLots},
      {"lots 1e-300", false, "91.25", "1e-300", kLots},
      {"lots 1e300", false, "91.25", "1e300", kLots},
      {"lots over the column", false, "91.25", "100000000000000000", kLots},
      {"deal price nan", true, "nan", "10", kPriceNamed},
      {"deal price -inf", true, "-inf", "10", kPriceNamed},
      {"deal price 1e-300", true, "1e-300", "10", kPriceNamed},
      {"deal price 1e300", true, "1e300", "10", kPriceNamed},
      {"deal lots 1e300", true, "91.6", "1e300", kLots},
      {"deal lots over the column", true, "91.6", "100000000000000000", kLots},
  };
  auto size = [](const char* table) { return Sim()->table(QLatin1String(table))->size(); };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TdlgBaseTransaction* dlg = nullptr;
    TfrmBaseTransElem *price = nullptr, *qty = nullptr;
    QLineEdit *priceEdit = nullptr, *qtyEdit = nullptr;
    if (c.Deal) {
      Main()->ShowDialog(
          QStringLiteral("TdlgTransNegdeal"),
          StrToKelParams(QStringLiteral("SECBOARD=CNGD;SECCODE=USD000UTSTOM;BUYSELL=B;ACCOUNT=MB0001TA1")), dmNew);
      auto* d = OpenDialog<TdlgTransNegdeal>();
      ASSERT_NE(d, nullptr);
      fPackage->Settle();
      d->CpFirmFrame()->SetFirmID(QStringLiteral("MB0002"));
      ASSERT_TRUE(TTestPackage::WaitFor([&] { return d->DealFrames().frmTrdAcc->lcTrdAcc()->HasCurrent(); }, 10000));
      dlg = d;
      price = d->DealFrames().frmPrice, priceEdit = d->DealFrames().frmPrice->Editor();
      qty = d->DealFrames().frmQty, qtyEdit = d->DealFrames().frmQty->Editor();
    } else {
      TdlgTransOrder* d = OpenOrderOn(Main(), QStringLiteral("USD000UTSTOM"));
      ASSERT_NE(d, nullptr);
      ASSERT_TRUE(TTestPackage::WaitFor([&] { return d->OrderFrames().frmTrdAcc->lcTrdAcc()->HasCurrent(); }, 10000));
      dlg = d;
      price = d->OrderFrames().frmPrice, priceEdit = d->OrderFrames().frmPrice->Editor();
      qty = d->OrderFrames().frmQty, qtyEdit = d->OrderFrames().frmQty->Editor();
    }
    const qsizetype orders = size("ORDERS"), deals = size("NEGDEALS");
    Type(priceEdit, QLatin1String(c.Price));
    Type(qtyEdit, QLatin1String(c.Qty));
    TTestPackage::WaitFor([] { return false; }, 200);
    QString shown = price->RefusalShown() + qty->RefusalShown();
    if (dlg->OkButton()->isEnabled()) {
      // The dialog lets it go: the trading system refuses it, and the dialog says so.
      fPrompts->Answer(mrYes);
      dlg->OkButton()->click();
      ASSERT_TRUE(TTestPackage::WaitFor([&] { return !dlg->LastResultText().isEmpty(); }, 20000));
      shown = dlg->LastResultText();
      EXPECT_TRUE(dlg->isVisible());
    }
    EXPECT_TRUE(shown.contains(QRegularExpression(QLatin1String(c.Named), QRegularExpression::CaseInsensitiveOption)))
        << shown.toStdString();
    fPackage->Settle();
    EXPECT_EQ(size("ORDERS"), orders);
    EXPECT_EQ(size("NEGDEALS"), deals);
    CloseDialogs();
  }
}

// Guards the order-row actions of the main window: Copy opens a new order with the row's values, and Del on the
// orders view asks and withdraws that one order by its number.
TEST_F(TOrderGui, CopyAndDelOnAnOrdersRow)
{
  ASSERT_NE(Securities(), nullptr);
  TfrBaseBrowse* orders = fPackage->Open(QStringLiteral("Orders"));
  ASSERT_NE(orders, nullptr);
  const qlonglong no = PlaceOrder(StrToKelParams(QStringLiteral(
      "SECBOARD=XOMB;SECCODE=USD000UTSTOM;BUYSELL=S;PRICE=95.5;QUANTITY=6;MKTLIMIT=L;ACCOUNT=MB0001TA1")));
  ASSERT_GT(no, 0);
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return OrderRow(no).IsValid(); }, 10000));
  auto focusRow = [&] {
    ASSERT_TRUE(orders->SetFocusedHandle(OrderRow(no).Handle()));
    orders->Grid()->setFocus();
  };

  focusRow();
  Sim()->clearReceived();
  TKelContextAction* copy = Main()->FindAction(QStringLiteral("CopyOrder"));
  ASSERT_NE(copy, nullptr);
  copy->Update();
  ASSERT_TRUE(copy->isEnabled());
  ASSERT_TRUE(copy->ExecuteAction());
  ASSERT_TRUE(TTestPackage::WaitFor([] { return OpenDialog<TdlgTransOrder>() != nullptr; }, 10000));
  TdlgTransOrder* dlg = OpenDialog<TdlgTransOrder>();
  fPackage->Settle();
  EXPECT_EQ(dlg->DialogMode(), dmNew);
  EXPECT_EQ(dlg->Side(), "S");
  EXPECT_EQ(dlg->OrderFrames().frmQty->Value(), 6);
  EXPECT_NEAR(dlg->OrderFrames().frmPrice->Value(), 95.5, 1e-9);
  EXPECT_EQ(dlg->OrderFrames().frmTrdAcc->Account(), "MB0001TA1");
  // Copying sends nothing: the original stays active.
  EXPECT_EQ(Sim()->received().size(), 0);
  EXPECT_EQ(OrderRow(no).AsString(QStringLiteral("STATUS")), "O");
  CloseDialogs();

  focusRow();
  Sim()->clearReceived();
  fPrompts->Answer(mrYes);
  ASSERT_TRUE(PressInWindow(Main(), orders->Grid(), Qt::Key_Delete));
  fPackage->Settle();
  ASSERT_EQ(Sim()->received().size(), 1);
  EXPECT_EQ(Sim()->received().first().name, "WD_ORDER_BY_NUMBER");
  EXPECT_EQ(Sim()->received().first().params.value(QStringLiteral("ORDERNO")).toLongLong(), no);
  ASSERT_TRUE(TTestPackage::WaitFor(
      [&] { return OrderRow(no).AsString(QStringLiteral("STATUS")) == QLatin1String("W"); }, 10000));
}

// Guards the withdrawals by security and by packet: from the securities view the trader's own orders of that
// security go (TRADERID his), unless the main window has that withdrawal switched off; without TRADERID the
// firm's go; 99 marked orders go without the question.
TEST_F(TOrderGui, WithdrawalsBySecurityAndExactlyNinetyNineMarked)
{
  TfrBaseBrowse* secs = Securities();
  ASSERT_NE(secs, nullptr);
  auto place = [&](const QString& code, double price = 70) {
    TKelParams p = StrToKelParams(QStringLiteral("SECBOARD=XOMB;BUYSELL=B;QUANTITY=1;MKTLIMIT=L;ACCOUNT=MB0001TA1"));
    p.Put(QStringLiteral("SECCODE"), code);
    p.Put(QStringLiteral("PRICE"), price);
    return PlaceOrder(p);
  };
  // From the securities row, through the action as the menu runs it.
  const qlonglong own = place(QStringLiteral("USD000UTSTOM"));
  const qlonglong other = place(QStringLiteral("EUR_RUB__TOM"), 95);
  ASSERT_GT(own, 0);
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return OrderRow(own).IsValid() && OrderRow(other).IsValid(); }, 10000));
  ASSERT_TRUE(secs->SetFocusedHandle(SecurityRow(secs, QStringLiteral("XOMB"), QStringLiteral("USD000UTSTOM"))));
  Main()->activateWindow();
  secs->Grid()->setFocus();
  TKelContextAction* wd = Main()->FindAction(QStringLiteral("WdOrders"));
  ASSERT_NE(wd, nullptr);
  wd->Update();
  ASSERT_TRUE(wd->isEnabled());
  // Switched off: neither asked nor sent.
  Main()->SetSuppressWdBySecurity(true);
  Sim()->clearReceived();
  const qsizetype asked = fPrompts->Prompts().size();
  wd->ExecuteAction();
  Main()->SetSuppressWdBySecurity(false);
  fPackage->Settle();
  EXPECT_EQ(fPrompts->Prompts().size(), asked);
  EXPECT_EQ(Sim()->received().size(), 0);
  EXPECT_EQ(OrderRow(own).AsString(QStringLiteral("STATUS")), "O");
  fPrompts->Answer(mrYes);
  ASSERT_TRUE(wd->ExecuteAction());
  fPackage->Settle();
  ASSERT_EQ(Sim()->received().size(), 1);
  const QVariantMap got = Sim()->received().first().params;
  EXPECT_EQ(Sim()->received().first().name, "WD_ORDERS");
  EXPECT_EQ(got.value(QStringLiteral("SECCODE")).toString(), "USD000UTSTOM");
  EXPECT_EQ(got.value(QStringLiteral("TRADERID")).toString(), "ALPHA_TR1");
  EXPECT_FALSE(got.contains(QStringLiteral("ORDERNO")));
  ASSERT_TRUE(TTestPackage::WaitFor(
      [&] { return OrderRow(own).AsString(QStringLiteral("STATUS")) == QLatin1String("W"); }, 10000));
  EXPECT_EQ(OrderRow(other).AsString(QStringLiteral("STATUS")), "O");

  // Without TRADERID: every order of the firm on the security.
  Sim()->clearReceived();
  TVexalJobPtr all = Main()->ExecuteNoUI(QStringLiteral("WD_ORDERS"),
                                         StrToKelParams(QStringLiteral("SECBOARD=XOMB;SECCODE=EUR_RUB__TOM")));
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return all->Done(); }, 10000));
  ASSERT_TRUE(all->Success()) << all->ResultText().toStdString();
  ASSERT_EQ(Sim()->received().size(), 1);
  EXPECT_FALSE(Sim()->received().first().params.contains(QStringLiteral("TRADERID")));
  ASSERT_TRUE(TTestPackage::WaitFor(
      [&] { return OrderRow(other).AsString(QStringLiteral("STATUS")) == QLatin1String("W"); }, 10000));

  // Exactly 99 marked: no question, all 99 in one packet.
  TfrBaseBrowse* orders = fPackage->Open(QStringLiteral("Orders"));
  ASSERT_NE(orders, nullptr);
  QList<qlonglong> numbers;
  for (int i = 0; i < 99; ++i)
    numbers << place(QStringLiteral("USD000UTSTOM"));
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return OrderRow(numbers.last()).IsValid(); }, 10000));
  fPackage->Settle();
  orders->ClearMarks();
  for (qlonglong no : numbers)
    orders->Mark(OrderRow(no).Handle());
  Main()->activateWindow();
  orders->Grid()->setFocus();
  Sim()->clearReceived();
  const qsizetype promptsBefore = fPrompts->Prompts().size();
  fPrompts->Answer(mrYes);  // the confirmation only
  TKelContextAction* pkt = Main()->FindAction(QStringLiteral("WdOrdersPkt"));
  ASSERT_NE(pkt, nullptr);
  ASSERT_TRUE(pkt->ExecuteAction());
  fPackage->Settle();
  EXPECT_EQ(fPrompts->Prompts().size(), promptsBefore + 1);
  ASSERT_EQ(Sim()->received().size(), 1);
  EXPECT_EQ(Sim()->received().first().params.value(QStringLiteral("ORDERNO")).toList().size(), 99);
  ASSERT_TRUE(TTestPackage::WaitFor(
      [&] { return OrderRow(numbers.last()).AsString(QStringLiteral("STATUS")) == QLatin1String("W"); }, 10000));
  orders->ClearMarks();
}

// The terminal as the exchange's technical administrator, who enters orders for the members' traders.
struct TOrderGuiAdmin : TLoggedInTerminal
{
  static void SetUpTestSuite() { StartSuite(QStringLiteral("ADMIN")); }
  void TearDown() override
  {
    CloseDialogs();
    ValidationManager().SetConditions({});
  }
};

// Guards the administrator's order: sent as OPR_ORDER for the member's trader named in USERFIRMID, which the
// trading system books as that trader's order.
TEST_F(TOrderGuiAdmin, OperatorOrderCarriesTheUserItIsFor)
{
  ASSERT_NE(fPackage->Open(QStringLiteral("Secs")), nullptr);
  ASSERT_NE(fPackage->Open(QStringLiteral("Orders")), nullptr);
  Sim()->clearReceived();
  TVexalJobPtr job = Main()->ExecuteNoUI(
      QStringLiteral("OPR_ORDER"),
      StrToKelParams(QStringLiteral("SECBOARD=XOMB;SECCODE=USD000UTSTOM;BUYSELL=B;PRICE=71;QUANTITY=2;MKTLIMIT=L;"
                                    "ACCOUNT=MB0001TA1;USERFIRMID=ALPHA_TR1")));
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return job->Done(); }, 10000));
  ASSERT_TRUE(job->Success()) << job->ResultText().toStdString();
  ASSERT_EQ(Sim()->received().size(), 1);
  EXPECT_EQ(Sim()->received().first().name, "OPR_ORDER");
  EXPECT_EQ(Sim()->received().first().params.value(QStringLiteral("USERFIRMID")).toString(), "ALPHA_TR1");
  const qlonglong no =
      dynamic_cast<TVexalExecuteJob*>(job.get())->Reply().GetParam(QStringLiteral("ORDERNO")).toLongLong();
  TKelTable* orders = Main()->GetMainStore()->FindTable(QStringLiteral("ORDERS"));
  ASSERT_NE(orders, nullptr);
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return orders->FindKey({no}).IsValid(); }, 10000));
  EXPECT_EQ(orders->FindKey({no}).AsString(QStringLiteral("USERID")), "ALPHA_TR1");
}

// Guards the quantity warning of an administrator's order over a QTY MAX rule: the amount in the security's
// units with its currency and the question; No sends nothing and keeps the dialog open with what was typed.
TEST_F(TOrderGuiAdmin, QuantityOverTheRuleWarnsAndNoSendsNothing)
{
  ASSERT_NE(fPackage->Open(QStringLiteral("Secs")), nullptr);
  ValidationManager().AddCondition(
      {QString(), QStringLiteral("QTY"), QStringLiteral("MAX"), TFixed::FromDouble(10), TFixed()});
  // The member's special user, whom the administrator enters orders for.
  TKelParams p = StrToKelParams(QStringLiteral("SECBOARD=XOMB;SECCODE=USD000UTSTOM;BUYSELL=B;USERFIRMID=ALPHA_SPEC"));
  Main()->ShowDialog(QStringLiteral("TdlgTransOrder"), p, dmNew);
  TdlgTransOrder* dlg = OpenDialog<TdlgTransOrder>();
  ASSERT_NE(dlg, nullptr);
  fPackage->Settle();
  ASSERT_NE(dlg->OrderFrames().frmMember, nullptr);
  ASSERT_TRUE(TTestPackage::WaitFor(
      [&] { return dlg->OrderFrames().frmMember->UserID() == QLatin1String("ALPHA_SPEC"); }, 10000));
  // The accounts offered are the member's, not the administrator's own firm's.
  EXPECT_EQ(dlg->OrderFrames().frmTrdAcc->FirmID(), "MB0001");
  ASSERT_TRUE(TTestPackage::WaitFor(
      [&] { return dlg->OrderFrames().frmTrdAcc->lcTrdAcc()->SetKeyValue(QStringLiteral("MB0001TA1")); }, 10000));
  QTest::keyClicks(dlg->OrderFrames().frmPrice->Editor(), QStringLiteral("91.25"));
  QTest::keyClicks(dlg->OrderFrames().frmQty->Editor(), QStringLiteral("20"));
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return dlg->OkButton()->isEnabled(); }, 10000));
  Sim()->clearReceived();
  const qsizetype before = fPrompts->Prompts().size();
  fPrompts->Answer(mrNo);
  dlg->OkButton()->click();
  fPackage->Settle();
  ASSERT_EQ(fPrompts->Prompts().size(), before + 1);
  const TPromptRecord& warning = fPrompts->Prompts()[before];
  EXPECT_EQ(warning.Kind, "TaskDialog");
  // 20 lots of 1000 dollars, then the question.
  EXPECT_TRUE(warning.Text.startsWith(QStringLiteral("You enter REGULAR order with quantity 20000 USD")))
      << warning.Text.toStdString();
  EXPECT_TRUE(warning.Text.endsWith(QStringLiteral("Are you sure to enter order?"))) << warning.Text.toStdString();
  // Large, in white bold type of 14 points.
  ASSERT_TRUE(warning.Customized);
  EXPECT_EQ(warning.Customizer.Width, 600);
  EXPECT_EQ(warning.Customizer.Height, 400);
  EXPECT_EQ(warning.Customizer.Options, 127);
  EXPECT_EQ(warning.Customizer.CustomFonts, 2);
  for (const QFont& f : {warning.Customizer.Font1, warning.Customizer.Font2}) {
    EXPECT_TRUE(f.bold());
    EXPECT_EQ(f.pointSize(), 14);
  }
  for (const QColor& c : {warning.Customizer.FontColor1, warning.Customizer.FontColor2})
    EXPECT_EQ(c.rgb(), QColor(0xFF, 0xFF, 0xFF).rgb());
  {
    TTaskDialogRequest shown;
    shown.Text = warning.Text;
    shown.Detail = warning.Detail;
    shown.DlgType = warning.DlgType;
    shown.Buttons = warning.Buttons;
    shown.Customizer = &warning.Customizer;
    std::unique_ptr<QMessageBox> box(CreateTaskDialogBox(shown));
    EXPECT_FALSE(SaveScreenshot(box.get(), QStringLiteral("quantity-warning")).isEmpty());
    EXPECT_GE(box->width(), 600);
  }
  EXPECT_EQ(Sim()->received().size(), 0);
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_EQ(dlg->OrderFrames().frmQty->Value(), 20);
}

}  // namespace
