#pragma once

// A view's order: row ids in chunks with their leading sort keys kept
// beside them. Not for use outside qwData*.cpp and tests.

#include "qwDataCells_p.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Internal {

// Copies of the leading sort keys kept beside each id in a view's order, so
// that searching the order reads only its own memory. Each kept column has a
// field of Len words; the fields in sort order compare as one unsigned number,
// word by word (a descending column's field is stored inverted). A field that
// may stand for more than one value keeps its column's bit in the entry's
// inexact mask: a tie in that column, or a difference after it, goes to the
// full row compare.
struct TKelKeyLayout
{
  static constexpr int kMaxCols = 4;
  static constexpr int kMaxWords = 4;
  enum TKind : unsigned char
  {
    kNumber,  // one word: the number in an order-keeping form, other ranks around it
    kText     // rank byte, then the text's units in an order-keeping byte code
  };
  int Words = 0;        // per entry, 0 when nothing is kept
  int Cols = 0;         // leading sort columns kept
  bool Covers = false;  // the kept columns are the whole sort order
  int Column[kMaxCols] = {};
  bool Desc[kMaxCols] = {};
  bool CaseInsensitive[kMaxCols] = {};
  unsigned char Kind[kMaxCols] = {};
  unsigned char Off[kMaxCols] = {};
  unsigned char Len[kMaxCols] = {};
  // Derived by Finish: per word the inexact bits of the columns before its
  // own, and the bits of all kept columns.
  unsigned char Before[kMaxWords] = {};
  unsigned char All = 0;

  void Finish()
  {
    for (int c = 0; c < Cols; ++c)
      for (int w = Off[c]; w < Off[c] + Len[c]; ++w)
        Before[w] = static_cast<unsigned char>((1u << c) - 1);
    All = static_cast<unsigned char>((1u << Cols) - 1);
  }
};

// A prefetch the compiler keeps: GCC drops a __builtin_prefetch whose
// address comes from a load used by nothing else, which is exactly the
// prefetch of a chunk found through the row's position.
inline void KelPrefetchKept(const void* p)
{
#if defined(__x86_64__) || defined(__i386__)
  __asm__ volatile("prefetcht0 (%0)" : : "r"(p));
#else
  __builtin_prefetch(p);
#endif
}

// A row's key words and inexact mask.
struct TKelKey
{
  quint64 W[TKelKeyLayout::kMaxWords];
  unsigned Inexact;
};

// -1/1 decided by the keys, 0 equal on the whole order, 2 unknown.
__attribute__((always_inline)) inline int KelKeyCompare(const TKelKeyLayout& l, const quint64* a, unsigned ia,
                                                        const quint64* b, unsigned ib)
{
  for (int w = 0; w < l.Words; ++w)
    if (a[w] != b[w]) {
      if ((ia | ib) & l.Before[w])
        return 2;
      return a[w] < b[w] ? -1 : 1;
    }
  return ((ia | ib) & l.All) || !l.Covers ? 2 : 0;
}

// Ordered sequence of row ids with O(log n) position queries: a list of
// chunks of at most kMaxChunk ids, the chunk sizes with a Fenwick tree over
// blocks of them, and per row the chunk that holds it. With a key layout,
// every id carries its key words and inexact mask (see TKelKeyLayout) and the
// keyed calls order by them. A chunk is one block: its header and ids (so
// that finding a row in its chunk starts on the header's line), the key words
// and (once the order holds an inexact key) the masks.
class TKelOrderIndex
{
public:
  static constexpr int kMaxChunk = 1024;
  static constexpr int kMinChunk = 128;
  // With keys a chunk is several times larger, and every insert or removal
  // shifts half of one: keyed orders use smaller chunks.
  static constexpr int kMaxKeyedChunk = 64;

  TKelOrderIndex() { Size(); }
  ~TKelOrderIndex() { Clear(); }
  TKelOrderIndex(const TKelOrderIndex&) = delete;
  TKelOrderIndex& operator=(const TKelOrderIndex&) = delete;

  int Count() const { return fCount; }
  // Loads started early so that several views' misses overlap: the row's
  // chunk, from a plain load of where it is. Started before the table writes
  // the row, its misses overlap the row's own. No branch on the load (a
  // mispredicted one would throw away the work done while it is out): a row
  // outside the order prefetches the order's own dummy lines.
  void PrefetchWhereAndChunk(quint32 id) const
  {
    if (id >= fWhere.size())
      return;
    const TChunk* c = fWhere[id];
    const char* p = c ? reinterpret_cast<const char*>(c) : fDummy;
    KelPrefetchKept(p);
    KelPrefetchKept(p + 64);
    KelPrefetchKept(p + 128);
  }
  bool Contains(quint32 id) const { return id < fWhere.size() && fWhere[id] != nullptr; }
  // The word that says where the row is, read so that a batch's look-ahead
  // has it loaded before PrefetchWhereAndChunk needs it (the caller keeps the
  // answer from being dropped).
  quintptr WhereWord(quint32 id) const { return id < fWhere.size() ? quintptr(fWhere[id]) : 0; }

  void Clear()
  {
    for (TChunk* c : fChunks)
      Free(c);
    fChunks.clear();
    fLast.clear();
    fLastKeys.clear();
    fLastMask.clear();
    fBlockTree.clear();
    fPosOf.clear();
    fSlotAt.clear();
    fSizes.clear();
    fFreeSlots.clear();
    std::fill(fWhere.begin(), fWhere.end(), nullptr);
    fCount = 0;
    fMasks = false;
  }

  // Ids already in order.
  void Assign(const std::vector<quint32>& ids) { Assign(ids, {}, {}); }

  // Clears the order and sets how keys are kept.
  void SetLayout(const TKelKeyLayout& l)
  {
    Clear();
    fLayout = l;
    fW = size_t(l.Words);
    fMax = fW ? kMaxKeyedChunk : kMaxChunk;
    fMin = fMax / 8;
    Size();
  }
  const TKelKeyLayout& Layout() const { return fLayout; }

  // Ids already in order with their keys (Words per id) and inexact masks
  // (one per id, or none when all are exact).
  void Assign(const std::vector<quint32>& ids, const std::vector<quint64>& keys,
              const std::vector<unsigned char>& masks)
  {
    Clear();
    fMasks = std::any_of(masks.begin(), masks.end(), [](unsigned char m) { return m != 0; });
    for (size_t i = 0; i < ids.size(); i += size_t(fMax / 2)) {
      TChunk* c = New();
      const size_t e = std::min(ids.size(), i + size_t(fMax / 2));
      c->N = int(e - i);
      std::copy(ids.begin() + long(i), ids.begin() + long(e), IdsOf(c));
      if (fW)
        std::copy(keys.begin() + long(i * fW), keys.begin() + long(e * fW), KeysOf(c));
      if (fMasks)
        std::copy(masks.begin() + long(i), masks.begin() + long(e), MasksOf(c));
      fChunks.push_back(c);
      for (size_t k = i; k < e; ++k)
        SetWhere(ids[k], c);
    }
    fCount = int(ids.size());
    Renumber();
  }

  // Keyed insert: full(a, b) is the row compare used when the keys cannot
  // decide. Answers the index.
  template <class Full> int InsertKeyed(quint32 id, const TKelKey& key, Full&& full)
  {
    if (key.Inexact && !fMasks)
      EnableMasks();
    if (fChunks.empty()) {
      return InsertFirst(id, key);
    }
    const bool masks = fMasks;  // read once: the row compare is an opaque call
    size_t lo = 0, hi = fChunks.size();
    while (lo < hi) {
      const size_t mid = (lo + hi) / 2;
      if (Cmp(fLastKeys.data() + mid * fW, fLast[mid], masks ? fLastMask[mid] : 0u, key.W, id, key.Inexact, full) < 0)
        lo = mid + 1;
      else
        hi = mid;
    }
    if (lo == fChunks.size())
      lo = fChunks.size() - 1;
    TChunk* c = fChunks[lo];
    const quint64* keys = KeysOf(c);
    const quint32* ids = IdsOf(c);
    size_t a = 0, b = size_t(c->N);
    // The search and the shift read most of the chunk: its misses overlap.
    for (size_t off = 0; off < b * fW * sizeof(quint64); off += 64)
      __builtin_prefetch(reinterpret_cast<const char*>(keys) + off);
    while (a < b) {
      const size_t mid = (a + b) / 2;
      if (Cmp(keys + mid * fW, ids[mid], masks ? MasksOf(c)[mid] : 0u, key.W, id, key.Inexact, full) < 0)
        a = mid + 1;
      else
        b = mid;
    }
    const int within = int(a);
    return InsertAt(lo, within, id, key);
  }

  // A row whose keys changed: stays where it is when still between its
  // neighbours (its key copy is renewed), else moves. fill(key, words, mask)
  // makes the new key, given the entry's old one. Answers {old, new} index.
  template <class Fill, class Full> std::pair<int, int> Reposition(quint32 id, Fill&& fill, Full&& full)
  {
    TChunk* c = ChunkOf(id);
    const int w = Within(c, id);
    TKelKey key;
    fill(key, KeysOf(c) + size_t(w) * fW, Mask(c, size_t(w)));
    if (key.Inexact && !fMasks)
      EnableMasks();
    const int index = Prefix(Pos(c)) + w;
    const size_t n = size_t(c->N), at = size_t(w);
    const quint64* keys = KeysOf(c);
    const quint32* ids = IdsOf(c);
    // Entry i of this chunk before the new key.
    auto before = [&](size_t i) __attribute__((always_inline))
    {
      return Cmp(keys + i * fW, ids[i], Mask(c, i), key.W, id, key.Inexact, full) < 0;
    };
    int side = 0;  // -1: now before its left neighbour, 1: after its right one
    if (at > 0) {
      if (!before(at - 1))
        side = -1;
    } else if (Pos(c) > 0) {
      const size_t p = size_t(Pos(c) - 1);
      if (Cmp(fLastKeys.data() + p * fW, fLast[p], LastMask(p), key.W, id, key.Inexact, full) >= 0)
        side = -1;
    }
    if (side == 0) {
      if (at + 1 < n) {
        if (before(at + 1))
          side = 1;
      } else if (size_t(Pos(c)) + 1 < fChunks.size()) {
        const TChunk* nx = fChunks[size_t(Pos(c)) + 1];
        if (Cmp(key.W, id, key.Inexact, KeysOf(nx), IdsOf(nx)[0], Mask(nx, 0), full) >= 0)
          side = 1;
      }
    }
    if (side == 0) {
      std::copy(key.W, key.W + fW, KeysOf(c) + at * fW);
      if (fMasks)
        MasksOf(c)[w] = static_cast<unsigned char>(key.Inexact);
      if (at + 1 == n)
        SetLast(c);
      return {index, index};
    }
    // A move that stays inside the chunk (the new key after its first other
    // entry and before its last) is one shift: no removal and search anew.
    size_t lo = 0, hi = 0;
    if (side < 0 && at > 1 && before(0)) {
      lo = 1;  // [lo, hi]: entries before the key, then after it
      hi = at - 1;
    } else if (side > 0 && at + 2 < n && !before(n - 1)) {
      lo = at + 2;
      hi = n - 1;
    }
    if (lo) {
      while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (before(mid))
          lo = mid + 1;
        else
          hi = mid;
      }
      const size_t to = side < 0 ? lo : lo - 1;
      MoveEntry(c, at, to, id, key);
      if (at + 1 == n)
        SetLast(c);
      return {index, index - w + int(to)};
    }
    RemoveAt(c, w, index);
    return {index, InsertKeyed(id, key, full)};
  }

  quint32 At(int index) const
  {
    int rest = index;
    const int ci = FindChunk(rest);
    return IdsOf(fChunks[size_t(ci)])[rest];
  }

  int IndexOf(quint32 id) const
  {
    if (!Contains(id))
      return -1;
    const TChunk* c = ChunkOf(id);
    return Prefix(Pos(c)) + Within(c, id);
  }

  // Insert id into an order without keys; less(a, b) orders ids. Answers its index.
  template <class Less> int Insert(quint32 id, Less&& less)
  {
    const TKelKey none{};
    if (fChunks.empty()) {
      return InsertFirst(id, none);
    }
    // First chunk whose last id is not less than the new one.
    size_t lo = 0, hi = fChunks.size();
    while (lo < hi) {
      const size_t mid = (lo + hi) / 2;
      if (less(fLast[mid], id))
        lo = mid + 1;
      else
        hi = mid;
    }
    if (lo == fChunks.size())
      lo = fChunks.size() - 1;
    TChunk* c = fChunks[lo];
    const quint32* ids = IdsOf(c);
    const quint32* it = std::upper_bound(ids, ids + c->N, id, [&](quint32 a, quint32 b) { return less(a, b); });
    const int within = int(it - ids);
    return InsertAt(lo, within, id, none);
  }

  // Remove id; answers the index it had, or -1.
  int Remove(quint32 id)
  {
    if (!Contains(id))
      return -1;
    TChunk* c = ChunkOf(id);
    const int within = Within(c, id);
    return RemoveAt(c, within, Prefix(Pos(c)) + within);
  }
  // The same for an id known to be at index (from IndexOf): no search.
  int RemoveAtIndex(quint32 id, int index)
  {
    TChunk* c = ChunkOf(id);
    return RemoveAt(c, index - Prefix(Pos(c)), index);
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
    for (const TChunk* c : fChunks) {
      const quint32* ids = IdsOf(c);
      for (int i = 0; i < c->N; ++i)
        f(ids[i]);
    }
  }

private:
  struct TChunk
  {
    int N;         // entries
    quint32 Slot;  // its number in fPosOf (kept while the chunk lives)
  };
  static constexpr size_t kHead = sizeof(TChunk);  // the ids follow at once

  // Block offsets for the current chunk capacity and key width: header and
  // ids, the key words from the next line on, then the masks.
  void Size()
  {
    const size_t cap = size_t(fMax) + 1;
    fKeysOff = (kHead + cap * sizeof(quint32) + 63) / 64 * 64;
    fMasksOff = fKeysOff + cap * fW * sizeof(quint64);
    fBlock = (fMasksOff + cap + 63) / 64 * 64;
  }
  TChunk* New()
  {
    auto* c = static_cast<TChunk*>(::operator new(fBlock, std::align_val_t(64)));
    c->N = 0;
    if (fFreeSlots.empty()) {
      c->Slot = quint32(fPosOf.size());
      fPosOf.push_back(0);
    } else {
      c->Slot = fFreeSlots.back();
      fFreeSlots.pop_back();
    }
    return c;
  }
  static void Free(TChunk* c) { ::operator delete(c, std::align_val_t(64)); }
  void Drop(TChunk* c)
  {
    fFreeSlots.push_back(c->Slot);
    Free(c);
  }
  TChunk* ChunkOf(quint32 id) const { return fWhere[id]; }
  int Pos(const TChunk* c) const { return fPosOf[c->Slot]; }
  quint64* KeysOf(const TChunk* c) const
  {
    return reinterpret_cast<quint64*>(reinterpret_cast<char*>(const_cast<TChunk*>(c)) + fKeysOff);
  }
  quint32* IdsOf(const TChunk* c) const
  {
    return reinterpret_cast<quint32*>(reinterpret_cast<char*>(const_cast<TChunk*>(c)) + kHead);
  }
  unsigned char* MasksOf(const TChunk* c) const
  {
    return reinterpret_cast<unsigned char*>(const_cast<TChunk*>(c)) + fMasksOff;
  }
  unsigned Mask(const TChunk* c, size_t i) const { return fMasks ? MasksOf(c)[i] : 0u; }
  unsigned LastMask(size_t pos) const { return fMasks ? fLastMask[pos] : 0u; }

  // The first inexact key: from now on every entry keeps its mask.
  void EnableMasks()
  {
    fMasks = true;
    for (TChunk* c : fChunks)
      std::memset(MasksOf(c), 0, size_t(c->N));
    fLastMask.assign(fChunks.size(), 0);
  }

  // Entry order: the keys, then ids on equal keys, else the row compare.
  template <class Full>
  __attribute__((always_inline)) int Cmp(const quint64* ka, quint32 a, unsigned ma, const quint64* kb, quint32 b,
                                         unsigned mb, Full& full) const
  {
    // KelKeyCompare, with the first word (the first column's: a difference
    // there decides) taken first.
    if (fW) {
      if (ka[0] != kb[0])
        return ka[0] < kb[0] ? -1 : 1;
      const unsigned m = ma | mb;
      if (fW == 1)
        return m || !fLayout.Covers ? full(a, b) : (a < b ? -1 : (a > b ? 1 : 0));
      for (size_t w = 1; w < fW; ++w)
        if (ka[w] != kb[w]) {
          if (m & fLayout.Before[w])
            return full(a, b);
          return ka[w] < kb[w] ? -1 : 1;
        }
      if (m & fLayout.All)
        return full(a, b);
    }
    if (!fLayout.Covers)
      return full(a, b);
    return a < b ? -1 : (a > b ? 1 : 0);
  }
  void SetLast(const TChunk* c)
  {
    const size_t p = size_t(Pos(c)), last = size_t(c->N - 1);
    fLast[p] = IdsOf(c)[last];
    if (fW)
      std::copy_n(KeysOf(c) + last * fW, fW, fLastKeys.begin() + long(p * fW));
    if (fMasks)
      fLastMask[p] = MasksOf(c)[last];
  }

  // Entry shifts within a chunk's room, as plain memory moves.
  // The first entry of an empty order.
  int InsertFirst(quint32 id, const TKelKey& key)
  {
    TChunk* c = New();
    fChunks.push_back(c);
    InsertEntry(c, 0, id, key);
    SetWhere(id, c);
    fCount = 1;
    Renumber();
    return 0;
  }
  // Puts id at position within of chunk lo; splits a chunk grown too large.
  // Answers the order index.
  int InsertAt(size_t lo, int within, quint32 id, const TKelKey& key)
  {
    TChunk* c = fChunks[lo];
    InsertEntry(c, size_t(within), id, key);
    SetWhere(id, c);
    ++fCount;
    const int index = Prefix(Pos(c)) + within;
    if (c->N > fMax) {
      Split(lo);
    } else {
      if (within + 1 == c->N)  // the chunk's last entry is new
        SetLast(c);
      Add(Pos(c), 1);
    }
    return index;
  }
  void InsertEntry(TChunk* c, size_t at, quint32 id, const TKelKey& key) const
  {
    const size_t n = size_t(c->N);
    quint32* ids = IdsOf(c);
    std::memmove(ids + at + 1, ids + at, (n - at) * sizeof(quint32));
    ids[at] = id;
    if (fW) {
      quint64* keys = KeysOf(c);
      std::memmove(keys + (at + 1) * fW, keys + at * fW, (n - at) * fW * sizeof(quint64));
      std::memcpy(keys + at * fW, key.W, fW * sizeof(quint64));
    }
    if (fMasks) {
      unsigned char* m = MasksOf(c);
      std::memmove(m + at + 1, m + at, n - at);
      m[at] = static_cast<unsigned char>(key.Inexact);
    }
    c->N = int(n + 1);
  }
  // Entry from moves to to inside the chunk, with its new key.
  void MoveEntry(TChunk* c, size_t from, size_t to, quint32 id, const TKelKey& key) const
  {
    quint32* ids = IdsOf(c);
    quint64* keys = KeysOf(c);
    unsigned char* m = MasksOf(c);
    if (to < from) {
      std::memmove(ids + to + 1, ids + to, (from - to) * sizeof(quint32));
      std::memmove(keys + (to + 1) * fW, keys + to * fW, (from - to) * fW * sizeof(quint64));
      if (fMasks)
        std::memmove(m + to + 1, m + to, from - to);
    } else {
      std::memmove(ids + from, ids + from + 1, (to - from) * sizeof(quint32));
      std::memmove(keys + from * fW, keys + (from + 1) * fW, (to - from) * fW * sizeof(quint64));
      if (fMasks)
        std::memmove(m + from, m + from + 1, to - from);
    }
    ids[to] = id;
    std::copy_n(key.W, fW, keys + to * fW);
    if (fMasks)
      m[to] = static_cast<unsigned char>(key.Inexact);
  }
  void EraseEntry(TChunk* c, size_t at) const
  {
    const size_t n = size_t(c->N);
    quint32* ids = IdsOf(c);
    std::memmove(ids + at, ids + at + 1, (n - at - 1) * sizeof(quint32));
    if (fW) {
      quint64* keys = KeysOf(c);
      std::memmove(keys + at * fW, keys + (at + 1) * fW, (n - at - 1) * fW * sizeof(quint64));
    }
    if (fMasks) {
      unsigned char* m = MasksOf(c);
      std::memmove(m + at, m + at + 1, n - at - 1);
    }
    c->N = int(n - 1);
  }

  // Offset of id inside its chunk (the id is there).
  int Within(const TChunk* c, quint32 id) const
  {
    const quint32* p = IdsOf(c);
    const int n = c->N;
    int i = 0;
#if defined(__SSE2__)
    const __m128i key = _mm_set1_epi32(int(id));
    for (; i + 8 <= n; i += 8) {
      const __m128i a = _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), key);
      const __m128i b = _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 4)), key);
      const int m = _mm_movemask_ps(_mm_castsi128_ps(a)) | (_mm_movemask_ps(_mm_castsi128_ps(b)) << 4);
      if (m)
        return i + __builtin_ctz(unsigned(m));
    }
#endif
    for (; i < n; ++i)
      if (p[i] == id)
        return i;
    return n;
  }

  int RemoveAt(TChunk* c, int within, int index)
  {
    const quint32 id = IdsOf(c)[within];
    EraseEntry(c, size_t(within));
    fWhere[id] = nullptr;
    --fCount;
    const size_t pos = size_t(Pos(c));
    if (c->N == 0) {
      Drop(c);
      Erased(pos);
    } else if (c->N < fMin && pos + 1 < fChunks.size() && c->N + fChunks[pos + 1]->N <= fMax / 2) {
      MergeNext(pos);
    } else {
      if (within == c->N)  // the chunk's last entry went
        SetLast(c);
      Add(int(pos), -1);
    }
    return index;
  }

  // before(id) is true for a prefix of the order; answers its length.
  template <class Before> int Bound(Before&& before) const
  {
    size_t lo = 0, hi = fChunks.size();
    while (lo < hi) {
      const size_t mid = (lo + hi) / 2;
      if (before(fLast[mid]))
        lo = mid + 1;
      else
        hi = mid;
    }
    if (lo == fChunks.size())
      return fCount;
    const TChunk* c = fChunks[lo];
    const quint32* ids = IdsOf(c);
    const quint32* it = std::partition_point(ids, ids + c->N, [&](quint32 id) { return before(id); });
    return Prefix(Pos(c)) + int(it - ids);
  }

  void SetWhere(quint32 id, TChunk* c)
  {
    if (id >= fWhere.size())
      fWhere.resize(std::max<size_t>(size_t(id) + 1, fWhere.size() * 2), nullptr);
    fWhere[id] = c;
  }
  // Moves entries [from, from + k) of a to the end of b.
  void Append(TChunk* b, const TChunk* a, size_t from, size_t k) const
  {
    const size_t n = size_t(b->N);
    std::memcpy(IdsOf(b) + n, IdsOf(a) + from, k * sizeof(quint32));
    if (fW)
      std::memcpy(KeysOf(b) + n * fW, KeysOf(a) + from * fW, k * fW * sizeof(quint64));
    if (fMasks)
      std::memcpy(MasksOf(b) + n, MasksOf(a) + from, k);
    b->N = int(n + k);
  }
  void Split(size_t ci)
  {
    TChunk* c = fChunks[ci];
    TChunk* n = New();
    const size_t half = size_t(c->N) / 2;
    Append(n, c, half, size_t(c->N) - half);
    c->N = int(half);
    const quint32* ids = IdsOf(n);
    for (int i = 0; i < n->N; ++i)
      fWhere[ids[i]] = n;
    fChunks.insert(fChunks.begin() + long(ci) + 1, n);
    fSlotAt.insert(fSlotAt.begin() + long(ci) + 1, n->Slot);
    fSizes[ci] = c->N;
    fSizes.insert(fSizes.begin() + long(ci) + 1, n->N);
    fLast.insert(fLast.begin() + long(ci) + 1, 0);
    fLastKeys.insert(fLastKeys.begin() + long((ci + 1) * fW), fW, 0);
    if (fMasks)
      fLastMask.insert(fLastMask.begin() + long(ci) + 1, 0);
    Moved(ci + 1);
    SetLast(c);
    SetLast(n);
  }
  void MergeNext(size_t ci)
  {
    TChunk* c = fChunks[ci];
    TChunk* n = fChunks[ci + 1];
    const quint32* ids = IdsOf(n);
    for (int i = 0; i < n->N; ++i)
      fWhere[ids[i]] = c;
    Append(c, n, 0, size_t(n->N));
    Drop(n);
    fSizes[ci] = c->N;
    Erased(ci + 1);
    SetLast(c);
  }
  // The chunk at pos is gone from the list (its slot already dropped).
  void Erased(size_t pos)
  {
    fChunks.erase(fChunks.begin() + long(pos));
    fSlotAt.erase(fSlotAt.begin() + long(pos));
    fSizes.erase(fSizes.begin() + long(pos));
    fLast.erase(fLast.begin() + long(pos));
    fLastKeys.erase(fLastKeys.begin() + long(pos * fW), fLastKeys.begin() + long((pos + 1) * fW));
    if (fMasks)
      fLastMask.erase(fLastMask.begin() + long(pos));
    Moved(pos);
  }
  // Chunks from pos on changed places: their positions and the Fenwick tree
  // follow from the small per-position arrays (no chunk is read).
  void Moved(size_t pos)
  {
    for (size_t p = pos; p < fSlotAt.size(); ++p)
      fPosOf[fSlotAt[p]] = int(p);
    Fenwick();
  }
  void Fenwick()
  {
    const size_t n = (fChunks.size() + kBlock - 1) / kBlock;
    fBlockTree.assign(n + 1, 0);
    for (size_t p = 0; p < fChunks.size(); ++p)
      fBlockTree[p / kBlock + 1] += fSizes[p];
    for (size_t i = 1; i <= n; ++i) {
      const size_t j = i + (i & (~i + 1));
      if (j <= n)
        fBlockTree[j] += fBlockTree[i];
    }
  }
  // All positions, sizes, last entries and the Fenwick tree from the chunks.
  void Renumber()
  {
    const size_t n = fChunks.size();
    fSlotAt.resize(n);
    fSizes.assign(n + kBlock, 0);
    fLast.resize(n);
    fLastKeys.resize(n * fW);
    if (fMasks)
      fLastMask.resize(n);
    for (size_t i = 0; i < n; ++i) {
      TChunk* c = fChunks[i];
      fSlotAt[i] = c->Slot;
      fPosOf[c->Slot] = int(i);
      fSizes[i] = c->N;
      SetLast(c);
    }
    Fenwick();
  }
  void Add(int pos, int delta)
  {
    fSizes[size_t(pos)] = static_cast<quint16>(fSizes[size_t(pos)] + delta);
    for (size_t i = size_t(pos) / kBlock + 1; i < fBlockTree.size(); i += i & (~i + 1))
      fBlockTree[i] += delta;
  }
  // Sum of the sizes of chunks before pos: the blocks before its own from
  // the tree (a small array, kept in cache), then the sizes in its block.
  int Prefix(int pos) const
  {
    const size_t b = size_t(pos) / kBlock;
    int s = 0;
    for (size_t i = b; i > 0; i -= i & (~i + 1))
      s += fBlockTree[i];
    const quint16* z = fSizes.data() + b * kBlock;
    const int k = pos - int(b * kBlock);
#if defined(__SSE2__)
    // The block's sizes below pos, masked and added in two loads (the
    // sizes keep kBlock zeros past the last chunk, so the loads stay inside).
    static_assert(kBlock == 16);
    const __m128i want = _mm_set1_epi16(short(k));
    const __m128i lo = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(z)),
                                     _mm_cmpgt_epi16(want, _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7)));
    const __m128i hi = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(z + 8)),
                                     _mm_cmpgt_epi16(want, _mm_setr_epi16(8, 9, 10, 11, 12, 13, 14, 15)));
    __m128i t = _mm_madd_epi16(_mm_add_epi16(lo, hi), _mm_set1_epi16(1));
    t = _mm_add_epi32(t, _mm_shuffle_epi32(t, _MM_SHUFFLE(1, 0, 3, 2)));
    t = _mm_add_epi32(t, _mm_shuffle_epi32(t, _MM_SHUFFLE(2, 3, 0, 1)));
    s += _mm_cvtsi128_si32(t);
#else
    for (int p = 0; p < k; ++p)
      s += z[p];
#endif
    return s;
  }
  // Chunk holding index; index becomes the offset inside it.
  int FindChunk(int& index) const
  {
    size_t b = 0;
    size_t step = 1;
    while (step * 2 < fBlockTree.size())
      step *= 2;
    for (; step > 0; step /= 2) {
      if (b + step < fBlockTree.size() && fBlockTree[b + step] <= index) {
        b += step;
        index -= fBlockTree[b];
      }
    }
    size_t pos = b * kBlock;
    while (pos + 1 < fChunks.size() && fSizes[pos] <= index) {
      index -= fSizes[pos];
      ++pos;
    }
    return int(pos);
  }

  std::vector<TChunk*> fChunks;
  std::vector<quint32> fLast;            // per chunk its last id: the chunk search stays in small arrays
  std::vector<quint64> fLastKeys;        // per chunk the keys of its last id
  std::vector<unsigned char> fLastMask;  // per chunk the mask of its last id (with masks)
  TKelKeyLayout fLayout;
  size_t fW = 0;
  int fMax = kMaxChunk;
  int fMin = kMinChunk;
  size_t fKeysOff = 0, fMasksOff = 0, fBlock = 0;
  bool fMasks = false;  // entries keep inexact masks
  // Per position the chunk's entry count (kBlock zeros follow the last), and
  // a Fenwick tree over the sums of kBlock positions: a prefix reads a few
  // words of a small tree and one line of sizes, an update writes one size
  // and the tree.
  static constexpr size_t kBlock = 16;
  std::vector<quint16> fSizes;
  std::vector<int> fBlockTree;
  // A chunk's position is kept by a number the chunk keeps while it lives,
  // so that a change of the list renumbers small arrays and reads no other
  // chunk: per slot the position, per position the slot.
  std::vector<int> fPosOf;
  std::vector<quint32> fSlotAt;
  std::vector<quint32> fFreeSlots;
  std::vector<TChunk*> fWhere;
  int fCount = 0;
  alignas(64) char fDummy[192] = {};  // what a row outside the order prefetches
};

}  // namespace Internal
