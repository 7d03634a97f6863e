#include "qwExpression.h"

#include "krNow.h"
#include "qwConsts.h"
#include "qwExpression_p.h"
#include "qwVariant.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

// ---------------------------------------------------------------------------
// Value rules

namespace Internal {

const QVariant& ExprNull()
{
  static const QVariant null = VarNull();
  return null;
}

bool ExprReadNumber(const QVariant& v, TExprNum& n) { return ExprReadNumberT(v, v.typeId(), n); }

bool ExprReadNumberT(const QVariant& v, int type, TExprNum& n)
{
  // The common stored types are read in place, without a conversion.
  switch (type) {
  case QMetaType::Int:
    n.IsInt = true;
    n.I = *static_cast<const int*>(v.constData());
    return true;
  case QMetaType::LongLong:
    n.IsInt = true;
    n.I = *static_cast<const qlonglong*>(v.constData());
    return true;
  case QMetaType::Double:
    n.IsInt = false;
    n.D = *static_cast<const double*>(v.constData());
    return true;
  case QMetaType::Char:
  case QMetaType::Short:
  case QMetaType::SChar:
  case QMetaType::Long:
    n.IsInt = true;
    n.I = v.toLongLong();
    return true;
  case QMetaType::UInt:
  case QMetaType::UShort:
  case QMetaType::UChar:
  case QMetaType::ULong:
  case QMetaType::ULongLong: {
    const qulonglong u = v.toULongLong();
    if (u <= qulonglong(std::numeric_limits<qint64>::max())) {
      n.IsInt = true;
      n.I = qint64(u);
    } else {
      n.IsInt = false;
      n.D = double(u);
    }
    return true;
  }
  case QMetaType::Float:
    n.IsInt = false;
    n.D = v.toDouble();
    return true;
  case QMetaType::QString: {
    const QString s = v.toString();
    bool ok = false;
    n.I = s.toLongLong(&ok);
    if (ok) {
      n.IsInt = true;
      return true;
    }
    n.D = s.toDouble(&ok);
    n.IsInt = false;
    return ok;
  }
  default:
    return false;
  }
}

QVariant ExprNumValue(const TExprNum& n) { return n.IsInt ? QVariant(n.I) : QVariant(n.D); }

TExprTruth ExprTruth(const QVariant& v)
{
  const int t = v.typeId();
  if (ExprIsClearType(t))
    return etUnknown;
  switch (t) {
  case QMetaType::Bool:
    return v.toBool() ? etTrue : etFalse;
  case QMetaType::QString: {
    const QString s = v.toString();
    if (s.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
      return etTrue;
    if (s.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
      return etFalse;
    return etInvalid;
  }
  default: {
    TExprNum n;
    if (!ExprReadNumberT(v, t, n))
      return etInvalid;
    return (n.IsInt ? n.I != 0 : n.D != 0.0) ? etTrue : etFalse;
  }
  }
}

namespace {

template <typename T> int Cmp3(const T& a, const T& b) { return a < b ? -1 : (b < a ? 1 : 0); }

bool IsTextType(int t) { return t == QMetaType::QString || t == QMetaType::QChar || t == QMetaType::QByteArray; }

bool IsDateType(int t) { return t == QMetaType::QDate || t == QMetaType::QDateTime; }

QDateTime AsDateTime(const QVariant& v)
{
  return v.typeId() == QMetaType::QDate ? v.toDate().startOfDay() : v.toDateTime();
}

}  // namespace

int ExprCompare(const QVariant& a, const QVariant& b) { return ExprCompareT(a, a.typeId(), b, b.typeId()); }

int ExprCompareT(const QVariant& a, int ta, const QVariant& b, int tb)
{
  if (ta == QMetaType::QString && tb == QMetaType::QString) {
    // Exact, case-sensitive: codes and Cyrillic names compare as stored.
    const int c = static_cast<const QString*>(a.constData())
                      ->compare(*static_cast<const QString*>(b.constData()), Qt::CaseSensitive);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  if (IsTextType(ta) && IsTextType(tb)) {
    const int c = VarToStr(a).compare(VarToStr(b), Qt::CaseSensitive);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  if (ta == QMetaType::Bool || tb == QMetaType::Bool) {
    if (ta != tb)
      return etIncomparable;
    return Cmp3(a.toBool(), b.toBool());
  }
  if (IsDateType(ta) && IsDateType(tb)) {
    if (ta == QMetaType::QDate && tb == QMetaType::QDate)
      return Cmp3(a.toDate(), b.toDate());
    return Cmp3(AsDateTime(a), AsDateTime(b));
  }
  if (ta == QMetaType::QTime && tb == QMetaType::QTime)
    return Cmp3(a.toTime(), b.toTime());
  TExprNum x, y;
  if (!ExprReadNumberT(a, ta, x) || !ExprReadNumberT(b, tb, y))
    return etIncomparable;
  if (x.IsInt && y.IsInt)
    return Cmp3(x.I, y.I);
  const double dx = x.AsDouble(), dy = y.AsDouble();
  if (std::isnan(dx) || std::isnan(dy))
    return etIncomparable;
  return Cmp3(dx, dy);
}

bool ExprSubtract(const TExprNum& a, const TExprNum& b, TExprNum& r)
{
  if (a.IsInt && b.IsInt) {
    qint64 v;
    if (!__builtin_sub_overflow(a.I, b.I, &v)) {
      r.IsInt = true;
      r.I = v;
      return true;
    }
  }
  r.IsInt = false;
  r.D = a.AsDouble() - b.AsDouble();
  return std::isfinite(r.D);
}

// ---------------------------------------------------------------------------
// Compiled form: a flat node array, children before their parents.

enum class TOp : quint8
{
  Const,
  Field,
  Neg,
  Not,
  Add,
  Sub,
  Mul,
  Div,
  BitAnd,
  Concat,
  Eq,
  Ne,
  Lt,
  Gt,
  Le,
  Ge,
  And,
  Or,
  Iif,
  Call,
  Lookup
};

// A value of the typed evaluation: Null, bools and numbers unboxed, every
// other value by pointer to the QVariant that holds it. Src is the value as
// held (a stored field, a constant, a result of the variant path): a result
// that is one of those is handed out as that QVariant, so its type stays.
struct TExprVal
{
  enum TKind : quint8
  {
    Null,
    Bool,
    Int,
    Dbl,
    Str,   // Src holds a QString
    Other  // Src holds it; only the variant path reads it
  };
  TKind K = Null;
  union {
    bool B;
    qint64 I = 0;
    double D;
  };
  const QVariant* Src = nullptr;
};

struct TExprNode
{
  TOp Op = TOp::Const;
  int A = -1, B = -1, C = -1;  // operands (node indices)
  int Index = -1;              // column for Field, call for Call, search for Lookup
  QVariant Value;              // constant
  TExprVal Typed;              // the constant read once, when compiled
};

struct TExprCallData
{
  TKelExprFunction Fn;
  bool NeedsArgs = true;
  std::vector<int> Args;
  // Reused between rows; a nested evaluation of the same call (a lookup
  // that computes this column on another row) takes a fresh list instead.
  mutable QVariantList Buffer;
  mutable bool Busy = false;
};

// A Lookup by the other table's key, read without a call.
struct TExprLookupData
{
  std::shared_ptr<const TKelExprTable> Table;
  int Own = -1;     // the row's column holding the key
  int Result = -1;  // the found row's column answered
};

struct TExprProgram
{
  std::vector<TExprNode> Nodes;
  std::vector<TExprCallData> Calls;
  std::vector<TExprLookupData> Lookups;
  int Root = -1;

  QVariant Eval(int n, const TKelExprRow& row, bool& failed) const;
  // Room for an operand's value that is built only when the operand is
  // not a constant or a stored field: most operands are, and an unused
  // QVariant still costs a constructor and a destructor call per row.
  struct TSlot
  {
    alignas(QVariant) unsigned char Buf[sizeof(QVariant)];
    bool Used = false;
    QVariant& Put(QVariant&& v)
    {
      QVariant* p = new (Buf) QVariant(std::move(v));
      Used = true;
      return *p;
    }
    // The value `make` returns, built in place (no move and no temporary
    // to destroy: a field read or a call's result goes straight here).
    // Marked used only once built: a read that throws (a column the row
    // lacks) leaves nothing for the destructor.
    template <class F> QVariant& Make(F&& make)
    {
      QVariant* p = new (Buf) QVariant(make());
      Used = true;
      return *p;
    }
    // The value held here, taken over (it is dropped with the slot anyway)
    // when `v` is it.
    QVariant* Owned(const QVariant* v)
    {
      return Used && v == reinterpret_cast<const QVariant*>(Buf) ? std::launder(reinterpret_cast<QVariant*>(Buf))
                                                                 : nullptr;
    }
    ~TSlot()
    {
      if (Used)
        std::launder(reinterpret_cast<QVariant*>(Buf))->~QVariant();
    }
  };

  const QVariant& EvalRef(int n, const TKelExprRow& row, TSlot& tmp, bool& failed) const
  {
    const TExprNode& node = Nodes[size_t(n)];
    if (node.Op == TOp::Const)
      return node.Value;
    if (node.Op == TOp::Field) {
      if (const QVariant* p = row.PointerTo(node.Index))
        return *p;
    }
    return tmp.Put(Eval(n, row, failed));
  }
  QVariant EvalCall(const TExprNode& node, const TKelExprRow& row, bool& failed) const;
  // The key's row's value into `result`; false (Null) when the key is Null
  // or no row has it.
  bool EvalLookup(const TExprNode& node, const TKelExprRow& row, TSlot& key, QVariant& result) const;

  // The same value without a QVariant per node: `out` may point into `slot`
  // (or into the row and the program), so `slot` outlives it.
  void EvalT(int n, const TKelExprRow& row, TExprVal& out, TSlot& slot, bool& failed) const;
  void EvalOther(const TExprNode& node, int n, const TKelExprRow& row, TExprVal& out, TSlot& slot, bool& failed) const;
  // EvalT with constants and fields read on the spot, without a call.
  void Operand(int n, const TKelExprRow& row, TExprVal& out, TSlot& slot, bool& failed) const;
  // Reads the constants into their typed form once the nodes stand.
  void Finish();
};

namespace {

QVariant Fail(bool& failed)
{
  failed = true;
  return ExprNull();
}

QVariant Arith(TOp op, const QVariant& a, const QVariant& b, bool& failed)
{
  // One type query per operand: each is a call into Qt.
  const int ta = a.typeId(), tb = b.typeId();
  if (ExprIsClearType(ta) || ExprIsClearType(tb))
    return ExprNull();
  if (op == TOp::Add && IsTextType(ta) && IsTextType(tb))
    return QVariant(VarToStr(a) + VarToStr(b));
  TExprNum x, y;
  if (!ExprReadNumberT(a, ta, x) || !ExprReadNumberT(b, tb, y))
    return Fail(failed);
  TExprNum r;
  switch (op) {
  case TOp::Add:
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
  if (x.IsInt && x.I != std::numeric_limits<qint64>::min())
    return QVariant(-x.I);
  return QVariant(-x.AsDouble());
}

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

QVariant TExprProgram::EvalCall(const TExprNode& node, const TKelExprRow& row, bool& failed) const
{
  const TExprCallData& call = Calls[size_t(node.Index)];
  QVariantList local;
  QVariantList* args = &local;
  const bool own = !call.Busy;
  if (own) {
    args = &call.Buffer;
    call.Busy = true;
  }
  QVariant result;
  try {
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
  if (own)
    call.Busy = false;
  if (!result.isValid())
    result = ExprNull();
  return result;
}

bool TExprProgram::EvalLookup(const TExprNode& node, const TKelExprRow& row, TSlot& key, QVariant& result) const
{
  const TExprLookupData& l = Lookups[size_t(node.Index)];
  const QVariant* k = row.PointerTo(l.Own);
  if (!k)
    k = &key.Make([&] { return row.FieldValue(l.Own); });
  return !ExprIsClear(*k) && l.Table->FindByKey(*k, l.Result, result);
}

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
    if (x == decisive)
      return QVariant(x == etTrue);
    const TExprTruth y = ExprTruth(EvalRef(node.B, row, t2, failed));
    if (y == etInvalid)
      return Fail(failed);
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

Q_ALWAYS_INLINE double AsDbl(const TExprVal& v) { return v.K == TExprVal::Int ? double(v.I) : v.D; }

Q_ALWAYS_INLINE const QString& AsStr(const TExprVal& v) { return *static_cast<const QString*>(v.Src->constData()); }

// QString's ==, inline: the same UTF-16 units, without Qt's general compare.
Q_ALWAYS_INLINE bool SameText(const QString& a, const QString& b)
{
  const qsizetype n = a.size();
  return n == b.size() && (n == 0 || std::memcmp(a.constData(), b.constData(), size_t(n) * sizeof(QChar)) == 0);
}

// The value as a QVariant for the variant rules: the held one, or one made
// in `tmp`.
const QVariant& AsVariant(const TExprVal& v, QVariant& tmp)
{
  if (v.K == TExprVal::Null)
    return ExprNull();
  if (v.Src)
    return *v.Src;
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
      if (!std::isfinite(d))
        return ExprNull();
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
    return ExprTruth(*v.Src);
  }
}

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
  Decode(slot.Put(Arith(op, AsVariant(a, ta), AsVariant(b, tb), failed)), out);
}

Q_NEVER_INLINE int CompareByVariants(const TExprVal& a, const TExprVal& b)
{
  QVariant ta, tb;
  const QVariant& va = AsVariant(a, ta);
  const QVariant& vb = AsVariant(b, tb);
  return ExprCompareT(va, va.typeId(), vb, vb.typeId());
}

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
    if (ints && !__builtin_mul_overflow(a.I, b.I, &i))
      return SetInt(out, i);
    r = AsDbl(a) * AsDbl(b);
    break;
  case TOp::Div:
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
  if (!std::isfinite(r))
    return SetFailed(out, failed);
  SetDbl(out, r);
}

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
    c = a.I < b.I ? -1 : (b.I < a.I ? 1 : 0);
  } else if (IsNum(a) && IsNum(b)) {
    const double x = AsDbl(a), y = AsDbl(b);
    if (std::isnan(x) || std::isnan(y))
      return SetFailed(out, failed);
    c = x < y ? -1 : (y < x ? 1 : 0);
  } else if (a.K == TExprVal::Bool && b.K == TExprVal::Bool) {
    c = a.B == b.B ? 0 : (a.B ? 1 : -1);
  } else if (a.K == TExprVal::Bool || b.K == TExprVal::Bool) {
    // A bool compares with bools only.
    return SetFailed(out, failed);
  } else {
    c = CompareByVariants(a, b);
    if (c == etIncomparable)
      return SetFailed(out, failed);
  }
  SetBool(out, CompareHolds(op, c));
}

}  // namespace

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

void TExprProgram::EvalT(int n, const TKelExprRow& row, TExprVal& out, TSlot& slot, bool& failed) const
{
  const TExprNode& node = Nodes[size_t(n)];
  switch (node.Op) {
  case TOp::Add:
  case TOp::Sub:
  case TOp::Mul:
  case TOp::Div:
  case TOp::BitAnd: {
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
    Decode(slot.Make([&] { return EvalCall(node, row, failed); }), out);
    return;
  case TOp::Lookup: {
    TSlot k;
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
    return SetBool(out, x == etTrue);
  }
  case TOp::Concat:
    Decode(slot.Put(Eval(n, row, failed)), out);
    return;
  default:
    SetFailed(out, failed);
    return;
  }
}

void TExprProgram::Finish()
{
  for (TExprNode& node : Nodes)
    if (node.Op == TOp::Const)
      Decode(node.Value, node.Typed);
}

// ---------------------------------------------------------------------------
// Lexer and parser (precedence climbing), compiling while they read.

namespace {

enum class TTok
{
  End,
  Number,
  String,
  Ident,
  Op,
  LParen,
  RParen,
  Comma
};

struct TToken
{
  TTok Kind = TTok::End;
  int Pos = 0;
  int EndPos = 0;
  QString Text;    // identifier or operator as written
  QVariant Value;  // number or string literal
};

struct TParseError
{
  TKelExprError E;
};

class TLexer
{
public:
  explicit TLexer(const QString& s) : fS(s) {}

  TToken Next()
  {
    const int n = int(fS.size());
    while (fPos < n && fS[fPos].isSpace())
      ++fPos;
    TToken t;
    t.Pos = fPos;
    if (fPos >= n) {
      t.EndPos = fPos;
      return t;
    }
    const QChar c = fS[fPos];
    if (c.isDigit() || (c == u'.' && fPos + 1 < n && fS[fPos + 1].isDigit())) {
      ReadNumber(t);
    } else if (c == u'\'') {
      ReadString(t);
    } else if (c.isLetter() || c == u'_') {
      int e = fPos + 1;
      // A point joins name parts ("SECCODE.TEXT" names a lookup column).
      while (e < n && (fS[e].isLetterOrNumber() || fS[e] == u'_' || fS[e] == u'.'))
        ++e;
      t.Kind = TTok::Ident;
      t.Text = fS.mid(fPos, e - fPos);
      fPos = e;
    } else if (c == u'(') {
      t.Kind = TTok::LParen;
      ++fPos;
    } else if (c == u')') {
      t.Kind = TTok::RParen;
      ++fPos;
    } else if (c == u',') {
      t.Kind = TTok::Comma;
      ++fPos;
    } else {
      static const char* const ops[] = {"||", "!=", "<>", "<=", ">=", "+", "-", "*", "/", "&", "=", "<", ">"};
      for (const char* op : ops) {
        const QLatin1String o(op);
        if (QStringView(fS).mid(fPos).startsWith(o)) {
          t.Kind = TTok::Op;
          t.Text = o;
          fPos += int(o.size());
          break;
        }
      }
      if (t.Kind != TTok::Op)
        throw TParseError{{fPos, QStringLiteral("unexpected character '%1'").arg(c)}};
    }
    t.EndPos = fPos;
    return t;
  }

private:
  void ReadNumber(TToken& t)
  {
    const int n = int(fS.size());
    int e = fPos;
    bool real = false;
    while (e < n && fS[e].isDigit())
      ++e;
    if (e < n && fS[e] == u'.') {
      real = true;
      ++e;
      while (e < n && fS[e].isDigit())
        ++e;
    }
    if (e < n && (fS[e] == u'e' || fS[e] == u'E')) {
      int k = e + 1;
      if (k < n && (fS[k] == u'+' || fS[k] == u'-'))
        ++k;
      if (k < n && fS[k].isDigit()) {
        real = true;
        e = k;
        while (e < n && fS[e].isDigit())
          ++e;
      }
    }
    if (e < n && (fS[e].isLetter() || fS[e] == u'_'))
      throw TParseError{{e, QStringLiteral("malformed number")}};
    const QString text = fS.mid(fPos, e - fPos);
    bool ok = false;
    if (!real) {
      const qint64 i = text.toLongLong(&ok);
      if (ok)
        t.Value = QVariant(i);
    }
    if (!ok) {
      const double d = text.toDouble(&ok);
      if (!ok || !std::isfinite(d))
        throw TParseError{{fPos, QStringLiteral("malformed number")}};
      t.Value = QVariant(d);
    }
    t.Kind = TTok::Number;
    fPos = e;
  }

  void ReadString(TToken& t)
  {
    // '' inside a literal stands for one quote.
    const int n = int(fS.size());
    QString v;
    int i = fPos + 1;
    for (;;) {
      if (i >= n)
        throw TParseError{{fPos, QStringLiteral("unterminated text literal")}};
      if (fS[i] == u'\'') {
        if (i + 1 < n && fS[i + 1] == u'\'') {
          v += u'\'';
          i += 2;
          continue;
        }
        break;
      }
      v += fS[i];
      ++i;
    }
    t.Kind = TTok::String;
    t.Value = QVariant(v);
    fPos = i + 1;
  }

  const QString& fS;
  int fPos = 0;
};

bool IsWord(const TToken& t, const char* word)
{
  return t.Kind == TTok::Ident && t.Text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

class TEmptyRow : public TKelExprRow
{
public:
  QVariant FieldValue(int) const override { return QVariant(); }
};

// Parsing and evaluation recurse once per level of the expression's tree, so
// a deeper expression is refused instead of overflowing the stack. Real
// expressions are a few levels deep.
constexpr int kMaxExprDepth = 200;

class TParser
{
public:
  TParser(const QString& text, const TKelExprResolver& resolver, const TKelExpressionLibrary& library,
          TExprProgram& prog)
      : fText(text), fLex(text), fResolver(resolver), fLibrary(library), fProg(prog)
  {
    Advance();
  }

  void Run()
  {
    if (fTok.Kind == TTok::End)
      throw TParseError{{0, QStringLiteral("empty expression")}};
    fProg.Root = ParseOr();
    if (fTok.Kind != TTok::End)
      throw TParseError{{fTok.Pos, QStringLiteral("unexpected '%1' after the end of the expression")
                                       .arg(fText.mid(fTok.Pos, fTok.EndPos - fTok.Pos))}};
  }

  QList<int> ReadFields;
  QStringList ReadTables;

private:
  void Advance() { fTok = fLex.Next(); }

  int AddNode(TExprNode node)
  {
    int depth = 1;
    const auto below = [&](int k) {
      if (k >= 0)
        depth = std::max(depth, fDepths[size_t(k)] + 1);
    };
    below(node.A);
    below(node.B);
    below(node.C);
    if (node.Op == TOp::Call)
      for (int k : fProg.Calls[size_t(node.Index)].Args)
        below(k);
    if (depth > kMaxExprDepth)
      throw TooDeep();
    fProg.Nodes.push_back(std::move(node));
    fDepths.push_back(depth);
    return int(fProg.Nodes.size()) - 1;
  }

  TParseError TooDeep() const
  {
    return TParseError{
        {fTok.Pos, QStringLiteral("the expression is nested more than %1 levels deep").arg(kMaxExprDepth)}};
  }

  // Counts one level of the parser's own recursion (parentheses, arguments,
  // prefix operators) for as long as it lives.
  class TNesting
  {
  public:
    explicit TNesting(TParser& p) : fP(p)
    {
      if (fP.fNesting >= kMaxExprDepth)
        throw fP.TooDeep();
      ++fP.fNesting;
    }
    ~TNesting() { --fP.fNesting; }
    TNesting(const TNesting&) = delete;
    TNesting& operator=(const TNesting&) = delete;

  private:
    TParser& fP;
  };

  bool IsConst(int n) const { return fProg.Nodes[size_t(n)].Op == TOp::Const; }

  // An operator over constants becomes a constant, unless it fails (then
  // each row fails the same way at run time, giving Null).
  int Fold(int n)
  {
    const TExprNode& node = fProg.Nodes[size_t(n)];
    if (node.Op == TOp::Const || node.Op == TOp::Field || node.Op == TOp::Call || node.Op == TOp::Lookup)
      return n;
    for (int k : {node.A, node.B, node.C})
      if (k >= 0 && !IsConst(k))
        return n;
    bool failed = false;
    TEmptyRow empty;
    QVariant v = fProg.Eval(n, empty, failed);
    if (failed)
      return n;
    TExprNode c;
    c.Op = TOp::Const;
    c.Value = v;
    // Operands stay in the array unreferenced; expressions are short.
    fProg.Nodes[size_t(n)] = std::move(c);
    fDepths[size_t(n)] = 1;
    return n;
  }

  int Binary(TOp op, int a, int b)
  {
    TExprNode node;
    node.Op = op;
    node.A = a;
    node.B = b;
    return Fold(AddNode(std::move(node)));
  }

  int ParseOr()
  {
    int left = ParseAnd();
    while (IsWord(fTok, "or")) {
      Advance();
      left = Binary(TOp::Or, left, ParseAnd());
    }
    return left;
  }

  int ParseAnd()
  {
    int left = ParseNot();
    while (IsWord(fTok, "and")) {
      Advance();
      left = Binary(TOp::And, left, ParseNot());
    }
    return left;
  }

  int ParseNot()
  {
    if (IsWord(fTok, "not")) {
      const TNesting level(*this);
      Advance();
      TExprNode node;
      node.Op = TOp::Not;
      node.A = ParseNot();
      return Fold(AddNode(std::move(node)));
    }
    return ParseComparison();
  }

  int ParseComparison()
  {
    int left = ParseConcat();
    for (;;) {
      if (fTok.Kind != TTok::Op)
        return left;
      TOp op;
      if (fTok.Text == u"=")
        op = TOp::Eq;
      else if (fTok.Text == u"!=" || fTok.Text == u"<>")
        op = TOp::Ne;
      else if (fTok.Text == u"<")
        op = TOp::Lt;
      else if (fTok.Text == u">")
        op = TOp::Gt;
      else if (fTok.Text == u"<=")
        op = TOp::Le;
      else if (fTok.Text == u">=")
        op = TOp::Ge;
      else
        return left;
      Advance();
      left = Binary(op, left, ParseConcat());
    }
  }

  int ParseConcat()
  {
    int left = ParseAdditive();
    while (fTok.Kind == TTok::Op && fTok.Text == u"||") {
      Advance();
      left = Binary(TOp::Concat, left, ParseAdditive());
    }
    return left;
  }

  int ParseAdditive()
  {
    int left = ParseMultiplicative();
    while (fTok.Kind == TTok::Op && (fTok.Text == u"+" || fTok.Text == u"-")) {
      const TOp op = fTok.Text == u"+" ? TOp::Add : TOp::Sub;
      Advance();
      left = Binary(op, left, ParseMultiplicative());
    }
    return left;
  }

  // "&" binds as tightly as "*": "PERMSCODE & 2 != 0" tests a bit.
  int ParseMultiplicative()
  {
    int left = ParseUnary();
    while (fTok.Kind == TTok::Op && (fTok.Text == u"*" || fTok.Text == u"/" || fTok.Text == u"&")) {
      const TOp op = fTok.Text == u"*" ? TOp::Mul : (fTok.Text == u"/" ? TOp::Div : TOp::BitAnd);
      Advance();
      left = Binary(op, left, ParseUnary());
    }
    return left;
  }

  int ParseUnary()
  {
    if (fTok.Kind == TTok::Op && (fTok.Text == u"-" || fTok.Text == u"+")) {
      const TNesting level(*this);
      const bool neg = fTok.Text == u"-";
      const int pos = fTok.Pos;
      Advance();
      const int operand = ParseUnary();
      if (!neg) {
        // Unary plus only admits numbers.
        const TExprNode& o = fProg.Nodes[size_t(operand)];
        TExprNum x;
        if (o.Op == TOp::Const && !VarIsClear(o.Value) && !ExprReadNumber(o.Value, x))
          throw TParseError{{pos, QStringLiteral("a number is expected after '+'")}};
        return operand;
      }
      TExprNode node;
      node.Op = TOp::Neg;
      node.A = operand;
      return Fold(AddNode(std::move(node)));
    }
    return ParsePrimary();
  }

  void Expect(TTok kind, const char* what)
  {
    if (fTok.Kind != kind)
      throw TParseError{{fTok.Pos, QStringLiteral("%1 expected").arg(QLatin1String(what))}};
    Advance();
  }

  int ParsePrimary()
  {
    const TToken t = fTok;
    switch (t.Kind) {
    case TTok::Number:
    case TTok::String: {
      Advance();
      TExprNode node;
      node.Op = TOp::Const;
      node.Value = t.Value;
      return AddNode(std::move(node));
    }
    case TTok::LParen: {
      const TNesting level(*this);
      Advance();
      const int inner = ParseOr();
      Expect(TTok::RParen, "')'");
      return inner;
    }
    case TTok::Ident:
      break;
    case TTok::End:
      throw TParseError{{t.Pos, QStringLiteral("an operand is expected at the end")}};
    default:
      throw TParseError{
          {t.Pos, QStringLiteral("an operand is expected before '%1'").arg(fText.mid(t.Pos, t.EndPos - t.Pos))}};
    }
    if (IsWord(t, "and") || IsWord(t, "or") || IsWord(t, "not"))
      throw TParseError{{t.Pos, QStringLiteral("an operand is expected before '%1'").arg(t.Text)}};
    Advance();
    if (fTok.Kind == TTok::LParen)
      return ParseCall(t);
    if (IsWord(t, "null")) {
      TExprNode node;
      node.Op = TOp::Const;
      node.Value = VarNull();
      return AddNode(std::move(node));
    }
    // A bare name is a function that takes no arguments ("SystemTime",
    // "CentralRate") before it is a column: the column CENTRALRATE is
    // itself computed as "CentralRate".
    if (fLibrary.IsNiladic(t.Text))
      return BindCall(t, {}, {});
    const int index = fResolver.FieldIndex(t.Text);
    if (index < 0)
      throw TParseError{{t.Pos, QStringLiteral("unknown column '%1'").arg(t.Text)}};
    return FieldNode(index);
  }

  int FieldNode(int index)
  {
    ReadFields.append(index);
    TExprNode node;
    node.Op = TOp::Field;
    node.Index = index;
    return AddNode(std::move(node));
  }

  int ParseCall(const TToken& name)
  {
    const TNesting level(*this);
    Advance();  // '('
    std::vector<int> args;
    QStringList texts;
    if (fTok.Kind != TTok::RParen) {
      for (;;) {
        const int start = fTok.Pos;
        args.push_back(ParseOr());
        texts.append(fText.mid(start, fTok.Pos - start).trimmed());
        if (fTok.Kind == TTok::Comma) {
          Advance();
          continue;
        }
        break;
      }
    }
    Expect(TTok::RParen, "')' or ','");
    if (IsWord(name, "iif")) {
      if (args.size() != 3)
        throw TParseError{{name.Pos, QStringLiteral("IIF takes 3 arguments, not %1").arg(args.size())}};
      TExprNode node;
      node.Op = TOp::Iif;
      node.A = args[0];
      node.B = args[1];
      node.C = args[2];
      if (IsConst(node.A)) {
        // A constant condition picks its branch now.
        const TExprTruth c = ExprTruth(fProg.Nodes[size_t(node.A)].Value);
        if (c == etTrue)
          return node.B;
        if (c == etFalse || c == etUnknown)
          return node.C;
      }
      return AddNode(std::move(node));
    }
    return BindCall(name, args, texts);
  }

  int BindCall(const TToken& name, const std::vector<int>& args, const QStringList& texts)
  {
    TKelExprCall call;
    call.Name = name.Text;
    call.Resolver = &fResolver;
    for (size_t i = 0; i < args.size(); ++i) {
      const TExprNode& n = fProg.Nodes[size_t(args[i])];
      TKelExprCallArg a;
      a.IsConstant = n.Op == TOp::Const;
      if (a.IsConstant)
        a.Value = n.Value;
      if (n.Op == TOp::Field)
        a.FieldIndex = n.Index;
      a.Text = texts.value(qsizetype(i));
      call.Args.append(a);
    }
    QString error;
    if (!fLibrary.BindCall(call, error))
      throw TParseError{{name.Pos, error}};
    ReadFields += call.ReadFields;
    ReadTables += call.ReadTables;
    TExprNode node;
    switch (call.Result) {
    case TKelExprCall::BoundField:
      return FieldNode(call.FieldIndex);
    case TKelExprCall::BoundConstant:
      node.Op = TOp::Const;
      node.Value = call.ConstantValue.isValid() ? call.ConstantValue : VarNull();
      return AddNode(std::move(node));
    case TKelExprCall::BoundFunction: {
      TExprCallData data;
      data.Fn = std::move(call.Bound);
      data.NeedsArgs = call.NeedsArgs;
      data.Args = args;
      fProg.Calls.push_back(std::move(data));
      node.Op = TOp::Call;
      node.Index = int(fProg.Calls.size()) - 1;
      return AddNode(std::move(node));
    }
    case TKelExprCall::BoundKeyLookup:
      if (!call.LookupTable || call.FieldIndex < 0 || call.LookupResult < 0)
        break;
      fProg.Lookups.push_back({std::move(call.LookupTable), call.FieldIndex, call.LookupResult});
      node.Op = TOp::Lookup;
      node.Index = int(fProg.Lookups.size()) - 1;
      return AddNode(std::move(node));
    case TKelExprCall::Unbound:
      break;
    }
    throw TParseError{{name.Pos, QStringLiteral("function '%1' did not bind").arg(name.Text)}};
  }

  const QString& fText;
  TLexer fLex;
  const TKelExprResolver& fResolver;
  const TKelExpressionLibrary& fLibrary;
  TExprProgram& fProg;
  TToken fTok;
  std::vector<int> fDepths;  // per node: levels of the tree below and including it
  int fNesting = 0;
};

}  // namespace
}  // namespace Internal

// ---------------------------------------------------------------------------
// Public classes

int TKelExprResolver::FieldType(int) const { return dtUnknown; }

std::shared_ptr<const TKelExprTable> TKelExprResolver::Table(const QString&) const { return nullptr; }

QString TKelExprError::Message() const
{
  if (Position < 0)
    return Reason;
  return QStringLiteral("%1 at position %2").arg(Reason).arg(Position);
}

EKelExpression::EKelExpression(const QString& text, const TKelExprError& error)
    : EKrError(QStringLiteral("Expression \"%1\": %2").arg(text, error.Message())), fText(text), fError(error)
{
}

void TKelExprCall::BindFunction(TKelExprFunction f, bool needsArgs)
{
  Result = BoundFunction;
  Bound = std::move(f);
  NeedsArgs = needsArgs;
}

void TKelExprCall::ReplaceByField(int index)
{
  Result = BoundField;
  FieldIndex = index;
}

void TKelExprCall::ReplaceByConstant(const QVariant& value)
{
  Result = BoundConstant;
  ConstantValue = value;
}

void TKelExprCall::ReplaceByKeyLookup(std::shared_ptr<const TKelExprTable> table, int ownField, int resultField)
{
  Result = BoundKeyLookup;
  LookupTable = std::move(table);
  FieldIndex = ownField;
  LookupResult = resultField;
}

bool TKelExprTable::FindByKey(const QVariant& key, int resultField, QVariant& result) const
{
  const int k = KeyField();
  return k >= 0 && FindValue({k}, {key}, resultField, result);
}

TKelExpression::TKelExpression() = default;
TKelExpression::~TKelExpression() = default;

std::unique_ptr<TKelExpression> TKelExpression::TryCompile(const QString& text, const TKelExprResolver& resolver,
                                                           TKelExprError* error, const TKelExpressionLibrary& library)
{
  auto prog = std::make_unique<Internal::TExprProgram>();
  QList<int> fields;
  QStringList tables;
  try {
    Internal::TParser parser(text, resolver, library, *prog);
    parser.Run();
    prog->Finish();
    fields = parser.ReadFields;
    tables = parser.ReadTables;
  } catch (const Internal::TParseError& e) {
    if (error)
      *error = e.E;
    return nullptr;
  } catch (const std::exception& e) {
    // A binder of a package that throws fails the compile, not the caller.
    if (error)
      *error = TKelExprError{-1, QString::fromUtf8(e.what())};
    return nullptr;
  }
  std::sort(fields.begin(), fields.end());
  fields.erase(std::unique(fields.begin(), fields.end()), fields.end());
  tables.removeDuplicates();
  std::unique_ptr<TKelExpression> x(new TKelExpression);
  x->fText = text;
  x->fProgram = std::move(prog);
  x->fReadFields = fields;
  x->fReadTables = tables;
  if (error)
    *error = TKelExprError{};
  return x;
}

std::unique_ptr<TKelExpression> TKelExpression::Compile(const QString& text, const TKelExprResolver& resolver,
                                                        const TKelExpressionLibrary& library)
{
  TKelExprError error;
  auto x = TryCompile(text, resolver, &error, library);
  if (!x)
    throw EKelExpression(text, error);
  return x;
}

QVariant TKelExpression::Evaluate(const TKelExprRow& row) const noexcept
{
  bool failed = false;
  try {
    Internal::TExprProgram::TSlot slot;
    Internal::TExprVal v;
    fProgram->Operand(fProgram->Root, row, v, slot, failed);
    fLastFailed = failed;
    if (!failed)
      return Internal::ToVariant(v, slot);
  } catch (...) {
    fLastFailed = true;
  }
  return VarNull();
}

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
  if (!v.isValid())
    return VarNull();
  return v;
}

bool TKelExpression::IsConstant() const { return fProgram->Nodes[size_t(fProgram->Root)].Op == Internal::TOp::Const; }

// ---------------------------------------------------------------------------
// Library

TKelExpressionLibrary::TKelExpressionLibrary() : d(std::make_unique<Data>()) {}
TKelExpressionLibrary::~TKelExpressionLibrary() = default;

TKelExpressionLibrary& TKelExpressionLibrary::Default()
{
  // Built on first use, so no unit depends on the order of static start-up.
  static TKelExpressionLibrary* lib = [] {
    auto* l = new TKelExpressionLibrary;
    RegisterBuiltinExprFunctions(*l);
    return l;
  }();
  return *lib;
}

void TKelExpressionLibrary::Register(const QString& name, int minArgs, int maxArgs, TKelExprFunction f)
{
  Entry e;
  e.Name = name;
  e.Min = minArgs;
  e.Max = maxArgs;
  e.Fn = std::move(f);
  d->Functions.insert(name.toUpper(), std::move(e));
}

void TKelExpressionLibrary::RegisterBinder(const QString& name, int minArgs, int maxArgs, TKelExprBinder binder)
{
  Entry e;
  e.Name = name;
  e.Min = minArgs;
  e.Max = maxArgs;
  e.Binder = std::move(binder);
  d->Functions.insert(name.toUpper(), std::move(e));
}

void TKelExpressionLibrary::Unregister(const QString& name) { d->Functions.remove(name.toUpper()); }

bool TKelExpressionLibrary::Contains(const QString& name) const
{
  if (d->Functions.contains(name.toUpper()))
    return true;
  for (const auto& lib : d->Libraries)
    for (int i = 0, n = lib->Get_Count(); i < n; ++i)
      if (lib->Get_Items(i).compare(name, Qt::CaseInsensitive) == 0)
        return true;
  return false;
}

void TKelExpressionLibrary::AppendLibrary(std::shared_ptr<IExpressionLibrary> library)
{
  if (library && !d->Libraries.contains(library))
    d->Libraries.append(std::move(library));
}

void TKelExpressionLibrary::RemoveLibrary(const std::shared_ptr<IExpressionLibrary>& library)
{
  d->Libraries.removeAll(library);
}

void TKelExpressionLibrary::SetClock(std::function<QDateTime()> clock) { d->Clock = std::move(clock); }

QDateTime TKelExpressionLibrary::Now() const { return d->Clock ? d->Clock() : KrNow(); }

void TKelExpressionLibrary::SetFirmTypeText(TFirmTypeText f) { d->FirmText = std::move(f); }

void TKelExpressionLibrary::SetUserTypeText(TUserTypeText f) { d->UserText = std::move(f); }

bool TKelExpressionLibrary::IsNiladic(const QString& name) const
{
  auto it = d->Functions.constFind(name.toUpper());
  if (it != d->Functions.constEnd())
    return it->Min == 0;
  for (const auto& lib : d->Libraries)
    for (int i = 0, n = lib->Get_Count(); i < n; ++i)
      if (lib->Get_Items(i).compare(name, Qt::CaseInsensitive) == 0)
        return true;
  return false;
}

bool TKelExpressionLibrary::BindCall(TKelExprCall& call, QString& error) const
{
  const int count = int(call.Args.size());
  auto it = d->Functions.constFind(call.Name.toUpper());
  if (it != d->Functions.constEnd()) {
    const Entry& e = *it;
    if (count < e.Min || (e.Max != Variadic && count > e.Max)) {
      if (e.Min == e.Max)
        error = QStringLiteral("%1 takes %2 argument(s), not %3").arg(e.Name).arg(e.Min).arg(count);
      else if (e.Max == Variadic)
        error = QStringLiteral("%1 takes at least %2 argument(s), not %3").arg(e.Name).arg(e.Min).arg(count);
      else
        error = QStringLiteral("%1 takes %2 to %3 arguments, not %4").arg(e.Name).arg(e.Min).arg(e.Max).arg(count);
      return false;
    }
    if (e.Binder) {
      if (!e.Binder(call, error)) {
        if (error.isEmpty())
          error = QStringLiteral("%1: arguments not accepted").arg(e.Name);
        return false;
      }
      if (call.Result == TKelExprCall::Unbound && e.Fn)
        call.BindFunction(e.Fn);
      return call.Result != TKelExprCall::Unbound;
    }
    call.BindFunction(e.Fn);
    return true;
  }
  // Later libraries first: a package may stand in for an earlier one.
  for (qsizetype k = d->Libraries.size() - 1; k >= 0; --k) {
    const std::shared_ptr<IExpressionLibrary>& lib = d->Libraries[k];
    for (int i = 0, n = lib->Get_Count(); i < n; ++i) {
      if (lib->Get_Items(i).compare(call.Name, Qt::CaseInsensitive) != 0)
        continue;
      QVariantList args;
      for (const TKelExprCallArg& a : call.Args)
        args.append(a.IsConstant ? a.Value : QVariant());
      if (lib->Validate(i, &args) == 0) {
        error = QStringLiteral("%1 does not accept %2 argument(s)").arg(call.Name).arg(count);
        return false;
      }
      // The compiled expression must not keep a package's library alive
      // past its removal; once gone, the function answers Null.
      std::weak_ptr<IExpressionLibrary> weak = lib;
      call.BindFunction([weak, i](const QVariantList& a, const TKelExprRow* row) -> QVariant {
        auto l = weak.lock();
        if (!l)
          return VarNull();
        struct TUnposition
        {
          IExpressionLibrary* L;
          ~TUnposition() { L->Position(nullptr); }
        } guard{l.get()};
        l->Position(row);
        QVariant result = VarNull();
        l->Evaluate(i, a, result);
        return result;
      });
      return true;
    }
  }
  error = QStringLiteral("unknown function '%1'").arg(call.Name);
  return false;
}

// ---------------------------------------------------------------------------
// Simple resolver, row and table

TKelExprFieldList::TKelExprFieldList(const QStringList& names, const QList<int>& types)
{
  for (qsizetype i = 0; i < names.size(); ++i)
    Add(names[i], types.value(i, dtUnknown));
}

int TKelExprFieldList::Add(const QString& name, int type)
{
  fNames.append(name);
  fTypes.append(type);
  return int(fNames.size()) - 1;
}

int TKelExprFieldList::FieldIndex(const QString& name) const
{
  for (qsizetype i = 0; i < fNames.size(); ++i)
    if (fNames[i].compare(name, Qt::CaseInsensitive) == 0)
      return int(i);
  return -1;
}

int TKelExprFieldList::FieldType(int index) const { return fTypes.value(index, dtUnknown); }

std::shared_ptr<const TKelExprTable> TKelExprFieldList::Table(const QString& name) const
{
  for (const auto& t : fTables)
    if (t.first.compare(name, Qt::CaseInsensitive) == 0)
      return t.second;
  return nullptr;
}

void TKelExprFieldList::AddTable(const QString& name, std::shared_ptr<const TKelExprTable> table)
{
  fTables.append({name, std::move(table)});
}

QVariant TKelExprVectorRow::FieldValue(int index) const
{
  return index >= 0 && size_t(index) < Values.size() ? Values[size_t(index)] : QVariant();
}

const QVariant* TKelExprVectorRow::FieldPtr(int index) const
{
  return index >= 0 && size_t(index) < Values.size() ? &Values[size_t(index)] : nullptr;
}

bool TKelExprVectorRow::OldFieldValue(int index, QVariant& value) const
{
  if (index < 0 || size_t(index) >= OldValues.size())
    return false;
  value = OldValues[size_t(index)];
  return true;
}

bool TKelExprVectorTable::FindValue(const QList<int>& keyFields, const QVariantList& keys, int resultField,
                                    QVariant& result) const
{
  for (const auto& r : Rows) {
    bool match = true;
    for (qsizetype k = 0; k < keyFields.size() && match; ++k) {
      const int f = keyFields[k];
      match = f >= 0 && size_t(f) < r.size() && VarEqual(r[size_t(f)], keys.value(k));
    }
    if (match) {
      result = resultField >= 0 && size_t(resultField) < r.size() ? r[size_t(resultField)] : QVariant();
      return true;
    }
  }
  return false;
}
