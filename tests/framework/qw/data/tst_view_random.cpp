/*
 * Drives one keyed table through 1500 random inserts, updates, key changes and deletes while four
 * views with different filters and orders watch it. Every change is repeated on a plain map from
 * row id to values, from which the expected list of each view is built by filter and stable sort.
 * The view's own rows and the copy a TMirror builds from its events must both match that list.
 * Comparison waits while the store is frozen, so changes made in a freeze are checked after the
 * unlock.
 */
#include "qwData.h"
#include "viewMirror.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

namespace {

// Plain model of a row, independent of the store.
struct TRef
{
  int a;
  QString b;
  double c;
};

// Entry s describes what views[s] must show. The two lists are matched by index alone, so their
// order must stay the same.
struct TSpec
{
  const char* name;
  std::function<bool(const TRef&)> accept;
  std::function<int(const TRef&, const TRef&)> cmp;  // 0: row id order
};

int Cmp3(double x, double y) { return x < y ? -1 : (x > y ? 1 : 0); }

class ViewRandom : public ::testing::TestWithParam<unsigned>
{
};

}  // namespace

// Guards against views drifting from a from-scratch filter and sort, and against
// view events that do not describe the change exactly, under random inserts,
// updates (sort keys and key column included), deletes, freezes and re-sorts.
TEST_P(ViewRandom, MatchesFromScratchFilterAndSort)
{
  std::mt19937 rng(GetParam());
  TKelStore store(QStringLiteral("T%1").arg(GetParam()));
  TKelTable* t =
      store.CreateTable("ROWS", {{"ID", dtInteger}, {"A", dtInteger}, {"B", dtString}, {"C", dtFloat}}, {"ID"});
  const QString letters[] = {"a", "B", "b", "c", "", " "};

  // The first comparator captures this by reference, so flipping it changes the expected order
  // together with SetSort.
  bool alt = false;  // view 0 re-sorted to "B DESC,A"
  std::vector<TSpec> specs = {
      {"A asc, B desc; A%3!=0", [](const TRef& r) { return r.a % 3 != 0; },
       [&alt](const TRef& x, const TRef& y) {
         const int c = QString::compare(x.b, y.b);
         const int cb = c < 0 ? 1 : (c > 0 ? -1 : 0);
         const int ca = x.a == y.a ? 0 : (x.a < y.a ? -1 : 1);
         if (alt)
           return cb ? cb : ca;
         return ca ? ca : cb;
       }},
      {"B ci, C; A in 1,2,5", [](const TRef& r) { return r.a == 1 || r.a == 2 || r.a == 5; },
       [](const TRef& x, const TRef& y) {
         const int c = QString::compare(x.b, y.b, Qt::CaseInsensitive);
         if (c)
           return c < 0 ? -1 : 1;
         return Cmp3(x.c, y.c);
       }},
      {"all rows, no order", [](const TRef&) { return true; }, nullptr},
      {"C desc; C>0", [](const TRef& r) { return r.c > 0; },
       [](const TRef& x, const TRef& y) { return -Cmp3(x.c, y.c); }},
  };
  std::vector<std::unique_ptr<TKelView>> views;
  views.push_back(
      std::make_unique<TKelView>(t, "A,B DESC", [](const TKelRecord& r) { return r.Value(1).toInt() % 3 != 0; }));
  views.push_back(std::make_unique<TKelView>(t, "B CI,C"));
  views.back()->SetCriteria("A", {1, 2, 5});
  views.push_back(std::make_unique<TKelView>(t));
  views.push_back(std::make_unique<TKelView>(t, "-C", [](const TKelRecord& r) { return r.Value("C").toDouble() > 0; }));
  // Each mirror's handler captures its own address, so the mirrors live on the heap and stay put
  // while the vector grows.
  std::vector<std::unique_ptr<TMirror>> mirrors;
  for (auto& v : views) {
    mirrors.push_back(std::make_unique<TMirror>());
    mirrors.back()->link.SetView(v.get());
    mirrors.back()->On(v.get(), TKelViewEvent{vekReset});
  }

  std::map<int, quint32> byKey;  // ID -> row id
  std::map<quint32, TRef> ref;   // row id -> values
  std::map<quint32, int> keyOf;
  int nextKey = 1;
  // Narrow ranges make ties and filter crossings frequent: A is 0 to 7, C is -1.5 to 3.5 in
  // halves. The cast to int comes before the subtraction, which would wrap in unsigned arithmetic.
  auto randomRef = [&] { return TRef{int(rng() % 8), letters[rng() % 6], double(int(rng() % 11) - 3) / 2}; };

  auto check = [&](int step) {
    for (size_t s = 0; s < specs.size(); ++s) {
      SCOPED_TRACE(std::string(specs[s].name) + " step " + std::to_string(step));
      std::vector<quint32> expect;
      for (auto& [id, r] : ref)
        if (specs[s].accept(r))
          expect.push_back(id);
      // The ids were collected from the map in ascending order, so the stable sort leaves equal
      // rows in row id order.
      if (specs[s].cmp)
        std::stable_sort(expect.begin(), expect.end(),
                         [&](quint32 x, quint32 y) { return specs[s].cmp(ref[x], ref[y]) < 0; });
      std::vector<quint32> got;
      for (int i = 0; i < views[s]->Count(); ++i)
        got.push_back(views[s]->Row(i));
      ASSERT_EQ(got, expect);
      ASSERT_FALSE(mirrors[s]->broken);
      ASSERT_EQ(mirrors[s]->rows, expect);
      for (size_t i = 0; i < expect.size(); i += 7) {
        ASSERT_EQ(views[s]->IndexOf(expect[i]), int(i));
      }
    }
  };

  // Steps left in the current freeze, 1 to 60 counting the one that starts it. A new freeze needs
  // 0 here, so freezes never nest.
  int frozenLeft = 0;
  for (int step = 0; step < 1500; ++step) {
    if (frozenLeft == 0 && rng() % 40 == 0) {
      store.Freeze();
      frozenLeft = 1 + int(rng() % 60);
    }
    const unsigned op = rng() % 10;
    // An empty model forces an insert, because the other branches take a remainder by ref.size().
    if (op < 4 || ref.empty()) {
      const TRef r = randomRef();
      const int key = nextKey++;
      const quint32 id = t->ApplyRow({key, r.a, r.b, r.c});
      byKey[key] = id;
      ref[id] = r;
      keyOf[id] = key;
    } else if (op < 8) {
      auto it = ref.begin();
      std::advance(it, long(rng() % ref.size()));
      TRef& r = it->second;
      const TRef n = randomRef();
      // An unset QVariant must leave its column as it was, since the model changes only the fields
      // that are filled in below.
      QVariantList vals{keyOf[it->first], QVariant(), QVariant(), QVariant()};
      if (rng() % 2) {
        r.a = n.a;
        vals[1] = n.a;
      }
      if (rng() % 2) {
        r.b = n.b;
        vals[2] = n.b;
      }
      if (rng() % 2) {
        r.c = n.c;
        vals[3] = n.c;
      }
      ASSERT_EQ(t->ApplyRow(vals), it->first);
    } else if (op == 8) {
      auto it = ref.begin();
      std::advance(it, long(rng() % ref.size()));
      const quint32 id = it->first;
      ASSERT_TRUE(t->ApplyDelete({keyOf[id]}));
      byKey.erase(keyOf[id]);
      keyOf.erase(id);
      ref.erase(it);
    } else {
      // Key change through edit and post.
      auto it = ref.begin();
      std::advance(it, long(rng() % ref.size()));
      const quint32 id = it->first;
      // Keys come from a rising counter and are not reused, so the new key cannot collide with
      // another row.
      const int key = nextKey++;
      TKelRecord rec = t->Edit(id);
      rec.SetValue("ID", key);
      rec.Post();
      // The row keeps its id under the new key, so only the two key maps change and ref stays as
      // it is.
      byKey.erase(keyOf[id]);
      byKey[key] = id;
      keyOf[id] = key;
    }
    if (rng() % 300 == 0) {
      alt = !alt;
      views[0]->SetSort(alt ? "B DESC,A" : "A,B DESC");
    }
    if (frozenLeft > 0 && --frozenLeft == 0)
      store.Unlock();
    if (!store.IsFrozen() && (step % 25 == 0))
      check(step);
  }
  // The last step can fall inside a freeze, which has to end before the final check.
  if (store.IsFrozen())
    store.Unlock();
  check(-1);
  // Key lookups agree with the model after key changes and deletes.
  for (auto& [key, id] : byKey) {
    ASSERT_EQ(t->FindKeyId({key}), id);
  }
  EXPECT_EQ(t->FindKeyId({nextKey + 5}), kInvalidRowId);
  EXPECT_EQ(t->RecordCount(), int(ref.size()));
}

INSTANTIATE_TEST_SUITE_P(Seeds, ViewRandom, ::testing::Values(1u, 7u, 42u, 1234u, 99991u));
