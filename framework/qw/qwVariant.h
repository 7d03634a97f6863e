#pragma once

// Variant helpers of the data layer.
//
// Four values stay distinct everywhere: Unassigned (an invalid QVariant),
// Null (a QVariant holding std::nullptr_t, see VarNull()), empty text and a
// single space. Text is never trimmed.

#include <QString>
#include <QVariant>

// The Null value; VarIsNull recognises only this form.
QVariant VarNull();
// The Unassigned value (an invalid QVariant).
inline QVariant VarUnassigned() { return QVariant(); }

// True only for Null (not for Unassigned, not for empty text).
bool VarIsNull(const QVariant& v);
// True only for Unassigned.
bool VarIsEmpty(const QVariant& v);
// No value at all: Unassigned or Null.
bool VarIsClear(const QVariant& v);
// A numeric type (integers, floating point); bool is not numeric.
bool VarIsNumeric(const QVariant& v);
// Text types (QString, QChar, QByteArray).
bool VarIsText(const QVariant& v);

// Text of a value: Unassigned and Null give "", bool gives "True"/"False",
// doubles the shortest exact form, text unchanged.
QString VarToStr(const QVariant& v);
// Text of a value as a grid shows it: a floating-point number rounded to
// decimals places (trailing zeros dropped) or, with decimals < 0, to 15
// significant digits, so that a sum's binary noise (0.35000000000000003)
// does not show; anything else as VarToStr.
QString VarToDisplayStr(const QVariant& v, int decimals = -1);
// Text of a value, or def when it is Unassigned or Null.
QString VarToStrDef(const QVariant& v, const QString& def);
// Number of a value; def when clear or not convertible.
double VarToDouble(const QVariant& v, double def = 0.0);
qint64 VarToInt64(const QVariant& v, qint64 def = 0);

// Equality of the data-set package: Unassigned and Null are equal to each
// other (both "no value") and to nothing else; numbers compare by value
// across integer and floating types; text compares exactly; bools only with
// bools; other types by QVariant equality.
bool VarEqual(const QVariant& a, const QVariant& b);

// Total order for sorting: clear values first (Unassigned before Null), then
// bool, numbers (by value), text (ordinal, case-sensitive), dates and times,
// others. Answers <0, 0, >0.
int VarCompare(const QVariant& a, const QVariant& b);
// The same with text compared without regard to case.
int VarCompareText(const QVariant& a, const QVariant& b, bool caseInsensitive);

// Hash consistent with VarEqual (numbers that are equal hash equal).
size_t VarHash(const QVariant& v, size_t seed = 0);
