#pragma once

// Private parts of the expression language: value rules
// (qwExpressionValues.cpp) shared by the evaluators and the built-in
// functions, the library's data, the compiled form and the lexer.

#include "qwExpression.h"
#include "qwVariant.h"

#include <QHash>

#include <memory>
#include <new>
#include <vector>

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

// Text for comparison and for "+" joining two texts.
constexpr bool ExprIsTextType(int t)
{
  return t == QMetaType::QString || t == QMetaType::QChar || t == QMetaType::QByteArray;
}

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

// ---------------------------------------------------------------------------
// Compiled form: a flat node array, children before their parents. The
// parser (qwExpressionParser.cpp) builds it, the evaluators
// (qwExpressionEval.cpp) run it.

namespace Internal {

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

// ---------------------------------------------------------------------------
// Lexer (qwExpressionLexer.cpp).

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
  TToken Next();

private:
  void ReadNumber(TToken& t);
  void ReadString(TToken& t);

  const QString& fS;
  int fPos = 0;
};

}  // namespace Internal
