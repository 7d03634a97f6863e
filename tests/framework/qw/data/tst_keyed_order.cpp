#include "qwData.h"
#include "viewMirror.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <random>

namespace {

// Values chosen around the edges of the key copies a view keeps: texts equal
// beyond the kept prefix, a text and its prefix with a trailing NUL, case
// variants and non-ASCII letters, -0/0 across int and double, NaN, 64-bit
// integers that are one apart but the same as doubles, and Null/bool ranks.
QVariantList Texts()
{
  return {VarNull(), QString(), QStringLiteral(" "), QStringLiteral("AB"), QStringLiteral("AB") + QChar(0),
          QStringLiteral("ABC"), QStringLiteral("ABCDEFG"), QStringLiteral("ABCDEFGH"), QStringLiteral("ABCDEFGH1"),
          QStringLiteral("ABCDEFGH2"), QStringLiteral("ABCDEFGI"), QStringLiteral("abcdefgh1"),
          QStringLiteral("Abcdefgh"), QString::fromUtf8("\xc3\xa9"), QStringLiteral("E"), QStringLiteral("e"),
          QString::fromUtf8("\xc3\x89"
                            "CLAIR"),
          QStringLiteral("Z"), QByteArray("ABCDEFGH0"), QByteArray("AB"),
          // Around a one-word text copy (7 bytes of code): a two-byte and a
          // three-byte unit cut at its end, and texts equal over 7 bytes.
          QString::fromUtf8("ABCDEF\xc3\xa9"), QString::fromUtf8("ABCDEF\xc2\x80"),
          QString::fromUtf8("ABCDE\xe4\xb8\x80"), QString::fromUtf8("ABCDE\xe4\xb8\x81"), QStringLiteral("ABCDEFGA"),
          QStringLiteral("ABCDEFGB"), QStringLiteral("SEC0123"), QStringLiteral("SEC01234"), QStringLiteral("SEC012")};
}

// Texts whose copy fits one word: a view built over only these keeps one
// word per text column, and the longer texts come in by updates.
QVariantList ShortTexts()
{
  return {VarNull(),
          QString(),
          QStringLiteral("AB"),
          QStringLiteral("SEC012"),
          QStringLiteral("ABCDEFG"),
          QString::fromUtf8("\xc3\xa9"),
          QStringLiteral("Z")};
}

QVariantList Numbers()
{
  const qint64 big = qint64(1) << 53, huge = qint64(1) << 60;
  return {VarNull(),
          true,
          false,
          0,
          -0.0,
          0.0,
          1,
          1.5,
          -2.5,
          std::numeric_limits<double>::quiet_NaN(),
          big + 1,
          big + 2,
          huge + 1,
          huge + 3,
          -1,
          1e300,
          -std::numeric_limits<double>::infinity(),
          QVariant::fromValue(quint64(7)),
          float(1.5)};
}

QVariantList Codes() { return {VarNull(), QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("b")}; }

struct TSortCol
{
  int col;
  bool desc;
  bool ci;
};

struct TSortCase
{
  const char* sort;
  std::vector<TSortCol> cols;
};

// Columns: 0 ID (key), 1 T text, 2 N float, 3 C char.
const std::vector<TSortCase>& Cases()
{
  static const std::vector<TSortCase> c = {
      {"T", {{1, false, false}}},
      {"T CI", {{1, false, true}}},
      {"-T,N", {{1, true, false}, {2, false, false}}},
      {"N DESC,T", {{2, true, false}, {1, false, false}}},
      {"N,ID", {{2, false, false}, {0, false, false}}},
      {"C,T DESC,N", {{3, false, false}, {1, true, false}, {2, false, false}}},
      {"T CI,N DESC", {{1, false, true}, {2, true, false}}},
      {"C,N,T,ID", {{3, false, false}, {2, false, false}, {1, false, false}, {0, false, false}}},
  };
  return c;
}

// From-scratch order of the rows by the value rules, ties by row id.
std::vector<quint32> Expected(const std::map<quint32, QVariantList>& rows, const std::vector<TSortCol>& cols)
{
  std::vector<quint32> ids;
  for (const auto& [id, r] : rows)
    ids.push_back(id);
  std::stable_sort(ids.begin(), ids.end(), [&](quint32 a, quint32 b) {
    for (const TSortCol& s : cols) {
      const int c = VarCompareText(rows.at(a)[s.col], rows.at(b)[s.col], s.ci);
      if (c)
        return s.desc ? c > 0 : c < 0;
    }
    return a < b;
  });
  return ids;
}

// The rows a table should hold, by row id: the key ID (numbered from 1 in
// order of insertion) and the other values as written.
struct TRowBook
{
  using TRows = std::map<quint32, QVariantList>;
  TRows rows;
  int nextKey = 1;

  void Insert(TKelTable* t, QVariantList rest)
  {
    rest.prepend(nextKey++);
    const quint32 id = t->ApplyRow(rest);
    rows[id] = std::move(rest);
  }
  TRows::iterator Pick(std::mt19937& rng)
  {
    auto it = rows.begin();
    std::advance(it, long(rng() % rows.size()));
    return it;
  }
  // Whether the table had the row to delete.
  bool Delete(TKelTable* t, TRows::iterator it)
  {
    const bool deleted = t->ApplyDelete({it->second[0]});
    rows.erase(it);
    return deleted;
  }
};

// Views over one table, each with a mirror kept by its events. Check holds
// every view and its mirror against the from-scratch order of the rows.
struct TMirroredViews
{
  std::vector<TSortCase> cases;
  std::vector<std::unique_ptr<TKelView>> views;
  std::vector<std::unique_ptr<TMirror>> mirrors;

  TMirroredViews(TKelTable* t, std::vector<TSortCase> c) : cases(std::move(c))
  {
    for (const TSortCase& k : cases) {
      views.push_back(std::make_unique<TKelView>(t, k.sort));
      mirrors.push_back(std::make_unique<TMirror>());
      mirrors.back()->link.SetView(views.back().get());
      mirrors.back()->On(views.back().get(), TKelViewEvent{vekReset});
    }
  }
  void Resort(size_t v, const TSortCase& c)
  {
    cases[v] = c;
    views[v]->SetSort(QString::fromLatin1(c.sort));
  }
  // indexEvery: IndexOf is checked on every indexEvery-th row (0: never).
  void Check(const std::map<quint32, QVariantList>& rows, int step, size_t indexEvery = 0) const
  {
    for (size_t v = 0; v < views.size(); ++v) {
      SCOPED_TRACE(std::string(cases[v].sort) + " step " + std::to_string(step));
      const std::vector<quint32> expect = Expected(rows, cases[v].cols);
      std::vector<quint32> got;
      for (int i = 0; i < views[v]->Count(); ++i)
        got.push_back(views[v]->Row(i));
      ASSERT_EQ(got, expect);
      ASSERT_FALSE(mirrors[v]->broken);
      ASSERT_EQ(mirrors[v]->rows, expect);
      for (size_t i = 0; indexEvery && i < expect.size(); i += indexEvery)
        ASSERT_EQ(views[v]->IndexOf(expect[i]), int(i));
    }
  }
};

struct TParam
{
  unsigned seed;
  int rows;  // rows inserted first (past 1024 the order has several chunks)
  int steps;
  int every;                // check period
  bool shortFirst = false;  // the first rows with short texts only
};

class KeyedOrder : public ::testing::TestWithParam<TParam>
{
};

}  // namespace

// Guards against the key copies in a view's order deciding differently from
// the value rules (ties, prefixes, case, ranks, inexact numbers) and against
// copies going stale when a sort column changes but the row stays in place.
TEST_P(KeyedOrder, MatchesValueRulesUnderUpdates)
{
  const TParam p = GetParam();
  std::mt19937 rng(p.seed);
  TKelStore store(QStringLiteral("K%1").arg(p.seed));
  TKelTable* t = store.CreateTable("ROWS", {{"ID", dtInteger}, {"T", dtString}, {"N", dtFloat}, {"C", dtChar}}, {"ID"});
  const QVariantList texts = Texts(), numbers = Numbers(), codes = Codes(), shortTexts = ShortTexts();
  auto pick = [&](const QVariantList& l) { return l[int(rng() % unsigned(l.size()))]; };
  bool first = p.shortFirst;

  TRowBook book;  // row id -> ID, T, N, C
  auto insert = [&] { book.Insert(t, {pick(first ? shortTexts : texts), pick(numbers), pick(codes)}); };
  for (int i = 0; i < p.rows; ++i)
    insert();
  first = false;

  TMirroredViews views(t, Cases());
  auto check = [&](int step) { views.Check(book.rows, step); };
  check(-1);

  for (int step = 0; step < p.steps; ++step) {
    const unsigned op = rng() % 20;
    if (op < 3 || book.rows.empty()) {
      insert();
    } else if (op < 18) {
      const auto it = book.Pick(rng);
      QVariantList vals{it->second[0], QVariant(), QVariant(), QVariant()};
      // Mostly one sort column at a time, so rows often stay in place.
      const int col = 1 + int(rng() % 3);
      vals[col] = pick(col == 1 ? texts : (col == 2 ? numbers : codes));
      it->second[col] = vals[col];
      ASSERT_EQ(t->ApplyRow(vals), it->first);
    } else if (op == 18) {
      const auto it = book.Pick(rng);
      ASSERT_TRUE(book.Delete(t, it));
    } else {
      // Re-sort one view by another case: the key layout changes with it.
      const size_t v = rng() % views.views.size();
      views.Resort(v, Cases()[rng() % Cases().size()]);
    }
    if (step % p.every == 0 || step + 1 == p.steps)
      check(step);
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, KeyedOrder,
                         ::testing::Values(TParam{1, 40, 1500, 1}, TParam{2, 40, 1500, 1}, TParam{3, 0, 800, 1},
                                           TParam{4, 3000, 4000, 250}, TParam{5, 60, 1500, 1, true},
                                           TParam{6, 2000, 3000, 100, true}));

// Guards against a row that stays between its neighbours keeping its old key
// copy: the next insert would be placed by the stale key.
TEST(KeyedOrderCopy, KeyCopyRenewedWhenRowStaysInPlace)
{
  TKelStore store(QStringLiteral("KS"));
  TKelTable* t = store.CreateTable("ROWS", {{"ID", dtInteger}, {"T", dtString}, {"N", dtFloat}}, {"ID"});
  TKelView byN(t, "N");
  TKelView byT(t, "T");
  const quint32 a = t->ApplyRow({1, QStringLiteral("B1"), 1.0});
  const quint32 b = t->ApplyRow({2, QStringLiteral("B5"), 5.0});
  const quint32 c = t->ApplyRow({3, QStringLiteral("B9"), 9.0});
  t->ApplyRow({2, QStringLiteral("B6"), 6.0});  // b stays second in both
  const quint32 d = t->ApplyRow({4, QStringLiteral("B55"), 5.5});
  const std::vector<quint32> want{a, d, b, c};
  for (TKelView* v : {&byN, &byT}) {
    std::vector<quint32> got;
    for (int i = 0; i < v->Count(); ++i)
      got.push_back(v->Row(i));
    EXPECT_EQ(got, want);
  }
}

// Guards against a view deleted by one of its own handlers (also from inside
// a nested event, when the handler itself changes the table) being touched
// afterwards: later handlers of that event must not run, the table goes on.
TEST(KeyedOrderCopy, ViewDeletedByItsHandler)
{
  struct TCase
  {
    const char* name;
    bool nested;
  };
  for (const TCase& c : {TCase{"direct", false}, TCase{"nested", true}}) {
    SCOPED_TRACE(c.name);
    TKelStore store(QStringLiteral("KD"));
    TKelTable* t = store.CreateTable("ROWS", {{"ID", dtInteger}, {"N", dtFloat}}, {"ID"});
    auto view = std::make_unique<TKelView>(t, "N");
    int first = 0, second = 0;
    TKelViewHandler killer([&](TKelView*, const TKelViewEvent& e) {
      if (e.Kind != vekRowInserted)
        return;
      ++first;
      if (c.nested && first == 1) {
        t->ApplyRow({2, 2.0});  // the inner event deletes the view
        return;
      }
      view.reset();
    });
    TKelViewHandler after([&](TKelView*, const TKelViewEvent& e) {
      if (e.Kind == vekRowInserted)
        ++second;
    });
    killer.SetView(view.get());
    after.SetView(view.get());
    t->ApplyRow({1, 1.0});
    EXPECT_EQ(view, nullptr);
    EXPECT_EQ(first, c.nested ? 2 : 1);
    EXPECT_EQ(second, 0);
    t->ApplyRow({3, 3.0});
    EXPECT_EQ(t->RecordCount(), c.nested ? 3 : 2);
  }
}

// The moves tests' table (0 ID key, 1 T text, 2 N float, 3 C char) with rows
// at random from its own seed, and the three orders they keep.
struct TMovingRows
{
  TMovingRows(const QString& name, unsigned seed, int rows) : rng(seed), store(name)
  {
    t = store.CreateTable("ROWS", {{"ID", dtInteger}, {"T", dtString}, {"N", dtFloat}, {"C", dtChar}}, {"ID"});
    for (int i = 0; i < rows; ++i)
      Insert();
  }
  void Insert()
  {
    book.Insert(
        t, {QStringLiteral("T%1").arg(rng() % 7), double(rng() % 3000), codes[int(rng() % unsigned(codes.size()))]});
  }
  static const std::vector<TSortCase>& Cases()
  {
    static const std::vector<TSortCase> c = {
        {"N", {{2, false, false}}},
        {"N DESC,T", {{2, true, false}, {1, false, false}}},
        {"C,N", {{3, false, false}, {2, false, false}}},
    };
    return c;
  }

  std::mt19937 rng;
  TKelStore store;
  TKelTable* t = nullptr;
  const QVariantList codes = Codes();
  TRowBook book;
};

// Guards against a row moved a short way inside its chunk (one shift, no
// removal and search anew) landing at the wrong place or reported with the
// wrong indexes: nudged prices in a large order, so rows move within their
// chunk, onto its ends and across into the next, among splits and merges,
// with frozen stretches replayed on unlock.
TEST(KeyedOrderMoves, NudgedRowsMatchValueRulesAndEvents)
{
  for (const unsigned seed : {11u, 12u, 13u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    TMovingRows m(QStringLiteral("KM%1").arg(seed), seed, 2500);
    std::mt19937& rng = m.rng;
    TKelStore& store = m.store;
    TKelTable* t = m.t;
    TRowBook& book = m.book;
    auto insert = [&] { m.Insert(); };
    const TMirroredViews views(t, TMovingRows::Cases());
    auto check = [&](int step) { views.Check(book.rows, step, 97); };
    int frozenLeft = 0;
    for (int step = 0; step < 6000; ++step) {
      if (frozenLeft == 0 && rng() % 200 == 0) {
        store.Freeze();
        frozenLeft = 1 + int(rng() % 80);
      }
      const unsigned op = rng() % 40;
      if (op < 2) {
        insert();
      } else if (op < 4 && !book.rows.empty()) {
        const auto it = book.Pick(rng);
        ASSERT_TRUE(book.Delete(t, it));
      } else if (!book.rows.empty()) {
        const auto it = book.Pick(rng);
        // A few ticks either way: most moves end inside the row's chunk.
        const double n = it->second[2].toDouble() + double(int(rng() % 11) - 5);
        it->second[2] = n;
        ASSERT_EQ(t->ApplyRow({it->second[0], QVariant(), n, QVariant()}), it->first);
      }
      if (frozenLeft > 0 && --frozenLeft == 0)
        store.Unlock();
      if (!store.IsFrozen() && step % 500 == 0)
        check(step);
    }
    if (store.IsFrozen())
      store.Unlock();
    check(-1);
  }
}

// Guards against the later views of a row's update working from what they
// read before a handler of an earlier view changed the table: inside the
// first view's event its handler inserts, deletes, or moves the same row or
// another one, while the other views have yet to take the first change.
TEST(KeyedOrderMoves, HandlerChangesTableBetweenViewsUpdates)
{
  for (const unsigned seed : {21u, 22u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    TMovingRows m(QStringLiteral("KH%1").arg(seed), seed, 1500);
    std::mt19937& rng = m.rng;
    TKelTable* t = m.t;
    TRowBook& book = m.book;
    auto insert = [&] { m.Insert(); };
    const TMirroredViews views(t, TMovingRows::Cases());
    bool inside = false;
    TKelViewHandler writer([&](TKelView*, const TKelViewEvent& e) {
      if (e.Kind != vekRowChanged || inside || rng() % 3 == 0)
        return;
      inside = true;
      const unsigned op = rng() % 4;
      if (op == 0) {
        insert();
      } else if (op == 1) {
        const auto it = book.Pick(rng);
        if (it->first != e.RowId)
          book.Delete(t, it);
      } else {
        // The same row, or another one, moved again.
        const auto it = op == 2 ? book.rows.find(e.RowId) : book.Pick(rng);
        const double n = double(rng() % 3000);
        it->second[2] = n;
        t->ApplyRow({it->second[0], QVariant(), n, QVariant()});
      }
      inside = false;
    });
    writer.SetView(views.views[0].get());
    for (int step = 0; step < 3000; ++step) {
      const auto it = book.Pick(rng);
      const double n = double(rng() % 3000);
      it->second[2] = n;
      ASSERT_EQ(t->ApplyRow({it->second[0], QVariant(), n, QVariant()}), it->first);
      if (step % 250 == 0)
        views.Check(book.rows, step, 97);
    }
    views.Check(book.rows, -1, 97);
  }
}

// Guards against a row placed among equal keys by anything but its row id
// when the key copies decide alone (every kept column exact and the kept
// columns the whole order), for keys of one to four words: values from tiny
// ranges, so that most keys are shared by many rows across many chunks,
// under moves, inserts and deletes.
TEST(KeyedOrderExact, EqualKeysOrderedByRowAcrossChunks)
{
  const std::vector<TSortCase> cases = {
      {"A", {{1, false, false}}},
      {"A,B DESC", {{1, false, false}, {2, true, false}}},
      {"C,A,B", {{3, false, false}, {1, false, false}, {2, false, false}}},
      {"A,B,C DESC,D", {{1, false, false}, {2, false, false}, {3, true, false}, {4, false, false}}},
      {"-B,D", {{2, true, false}, {4, false, false}}},
  };
  std::mt19937 rng(21);
  TKelStore store(QStringLiteral("KX"));
  TKelTable* t = store.CreateTable(
      "ROWS", {{"ID", dtInteger}, {"A", dtInteger}, {"B", dtFloat}, {"C", dtString}, {"D", dtInteger}}, {"ID"});
  const QVariantList texts{QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("yy")};
  auto value = [&](int col) -> QVariant {
    switch (col) {
    case 1:
      return int(rng() % 4);
    case 2:
      return 0.5 + double(rng() % 3);
    case 3:
      return texts[int(rng() % 3)];
    default:
      return int(rng() % 3);
    }
  };
  TRowBook book;
  auto insert = [&] { book.Insert(t, {value(1), value(2), value(3), value(4)}); };
  for (int i = 0; i < 3000; ++i)
    insert();
  const TMirroredViews views(t, cases);
  auto check = [&](int step) { views.Check(book.rows, step, 61); };
  for (int step = 0; step < 8000; ++step) {
    const unsigned op = rng() % 20;
    if (op == 0) {
      insert();
    } else if (op == 1 && !book.rows.empty()) {
      const auto it = book.Pick(rng);
      ASSERT_TRUE(book.Delete(t, it));
    } else if (!book.rows.empty()) {
      const auto it = book.Pick(rng);
      // One or two sort columns anew (sometimes to the value they hold).
      QVariantList upd{it->second[0], QVariant(), QVariant(), QVariant(), QVariant()};
      for (int k = 0, n = 1 + int(rng() % 2); k < n; ++k) {
        const int col = 1 + int(rng() % 4);
        upd[col] = value(col);
        it->second[col] = upd[col];
      }
      ASSERT_EQ(t->ApplyRow(upd), it->first);
    }
    if (step % 800 == 0)
      check(step);
  }
  check(-1);
}

// Guards against a view built over rows whose leading sort columns hold one
// value each (an owner's rows: the same firm and user, then the codes) being
// ordered by anything but the value rules: columns equal in every row, equal
// but for case under CI, long enough to fill the kept words; rows inserted in
// order, in reverse and shuffled. Updates then make the leading columns
// differ, so the order's own key copies must be those of the whole order.
TEST(KeyedOrderSameLeading, BuiltOverRowsSharingTheLeadingColumns)
{
  const std::vector<TSortCase> cases = {
      {"T,C,N", {{1, false, false}, {3, false, false}, {2, false, false}}},
      {"C,T DESC,N", {{3, false, false}, {1, true, false}, {2, false, false}}},
      {"C CI,N DESC,ID", {{3, false, true}, {2, true, false}, {0, false, false}}},
      {"T,C,ID DESC", {{1, false, false}, {3, false, false}, {0, true, false}}},
      {"T,N,C", {{1, false, false}, {2, false, false}, {3, false, false}}},
  };
  struct TFill
  {
    const char* name;
    int order;  // 1 ascending N, -1 descending, 0 shuffled
  };
  for (const TFill& f : {TFill{"ascending", 1}, TFill{"descending", -1}, TFill{"shuffled", 0}}) {
    SCOPED_TRACE(f.name);
    std::mt19937 rng(31);
    TKelStore store(QStringLiteral("KL"));
    TKelTable* t =
        store.CreateTable("ROWS", {{"ID", dtInteger}, {"T", dtString}, {"N", dtFloat}, {"C", dtChar}}, {"ID"});
    std::vector<double> ns;
    for (int i = 0; i < 700; ++i)
      ns.push_back(double(i % 350));  // each value twice: ties go to the row
    if (f.order < 0)
      std::reverse(ns.begin(), ns.end());
    if (f.order == 0)
      std::shuffle(ns.begin(), ns.end(), rng);
    TRowBook book;
    const QString owner = QStringLiteral("ALPHA_SACL_OWNER");  // beyond the kept words
    for (size_t i = 0; i < ns.size(); ++i)
      book.Insert(t, {owner, ns[i], (i % 2) ? QStringLiteral("a") : QStringLiteral("A")});
    // The same case of C in every row.
    for (auto& [id, r] : book.rows) {
      r[3] = QStringLiteral("A");
      ASSERT_EQ(t->ApplyRow({r[0], QVariant(), QVariant(), r[3]}), id);
    }
    // One row, the last, differs in C by case: the whole column decides.
    t->ApplyRow({book.rows.rbegin()->second[0], QVariant(), QVariant(), QStringLiteral("a")});
    book.rows.rbegin()->second[3] = QStringLiteral("a");
    const TMirroredViews views(t, cases);
    views.Check(book.rows, -1, 13);
    for (int step = 0; step < 400; ++step) {
      const auto it = book.Pick(rng);
      QVariantList upd{it->second[0], QVariant(), QVariant(), QVariant()};
      const unsigned op = rng() % 4;
      if (op == 0)
        upd[1] = QStringLiteral("ALPHA_SACL_OTHER");
      else if (op == 1)
        upd[3] = QStringLiteral("B");
      else
        upd[2] = double(rng() % 400);
      for (int c = 1; c < 4; ++c)
        if (upd[c].isValid())
          it->second[c] = upd[c];
      ASSERT_EQ(t->ApplyRow(upd), it->first);
      if (step % 40 == 0)
        views.Check(book.rows, step, 13);
    }
    views.Check(book.rows, 400, 13);
  }
}
