#pragma once

// Writes over a stored cell that are no change by the value rules (signed zero and NaN over NaN are none, the
// same value under another type is one), shared by the data layer's watched and quiet write paths so both tell
// "same" and "changed" from one list. A stored Null is VarNull(); an unassigned written value leaves the cell.

#include "qwVariant.h"

#include <QString>
#include <QVariant>

#include <limits>
#include <vector>

struct TSameValueCase
{
  const char* name;
  QVariant stored, written;
  bool changed;
};

inline const std::vector<TSameValueCase>& SameValueCases()
{
  static const std::vector<TSameValueCase> cases = [] {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double otherNan = -nan;
    return std::vector<TSameValueCase>{
        {"double same", 1.25, 1.25, false},
        {"double other", 1.25, 2.5, true},
        {"minus zero over zero", 0.0, -0.0, false},
        {"zero over minus zero", -0.0, 0.0, false},
        {"nan over nan", nan, nan, false},
        {"nan over nan of other sign", nan, otherNan, false},
        {"nan over number", 1.0, nan, true},
        {"int same", 7, 7, false},
        {"int other", 7, -7, true},
        {"double over equal int", 7, 7.0, true},
        {"int over equal double", 7.0, 7, true},
        {"longlong over equal int", 7, qlonglong(7), true},
        {"longlong differing in the high word", qlonglong(1) << 40, (qlonglong(1) << 40) + (qlonglong(1) << 33), true},
        {"longlong differing in the low word", qlonglong(5) << 40, (qlonglong(5) << 40) + 1, true},
        {"bool other", true, false, true},
        {"bool same", false, false, false},
        {"null again", VarNull(), VarNull(), false},
        {"number over null", VarNull(), 3, true},
        {"null over number", 3, VarNull(), true},
        {"text same", QString("A"), QString("A"), false},
        {"text other", QString("A"), QString("B"), true},
        {"text over number", 1, QString("1"), true},
        {"unassigned leaves it", 2.5, QVariant(), false},
    };
  }();
  return cases;
}
