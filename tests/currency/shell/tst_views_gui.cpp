#include "cuMainForm.h"
#include "cuSettings.h"
#include "krBaseBrowse.h"
#include "krScreenshot.h"
#include "krSignals.h"
#include "krTestPackage.h"
#include "krTestPrint.h"
#include "mainWindowFixture.h"
#include "qwGrid.h"
#include "qwLookup.h"
#include "tradesim/tsServer.h"

#include <QCoreApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSet>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// The own-rows colour of the form ($99FFFF, blue in the high byte).
const QColor kOwn(0xFF, 0xFF, 0x99);

// The real main window on the demo market, the rows streaming from the simulator.
struct ViewsGui : TMainWindowTest
{
  void TearDown() override
  {
    TSignalManager::Instance().Clear();
    TMainWindowTest::TearDown();
  }
  tradesim::SessionId Login(const char* user)
  {
    QString error;
    const tradesim::SessionId s =
        market.Server().login(QLatin1String(user), TTestPackage::DemoPassword(QLatin1String(user)), &error);
    EXPECT_NE(s, 0) << error.toStdString();
    return s;
  }
  tradesim::Reply Send(tradesim::SessionId s, const char* transaction, const QVariantMap& p)
  {
    const tradesim::Reply r = market.Server().execute(s, QLatin1String(transaction), p);
    session.Settle();
    QCoreApplication::processEvents();
    return r;
  }
  static QVariantMap Order(const char* board, const char* code, const char* bs, double price, qlonglong qty,
                           const char* account)
  {
    return {{"SECBOARD", board}, {"SECCODE", code}, {"BUYSELL", bs},
            {"PRICE", price},    {"QUANTITY", qty}, {"ACCOUNT", account}};
  }
  static int ColumnOf(TfrBaseBrowse* b, const char* field)
  {
    TKelGridModel* m = b->Model();
    for (int c = 0; c < m->GridColumnCount(); ++c)
      if (m->GridColumn(c).FieldName.compare(QLatin1String(field), Qt::CaseInsensitive) == 0)
        return c;
    return -1;
  }
  static QVariant Cell(TfrBaseBrowse* b, const TKelRowHandle& row, const char* field, int role)
  {
    const int c = ColumnOf(b, field);
    if (c < 0) {
      ADD_FAILURE() << "no column " << field;
      return {};
    }
    TKelGridModel* m = b->Model();
    return m->data(m->index(m->RowOf(row), c), role);
  }
  static bool Coloured(TfrBaseBrowse* b, const TKelRowHandle& row, const char* field, const QColor& color)
  {
    const QVariant v = Cell(b, row, field, Qt::BackgroundRole);
    return v.isValid() && v.value<QBrush>().color() == color;
  }
  static TKelRowHandle RowOf(TKelTable* t, const QVariantMap& match)
  {
    TKelRowHandle found;
    if (t)
      t->ForEachRow([&](const TKelRecord& r) {
        for (auto it = match.begin(); it != match.end(); ++it)
          if (r.Value(it.key()).toString() != it.value().toString())
            return;
        found = r.Handle();
      });
    return found;
  }
  TKelTable* StoreTable(const char* name) const { return w->GetMainStore()->FindTable(QLatin1String(name)); }
  static TCXSignalSettings* Signals()
  {
    TCXProfile* p = Settings() ? Settings()->GetProfile() : nullptr;
    return p ? p->GetSignalSettings() : nullptr;
  }
};

// Guards the own-orders colour: the session user's rows take it, a colleague's of the same firm do not.
TEST_F(ViewsGui, OwnOrdersAreColouredForTheUserOnly)
{
  Start(QStringLiteral("ALPHA_TR1"));
  TfrBaseBrowse* b = Open("Orders");
  ASSERT_NE(b, nullptr);
  const TKelRowHandle own = RowOf(b->Table(), {{"USERID", "ALPHA_TR1"}});
  const TKelRowHandle colleague = RowOf(b->Table(), {{"USERID", "ALPHA_TR2"}});
  ASSERT_TRUE(own.IsValid());
  ASSERT_TRUE(colleague.IsValid());
  EXPECT_TRUE(Coloured(b, own, "SECCODE", kOwn));
  EXPECT_FALSE(Coloured(b, colleague, "SECCODE", kOwn));
  SaveScreenshot(w, QStringLiteral("views-own-orders"));
}

// Guards the account's order types: each set bit shows its letter, others "_", the stored value after it.
TEST_F(ViewsGui, TradingAccountOrderTypesReadAsLetters)
{
  Start(QStringLiteral("ALPHA_TR1"));
  const struct
  {
    const char* mask;
    const char* text;
  } cases[] = {{"5", "B_W (5)"}, {"0", "___ (0)"}, {"7", "BSW (7)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mask);
    QString error;
    ASSERT_TRUE(market.Server().setRowValues(QStringLiteral("TRDACC"),
                                             {QStringLiteral("MB0001TA1"), QStringLiteral("MB0001")},
                                             {{"TRDACCORDERTYPE", c.mask}}, &error))
        << error.toStdString();
    session.Settle();
    TfrBaseBrowse* b = NewestBrowse(w, "TrdAcc");
    if (!b)
      b = Open("TrdAcc");
    ASSERT_NE(b, nullptr);
    const TKelRowHandle row = RowOf(b->Table(), {{"TRDACCID", "MB0001TA1"}});
    ASSERT_TRUE(row.IsValid());
    EXPECT_EQ(Cell(b, row, "TRDACCORDERTYPE", Qt::DisplayRole).toString(), QLatin1String(c.text));
  }
}

// Guards the unsettled trades' colours: an urgent trade settles today, else a next-day one tomorrow; a trade
// settled, matched or withdrawn has none; one that no settlement report can cover keeps its colour only on its
// settle date and status.
TEST_F(ViewsGui, UnsettledTradesShowWhenTheySettle)
{
  Start(QStringLiteral("ADMIN"));
  TfrBaseBrowse* b = Open("UsTrades");
  ASSERT_NE(b, nullptr);
  const QColor today(0xCC, 0x2F, 0x3A), tomorrow(0xF5, 0xBC, 0x10), none;
  const struct
  {
    const char* type;
    const char* status;
    const char* urgent;
    const char* nextDay;
    QColor seccode, settleDate;
  } cases[] = {
      {"N", "U", "Y", "Y", today, today}, {"N", "U", "N", "Y", tomorrow, tomorrow}, {"N", "U", "N", "N", none, none},
      {"N", "M", "Y", "Y", none, none},   {"N", "C", "N", "Y", none, none},         {"N", "W", "Y", "N", none, none},
      {"H", "U", "Y", "N", none, today},  // no report can settle it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + c.status + c.urgent + c.nextDay);
    QString error;
    ASSERT_TRUE(market.Server().setRowValues(
        QStringLiteral("USTRADES"), {QStringLiteral("5001"), QStringLiteral("B")},
        {{"TYPE", c.type}, {"STATUS", c.status}, {"URGENCYFLAG", c.urgent}, {"NEXTDAYSETTLE", c.nextDay}}, &error))
        << error.toStdString();
    session.Settle();
    QCoreApplication::processEvents();
    const TKelRowHandle row = RowOf(b->Table(), {{"TRADENO", "5001"}, {"BUYSELL", "B"}});
    ASSERT_TRUE(row.IsValid());
    // The focused row wears the highlight: focus another.
    ASSERT_TRUE(b->SetFocusedHandle(RowOf(b->Table(), {{"TRADENO", "5002"}, {"BUYSELL", "S"}})));
    for (const auto& [field, colour] : {std::pair{"SECCODE", c.seccode}, {"SETTLEDATE", c.settleDate}}) {
      const QVariant v = Cell(b, row, field, Qt::BackgroundRole);
      const QColor shown = v.isValid() ? v.value<QBrush>().color() : QColor();
      if (colour.isValid())
        EXPECT_EQ(shown.name(), colour.name()) << field;
      else
        EXPECT_TRUE(shown != today && shown != tomorrow) << field << " " << shown.name().toStdString();
    }
  }
}

// Guards the securities' descriptions opened from a securities window: the description of the security in focus
// there is the one in focus, wherever it sorts among the descriptions.
TEST_F(ViewsGui, DescriptionsOpenOnTheSecurityInFocus)
{
  Start(QStringLiteral("ALPHA_TR1"));
  session.Manager().LoadTableAndRefresh(QStringLiteral("SECUNIQ"));
  TfrBaseBrowse* secs = Open("Secs");
  ASSERT_TRUE(secs && secs->Table());
  for (const char* code : {"USD000UTSTOM", "CNYRUB_TOM"}) {
    SCOPED_TRACE(code);
    const TKelRowHandle row = RowOf(secs->Table(), {{"SECBOARD", "CETS"}, {"SECCODE", code}});
    ASSERT_TRUE(row.IsValid());
    ASSERT_TRUE(secs->SetFocusedHandle(row));
    w->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(secs->parentWidget()));
    QCoreApplication::processEvents();
    ASSERT_EQ(dynamic_cast<TfrBaseBrowse*>(w->GetActiveDisplay()), secs);
    // Opened the first time, activated the second.
    TfrBaseBrowse* uniq = Open("SecUniq");
    ASSERT_TRUE(uniq && uniq->View() && uniq->View()->Count() > 1);
    bool found = false;
    EXPECT_EQ(uniq->FieldValue(QStringLiteral("SECCODE"), &found).toString().toStdString(), code);
    EXPECT_TRUE(found);
  }
}

// Guards the trade signals: a market trade ('T') signals only through the system-trades switch, a negotiated
// one ('N') only through the negotiated-trades switch.
TEST_F(ViewsGui, TradeSignalsFollowTheTradeTypeAndItsSwitch)
{
  Start(QStringLiteral("ALPHA_TR1"));
  TCXSignalSettings* sig = Signals();
  ASSERT_NE(sig, nullptr);
  ASSERT_NE(Open("Trades"), nullptr);
  const tradesim::SessionId alpha = Login("ALPHA_TR1");
  const tradesim::SessionId beta = Login("BETA_TR");
  const struct
  {
    bool system, negdeal;
    bool marketSignals, dealSignals;
    double price;
  } cases[] = {
      {true, false, true, false, 91.41}, {false, true, false, true, 91.42}, {false, false, false, false, 91.43}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "system " << c.system << " negdeal " << c.negdeal);
    TSignalManager::Instance().ClearEvents(QStringLiteral("Trades"));
    sig->SignalSystemTrades()->SetEnabled(c.system);
    sig->SignalNegdealTrades()->SetEnabled(c.negdeal);
    const double price = c.price;
    TKelTable* trades = StoreTable("TRADES");
    ASSERT_NE(trades, nullptr);
    QSet<quint32> before;
    trades->ForEachRow([&](const TKelRecord& r) { before.insert(r.RowId()); });
    // Alpha's bid above the book trades with the best offer, or with Beta's offer that follows it.
    ASSERT_TRUE(Send(alpha, "ORDER", Order("CETS", "USD000UTSTOM", "B", 95.0, 1, "MB0001TA1")).ok);
    ASSERT_TRUE(Send(beta, "ORDER", Order("CETS", "USD000UTSTOM", "S", 95.0, 1, "MB0002TA1")).ok);
    QVariantMap offer = Order("CNGD", "USD000UTSTOM", "S", price, 1000, "MB0002TA1");
    offer["CPFIRMID"] = "MB0001";
    const tradesim::Reply deal = Send(beta, "NEGDEAL", offer);
    ASSERT_TRUE(deal.ok) << deal.text.toStdString();
    QVariantMap accept = Order("CNGD", "USD000UTSTOM", "B", price, 1000, "MB0001TA1");
    accept["CPFIRMID"] = "MB0002";
    accept["ACCEPTEDORDERNO"] = deal.params.value("DEALNO");
    ASSERT_TRUE(Send(alpha, "NEGDEAL", accept).ok);
    // The firm's new trades of this round, one of each kind.
    TKelRowHandle matched, negotiated;
    trades->ForEachRow([&](const TKelRecord& r) {
      if (before.contains(r.RowId()) || r.AsString(QStringLiteral("FIRMID")) != QLatin1String("MB0001"))
        return;
      (r.AsString(QStringLiteral("TRADETYPE")) == QLatin1String("N") ? negotiated : matched) = r.Handle();
    });
    ASSERT_TRUE(matched.IsValid());
    ASSERT_TRUE(negotiated.IsValid());
    EXPECT_EQ(TSignalManager::Instance().IsActive(QStringLiteral("Trades"), matched), c.marketSignals);
    EXPECT_EQ(TSignalManager::Instance().IsActive(QStringLiteral("Trades"), negotiated), c.dealSignals);
  }
}

// Guards the received deals: one addressed to the firm signals while active and stops once matched; the
// originating firm of a deal is its user's firm.
TEST_F(ViewsGui, ReceivedDealSignalsWhileActiveAndKnowsItsSender)
{
  Start(QStringLiteral("ALPHA_TR1"));
  TCXSignalSettings* sig = Signals();
  ASSERT_NE(sig, nullptr);
  sig->SignalNegdeals()->SetEnabled(true);
  ASSERT_NE(Open("ReceivedNegdeals"), nullptr);
  const tradesim::SessionId alpha = Login("ALPHA_TR1");
  const tradesim::SessionId beta = Login("BETA_TR");
  QVariantMap offer = Order("CNGD", "USD000UTSTOM", "S", 91.61, 1000, "MB0002TA1");
  offer["CPFIRMID"] = "MB0001";
  const tradesim::Reply deal = Send(beta, "NEGDEAL", offer);
  ASSERT_TRUE(deal.ok) << deal.text.toStdString();
  const TKelRowHandle row = RowOf(StoreTable("NEGDEALS"), {{"DEALNO", deal.params.value("DEALNO")}});
  ASSERT_TRUE(row.IsValid());
  EXPECT_TRUE(TSignalManager::Instance().IsActive(QStringLiteral("ReceivedNegdeals"), row));

  QVariantMap accept = Order("CNGD", "USD000UTSTOM", "B", 91.61, 1000, "MB0001TA1");
  accept["CPFIRMID"] = "MB0002";
  accept["ACCEPTEDORDERNO"] = deal.params.value("DEALNO");
  ASSERT_TRUE(Send(alpha, "NEGDEAL", accept).ok);
  EXPECT_EQ(row.Record().AsString(QStringLiteral("STATUS")), QStringLiteral("M"));
  EXPECT_FALSE(TSignalManager::Instance().IsActive(QStringLiteral("ReceivedNegdeals"), row));
}

// Guards the hidden quotes of the fixing security: the trading system keeps them out of the book and flags the
// side; the terminal adds one empty book row per flagged side and removes it once the side is empty.
TEST_F(ViewsGui, HiddenFixingQuotesShowAsOneEmptyBookRowPerSide)
{
  Start(QStringLiteral("ALPHA_TR1"));
  session.Manager().LoadTableAndRefresh(QStringLiteral("SECURITIES"));
  ASSERT_NE(Open("Orderbook"), nullptr);
  session.Manager().LoadTableAndRefresh(QStringLiteral("EXT_ORDERBOOK"));
  ASSERT_TRUE(session.Settle());
  TKelTable* book = StoreTable("EXT_ORDERBOOK");
  ASSERT_NE(book, nullptr);
  auto rows = [&](const char* side) {
    int n = 0;
    book->ForEachRow([&](const TKelRecord& r) {
      n += r.AsString(QStringLiteral("SECBOARD")) == QLatin1String("WAPS") &&
           r.AsString(QStringLiteral("BUYSELL")) == QLatin1String(side);
    });
    return n;
  };
  const tradesim::SessionId alpha = Login("ALPHA_TR1");
  const tradesim::Reply order = Send(alpha, "ORDER", Order("WAPS", "USDRUB_WAP0", "S", 91.5, 3, "MB0001TA1"));
  ASSERT_TRUE(order.ok) << order.text.toStdString();
  EXPECT_EQ(rows("S"), 1);
  EXPECT_EQ(rows("B"), 0);
  const TKelRowHandle hidden = RowOf(book, {{"SECBOARD", "WAPS"}, {"BUYSELL", "S"}});
  ASSERT_TRUE(hidden.IsValid());
  EXPECT_EQ(hidden.Record().Value(QStringLiteral("QUANTITY")).toLongLong(), 0);
  // A second order on the same side changes nothing.
  ASSERT_TRUE(Send(alpha, "ORDER", Order("WAPS", "USDRUB_WAP0", "S", 91.6, 2, "MB0001TA1")).ok);
  EXPECT_EQ(rows("S"), 1);

  ASSERT_TRUE(Send(alpha, "WD_ORDERS", {{"SECBOARD", "WAPS"}, {"SECCODE", "USDRUB_WAP0"}}).ok);
  EXPECT_EQ(rows("S"), 0);
}

// Guards the user's own fixing orders on the placeholder row: MYORDERS never filled, so "Withdraw own" could not
// be offered there, or offered and sending "PRICE = 0", which withdraws none of the hidden quotes.
TEST_F(ViewsGui, OwnFixingOrdersShowOnThePlaceholderRowAndWithdrawFromIt)
{
  Start(QStringLiteral("ALPHA_TR1"));
  session.Manager().LoadTableAndRefresh(QStringLiteral("SECURITIES"));
  session.Manager().LoadTableAndRefresh(QStringLiteral("ORDERS"));
  // The fixing's own book, opened from its securities row.
  TfrBaseBrowse* secs = Open("Secs");
  ASSERT_TRUE(secs && secs->Table());
  const TKelRecord sec = secs->Table()->FindKey({QStringLiteral("WAPS"), QStringLiteral("USDRUB_WAP0")});
  ASSERT_TRUE(sec.IsValid() && secs->SetFocusedHandle(sec.Handle()));
  TfrBaseBrowse* b = Open("Orderbook", secs);
  ASSERT_NE(b, nullptr);
  session.Manager().LoadTableAndRefresh(QStringLiteral("EXT_ORDERBOOK"));
  ASSERT_TRUE(session.Settle());
  TKelTable* book = StoreTable("EXT_ORDERBOOK");
  ASSERT_NE(book, nullptr);
  ASSERT_GE(book->ColumnIndex(QStringLiteral("MYORDERS")), 0);
  const tradesim::SessionId alpha = Login("ALPHA_TR1");
  const tradesim::Reply order = Send(alpha, "ORDER", Order("WAPS", "USDRUB_WAP0", "S", 91.5, 3, "MB0001TA1"));
  ASSERT_TRUE(order.ok) << order.text.toStdString();
  const TKelRowHandle hidden = RowOf(book, {{"SECBOARD", "WAPS"}, {"BUYSELL", "S"}});
  ASSERT_TRUE(hidden.IsValid());
  EXPECT_EQ(hidden.Record().Value(QStringLiteral("MYORDERS")).toLongLong(), 3);

  // "Withdraw own" from the row: the side's own orders go at the simulator, whatever their price.
  TKelContextAction* wd = w->FindAction(QStringLiteral("WdOrdersOB"));
  ASSERT_NE(wd, nullptr);
  ASSERT_TRUE(b->SetFocusedHandle(hidden));
  market.Server().clearReceived();
  prompts.Answer(mrYes);
  ASSERT_TRUE(wd->ExecuteAction(b));
  ASSERT_TRUE(session.Settle());
  QVariantMap sent;
  for (const auto& r : market.Server().received())
    if (r.name == QLatin1String("WD_ORDERS"))
      sent = r.params;
  ASSERT_FALSE(sent.isEmpty());
  EXPECT_EQ(sent.value(QStringLiteral("SECBOARD")).toString(), QStringLiteral("WAPS"));
  EXPECT_EQ(sent.value(QStringLiteral("BUYSELL")).toString(), QStringLiteral("S"));
  EXPECT_FALSE(sent.contains(QStringLiteral("PRICE")));
  const tradesim::Table* orders = market.Server().table(QStringLiteral("ORDERS"));
  ASSERT_NE(orders, nullptr);
  const int row = orders->find({order.params.value(QStringLiteral("ORDERNO"))});
  ASSERT_GE(row, 0);
  EXPECT_EQ(orders->value(row, QStringLiteral("STATUS")).toString(), QStringLiteral("W"));
}

// Guards the settlement-account filter: applied, it narrows the open and the later windows of its peers to the
// account; the lower level adds the accounts it clears for; "%bankaccid" takes the account while "%FIRMID" stays;
// cleared, every row is back and the lower level is off.
TEST_F(ViewsGui, BankAccFilterNarrowsOpenAndLaterWindows)
{
  Start(QStringLiteral("ALPHA_MGR"));
  TfrBaseBrowse* claims = Open("RmPosn");
  ASSERT_NE(claims, nullptr);
  auto accounts = [](TfrBaseBrowse* b) {
    QStringList out;
    for (int i = 0; i < b->View()->Count(); ++i) {
      const QString a = b->View()->Record(i).AsString(QStringLiteral("BANKACCID"));
      if (!out.contains(a))
        out << a;
    }
    out.sort();
    return out.join(QLatin1Char(','));
  };
  EXPECT_EQ(accounts(claims), "MB0001BA1,MB0001BA2");
  TKelLookupCombo* lookup = w->BankAccLookup();
  QToolButton* apply = w->BankAccApply();
  QToolButton* lower = w->BankAccLowerLevel();
  ASSERT_NE(lookup, nullptr);
  ASSERT_NE(apply, nullptr);
  ASSERT_NE(lower, nullptr);
  EXPECT_FALSE(lower->isEnabled());
  ASSERT_TRUE(lookup->SetKeyValue(QStringLiteral("MB0001BA1")));
  ASSERT_TRUE(apply->isEnabled());
  apply->click();
  EXPECT_EQ(accounts(claims), "MB0001BA1");
  TfrBaseBrowse* accountsWindow = Open("TrdAcc");
  ASSERT_NE(accountsWindow, nullptr);
  EXPECT_EQ(accounts(accountsWindow), "MB0001BA1");

  TKelContextAction* filterBy = w->FindAction(QStringLiteral("FilterByBankAcc"));
  ASSERT_NE(filterBy, nullptr);
  filterBy->Update();
  EXPECT_TRUE(filterBy->isChecked());
  EXPECT_TRUE(filterBy->text().contains(QStringLiteral("MB0001BA1"))) << filterBy->text().toStdString();
  const struct
  {
    const char* value;
    bool merged;
    const char* after;
  } macros[] = {{"%bankaccid", true, "MB0001BA1"}, {"%BANKACCID", true, "MB0001BA1"}, {"%FIRMID", false, "%FIRMID"}};
  for (const auto& m : macros) {
    SCOPED_TRACE(m.value);
    TKelParam p(QStringLiteral("X"), QLatin1String(m.value));
    bool merged = false;
    w->DoMergeParams(p, merged);
    EXPECT_EQ(merged, m.merged);
    EXPECT_EQ(p.AsString(), QLatin1String(m.after));
  }

  ASSERT_TRUE(lower->isEnabled());
  lower->click();
  EXPECT_EQ(accounts(claims), "MB0001BA1,MB0001BA2");
  SaveScreenshot(w, QStringLiteral("views-bankacc-filter"));
  apply->click();
  EXPECT_EQ(accounts(claims), "MB0001BA1,MB0001BA2");
  EXPECT_FALSE(lower->isChecked());
  EXPECT_FALSE(lower->isEnabled());
  filterBy->Update();
  EXPECT_FALSE(filterBy->isChecked());
}

// Guards the firm filter: applied from its window, the open and later windows of the firms master's peers show
// that firm alone and FilterByFirm is checked; cleared, every firm comes back. The lower-level account toggle
// takes the firm filter along and stays pressed; the firm filter switched off releases it and narrows again.
TEST_F(ViewsGui, FirmFilterNarrowsPeersAndTakesTheLowerLevelAlong)
{
  Start(QStringLiteral("ADMIN"));
  auto values = [](TfrBaseBrowse* b, const char* column) {
    QStringList out;
    for (int i = 0; i < b->View()->Count(); ++i) {
      const QString v = b->View()->Record(i).AsString(QLatin1String(column));
      if (!out.contains(v))
        out << v;
    }
    out.sort();
    return out.join(QLatin1Char(','));
  };
  TfrBaseBrowse* accounts = Open("BankAcc");
  ASSERT_NE(accounts, nullptr);
  const QString everyFirm = values(accounts, "FIRMID");
  ASSERT_TRUE(everyFirm.contains(QStringLiteral("MB0002"))) << everyFirm.toStdString();
  TKelLookupCombo* firms = w->FirmFilterLookup();
  QToolButton* firmToggle = w->FirmFilterToggle();
  ASSERT_NE(firms, nullptr);
  ASSERT_NE(firmToggle, nullptr);
  EXPECT_FALSE(firmToggle->isEnabled());
  ASSERT_TRUE(firms->SetKeyValue(QStringLiteral("MB0001")));
  ASSERT_TRUE(firmToggle->isEnabled());
  EXPECT_EQ(values(accounts, "FIRMID"), everyFirm);  // chosen, not applied
  firmToggle->click();
  EXPECT_EQ(values(accounts, "FIRMID"), "MB0001");
  TfrBaseBrowse* trading = Open("TrdAcc");
  ASSERT_NE(trading, nullptr);
  EXPECT_EQ(values(trading, "FIRMID"), "MB0001");
  TKelContextAction* filterBy = w->FindAction(QStringLiteral("FilterByFirm"));
  ASSERT_NE(filterBy, nullptr);
  filterBy->Update();
  EXPECT_TRUE(filterBy->isVisible());
  EXPECT_TRUE(filterBy->isChecked());
  firmToggle->click();
  EXPECT_EQ(values(accounts, "FIRMID"), everyFirm);
  EXPECT_NE(values(trading, "FIRMID"), "MB0001");
  filterBy->Update();
  EXPECT_FALSE(filterBy->isChecked());

  // The account filter widened to the lower level switches the chosen firm's filter on.
  ASSERT_TRUE(w->BankAccLookup()->SetKeyValue(QStringLiteral("MB0001BA1")));
  w->BankAccApply()->click();
  EXPECT_EQ(values(accounts, "BANKACCID"), "MB0001BA1");
  QToolButton* lower = w->BankAccLowerLevel();
  ASSERT_TRUE(lower->isEnabled());
  lower->click();
  EXPECT_TRUE(firmToggle->isChecked());
  EXPECT_TRUE(lower->isChecked());
  EXPECT_EQ(values(accounts, "BANKACCID"), "MB0001BA1,MB0001BA2");
  SaveScreenshot(w, QStringLiteral("views-firm-filter"));
  firmToggle->click();
  EXPECT_FALSE(lower->isChecked());
  EXPECT_EQ(values(accounts, "BANKACCID"), "MB0001BA1");
}

// Guards the technical centre's firm list: only the firms of its relations are offered, the others never (the
// central counterparty has one since it chose Alpha as a partner).
TEST_F(ViewsGui, TechnicalCentreIsOfferedItsRelatedFirmsOnly)
{
  Start(QStringLiteral("TECHCENTER"));
  TKelLookupCombo* firms = w->FirmFilterLookup();
  ASSERT_NE(firms, nullptr);
  ASSERT_NE(firms->ListSource(), nullptr);
  TTestPackage::WaitFor([&] { return firms->ListSource()->Count() > 0; }, 5000);
  QStringList offered;
  for (int i = 0; i < firms->ListSource()->Count(); ++i)
    offered << firms->ListSource()->Record(i).AsString(QStringLiteral("FIRMID"));
  offered.sort();
  EXPECT_EQ(offered.join(QLatin1Char(',')), "MB0001,MB0002,MB0003,WPL000100000");
}

struct TRecipientContext : IKelContext
{
  QString Source() const override { return QStringLiteral("Test"); }
  TKelParams* Params() override { return &Values; }
  TKelParams Values;
};

// Guards the message's recipients: they stay only from the windows of users, firms and received deals; from
// another window (securities) the parameters are cleared.
TEST_F(ViewsGui, MessageKeepsItsRecipientsOnlyFromUserAndFirmWindows)
{
  Start(QStringLiteral("ADMIN"));
  const struct
  {
    const char* window;
    bool kept;
  } cases[] = {{"Secs", false}, {"Users", true}, {"Firms", true}, {"Orders", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.window);
    TfrBaseBrowse* b = Open(c.window);
    ASSERT_NE(b, nullptr);
    for (QMdiSubWindow* sub : w->MdiArea()->subWindowList())
      if (sub->widget() == b)
        w->MdiArea()->setActiveSubWindow(sub);
    TRecipientContext ctx;
    ctx.Values.Put(QStringLiteral("FIRMIDTO"), QStringLiteral("MB0002"));
    w->SendMsgPrepare(nullptr, &ctx);
    EXPECT_EQ(ctx.Values.Exists(QStringLiteral("FIRMIDTO")), c.kept);
  }
}

// A frame of a filter naming the column it edits.
struct TFilterFrame : QObject
{
  explicit TFilterFrame(const char* field) { setProperty("FieldName", QLatin1String(field)); }
};

// Guards the administrator's user filter: filtering UPDUSERID of a firm also offers the own firm's users; another
// column, or a filter without FIRMID, is left as it is.
TEST_F(ViewsGui, UserFilterOfAnAdministratorOffersTheOwnFirmToo)
{
  Start(QStringLiteral("ADMIN"));
  const struct
  {
    const char* field;
    bool withFirm;
    const char* values;
  } cases[] = {{"UPDUSERID", true, "MB0001,EX0000000000"},
               {"upduserid", true, "MB0001,EX0000000000"},
               {"USERID", true, "MB0001"},
               {"UPDUSERID", false, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.field) + (c.withFirm ? " with FIRMID" : " without FIRMID"));
    TFilterFrame frame(c.field);
    TKelParams params;
    if (c.withFirm)
      params.Put(QStringLiteral("FIRMID"), QStringLiteral("MB0001"));
    w->PrepareLookupFilter(&frame, params);
    QStringList got;
    if (const TKelParam* firm = params.Find(QStringLiteral("FIRMID")))
      for (const QVariant& v : firm->Values())
        got << v.toString();
    EXPECT_EQ(got.join(QLatin1Char(',')), QLatin1String(c.values));
  }
}

// Guards the sent deals' status text: an active deal answering a quote (QUOTENO set, not 0) shows "*" after its
// status; QUOTENO 0 or none adds nothing.
TEST_F(ViewsGui, SentDealAnsweringAQuoteShowsAStar)
{
  Start(QStringLiteral("ALPHA_TR1"));
  const tradesim::SessionId alpha = Login("ALPHA_TR1");
  const struct
  {
    const char* name;
    QVariant quote;
    bool star;
  } cases[] = {{"quote 17", 17, true}, {"quote 0", 0, false}, {"no quote", QVariant(), false}};
  QList<std::pair<QVariant, bool>> sent;
  for (const auto& c : cases) {
    QVariantMap offer = Order("CNGD", "USD000UTSTOM", "S", 91.63, 1000, "MB0001TA1");
    offer["CPFIRMID"] = "MB0002";
    if (c.quote.isValid())
      offer["QUOTENO"] = c.quote;
    const tradesim::Reply r = Send(alpha, "NEGDEAL", offer);
    ASSERT_TRUE(r.ok) << r.text.toStdString();
    sent.append({r.params.value("DEALNO"), c.star});
  }
  TfrBaseBrowse* b = Open("SentNegdeals");
  ASSERT_NE(b, nullptr);
  for (int i = 0; i < int(std::size(cases)); ++i) {
    SCOPED_TRACE(cases[i].name);
    const TKelRowHandle row = RowOf(b->Table(), {{"DEALNO", sent[i].first}});
    ASSERT_TRUE(row.IsValid());
    EXPECT_EQ(Cell(b, row, "STATUS", Qt::DisplayRole).toString().endsWith(QLatin1Char('*')), sent[i].second)
        << Cell(b, row, "STATUS", Qt::DisplayRole).toString().toStdString();
  }
}

}  // namespace
