/*
 * Checks that a market survives being written as XML and read back, and that a server started on
 * such a state carries on. Whole markets are compared by flattening them to lines of text, so a
 * failure points at one line; single values are also compared by type and nullness. The restart
 * test runs one server, saves its state to a temporary file and starts a second one from it. A
 * last test holds the conversion of text to numbers to Qt's own parse.
 */
#include <QFile>
#include <QTemporaryDir>
#include <bit>

#include "tsTestMarket.h"

using namespace tradesim;

namespace {

// Every description, user and stored row of a market, as text, to compare two markets whole.
QStringList Describe(const Market& m)
{
  QStringList out;
  const MarketSettings& s = m.settings;
  // Settings are listed by hand, so a setting added to the market is compared only once it is
  // added here too.
  out << QStringLiteral("market %1 %2 %3 %4 %5 %6 %7 %8 %9")
             .arg(s.name, s.tradeDate.toString(Qt::ISODate), s.ccpFirm, s.positionTag, s.otcBoards.join(','),
                  s.otcUnmatchedStatus, s.interface, s.reportBoards.join(','), s.marginCallTag)
      << QStringLiteral("numbers %1 %2 %3 %4 %5 %6 %7 %8")
             .arg(s.otcSettleMs)
             .arg(s.mmStatsMs)
             .arg(s.discreteAuctionMs)
             .arg(s.orderCommissionRate)
             .arg(s.negdealCommissionRate)
             .arg(s.priceMoveLimit)
             .arg(s.tradingAccounts)
             .arg(s.serviceDelayMs);
  for (const MarketSettings::ReportKind& k : s.reportKinds)
    out << QStringLiteral("report %1 %2 %3").arg(k.board, k.security, QStringList(k.values.keys()).join(','));
  // The four flags are printed side by side as 0 or 1, in the order seesAll, admin, trades,
  // manages: a role that only trades ends in 0010.
  for (const RoleDesc& r : m.roles)
    out << QStringLiteral("role %1 %2%3%4%5").arg(r.id).arg(r.seesAll).arg(r.admin).arg(r.trades).arg(r.manages);
  for (const UserDesc& u : m.users)
    out << QStringLiteral("user %1 %2 %3 %4 %5 %6").arg(u.id, u.name, u.firm, u.role, u.passwordHash).arg(u.enabled);
  for (const TransactionDesc& t : m.transactions) {
    out << QStringLiteral("transaction %1 %2 %3").arg(t.name).arg(int(t.rights)).arg(t.accessFlag);
    for (const ParamDesc& p : t.params)
      out << QStringLiteral("  param %1 %2 %3%4 %5").arg(p.name).arg(p.type).arg(p.required).arg(p.multi).arg(p.length);
  }
  for (const Table& t : m.tables) {
    const TableDesc& d = t.desc();
    out << QStringLiteral("table %1 %2 %3 %4 %5 %6")
               .arg(d.name)
               .arg(int(d.kind))
               .arg(d.source, d.firmColumns.join(','), d.anonymousFlag, d.ownerColumn);
    for (const FieldDesc& f : d.fields)
      out << QStringLiteral("  field %1 %2 %3 %4%5 %6")
                 .arg(f.name)
                 .arg(f.type)
                 .arg(f.length)
                 .arg(f.key)
                 .arg(f.adminOnly)
                 .arg(f.flags);
    for (const Row& r : t.rows()) {
      QStringList cells;
      // The type name goes into the cell with the text, so an integer 5 and a text "5" give
      // different lines. A null gets its own form: a null text shows as <null QString>, an empty
      // one as QString: with nothing after it.
      for (const QVariant& v : r)
        cells << (v.isNull() ? QStringLiteral("<null %1>").arg(v.typeName())
                             : QStringLiteral("%1:%2").arg(v.typeName(), v.toString()));
      out << QStringLiteral("  row ") + cells.join('|');
    }
  }
  // A service is a market of its own, so its lines are appended by the same function, after a
  // marker line. The result stays one flat list that can be compared by index.
  for (const Market& svc : m.services)
    out << QStringLiteral("service") << Describe(svc);
  return out;
}

Market RoundTrip(const Market& m)
{
  // A failed write is reported with EXPECT because googletest's ASSERT macros return without a
  // value and cannot be used in a function that returns one. The load is then still attempted.
  QByteArray xml;
  QString error;
  EXPECT_TRUE(m.toXml(&xml, &error)) << error.toStdString();
  return Market::loadFromData(xml, QStringLiteral("state.xml"));
}

}  // namespace

// Guards against a state that loses or changes what the market file said: the demo market (services, reports,
// users, every kind of table) written and read back is the same market.
TEST(MarketState, DemoMarketWrittenAndReadBackIsTheSame)
{
  const Market& demo = tstest::demoMarket();
  // Without a service in the demo market the nested part of the comparison would pass without
  // testing anything.
  ASSERT_FALSE(demo.services.empty());
  const Market back = RoundTrip(demo);
  const QStringList before = Describe(demo), after = Describe(back);
  // Equal lengths must be certain before the loop, which indexes both lists with one counter. The
  // loop stops at the first difference, as one shifted line would make the following ones differ
  // too.
  ASSERT_EQ(before.size(), after.size());
  for (int i = 0; i < before.size(); ++i)
    ASSERT_EQ(before[i], after[i]) << "line " << i;
}

// Guards against values that change type, nullness or text through a state: a null against an empty text, spaces,
// line ends and markup in texts, numbers at their limits, times to the millisecond.
TEST(MarketState, ValuesKeepTypeNullnessAndText)
{
  const QByteArray xml = R"(<market tradeDate="2024-03-15">
  <roles><role id="Trader" trades="Y"/></roles>
  <tables><table name="V">
    <field name="K" type="int" key="Y"/><field name="S"/><field name="I" type="int64"/><field name="F" type="float"/>
    <field name="D" type="date"/><field name="T" type="time"/><field name="DT" type="datetime"/>
  </table></tables>
  <rows table="V"><row K="0"/></rows>
</market>)";
  Market m = Market::loadFromData(xml, QStringLiteral("values.xml"));
  Table* t = &m.tables[0];
  struct Case
  {
    // The members follow the order of the fields S, I, F, D, T and DT in the table above. Rows are
    // filled by position, so a field added there needs a member here and a pair in the loop below.
    QVariant s, i, f, d, tm, dt;
  };
  // The first and last cases set an empty text against a null one. The integers are the two ends
  // of 64 bits, the doubles reach up to the largest finite value, and 0.1 has no exact binary
  // form, so it comes back equal only if enough digits are written. One time is in UTC while the
  // others are local.
  const Case cases[] = {
      {QString(""), qlonglong(0), 0.0, QDate(2024, 2, 29), QTime(0, 0), QDateTime(QDate(2024, 3, 15), QTime(10, 0))},
      {QString(" "), std::numeric_limits<qlonglong>::max(), 0.1, QDate(1, 1, 1), QTime(23, 59, 59, 999),
       QDateTime(QDate(2024, 3, 15), QTime(10, 0, 0, 7), Qt::UTC)},
      {QString("  two  spaces\nand a line\r\tand a tab "), std::numeric_limits<qlonglong>::min(), -1e-300, QVariant(),
       QVariant(), QVariant()},
      {QString("<a href=\"x\">&amp;'</a> Всем"), QVariant(), 91.52, QDate(2024, 3, 18), QTime(10, 10, 0, 1),
       QVariant()},
      {QVariant(), qlonglong(-1), 1.7976931348623157e308, QVariant(), QVariant(), QVariant()},
  };
  // Keys start at 1 because the market text already holds the row with K 0.
  int key = 1;
  for (const Case& c : cases) {
    Row r;
    r << key++;
    for (const auto& [v, type] :
         {std::pair{c.s, QMetaType::QString}, std::pair{c.i, QMetaType::LongLong}, std::pair{c.f, QMetaType::Double},
          std::pair{c.d, QMetaType::QDate}, std::pair{c.tm, QMetaType::QTime}, std::pair{c.dt, QMetaType::QDateTime}}) {
      QVariant typed;
      // Values pass through convertValue with their column's type before they are stored. A null
      // has to be accepted for each of the six types.
      ASSERT_TRUE(convertValue(v, type, &typed));
      r << typed;
    }
    t->insert(r);
  }
  const Market back = RoundTrip(m);
  const Table* b = back.table(QStringLiteral("V"));
  ASSERT_EQ(b->size(), t->size());
  for (int row = 0; row < t->size(); ++row)
    for (int f = 0; f < t->desc().fields.size(); ++f) {
      const QVariant want = t->rows()[row].value(f), got = b->rows()[row].value(f);
      // Nullness and type are checked apart from the value because equality alone is too
      // forgiving: Qt treats a null and an empty QString as equal, and compares numbers of
      // different types by value.
      EXPECT_EQ(got.isNull(), want.isNull()) << row << " " << f;
      EXPECT_EQ(got.metaType(), want.metaType()) << row << " " << f;
      EXPECT_EQ(got, want) << row << " " << f << " " << got.toString().toStdString();
    }
}

// Guards against a state that cannot be read back being written over a good one: a text XML cannot carry fails
// the write, names where it is, and leaves the file as it was.
TEST(MarketState, TextAFileCannotCarryFailsAndKeepsTheOldFile)
{
  Market m = tstest::smallMarket();
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("state.xml"));
  QString error;
  ASSERT_TRUE(m.save(path, &error)) << error.toStdString();
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // The exact bytes of the good file are kept, to show later that the failed save did not touch
  // it.
  const QByteArray good = f.readAll();
  // Closed because the same QFile is opened again below, and an open one cannot be opened twice.
  f.close();

  Table* firms = nullptr;
  for (Table& t : m.tables)
    if (t.desc().name == QLatin1String("FIRMS"))
      firms = &t;
  ASSERT_NE(firms, nullptr);
  const int col = firms->desc().indexOf(QStringLiteral("FIRMNAME"));
  ASSERT_GE(col, 0);
  Row r = firms->rows()[0];
  // U+0007 is a control character that XML 1.0 does not allow, not even as a character reference,
  // so no way of escaping it could save the text.
  r[col] = QStringLiteral("bell\x07");
  firms->replace(0, r);
  EXPECT_FALSE(m.save(path, &error));
  // The message has to name the column and the character, so that the bad value can be found in a
  // large state.
  EXPECT_TRUE(error.contains(QLatin1String("FIRMNAME")) && error.contains(QLatin1String("U+0007")))
      << error.toStdString();
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), good);
  EXPECT_NO_THROW(Market::load(path));
}

// Guards against a restarted trading system that starts over: on its state the system time goes on from where it
// stopped, numbers follow the rows', an open order still trades and an OTC deal accepted before the stop settles.
TEST(MarketState, ServerStartedOnItsStateGoesOn)
{
  Server first(tstest::smallMarket(), ServerOptions{false});
  QString error;
  const SessionId t1 = first.login(QStringLiteral("T1A"), QStringLiteral("t1a-pass"), &error);
  const SessionId t2 = first.login(QStringLiteral("T2"), QStringLiteral("t2-pass"), &error);
  ASSERT_TRUE(t1 && t2) << error.toStdString();
  // A buy of 5 at 80.0 that finds no seller stays open. It is the order that must still trade
  // after the restart.
  const Reply resting =
      first.execute(t1, QStringLiteral("ORDER"), tstest::deal("CETS", "USD000UTSTOM", "MB0001TA1", "B", 80.0, 5));
  ASSERT_TRUE(resting.ok) << resting.text.toStdString();
  ASSERT_TRUE(
      first.execute(t2, "NEGDEAL", tstest::deal("OTCT", "USDRUB_OTC", "MB0002TA1", "S", 91.8, 4, "WPL000100000")).ok);
  first.advanceClockMs(12345);  // the first deal settles alone, unmatched
  // T2's sale of 4 is already settled when this purchase of 10 is accepted, so the stop falls
  // between acceptance and settlement of this deal alone.
  const Reply otc =
      first.execute(t1, "NEGDEAL", tstest::deal("OTCT", "USDRUB_OTC", "MB0001TA1", "B", 91.8, 10, "WPL000100000"));
  ASSERT_EQ(otc.code, kReplyOtcAccepted);
  const qlonglong dealNo = otc.params.value("DEALNO").toLongLong();
  const QDateTime stoppedAt = first.systemDateTime();
  const Market state = first.state();
  // The state carries the numbers of deals still waiting. Without them the second server could not
  // know that this deal has yet to settle.
  ASSERT_EQ(state.settings.otcPending, QList<qlonglong>{dealNo});

  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("state.xml"));
  ASSERT_TRUE(state.save(path, &error)) << error.toStdString();
  Server second(Market::load(path), ServerOptions{false});
  // The times are equal to the millisecond, so neither saving nor starting may move the clock.
  EXPECT_EQ(second.systemDateTime(), stoppedAt);
  for (const char* name : {"ORDERS", "NEGDEALS", "TRADES", "POSITIONS"})
    EXPECT_EQ(Describe(second.state()).filter(QLatin1String(name)).size(),
              Describe(state).filter(QLatin1String(name)).size())
        << name;

  // The second server is a separate object that gets nothing but the file, so the user logs in to
  // it anew.
  const SessionId s2 = second.login(QStringLiteral("T2"), QStringLiteral("t2-pass"), &error);
  ASSERT_NE(s2, 0) << error.toStdString();
  const Reply hit =
      second.execute(s2, QStringLiteral("ORDER"), tstest::deal("CETS", "USD000UTSTOM", "MB0002TA1", "S", 80.0, 5));
  ASSERT_TRUE(hit.ok) << hit.text.toStdString();
  // Numbering must continue above the loaded rows, or a new order could take the number of one
  // that exists.
  EXPECT_GT(hit.params.value("ORDERNO").toLongLong(), resting.params.value("ORDERNO").toLongLong());
  EXPECT_EQ(hit.params.value("MATCHED").toLongLong(), 5);
  // The table is read through this pointer both before and after the clock moves, so it shows the
  // server's current row and not a copy.
  const Table* deals = second.table(QStringLiteral("NEGDEALS"));
  const int row = deals->find({dealNo});
  ASSERT_GE(row, 0);
  EXPECT_EQ(deals->value(row, QStringLiteral("BALANCE")).toLongLong(), 10);
  // One millisecond more than the full delay, so the deal is due even if the wait is counted from
  // the restart.
  second.advanceClockMs(state.settings.otcSettleMs + 1);
  // The balance falls from 10 to 6, by the 4 that T2 sold before the stop: the second server must
  // match against a deal it knows only from the file.
  EXPECT_EQ(deals->value(row, QStringLiteral("BALANCE")).toLongLong(), 6);
  EXPECT_TRUE(second.state().settings.otcPending.isEmpty());
  const Reply next =
      second.execute(s2, "NEGDEAL", tstest::deal("CNGD", "USD000UTSTOM", "MB0002TA1", "S", 91.7, 1, "MB0001"));
  EXPECT_GT(next.params.value("DEALNO").toLongLong(), dealNo);
}

// Guards against a number read from a text changing with the way it is read: every form takes the value, and is
// refused, as the general parse does, to the last bit.
TEST(ValueText, NumbersReadAsTheGeneralParseReadsThem)
{
  // The texts cover signs, a missing digit on either side of the point, leading zeros, an
  // exponent, outer spaces and malformed input. The long ones have more digits than a double can
  // hold exactly, where adding up digits and dividing by a power of ten would round differently
  // from a correct parse.
  const char* const texts[] = {"0",
                               "-0",
                               "100",
                               "91.6",
                               "-12.5",
                               "0.1",
                               "1.",
                               ".5",
                               "-.5",
                               "007.25",
                               "+3",
                               "1e3",
                               " 2.5 ",
                               "1.7976931348623157",
                               "-",
                               ".",
                               "1.2.3",
                               "--1",
                               "1-",
                               "12abc",
                               "",
                               "0.000000000000000000000000000001",
                               "123456789012345678901234567890.123456789"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    const QString s = QString::fromLatin1(text);
    bool want = false;
    // The text is trimmed first, so " 2.5 " counts as a number, while the empty text does not.
    const double expected = s.trimmed().toDouble(&want);
    QVariant got;
    ASSERT_EQ(convertValue(QVariant(s), QMetaType::Double, &got), want);
    if (want) {
      // The bits are compared because == calls 0 and -0 equal; the text "-0" has to keep its sign.
      EXPECT_EQ(std::bit_cast<quint64>(got.toDouble()), std::bit_cast<quint64>(expected));
    }
  }
}
