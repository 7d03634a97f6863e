#pragma once

// Value rules shared by the evaluator and the built-in functions.

#include "qwExpression.h"
#include "qwVariant.h"

#include <QHash>

namespace Internal {

// A number read from a value: integers stay 64-bit, everything else double.
struct TExprNum
{
  bool IsInt = true;
  qint64 I = 0;
  double D = 0.0;
  double AsDouble() const { return IsInt ? double(I) : D; }
};

// No value: Unassigned or Null (the rule of VarIsClear, inline for the
// evaluator's inner loop).
Q_ALWAYS_INLINE bool ExprIsClear(const QVariant& v) { return !v.isValid() || v.typeId() == QMetaType::Nullptr; }

// The same from a type id already read (invalid gives UnknownType).
constexpr bool ExprIsClearType(int type) { return type == QMetaType::UnknownType || type == QMetaType::Nullptr; }

// The one Null value handed out, so results need no fresh construction.
const QVariant& ExprNull();

// Reads a number; text that holds a number counts, bool does not.
bool ExprReadNumber(const QVariant& v, TExprNum& n);
bool ExprReadNumberT(const QVariant& v, int type, TExprNum& n);
QVariant ExprNumValue(const TExprNum& n);

// Truth of a condition.
enum TExprTruth
{
  etFalse,
  etTrue,
  etUnknown /* Null */,
  etInvalid /* not a condition */
};
TExprTruth ExprTruth(const QVariant& v);

// -1, 0, 1; etIncomparable when the two cannot be compared.
constexpr int etIncomparable = 2;
int ExprCompare(const QVariant& a, const QVariant& b);
int ExprCompareT(const QVariant& a, int ta, const QVariant& b, int tb);

bool ExprSubtract(const TExprNum& a, const TExprNum& b, TExprNum& r);

// DecimalRoundDbl half away from zero, with the same result; a value that
// already has no more than `decimals` places (the usual stored price or
// amount) is answered without the decimal conversion.
double ExprRoundPlaces(double value, int decimals);

// Thrown by functions for a row they cannot answer; the row gets Null.
struct TExprRowFailure
{
};

}  // namespace Internal

struct TKelExpressionLibrary::Entry
{
  QString Name;
  int Min = 0;
  int Max = 0;
  TKelExprFunction Fn;
  TKelExprBinder Binder;
};

struct TKelExpressionLibrary::Data
{
  QHash<QString, Entry> Functions;  // by upper-case name
  QList<std::shared_ptr<IExpressionLibrary>> Libraries;
  std::function<QDateTime()> Clock;
  TFirmTypeText FirmText;
  TUserTypeText UserText;
};
