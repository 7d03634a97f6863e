#pragma once

// The practical limit for the store's work, written for this one table: rows
// as typed structs found through a flat open-addressing hash on the key; each
// view's order as chunks of packed 64-bit sort keys (the row number in the
// low bits breaks ties), with a Fenwick tree over the chunk sizes so that a
// row's position is known; and the same events as the store (inserted,
// removed, moved with old and new position) told to a handler per view.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include <sys/mman.h>

namespace StoreTyped {

// Large arrays on huge pages, as the store's row memory is (madvise MADV_HUGEPAGE on anonymous mappings of 2 MB
// or more), so that the baseline is not held back by page walks the store does not make.
template <class T> struct HugeAllocator
{
  using value_type = T;
  static constexpr size_t kHugeFrom = size_t(2) << 20;
  HugeAllocator() = default;
  template <class U> HugeAllocator(const HugeAllocator<U>&) {}
  T* allocate(size_t n)
  {
    const size_t bytes = n * sizeof(T);
    if (bytes < kHugeFrom)
      return std::allocator<T>().allocate(n);
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
      throw std::bad_alloc();
    madvise(p, bytes, MADV_HUGEPAGE);
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t n)
  {
    if (n * sizeof(T) < kHugeFrom)
      std::allocator<T>().deallocate(p, n);
    else
      munmap(p, n * sizeof(T));
  }
  template <class U> bool operator==(const HugeAllocator<U>&) const { return true; }
};

struct Row
{
  int64_t no;
  double price;
  int32_t qty;
  uint8_t code;
  uint8_t firm;
  char status;
};

enum EventKind
{
  evInserted,
  evRemoved,
  evMoved,
  evChanged
};

// A sorted multiset of 64-bit keys in chunks of at most kChunk.
class ChunkedOrder
{
public:
  static constexpr int kChunk = 256;

  void Build(std::vector<uint64_t> keys)
  {
    std::sort(keys.begin(), keys.end());
    fChunks.clear();
    for (size_t i = 0; i < keys.size(); i += kChunk / 2) {
      auto c = std::make_unique<Chunk>();
      c->n = int(std::min<size_t>(kChunk / 2, keys.size() - i));
      std::memcpy(c->keys, keys.data() + i, sizeof(uint64_t) * size_t(c->n));
      fChunks.push_back(std::move(c));
    }
    if (fChunks.empty())
      fChunks.push_back(std::make_unique<Chunk>());
    Reindex();
  }
  int Count() const { return fCount; }

  // Inserts and returns the key's position.
  int Insert(uint64_t key)
  {
    size_t c = ChunkOf(key);
    if (fChunks[c]->n == kChunk) {
      Split(c);
      if (key > fChunks[c]->keys[fChunks[c]->n - 1])
        ++c;
    }
    Chunk& ch = *fChunks[c];
    const int at = int(std::lower_bound(ch.keys, ch.keys + ch.n, key) - ch.keys);
    std::memmove(ch.keys + at + 1, ch.keys + at, sizeof(uint64_t) * size_t(ch.n - at));
    ch.keys[at] = key;
    ++ch.n;
    fLast[c] = ch.keys[ch.n - 1];
    Add(c, 1);
    ++fCount;
    return Before(c) + at;
  }
  // Removes the key (present) and returns the position it had.
  int Remove(uint64_t key)
  {
    const size_t c = ChunkOf(key);
    Chunk& ch = *fChunks[c];
    const int at = int(std::lower_bound(ch.keys, ch.keys + ch.n, key) - ch.keys);
    const int pos = Before(c) + at;
    std::memmove(ch.keys + at, ch.keys + at + 1, sizeof(uint64_t) * size_t(ch.n - at - 1));
    --ch.n;
    if (ch.n > 0)
      fLast[c] = ch.keys[ch.n - 1];
    Add(c, -1);
    --fCount;
    return pos;
  }

private:
  struct Chunk
  {
    int n = 0;
    uint64_t keys[kChunk];
  };
  size_t ChunkOf(uint64_t key) const
  {
    const size_t c = size_t(std::lower_bound(fLast.begin(), fLast.end(), key) - fLast.begin());
    return std::min(c, fChunks.size() - 1);
  }
  void Split(size_t c)
  {
    auto right = std::make_unique<Chunk>();
    Chunk& left = *fChunks[c];
    right->n = left.n / 2;
    left.n -= right->n;
    std::memcpy(right->keys, left.keys + left.n, sizeof(uint64_t) * size_t(right->n));
    fChunks.insert(fChunks.begin() + std::ptrdiff_t(c) + 1, std::move(right));
    Reindex();
  }
  void Reindex()
  {
    fLast.resize(fChunks.size());
    fTree.assign(fChunks.size() + 1, 0);
    fCount = 0;
    for (size_t i = 0; i < fChunks.size(); ++i) {
      const Chunk& ch = *fChunks[i];
      fLast[i] = ch.n ? ch.keys[ch.n - 1] : (i ? fLast[i - 1] : 0);
      Add(i, ch.n);
      fCount += ch.n;
    }
  }
  void Add(size_t c, int d)
  {
    for (size_t i = c + 1; i < fTree.size(); i += i & (~i + 1))
      fTree[i] += d;
  }
  int Before(size_t c) const
  {
    int s = 0;
    for (size_t i = c; i > 0; i -= i & (~i + 1))
      s += fTree[i];
    return s;
  }
  std::vector<std::unique_ptr<Chunk>> fChunks;
  std::vector<uint64_t> fLast;
  std::vector<int> fTree;
  int fCount = 0;
};

// The table with its key hash and its views.
class Table
{
public:
  struct View
  {
    std::function<bool(const Row&)> accept;
    std::function<uint64_t(const Row&, uint32_t)> key;  // packed sort key, row number in the low bits
    ChunkedOrder order;
    std::function<void(int kind, int index, int oldIndex, uint32_t row)> handler;
  };

  explicit Table(size_t capacity)
  {
    size_t n = 1;
    while (n < capacity * 2)
      n <<= 1;
    fSlots.assign(n, kEmpty);
    fMask = n - 1;
    fRows.reserve(capacity);
  }
  std::vector<View>& Views() { return fViews; }
  const std::vector<Row, HugeAllocator<Row>>& Rows() const { return fRows; }

  void Load(const Row& r)
  {
    size_t s = Slot(r.no);
    fSlots[s] = uint32_t(fRows.size());
    fRows.push_back(r);
  }
  void BuildViews()
  {
    for (auto& v : fViews) {
      std::vector<uint64_t> keys;
      for (uint32_t i = 0; i < fRows.size(); ++i)
        if (v.accept(fRows[i]))
          keys.push_back(v.key(fRows[i], i));
      v.order.Build(std::move(keys));
    }
  }

  // Writes price, quantity and status of an existing row (or adds it) and
  // keeps every view in order.
  void Upsert(int64_t no, double price, int32_t qty, char status)
  {
    const size_t s = Slot(no);
    if (fSlots[s] == kEmpty) {
      fSlots[s] = uint32_t(fRows.size());
      fRows.push_back(Row{no, price, qty, 0, 0, status});
      const uint32_t id = fSlots[s];
      for (auto& v : fViews)
        if (v.accept(fRows[id]))
          v.handler(evInserted, v.order.Insert(v.key(fRows[id], id)), -1, id);
      return;
    }
    const uint32_t id = fSlots[s];
    Row& row = fRows[id];
    if (row.price == price && row.qty == qty && row.status == status)
      return;
    const Row old = row;
    row.price = price;
    row.qty = qty;
    row.status = status;
    for (auto& v : fViews) {
      const bool was = v.accept(old), is = v.accept(row);
      if (!was && !is)
        continue;
      const uint64_t ko = was ? v.key(old, id) : 0, kn = is ? v.key(row, id) : 0;
      if (was && is && ko == kn) {
        v.handler(evChanged, -1, -1, id);
        continue;
      }
      const int from = was ? v.order.Remove(ko) : -1;
      const int to = is ? v.order.Insert(kn) : -1;
      if (was && is)
        v.handler(evMoved, to, from, id);
      else if (is)
        v.handler(evInserted, to, -1, id);
      else
        v.handler(evRemoved, from, -1, id);
    }
  }

private:
  static constexpr uint32_t kEmpty = ~0u;
  size_t Slot(int64_t no) const
  {
    size_t h = size_t(uint64_t(no) * 0x9E3779B97F4A7C15ull) & fMask;
    while (fSlots[h] != kEmpty && fRows[fSlots[h]].no != no)
      h = (h + 1) & fMask;
    return h;
  }
  std::vector<uint32_t, HugeAllocator<uint32_t>> fSlots;
  size_t fMask = 0;
  std::vector<Row, HugeAllocator<Row>> fRows;
  std::vector<View> fViews;
};

}  // namespace StoreTyped
