#pragma once

// Internal structures of the data layer: the key hash index, the view order
// index and the change context. Not for use outside qwData*.cpp and tests.

#include "qwData.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace Internal {

// Values being edited or inserted through a record.
struct TKelEditState
{
  int State = rstBrowse;
  quint32 RowId = kInvalidRowId;
  std::vector<QVariant> Values;
  std::vector<unsigned char> Touched;
};

// One change in flight: the values a row had before it, per changed column.
struct TKelChangeCtx
{
  quint64 Serial = 0;
  quint32 RowId = kInvalidRowId;
  int Reason = urUpdate;
  int Moment = -1;          // moment being notified; -1 before moment 0
  bool Deleting = false;
  std::vector<QVariant> Old;            // valid where Changed
  std::vector<unsigned char> Changed;   // per column
  std::vector<int> ChangedList;         // to reset Changed quickly

  void Reset(int columns)
  {
    for (int c : ChangedList)
      Changed[size_t(c)] = 0, Old[size_t(c)] = QVariant();
    ChangedList.clear();
    if (int(Changed.size()) < columns) {
      Changed.resize(size_t(columns), 0);
      Old.resize(size_t(columns));
    }
  }
  void Mark(int c, const QVariant& old)
  {
    if (!Changed[size_t(c)]) {
      Changed[size_t(c)] = 1;
      Old[size_t(c)] = old;
      ChangedList.push_back(c);
    }
  }
};

// Open-addressing hash of row ids by key; hashes and equality come from the
// caller so that lookups compare against the row storage without copying keys.
class TKelKeyIndex
{
public:
  static constexpr quint32 kEmpty = 0xFFFFFFFFu;
  static constexpr quint32 kTomb = 0xFFFFFFFEu;

  void Clear()
  {
    fSlots.assign(fSlots.size(), TSlot{kEmpty, 0});
    fUsed = fLive = 0;
  }
  int Count() const { return int(fLive); }

  template <class Eq> quint32 Find(quint32 h, Eq&& eq) const
  {
    if (fSlots.empty())
      return kInvalidRowId;
    const size_t mask = fSlots.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      const TSlot& s = fSlots[i];
      if (s.Id == kEmpty)
        return kInvalidRowId;
      if (s.Id != kTomb && s.Hash == h && eq(s.Id))
        return s.Id;
    }
  }
  void Insert(quint32 h, quint32 id)
  {
    if ((fUsed + 1) * 2 > fSlots.size())
      Grow();
    const size_t mask = fSlots.size() - 1;
    size_t i = h & mask;
    while (fSlots[i].Id != kEmpty && fSlots[i].Id != kTomb)
      i = (i + 1) & mask;
    if (fSlots[i].Id == kEmpty)
      ++fUsed;
    fSlots[i] = TSlot{id, h};
    ++fLive;
  }
  bool Remove(quint32 h, quint32 id)
  {
    if (fSlots.empty())
      return false;
    const size_t mask = fSlots.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      TSlot& s = fSlots[i];
      if (s.Id == kEmpty)
        return false;
      if (s.Id == id) {
        s.Id = kTomb;
        --fLive;
        return true;
      }
    }
  }

private:
  struct TSlot
  {
    quint32 Id;
    quint32 Hash;
  };
  void Grow()
  {
    std::vector<TSlot> old;
    old.swap(fSlots);
    size_t cap = 16;
    while (cap < (fLive + 1) * 4)
      cap *= 2;
    fSlots.assign(cap, TSlot{kEmpty, 0});
    fUsed = fLive = 0;
    for (const TSlot& s : old)
      if (s.Id != kEmpty && s.Id != kTomb)
        Insert(s.Hash, s.Id);
  }
  std::vector<TSlot> fSlots;
  size_t fUsed = 0;  // live + tombstones
  size_t fLive = 0;
};

// Ordered sequence of row ids with O(log n) position queries: a list of
// chunks of at most kMaxChunk ids, a Fenwick tree over the chunk sizes, and
// per row the chunk that holds it.
class TKelOrderIndex
{
public:
  static constexpr int kMaxChunk = 1024;
  static constexpr int kMinChunk = 128;

  TKelOrderIndex() = default;
  ~TKelOrderIndex() { Clear(); }
  TKelOrderIndex(const TKelOrderIndex&) = delete;
  TKelOrderIndex& operator=(const TKelOrderIndex&) = delete;

  int Count() const { return fCount; }
  bool Contains(quint32 id) const { return id < fWhere.size() && fWhere[id] != nullptr; }

  void Clear()
  {
    for (TChunk* c : fChunks)
      delete c;
    fChunks.clear();
    fFenwick.clear();
    std::fill(fWhere.begin(), fWhere.end(), nullptr);
    fCount = 0;
  }

  // Ids already in order.
  void Assign(const std::vector<quint32>& ids)
  {
    Clear();
    for (size_t i = 0; i < ids.size(); i += kMaxChunk / 2) {
      auto* c = new TChunk;
      const size_t e = std::min(ids.size(), i + kMaxChunk / 2);
      c->Ids.assign(ids.begin() + long(i), ids.begin() + long(e));
      c->Ids.reserve(kMaxChunk + 1);
      fChunks.push_back(c);
      for (quint32 id : c->Ids)
        SetWhere(id, c);
    }
    fCount = int(ids.size());
    Renumber();
  }

  quint32 At(int index) const
  {
    int rest = index;
    const int ci = FindChunk(rest);
    return fChunks[size_t(ci)]->Ids[size_t(rest)];
  }

  int IndexOf(quint32 id) const
  {
    if (!Contains(id))
      return -1;
    const TChunk* c = fWhere[id];
    const auto it = std::find(c->Ids.begin(), c->Ids.end(), id);
    return Prefix(c->Pos) + int(it - c->Ids.begin());
  }

  // Insert id; less(a, b) orders ids. Answers its index.
  template <class Less> int Insert(quint32 id, Less&& less)
  {
    if (fChunks.empty()) {
      auto* c = new TChunk;
      c->Ids.reserve(kMaxChunk + 1);
      c->Ids.push_back(id);
      fChunks.push_back(c);
      SetWhere(id, c);
      fCount = 1;
      Renumber();
      return 0;
    }
    // First chunk whose last id is not less than the new one.
    size_t lo = 0, hi = fChunks.size();
    while (lo < hi) {
      const size_t mid = (lo + hi) / 2;
      if (less(fChunks[mid]->Ids.back(), id))
        lo = mid + 1;
      else
        hi = mid;
    }
    if (lo == fChunks.size())
      lo = fChunks.size() - 1;
    TChunk* c = fChunks[lo];
    const auto it = std::upper_bound(c->Ids.begin(), c->Ids.end(), id,
                                     [&](quint32 a, quint32 b) { return less(a, b); });
    const int within = int(it - c->Ids.begin());
    c->Ids.insert(it, id);
    SetWhere(id, c);
    ++fCount;
    const int index = Prefix(c->Pos) + within;
    if (int(c->Ids.size()) > kMaxChunk)
      Split(lo);
    else
      Add(c->Pos, 1);
    return index;
  }

  // Remove id; answers the index it had, or -1.
  int Remove(quint32 id)
  {
    if (!Contains(id))
      return -1;
    TChunk* c = fWhere[id];
    const auto it = std::find(c->Ids.begin(), c->Ids.end(), id);
    const int index = Prefix(c->Pos) + int(it - c->Ids.begin());
    c->Ids.erase(it);
    fWhere[id] = nullptr;
    --fCount;
    if (c->Ids.empty()) {
      const int pos = c->Pos;
      delete c;
      fChunks.erase(fChunks.begin() + pos);
      Renumber();
    } else if (int(c->Ids.size()) < kMinChunk && size_t(c->Pos) + 1 < fChunks.size() &&
               int(c->Ids.size() + fChunks[size_t(c->Pos) + 1]->Ids.size()) <= kMaxChunk / 2) {
      MergeNext(size_t(c->Pos));
    } else {
      Add(c->Pos, -1);
    }
    return index;
  }

  // First index whose row compares >= 0 with the key (cmp(row) < 0: row before key).
  template <class Cmp> int LowerBound(Cmp&& cmp) const
  {
    return Bound([&](quint32 id) { return cmp(id) < 0; });
  }
  // First index whose row compares > 0 with the key.
  template <class Cmp> int UpperBound(Cmp&& cmp) const
  {
    return Bound([&](quint32 id) { return cmp(id) <= 0; });
  }

  template <class F> void ForEach(F&& f) const
  {
    for (const TChunk* c : fChunks)
      for (quint32 id : c->Ids)
        f(id);
  }

private:
  struct TChunk
  {
    std::vector<quint32> Ids;
    int Pos = 0;
  };

  // before(id) is true for a prefix of the order; answers its length.
  template <class Before> int Bound(Before&& before) const
  {
    size_t lo = 0, hi = fChunks.size();
    while (lo < hi) {
      const size_t mid = (lo + hi) / 2;
      if (before(fChunks[mid]->Ids.back()))
        lo = mid + 1;
      else
        hi = mid;
    }
    if (lo == fChunks.size())
      return fCount;
    const TChunk* c = fChunks[lo];
    const auto it = std::partition_point(c->Ids.begin(), c->Ids.end(), [&](quint32 id) { return before(id); });
    return Prefix(c->Pos) + int(it - c->Ids.begin());
  }

  void SetWhere(quint32 id, TChunk* c)
  {
    if (id >= fWhere.size())
      fWhere.resize(std::max<size_t>(size_t(id) + 1, fWhere.size() * 2), nullptr);
    fWhere[id] = c;
  }
  void Split(size_t ci)
  {
    TChunk* c = fChunks[ci];
    auto* n = new TChunk;
    n->Ids.reserve(kMaxChunk + 1);
    const size_t half = c->Ids.size() / 2;
    n->Ids.assign(c->Ids.begin() + long(half), c->Ids.end());
    c->Ids.resize(half);
    for (quint32 id : n->Ids)
      fWhere[id] = n;
    fChunks.insert(fChunks.begin() + long(ci) + 1, n);
    Renumber();
  }
  void MergeNext(size_t ci)
  {
    TChunk* c = fChunks[ci];
    TChunk* n = fChunks[ci + 1];
    for (quint32 id : n->Ids)
      fWhere[id] = c;
    c->Ids.insert(c->Ids.end(), n->Ids.begin(), n->Ids.end());
    delete n;
    fChunks.erase(fChunks.begin() + long(ci) + 1);
    Renumber();
  }
  // Positions and the Fenwick tree after a change of the chunk list.
  void Renumber()
  {
    const size_t n = fChunks.size();
    fFenwick.assign(n + 1, 0);
    for (size_t i = 0; i < n; ++i) {
      fChunks[i]->Pos = int(i);
      fFenwick[i + 1] += int(fChunks[i]->Ids.size());
      const size_t j = (i + 1) + ((i + 1) & (~(i + 1) + 1));
      if (j <= n)
        fFenwick[j] += fFenwick[i + 1];
    }
  }
  void Add(int pos, int delta)
  {
    for (size_t i = size_t(pos) + 1; i < fFenwick.size(); i += i & (~i + 1))
      fFenwick[i] += delta;
  }
  // Sum of the sizes of chunks before pos.
  int Prefix(int pos) const
  {
    int s = 0;
    for (size_t i = size_t(pos); i > 0; i -= i & (~i + 1))
      s += fFenwick[i];
    return s;
  }
  // Chunk holding index; index becomes the offset inside it.
  int FindChunk(int& index) const
  {
    size_t pos = 0;
    size_t step = 1;
    while (step * 2 < fFenwick.size())
      step *= 2;
    for (; step > 0; step /= 2) {
      if (pos + step < fFenwick.size() && fFenwick[pos + step] <= index) {
        pos += step;
        index -= fFenwick[pos];
      }
    }
    return int(pos);
  }

  std::vector<TChunk*> fChunks;
  std::vector<int> fFenwick;
  std::vector<TChunk*> fWhere;
  int fCount = 0;
};

} // namespace Internal
