#include "mainWindowFixture.h"

#include "krBaseTransaction.h"
#include "krTestScopes.h"
#include "krTransValidator.h"
#include "tradesim/tsServer.h"

#include <QTime>

namespace {

// A display of one source with its own parameters.
struct TDisplay : IKelContext
{
  QString Src;
  TKelParams P;
  QString Source() const override { return Src; }
  TKelParams* Params() override { return &P; }
};

struct OrderKinds : TMainWindowTest
{
  QStringList Kinds(const char* board, const char* code, const char* source)
  {
    QStringList list;
    TDisplay d;
    d.Src = QLatin1String(source ? source : "");
    w->EnumOrderTypes(list, w->FindSecurity(QLatin1String(board), QLatin1String(code)), source ? &d : nullptr);
    return list;
  }
};

struct TKindCase
{
  const char* Name;
  const char* Board;
  const char* Code;
  const char* Source;  // null: no display
  const char* Expect;  // comma-separated
};

void CheckKinds(OrderKinds& t, const std::vector<TKindCase>& cases)
{
  for (const TKindCase& k : cases) {
    SCOPED_TRACE(k.Name);
    EXPECT_EQ(t.Kinds(k.Board, k.Code, k.Source).join(QLatin1Char(',')), QLatin1String(k.Expect));
  }
}

}  // namespace

// Guards the kinds of a security: each once, with the swap suffix, in the
// order orders, deals, transfers, and only those the display shows.
TEST_F(OrderKinds, KindsOfATrader)
{
  Start(QStringLiteral("BETA_TR"));
  ASSERT_NE(Open("Secs"), nullptr);  // loads the securities
  CheckKinds(*this,
             {
                 {"order book board", "XOMB", "USD000UTSTOM", nullptr, "ORDER,COMPLEX_TRANSFER"},
                 {"swap on the order book board", "XOMB", "USD000TODTOM", nullptr, "ORDER_SWAP,COMPLEX_TRANSFER_SWAP"},
                 {"deal board", "CNGD", "USD000UTSTOM", nullptr, "NEGDEAL"},
                 {"deal board, orders display", "CNGD", "USD000UTSTOM", "Orders", ""},
                 {"deal board, sent deals display", "CNGD", "USD000UTSTOM", "SentNegdeals", "NEGDEAL"},
                 {"order book board, orders display", "XOMB", "USD000UTSTOM", "Orders", "ORDER"},
                 {"order book board, trades display", "XOMB", "USD000UTSTOM", "Trades", ""},
                 {"transfer board", "TRAN", "USD000UTSTOM", nullptr, "COMPLEX_TRANSFER"},
                 {"transfer board, transfer orders", "TRAN", "USD000UTSTOM", "TransferOrders", "COMPLEX_TRANSFER"},
             });
}

// Guards the operator's kinds: the same list, each name with its operator prefix.
TEST_F(OrderKinds, KindsOfAnAdministrator)
{
  Start(QStringLiteral("ADMIN"));
  ASSERT_TRUE(w->IsAdministrator());
  ASSERT_NE(Open("Secs"), nullptr);
  CheckKinds(*this, {
                        {"order book board", "XOMB", "USD000UTSTOM", nullptr, "OPR_ORDER,OPR_COMPLEX_TRANSFER"},
                        {"swap", "XOMB", "USD000TODTOM", "Orders", "OPR_ORDER_SWAP"},
                        {"deal board", "CNGD", "USD000UTSTOM", "Negdeals", "OPR_NEGDEAL"},
                    });
}

// Guards the copy of an order: the remaining lifetime in seconds (none once
// it has passed, or for an order without a time), the market order for a
// closing-auction one, the market maker's flag kept only where set.
TEST_F(OrderKinds, CopyOrderPrepare)
{
  Start(QStringLiteral("BETA_TR"));
  const QTime six(18, 0, 0);
  struct Case
  {
    const char* Name;
    QVariant LifeTime, OrderTime;
    const char* MktLimit;
    const char* MmOrder;
    QVariant ExpectLife;  // invalid: no LIFETIME
    const char* ExpectMkt;
    const char* ExpectMm;  // null: no MMORDER
  } cases[] = {
      {"thirty seconds left", six, QTime(17, 59, 30), "L", "Y", 30, "L", "M"},
      {"at the end", six, six, "C", "N", QVariant(), "M", nullptr},
      {"after the end", six, QTime(18, 0, 5), "M", nullptr, QVariant(), "M", nullptr},
      {"midnight means none", QTime(0, 0, 0), QTime(10, 0, 0), "L", "Yes", QVariant(), "L", "M"},
      {"no order time", six, QVariant(), "Close", "n", QVariant(), "M", nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.Name);
    TDisplay d;
    d.Src = QStringLiteral("Orders");
    d.P.Put(QStringLiteral("LIFETIME"), k.LifeTime);
    if (k.OrderTime.isValid())
      d.P.Put(QStringLiteral("ORDERTIME"), k.OrderTime);
    d.P.Put(QStringLiteral("MKTLIMIT"), QLatin1String(k.MktLimit));
    if (k.MmOrder)
      d.P.Put(QStringLiteral("MMORDER"), QLatin1String(k.MmOrder));
    w->CopyOrderPrepare(nullptr, &d);
    EXPECT_EQ(d.P.Exists(QStringLiteral("LIFETIME")), k.ExpectLife.isValid());
    if (k.ExpectLife.isValid()) {
      EXPECT_EQ(d.P.Get(QStringLiteral("LIFETIME")).toInt(), k.ExpectLife.toInt());
    }
    EXPECT_EQ(d.P.AsString(QStringLiteral("MKTLIMIT")), QLatin1String(k.ExpectMkt));
    EXPECT_EQ(d.P.Exists(QStringLiteral("MMORDER")), k.ExpectMm != nullptr);
    if (k.ExpectMm) {
      EXPECT_EQ(d.P.AsString(QStringLiteral("MMORDER")), QLatin1String(k.ExpectMm));
    }
  }
}

// Guards the market-wide withdrawals: they ask even with confirmations
// switched off, and a No sends nothing; the firm's own withdrawal of its
// sent deals follows the switch.
TEST_F(OrderKinds, MarketWideWithdrawalsAlwaysAsk)
{
  Start(QStringLiteral("ADMIN"));
  const TScopedLayerOptions off([](TLayerOptions& o) { o.ConfirmTransactions = false; });
  struct Case
  {
    const char* Name;
    const char* Action;
    const char* Transaction;
  } cases[] = {{"every order", "WdOrdersAll", "WD_ORDERS"}, {"every deal", "NegdealWdSent", "WD_NEGDEAL"}};
  for (const Case& k : cases)
    for (int answer : {int(mrNo), int(mrYes)}) {
      SCOPED_TRACE(std::string(k.Name) + (answer == mrYes ? ", yes" : ", no"));
      prompts.Clear();
      market.Server().clearReceived();
      prompts.Answer(answer);
      TKelContextAction* a = w->FindAction(QLatin1String(k.Action));
      ASSERT_NE(a, nullptr);
      TDisplay d;
      d.Src = QStringLiteral("Orders");
      if (QLatin1String(k.Action) == QLatin1String("WdOrdersAll"))
        w->WdOrdersAllExecute(a, &d);
      else
        w->NegdealWdSentExecute(a, &d);
      session.Settle();
      EXPECT_EQ(prompts.Prompts().size(), 1);
      int sent = 0;
      for (const auto& r : market.Server().received())
        sent += r.name == QLatin1String(k.Transaction);
      EXPECT_EQ(sent, answer == mrYes ? 1 : 0);
    }
}

// Guards the main window's quantity warning: a QTY or QUANTITY warning on a
// security that takes orders names the amount in the security's units and
// asks; the cut flag takes the question away and leaves one carriage return;
// a warning on another parameter, or one decided already, shows as it came.
TEST_F(OrderKinds, QuantityWarningText)
{
  Start(QStringLiteral("BETA_TR"));
  ASSERT_NE(Open("Secs"), nullptr);
  const TKelRecord sec = w->FindSecurity(QStringLiteral("XOMB"), QStringLiteral("USD000UTSTOM"));
  ASSERT_TRUE(sec.IsValid());
  const QString asked =
      QStringLiteral("You enter REGULAR order with quantity 5000 USD\r\rAre you sure to enter order?");
  const struct
  {
    const char* Name;
    const char* Param;
    bool Cut;
    bool Show;
    QString Shown;  // empty: no dialog
  } cases[] = {
      {"quantity", "QTY", false, true, asked},
      {"quantity, cut", "QUANTITY", true, true, QStringLiteral("You enter REGULAR order with quantity 5000 USD\r")},
      {"quantity in small letters", "qty", false, true, asked},
      {"price", "PRICE", true, true, QStringLiteral("Price out of range\r\rContinue?")},
      {"decided already", "QTY", false, false, QString()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    prompts.Clear();
    prompts.Answer(mrYes);
    TValidationWarningInfo info;
    info.Message = QStringLiteral("Price out of range\r\rContinue?");
    info.ParamName = QLatin1String(c.Param);
    info.Value = TFixed::FromDouble(5);
    info.Security = sec;
    info.CutLastLine = c.Cut;
    info.ShowDialog = c.Show;
    w->OnParameterValidationWarning(nullptr, info);
    if (c.Shown.isEmpty()) {
      EXPECT_TRUE(prompts.Prompts().isEmpty());
      continue;
    }
    ASSERT_EQ(prompts.Prompts().size(), 1);
    EXPECT_EQ(prompts.Prompts()[0].Kind, QStringLiteral("TaskDialog"));
    EXPECT_EQ(prompts.Prompts()[0].Text, c.Shown);
  }
}
