// The values a terminal sends and a trading system streams, through the wire
// codec: every transaction's parameters and every table's row shape come back
// as they went, fixed-point numbers exactly; over the TLS server the
// transactions that carry them change the tables another terminal sees.

#include "krConsts.h"
#include "krTestPrint.h"
#include "krTestSession.h"
#include "krTransportNetwork.h"
#include "qwFixed.h"
#include "qwVariant.h"
#include "tradesim/tsServer.h"
#include "wire/tsWire.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <functional>

namespace wire = tradesim::wire;

namespace {

// Same type, same value; a fixed-point number keeps its decimals too.
bool Same(const QVariant& a, const QVariant& b, QString* why)
{
  if (a.metaType() != b.metaType()) {
    *why =
        QStringLiteral("%1 came back as %2").arg(QString::fromLatin1(a.typeName()), QString::fromLatin1(b.typeName()));
    return false;
  }
  if (a.isNull() != b.isNull()) {
    *why = QStringLiteral("nullness of %1").arg(QString::fromLatin1(a.typeName()));
    return false;
  }
  if (VarIsFixed(a)) {
    const TFixed x = a.value<TFixed>(), y = b.value<TFixed>();
    if (x.Mantissa() != y.Mantissa() || x.Decimals() != y.Decimals()) {
      *why = QStringLiteral("%1 came back as %2").arg(x.ToString(), y.ToString());
      return false;
    }
    return true;
  }
  if (a.metaType().id() == QMetaType::QVariantList) {
    const QVariantList x = a.toList(), y = b.toList();
    if (x.size() != y.size()) {
      *why = QStringLiteral("a list of %1 came back with %2").arg(x.size()).arg(y.size());
      return false;
    }
    for (qsizetype i = 0; i < x.size(); ++i)
      if (!Same(x[i], y[i], why))
        return false;
    return true;
  }
  if (a.metaType().id() == QMetaType::QVariantMap) {
    const QVariantMap x = a.toMap(), y = b.toMap();
    if (x.keys() != y.keys()) {
      *why = QStringLiteral("keys %1 came back as %2").arg(x.keys().join(u','), y.keys().join(u','));
      return false;
    }
    for (auto it = x.cbegin(); it != x.cend(); ++it)
      if (!Same(it.value(), y.value(it.key()), why)) {
        *why = it.key() + QStringLiteral(": ") + *why;
        return false;
      }
    return true;
  }
  if (a != b) {
    *why = QStringLiteral("%1 came back as %2").arg(a.toString(), b.toString());
    return false;
  }
  return true;
}

QVariant FixedValue(const char* text) { return TFixed::FromString(QString::fromLatin1(text)).ToVariant(); }

// The values a terminal's field of that type holds, each as the terminal hands it over; a typed null last.
QVariantList ValuesOf(QMetaType::Type type)
{
  switch (type) {
  case QMetaType::Double:
    // The entry fields hold fixed-point numbers: decimals as typed, past 64 bits, below zero; doubles too.
    return {FixedValue("1.50"),
            FixedValue("0.000000000000000001"),
            FixedValue("-12345678901234567890.123456"),
            FixedValue("170141183460469231731687303715.88410"),
            FixedValue("0"),
            91.65,
            QVariant(QMetaType(type))};
  case QMetaType::Int:
    return {-2147483647 - 1, 0, 500, QVariant(QMetaType(type))};
  case QMetaType::LongLong:
    return {qlonglong(-9223372036854775807LL - 1), qlonglong(9007199254740993LL), QVariant(QMetaType(type))};
  case QMetaType::QString:
    return {QString(), QStringLiteral(" "), QStringLiteral("MB0001TA1"), QStringLiteral("Курс"),
            QVariant(QMetaType(type))};
  case QMetaType::QDate:
    return {QDate(2024, 3, 15), QVariant(QMetaType(type))};
  case QMetaType::QTime:
    return {QTime(10, 0, 0, 1), QVariant(QMetaType(type))};
  case QMetaType::QDateTime:
    return {QDateTime(QDate(2024, 3, 15), QTime(10, 0, 0, 1), Qt::UTC), QVariant(QMetaType(type))};
  default:
    return {QVariant(QMetaType(type))};
  }
}

// Every trading system a demo terminal logs in to: the market and its services.
std::vector<const tradesim::Server*> Systems(tradesim::Server& market)
{
  std::vector<const tradesim::Server*> out{&market};
  if (const tradesim::Server* rfs = market.service(QStringLiteral("IFC_RFSCUR")))
    out.push_back(rfs);
  return out;
}

bool AwaitTrue(const std::function<bool()>& done, int capMs = 20000)
{
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > capMs)
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

}  // namespace

// Guards against a transaction the terminal defines failing to leave, or
// arriving changed, over the network: an exec frame of each, with every value
// its parameters' types may hold (alone, in a packet's list, null, absent),
// reads back equal.
TEST(WireRoundTrip, EveryTransactionsParameters)
{
  TTestMarket market(QStringLiteral("demo.xml"));
  int sent = 0;
  for (const tradesim::Server* system : Systems(market.Server()))
    for (const tradesim::TransactionDesc& t : system->transactions()) {
      qsizetype rounds = 1;
      for (const tradesim::ParamDesc& p : t.params)
        rounds = std::max(rounds, ValuesOf(p.type).size());
      for (qsizetype round = 0; round < rounds; ++round) {
        QVariantMap params;
        for (const tradesim::ParamDesc& p : t.params) {
          const QVariantList values = ValuesOf(p.type);
          const QVariant v = values[round % values.size()];
          params.insert(p.name, p.multi && round % 2 ? QVariant(QVariantList{v, values.first()}) : v);
        }
        params.insert(QStringLiteral("$CLEAR$"), VarNull());
        params.insert(QStringLiteral("$UNSET$"), QVariant());
        const wire::Frame out{wire::kind::Exec,
                              quint64(round + 1),
                              {{QStringLiteral("id"), qlonglong(round)},
                               {QStringLiteral("name"), t.name},
                               {QStringLiteral("params"), params}}};
        QString error;
        const QByteArray bytes = wire::EncodeFrame(out, &error);
        ASSERT_FALSE(bytes.isEmpty()) << t.name.toStdString() << ": " << error.toStdString();
        wire::Frame in;
        ASSERT_TRUE(wire::DecodeFrame(bytes.mid(wire::kHeaderSize), &in, &error))
            << t.name.toStdString() << ": " << error.toStdString();
        QString why;
        EXPECT_TRUE(Same(QVariant(out.fields), QVariant(in.fields), &why))
            << t.name.toStdString() << ": " << why.toStdString();
        ++sent;
      }
    }
  EXPECT_GT(sent, 100);
}

// Guards against a table's rows streaming changed: a change of every table,
// each cell of each type the table holds, and a row of typed nulls.
TEST(WireRoundTrip, EveryTablesRowShape)
{
  TTestMarket market(QStringLiteral("demo.xml"));
  for (const tradesim::Server* system : Systems(market.Server()))
    for (const tradesim::TableDesc& t : system->tables()) {
      for (int round = 0; round < 3; ++round) {
        tradesim::RowChange c;
        c.table = t.name;
        c.kind = tradesim::ChangeKind(round);
        for (const tradesim::FieldDesc& f : t.fields) {
          const QVariantList values = ValuesOf(f.type);
          // A stored cell holds what the trading system keeps: the last round is the typed nulls.
          QVariant v = round == 2 ? values.last() : values[round % (values.size() - 1)];
          if (VarIsFixed(v))
            v = v.value<TFixed>().ToDouble();
          c.values.append(v);
          if (f.key)
            c.key.append(v);
        }
        QString error;
        const QByteArray item = wire::EncodeChangeItem(c, &error);
        ASSERT_FALSE(item.isEmpty()) << t.name.toStdString() << ": " << error.toStdString();
        QVariant v;
        ASSERT_TRUE(wire::DecodeValue(item, &v, &error)) << t.name.toStdString() << ": " << error.toStdString();
        tradesim::RowChange back;
        ASSERT_TRUE(wire::DecodeChange(v, &back, &error)) << t.name.toStdString() << ": " << error.toStdString();
        EXPECT_EQ(back.kind, c.kind);
        QString why;
        EXPECT_TRUE(Same(QVariant(c.values), QVariant(back.values), &why))
            << t.name.toStdString() << ": " << why.toStdString();
        EXPECT_TRUE(Same(QVariant(c.key), QVariant(back.key), &why))
            << t.name.toStdString() << " key: " << why.toStdString();
      }
    }
}

// Guards against decimals the codec cannot carry being sent changed: a bad
// fraction on the wire is refused, never read as another number.
TEST(WireRoundTrip, DecimalsReadExactlyOrRefused)
{
  const struct
  {
    const char* hex;
    const char* read;  // empty: refused
  } cases[] = {
      {"c482211903e8", "10.00"},                                 // 4([-2, 1000])
      {"c48200c249010000000000000000", "18446744073709551616"},  // 2^64 as a bignum
      {"c48200c349010000000000000000", "-18446744073709551617"},
      {"c482013903e8", ""},                                // a positive exponent
      {"c482331903e8", ""},                                // 20 decimals
      {"c48220c25100000000000000000000000000000000", ""},  // 17 bytes of bignum
      {"c48221", ""},                                      // a fraction without its mantissa
      {"c48221f5", ""},                                    // a mantissa that is no number
      {"c4832101ff", ""},                                  // too many parts
  };
  for (const auto& c : cases) {
    QVariant v;
    QString error;
    const bool ok = wire::DecodeValue(QByteArray::fromHex(c.hex), &v, &error);
    if (!*c.read) {
      EXPECT_FALSE(ok) << c.hex << " read as " << v.toString().toStdString();
      continue;
    }
    ASSERT_TRUE(ok) << c.hex << ": " << error.toStdString();
    ASSERT_TRUE(VarIsFixed(v)) << c.hex << " read as " << v.typeName();
    EXPECT_EQ(v.value<TFixed>().ToString(), QString::fromUtf8(c.read)) << c.hex;
  }
}

// Guards against the clearing house and the exchange setting no risk
// parameter and no bank-account limit on a shared market: the three
// transactions go from the dialogs' fixed-point values over TLS, and a second
// terminal sees each table change.
TEST(WireRoundTrip, FixedPointTransactionsChangeTheTablesOverTls)
{
  TTestMarket market(QStringLiteral("demo.xml"));
  market.Serve();
  TTestSession clearing(market, kConnKindNetwork), exchange(market, kConnKindNetwork),
      watcher(market, kConnKindNetwork);
  const auto demo = [](const char* user) { return QString::fromLatin1(user).toLower() + QStringLiteral("-demo"); };
  ASSERT_TRUE(clearing.Connect(QStringLiteral("CLEARADMIN"), demo("CLEARADMIN")))
      << clearing.Client().LastError().toStdString();
  ASSERT_TRUE(exchange.Connect(QStringLiteral("ADMIN"), demo("ADMIN"))) << exchange.Client().LastError().toStdString();
  ASSERT_TRUE(watcher.Connect(QStringLiteral("ALPHA_MGR"), demo("ALPHA_MGR")))
      << watcher.Client().LastError().toStdString();
  for (const char* table : {"RM_PRICERANGE_FIRM", "RM_TRDACC", "BANKACC_FULLCOVERED_LIMITS"})
    watcher.Manager().LoadTable(QLatin1String(table));
  ASSERT_TRUE(watcher.Settle());

  const auto params = [](std::initializer_list<std::pair<const char*, QVariant>> values) {
    TKelParams p;
    for (const auto& [name, v] : values)
      p.Put(QLatin1String(name), v);
    return p;
  };
  const struct
  {
    TTestSession& sender;
    const char* name;
    TKelParams params;
    const char* table;
    const char* keyColumn;
    const char* key;
    const char* column;
    double value;
  } cases[] = {
      {clearing, "SET_RM_PRICERANGE_FIRM",
       params({{"FIRMID", "MB0001"},
               {"TRDACCID", "MB0001TA1"},
               {"BANKACCID", "MB0001BA1"},
               {"ASSET", "USD"},
               {"K_EXCH", FixedValue("1.5")}}),
       "RM_PRICERANGE_FIRM", "ACCOUNT", "MB0001TA1", "K_EXCH_SET", 1.5},
      {clearing, "SET_RM_COLLATERALPERCENT",
       params({{"FIRMID", "MB0001"},
               {"TRDACCID", "MB0001TA1"},
               {"BANKACCID", "MB0001BA1"},
               {"ASSET", "USD"},
               {"COLLATERALPERCENT", FixedValue("62.50")}}),
       "RM_TRDACC", "ACCOUNT", "MB0001TA1", "COLLATERALPERCENT_TOM", 62.5},
      {exchange, "SET_BANKACC_FCLIMIT1",
       params({{"BANKACCID", "MB0001BA1"}, {"ASSET", "USD"}, {"LIMIT1", FixedValue("1234567.89")}, {"LIMIT1SET", "Y"}}),
       "BANKACC_FULLCOVERED_LIMITS", "BANKACCID", "MB0001BA1", "LIMIT1", 1234567.89},
  };
  for (const auto& c : cases) {
    TVexalJobPtr job = c.sender.ExecuteAndSettle(QLatin1String(c.name), c.params);
    ASSERT_TRUE(job->Success()) << c.name << ": " << job->ResultText().toStdString();
    TKelTable* t = watcher.Manager().GetTable(QLatin1String(c.table));
    ASSERT_NE(t, nullptr) << c.table;
    const auto seen = [&] {
      for (int i = 0; i < t->RecordCount(); ++i) {
        const TKelRecord r = t->Record(i);
        if (r.Value(QLatin1String(c.keyColumn)).toString() == QLatin1String(c.key) &&
            r.Value(QStringLiteral("ASSET")).toString() == QStringLiteral("USD") &&
            qFuzzyCompare(VarToDouble(r.Value(QLatin1String(c.column))), c.value))
          return true;
      }
      return false;
    };
    EXPECT_TRUE(AwaitTrue(seen))
        << c.name << ": " << c.column << " never reached " << c.value << " in "
        << TableSnapshot(t, {QLatin1String(c.keyColumn), "ASSET", QLatin1String(c.column)}).join(u' ').toStdString();
  }
}
