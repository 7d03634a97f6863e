#pragma once

// The table's key index: an open-addressing hash of row ids by key, in
// memory mapped once it is large. Not for use outside qwData*.cpp and tests.

#include "qwDataCells_p.h"

#include <algorithm>
#include <limits>

namespace Internal {

// The key index's 32-bit hash of a combined VarHash: all 64 bits mixed in,
// so that integer keys in strides (multiples of 1000, ids in the high word)
// do not pile up in one run of slots.
inline quint32 KelKeyHash(size_t h)
{
  quint64 x = quint64(h);
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return quint32(x);
}

// Anonymous memory for large tables' arrays (defined in qwData.cpp): zero
// until written, in huge pages from 8 MB on, so that reads spread over the
// whole array do not miss the TLB on nearly every one. Raises
// std::bad_alloc.
void* KelMapMemory(size_t bytes);
void KelUnmapMemory(void* p, size_t bytes);
constexpr size_t kKelMapFrom = size_t(8) << 20;

// std::allocator, but arrays of kKelMapFrom bytes or more are mapped.
template <class T> struct TKelBigAlloc
{
  using value_type = T;
  TKelBigAlloc() = default;
  template <class U> TKelBigAlloc(const TKelBigAlloc<U>&) noexcept {}
  T* allocate(size_t n)
  {
    if (n * sizeof(T) >= kKelMapFrom)
      return static_cast<T*>(KelMapMemory(n * sizeof(T)));
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, size_t n) noexcept
  {
    if (n * sizeof(T) >= kKelMapFrom)
      KelUnmapMemory(p, n * sizeof(T));
    else
      std::allocator<T>().deallocate(p, n);
  }
  template <class U> bool operator==(const TKelBigAlloc<U>&) const noexcept { return true; }
  template <class U> bool operator!=(const TKelBigAlloc<U>&) const noexcept { return false; }
};

// Open-addressing hash of row ids by key; hashes and equality come from the
// caller so that lookups compare against the row storage without copying keys.
//
// Beside it, a window of integer keys read directly: for every key in
// [fBase, fBase + window size) the row of that integer key, or kEmpty when
// no integer key holds it (a key of another type equal to it may still be in
// the hash). Keys that run in sequence (row numbers, order numbers) are
// found by one read of a small array instead of a slot of the far larger
// hash, which a table of 10^6 rows keeps out of the processor's cache; the
// hash stays the index, the window only answers the integer keys it holds.
class TKelKeyIndex
{
public:
  static constexpr quint32 kEmpty = 0xFFFFFFFFu;
  static constexpr quint32 kTomb = 0xFFFFFFFEu;

  void Clear()
  {
    fSlots.assign(fSlots.size(), TSlot{kEmpty, 0, 0});
    fDirect.assign(fDirect.size(), kEmpty);
    fUsed = fLive = 0;
    ++fVersion;
  }
  int Count() const { return int(fLive); }
  // Changes with every entry added or removed: a lookup's answer holds as
  // long as the version does.
  quint64 Version() const { return fVersion; }

  template <class Eq> quint32 Find(quint32 h, Eq&& eq) const
  {
    if (fSlots.empty())
      return kInvalidRowId;
    h &= kHashMask;
    const size_t mask = fSlots.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      const TSlot& s = fSlots[i];
      if (s.Id == kEmpty)
        return kInvalidRowId;
      if (s.Id != kTomb && (s.Hash & kHashMask) == h && eq(s.Id))
        return s.Id;
    }
  }
  // Find for a key of one integer column (KelIntKey): a slot that holds its
  // key inline answers without reading the row.
  template <class Eq> quint32 FindInt(quint32 h, qint64 key, quint32 except, Eq&& eq) const
  {
    if (fSlots.empty())
      return kInvalidRowId;
    if (const quint32 d = Direct(key); d != kEmpty && d != except)
      return d;
    h &= kHashMask;
    const size_t mask = fSlots.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      const TSlot& s = fSlots[i];
      if (s.Id == kEmpty)
        return kInvalidRowId;
      if (s.Id != kTomb && (s.Hash & kHashMask) == h &&
          ((s.Hash & kIntBit) ? s.Int == key && s.Id != except : eq(s.Id)))
        return s.Id;
    }
  }
  // FindInt with no row to compare: a slot of the hash that does not hold
  // its key inline answers none (the caller then takes the full path).
  __attribute__((always_inline)) quint32 FindIntInline(quint32 h, qint64 key) const
  {
    const quint64 at = quint64(key) - quint64(fBase);
    if (at < fDirect.size()) {
      const quint32 d = fDirect[at];
      return d == kEmpty ? kInvalidRowId : d;  // none, or a key of another type: the full path tells
    }
    const size_t size = fSlots.size();
    if (size == 0)
      return kInvalidRowId;
    h &= kHashMask;
    const TSlot* const table = fSlots.data();
    for (size_t i = h & (size - 1);; i = (i + 1) & (size - 1)) {
      const TSlot& s = table[i];
      if (s.Id == kEmpty)
        return kInvalidRowId;
      if (s.Id != kTomb && (s.Hash & kHashMask) == h) {
        if (!(s.Hash & kIntBit))
          return kInvalidRowId;
        if (s.Int == key)
          return s.Id;
      }
    }
  }
  // intKey: the row's key is one integer column holding key.
  void Insert(quint32 h, quint32 id, bool intKey = false, qint64 key = 0)
  {
    if ((fUsed + 1) * 2 > fSlots.size())
      Grow();
    Place(h, id, intKey, key);
    if (intKey) {
      if (const quint64 at = quint64(key) - quint64(fBase); at < fDirect.size())
        fDirect[at] = id;
      else
        Widen(key);
    }
  }
  // Reads the home slot of hash h (its row id word), so that a lookup that
  // follows finds it loaded; the caller keeps the answer from being dropped.
  quint32 Touch(quint32 h) const { return fSlots.empty() ? 0 : fSlots[(h & kHashMask) & (fSlots.size() - 1)].Id; }
  // The same for an integer key: its word of the window when it has one.
  quint32 TouchInt(quint32 h, qint64 key) const
  {
    const quint64 at = quint64(key) - quint64(fBase);
    return at < fDirect.size() ? fDirect[at] : Touch(h);
  }
  void Prefetch(quint32 h) const
  {
    if (!fSlots.empty())
      __builtin_prefetch(fSlots.data() + ((h & kHashMask) & (fSlots.size() - 1)));
  }
  bool Remove(quint32 h, quint32 id)
  {
    if (fSlots.empty())
      return false;
    const size_t mask = fSlots.size() - 1;
    for (size_t i = (h & kHashMask) & mask;; i = (i + 1) & mask) {
      TSlot& s = fSlots[i];
      if (s.Id == kEmpty)
        return false;
      if (s.Id == id) {
        if (s.Hash & kIntBit)
          if (const quint64 at = quint64(s.Int) - quint64(fBase); at < fDirect.size() && fDirect[at] == id)
            fDirect[at] = kEmpty;
        s.Id = kTomb;
        --fLive;
        ++fVersion;
        return true;
      }
    }
  }

private:
  static constexpr quint32 kIntBit = 0x80000000u;  // in Hash: Int holds the row's key
  static constexpr quint32 kHashMask = 0x7FFFFFFFu;
  struct TSlot
  {
    quint32 Id;
    quint32 Hash;
    qint64 Int;
  };
  // The window's row of an integer key; kEmpty outside it or when no integer key holds it.
  quint32 Direct(qint64 key) const
  {
    const quint64 at = quint64(key) - quint64(fBase);
    return at < fDirect.size() ? fDirect[at] : kEmpty;
  }
  // The entry into the hash alone.
  void Place(quint32 h, quint32 id, bool intKey, qint64 key)
  {
    h &= kHashMask;
    const size_t mask = fSlots.size() - 1;
    size_t i = h & mask;
    while (fSlots[i].Id != kEmpty && fSlots[i].Id != kTomb)
      i = (i + 1) & mask;
    if (fSlots[i].Id == kEmpty)
      ++fUsed;
    fSlots[i] = TSlot{id, h | (intKey ? kIntBit : 0u), intKey ? key : 0};
    ++fLive;
    ++fVersion;
  }
  // An integer key outside the window: the window is laid again over the
  // keys from the lowest to the highest of it and key, at least twice as
  // wide (so that keys in sequence lay it a few times only), when that
  // takes at most kWindowPerKey words per key held; else the key is left to
  // the hash.
  static constexpr size_t kWindowPerKey = 4;
  void Widen(qint64 key)
  {
    using TWide = __int128;  // the bounds of keys near either end of the range
    const bool down = !fDirect.empty() && key < fBase;
    const TWide lo = fDirect.empty() ? key : std::min(fBase, key);
    const TWide hi = fDirect.empty() ? key : std::max(TWide(fBase) + TWide(fDirect.size()) - 1, TWide(key));
    const size_t limit = std::max<size_t>(64, fLive * kWindowPerKey);
    if (hi - lo >= TWide(limit))
      return;
    const size_t size = std::min(limit, std::max({size_t(hi - lo) + 1, fDirect.size() * 2, size_t(64)}));
    // Room on the side it grows to, within the range of keys.
    TWide base = down ? hi - TWide(size) + 1 : lo;
    base = std::max(base, TWide(std::numeric_limits<qint64>::min()));
    base = std::min(base, TWide(std::numeric_limits<qint64>::max()) - TWide(size) + 1);
    fBase = qint64(base);
    fDirect.assign(size, kEmpty);
    for (const TSlot& s : fSlots)
      if (s.Id != kEmpty && s.Id != kTomb && (s.Hash & kIntBit))
        if (const quint64 at = quint64(s.Int) - quint64(fBase); at < fDirect.size())
          fDirect[at] = s.Id;
  }
  void Grow()
  {
    std::vector<TSlot, TKelBigAlloc<TSlot>> old;
    old.swap(fSlots);
    size_t cap = 16;
    while (cap < (fLive + 1) * 4)
      cap *= 2;
    fSlots.assign(cap, TSlot{kEmpty, 0, 0});
    fUsed = fLive = 0;
    // The same entries: the window stays as it is.
    for (const TSlot& s : old)
      if (s.Id != kEmpty && s.Id != kTomb)
        Place(s.Hash, s.Id, s.Hash & kIntBit, s.Int);
  }
  std::vector<TSlot, TKelBigAlloc<TSlot>> fSlots;
  std::vector<quint32, TKelBigAlloc<quint32>> fDirect;  // the window (see above)
  qint64 fBase = 0;
  size_t fUsed = 0;  // live + tombstones
  size_t fLive = 0;
  quint64 fVersion = 0;
};

}  // namespace Internal
