#pragma once

// The one list of listeners (observers, callbacks) the framework keeps: the
// table's observers, the clock's, the client's and the session manager's.
//
// Listeners are held by token. Removing one (even from inside a call) blanks
// its entry; blanks are dropped once no walk runs over the list, so a walk
// keeps its places and calls a blanked entry's neighbours in place. An entry
// never moves while the list grows (a call may add one), and a blanked entry
// keeps its function until the walk is over, so the walk calls it without a
// copy. The list may die while a call of its walk runs (the owner was
// destroyed by the listener): the walk then stops and says so.

#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

template <class F> class TKrListeners
{
public:
  struct TEntry
  {
    int Token;
    unsigned Calls;  // the calls the listener wants (bits); 0: none for now
    F Func;
    bool Removed = false;
  };

  TKrListeners() = default;
  TKrListeners(const TKrListeners&) = delete;
  TKrListeners& operator=(const TKrListeners&) = delete;
  ~TKrListeners()
  {
    if (fGone)
      *fGone = true;
  }

  // Adds f for the calls whose bits are in calls; answers its token (> 0), or
  // 0 for an empty f (nothing is added). A listener added with no calls is
  // kept, dormant, until SetCalls gives it some.
  int Add(F f, unsigned calls = 1u)
  {
    if (IsEmpty(f))
      return 0;
    fItems.push_back(std::make_unique<TEntry>(TEntry{fNextToken, calls, std::move(f)}));
    fCalls |= calls;
    return fNextToken++;
  }
  void Remove(int token)
  {
    RemoveIf([token](const TEntry& e) { return e.Token == token; });
  }
  template <class P> void RemoveIf(P&& match)
  {
    for (auto& e : fItems)
      if (!e->Removed && match(*e)) {
        e->Calls = 0;
        e->Removed = true;
        fDirty = true;
      }
    Compact();
  }
  // Changes the calls a listener wants (0: none for now, still held).
  void SetCalls(int token, unsigned calls)
  {
    for (auto& e : fItems)
      if (e->Token == token && !e->Removed)
        e->Calls = calls;
    fCalls = 0;
    for (const auto& e : fItems)
      fCalls |= e->Calls;
  }
  void Clear()
  {
    RemoveIf([](const TEntry&) { return true; });
  }

  // True when no entry is held, blanked ones included (they count until the
  // walks over the list are over).
  bool Empty() const { return fItems.empty(); }
  // The bits of all entries' calls (of blanked ones too, until dropped).
  unsigned Calls() const { return fCalls; }
  // The listeners not removed (that match).
  template <class P> int Count(P&& match) const
  {
    int n = 0;
    for (const auto& e : fItems)
      if (!e->Removed && match(*e))
        ++n;
    return n;
  }
  int Count() const
  {
    return Count([](const TEntry&) { return true; });
  }

  // Calls visit(entry) for each entry not removed whose calls have a bit of
  // call, in the order added. Entries added by the calls are visited too with
  // addedToo, else first by the next walk. Answers false when the list died
  // during a call: the caller must then not touch what held it.
  template <class V> bool ForEach(V&& visit, unsigned call = ~0u, bool addedToo = false)
  {
    if (fItems.size() == 1 && !addedToo) {
      // The usual list of one (a table watched by one handler), without the loop.
      TEntry& e = *fItems[0];
      if (!(e.Calls & call))
        return true;
      TWalk walk(this);
      visit(e);
      return !walk.Gone;
    }
    TWalk walk(this);
    const size_t n = fItems.size();
    for (size_t i = 0; i < (addedToo ? fItems.size() : n); ++i) {
      // Calls is read afresh: an entry removed by an earlier call is skipped.
      TEntry& e = *fItems[i];
      if (e.Calls & call) {
        visit(e);
        if (walk.Gone)
          return false;
      }
    }
    return true;
  }

private:
  // One walk's hold on the list; it also runs when a call throws.
  struct TWalk
  {
    TKrListeners* List;
    bool* Outer;
    bool Gone = false;
    explicit TWalk(TKrListeners* list) : List(list), Outer(list->fGone)
    {
      List->fGone = &Gone;
      ++List->fDepth;
    }
    TWalk(const TWalk&) = delete;
    TWalk& operator=(const TWalk&) = delete;
    ~TWalk()
    {
      if (Gone) {
        if (Outer)
          *Outer = true;
        return;
      }
      List->fGone = Outer;
      --List->fDepth;
      List->Compact();
    }
  };

  static bool IsEmpty(const F& f)
  {
    if constexpr (std::is_constructible_v<bool, const F&>)
      return !static_cast<bool>(f);
    else
      return false;
  }
  void Compact()
  {
    if (!fDirty || fDepth > 0)
      return;
    std::erase_if(fItems, [](const auto& e) { return e->Removed; });
    fCalls = 0;
    for (const auto& e : fItems)
      fCalls |= e->Calls;
    fDirty = false;
  }

  std::vector<std::unique_ptr<TEntry>> fItems;
  unsigned fCalls = 0;
  int fNextToken = 1;
  int fDepth = 0;
  bool fDirty = false;
  bool* fGone = nullptr;  // the innermost walk's flag
};
