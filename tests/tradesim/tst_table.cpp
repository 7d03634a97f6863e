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
