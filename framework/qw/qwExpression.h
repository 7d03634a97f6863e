#pragma once

// Expression language of the data-set library: computed columns and filters.
//
// An expression is compiled once, when its column is installed: column names
// resolve to indices through a TKelExprResolver, functions bind against the
// library, constant parts are folded. Evaluation then walks the compiled form
// for each row through a TKelExprRow and never parses again. The compiler
// knows nothing of the table classes; thin adapters bind it to them.
//
// Null rules, precedence and the functions are listed in docs/framework.md.

#include "krErrors.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

// ---- What the compiled expression reads.

// The row under evaluation.
class TKelExprRow
{
public:
  virtual ~TKelExprRow() = default;
  virtual QVariant FieldValue(int index) const = 0;
  // The stored value itself, valid while the row is evaluated, so operators
  // can read it without a copy; null when the row only hands out copies.
  virtual const QVariant* FieldPtr(int index) const { return nullptr; }
  // The value the field had before the change now being applied; false when
  // the row has no earlier state (a new row).
  virtual bool OldFieldValue(int index, QVariant& value) const { return false; }
  // FieldPtr, without its call for a row that only hands out copies.
  const QVariant* PointerTo(int index) const { return fHandsOutPointers ? FieldPtr(index) : nullptr; }

protected:
  explicit TKelExprRow(bool handsOutPointers = true) : fHandsOutPointers(handsOutPointers) {}

private:
  bool fHandsOutPointers;
};

// A table other than the row's own, for Lookup and LookupSecs.
class TKelExprTable
{
public:
  virtual ~TKelExprTable() = default;
  // Column index, case-insensitive; -1 when the table has no such column.
  virtual int FieldIndex(const QString& name) const = 0;
  // The column of a one-column primary key; -1 when the key has more
  // columns or none.
  virtual int KeyField() const { return -1; }
  // Column `resultField` of the first row whose `keyFields` equal `keys`;
  // false when no row matches.
  virtual bool FindValue(const QList<int>& keyFields, const QVariantList& keys, int resultField,
                         QVariant& result) const = 0;
  // FindValue by the one-column key (KeyField()) for a key that is not
  // Null; a table with a faster way than key lists overrides it.
  virtual bool FindByKey(const QVariant& key, int resultField, QVariant& result) const;
};

// Resolves names at compile time.
class TKelExprResolver
{
public:
  virtual ~TKelExprResolver() = default;
  // Column index of the row's table, case-insensitive; -1 when unknown.
  virtual int FieldIndex(const QString& name) const = 0;
  // Data type (dt* of qwConsts.h) of a column; dtUnknown when not known.
  virtual int FieldType(int index) const;
  // Another table of the same store, by name; null when there is none. The
  // compiled expression keeps the pointer for its whole life.
  virtual std::shared_ptr<const TKelExprTable> Table(const QString& name) const;
};

// ---- Errors.

// Where and why an expression does not compile. Position is the offset of
// the offending character in the text (0-based), -1 when none applies.
struct TKelExprError
{
  int Position = -1;
  QString Reason;
  bool IsError() const { return !Reason.isEmpty(); }
  // "reason at position N"
  QString Message() const;
};

class EKelExpression : public EKrError
{
public:
  EKelExpression(const QString& text, const TKelExprError& error);
  const QString& Text() const { return fText; }
  const TKelExprError& Error() const { return fError; }

private:
  QString fText;
  TKelExprError fError;
};

// ---- Function library.

// A function evaluated for one row; the arguments are already evaluated.
// A throw or an invalid result gives Null for that row.
using TKelExprFunction = std::function<QVariant(const QVariantList& args, const TKelExprRow* row)>;

// One argument of a call seen at compile time.
struct TKelExprCallArg
{
  bool IsConstant = false;  // a literal or a folded constant part
  QVariant Value;           // its value when constant
  int FieldIndex = -1;      // >= 0 when the argument is a bare column of the row
  QString Text;             // the argument as written
};

// A call being compiled. A binder may validate it, resolve constant
// arguments against the resolver and replace the call by a column, by a
// constant, or by a function bound to what it resolved.
class TKelExprCall
{
public:
  QString Name;  // as written
  QList<TKelExprCallArg> Args;
  const TKelExprResolver* Resolver = nullptr;

  void BindFunction(TKelExprFunction f, bool needsArgs = true);
  void ReplaceByField(int index);
  void ReplaceByConstant(const QVariant& value);
  // The call is a search of `table` by its one-column key (KeyField()) for
  // the row's column `ownField`, answering the found row's `resultField`
  // (Null when the key is Null or no row has it): evaluated in place, with
  // no function call or argument list per row.
  void ReplaceByKeyLookup(std::shared_ptr<const TKelExprTable> table, int ownField, int resultField);
  // Columns of the row that the bound function reads (for dependency lists).
  void AddReadField(int index) { ReadFields.append(index); }
  void AddReadTable(const QString& name) { ReadTables.append(name); }

  // Filled by the binder, read by the compiler.
  enum Kind
  {
    Unbound,
    BoundFunction,
    BoundField,
    BoundConstant,
    BoundKeyLookup
  };
  Kind Result = Unbound;
  TKelExprFunction Bound;
  bool NeedsArgs = true;
  int FieldIndex = -1;
  QVariant ConstantValue;
  std::shared_ptr<const TKelExprTable> LookupTable;
  int LookupResult = -1;
  QList<int> ReadFields;
  QStringList ReadTables;
};

// Answers false with a reason when the call cannot compile.
using TKelExprBinder = std::function<bool(TKelExprCall& call, QString& error)>;

// The library interface through which a package adds functions (the
// terminal's "CentralRate"). Validate answers -1 (all bits set) for True and
// 0 for False; Evaluate leaves `result` as passed (Null) for indices it does
// not know. Position is called with the row before Evaluate and with null
// after it, so a library never keeps a row past its evaluation.
class IExpressionLibrary
{
public:
  virtual ~IExpressionLibrary() = default;
  virtual int Get_Count() = 0;
  virtual QString Get_Items(int index) = 0;
  virtual void Position(const TKelExprRow* row) = 0;
  // `arguments` is null when the use has no argument list; otherwise one
  // entry per argument: its value when constant, else Unassigned.
  virtual qint16 Validate(int index, const QVariantList* arguments) = 0;
  virtual void Evaluate(int index, const QVariantList& arguments, QVariant& result) = 0;
};

// Base of such libraries: remembers the positioned row.
class TExpressionLibrary : public IExpressionLibrary
{
public:
  int Get_Count() override { return 0; }
  QString Get_Items(int) override { return QString(); }
  void Position(const TKelExprRow* row) override { fRow = row; }
  qint16 Validate(int, const QVariantList*) override { return 0; }
  void Evaluate(int, const QVariantList&, QVariant&) override {}

protected:
  const TKelExprRow* PositionedRow() const { return fRow; }

private:
  const TKelExprRow* fRow = nullptr;
};

// The functions an expression may call, by name without regard to case.
class TKelExpressionLibrary
{
public:
  static constexpr int Variadic = -1;

  TKelExpressionLibrary();
  ~TKelExpressionLibrary();
  TKelExpressionLibrary(const TKelExpressionLibrary&) = delete;
  TKelExpressionLibrary& operator=(const TKelExpressionLibrary&) = delete;

  // The library every compile uses unless told otherwise; holds the built-in
  // functions.
  static TKelExpressionLibrary& Default();

  // A plain function: arguments evaluated, then `f` called per row.
  // maxArgs Variadic admits any count from minArgs. A bare name (without
  // parentheses) calls a function that admits zero arguments. Registering a
  // name again replaces the earlier function.
  void Register(const QString& name, int minArgs, int maxArgs, TKelExprFunction f);
  // A function with a compile step.
  void RegisterBinder(const QString& name, int minArgs, int maxArgs, TKelExprBinder binder);
  void Unregister(const QString& name);
  bool Contains(const QString& name) const;

  // Functions of a package library; later appended libraries are asked first,
  // after the registered functions.
  void AppendLibrary(std::shared_ptr<IExpressionLibrary> library);
  void RemoveLibrary(const std::shared_ptr<IExpressionLibrary>& library);

  // The clock behind "SystemTime"; tests replace it. Null restores the
  // program's (KrNow).
  void SetClock(std::function<QDateTime()> clock);
  QDateTime Now() const;

  // Text of a firm type and of a user type, used by FirmTypeToStr and
  // UserTypeToStr; the terminal may replace the framework's default rules.
  using TFirmTypeText = std::function<QString(qint64 firmType)>;
  using TUserTypeText = std::function<QString(qint64 userType, qint64 firmType, const QVariant& role)>;
  void SetFirmTypeText(TFirmTypeText f);
  void SetUserTypeText(TUserTypeText f);
  QString FirmTypeText(qint64 firmType) const;
  QString UserTypeText(qint64 userType, qint64 firmType, const QVariant& role) const;

  struct Entry;
  // Binds one call; false with a reason when the name is unknown or the call
  // does not fit. Used by the compiler.
  bool BindCall(TKelExprCall& call, QString& error) const;
  // True when `name` used bare is a call (a function admitting no arguments).
  bool IsNiladic(const QString& name) const;

private:
  struct Data;
  std::unique_ptr<Data> d;
};

// Registers the built-in functions into a library (Default() does this once).
void RegisterBuiltinExprFunctions(TKelExpressionLibrary& library);

// ---- The compiled expression.

namespace Internal {
struct TExprProgram;
}

class TKelExpression
{
public:
  ~TKelExpression();

  // Compiles or raises EKelExpression with the position and reason.
  static std::unique_ptr<TKelExpression>
  Compile(const QString& text, const TKelExprResolver& resolver,
          const TKelExpressionLibrary& library = TKelExpressionLibrary::Default());
  // Compiles or answers null and fills `error`.
  static std::unique_ptr<TKelExpression>
  TryCompile(const QString& text, const TKelExprResolver& resolver, TKelExprError* error,
             const TKelExpressionLibrary& library = TKelExpressionLibrary::Default());

  // The value for one row. A row on which the expression fails (division by
  // zero, a type mismatch, a function that throws) gives Null; never throws.
  QVariant Evaluate(const TKelExprRow& row) const noexcept;
  // The value coerced to a column type: KelExprCoerce(Evaluate(row),
  // dataType, precision), without the value in between.
  QVariant EvaluateAs(const TKelExprRow& row, int dataType, int precision = -1) const noexcept;
  // The value Evaluate gives, worked out on QVariants alone: the general
  // rules that Evaluate falls back to for what it has no typed form of.
  QVariant EvaluateByVariants(const TKelExprRow& row) const noexcept;
  // True when the last Evaluate failed on its row (its result was Null for
  // that reason).
  bool LastFailed() const { return fLastFailed; }

  const QString& Text() const { return fText; }
  // Columns of the row the expression reads, ascending, each once; a change
  // of no other column can change the value (apart from Change() and tables
  // read through lookups).
  const QList<int>& ReadFields() const { return fReadFields; }
  // Tables read through Lookup/LookupSecs (names as written).
  const QStringList& ReadTables() const { return fReadTables; }
  // True when the whole expression folded to a constant.
  bool IsConstant() const;

private:
  TKelExpression();
  QString fText;
  std::unique_ptr<Internal::TExprProgram> fProgram;
  QList<int> fReadFields;
  QStringList fReadTables;
  mutable bool fLastFailed = false;
};

// ---- Result typing.

// The column type (dt* of qwConsts.h) of a configuration type name ("Char",
// "Integer", "Fixed", "FloatPoint", "Float", "Price", "Date", "Time",
// "DateTime", "Boolean", "BitStr", "Memo", "IntPtr"), case-insensitive;
// dtUnknown for any other name. Size is the declared size (an Integer of more
// than 9 digits is 64-bit; a Char of size 1 is a code).
int KelExprTypeFromName(const QString& name, int size = 0);

// Coerces an expression result to a declared column type. Null and
// Unassigned stay Null; a value that does not convert gives Null. A Fixed,
// Price or Float with precision >= 0 is rounded to that many decimals
// (half away from zero) through DecimalRoundDbl.
QVariant KelExprCoerce(const QVariant& value, int dataType, int precision = -1);

// ---- A simple resolver over a list of column names (tests, benchmarks,
// values held in plain vectors).
class TKelExprFieldList : public TKelExprResolver
{
public:
  TKelExprFieldList() = default;
  explicit TKelExprFieldList(const QStringList& names, const QList<int>& types = {});
  int Add(const QString& name, int type = 0);
  int FieldIndex(const QString& name) const override;
  int FieldType(int index) const override;
  std::shared_ptr<const TKelExprTable> Table(const QString& name) const override;
  void AddTable(const QString& name, std::shared_ptr<const TKelExprTable> table);
  int Count() const { return int(fNames.size()); }

private:
  QStringList fNames;
  QList<int> fTypes;
  QList<QPair<QString, std::shared_ptr<const TKelExprTable>>> fTables;
};

// A row held as a vector of values (with optional earlier values).
class TKelExprVectorRow : public TKelExprRow
{
public:
  std::vector<QVariant> Values;
  std::vector<QVariant> OldValues;  // empty: no earlier state
  QVariant FieldValue(int index) const override;
  const QVariant* FieldPtr(int index) const override;
  bool OldFieldValue(int index, QVariant& value) const override;
};

// A table of vector rows with a column list, searched linearly.
class TKelExprVectorTable : public TKelExprTable
{
public:
  explicit TKelExprVectorTable(const QStringList& names) : Fields(names) {}
  TKelExprFieldList Fields;
  std::vector<std::vector<QVariant>> Rows;
  int Key = -1;
  int FieldIndex(const QString& name) const override { return Fields.FieldIndex(name); }
  int KeyField() const override { return Key; }
  bool FindValue(const QList<int>& keyFields, const QVariantList& keys, int resultField,
                 QVariant& result) const override;
};
