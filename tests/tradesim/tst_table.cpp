#include "tradesim/tsTable.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <map>

using namespace tradesim;

// Guards the key index against deletes anywhere in the table: a row moved
// into a deleted row's place found at its new index, a deleted key found
// again, rows lost or doubled, a one-pass removal reordering what it keeps.
TEST(Table, KeyIndexFollowsInsertsDeletesAndReplaces)
{
  TableDesc d;
  d.name = QStringLiteral("LEVELS");
  d.fields = {{QStringLiteral("SIDE"), QMetaType::QString, 1, true, false, {}},
              {QStringLiteral("PRICE"), QMetaType::Double, 0, true, false, {}},
              {QStringLiteral("QUANTITY"), QMetaType::LongLong, 0, false, false, {}}};
  Table t(d);
  std::map<std::pair<QString, double>, qlonglong> want;
  QRandomGenerator rnd(7);
  for (int step = 0; step < 3000; ++step) {
    const QString side = rnd.bounded(2) ? QStringLiteral("B") : QStringLiteral("S");
    const double price = 90 + rnd.bounded(200) * 0.0025;
    const qlonglong qty = 1 + rnd.bounded(50);
    const int at = t.find({side, price});
    const bool present = want.count({side, price}) > 0;
    ASSERT_EQ(at >= 0, present) << step;
    if (!present)
      t.insert({side, price, qty});
    else if (rnd.bounded(3) == 0)
      t.replace(at, {side, price, qty});
    else {
      t.remove(at);
      want.erase({side, price});
      continue;
    }
    want[{side, price}] = qty;
  }
  ASSERT_EQ(size_t(t.size()), want.size());
  for (const auto& [key, qty] : want) {
    const int at = t.find({key.first, key.second});
    ASSERT_GE(at, 0);
    EXPECT_EQ(t.value(at, QStringLiteral("QUANTITY")).toLongLong(), qty);
  }
  QVector<Row> kept;
  for (const Row& r : t.rows())
    if (r.value(0).toString() == QLatin1String("B"))
      kept << r;
  t.removeIf([](const Row& r) { return r.value(0).toString() != QLatin1String("B"); });
  EXPECT_EQ(t.rows(), kept);
  for (int i = 0; i < t.size(); ++i)
    EXPECT_EQ(t.find(t.keyOf(t.rows()[i])), i);
}

// Guards the key's text: a number key found by its number or by the text a
// client sends for it, a null key apart from an empty one, and a replace that
// changes the key leaving no entry under the old one.
TEST(Table, KeysMatchAsTheirTextsAndFollowAReplace)
{
  TableDesc d;
  d.name = QStringLiteral("DEALS");
  d.fields = {{QStringLiteral("DEALNO"), QMetaType::LongLong, 0, true, false, {}},
              {QStringLiteral("TAG"), QMetaType::QString, 4, true, false, {}},
              {QStringLiteral("QUANTITY"), QMetaType::LongLong, 0, false, false, {}}};
  Table t(d);
  t.insert({qlonglong(-42), QString(), qlonglong(1)});
  t.insert({qlonglong(9000000000LL), QStringLiteral(""), qlonglong(2)});
  t.insert({qlonglong(7), QVariant(QMetaType(QMetaType::QString)), qlonglong(3)});
  const struct
  {
    QVariantList key;
    int row;
  } cases[] = {
      {{qlonglong(-42), QString()}, 0},
      {{QStringLiteral("-42"), QString()}, 0},
      {{int(-42), QString()}, 0},
      {{qlonglong(9000000000LL), QString()}, 1},
      {{QStringLiteral("9000000000"), QString()}, 1},
      {{qlonglong(7), QVariant(QMetaType(QMetaType::QString))}, 2},
      {{qlonglong(7), QString()}, -1},
      {{qlonglong(8), QString()}, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key.first().toString().toStdString());
    EXPECT_EQ(t.find(c.key), c.row);
  }
  t.replace(0, {qlonglong(43), QString(), qlonglong(1)});
  EXPECT_EQ(t.find({qlonglong(-42), QString()}), -1);
  EXPECT_EQ(t.find({qlonglong(43), QString()}), 0);
  t.replace(0, {qlonglong(43), QString(), qlonglong(5)});
  EXPECT_EQ(t.find({qlonglong(43), QString()}), 0);
  EXPECT_EQ(t.value(0, QStringLiteral("QUANTITY")).toLongLong(), 5);
}

// Guards a date key's text: found by the date and by the text a client sends for it (as QVariant writes a date),
// across the years and months whose digits differ in count, and an invalid date apart from every valid one.
TEST(Table, DateKeysMatchByDateAndByText)
{
  TableDesc d;
  d.name = QStringLiteral("RM_POSN");
  d.fields = {{QStringLiteral("DATE"), QMetaType::QDate, 0, true, false, {}},
              {QStringLiteral("VALUE"), QMetaType::Double, 0, false, false, {}}};
  Table t(d);
  const QDate dates[] = {QDate(2024, 3, 18), QDate(2024, 12, 1), QDate(999, 1, 9), QDate(9999, 12, 31), QDate()};
  for (const QDate& date : dates)
    t.insert({date, 1.0});
  for (int i = 0; i < int(std::size(dates)); ++i) {
    SCOPED_TRACE(dates[i].toString(Qt::ISODate).toStdString());
    EXPECT_EQ(t.find({dates[i]}), i);
    if (dates[i].isValid()) {
      EXPECT_EQ(t.find({QVariant(dates[i]).toString()}), i);
    }
  }
  EXPECT_EQ(t.find({QStringLiteral("2024-3-18")}), -1);
}

// Guards the index by field texts: after inserts, deletes anywhere (the last row moving into the gap), replaces
// that move a row from one text to another or keep it, a one-pass removal, and a copy of the table, each lookup
// gives the rows a pass over the table comparing the texts gives, in table order; a null reads as an empty text.
TEST(Table, TextIndexGivesTheRowsOfAScan)
{
  TableDesc d;
  d.name = QStringLiteral("HOLDINGS");
  d.fields = {{QStringLiteral("NO"), QMetaType::LongLong, 0, true, false, {}},
              {QStringLiteral("FIRMID"), QMetaType::QString, 12, false, false, {}},
              {QStringLiteral("ASSET"), QMetaType::QString, 12, false, false, {}},
              {QStringLiteral("VALUE"), QMetaType::Double, 0, false, false, {}}};
  Table t(d);
  const QStringList firms{QStringLiteral("MB0001"), QStringLiteral("MB0002"), QString()};
  const QStringList assets{QStringLiteral("USD"), QStringLiteral("RUB"), QStringLiteral("EUR")};
  auto scan = [](const Table& on, const QString& firm, const QString& asset) {
    QVector<int> rows;
    for (int i = 0; i < on.size(); ++i)
      if (on.rows()[i].value(1).toString() == firm && on.rows()[i].value(2).toString() == asset)
        rows << i;
    return rows;
  };
  auto row = [&](qlonglong no, QRandomGenerator& rnd) {
    const QString firm = firms[int(rnd.bounded(3))];
    return Row{no, firm.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(firm),
               assets[int(rnd.bounded(3))], double(rnd.bounded(100))};
  };
  auto agrees = [&](const Table& on, int step) {
    for (const QString& f : firms)
      for (const QString& a : assets) {
        ASSERT_EQ(on.rowsWith({1, 2}, {f, a}), scan(on, f, a)) << step << " " << f.toStdString() << a.toStdString();
        const QVector<int> rows = scan(on, f, a);
        ASSERT_EQ(on.firstWith({1, 2}, {f, a}), rows.isEmpty() ? -1 : rows.first());
      }
  };
  QRandomGenerator rnd(11);
  qlonglong next = 1;
  for (int i = 0; i < 40; ++i)
    t.insert(row(next++, rnd));
  agrees(t, -1);  // the index is made here, from the rows there are
  for (int step = 0; step < 2000; ++step) {
    const int pick = t.size() ? int(rnd.bounded(t.size())) : -1;
    switch (rnd.bounded(4)) {
    case 0:
      t.insert(row(next++, rnd));
      break;
    case 1:
      if (pick >= 0)
        t.remove(pick);
      break;
    case 2:
      if (pick >= 0)
        t.replace(pick, row(t.rows()[pick].value(0).toLongLong(), rnd));
      break;
    default:
      if (pick >= 0) {
        Row same = t.rows()[pick];
        same[3] = double(rnd.bounded(100));
        t.replace(pick, same);
      }
    }
    if (step % 50 == 0)
      agrees(t, step);
  }
  agrees(t, 2000);
  t.removeIf([](const Row& r) { return r.value(3).toDouble() < 50; });
  agrees(t, 2001);
  Table copy = t;
  copy.remove(0);
  agrees(copy, 2002);
  agrees(t, 2003);
  EXPECT_TRUE(t.rowsWith({1, 2}, {QStringLiteral("NONE"), QStringLiteral("USD")}).isEmpty());
  EXPECT_TRUE(t.rowsWith({1, 2}, {QStringLiteral("MB0001")}).isEmpty());  // not as many texts as fields
}
