#pragma once

// Bisection over a sorted sequence of count elements that holds each key once.
// compare(i) orders element i against the probe: negative when the element
// comes before it, positive after, zero for the match. True when an element
// matches, index being that element; else index is where the probe belongs.
template <class Compare> bool BisectSorted(int count, Compare&& compare, int& index)
{
  int lo = 0, hi = count - 1;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    const int c = compare(mid);
    if (c < 0) {
      lo = mid + 1;
    } else if (c > 0) {
      hi = mid - 1;
    } else {
      index = mid;
      return true;
    }
  }
  index = lo;
  return false;
}
