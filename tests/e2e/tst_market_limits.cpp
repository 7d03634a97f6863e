// The trading system's own unified-limit check, through a client session on the demo market: orders, deals and
// transfers within and beyond the sender's limit, with and without the right to skip it, and the client's store
// against the trading system's rows afterwards.

#include "krLimitEntryCases.h"
#include "krMaxQtyReference.h"
#include "krTestSession.h"
#include "krTransportEmbedded.h"
#include "liveFixture.h"
#include "qwVariant.h"
#include "tradesim/tsServer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TKelParams Params(const QVariantMap& values)
{
  TKelParams p;
  for (auto it = values.begin(); it != values.end(); ++it)
    p.Put(it.key(), it.value());
  return p;
}

QVariantMap With(QVariantMap p, const QVariantMap& more)
{
  p.insert(more);
  return p;
}

// The store holds every row of the firm the trading system holds in the table, with the same values.
void ExpectStoreMatches(TTestSession& session, tradesim::Server& server, const QString& name, const QString& firm)
{
  SCOPED_TRACE(name.toStdString());
  const tradesim::Table* t = server.table(name);
  TKelTable* mine = session.Store().FindTable(name);
  ASSERT_NE(t, nullptr);
  ASSERT_NE(mine, nullptr);
  const int firmField = t->desc().indexOf(QStringLiteral("FIRMID"));
  int rows = 0;
  for (const tradesim::Row& row : t->rows()) {
    if (firmField >= 0 && row.value(firmField).toString() != firm)
      continue;
    ++rows;
    QVariantList keyValues;
    QStringList key;
    for (const QVariant& v : t->keyOf(row)) {
      keyValues << TTransportEmbedded::FromServer(v);
      key << v.toString();
    }
    const TKelRecord r = mine->FindKey(keyValues);
    ASSERT_TRUE(r.IsValid()) << "no row " << key.join(QLatin1Char(',')).toStdString();
    for (int f = 0; f < t->desc().fields.size(); ++f) {
      const QString field = t->desc().fields[f].name;
      const TKelColumn* c = mine->FindColumn(field);
      if (!c)
        continue;
      const QVariant held = TTransportEmbedded::FromServer(row.value(f));
      const QVariant stored = r.Value(c->Index());
      if (t->desc().fields[f].type == QMetaType::Double)
        EXPECT_NEAR(VarToDouble(stored, 0), VarToDouble(held, 0), 1e-6) << field.toStdString();
      else
        EXPECT_EQ(VarToStr(stored), VarToStr(held)) << field.toStdString();
    }
  }
  int stored = 0;
  mine->ForEachRow([&](const TKelRecord& r) {
    if (firmField < 0 || VarToStr(r.Value(QStringLiteral("FIRMID"))) == firm)
      ++stored;
  });
  EXPECT_EQ(stored, rows);
}

}  // namespace

// Guards the market's limit check: an order, deal or transfer that would take the sender's unified limit below zero
// is refused with its text and changes nothing, one within it is booked, a user with the right to skip risk checks is
// not checked; and the client's store holds the trading system's rows afterwards.
TEST(MarketLimits, EntriesWithinAndBeyondTheLimit)
{
  const QString refused = QStringLiteral("Insufficient unified limit of settlement account MB0001BA1");
  for (const LimitEntries::TCase& c : LimitEntries::Cases()) {
    SCOPED_TRACE(c.name);
    TTestMarket market(QStringLiteral("demo.xml"));
    if (c.overdrawn) {
      TTestSession risky(market);
      ASSERT_TRUE(risky.Connect(QStringLiteral("ALPHA_RISK"), QStringLiteral("alpha_risk-demo")));
      // A buy far below the market rests in the book and takes the limit below zero.
      TVexalJobPtr rest = risky.ExecuteAndSettle(QStringLiteral("ORDER"), Params(LimitEntries::kOverdrawingOrder));
      ASSERT_TRUE(rest->Success()) << rest->ResultText().toStdString();
    }
    TTestSession session(market);
    const QString user = QLatin1String(c.user);
    ASSERT_TRUE(session.Connect(user, user.toLower() + QStringLiteral("-demo")));
    for (const char* t : {"ORDERS", "NEGDEALS", "SECTRANSFERS", "TRADES", "POSITIONS"})
      session.Manager().LoadTable(QLatin1String(t));
    ASSERT_TRUE(session.Settle());
    tradesim::Server& server = market.Server();
    const int orders = server.table(QStringLiteral("ORDERS"))->size();
    const int deals = server.table(QStringLiteral("NEGDEALS"))->size();
    const int trades = server.table(QStringLiteral("TRADES"))->size();

    TVexalJobPtr job = session.ExecuteAndSettle(QLatin1String(c.transaction), Params(c.params));
    ASSERT_TRUE(job->Done());
    EXPECT_EQ(job->Success(), c.accepted) << job->ResultText().toStdString();
    if (c.accepted) {
      EXPECT_FALSE(job->ResultText().contains(refused)) << job->ResultText().toStdString();
    } else {
      EXPECT_EQ(job->ResultCode(), 1);
      EXPECT_TRUE(job->ResultText().startsWith(refused)) << job->ResultText().toStdString();
      EXPECT_EQ(server.table(QStringLiteral("ORDERS"))->size(), orders);
      EXPECT_EQ(server.table(QStringLiteral("NEGDEALS"))->size(), deals);
      EXPECT_EQ(server.table(QStringLiteral("TRADES"))->size(), trades);
    }
    for (const char* t : {"ORDERS", "NEGDEALS", "SECTRANSFERS", "TRADES", "POSITIONS"})
      ExpectStoreMatches(session, server, QLatin1String(t), QStringLiteral("MB0001"));
  }
}

namespace {

// Alpha's trader with the terminal's positions module on the demo market, as the order dialog asks it.
class MarketLimitEdge : public LiveMarket
{
protected:
  MarketLimitEdge() : LiveMarket(QStringLiteral("demo.xml")) {}
  QString User() const override { return QStringLiteral("ALPHA_TR1"); }
  QString Password() const override { return QStringLiteral("alpha_tr1-demo"); }
  QStringList Unloaded() const override { return {QStringLiteral("RM_PRODUCT_SPREAD")}; }
};

}  // namespace

// Guards the market's check against the independent reference: the largest quantity the terminal's positions
// module allows is the reference's answer on the market's rows, and it is exactly what the market takes (one lot more
// is refused, and the refusal names the limit the reference computes), for a buy and a sell. The market checks with
// the terminal's own engine, so only the reference tells a fault the two share. The maximum reserves the order's
// commission, charged to this settlement account: the market takes it too.
TEST_F(MarketLimitEdge, TheDialogsMaximumIsTheMarketsEdge)
{
  const QDate today = TTestMarket::DemoTradeDate();
  for (const char side : {'B', 'S'}) {
    SCOPED_TRACE(side);
    const double price = side == 'B' ? 91.0 : 92.0;
    auto order = Order(QStringLiteral("USD000UTSTOM"), side, price);
    int64_t max = -1;
    ASSERT_TRUE(module->CalculateMaxOrderQty(nullptr, *order, max));
    ASSERT_GT(max, 0);
    EXPECT_EQ(max, RiskStore::DemoMaxQty(session.Store(), today, QStringLiteral("MB0001"), QStringLiteral("MB0001BA1"),
                                         QStringLiteral("CETS"), QStringLiteral("USD000UTSTOM"), side, price));
    const double limit =
        RiskStore::Limit(RiskStore::ReadAccount(session.Store(), RiskStore::ReadMarket(session.Store(), today),
                                                QStringLiteral("MB0001"), QStringLiteral("MB0001BA1"), today));
    const QVariantMap params{{"SECBOARD", "CETS"},
                             {"SECCODE", "USD000UTSTOM"},
                             {"BUYSELL", QString(QLatin1Char(side))},
                             {"PRICE", price},
                             {"ACCOUNT", "MB0001TA1"}};
    TVexalJobPtr over =
        session.ExecuteAndSettle(QStringLiteral("ORDER"), Params(With(params, {{"QUANTITY", qlonglong(max + 1)}})));
    EXPECT_FALSE(over->Success());
    EXPECT_TRUE(over->ResultText().endsWith(QStringLiteral(", %1 before").arg(QString::number(limit, 'f', 2))))
        << over->ResultText().toStdString() << " (the reference's limit " << limit << ")";
    TVexalJobPtr edge =
        session.ExecuteAndSettle(QStringLiteral("ORDER"), Params(With(params, {{"QUANTITY", qlonglong(max)}})));
    EXPECT_TRUE(edge->Success()) << edge->ResultText().toStdString();
    // What rests of it is withdrawn: the other side starts from the limit as the trades left it.
    TVexalJobPtr wd = session.ExecuteAndSettle(QStringLiteral("WD_ORDERS"), Params({{"SECCODE", "USD000UTSTOM"}}));
    EXPECT_TRUE(wd->Success()) << wd->ResultText().toStdString();
  }
}
