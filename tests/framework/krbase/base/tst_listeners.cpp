#include "krListeners.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

using TCalls = TKrListeners<std::function<void()>>;

// Guards the walk against listeners that change the list while told: one
// removed by an earlier call is skipped, one added waits for the next walk
// (or is told at once with addedToo), one removing itself runs to its end.
TEST(Listeners, AWalkKeepsItsPlacesWhileTheListChanges)
{
  struct TCase
  {
    const char* Name;
    bool AddedToo;
    const char* FirstWalk;
    const char* SecondWalk;
  };
  const TCase cases[] = {
      {"added ones wait", false, "ab", "bd"},
      {"added ones too", true, "abd", "bdd"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TCalls list;
    std::string told;
    int b = 0, cToken = 0;
    list.Add([&] {
      told += 'a';
      list.Remove(cToken);  // a later one
      list.Remove(1);       // itself: its function lives on until the walk ends
    });
    b = list.Add([&] {
      told += 'b';
      if (told.size() < 3)
        list.Add([&] { told += 'd'; });
    });
    cToken = list.Add([&] { told += 'c'; });
    list.ForEach([](auto& e) { e.Func(); }, ~0u, c.AddedToo);
    EXPECT_EQ(told, c.FirstWalk);
    told.clear();
    list.ForEach([](auto& e) { e.Func(); }, ~0u, c.AddedToo);
    EXPECT_EQ(told, c.SecondWalk);
    EXPECT_EQ(list.Count(), 3);  // b and the two it added
    list.Remove(b);
    EXPECT_EQ(list.Count(), 2);
  }
}

// Guards the calls mask, the refused empty listener, the dormant listener
// woken by SetCalls and the drop of the removed entries once no walk runs.
TEST(Listeners, CallsMaskSelectsAndRemovedEntriesAreDropped)
{
  TCalls list;
  EXPECT_EQ(list.Add({}), 0);
  EXPECT_TRUE(list.Empty());
  std::string woken;
  const int dormant = list.Add([&] { woken += 'd'; }, 0);
  EXPECT_GT(dormant, 0);
  list.ForEach([](auto& e) { e.Func(); });
  EXPECT_EQ(woken, "");
  list.SetCalls(dormant, 1u);
  list.ForEach([](auto& e) { e.Func(); });
  EXPECT_EQ(woken, "d");
  list.Remove(dormant);
  EXPECT_TRUE(list.Empty());
  std::string told;
  const int one = list.Add([&] { told += '1'; }, 1u);
  list.Add([&] { told += '2'; }, 2u);
  EXPECT_EQ(list.Calls(), 3u);
  list.ForEach([](auto& e) { e.Func(); }, 2u);
  EXPECT_EQ(told, "2");
  list.Remove(one);
  EXPECT_EQ(list.Calls(), 2u);
  list.ForEach([](auto& e) { e.Func(); });
  EXPECT_EQ(told, "22");
  list.Clear();
  EXPECT_TRUE(list.Empty());
}

// Guards the owner destroyed by a listener: the walk stops without touching
// the dead list, the outer walk of a nested one too.
TEST(Listeners, AListDestroyedByAListenerEndsItsWalks)
{
  for (bool nested : {false, true}) {
    SCOPED_TRACE(nested);
    auto list = std::make_unique<TCalls>();
    int after = 0;
    list->Add([&] {
      if (nested)
        list->ForEach([&](auto&) { list.reset(); }, 2u);
      else
        list.reset();
    });
    list->Add([&] { ++after; }, 3u);
    bool ok = true;
    ok = list->ForEach([](auto& e) { e.Func(); }, 1u);
    EXPECT_FALSE(ok);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(after, 0);
  }
}

}  // namespace
