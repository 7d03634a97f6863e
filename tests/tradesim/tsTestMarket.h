#pragma once

#include "krTestPaths.h"
#include "tradesim/tsConsts.h"
#include "tradesim/tsServer.h"

#include <gtest/gtest.h>

namespace tstest {

inline QString marketPath(const char* file)
{
  return (krtest::PathText("markets") + QStringLiteral("/")) + QLatin1String(file);
}

// Parsed once; every test gets a fresh server over a copy.
// The parameters p with more's entries added or replaced.
inline QVariantMap with(QVariantMap p, const QVariantMap& more)
{
  p.insert(more);
  return p;
}

inline const tradesim::Market& smallMarket()
{
  static const tradesim::Market m = tradesim::Market::load(marketPath("test-small.xml"));
  return m;
}

// A negotiated deal's parameters; cp (when given) the counterparty firm.
inline QVariantMap deal(const char* board, const char* code, const char* account, const char* bs, double price,
                        qlonglong qty, const QVariant& cp = {})
{
  QVariantMap p{{"SECBOARD", board}, {"SECCODE", code}, {"BUYSELL", bs},
                {"PRICE", price},    {"QUANTITY", qty}, {"ACCOUNT", account}};
  if (cp.isValid())
    p["CPFIRMID"] = cp;
  return p;
}

struct Recorder
{
  std::vector<tradesim::RowChange> changes;
  std::vector<tradesim::RowChange> of(const QString& table) const
  {
    std::vector<tradesim::RowChange> out;
    for (const auto& c : changes)
      if (c.table == table)
        out.push_back(c);
    return out;
  }
};

class SmallMarket : public ::testing::Test
{
protected:
  SmallMarket() : server(smallMarket(), tradesim::ServerOptions{false}) {}

  tradesim::SessionId login(const QString& user)
  {
    QString error;
    const tradesim::SessionId s = server.login(user, user.toLower() + QStringLiteral("-pass"), &error);
    EXPECT_NE(s, 0) << error.toStdString();
    return s;
  }
  tradesim::SessionId loginRecording(const QString& user, Recorder* rec)
  {
    const tradesim::SessionId s = login(user);
    server.setChangeSink(s, [rec](const tradesim::RowChange& c) { rec->changes.push_back(c); });
    return s;
  }

  QVariantMap order(const QString& account, const QString& bs, double price, qlonglong qty,
                    const QString& code = QStringLiteral("USD000UTSTOM"))
  {
    return {{"SECBOARD", "CETS"}, {"SECCODE", code}, {"BUYSELL", bs},
            {"PRICE", price},     {"QUANTITY", qty}, {"ACCOUNT", account}};
  }

  QVariant cell(const QString& table, const QVariantList& key, const QString& field) const
  {
    const tradesim::Table* t = server.table(table);
    return t->value(t->find(key), field);
  }
  double position(const QString& firm, const QString& curr) const
  {
    return cell(QStringLiteral("POSITIONS"), {firm, curr, QStringLiteral("EQTV"), firm + QStringLiteral("BA1")},
                QStringLiteral("PLANNEDPOS"))
        .toDouble();
  }
  int rowCount(const QString& table) const { return server.table(table)->size(); }

  tradesim::Server server;
};

// The demo market as the terminal's tests see it: parsed once, a fresh server per test on a manual clock.
inline const tradesim::Market& demoMarket()
{
  static const tradesim::Market m = tradesim::Market::load(marketPath("demo.xml"));
  return m;
}

class DemoMarket : public ::testing::Test
{
protected:
  DemoMarket() : server(demoMarket(), tradesim::ServerOptions{false}) {}

  // The demo's password convention: the user id in lower case, then "-demo".
  tradesim::SessionId login(const QString& user)
  {
    QString error;
    const tradesim::SessionId s = server.login(user, user.toLower() + QStringLiteral("-demo"), &error);
    EXPECT_NE(s, 0) << error.toStdString();
    return s;
  }

  tradesim::Server server;
};

}  // namespace tstest
