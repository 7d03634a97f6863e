#include "krSameValueCases.h"
#include "qwData.h"
#include "qwData_p.h"
#include "var_equal_cases.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {

int Sign(int x) { return x < 0 ? -1 : (x > 0 ? 1 : 0); }

QString Utf16(std::initializer_list<char16_t> units)
{
  QString s;
  for (char16_t u : units)
    s.append(QChar(u));
  return s;
}

}  // namespace

// Guards against the inline sort compare ordering differently from
// VarCompareText (NaN, signed zero, extremes, surrogates, prefixes, case).
TEST(FastPath, InlineCompareAgreesWithVarCompareText)
{
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const QList<QVariant> values = {
      QVariant(),
      VarNull(),
      QVariant(true),
      QVariant(0.0),
      QVariant(-0.0),
      QVariant(nan),
      QVariant(inf),
      QVariant(-inf),
      QVariant(1.5),
      QVariant(-1.5),
      QVariant(0),
      QVariant(-7),
      QVariant(7),
      QVariant(std::numeric_limits<int>::min()),
      QVariant(qint64(1) << 40),
      QVariant(-(qint64(1) << 40)),
      QVariant(std::numeric_limits<qint64>::max()),
      QVariant(QString()),
      QVariant(QString("")),
      QVariant(QString(" ")),
      QVariant(QString("SEC001")),
      QVariant(QString("SEC0010")),
      QVariant(QString("SEC002")),
      QVariant(QString("sec001")),
      QVariant(Utf16({0xD83D, 0xDE00})),
      QVariant(Utf16({0xFFFF})),
      QVariant(Utf16({0xE000, 0x41})),
      QVariant(QString::fromUtf8("\xc3\xa9")),
  };
  for (int i = 0; i < values.size(); ++i)
    for (int j = 0; j < values.size(); ++j)
      for (bool ci : {false, true}) {
        SCOPED_TRACE(QString("%1 vs %2 ci=%3").arg(i).arg(j).arg(ci).toStdString());
        EXPECT_EQ(Sign(Internal::KelCompare(values[i], values[j], ci)), Sign(VarCompareText(values[i], values[j], ci)));
      }
  // Text order is by UTF-16 code units, the same as QString::compare.
  const QString a = Utf16({0xD83D, 0xDE00}), b = Utf16({0xFFFF});
  EXPECT_EQ(Sign(Internal::KelCompare(QVariant(a), QVariant(b), false)), Sign(QString::compare(a, b)));
}

// Guards against the in-place number reads breaking equality or hashing
// across integer widths, signedness and floating types.
TEST(FastPath, NumbersEqualAndHashAcrossTypes)
{
  const TVarEqualCase cases[] = {
      {"uint vs int", QVariant(5u), QVariant(5), true},
      {"short vs longlong", QVariant::fromValue(short(-3)), QVariant(qint64(-3)), true},
      {"uchar vs double", QVariant::fromValue(uchar(200)), QVariant(200.0), true},
      {"float vs double", QVariant(2.5f), QVariant(2.5), true},
      {"ulonglong vs longlong", QVariant(quint64(1) << 40), QVariant(qint64(1) << 40), true},
      {"longlong high word differs", QVariant(qint64(1) << 40), QVariant((qint64(1) << 40) + (qint64(1) << 33)), false},
      {"int vs double fraction", QVariant(5), QVariant(5.5), false},
      {"nan vs nan", QVariant(std::nan("")), QVariant(std::nan("")), true},
      {"zero vs negative zero", QVariant(0.0), QVariant(-0.0), true},
      {"bool vs bool", QVariant(false), QVariant(false), true},
      {"qchar vs longer text", QVariant(QChar('S')), QVariant(QString("SS")), false},
      {"text vs qchar", QVariant(QString("S")), QVariant(QChar('S')), true},
  };
  ExpectVarEqualCases(cases);
}

// Guards against the key index missing integer keys that collide in their
// low bits (strides, high-word ids) and against a key probe of another
// numeric type missing (or a text probe finding) the stored row.
TEST(FastPath, IntegerKeysFoundAcrossStridesAndTypes)
{
  TKelStore store("FASTPATH");
  TKelTable* t = store.CreateTable("T", {{"NO", dtLargeint}, {"V", dtInteger}}, {"NO"});
  std::vector<qint64> keys;
  for (qint64 i = 0; i < 3000; ++i) {
    keys.push_back(i << 20);        // same low 20 bits
    keys.push_back((i << 32) | 7);  // differ only in the high word
    keys.push_back(-i * 1000 - 1);  // negative strides
  }
  for (size_t i = 0; i < keys.size(); ++i)
    t->ApplyRow({keys[i], int(i)});
  ASSERT_EQ(t->RecordCount(), int(keys.size()));
  for (size_t i = 0; i < keys.size(); i += 7) {
    SCOPED_TRACE(keys[i]);
    const quint32 id = t->FindKeyId({keys[i]});
    ASSERT_NE(id, kInvalidRowId);
    EXPECT_EQ(t->Record(id).Value(1).toInt(), int(i));
  }
  // A double or int probe of an integral key finds it; an upsert through it updates.
  const quint32 id = t->FindKeyId({qint64(5) << 20});
  EXPECT_EQ(t->FindKeyId({double(qint64(5) << 20)}), id);
  EXPECT_EQ(t->ApplyRow({double(qint64(5) << 20), -1}), id);
  EXPECT_EQ(t->Record(id).Value(1).toInt(), -1);
  EXPECT_EQ(t->RecordCount(), int(keys.size()));
  const quint32 small = t->FindKeyId({qint64(-1)});
  ASSERT_NE(small, kInvalidRowId);
  EXPECT_EQ(t->FindKeyId({-1}), small);
  EXPECT_EQ(t->FindKeyId({QString("-1")}), kInvalidRowId);
  EXPECT_EQ(t->FindKeyId({-1.5}), kInvalidRowId);
  // Key changes and deletes keep the index exact.
  t->ApplyRow(QVector<int>{0, 1}, {qint64(-1), 1});
  TKelRecord r = t->Edit(small);
  r.SetValue(0, qint64(123456789) << 32);
  r.Post();
  EXPECT_EQ(t->FindKeyId({qint64(-1)}), kInvalidRowId);
  EXPECT_EQ(t->FindKeyId({qint64(123456789) << 32}), small);
  EXPECT_TRUE(t->ApplyDelete({qint64(123456789) << 32}));
  EXPECT_EQ(t->FindKeyId({qint64(123456789) << 32}), kInvalidRowId);
}

// Guards against a move through IndexOf + RemoveAtIndex + Insert (the view
// update path) leaving the per-chunk last ids or the positions stale.
TEST(FastPath, OrderIndexMovesAgainstSortedVector)
{
  std::mt19937 rng(11);
  const int n = 20000;
  std::vector<int> key(n);
  for (int& k : key)
    k = int(rng() % 100000);
  auto less = [&](quint32 a, quint32 b) { return key[a] != key[b] ? key[a] < key[b] : a < b; };
  Internal::TKelOrderIndex idx;
  std::vector<quint32> ref;
  for (quint32 id = 0; id < quint32(n); ++id) {
    idx.Insert(id, less);
    ref.insert(std::lower_bound(ref.begin(), ref.end(), id, less), id);
  }
  for (int step = 0; step < 30000; ++step) {
    const quint32 id = quint32(rng() % n);
    const int at = idx.IndexOf(id);
    ASSERT_EQ(at, int(std::find(ref.begin(), ref.end(), id) - ref.begin()));
    ASSERT_EQ(idx.RemoveAtIndex(id, at), at);
    ref.erase(ref.begin() + at);
    // Moves to the ends as well as anywhere.
    key[id] = step % 5 == 0 ? -step : (step % 5 == 1 ? 100000 + step : int(rng() % 100000));
    const auto it = std::lower_bound(ref.begin(), ref.end(), id, less);
    ASSERT_EQ(idx.Insert(id, less), int(it - ref.begin()));
    ref.insert(it, id);
    if (step % 1009 == 0) {
      const int probe = int(rng() % 100000);
      auto cmp = [&](quint32 x) { return key[x] < probe ? -1 : (key[x] > probe ? 1 : 0); };
      const auto lo = std::partition_point(ref.begin(), ref.end(), [&](quint32 x) { return key[x] < probe; });
      ASSERT_EQ(idx.LowerBound(cmp), int(lo - ref.begin()));
    }
  }
  std::vector<quint32> all;
  idx.ForEach([&](quint32 x) { all.push_back(x); });
  EXPECT_EQ(all, ref);
}

// Guards against the byte-wise write of plain values deciding "same" or
// "changed" differently from the value rules (signed zero and NaN are no
// change, an equal value of another type is) and against the old value seen by
// observers or the stored type after the write being wrong.
TEST(FastPath, UpsertWritesOnlyChangedValuesAndKeepsTheOld)
{
  for (const TSameValueCase& c : SameValueCases()) {
    SCOPED_TRACE(c.name);
    TKelStore store("WRITES");
    TKelTable* t = store.CreateTable("T", {{"NO", dtInteger}, {"V", dtFloat}}, {"NO"});
    t->ApplyRow({1, c.stored.isValid() ? c.stored : VarNull()});
    int calls = 0;
    unsigned seenFlags = 0;
    QVariant seenOld;
    t->AddRowObserver([&](TKelTable&, TKelRecord& r, int, int moment, unsigned flags) {
      if (moment != umAfter)
        return;
      ++calls;
      seenFlags = flags;
      seenOld = r.OldValue(1);
    });
    const quint32 id = t->ApplyRow({1, c.written});
    ASSERT_EQ(calls, 1);
    EXPECT_EQ((seenFlags & ufValuesChanged) != 0, c.changed);
    const QVariant now = t->Record(id).Value(1);
    if (c.changed) {
      EXPECT_EQ(now.metaType(), c.written.metaType());
      EXPECT_EQ(VarCompareText(seenOld, c.stored.isValid() ? c.stored : VarNull(), false), 0);
      EXPECT_EQ(seenOld.metaType(), (c.stored.isValid() ? c.stored : VarNull()).metaType());
    } else {
      EXPECT_EQ(now.metaType(), c.stored.metaType());
    }
    EXPECT_EQ(t->Record(id).RowState() & rsChanged, c.changed ? unsigned(rsChanged) : 0u);
  }
}

namespace {

// A row's cells as text with their types, to compare two tables cell by cell.
QStringList Dump(const TKelTable* t)
{
  QStringList out;
  for (quint32 id = 0; id < t->RowIdLimit(); ++id) {
    if (!t->IsAlive(id))
      continue;
    TKelRecord r = t->Record(id);
    QString line = QString::number(r.RowState()) + QLatin1Char(':');
    for (int c = 0; c < t->ColumnCount(); ++c) {
      const QVariant v = r.Value(c);
      line += QString::fromLatin1(v.metaType().name() ? v.metaType().name() : "-") + QLatin1Char('=') + VarToStr(v) +
              QLatin1Char(';');
    }
    out << line;
  }
  return out;
}

// Upserts of every kind the gateway hands over: keys as int, long long and
// double, nulls of any type, text, values left alone, new keys.
std::vector<QVariantList> MixedRows(int count, unsigned seed)
{
  std::mt19937 rng(seed);
  std::vector<QVariantList> rows;
  for (int i = 0; i < count; ++i) {
    const int no = int(rng() % 40);
    QVariant key;
    switch (rng() % 4) {
    case 0:
      key = qlonglong(no);
      break;
    case 1:
      key = double(no);
      break;
    default:
      key = no;
      break;
    }
    QVariant price;
    switch (rng() % 5) {
    case 0:
      break;  // left alone
    case 1:
      price = QVariant(QMetaType::fromType<double>());
      break;
    case 2:
      price = VarNull();
      break;
    default:
      price = double(rng() % 4) / 2;
      break;
    }
    const QVariant text = rng() % 3 ? QVariant(QStringLiteral("T%1").arg(rng() % 3)) : QVariant();
    QVariantList row{key, price, text};
    if (rng() % 4 == 0)
      row.pop_back();  // a shorter row leaves the rest alone
    rows.push_back(row);
  }
  return rows;
}

}  // namespace

// Guards against the update nobody watches (no observer, view or computed
// column) storing other values, types or row states than the watched path,
// or finding rows differently afterwards, keys given as equal numbers of
// other types among them; and against rows applied as batches ending
// otherwise than one by one.
TEST(FastPath, QuietUpdatesAndBatchesAgreeWithTheWatchedPath)
{
  for (unsigned seed : {1u, 2u, 3u}) {
    for (bool server : {false, true}) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << (server ? " server rows" : " rows"));
      TKelStore store("QUIET");
      const QList<TKelColumnDef> cols{{"NO", dtInteger}, {"PRICE", dtFloat}, {"TEXT", dtString}};
      TKelTable* quiet = store.CreateTable("Q", cols, {"NO"});
      TKelTable* watched = store.CreateTable("W", cols, {"NO"});
      TKelTable* batched = store.CreateTable("B", cols, {"NO"});
      TKelTable* batchedWatched = store.CreateTable("BW", cols, {"NO"});
      // Watched by an observer that reads no old values: the change keeps none but the key's.
      TKelTable* watchedNoOld = store.CreateTable("WN", cols, {"NO"});
      int calls = 0;
      watched->AddRowObserver([&](TKelTable&, TKelRecord&, int, int, unsigned) { ++calls; });
      batchedWatched->AddRowObserver([&](TKelTable&, TKelRecord&, int, int, unsigned) { ++calls; });
      watchedNoOld->AddRowObserver([&](TKelTable&, TKelRecord&, int, int, unsigned) { ++calls; },
                                   TKelTable::kAllRowCalls | TKelTable::kNoOldValues);
      const std::vector<QVariantList> rows = MixedRows(600, seed);
      for (const QVariantList& row : rows) {
        if (server) {
          quiet->ApplyServerRow(row);
          watched->ApplyServerRow(row);
          watchedNoOld->ApplyServerRow(row);
        } else {
          quiet->ApplyRow(row);
          watched->ApplyRow(row);
          watchedNoOld->ApplyRow(row);
        }
      }
      // Batches of several lengths, shorter and longer than the run the batch reads ahead.
      for (size_t at = 0, len = 1; at < rows.size(); at += len, len = len * 7 % 97 + 1) {
        const qsizetype m = qsizetype(std::min(len, rows.size() - at));
        batched->ApplyRows(rows.data() + at, m, ufFromServer, server);
        batchedWatched->ApplyRows(rows.data() + at, m, ufFromServer, server);
      }
      EXPECT_GT(calls, 0);
      EXPECT_EQ(Dump(quiet), Dump(watched));
      EXPECT_EQ(Dump(batched), Dump(watched));
      EXPECT_EQ(Dump(batchedWatched), Dump(watched));
      EXPECT_EQ(Dump(watchedNoOld), Dump(watched));
      for (int no = 0; no < 40; ++no) {
        SCOPED_TRACE(no);
        EXPECT_EQ(quiet->FindKeyId({no}), watched->FindKeyId({no}));
        EXPECT_EQ(watchedNoOld->FindKeyId({qlonglong(no)}), watched->FindKeyId({qlonglong(no)}));
        EXPECT_EQ(quiet->FindKeyId({qlonglong(no)}), watched->FindKeyId({qlonglong(no)}));
        EXPECT_EQ(batched->FindKeyId({double(no)}), watched->FindKeyId({double(no)}));
      }
    }
  }
}

// Guards against a table that chose the update without a change context
// while nobody watched missing the old values, views or computed columns
// that come afterwards, or the deferred last call of an observer added
// during a freeze.
TEST(FastPath, WatchersAddedLaterAreServed)
{
  TKelStore store("LATER");
  TKelTable* t = store.CreateTable("T", {{"NO", dtInteger}, {"PRICE", dtFloat}, {"TWICE", dtFloat}}, {"NO"});
  for (int i = 0; i < 5; ++i)
    t->ApplyRow({i, double(i)});
  t->ApplyRow({1, 10.0});  // unwatched

  QVariant seenOld;
  unsigned seenFlags = 0;
  const int token = t->AddRowObserver([&](TKelTable&, TKelRecord& r, int, int moment, unsigned flags) {
    if (moment == umAfter) {
      seenOld = r.OldValue(1);
      seenFlags = flags;
    }
  });
  t->ApplyRow({1, 11.0});
  EXPECT_EQ(seenOld.toDouble(), 10.0);
  EXPECT_EQ(seenFlags & ufValuesChanged, ufValuesChanged);
  t->RemoveRowObserver(token);
  t->ApplyRow({1, 12.0});
  EXPECT_EQ(seenOld.toDouble(), 10.0);  // no longer told

  // An observer that wants inserts only leaves updates unwatched; asked for
  // updates later it gets their old values, and asking for nothing for a
  // while (across another observer's removal) does not drop it.
  int inserts = 0;
  const int narrow = t->AddRowObserver(
      [&](TKelTable&, TKelRecord& r, int reason, int moment, unsigned) {
        if (moment != umAfter)
          return;
        if (reason == urInsert)
          ++inserts;
        if (reason == urUpdate)
          seenOld = r.OldValue(1);
      },
      TKelTable::RowCallsOf(urInsert));
  t->ApplyRow({1, 13.0});
  t->ApplyRow({9, 1.0});
  EXPECT_EQ(inserts, 1);
  EXPECT_EQ(seenOld.toDouble(), 10.0);
  t->SetRowObserverCalls(narrow, TKelTable::kAllRowCalls);
  t->ApplyRow({1, 14.0});
  EXPECT_EQ(seenOld.toDouble(), 13.0);
  t->SetRowObserverCalls(narrow, 0);
  t->RemoveRowObserver(t->AddRowObserver([](TKelTable&, TKelRecord&, int, int, unsigned) {}));
  t->ApplyRow({1, 15.0});
  t->SetRowObserverCalls(narrow, TKelTable::kAllRowCalls);
  t->ApplyRow({1, 16.0});
  EXPECT_EQ(seenOld.toDouble(), 15.0);
  t->RemoveRowObserver(narrow);

  TKelView view(t, "PRICE DESC");
  t->ApplyRow({3, 100.0});
  EXPECT_EQ(view.Row(0), t->FindKeyId({3}));
  t->ApplyRow({3, -1.0});
  EXPECT_EQ(view.Row(view.Count() - 1), t->FindKeyId({3}));
  EXPECT_EQ(view.Row(0), t->FindKeyId({1}));

  t->Column(2)->SetOnCalc([](const TKelRecord& r) { return QVariant(r.Value(1).toDouble() * 2); });
  t->ApplyRow({4, 8.0});
  EXPECT_EQ(t->FindKey({4}).Value(2).toDouble(), 16.0);
  t->Column(2)->SetOnCalc({});

  // Changes made while frozen are told at the unlock to an observer added in between.
  TKelTable* u = store.CreateTable("U", {{"NO", dtInteger}, {"V", dtInteger}}, {"NO"});
  u->ApplyRow({1, 1});
  std::vector<std::pair<int, unsigned>> last;  // (row key, flags) of moment-2 calls
  {
    TKelFreezeGuard freeze(u);
    u->ApplyRow({1, 2});
    u->ApplyRow({1, 2});
    u->AddRowObserver([&](TKelTable&, TKelRecord& r, int, int moment, unsigned flags) {
      if (moment == umLast)
        last.emplace_back(r.Value(0).toInt(), flags);
    });
    EXPECT_TRUE(last.empty());
  }
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(last[0].first, 1);
  EXPECT_EQ(last[0].second & (ufValuesChanged | ufDeferred), ufValuesChanged | ufDeferred);
}

// Guards against a change that keeps no old values (its observers all say
// they read none) losing them for an observer, a view or a key that reads
// them, or losing the change itself: its flag, the row state, a write at
// moment 0, a key moved or refused.
TEST(FastPath, OldValuesKeptForWhoeverReadsThem)
{
  TKelStore store("NOOLD");
  TKelTable* t =
      store.CreateTable("T", {{"NO", dtInteger}, {"V", dtFloat}, {"S", dtString}, {"AT", dtDateTime}}, {"NO"});
  for (int i = 0; i < 4; ++i)
    t->ApplyRow({i, double(i), QString("s%1").arg(i), QVariant()});
  // At moment 0 it writes the text and the time of every update, without reading old values.
  int writes = 0;
  t->AddRowObserver(
      [&](TKelTable&, TKelRecord& r, int reason, int moment, unsigned) {
        if (reason != urUpdate || moment != umInside)
          return;
        ++writes;
        r.SetValue(2, QString("w%1").arg(writes));
        r.SetTimeMs(3, 1000 * writes);
      },
      TKelTable::kAllRowCalls | TKelTable::kNoOldValues);
  QStringList seen;  // at moment 1: flags, the row state, old and new values
  auto reader = [&](TKelTable&, TKelRecord& r, int reason, int moment, unsigned flags) {
    if (reason != urUpdate || moment != umAfter)
      return;
    seen << QStringLiteral("%1 %2 %3>%4 %5>%6 %7>%8")
                .arg(flags & ufValuesChanged ? "changed" : "same")
                .arg(r.RowState() & rsChanged ? "rs" : "-")
                .arg(VarToStr(r.OldValue(1)), VarToStr(r.Value(1)), VarToStr(r.OldValue(2)), VarToStr(r.Value(2)))
                .arg(r.OldValue(3).toDateTime().time().second())
                .arg(r.Value(3).toDateTime().time().second());
  };
  const int keeper = t->AddRowObserver(reader);
  t->ApplyRow(QVector<int>{0, 1}, {1, 5.0});
  t->RemoveRowObserver(keeper);
  // Alone, the old values are the current ones; the change is told all the same.
  const int alone = t->AddRowObserver(reader, TKelTable::kAllRowCalls | TKelTable::kNoOldValues);
  t->ClearRowStates();
  t->ApplyRow(QVector<int>{0, 1}, {1, 6.0});
  t->ClearRowStates();
  t->ApplyRow(QVector<int>{0, 1}, {2, 2.0});  // only the moment-0 writes change the row
  EXPECT_EQ(seen, QStringList({"changed rs 1>5 s1>w1 -1>1", "changed rs 6>6 w2>w2 2>2", "changed rs 2>2 w3>w3 3>3"}));

  // A key moved through an edit is found by its new value only; a refused one puts the row back.
  TKelRecord e = t->Edit(t->FindKeyId({1}));
  e.SetValue(0, 10);
  e.Post();
  EXPECT_EQ(t->FindKeyId({1}), kInvalidRowId);
  ASSERT_NE(t->FindKeyId({10}), kInvalidRowId);
  EXPECT_EQ(t->FindKey({10}).Value(1).toDouble(), 6.0);
  TKelRecord dup = t->Edit(t->FindKeyId({10}));
  dup.SetValue(0, 2);
  dup.SetValue(1, 99.0);
  EXPECT_THROW(dup.Post(), EKelError);
  dup.Cancel();
  EXPECT_EQ(t->FindKey({10}).Value(1).toDouble(), 6.0);
  EXPECT_EQ(t->FindKey({2}).Value(1).toDouble(), 2.0);

  // A view added later reads the old values again: the row moves to its place.
  TKelView view(t, "V");
  t->ApplyRow(QVector<int>{0, 1}, {0, 50.0});
  EXPECT_EQ(view.Row(view.Count() - 1), t->FindKeyId({0}));
  t->ApplyRow(QVector<int>{0, 1}, {0, -1.0});
  EXPECT_EQ(view.Row(0), t->FindKeyId({0}));
  t->RemoveRowObserver(alone);
}

// Guards against a batch applying a row to what it read ahead after an
// earlier row of the batch (here through an observer's delete, and an
// insert of a key that comes again) changed which rows hold the keys.
TEST(FastPath, BatchFollowsKeysChangedWithinIt)
{
  TKelStore store("BATCH");
  TKelTable* t = store.CreateTable("T", {{"NO", dtInteger}, {"V", dtInteger}}, {"NO"});
  for (int i = 0; i < 40; ++i)
    t->ApplyRow({i, 0});
  t->AddRowObserver([&](TKelTable& table, TKelRecord& r, int reason, int moment, unsigned) {
    if (reason == urUpdate && moment == umLast && r.Value(0).toInt() == 2)
      table.ApplyDelete({5});
  });
  std::vector<QVariantList> rows;
  for (int i = 0; i < 40; ++i)
    rows.push_back({i, i + 100});
  rows.insert(rows.begin() + 3, QVariantList{45, 1});
  rows.insert(rows.begin() + 4, QVariantList{45, 2});  // the row the one before inserted
  t->ApplyRows(rows.data(), qsizetype(rows.size()));
  EXPECT_EQ(t->RecordCount(), 41);  // 5 deleted and inserted again; 45 once
  EXPECT_EQ(t->FindKey({5}).Value(1).toInt(), 105);
  EXPECT_EQ(t->FindKey({45}).Value(1).toInt(), 2);
  EXPECT_EQ(t->FindKey({39}).Value(1).toInt(), 139);
}

// Guards against the update nobody watches deciding "same value" otherwise
// than the watched path when it compares a cell's bytes: -0 over 0 and NaN
// over NaN leave the cell (and its row state) as it was, while the same bits
// under another type, the low bytes of a wider value or a bool's other value
// are changes that keep the written type.
TEST(FastPath, QuietUpsertTellsSameValuesByTypeAndValue)
{
  for (const TSameValueCase& c : SameValueCases()) {
    SCOPED_TRACE(c.name);
    TKelStore store("QUIETSAME");
    TKelTable* t = store.CreateTable("T", {{"NO", dtInteger}, {"V", dtFloat}, {"S", dtString}}, {"NO"});
    t->ApplyRow({1, c.stored, QString("s")});
    t->ClearRowStates();
    const quint32 id = t->ApplyRow({1, c.written});
    const QVariant now = t->Record(id).Value(1);
    const QVariant& want = c.changed ? c.written : c.stored;
    EXPECT_EQ(now.metaType(), want.metaType());
    if (want.metaType() == QMetaType::fromType<double>()) {
      const double a = now.toDouble(), b = want.toDouble();
      EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << a << " " << b;
    } else {
      EXPECT_EQ(VarCompareText(now, want, false), 0);
    }
    EXPECT_EQ(t->Record(id).RowState() & rsChanged, c.changed ? unsigned(rsChanged) : 0u);
    EXPECT_EQ(t->Record(id).Value(2).toString(), QString("s"));
  }
}
