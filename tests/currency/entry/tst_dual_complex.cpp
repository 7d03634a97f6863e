// The buy/sell pair dialogs and the complex negotiated-deal dialogs on the
// terminal's main window, the real client and the simulator on the demo market
// (or a variant of it): what each sends, when a pair closes, and what stops a
// side.

#include "cuDualBaseDialog.h"
#include "cuDualNegdealDialog.h"
#include "cuDualNegdealSwapDialog.h"
#include "cuDualOrderDialog.h"
#include "cuDualOrderSwapDialog.h"
#include "cuMainForm.h"
#include "cuNegdealComplexDialog.h"
#include "cuOTCT.h"
#include "cuSettings.h"
#include "cuTransElemCcpTradeTypeFrame.h"
#include "cuTransElemClientRefFrame.h"
#include "cuTransElemCpUserAliasFrame.h"
#include "cuTransElemCuFirmFrame.h"
#include "cuTransElemIDSwitcherFrame.h"
#include "cuTransElemMemberFrame.h"
#include "cuTransElemNegdealValueFrame.h"
#include "cuTransElemPriceCFrame.h"
#include "cuTransElemQtyCFrame.h"
#include "cuTransElemRmCheckFrame.h"
#include "cuTransElemSecCFrame.h"
#include "krAccessManager.h"
#include "krActions.h"
#include "krBaseTransaction.h"
#include "krDefaultAccount.h"
#include "krDialogService.h"
#include "krSettings.h"
#include "krTestInput.h"
#include "krTestMarketVariant.h"
#include "krTestPackage.h"
#include "krTestParams.h"
#include "krTestPrint.h"
#include "krTestRoles.h"
#include "krTestSession.h"
#include "krTransElemCpFirmFrame.h"
#include "krTransElemFirmFrame.h"
#include "krTransElemPriceBaseFrame.h"
#include "krTransElemQtyBaseFrame.h"
#include "krTransElemSecFrame.h"
#include "krTransElemTrdAccGroupFrame.h"
#include "qwLookup.h"
#include "tradesim/tsServer.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

bool Offers(TKelLookupCombo* combo, const QString& key)
{
  for (int i = 0; i < combo->count(); ++i)
    if (combo->ListSource()->Table()->Record(combo->itemData(i).toUInt()).AsString(combo->KeyField()) == key)
      return true;
  return false;
}

class DualDialogs : public ::testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    static QTemporaryDir dir;
    qputenv(kSettingsDirEnv, dir.path().toUtf8());
  }
  void Start(const QString& user, const TDemoVariant& variant = {})
  {
    fPath = DemoVariant(fDir, variant);
    ASSERT_FALSE(fPath.isEmpty());
    market = std::make_unique<TTestMarket>(fPath);
    session = std::make_unique<TTestSession>(*market);
    SetDialogService(&prompts);
    AccessManager().LoadRoles(TestRolesXml(), QStringLiteral("test roles"));
    TfmMain::UnitInitialization();
    w = new TfmMain(nullptr, &session->Manager());
    fmMain = w;
    w->FormCreate(w);
    ASSERT_TRUE(session->Connect(user, TTestPackage::DemoPassword(user)));
    for (const char* t : {"BOARDS", "SECURITIES", "FIRMS", "USERS", "TRDACC", "BANKACC"})
      session->Manager().LoadTable(QLatin1String(t), {}, true);
    ASSERT_TRUE(session->Settle());
    Profile()->SetCloseOnSuccess(true);
    Profile()->SetShowQuantityFirst(false);
    session->ClearRecords();
  }
  void TearDown() override
  {
    for (TdlgBaseTransaction* d : TdlgBaseTransaction::OpenDialogs())
      delete d;
    delete w;
    w = nullptr;
    fmMain = nullptr;
    session.reset();
    market.reset();
    AccessManager().SetFlags(0);
    AccessManager().SetFirmKind(0);
    AccessManager().Clear();
    SetDialogService(nullptr);
  }
  static TCXProfile* Profile() { return Settings()->GetProfile(); }
  void Idle()
  {
    TIdleService::Instance().Tick();
    QApplication::processEvents();
  }
  template <class T> T* Open(const QString& cls, const TKelParams& params)
  {
    EXPECT_TRUE(w->ShowDialog(cls, params, dmNew));
    T* found = nullptr;
    for (TdlgBaseTransaction* d : TdlgBaseTransaction::OpenDialogs())
      if (QString::fromLatin1(d->metaObject()->className()) == cls)
        found = qobject_cast<T*>(d);
    session->Settle();
    Idle();
    return found;
  }
  // The transactions that left the client, by name, in order.
  QStringList SentNames() const
  {
    QStringList out;
    for (const TTestSession::TSent& s : session->Sent)
      out << s.Name;
    return out;
  }
  const TTestSession::TSent* Sent(const QString& name, int nth = 0) const
  {
    for (const TTestSession::TSent& s : session->Sent)
      if (s.Name == name && nth-- == 0)
        return &s;
    return nullptr;
  }
  // Fills one side of a pair with a price, a quantity and (where shown) the account.
  void FillSide(TdlgDualBase* d, TBuySellMode side, double price, qint64 qty)
  {
    (side == bsSell ? d->frmPriceSell : d->frmPriceBuy)->SetValue(price);
    (side == bsSell ? d->frmQtySell : d->frmQtyBuy)->SetValue(qty);
    if (TfrmTransElemTrdAccGroup* g = side == bsSell ? d->frmTrdAccSell : d->frmTrdAccBuy)
      g->lcTrdAcc()->SetKeyValue(QStringLiteral("MB0001TA1"));
    Idle();
  }
  // Clicks a side's button with the confirmation answered.
  void Click(QPushButton* button)
  {
    prompts.Answer(mrYes);
    button->click();
    session->Settle();
    Idle();
  }

  QTemporaryDir fDir;
  QString fPath;
  std::unique_ptr<TTestMarket> market;
  std::unique_ptr<TTestSession> session;
  TScriptedDialogService prompts;
  TfmMain* w = nullptr;
};

void ExpectParams(const TTestSession::TSent* sent, const QVariantMap& expected, const QStringList& absent = {})
{
  ASSERT_NE(sent, nullptr);
  for (auto it = expected.begin(); it != expected.end(); ++it) {
    SCOPED_TRACE(it.key().toStdString());
    EXPECT_EQ(sent->Params.value(it.key()).toString(), it.value().toString());
  }
  for (const QString& a : absent) {
    SCOPED_TRACE(("absent " + a).toStdString());
    EXPECT_FALSE(sent->Params.contains(a) && !sent->Params.value(a).isNull())
        << sent->Params.value(a).toString().toStdString();
  }
}

}  // namespace

// Guards what each pair dialog sends for one side: the transaction of its kind
// ("OPR_" for administrators), BUYSELL of the side clicked, the defaults its
// kind adds, and the withdrawal of the side's active entries just before it
// (the administrator's under the firm of the entering user, a deal's under
// SENTRECV 'S').
TEST_F(DualDialogs, EachSideSendsItsKindAndItsWithdrawalFirst)
{
  struct TCase
  {
    const char* name;
    const char* user;
    const char* cls;
    TKelParams open;
    TBuySellMode side;
    bool withdraw;
    QStringList sent;
    QVariantMap entry;
    QVariantMap wd;
    QStringList wdAbsent;
    std::function<void(TdlgDualBase*)> extra;
  };
  const QString usd = QStringLiteral("USD000UTSTOM");
  const std::vector<TCase> cases = {
      {"order, buy alone",
       "ALPHA_TR1",
       "TdlgDualOrder",
       Params({{"SECBOARD", "CETS"}, {"SECCODE", usd}}),
       bsBuy,
       false,
       {"ORDER"},
       {{"BUYSELL", "B"},
        {"SECBOARD", "CETS"},
        {"PRICE", "91.5"},
        {"QUANTITY", "2"},
        {"ACCOUNT", "MB0001TA1"},
        {"PRICEYIELDENTERTYPE", "P"},
        {"SPLITFLAG", "S"}},
       {},
       {},
       {}},
      {"order, sell after withdrawing the sells",
       "ALPHA_TR1",
       "TdlgDualOrder",
       Params({{"SECBOARD", "CETS"}, {"SECCODE", usd}}),
       bsSell,
       true,
       {"WD_ORDERS", "ORDER"},
       {{"BUYSELL", "S"}, {"QUANTITY", "2"}},
       {{"BUYSELL", "S"}, {"SECBOARD", "CETS"}, {"SECCODE", usd}},
       {"PRICE", "QUANTITY", "ACCOUNT", "USERFIRMID"},
       {}},
      {"negdeal, sell after withdrawing the sent sells",
       "ALPHA_TR1",
       "TdlgDualNegdeal",
       Params({{"SECBOARD", "CNGD"}, {"SECCODE", usd}}),
       bsSell,
       true,
       {"WD_NEGDEAL", "NEGDEAL"},
       {{"BUYSELL", "S"}, {"CPFIRMID", "WPL000100000"}, {"SECBOARD", "CNGD"}},
       {{"BUYSELL", "S"}, {"SECBOARD", "CNGD"}, {"SECCODE", usd}, {"SENTRECV", "S"}},
       {"PRICE", "CPFIRMID"},
       [](TdlgDualBase* d) {
         auto* deal = qobject_cast<TdlgDualNegdeal*>(d);
         ASSERT_NE(deal, nullptr);
         deal->frmCpFirm->SetFirmID(QStringLiteral("WPL000100000"));
         EXPECT_EQ(deal->frmCpFirm->FirmID(), QStringLiteral("WPL000100000"));
       }},
      {"swap order, buy",
       "ALPHA_TR1",
       "TdlgDualOrderSwap",
       Params({{"SECBOARD", "CETS"}, {"SECCODE", "USD000TODTOM"}}),
       bsBuy,
       false,
       {"ORDER_SWAP"},
       {{"BUYSELL", "B"}, {"MKTLIMIT", "L"}, {"PRICEYIELDENTERTYPE", "P"}, {"SPLITFLAG", "S"}},
       {},
       {},
       {}},
      {"administrator's order, buy after withdrawing the member's buys",
       "ADMIN",
       "TdlgDualOrder",
       Params({{"SECBOARD", "CETS"}, {"SECCODE", usd}}),
       bsBuy,
       true,
       {"WD_ORDERS", "OPR_ORDER"},
       {{"BUYSELL", "B"}, {"SECBOARD", "CETS"}},
       {{"BUYSELL", "B"}, {"FIRMID", "MB0001"}, {"SECCODE", usd}},
       {"USERFIRMID"},
       [](TdlgDualBase* d) {
         // The firm's preferred user enters it.
         PickKey(d->frmMember->lcFirm(), QStringLiteral("MB0001"));
         EXPECT_FALSE(d->frmMember->UserID().isEmpty());
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    Start(QLatin1String(c.user));
    auto* d = Open<TdlgDualBase>(QLatin1String(c.cls), c.open);
    ASSERT_NE(d, nullptr);
    if (c.extra) {
      c.extra(d);
      Idle();
    }
    const bool swap = QLatin1String(c.cls) == QLatin1String("TdlgDualOrderSwap");
    FillSide(d, c.side, swap ? 0.0125 : 91.5, 2);
    (c.side == bsSell ? d->WithdrawSell : d->WithdrawBuy)->setChecked(c.withdraw);
    QPushButton* button = c.side == bsSell ? d->Sell : d->Buy;
    if (!button->isEnabled())
      for (const auto& f : d->Frames())
        if (f && !f->isHidden() && !f->InputAccepted()) {
          ADD_FAILURE() << "refuses: " << f->metaObject()->className() << " " << f->objectName().toStdString();
        }
    ASSERT_TRUE(button->isEnabled());
    Click(button);
    EXPECT_EQ(SentNames().join(QLatin1Char(' ')), c.sent.join(QLatin1Char(' ')));
    ExpectParams(Sent(c.sent.last()), c.entry);
    if (c.withdraw)
      ExpectParams(Sent(c.sent.first()), c.wd, c.wdAbsent);
    ASSERT_FALSE(session->Done.isEmpty());
    EXPECT_TRUE(session->Done.last().Success) << session->Done.last().Text.toStdString();
    TearDown();
  }
}

// Guards the closing of a pair: with close-on-success one good side closes a
// side's click, OK closes only after both sides succeeded, a refused buy
// still lets OK send the sell but keeps the dialog open, and without
// close-on-success nothing closes it.
TEST_F(DualDialogs, ClosesOnlyWhenEverySideClickedSucceeded)
{
  struct TCase
  {
    const char* name;
    bool closeOnSuccess;
    bool ok;            // OK, else the Buy button
    bool refuseFirst;   // the trading system refuses the first entry
    QStringList sides;  // BUYSELL of the orders sent, in order
    bool open;          // the dialog is still open
  };
  const TCase cases[] = {
      {"buy alone", true, false, false, {"B"}, false},
      {"both by OK", true, true, false, {"B", "S"}, false},
      {"OK with the buy refused", true, true, true, {"B", "S"}, true},
      {"both by OK, no closing", false, true, false, {"B", "S"}, true},
      {"buy alone, no closing", false, false, false, {"B"}, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    Start(QStringLiteral("ALPHA_TR1"));
    Profile()->SetCloseOnSuccess(c.closeOnSuccess);
    QPointer<TdlgDualBase> d = Open<TdlgDualBase>(QStringLiteral("TdlgDualOrder"),
                                                  Params({{"SECBOARD", "CETS"}, {"SECCODE", "USD000UTSTOM"}}));
    ASSERT_NE(d, nullptr);
    FillSide(d, bsBuy, 91.5, 1);
    FillSide(d, bsSell, 91.6, 1);
    if (c.refuseFirst)
      market->Server().failNextReply(5, QStringLiteral("Refused for the test"));
    prompts.Answer(mrYes);
    prompts.Answer(mrYes);
    if (c.ok)
      d->accept();  // what the dialog's own OK button and Enter reach
    else
      d->Buy->click();
    session->Settle();
    Idle();
    QStringList sides;
    for (const TTestSession::TSent& s : session->Sent)
      if (s.Name == QLatin1String("ORDER"))
        sides << s.Params.value(QStringLiteral("BUYSELL")).toString();
    EXPECT_EQ(sides.join(QLatin1Char(' ')), c.sides.join(QLatin1Char(' ')));
    EXPECT_EQ(d && d->isVisible(), c.open);
    if (d) {
      EXPECT_EQ(d->BuySellMode(), bsBoth);
      EXPECT_FALSE(d->Busy());
    }
    EXPECT_EQ(w->ExceptionLog().join(QLatin1Char('\n')), "");
    TearDown();
  }
}

// Guards the wait for "Cancel Active Orders": a refused withdrawal is shown
// and sends nothing of its side; OK still goes on with the other side.
TEST_F(DualDialogs, RefusedWithdrawalStopsItsSideOnly)
{
  Start(QStringLiteral("ALPHA_TR1"));
  QPointer<TdlgDualBase> d =
      Open<TdlgDualBase>(QStringLiteral("TdlgDualOrder"), Params({{"SECBOARD", "CETS"}, {"SECCODE", "USD000UTSTOM"}}));
  ASSERT_NE(d, nullptr);
  FillSide(d, bsBuy, 91.5, 1);
  FillSide(d, bsSell, 91.6, 1);
  d->WithdrawBuy->setChecked(true);
  market->Server().failNextReply(5, QStringLiteral("Withdrawal refused for the test"));
  prompts.Clear();
  prompts.Answer(mrYes);  // the buy's confirmation
  prompts.Answer(mrOk);   // the refusal
  prompts.Answer(mrYes);  // the sell's confirmation
  d->accept();
  session->Settle();
  Idle();
  EXPECT_EQ(SentNames().join(QLatin1Char(' ')), "WD_ORDERS ORDER");
  ExpectParams(Sent(QStringLiteral("ORDER")), {{"BUYSELL", "S"}});
  bool shown = false;
  for (const TPromptRecord& p : prompts.Prompts())
    shown = shown || (p.DlgType == mtError && p.Text.contains(QStringLiteral("Withdrawal refused for the test")));
  EXPECT_TRUE(shown);
  // One good reply of the two: the pair stays open for the buy to be sent again.
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->isVisible());
  EXPECT_EQ(d->GoodResults(), 1);
}

// Guards the administrator's withdrawal: FIRMID is the firm of the entering
// user, never the user id itself; a user whose firm is unknown stops the side
// with a message and nothing is sent.
TEST_F(DualDialogs, AdministratorsWithdrawalNamesTheFirmOfTheUser)
{
  Start(QStringLiteral("ADMIN"));
  QPointer<TdlgDualBase> d = Open<TdlgDualBase>(QStringLiteral("TdlgDualNegdeal"),
                                                Params({{"SECBOARD", "CNGD"}, {"SECCODE", "USD000UTSTOM"}}));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->TransactionName(), QStringLiteral("OPR_NEGDEAL"));
  struct TCase
  {
    const char* user;
    bool known;
    const char* firm;
  };
  const TCase cases[] = {
      {"ALPHA_TR1", true, "MB0001"}, {"BETA_TR", true, "MB0002"}, {"NO_SUCH_USER", false, ""}, {"", false, ""}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.user);
    TKelParams entry = Params({{"SECBOARD", "CNGD"},
                               {"SECCODE", "USD000UTSTOM"},
                               {"BUYSELL", "B"},
                               {"USERFIRMID", QLatin1String(c.user)},
                               {"SENTRECV", "S"},
                               {"FIRMID", "EX0000000000"}});
    TKelParams wd;
    QString error;
    EXPECT_EQ(d->WithdrawParams(entry, wd, error), c.known);
    if (c.known) {
      EXPECT_EQ(wd.AsString(QStringLiteral("FIRMID")), QLatin1String(c.firm));
      EXPECT_FALSE(wd.Exists(QStringLiteral("USERFIRMID")));
      EXPECT_EQ(wd.AsString(QStringLiteral("SENTRECV")), QStringLiteral("S"));
    } else {
      EXPECT_TRUE(error.contains(QLatin1String(c.user))) << error.toStdString();
    }
  }
  // Through the hook before sending: the side stops, the user is told, nothing leaves.
  d->WithdrawBuy->setChecked(true);
  prompts.Clear();
  session->ClearRecords();
  TKelParams entry =
      Params({{"SECBOARD", "CNGD"}, {"SECCODE", "USD000UTSTOM"}, {"BUYSELL", "B"}, {"USERFIRMID", "NO_SUCH_USER"}});
  EXPECT_FALSE(d->PreExecute(entry));
  session->Settle();
  EXPECT_TRUE(session->Sent.isEmpty());
  ASSERT_EQ(prompts.Prompts().size(), 1);
  EXPECT_EQ(prompts.Prompts()[0].DlgType, mtError);
  EXPECT_TRUE(prompts.Prompts()[0].Text.contains(QStringLiteral("NO_SUCH_USER")));
}

// Guards the confirmation's own captions and values: a complex deal's ACCOUNT line is the assign-to position and
// CPACCOUNT the withdraw one for a buy, exchanged for a sell; without a side an explicit counterparty firm counts
// as a buy, none as a sell; an administrator's USERFIRMID reads the user, ";" and the firm's name.
TEST_F(DualDialogs, ConfirmationCaptionsComplexAccountsAndTheUsersFirm)
{
  Start(QStringLiteral("ADMIN"));
  const QString assign = QStringLiteral("Position to assign to: ");
  const QString withdraw = QStringLiteral("Position to withdraw: ");
  const struct
  {
    const char* transaction;
    const char* side;      // "" none
    bool explicitCpFirm;   // with no side
    bool accountAssigned;  // ACCOUNT under the assign-to caption
  } cases[] = {
      {"COMPLEX_NEGDEAL", "B", false, true},      {"COMPLEX_NEGDEAL", "S", false, false},
      {"complex_negdeal_swap", "B", false, true}, {"COMPLEX_TRANSFER", "", true, true},
      {"COMPLEX_TRANSFER", "", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.transaction) + " " + c.side);
    TKelParams p;
    p.Put(QStringLiteral("SECBOARD"), QStringLiteral("CNGD"));
    p.Put(QStringLiteral("SECCODE"), QStringLiteral("USD000UTSTOM"));
    if (*c.side)
      p.Put(QStringLiteral("BUYSELL"), QLatin1String(c.side));
    p.Put(QStringLiteral("CPFIRMID"), QStringLiteral("MB0002"), c.explicitCpFirm);
    p.Put(QStringLiteral("ACCOUNT"), QStringLiteral("MB0001TA1"));
    p.Put(QStringLiteral("CPACCOUNT"), QStringLiteral("MB0002TA1"));
    prompts.Clear();
    prompts.Answer(mrNo);
    EXPECT_FALSE(
        w->ConfirmTransaction(nullptr, QStringLiteral("deal"), QLatin1String(c.transaction), &p, kConfirmForce));
    ASSERT_EQ(prompts.Prompts().size(), 1);
    const QString detail = prompts.Prompts()[0].Detail;
    EXPECT_TRUE(detail.contains((c.accountAssigned ? assign : withdraw) + QStringLiteral("MB0001TA1")))
        << detail.toStdString();
    EXPECT_TRUE(detail.contains((c.accountAssigned ? withdraw : assign) + QStringLiteral("MB0002TA1")))
        << detail.toStdString();
  }
  // Any other transaction keeps the usual captions; the administrator sees the user's firm.
  TKelParams order;
  order.Put(QStringLiteral("BUYSELL"), QStringLiteral("B"));
  order.Put(QStringLiteral("ACCOUNT"), QStringLiteral("MB0001TA1"));
  order.Put(QStringLiteral("USERFIRMID"), QStringLiteral("ALPHA_TR1"));
  prompts.Clear();
  prompts.Answer(mrNo);
  w->ConfirmTransaction(nullptr, QStringLiteral("order"), QStringLiteral("OPR_ORDER"), &order, kConfirmForce);
  ASSERT_EQ(prompts.Prompts().size(), 1);
  const QString detail = prompts.Prompts()[0].Detail;
  EXPECT_FALSE(detail.contains(QLatin1String("Position to"))) << detail.toStdString();
  EXPECT_TRUE(detail.contains(QLatin1String("ALPHA_TR1")) && detail.contains(QLatin1String(";Alpha Bank")))
      << detail.toStdString();
}

// Guards the opening fill and the exchange of price and quantity: a row's
// BUYSELL fills only its side's box, none fills both; "show quantity first"
// puts the quantities above the prices in the order and deal pairs only.
TEST_F(DualDialogs, OpeningFillsTheRowsSideAndQuantityFirstMovesFrames)
{
  Start(QStringLiteral("ALPHA_TR1"));
  struct TCase
  {
    const char* buySell;
    bool buyFilled;
    bool sellFilled;
  };
  const TCase fills[] = {{"S", false, true}, {"B", true, false}, {nullptr, true, true}};
  for (const TCase& c : fills) {
    SCOPED_TRACE(c.buySell ? c.buySell : "none");
    TKelParams p = Params({{"SECBOARD", "CETS"}, {"SECCODE", "USD000UTSTOM"}, {"PRICE", 91.25}, {"QUANTITY", 4}});
    if (c.buySell)
      p.Put(QStringLiteral("BUYSELL"), QLatin1String(c.buySell));
    auto* d = Open<TdlgDualBase>(QStringLiteral("TdlgDualOrder"), p);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->frmPriceBuy->HasValue(), c.buyFilled);
    EXPECT_EQ(d->frmQtyBuy->Value(), c.buyFilled ? 4 : 0);
    EXPECT_EQ(d->frmPriceSell->HasValue(), c.sellFilled);
    EXPECT_EQ(d->frmQtySell->Value(), c.sellFilled ? 4 : 0);
    EXPECT_EQ(d->BuySellMode(), bsBoth);
    // Each side's what-if order is of its own side and knows the dialog's security.
    for (TfrmTransElemQtyC* q : {d->frmQtyBuy, d->frmQtySell}) {
      std::unique_ptr<TRMOrder> order = q->CreateOrder(false);
      ASSERT_NE(order, nullptr);
      EXPECT_EQ(order->BuySell, q == d->frmQtySell ? 'S' : 'B');
      EXPECT_EQ(order->SecRow().AsString(QStringLiteral("SECCODE")), QStringLiteral("USD000UTSTOM"));
    }
    delete d;
  }
  Profile()->SetShowQuantityFirst(true);
  struct TSwap
  {
    const char* cls;
    const char* open;
    bool quantityFirst;
  };
  const TSwap swaps[] = {{"TdlgDualOrder", "USD000UTSTOM", true},
                         {"TdlgDualNegdeal", "USD000UTSTOM", true},
                         {"TdlgDualOrderSwap", "USD000TODTOM", false},
                         {"TdlgDualNegdealSwap", "USD000TODTOM", false}};
  for (const TSwap& c : swaps) {
    SCOPED_TRACE(c.cls);
    const QString board =
        QString::fromLatin1(c.cls).contains(QLatin1String("Negdeal")) ? QStringLiteral("CNGD") : QStringLiteral("CETS");
    auto* d =
        Open<TdlgDualBase>(QLatin1String(c.cls), Params({{"SECBOARD", board}, {"SECCODE", QLatin1String(c.open)}}));
    ASSERT_NE(d, nullptr);
    for (QGroupBox* box : {d->BuyBox, d->SellBox}) {
      auto* layout = static_cast<QVBoxLayout*>(box->layout());
      const bool sell = box == d->SellBox;
      const int price = layout->indexOf(sell ? d->frmPriceSell : d->frmPriceBuy);
      const int qty = layout->indexOf(sell ? d->frmQtySell : d->frmQtyBuy);
      EXPECT_EQ(qty < price, c.quantityFirst);
    }
    delete d;
  }
}

// Guards what the complex deals send: the plain dialog offers only the second
// direction and names the firm of the target account as CPFIRMID; the
// counterparty variant offers both and sends the member chosen in its frame;
// neither has an administrator's name.
TEST_F(DualDialogs, ComplexDealsSendTheirCounterpartyFirm)
{
  TDemoVariant v;
  v.ClearedMember = true;
  struct TCase
  {
    const char* name;
    const char* cls;
    const char* seccode;
    const char* side;  // tab chosen (empty: as opened)
    const char* cpFirm;
    const char* cpAccount;
    const char* transaction;
    QVariantMap expected;
  };
  const TCase cases[] = {
      {"plain",
       "TdlgTransNegdealComplex",
       "USD000UTSTOM",
       "",
       "",
       "MB0001TA2",
       "COMPLEX_NEGDEAL",
       {{"BUYSELL", "S"}, {"CPFIRMID", "MB0001"}, {"ACCOUNT", "MB0001TA1"}, {"CPACCOUNT", "MB0001TA2"}}},
      {"member's",
       "TdlgTransNegdealComplexCP",
       "USD000UTSTOM",
       "B",
       "MB0003",
       "MB0003TA2",
       "COMPLEX_NEGDEAL",
       {{"BUYSELL", "B"}, {"CPFIRMID", "MB0003"}, {"ACCOUNT", "MB0001TA1"}, {"CPACCOUNT", "MB0003TA2"}}},
      {"swap, plain",
       "TdlgTransNegdealSwapComplex",
       "USD000TODTOM",
       "",
       "",
       "MB0001TA2",
       "COMPLEX_NEGDEAL_SWAP",
       {{"BUYSELL", "S"}, {"CPFIRMID", "MB0001"}, {"CPACCOUNT", "MB0001TA2"}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    Start(QStringLiteral("ALPHA_MGR"), v);
    auto* d = Open<TdlgTransNegdealComplex>(
        QLatin1String(c.cls), Params({{"SECBOARD", "CNGD"}, {"SECCODE", QLatin1String(c.seccode)}, {"BUYSELL", "B"}}));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->TransactionName(), QLatin1String(c.transaction));
    const bool cp = *c.cpFirm != 0;
    EXPECT_EQ(d->BothDirections(), cp);
    EXPECT_EQ(d->BuySell()->isTabVisible(0), cp);
    if (*c.side)
      d->SetSide(QLatin1String(c.side));
    if (cp) {
      // The member chosen offers its accounts as targets.
      PickKey(d->frmTrdAccFirm->lcFirm(), QLatin1String(c.cpFirm));
      Idle();
      EXPECT_EQ(d->frmTarget->FirmID(), QLatin1String(c.cpFirm));
    }
    d->frmPrice->SetValue(QLatin1String(c.seccode) == QLatin1String("USD000TODTOM") ? 0.0125 : 91.5);
    d->frmQty->SetValue(3);
    d->frmSource->lcTrdAcc()->SetKeyValue(QStringLiteral("MB0001TA1"));
    d->frmTarget->lcTrdAcc()->SetKeyValue(QLatin1String(c.cpAccount));
    Idle();
    ASSERT_TRUE(d->OkButton()->isEnabled());
    prompts.Answer(mrYes);
    d->accept();
    session->Settle();
    ExpectParams(Sent(QLatin1String(c.transaction)), c.expected);
    ASSERT_FALSE(session->Done.isEmpty());
    EXPECT_TRUE(session->Done.last().Success) << session->Done.last().Text.toStdString();
    TearDown();
  }
}

// Guards the box captions of the complex deals: for the same tab the swap
// names source and target the other way round from the outright deal.
TEST_F(DualDialogs, ComplexBoxCaptionsFollowTheTab)
{
  Start(QStringLiteral("ALPHA_MGR"));
  struct TCase
  {
    const char* cls;
    const char* seccode;
    const char* side;
    const char* source;
  };
  const TCase cases[] = {{"TdlgTransNegdealComplexCP", "USD000UTSTOM", "B", " Buy to account"},
                         {"TdlgTransNegdealComplexCP", "USD000UTSTOM", "S", " Sell from account"},
                         {"TdlgTransNegdealSwapComplexCP", "USD000TODTOM", "B", " Sell from account"},
                         {"TdlgTransNegdealSwapComplexCP", "USD000TODTOM", "S", " Buy to account"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.cls) + " " + c.side);
    auto* d = Open<TdlgTransNegdealComplex>(QLatin1String(c.cls),
                                            Params({{"SECBOARD", "CNGD"}, {"SECCODE", QLatin1String(c.seccode)}}));
    ASSERT_NE(d, nullptr);
    d->SetSide(QLatin1String(c.side));
    const QString source = d->frmSource->findChild<QGroupBox*>()->title();
    const QString target = d->frmTarget->findChild<QGroupBox*>()->title();
    EXPECT_EQ(source, c.source);
    EXPECT_NE(source, target);
    delete d;
  }
}

// Guards the pair's count of an OTC deal: the first answer is provisional, so
// the side stays busy until the follow-up's final result, which alone decides
// whether the click succeeded and the dialog closes.
TEST_F(DualDialogs, OtcDealCountsOnlyItsFinalResult)
{
  struct TCase
  {
    const char* name;
    bool offer;  // another firm offers the opposite side
    int good;
    bool open;
  };
  const TCase cases[] = {{"matched", true, 1, false}, {"left unmatched", false, 0, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    Start(QStringLiteral("ALPHA_TR1"));
    if (c.offer) {
      QString error;
      const tradesim::SessionId beta = market->Server().login(
          QStringLiteral("BETA_TR"), TTestPackage::DemoPassword(QStringLiteral("BETA_TR")), &error);
      ASSERT_NE(beta, 0) << error.toStdString();
      const QVariantMap p{{"SECBOARD", "OTCT"}, {"SECCODE", "USDRUB_OTC"}, {"BUYSELL", "S"},
                          {"PRICE", 91.8},      {"QUANTITY", 10},          {"ACCOUNT", "MB0002TA1"}};
      ASSERT_TRUE(market->Server().execute(beta, QStringLiteral("NEGDEAL"), p).ok);
      session->Settle();
    }
    QPointer<TdlgDualBase> d = Open<TdlgDualBase>(QStringLiteral("TdlgDualNegdeal"),
                                                  Params({{"SECBOARD", "OTCT"}, {"SECCODE", "USDRUB_OTC"}}));
    ASSERT_NE(d, nullptr);
    FillSide(d, bsBuy, 91.8, 10);
    ASSERT_TRUE(d->Buy->isEnabled());
    Click(d->Buy);
    // The provisional answer (code 123, a success) alone never counts: an unmatched deal is still followed.
    if (!c.offer) {
      ASSERT_TRUE(d);
      EXPECT_TRUE(d->Busy());
      EXPECT_EQ(d->GoodResults(), 0);
      EXPECT_TRUE(d->isVisible());
      Idle();
      EXPECT_FALSE(d->Buy->isEnabled());
    }
    for (int tick = 0; d && d->Busy() && tick < 60; ++tick) {
      market->AdvanceClock(TOtctResponseManager::cTickMs);
      session->Settle();
      QApplication::processEvents();
    }
    EXPECT_EQ(d && d->isVisible(), c.open);
    if (d) {
      EXPECT_FALSE(d->Busy());
      EXPECT_EQ(d->GoodResults(), c.good);
      EXPECT_EQ(d->BuySellMode(), bsBoth);
    }
    if (!c.offer && d) {
      // The follow-up's final word, not the provisional reply's "accepted for processing".
      const QRegularExpression unmatched(QStringLiteral(R"(^\(156\) Deal #\d+ is currently unmatched$)"));
      EXPECT_TRUE(unmatched.match(d->LastResultText()).hasMatch()) << d->LastResultText().toStdString();
      EXPECT_TRUE(unmatched.match(d->ResultLabel()->text()).hasMatch()) << d->ResultLabel()->text().toStdString();
    }
    OtctResponseManager().Clear();
    TearDown();
  }
}

// Guards the sides' own trading-account firms: choosing the firm of one side
// offers that firm's accounts on that side only.
TEST_F(DualDialogs, EachSidesFirmMovesOnlyItsOwnAccounts)
{
  TDemoVariant v;
  v.ClearedMember = true;
  Start(QStringLiteral("ALPHA_MGR"), v);
  auto* d =
      Open<TdlgDualBase>(QStringLiteral("TdlgDualOrder"), Params({{"SECBOARD", "CETS"}, {"SECCODE", "USD000UTSTOM"}}));
  ASSERT_NE(d, nullptr);
  ASSERT_NE(d->frmTrdAccSell, nullptr);
  const QString buyFirm = d->frmTrdAccBuy->FirmID();
  PickKey(d->frmTrdAccFirmSell->lcFirm(), QStringLiteral("MB0003"));
  Idle();
  EXPECT_EQ(d->frmTrdAccSell->FirmID(), QStringLiteral("MB0003"));
  EXPECT_EQ(d->frmTrdAccBuy->FirmID(), buyFirm);
  PickKey(d->frmTrdAccFirmBuy->lcFirm(), QStringLiteral("MB0001"));
  Idle();
  EXPECT_EQ(d->frmTrdAccBuy->FirmID(), QStringLiteral("MB0001"));
  EXPECT_EQ(d->frmTrdAccSell->FirmID(), QStringLiteral("MB0003"));
}

// Guards the deal dialogs' counterparty and price lines: a pair of deals offers
// trading firms only as the counterparty (never the exchange) and, like the
// complex deals, shows no book quotes on its price lines; the order pair keeps
// its quotes.
TEST_F(DualDialogs, DealDialogsOfferTradingFirmsAndHideQuotes)
{
  Start(QStringLiteral("ALPHA_TR1"));
  struct TCase
  {
    const char* cls;
    const char* board;
    const char* seccode;
    bool hidden;
  };
  const TCase cases[] = {
      {"TdlgDualNegdeal", "CNGD", "USD000UTSTOM", true},
      {"TdlgDualNegdealSwap", "CNGD", "USD000TODTOM", true},
      {"TdlgDualOrder", "CETS", "USD000UTSTOM", false},
      {"TdlgTransNegdealComplex", "CNGD", "USD000UTSTOM", true},
      {"TdlgTransNegdealSwapComplexCP", "CNGD", "USD000TODTOM", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.cls);
    auto* d = Open<TdlgBaseTransaction>(QLatin1String(c.cls), Params({{"SECBOARD", c.board}, {"SECCODE", c.seccode}}));
    ASSERT_NE(d, nullptr);
    if (auto* dual = qobject_cast<TdlgDualBase*>(d)) {
      EXPECT_EQ(dual->frmPriceBuy->HidePriceInfo(), c.hidden);
      EXPECT_EQ(dual->frmPriceSell->HidePriceInfo(), c.hidden);
      if (auto* deal = qobject_cast<TdlgDualNegdeal*>(d)) {
        TKelLookupCombo* cp = deal->frmCpFirm->lcCpFirm();
        EXPECT_TRUE(Offers(cp, QStringLiteral("MB0002")));
        EXPECT_FALSE(Offers(cp, QStringLiteral("EX0000000000")));
      }
    } else if (auto* complex = qobject_cast<TdlgTransNegdealComplex*>(d)) {
      EXPECT_EQ(complex->frmPrice->HidePriceInfo(), c.hidden);
    } else {
      ADD_FAILURE() << "unexpected class";
    }
    delete d;
  }
}

// Guards the pair's success announcement and side colours: a side's good reply
// shows on the result line unless the profile asks for no success messages
// (read again when the settings change); each box wears the main window's
// colour of its side, the dialog's own where none is set.
TEST_F(DualDialogs, SuccessAnnouncementAndSideColoursFollowTheMainWindow)
{
  const QColor buyColour(0xC8, 0xF0, 0xC8);
  for (const bool silent : {false, true}) {
    SCOPED_TRACE(silent ? "no success messages" : "success messages");
    Start(QStringLiteral("ALPHA_TR1"));
    Profile()->SetCloseOnSuccess(false);
    Profile()->SetNoSuccessMessage(!silent);
    w->SetEntryColor(QLatin1Char('B'), buyColour);
    QPointer<TdlgDualBase> d = Open<TdlgDualBase>(QStringLiteral("TdlgDualOrder"),
                                                  Params({{"SECBOARD", "CETS"}, {"SECCODE", "USD000UTSTOM"}}));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->FutureShowSuccess(), silent);
    Profile()->SetNoSuccessMessage(silent);
    d->SettingsChanged();
    EXPECT_EQ(d->FutureShowSuccess(), !silent);
    EXPECT_EQ(d->BuyBox->palette().color(QPalette::Window).rgb(), buyColour.rgb());
    EXPECT_EQ(d->SellBox->palette().color(QPalette::Window).rgb(), d->palette().color(QPalette::Window).rgb());
    FillSide(d, bsBuy, 91.5, 1);
    Click(d->Buy);
    ASSERT_NE(Sent(QStringLiteral("ORDER")), nullptr);
    ASSERT_EQ(d->GoodResults(), 1);
    EXPECT_EQ(d->ResultLabel()->isVisibleTo(d), !silent);
    EXPECT_EQ(d->ResultLabel()->text().isEmpty(), silent);
    Profile()->SetNoSuccessMessage(false);
    TearDown();
  }
}
