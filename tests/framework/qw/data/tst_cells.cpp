#include "krTestPrint.h"
#include "qwData.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <random>

namespace {

// A value of a type the table has no cell kind for; counts its live copies.
struct TCounted
{
  static inline int Live = 0;
  int Tag = 0;
  TCounted() { ++Live; }
  explicit TCounted(int tag) : Tag(tag) { ++Live; }
  TCounted(const TCounted& o) : Tag(o.Tag) { ++Live; }
  TCounted& operator=(const TCounted&) = default;
  ~TCounted() { --Live; }
  bool operator==(const TCounted& o) const { return Tag == o.Tag; }
};

}  // namespace

Q_DECLARE_METATYPE(TCounted)

namespace {

// The same value and the same type, a double by its bits (so -0 and NaN count).
::testing::AssertionResult IdenticalValue(const QVariant& got, const QVariant& want)
{
  if (got.metaType() != want.metaType())
    return ::testing::AssertionFailure() << "type " << (got.metaType().name() ? got.metaType().name() : "-")
                                         << ", want " << (want.metaType().name() ? want.metaType().name() : "-");
  if (want.metaType() == QMetaType::fromType<double>()) {
    const double a = got.toDouble(), b = want.toDouble();
    if (std::memcmp(&a, &b, sizeof a) != 0)
      return ::testing::AssertionFailure() << KrVariantText(got) << " (" << a << "), want " << b;
    return ::testing::AssertionSuccess();
  }
  if (want.metaType() == QMetaType::fromType<TCounted>()) {
    if (got.value<TCounted>().Tag != want.value<TCounted>().Tag)
      return ::testing::AssertionFailure() << "tag " << got.value<TCounted>().Tag;
    return ::testing::AssertionSuccess();
  }
  if (!(got == want))
    return ::testing::AssertionFailure() << KrVariantText(got) << ", want " << KrVariantText(want);
  if (want.metaType() == QMetaType::fromType<QString>() && got.toString().isNull() != want.toString().isNull())
    return ::testing::AssertionFailure() << "null text told apart from empty";
  return ::testing::AssertionSuccess();
}

// Values of every kind a cell keeps (numbers, bool, text, time, date, Null; a
// null time or date is a value, not Null) and of types
// it boxes; each differs from the one before, so every write changes the cell.
QVariantList MixedValues()
{
  const double nan = std::numeric_limits<double>::quiet_NaN();
  return {7,
          qlonglong(1) << 40,
          -0.0,
          true,
          QString("abc"),
          VarNull(),
          QString(),
          QDate(2026, 12, 16),
          QTime(10, 5, 0, 250),
          QTime(),
          QTime(0, 0),
          QDate(),
          QTime(23, 59, 59, 999),
          QDate(2026, 12, 17),
          QString(""),
          uint(5),
          1.5,
          QVariant::fromValue(TCounted(3)),
          float(2.5f),
          QByteArray("xy"),
          nan,
          QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC),
          false,
          short(-3),
          QString("abd"),
          QStringList{"a", "b"},
          std::numeric_limits<int>::min(),
          VarNull()};
}

}  // namespace

// Guards against a typed cell changing a value's type or value on the way
// back (a text in a number column, a number in a text column, types with no
// cell kind, null against empty text, -0 and NaN), on every write path, and
// against the old value told to observers losing its type.
TEST(Cells, ValuesReadBackWithTheirTypeOnEveryPath)
{
  const QList<TKelColumnDef> defs{{"NO", dtInteger}, {"I", dtInteger}, {"L", dtLargeint}, {"F", dtFloat},
                                  {"B", dtBoolean},  {"S", dtString},  {"D", dtDate},     {"V", dtVariant}};
  const QVariantList values = MixedValues();
  enum TPath
  {
    kInsert,
    kQuiet,
    kWatched,
    kSubsetQuiet,
    kSubsetWatched,
    kServerRow,
    kEditPost,
    kMomentZero,
    kComputed,
    kPaths
  };
  const char* names[] = {"insert",     "quiet", "watched",  "subset quiet", "subset watched",
                         "server row", "edit",  "moment 0", "computed"};
  for (int path = 0; path < kPaths; ++path) {
    for (int col = 1; col < defs.size(); ++col) {
      SCOPED_TRACE(testing::Message() << names[path] << ", column " << defs[col].Name.toStdString());
      TKelStore store("CELLS");
      TKelTable* t = store.CreateTable("T", defs, {"NO"});
      QVariant current;
      QVariantList olds;
      const bool watched = path == kWatched || path == kSubsetWatched || path == kEditPost || path == kMomentZero;
      if (watched)
        t->AddRowObserver([&](TKelTable&, TKelRecord& r, int reason, int moment, unsigned) {
          if (moment == umInside && path == kMomentZero)
            r.SetValue(col, current);
          if (moment == umAfter && reason == urUpdate)
            olds << r.OldValue(col);
        });
      if (path == kComputed)
        t->Column(col)->SetOnCalc([&](const TKelRecord&) { return current; });
      t->ApplyRow({1});
      for (int i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(i);
        const QVariant& v = values[i];
        current = v;
        QVariantList row(defs.size());
        row[0] = 1;
        row[col] = v;
        quint32 id = 1;
        switch (path) {
        case kInsert:
          row[0] = 100 + i;
          id = t->ApplyRow(row);
          break;
        case kQuiet:
        case kWatched:
          id = t->ApplyRow(row);
          break;
        case kSubsetQuiet:
        case kSubsetWatched:
          id = t->ApplyRow(QVector<int>{col, 0}, {v, 1});
          break;
        case kServerRow:
          id = t->ApplyServerRow(row);
          break;
        case kEditPost: {
          TKelRecord r = t->Edit(t->FindKeyId({1}));
          r.SetValue(col, v);
          r.Post();
          id = r.RowId();
          break;
        }
        case kMomentZero:
        case kComputed:
          // Any change runs the observer's write and the computed column.
          id = t->ApplyRow({1, QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant()});
          t->RecalculateRows();
          break;
        }
        const QVariant want = path == kServerRow && v.isNull() ? VarNull() : v;
        EXPECT_TRUE(IdenticalValue(t->Record(id).Value(col), want));
        EXPECT_TRUE(IdenticalValue(t->FindKey({path == kInsert ? 100 + i : 1}).Value(col), want));
      }
      if (path == kWatched || path == kSubsetWatched || path == kEditPost) {
        ASSERT_EQ(olds.size(), values.size());
        EXPECT_TRUE(IdenticalValue(olds[0], VarNull()));
        for (int i = 1; i < values.size(); ++i) {
          SCOPED_TRACE(i);
          EXPECT_TRUE(IdenticalValue(olds[i], values[i - 1]));
        }
      }
    }
  }
  EXPECT_EQ(TCounted::Live, 1);  // the list's own value; the tables are gone
}

// Guards against a client column added to a filled table moving cells into
// the wrong slots (texts and boxed values beside numbers), losing row states,
// or leaving the key index and a live view reading the old layout.
TEST(Cells, AddColumnOnAFilledTableKeepsEveryCell)
{
  TKelStore store("ADDCOL");
  TKelTable* t = store.CreateTable(
      "T", {{"CODE", dtString}, {"PRICE", dtFloat}, {"NAME", dtString}, {"ANY", dtVariant}}, {"CODE"});
  auto cellsOf = [](int i) {
    const QVariant price = i % 7 == 0 ? QVariant(QString("p%1").arg(i)) : QVariant(i * 0.25);
    const QVariant name = i % 5 == 0 ? QVariant(i) : QVariant(QString("n%1").arg(i));
    const QVariant any = i % 3 == 0 ? QVariant(QDate(2026, 1, 1).addDays(i)) : QVariant(qlonglong(i) << 33);
    return QVariantList{QString("K%1").arg(i, 4, 10, QLatin1Char('0')), price, name, any};
  };
  for (int i = 0; i < 300; ++i)
    t->ApplyRow(cellsOf(i));
  for (int i = 64; i < 140; ++i)  // a whole block gone among them
    ASSERT_TRUE(t->ApplyDelete({cellsOf(i)[0]}));
  t->ClearRowStates();
  t->ApplyRow({cellsOf(5)[0], 99.5});
  TKelView byPrice(t, "PRICE");
  const TKelColumn* qty = t->AddColumn({"QTY", dtInteger});
  const TKelColumn* note = t->AddColumn({"NOTE", dtString});
  for (int i = 0; i < 300; ++i) {
    SCOPED_TRACE(i);
    const TKelRecord r = t->FindKey({cellsOf(i)[0]});
    ASSERT_EQ(r.IsValid(), i < 64 || i >= 140);
    if (!r.IsValid())
      continue;
    const QVariantList want = cellsOf(i);
    for (int c = 0; c < 4; ++c)
      EXPECT_TRUE(IdenticalValue(r.Value(c), c == 1 && i == 5 ? QVariant(99.5) : want[c])) << c;
    EXPECT_TRUE(IdenticalValue(r.Value(qty->Index()), VarNull()));
    EXPECT_TRUE(IdenticalValue(r.Value(note->Index()), VarNull()));
    EXPECT_EQ(r.RowState(), i == 5 ? rsChanged : 0u);
  }
  // The view keeps its order on updates after the change of layout: the
  // numbers ascending, then the texts.
  t->ApplyRow({cellsOf(1)[0], 1000.0, QVariant(), QVariant(), 3, QString("top")});
  t->ApplyRow({cellsOf(2)[0], -1.0});
  ASSERT_EQ(byPrice.Count(), t->RecordCount());
  EXPECT_EQ(byPrice.Record(0).AsString("CODE"), cellsOf(2)[0].toString());
  int texts = 0;
  double last = -std::numeric_limits<double>::infinity();
  for (int i = 0; i < byPrice.Count(); ++i) {
    SCOPED_TRACE(i);
    const QVariant p = byPrice.Record(i).Value("PRICE");
    if (p.metaType() == QMetaType::fromType<QString>()) {
      ++texts;
      continue;
    }
    EXPECT_EQ(texts, 0) << "a number after a text";
    EXPECT_GE(p.toDouble(), last);
    last = p.toDouble();
  }
  EXPECT_EQ(last, 1000.0);
  const TKelRecord top = t->FindKey({cellsOf(1)[0]});
  EXPECT_TRUE(IdenticalValue(top.Value(qty->Index()), 3));
  EXPECT_TRUE(IdenticalValue(top.Value(note->Index()), QString("top")));
}

// Guards against a cell leaking or releasing twice what it holds: a text
// (its shared data), a boxed value, the old values of a watched change,
// a row rolled back on a key violation, deleted rows and a dropped table.
TEST(Cells, TextsAndBoxedValuesReleasedOnOverwriteAndDelete)
{
  const QString text = QString::number(1234567) + QStringLiteral("-shared");
  auto refs = [&] { return int(const_cast<QString&>(text).data_ptr().d_ptr()->ref_.loadRelaxed()); };
  ASSERT_EQ(refs(), 1);
  for (bool watched : {false, true}) {
    SCOPED_TRACE(watched ? "watched" : "quiet");
    {
      TKelStore store("RELEASE");
      TKelTable* t = store.CreateTable("T", {{"NO", dtInteger}, {"S", dtString}, {"V", dtFloat}}, {"NO"});
      if (watched)
        t->AddRowObserver([](TKelTable&, TKelRecord& r, int, int, unsigned) { (void)r.OldValue(1); });
      t->ApplyRow({1, text, QVariant::fromValue(TCounted(1))});
      t->ApplyRow({2, text, text});
      EXPECT_EQ(refs(), 4);  // row 1's text, row 2's text and its boxed text
      EXPECT_EQ(TCounted::Live, 1);
      t->ApplyRow({1, QString("other"), 2.5});  // text and box replaced
      EXPECT_EQ(refs(), 3);
      EXPECT_EQ(TCounted::Live, 0);
      t->ApplyRow({1, text, QVariant::fromValue(TCounted(2))});
      t->ApplyRow(QVector<int>{0, 2}, {1, QVariant::fromValue(TCounted(3))});  // box over box
      EXPECT_EQ(TCounted::Live, 1);
      TKelRecord r = t->Edit(t->FindKeyId({2}));
      r.SetValue(0, 1);  // the key of row 1
      r.SetValue(1, QString("lost"));
      EXPECT_THROW(r.Post(), EKelError);
      EXPECT_TRUE(IdenticalValue(t->FindKey({2}).Value(1), text));
      EXPECT_EQ(refs(), 4);
      ASSERT_TRUE(t->ApplyDelete({2}));
      EXPECT_EQ(refs(), 2);
      t->ApplyRow({3, text, QVariant::fromValue(TCounted(4))});
      t->Empty();
      EXPECT_EQ(refs(), 1);
      EXPECT_EQ(TCounted::Live, 0);
      t->ApplyRow({4, text, QVariant::fromValue(TCounted(5))});
      t->AddColumn({"X", dtString});
      EXPECT_EQ(refs(), 2);
      EXPECT_EQ(TCounted::Live, 1);
    }
    EXPECT_EQ(refs(), 1);  // the table went with the store
    EXPECT_EQ(TCounted::Live, 0);
  }
}

namespace {

QStringList DumpRows(const TKelTable* t)
{
  QStringList out;
  for (quint32 id = 0; id < t->RowIdLimit(); ++id) {
    if (!t->IsAlive(id))
      continue;
    const TKelRecord r = t->Record(id);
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

}  // namespace

// Guards against the subset upsert that nobody watches storing other values,
// types or row states than the watched one, keys given as equal numbers of
// other types, repeated columns and columns out of range among them.
TEST(Cells, SubsetUpsertsAgreeWithTheWatchedPath)
{
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    TKelStore store("SUBSET");
    const QList<TKelColumnDef> defs{{"A", dtFloat}, {"NO", dtInteger}, {"S", dtString}, {"Q", dtInteger}};
    TKelTable* quiet = store.CreateTable("Q", defs, {"NO"});
    TKelTable* watched = store.CreateTable("W", defs, {"NO"});
    int calls = 0;
    watched->AddRowObserver([&](TKelTable&, TKelRecord&, int, int, unsigned) { ++calls; });
    std::mt19937 rng(seed);
    for (int i = 0; i < 800; ++i) {
      const int no = int(rng() % 30);
      QVector<int> cols;
      QVariantList vals;
      switch (rng() % 3) {
      case 0:
        vals << no;
        break;
      case 1:
        vals << qlonglong(no);
        break;
      default:
        vals << double(no);
        break;
      }
      cols << 1;
      for (int k = 0, m = int(rng() % 4); k < m; ++k) {
        const int c = int(rng() % 5) - (rng() % 8 == 0 ? 1 : 0);  // -1 and 4: out of range
        cols << c;
        switch (rng() % 6) {
        case 0:
          vals << QVariant();
          break;
        case 1:
          vals << VarNull();
          break;
        case 2:
          vals << QString("t%1").arg(rng() % 3);
          break;
        case 3:
          vals << int(rng() % 3);
          break;
        default:
          vals << double(rng() % 3) / 2;
          break;
        }
      }
      if (rng() % 5 == 0)
        std::swap(cols.front(), cols.back()), std::swap(vals.front(), vals.back());
      // A repeated key column may change the key into one that is taken.
      quint32 q = 0, w = 0;
      bool qThrew = false, wThrew = false;
      try {
        q = quiet->ApplyRow(cols, vals);
      } catch (const EKelError&) {
        qThrew = true;
      }
      try {
        w = watched->ApplyRow(cols, vals);
      } catch (const EKelError&) {
        wThrew = true;
      }
      ASSERT_EQ(qThrew, wThrew) << i;
      ASSERT_EQ(q, w) << i;
    }
    EXPECT_GT(calls, 0);
    EXPECT_EQ(DumpRows(quiet), DumpRows(watched));
    for (int no = 0; no < 30; ++no) {
      SCOPED_TRACE(no);
      EXPECT_EQ(quiet->FindKeyId({no}), watched->FindKeyId({no}));
      EXPECT_EQ(quiet->FindKeyId({qlonglong(no)}), watched->FindKeyId({qlonglong(no)}));
    }
  }
}

// Guards against rows read or written through memory that moved: an
// observer that inserts thousands of rows in the middle of another row's
// change (the rows' run grows and may move under the change), a record and a
// handle taken before the growth and used after it, a moment-0 write after it,
// and texts and boxed values carried along exactly once.
TEST(Cells, RowsStayWholeWhenInsertsGrowTheRunDuringAChange)
{
  for (bool withView : {false, true}) {
    SCOPED_TRACE(withView ? "with a view" : "no view");
    {
      TKelStore store("GROW");
      TKelTable* t =
          store.CreateTable("T", {{"NO", dtInteger}, {"S", dtString}, {"V", dtFloat}, {"X", dtVariant}}, {"NO"});
      t->ApplyRow({0, QString("first"), 1.5, QVariant::fromValue(TCounted(100))});
      std::unique_ptr<TKelView> view;
      if (withView)
        view = std::make_unique<TKelView>(t, "S DESC,NO");
      const TKelRecord before = t->Record(0);
      const TKelRowHandle handle = t->Handle(0);
      constexpr int kAdded = 20000;
      bool inserted = false;
      t->AddRowObserver([&](TKelTable& table, TKelRecord& r, int reason, int moment, unsigned) {
        if (reason != urUpdate || moment != umInside || r.RowId() != 0 || inserted)
          return;
        inserted = true;
        for (int i = 1; i <= kAdded; ++i)
          table.ApplyRow({i, QStringLiteral("row %1").arg(i), i * 0.25, QVariant::fromValue(TCounted(i))});
        EXPECT_EQ(r.Value(1).toString(), QString("changed"));
        r.SetValue(2, 9.75);  // moment 0, into the row where it now lies
      });
      t->ApplyRow({0, QString("changed"), 2.5, QVariant::fromValue(TCounted(101))});
      ASSERT_TRUE(inserted);
      EXPECT_EQ(TCounted::Live, kAdded + 1);
      EXPECT_EQ(before.Value(1).toString(), QString("changed"));
      EXPECT_EQ(handle.Record().Value(2).toDouble(), 9.75);
      EXPECT_EQ(before.Value(3).value<TCounted>().Tag, 101);
      for (int i : {1, 63, 64, 4097, kAdded}) {
        SCOPED_TRACE(i);
        const TKelRecord r = t->FindKey({i});
        ASSERT_TRUE(r.IsValid());
        EXPECT_EQ(r.Value(1).toString(), QStringLiteral("row %1").arg(i));
        EXPECT_EQ(r.Value(2).toDouble(), i * 0.25);
        EXPECT_EQ(r.Value(3).value<TCounted>().Tag, i);
      }
      if (view) {
        ASSERT_EQ(view->Count(), kAdded + 1);
        EXPECT_EQ(view->Row(kAdded), 0u);  // "changed" sorts before every "row ..."
      }
    }
    EXPECT_EQ(TCounted::Live, 0);
  }
}

// Guards against the memory of deleted rows being given back with a live
// neighbour's cells (rows narrow enough that several blocks share a page, and
// wide ones), a released row reading anything but Null and state 0, a text or
// boxed value dropped twice or never, and ids used after the release.
TEST(Cells, DeletedBlocksGiveBackMemoryAndSpareTheirNeighbours)
{
  struct TWidth
  {
    const char* name;
    QList<TKelColumnDef> defs;
  };
  const TWidth widths[] = {
      {"narrow", {{"NO", dtInteger}, {"X", dtVariant}}},
      {"wide", {{"NO", dtInteger}, {"S", dtString}, {"T", dtString}, {"U", dtString}, {"X", dtVariant}}},
  };
  for (const TWidth& w : widths) {
    SCOPED_TRACE(w.name);
    {
      TKelStore store("RELEASEBLOCKS");
      TKelTable* t = store.CreateTable("T", w.defs, {"NO"});
      const int last = t->ColumnCount() - 1;
      auto row = [&](int i) {
        QVariantList r{i};
        for (int c = 1; c < last; ++c)
          r << QStringLiteral("t%1.%2").arg(i).arg(c);
        r << QVariant::fromValue(TCounted(i));
        return r;
      };
      constexpr int kRows = 64 * 40;
      for (int i = 0; i < kRows; ++i)
        t->ApplyRow(row(i));
      std::vector<TKelRecord> held;
      for (int i = 0; i < kRows; i += 64)
        held.push_back(t->Record(quint32(i)));
      // Whole blocks of ids: every other one, then runs of neighbours, and
      // one block all but a row.
      auto gone = [](int i) {
        const int b = i / 64;
        return (b % 2 == 1 && b < 20) || (b >= 24 && b < 32) || (b == 35 && i % 64 != 17);
      };
      for (int i = 0; i < kRows; ++i)
        if (gone(i)) {
          ASSERT_TRUE(t->ApplyDelete({i}));
        }
      int live = 0;
      for (int i = 0; i < kRows; ++i)
        live += gone(i) ? 0 : 1;
      EXPECT_EQ(TCounted::Live, live);
      EXPECT_EQ(t->RecordCount(), live);
      for (const TKelRecord& r : held) {
        const int i = int(r.RowId());
        SCOPED_TRACE(i);
        EXPECT_EQ(r.IsValid(), !gone(i));
        if (gone(i) && i / 64 != 35) {
          EXPECT_EQ(r.RowState(), 0u);
        }
      }
      t->ApplyRow(row(kRows));
      t->ApplyRow({kRows + 1});
      const TKelColumn* extra = t->AddColumn({"EXTRA", dtInteger});
      for (int i = 0; i <= kRows + 1; ++i) {
        SCOPED_TRACE(i);
        const TKelRecord r = t->FindKey({i});
        ASSERT_EQ(r.IsValid(), i > kRows || !gone(i));
        if (!r.IsValid())
          continue;
        EXPECT_TRUE(r.IsNull(extra->Index()));
        if (i == kRows + 1) {
          for (int c = 1; c <= last; ++c)
            EXPECT_TRUE(r.IsNull(c));
          continue;
        }
        for (int c = 1; c < last; ++c)
          EXPECT_EQ(r.Value(c).toString(), QStringLiteral("t%1.%2").arg(i).arg(c));
        EXPECT_EQ(r.Value(last).value<TCounted>().Tag, i);
      }
    }
    EXPECT_EQ(TCounted::Live, 0);
  }
}

// Guards against the integer keys read from the key index's window answering
// a row that left (deleted, key changed, table emptied), missing a row after
// the window was laid again, or hiding a key of another type equal to an
// integer one: keys in sequence either way, spread over the whole range, at
// its ends, each against a model of the table, every path of the upsert.
TEST(Cells, IntegerKeysFoundThroughEveryChange)
{
  constexpr qint64 kMin = std::numeric_limits<qint64>::min(), kMax = std::numeric_limits<qint64>::max();
  struct TCase
  {
    const char* name;
    qint64 first, step;
  };
  const TCase cases[] = {{"ascending", 0, 1},
                         {"descending", 5000, -1},
                         {"order numbers", 10000000000LL, 3},
                         {"spread", 0, 0x0123456789ALL},
                         {"low end", kMin, 1},
                         {"high end", kMax, -1}};
  for (const TCase& tc : cases) {
    for (bool watched : {false, true}) {
      SCOPED_TRACE(testing::Message() << tc.name << (watched ? ", watched" : ", quiet"));
      TKelStore store("KEYS");
      TKelTable* t = store.CreateTable("T", {{"NO", dtLargeint}, {"V", dtInteger}}, {"NO"});
      if (watched)
        t->AddRowObserver([](TKelTable&, TKelRecord&, int, int, unsigned) {});
      std::map<qint64, int> model;  // key -> value
      std::mt19937 rng(11);
      auto keyAt = [&](int i) { return qint64(quint64(tc.first) + quint64(tc.step) * quint64(i)); };
      auto key = [&](qint64 k) -> QVariant {
        // The same key as an int where it fits, as a double (a key the
        // index holds by its hash alone), else a long integer.
        if (k >= std::numeric_limits<int>::min() && k <= std::numeric_limits<int>::max() && (k & 1))
          return int(k);
        if (std::abs(double(k)) < 1e15 && k % 3 == 0)
          return double(k);
        return qlonglong(k);
      };
      auto check = [&](int upTo) {
        for (int i = 0; i < upTo; ++i) {
          const qint64 k = keyAt(i);
          const auto it = model.find(k);
          const TKelRecord r = t->FindKey({qlonglong(k)});
          ASSERT_EQ(r.IsValid(), it != model.end()) << "key " << k;
          if (r.IsValid()) {
            ASSERT_EQ(r.Value(1).toInt(), it->second) << "key " << k;
          }
        }
      };
      constexpr int kKeys = 600;
      for (int round = 0; round < 4; ++round) {
        for (int n = 0; n < 1500; ++n) {
          const int i = int(rng() % kKeys);
          const qint64 k = keyAt(i);
          const int v = int(rng() % 1000);
          switch (rng() % 6) {
          case 0:
            ASSERT_EQ(t->ApplyDelete({qlonglong(k)}), model.erase(k) == 1);
            break;
          case 1: {
            // A row moved to another key, when that key is free.
            const qint64 to = keyAt(int(rng() % kKeys));
            const quint32 id = t->FindKeyId({qlonglong(k)});
            if (id == kInvalidRowId || model.count(to))
              break;
            TKelRecord r = t->Edit(id);
            r.SetValue(0, qlonglong(to));
            r.Post();
            model[to] = model[k];
            model.erase(k);
            break;
          }
          case 2: {
            QVariantList rows[2] = {{key(k), v}, {key(keyAt(int(rng() % kKeys))), v + 1}};
            t->ApplyRows(rows, 2);
            model[k] = v;
            model[rows[1][0].toLongLong()] = v + 1;
            break;
          }
          default:
            t->ApplyRow({key(k), v});
            model[k] = v;
            break;
          }
        }
        check(kKeys);
        // An equal key of another type is the same key.
        if (!model.empty()) {
          const qint64 k = model.begin()->first;
          TKelRecord r = t->Append();
          r.SetValue(0, std::abs(double(k)) < 1e15 ? QVariant(double(k)) : QVariant(qlonglong(k)));
          EXPECT_THROW(r.Post(), EKelError);
        }
        if (round == 2) {
          t->Empty();
          model.clear();
          check(kKeys);
        }
      }
      EXPECT_EQ(t->RecordCount(), int(model.size()));
    }
  }
}

// A handler's typed reads and its time write at moment 0: a date-and-time
// column keeps the time of day on 1899-12-30 and reads back as that
// QDateTime; the old value a later observer and a view sorted by the column
// see is the cell's value before, whichever way it was written.
TEST(Cells, TypedTimeWritesKeepTheColumnsTypeAndTheOldValue)
{
  TKelStore store;
  TKelTable* t = store.CreateTable(
      "T", {{"ID", dtInteger}, {"FLAG", dtChar}, {"T0", dtTime}, {"DT", dtDateTime}, {"N", dtFloat}}, {"ID"});
  const QDate epoch(1899, 12, 30);
  auto at = [&](int ms) { return QVariant(QDateTime(epoch, QTime::fromMSecsSinceStartOfDay(ms))); };
  int writeMs = -1;
  QVariantList oldDt, oldT0;
  t->AddRowObserver([&](TKelTable&, TKelRecord& r, int, int moment, unsigned) {
    if (moment == umInside && writeMs >= 0) {
      r.SetTimeMs(2, writeMs);
      r.SetTimeMs(3, writeMs);
      // A second write in the same change keeps the first old value.
      r.SetTimeMs(3, writeMs);
    } else if (moment == umAfter) {
      oldDt << r.OldValue(3);
      oldT0 << r.OldValue(2);
    }
  });
  TKelView byDt(t, "DT,ID");
  t->ApplyRow({1, "Y", QTime(1, 0), VarNull(), 1.0});
  t->ApplyRow({2, "N", QTime(2, 0), at(5000), 2.0});
  struct
  {
    const char* Name;
    QVariantList Row;  // the update
    int WriteMs;       // written at moment 0 (-1: nothing)
    QVariant Dt, OldDt;
  } cases[] = {
      {"null to a time of day", {1, "Y", QTime(1, 0), VarNull(), 1.5}, 3000, at(3000), VarNull()},
      {"the same time again", {1, "Y", QTime(1, 0), VarNull(), 1.75}, 3000, at(3000), at(3000)},
      {"another time", {1, "Y", QTime(1, 0), VarNull(), 2.0}, 9000, at(9000), at(3000)},
      {"overwritten through a variant", {1, "Y", QTime(1, 0), at(100), 2.5}, -1, at(100), at(9000)},
      {"a boxed value replaced typed", {1, "Y", QTime(1, 0), at(200), 3.0}, 1000, at(1000), at(100)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    oldDt.clear();
    writeMs = c.WriteMs;
    t->ApplyRow(c.Row);
    const TKelRecord r = t->FindKey({1});
    EXPECT_TRUE(IdenticalValue(r.Value(3), c.Dt));
    ASSERT_EQ(oldDt.size(), 1);
    EXPECT_TRUE(IdenticalValue(oldDt[0], c.OldDt));
    EXPECT_EQ(r.TimeMs(3), c.Dt.toDateTime().time().msecsSinceStartOfDay());
    if (c.WriteMs >= 0) {
      EXPECT_TRUE(IdenticalValue(r.Value(2), QTime::fromMSecsSinceStartOfDay(c.WriteMs)));
      EXPECT_EQ(r.TimeMs(2), c.WriteMs);
    }
    // The view sorted by DT found the row where its new value puts it.
    const bool first = c.Dt.toDateTime() < at(5000).toDateTime();
    EXPECT_EQ(byDt.Row(first ? 1 : 0), t->FindKeyId({2}));
  }
  writeMs = -1;
  const TKelRecord r = t->FindKey({1});
  EXPECT_EQ(r.FirstChar(1), u'Y');
  t->ApplyRow({1, ""});
  EXPECT_EQ(t->FindKey({1}).FirstChar(1), 0);
  t->ApplyRow({1, VarNull(), VarNull()});
  EXPECT_EQ(t->FindKey({1}).FirstChar(1), 0);
  EXPECT_EQ(t->FindKey({1}).TimeMs(2), -1);
  // Outside a change the write goes through the edit buffer, and the typed
  // reads of an edit read the buffer, not the stored row.
  TKelRecord e = t->Edit(t->FindKeyId({1}));
  e.SetTimeMs(3, 60000);
  e.SetValue(1, "Q");
  EXPECT_EQ(e.FirstChar(1), u'Q');
  EXPECT_EQ(e.TimeMs(3), 60000);
  EXPECT_EQ(t->FindKey({1}).FirstChar(1), 0);
  e.Post();
  EXPECT_TRUE(IdenticalValue(t->FindKey({1}).Value(3), at(60000)));
}
