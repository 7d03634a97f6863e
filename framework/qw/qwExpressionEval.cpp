/*
 * Evaluates a compiled node tree against one row. The typed path passes small tagged values whose
 * Src may point into the program, the row or a caller's slot, and it hands kinds it does not
 * compute to the variant functions. Null travels upward as an ordinary result, while a failure
 * sets a flag shared by the whole walk, which the public methods turn into Null and record in
 * fLastFailed. Finish has to decode the constants before the typed path runs. A rule changed in
 * one path must be changed in the other, or the two stop agreeing.
 */
#include "qwExpression.h"

#include "qwConsts.h"
#include "qwExpression_p.h"
#include "qwVariant.h"

#include <cmath>
#include <cstring>
#include <new>

// Two evaluators of one compiled program: by variants (the reference, and
// the path of values the typed one does not handle) and typed.

namespace Internal {

namespace {

// Sets the caller's flag and returns Null so that the walk can go on. Nothing in the walk clears
// the flag, so one failed operand fails the whole expression, even where the operator above it
// yields an ordinary value.
QVariant Fail(bool& failed)
{
  failed = true;
  return ExprNull();
}

QVariant Arith(TOp op, const QVariant& a, const QVariant& b, bool& failed)
{
  // One type query per operand: each is a call into Qt.
  const int ta = a.typeId(), tb = b.typeId();
  // Null is tested before the operand types, so a Null operand gives Null even beside a value that
  // cannot be read as a number.
  if (ExprIsClearType(ta) || ExprIsClearType(tb))
    return ExprNull();
  // Two texts are joined before any number reading is tried: "1" + "2" gives "12". Text beside a
  // number goes on to be read as a number.
  if (op == TOp::Add && ExprIsTextType(ta) && ExprIsTextType(tb))
    return QVariant(VarToStr(a) + VarToStr(b));
  TExprNum x, y;
  if (!ExprReadNumberT(a, ta, x) || !ExprReadNumberT(b, tb, y))
    return Fail(failed);
  TExprNum r;
  switch (op) {
  case TOp::Add:
    // An integer sum that overflows is redone in doubles: 9223372036854775807 + 1 gives
    // 9.223372036854775808e18 instead of wrapping to a negative.
    if (x.IsInt && y.IsInt && !__builtin_add_overflow(x.I, y.I, &r.I))
      return QVariant(r.I);
    r.IsInt = false;
    r.D = x.AsDouble() + y.AsDouble();
    break;
  case TOp::Sub:
    if (!ExprSubtract(x, y, r))
      return Fail(failed);
    return ExprNumValue(r);
  case TOp::Mul:
    if (x.IsInt && y.IsInt && !__builtin_mul_overflow(x.I, y.I, &r.I))
      return QVariant(r.I);
    r.IsInt = false;
    r.D = x.AsDouble() * y.AsDouble();
    break;
  case TOp::Div:
    // Two integers divide as doubles too, so 7 / 2 is 3.5 and 6 / 2 is the double 3.0. A zero
    // divisor fails here, before an infinity or NaN can arise.
    if (y.AsDouble() == 0.0)
      return Fail(failed);
    r.IsInt = false;
    r.D = x.AsDouble() / y.AsDouble();
    break;
  case TOp::BitAnd: {
    // Bits of whole numbers only; a fraction is a type mismatch.
    auto whole = [](const TExprNum& n, qint64& out) {
      if (n.IsInt) {
        out = n.I;
        return true;
      }
      // The bound keeps the cast below inside qint64, which ends near 9.22e18; casting a double
      // outside that range is undefined. So 6.0 passes and 6.5 does not.
      if (!std::isfinite(n.D) || n.D != std::trunc(n.D) || std::fabs(n.D) > 9.0e18)
        return false;
      out = qint64(n.D);
      return true;
    };
    qint64 i, j;
    if (!whole(x, i) || !whole(y, j))
      return Fail(failed);
    return QVariant(qint64(i & j));
  }
  default:
    return Fail(failed);
  }
  // Sums, products and quotients of doubles can overflow or carry a NaN in from an operand; both
  // count as failures, not values.
  if (!std::isfinite(r.D))
    return Fail(failed);
  return QVariant(r.D);
}

QVariant Negation(const QVariant& a, bool& failed)
{
  if (ExprIsClear(a))
    return ExprNull();
  TExprNum x;
  if (!ExprReadNumber(a, x))
    return Fail(failed);
  // The smallest qint64 has no positive counterpart, so negating it as an integer would overflow.
  // It is negated as a double and gives 9223372036854775808.0.
  if (x.IsInt && x.I != std::numeric_limits<qint64>::min())
    return QVariant(-x.I);
  return QVariant(-x.AsDouble());
}

// Reads c by its sign: below, at or above zero. The default branch stands for Ge, and
// etIncomparable would be taken for an order here, so callers must rule it out first.
bool CompareHolds(TOp op, int c)
{
  switch (op) {
  case TOp::Eq:
    return c == 0;
  case TOp::Ne:
    return c != 0;
  case TOp::Lt:
    return c < 0;
  case TOp::Gt:
    return c > 0;
  case TOp::Le:
    return c <= 0;
  default:
    return c >= 0;
  }
}

QVariant Comparison(TOp op, const QVariant& a, const QVariant& b, bool& failed)
{
  const int ta = a.typeId(), tb = b.typeId();
  if (ExprIsClearType(ta) || ExprIsClearType(tb))
    return ExprNull();
  const int c = ExprCompareT(a, ta, b, tb);
  if (c == etIncomparable)
    return Fail(failed);
  return QVariant(CompareHolds(op, c));
}

}  // namespace

// Evaluates the arguments left to right and calls the function, turning an exception from either
// into a failure. An argument that fails only sets the flag: the function still runs, with the
// Null that the argument produced.
QVariant TExprProgram::EvalCall(const TExprNode& node, const TKelExprRow& row, bool& failed) const
{
  const TExprCallData& call = Calls[size_t(node.Index)];
  QVariantList local;
  QVariantList* args = &local;
  // The argument list kept with the call is reused from one evaluation to the next. If the same
  // call is entered again while its list is in use, say by a function that evaluates this
  // expression itself, the inner run takes the local list and leaves the outer arguments intact.
  const bool own = !call.Busy;
  if (own) {
    args = &call.Buffer;
    call.Busy = true;
  }
  QVariant result;
  try {
    // Without NeedsArgs the arguments are not evaluated at all, so a failure inside them does not
    // show.
    if (call.NeedsArgs) {
      args->resize(qsizetype(call.Args.size()));
      for (size_t i = 0; i < call.Args.size(); ++i)
        (*args)[qsizetype(i)] = Eval(call.Args[i], row, failed);
    } else {
      args->clear();
    }
    result = call.Fn(*args, &row);
  } catch (...) {
    failed = true;
    result = ExprNull();
  }
  // Also reached after an exception, since the catch above ends it; otherwise the list would stay
  // marked as taken for good.
  if (own)
    call.Busy = false;
  if (!result.isValid())
    result = ExprNull();
  return result;
}

// Takes the key from a field of the current row and searches the other table by its key column. A
// Null key is not searched for. False means nothing was found, which the callers turn into Null
// without marking a failure.
bool TExprProgram::EvalLookup(const TExprNode& node, const TKelExprRow& row, TSlot& key, QVariant& result) const
{
  const TExprLookupData& l = Lookups[size_t(node.Index)];
  const QVariant* k = row.PointerTo(l.Own);
  // When the row cannot expose the stored variant, a copy is made in the caller's slot so that the
  // pointer has something to refer to.
  if (!k)
    k = &key.Make([&] { return row.FieldValue(l.Own); });
  return !ExprIsClear(*k) && l.Table->FindByKey(*k, l.Result, result);
}

// Evaluates node n and its operands by variants, returning the value itself. Null and failure both
// come back as Null; the flag alone tells them apart.
QVariant TExprProgram::Eval(int n, const TKelExprRow& row, bool& failed) const
{
  const TExprNode& node = Nodes[size_t(n)];
  switch (node.Op) {
  case TOp::Const:
    return node.Value;
  case TOp::Field:
    return row.FieldValue(node.Index);
  case TOp::Neg: {
    TSlot t;
    return Negation(EvalRef(node.A, row, t, failed), failed);
  }
  case TOp::Not: {
    TSlot t;
    const TExprTruth a = ExprTruth(EvalRef(node.A, row, t, failed));
    if (a == etInvalid)
      return Fail(failed);
    return a == etUnknown ? ExprNull() : QVariant(a == etFalse);
  }
  case TOp::Add:
  case TOp::Sub:
  case TOp::Mul:
  case TOp::Div:
  case TOp::BitAnd: {
    // Each operand needs its own slot, because the reference obtained for it may point into that
    // slot; with a shared one, evaluating b could overwrite a.
    TSlot t1, t2;
    const QVariant& a = EvalRef(node.A, row, t1, failed);
    const QVariant& b = EvalRef(node.B, row, t2, failed);
    return Arith(node.Op, a, b, failed);
  }
  case TOp::Eq:
  case TOp::Ne:
  case TOp::Lt:
  case TOp::Gt:
  case TOp::Le:
  case TOp::Ge: {
    TSlot t1, t2;
    const QVariant& a = EvalRef(node.A, row, t1, failed);
    const QVariant& b = EvalRef(node.B, row, t2, failed);
    return Comparison(node.Op, a, b, failed);
  }
  case TOp::Concat: {
    TSlot t1, t2;
    const QVariant& a = EvalRef(node.A, row, t1, failed);
    const QVariant& b = EvalRef(node.B, row, t2, failed);
    // The choice depends on the values of this row, not on declared types. True || Null is true
    // and false || Null is Null, while a bool beside text, or two Nulls, goes to the text rule
    // below.
    const bool ba = a.typeId() == QMetaType::Bool, bb = b.typeId() == QMetaType::Bool;
    // Between conditions "||" is the logical or (the configuration writes
    // "(NUMBIDS > 0) || (NUMOFFERS > 0)" for a Boolean column); between
    // anything else it joins text.
    if ((ba || bb) && (ba || ExprIsClear(a)) && (bb || ExprIsClear(b))) {
      const TExprTruth x = ExprTruth(a), y = ExprTruth(b);
      if (x == etTrue || y == etTrue)
        return QVariant(true);
      if (x == etUnknown || y == etUnknown)
        return ExprNull();
      return QVariant(false);
    }
    if (ExprIsClear(a) || ExprIsClear(b))
      return ExprNull();
    return QVariant(VarToStr(a) + VarToStr(b));
  }
  case TOp::And:
  case TOp::Or: {
    // Three-valued: a false left side of "and" (true of "or") decides
    // without evaluating the right side.
    const TExprTruth decisive = node.Op == TOp::And ? etFalse : etTrue;
    TSlot t1, t2;
    const TExprTruth x = ExprTruth(EvalRef(node.A, row, t1, failed));
    if (x == etInvalid)
      return Fail(failed);
    // Settled on the left side alone, so a failure or a costly call on the right is never met:
    // false and (1 / 0) is false.
    if (x == decisive)
      return QVariant(x == etTrue);
    const TExprTruth y = ExprTruth(EvalRef(node.B, row, t2, failed));
    if (y == etInvalid)
      return Fail(failed);
    // A decisive right side outweighs a Null left one: Null and false is false, Null or true is
    // true.
    if (y == decisive)
      return QVariant(y == etTrue);
    if (x == etUnknown || y == etUnknown)
      return ExprNull();
    return QVariant(x == etTrue);
  }
  case TOp::Iif: {
    TSlot t;
    const TExprTruth c = ExprTruth(EvalRef(node.A, row, t, failed));
    if (c == etInvalid)
      return Fail(failed);
    // A Null condition does not hold.
    return Eval(c == etTrue ? node.B : node.C, row, failed);
  }
  case TOp::Call:
    return EvalCall(node, row, failed);
  case TOp::Lookup: {
    TSlot k;
    QVariant result;
    // A row that is found but holds an unassigned value counts as Null too, so no invalid variant
    // leaves this case.
    if (!EvalLookup(node, row, k, result) || !result.isValid())
      return ExprNull();
    return result;
  }
  }
  return Fail(failed);
}

// ---------------------------------------------------------------------------
// Typed evaluation. Null, bools, integers, doubles and text compared as text
// are handled here without a QVariant per node; what it does not handle
// itself (text read as a number, dates, other stored types, calls, "||")
// goes through the variant rules above, so both paths give the same value
// and fail on the same rows.

namespace {

// Describes v without owning it: Src keeps its address, so v must outlive o. Text is later read
// through Src instead of being copied, int widens to 64 bits, and types not listed, such as dates,
// become Other for the variant rules.
Q_ALWAYS_INLINE void Decode(const QVariant& v, TExprVal& o)
{
  o.Src = &v;
  // The type read from the variant's header inline (QVariant::typeId() is
  // a call).
  switch (v.data_ptr().typeId()) {
  case QMetaType::UnknownType:
  case QMetaType::Nullptr:
    o.K = TExprVal::Null;
    return;
  case QMetaType::Bool:
    o.K = TExprVal::Bool;
    o.B = *static_cast<const bool*>(v.constData());
    return;
  case QMetaType::Int:
    o.K = TExprVal::Int;
    o.I = *static_cast<const int*>(v.constData());
    return;
  case QMetaType::LongLong:
    o.K = TExprVal::Int;
    o.I = *static_cast<const qlonglong*>(v.constData());
    return;
  case QMetaType::Double:
    o.K = TExprVal::Dbl;
    o.D = *static_cast<const double*>(v.constData());
    return;
  case QMetaType::QString:
    o.K = TExprVal::Str;
    return;
  default:
    o.K = TExprVal::Other;
    return;
  }
}

// This setter and the ones below clear Src, because a conversion back to a variant prefers Src
// over the held number and would otherwise return an outdated value.
Q_ALWAYS_INLINE void SetNull(TExprVal& o)
{
  o.K = TExprVal::Null;
  o.Src = nullptr;
}

Q_ALWAYS_INLINE void SetBool(TExprVal& o, bool b)
{
  o.K = TExprVal::Bool;
  o.B = b;
  o.Src = nullptr;
}

Q_ALWAYS_INLINE void SetInt(TExprVal& o, qint64 i)
{
  o.K = TExprVal::Int;
  o.I = i;
  o.Src = nullptr;
}

Q_ALWAYS_INLINE void SetDbl(TExprVal& o, double d)
{
  o.K = TExprVal::Dbl;
  o.D = d;
  o.Src = nullptr;
}

Q_ALWAYS_INLINE void SetFailed(TExprVal& o, bool& failed)
{
  failed = true;
  SetNull(o);
}

Q_ALWAYS_INLINE bool IsNum(const TExprVal& v) { return v.K == TExprVal::Int || v.K == TExprVal::Dbl; }

// Reads D for anything but Int, so the caller must have made sure of a number. Integers beyond
// 2^53 are rounded: 9007199254740993 becomes 9007199254740992.0.
Q_ALWAYS_INLINE double AsDbl(const TExprVal& v) { return v.K == TExprVal::Int ? double(v.I) : v.D; }

// Requires kind Str. Decode is the one place that sets this kind, and it sets Src to the QString
// variant at the same time.
Q_ALWAYS_INLINE const QString& AsStr(const TExprVal& v) { return *static_cast<const QString*>(v.Src->constData()); }

// QString's ==, inline: the same UTF-16 units, without Qt's general compare.
Q_ALWAYS_INLINE bool SameText(const QString& a, const QString& b)
{
  const qsizetype n = a.size();
  // Testing n == 0 first settles two empty strings without handing their data pointers to memcmp.
  return n == b.size() && (n == 0 || std::memcmp(a.constData(), b.constData(), size_t(n) * sizeof(QChar)) == 0);
}

// The value as a QVariant for the variant rules: the held one, or one made
// in `tmp`.
const QVariant& AsVariant(const TExprVal& v, QVariant& tmp)
{
  // Has to come before the Src test: an unassigned variant decodes as Null with Src still set, and
  // the variant rules should get the one Null form.
  if (v.K == TExprVal::Null)
    return ExprNull();
  if (v.Src)
    return *v.Src;
  // Str and Other carry a Src, so only computed bools, integers and doubles get this far. The
  // returned reference is then to tmp, which must outlive its use.
  switch (v.K) {
  case TExprVal::Bool:
    tmp = QVariant(v.B);
    break;
  case TExprVal::Int:
    tmp = QVariant(v.I);
    break;
  default:
    tmp = QVariant(v.D);
    break;
  }
  return tmp;
}

// The result; a value that the evaluation copied into `slot` (a field read
// by copy, a call's result) is moved out rather than copied again.
QVariant ToVariant(const TExprVal& v, TExprProgram::TSlot& slot)
{
  if (v.K == TExprVal::Null)
    return ExprNull();
  // Only a variant lying in this slot may be emptied. Constants and fields reached by pointer
  // belong to the program or the row and are copied below, since moving them would spoil the next
  // evaluation.
  if (QVariant* own = slot.Owned(v.Src))
    return std::move(*own);
  if (v.Src)
    return *v.Src;
  switch (v.K) {
  case TExprVal::Bool:
    return QVariant(v.B);
  case TExprVal::Int:
    return QVariant(v.I);
  default:
    return QVariant(v.D);
  }
}

// KelExprCoerce of the value, without a QVariant first for the common
// cases: numbers into number columns, conditions, text into text.
QVariant CoerceT(const TExprVal& v, int dataType, int precision, TExprProgram::TSlot& slot)
{
  switch (v.K) {
  case TExprVal::Null:
    return ExprNull();
  case TExprVal::Int:
  case TExprVal::Dbl:
    switch (dataType) {
    case dtFloat:
    case dtCurrency:
    case dtBCD:
    case dtFixed:
    case dtPrice: {
      double d = AsDbl(v);
      // Computed results were checked already, but a field can hold an infinity or NaN and arrive
      // here unchanged. The column then gets Null without the evaluation counting as failed.
      if (!std::isfinite(d))
        return ExprNull();
      // A negative precision leaves the number unrounded; with 2, 3.14159 becomes 3.14.
      if (precision >= 0)
        d = ExprRoundPlaces(d, precision);
      return QVariant(d);
    }
    case dtBoolean:
      return QVariant(v.K == TExprVal::Int ? v.I != 0 : v.D != 0.0);
    default:
      break;
    }
    break;
  case TExprVal::Bool:
    if (dataType == dtBoolean)
      return QVariant(v.B);
    break;
  case TExprVal::Str:
    if (dataType == dtString || dataType == dtChar || dataType == dtMemo)
      return ToVariant(v, slot);
    break;
  default:
    break;
  }
  // Takes the remaining pairs, such as a number for a text column or text for a number column.
  // ToVariant may empty the slot that v refers to, so v must not be read after this.
  return KelExprCoerce(ToVariant(v, slot), dataType, precision);
}

Q_ALWAYS_INLINE TExprTruth TruthT(const TExprVal& v)
{
  switch (v.K) {
  case TExprVal::Null:
    return etUnknown;
  case TExprVal::Bool:
    return v.B ? etTrue : etFalse;
  case TExprVal::Int:
    return v.I != 0 ? etTrue : etFalse;
  case TExprVal::Dbl:
    return v.D != 0.0 ? etTrue : etFalse;
  default:
    // Only Str and Other remain, and both have Src set, so the dereference holds.
    return ExprTruth(*v.Src);
  }
}

// Expects a number and leaves out unset when it returns false. It must accept exactly what the
// lambda in Arith accepts, or "&" would fail on different rows in the two paths.
bool WholeT(const TExprVal& v, qint64& out)
{
  if (v.K == TExprVal::Int) {
    out = v.I;
    return true;
  }
  if (!std::isfinite(v.D) || v.D != std::trunc(v.D) || std::fabs(v.D) > 9.0e18)
    return false;
  out = qint64(v.D);
  return true;
}

// The variant rules for what the typed forms leave to them; out of line,
// so that the common cases keep a small frame.
Q_NEVER_INLINE void ArithByVariants(TOp op, const TExprVal& a, const TExprVal& b, TExprVal& out,
                                    TExprProgram::TSlot& slot, bool& failed)
{
  QVariant ta, tb;
  // Arith returns a temporary, so it is stored in the slot before Decode takes its address. The
  // locals ta and tb end here; the result does not refer to them.
  Decode(slot.Put(Arith(op, AsVariant(a, ta), AsVariant(b, tb), failed)), out);
}

Q_NEVER_INLINE int CompareByVariants(const TExprVal& a, const TExprVal& b)
{
  QVariant ta, tb;
  const QVariant& va = AsVariant(a, ta);
  const QVariant& vb = AsVariant(b, tb);
  return ExprCompareT(va, va.typeId(), vb, vb.typeId());
}

// Computes numbers directly and passes everything else to Arith. When the result is stored in the
// slot, out points into it, so the slot has to live as long as out is read.
void ArithT(TOp op, const TExprVal& a, const TExprVal& b, TExprVal& out, TExprProgram::TSlot& slot, bool& failed)
{
  if (a.K == TExprVal::Null || b.K == TExprVal::Null) {
    SetNull(out);
    return;
  }
  if (!IsNum(a) || !IsNum(b)) {
    // Text (joined, or read as a number), bools and other types.
    ArithByVariants(op, a, b, out, slot, failed);
    return;
  }
  const bool ints = a.K == TExprVal::Int && b.K == TExprVal::Int;
  qint64 i;
  double r;
  switch (op) {
  case TOp::Add:
    if (ints && !__builtin_add_overflow(a.I, b.I, &i))
      return SetInt(out, i);
    r = AsDbl(a) + AsDbl(b);
    break;
  case TOp::Sub:
    if (ints && !__builtin_sub_overflow(a.I, b.I, &i))
      return SetInt(out, i);
    r = AsDbl(a) - AsDbl(b);
    break;
  case TOp::Mul:
    // 4000000000 * 4000000000 is 1.6e19, beyond qint64, so the product is taken again in doubles.
    if (ints && !__builtin_mul_overflow(a.I, b.I, &i))
      return SetInt(out, i);
    r = AsDbl(a) * AsDbl(b);
    break;
  case TOp::Div:
    // Compared as a double, which catches integer 0, 0.0 and -0.0 with one test.
    if (AsDbl(b) == 0.0)
      return SetFailed(out, failed);
    r = AsDbl(a) / AsDbl(b);
    break;
  default: {  // BitAnd: bits of whole numbers only
    qint64 x, y;
    if (!WholeT(a, x) || !WholeT(b, y))
      return SetFailed(out, failed);
    return SetInt(out, x & y);
  }
  }
  // 1e308 * 10 reaches infinity and fails here, as it does in Arith.
  if (!std::isfinite(r))
    return SetFailed(out, failed);
  SetDbl(out, r);
}

// Reduces the operands to a three-way order and lets CompareHolds apply the operator. The branches
// depend on their order: the one that rejects a bool beside another kind must follow the one that
// accepts two bools.
void CompareT(TOp op, const TExprVal& a, const TExprVal& b, TExprVal& out, bool& failed)
{
  if (a.K == TExprVal::Null || b.K == TExprVal::Null)
    return SetNull(out);
  int c;
  if (a.K == TExprVal::Str && b.K == TExprVal::Str) {
    // Exact, case-sensitive; equality needs no order.
    if (op == TOp::Eq)
      return SetBool(out, SameText(AsStr(a), AsStr(b)));
    if (op == TOp::Ne)
      return SetBool(out, !SameText(AsStr(a), AsStr(b)));
    const int k = AsStr(a).compare(AsStr(b), Qt::CaseSensitive);
    c = k < 0 ? -1 : (k > 0 ? 1 : 0);
  } else if (a.K == TExprVal::Int && b.K == TExprVal::Int) {
    // Integers are compared as integers, because as doubles 9007199254740993 and 9007199254740992
    // would come out equal.
    c = a.I < b.I ? -1 : (b.I < a.I ? 1 : 0);
  } else if (IsNum(a) && IsNum(b)) {
    const double x = AsDbl(a), y = AsDbl(b);
    // Both x < y and y < x are false for NaN, so without this test it would pass as equal to any
    // number.
    if (std::isnan(x) || std::isnan(y))
      return SetFailed(out, failed);
    c = x < y ? -1 : (y < x ? 1 : 0);
  } else if (a.K == TExprVal::Bool && b.K == TExprVal::Bool) {
    // False sorts before true.
    c = a.B == b.B ? 0 : (a.B ? 1 : -1);
  } else if (a.K == TExprVal::Bool || b.K == TExprVal::Bool) {
    // A bool compares with bools only.
    return SetFailed(out, failed);
  } else {
    // What is left is text against a number, or a pair with at least one Other value such as a
    // date.
    c = CompareByVariants(a, b);
    if (c == etIncomparable)
      return SetFailed(out, failed);
  }
  SetBool(out, CompareHolds(op, c));
}

}  // namespace

// Reads constants and fields directly and calls EvalT for other nodes, which spares the commonest
// operands a function call. After it, out may refer to the program, to the row or to slot.
Q_ALWAYS_INLINE void TExprProgram::Operand(int n, const TKelExprRow& row, TExprVal& out, TSlot& slot,
                                           bool& failed) const
{
  const TExprNode& node = Nodes[size_t(n)];
  if (node.Op == TOp::Const) {
    out = node.Typed;
  } else if (node.Op == TOp::Field) {
    if (const QVariant* p = row.PointerTo(node.Index))
      Decode(*p, out);
    else
      Decode(slot.Make([&] { return row.FieldValue(node.Index); }), out);
  } else {
    EvalT(n, row, out, slot, failed);
  }
}

// Evaluates an operator node into out, using slot as storage when the result is a variant. The
// caller must keep slot alive, and not reuse it, while out is in use.
void TExprProgram::EvalT(int n, const TKelExprRow& row, TExprVal& out, TSlot& slot, bool& failed) const
{
  const TExprNode& node = Nodes[size_t(n)];
  switch (node.Op) {
  case TOp::Add:
  case TOp::Sub:
  case TOp::Mul:
  case TOp::Div:
  case TOp::BitAnd: {
    // The operands use local slots and the result the caller's. a and b may point into t1 and t2,
    // which end with this case, so nothing in out may refer to them.
    TSlot t1, t2;
    TExprVal a, b;
    Operand(node.A, row, a, t1, failed);
    Operand(node.B, row, b, t2, failed);
    ArithT(node.Op, a, b, out, slot, failed);
    return;
  }
  case TOp::Eq:
  case TOp::Ne:
  case TOp::Lt:
  case TOp::Gt:
  case TOp::Le:
  case TOp::Ge: {
    TSlot t1, t2;
    TExprVal a, b;
    Operand(node.A, row, a, t1, failed);
    Operand(node.B, row, b, t2, failed);
    CompareT(node.Op, a, b, out, failed);
    return;
  }
  // Only the chosen branch is evaluated, so a zero test can guard a division. That branch writes
  // to the caller's slot because its value is the result, while the condition keeps to the local
  // one.
  case TOp::Iif: {
    TSlot t;
    TExprVal c;
    Operand(node.A, row, c, t, failed);
    const TExprTruth x = TruthT(c);
    if (x == etInvalid)
      return SetFailed(out, failed);
    // A Null condition does not hold.
    Operand(x == etTrue ? node.B : node.C, row, out, slot, failed);
    return;
  }
  case TOp::Call:
    // EvalCall returns by value, so the result is kept in the slot for Src to point at.
    Decode(slot.Make([&] { return EvalCall(node, row, failed); }), out);
    return;
  case TOp::Lookup: {
    TSlot k;
    // An empty variant is made in the slot first, for the lookup to fill in place; the key goes to
    // a separate slot so that the two cannot overwrite each other.
    QVariant& r = slot.Make([] { return QVariant(); });
    if (EvalLookup(node, row, k, r))
      Decode(r, out);  // a found Null or Unassigned decodes as Null
    else
      SetNull(out);
    return;
  }
  default:
    EvalOther(node, n, row, out, slot, failed);
    return;
  }
}

// The operators met less often, out of line so that the common ones above
// keep a small frame.
Q_NEVER_INLINE void TExprProgram::EvalOther(const TExprNode& node, int n, const TKelExprRow& row, TExprVal& out,
                                            TSlot& slot, bool& failed) const
{
  switch (node.Op) {
  // Operand handles constants and fields before it gets here; these two cases give the same answer
  // if EvalT is called on such a node directly.
  case TOp::Const:
    out = node.Typed;
    return;
  case TOp::Field:
    if (const QVariant* p = row.PointerTo(node.Index))
      Decode(*p, out);
    else
      Decode(slot.Make([&] { return row.FieldValue(node.Index); }), out);
    return;
  case TOp::Neg: {
    TSlot t;
    TExprVal a;
    Operand(node.A, row, a, t, failed);
    switch (a.K) {
    case TExprVal::Null:
      return SetNull(out);
    case TExprVal::Int:
      if (a.I != std::numeric_limits<qint64>::min())
        return SetInt(out, -a.I);
      return SetDbl(out, -double(a.I));
    case TExprVal::Dbl:
      return SetDbl(out, -a.D);
    case TExprVal::Bool:
      return SetFailed(out, failed);
    default:
      // Only Str and Other get here, both with Src set. Negation reads them as a number or fails,
      // and its temporary result is kept in the slot.
      Decode(slot.Put(Negation(*a.Src, failed)), out);
      return;
    }
  }
  case TOp::Not: {
    TSlot t;
    TExprVal a;
    Operand(node.A, row, a, t, failed);
    const TExprTruth x = TruthT(a);
    if (x == etInvalid)
      return SetFailed(out, failed);
    if (x == etUnknown)
      return SetNull(out);
    return SetBool(out, x == etFalse);
  }
  case TOp::And:
  case TOp::Or: {
    // One block serves both operators by naming the value that settles the answer. As in Eval, the
    // left side is tested before the right one is evaluated.
    const TExprTruth decisive = node.Op == TOp::And ? etFalse : etTrue;
    TSlot t1, t2;
    TExprVal a, b;
    Operand(node.A, row, a, t1, failed);
    const TExprTruth x = TruthT(a);
    if (x == etInvalid)
      return SetFailed(out, failed);
    if (x == decisive)
      return SetBool(out, x == etTrue);
    Operand(node.B, row, b, t2, failed);
    const TExprTruth y = TruthT(b);
    if (y == etInvalid)
      return SetFailed(out, failed);
    if (y == decisive)
      return SetBool(out, y == etTrue);
    if (x == etUnknown || y == etUnknown)
      return SetNull(out);
    // Neither side was decisive or Null, so both hold the other truth value and x alone gives the
    // answer: true for "and", false for "or".
    return SetBool(out, x == etTrue);
  }
  case TOp::Concat:
    // Neither operand has been evaluated yet, so Eval takes the whole node and no call in it runs
    // twice.
    Decode(slot.Put(Eval(n, row, failed)), out);
    return;
  default:
    SetFailed(out, failed);
    return;
  }
}

// Decodes every constant once, so that Operand can copy Typed without looking at the variant.
// Typed.Src points at Value in the same node, so run this when the tree is complete: moving nodes
// or replacing a Value afterwards would leave that pointer stale.
void TExprProgram::Finish()
{
  for (TExprNode& node : Nodes)
    if (node.Op == TOp::Const)
      Decode(node.Value, node.Typed);
}

}  // namespace Internal

// Gives the value of the expression, or Null when it fails; fLastFailed tells that Null from an
// ordinary one. The method is noexcept, so an exception that got past the catch would end the
// program.
QVariant TKelExpression::Evaluate(const TKelExprRow& row) const noexcept
{
  bool failed = false;
  try {
    Internal::TExprProgram::TSlot slot;
    Internal::TExprVal v;
    fProgram->Operand(fProgram->Root, row, v, slot, failed);
    // Stored before the conversion, so that an exception thrown while building the result can
    // still set it to true in the catch.
    fLastFailed = failed;
    if (!failed)
      return Internal::ToVariant(v, slot);
  } catch (...) {
    fLastFailed = true;
  }
  return VarNull();
}

// Walks the tree as Evaluate does but converts the typed value straight to the column type. A
// coercion that ends in Null is not recorded as a failure; only a failed evaluation or an
// exception is.
QVariant TKelExpression::EvaluateAs(const TKelExprRow& row, int dataType, int precision) const noexcept
{
  bool failed = false;
  try {
    Internal::TExprProgram::TSlot slot;
    Internal::TExprVal v;
    fProgram->Operand(fProgram->Root, row, v, slot, failed);
    fLastFailed = failed;
    if (!failed)
      return Internal::CoerceT(v, dataType, precision, slot);
  } catch (...) {
    fLastFailed = true;
  }
  return VarNull();
}

// Runs the same tree through Eval from the root, with failures and exceptions reported as in
// Evaluate, so the results of the two can be compared row by row.
QVariant TKelExpression::EvaluateByVariants(const TKelExprRow& row) const noexcept
{
  bool failed = false;
  QVariant v;
  try {
    v = fProgram->Eval(fProgram->Root, row, failed);
  } catch (...) {
    failed = true;
  }
  fLastFailed = failed;
  if (failed)
    return VarNull();
  // A field at the root is returned as stored, unassigned included. The typed path decodes that as
  // Null, so it is mapped to Null here as well.
  if (!v.isValid())
    return VarNull();
  return v;
}

// Looks at the root node alone: 1 + 2 counts as constant only if it has already been reduced to a
// single node.
bool TKelExpression::IsConstant() const { return fProgram->Nodes[size_t(fProgram->Root)].Op == Internal::TOp::Const; }
