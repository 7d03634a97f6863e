/*
 * Compiles an expression in one pass. Each Parse method handles one level of precedence and calls
 * the next tighter one, appending nodes to the program and passing them on by index. Throughout,
 * fTok holds the current token, and a Parse method returns with it on the first token it did not
 * use. Operators over constants are folded at once, and calls are bound by the library, which may
 * replace them with a column, a constant or a key lookup. Failures travel as TParseError up to
 * TryCompile, which answers null, while Compile throws.
 */
#include "qwExpression.h"

#include "qwConsts.h"
#include "qwExpression_p.h"
#include "qwVariant.h"

#include <algorithm>

// Parser (precedence climbing), compiling while it reads.

namespace Internal {

namespace {

bool IsWord(const TToken& t, const char* word)
{
  return t.Kind == TTok::Ident && t.Text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

// Eval wants a row, and Fold has none to give. Only operators over constants are folded, so they
// have no column to ask it for.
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
    // Reads the first token, so the constructor itself can throw TParseError and belongs inside
    // the caller's try block.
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

  // Filled in reading order, with repeats, and including columns from an IIF branch that was
  // dropped. TryCompile sorts the list and removes the repeats.
  QList<int> ReadFields;
  QStringList ReadTables;

private:
  void Advance() { fTok = fLex.Next(); }

  // Operands must be added before their operator, because its depth comes from theirs: in A + B *
  // C the columns have depth 1, the product 2 and the sum 3. This also limits long chains, which
  // the parser reads in a loop without nesting: 199 plus signs between columns give depth 200 and
  // pass, one more is refused.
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
      // Checked before the count is raised: when a constructor throws, its destructor does not
      // run, and a raised count would never be lowered.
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
    // A call stays a call even over constants, since its function may answer differently each
    // time, as SystemTime does.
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
    // The constant takes the operator's own place, so indexes already handed out stay valid. In 2
    // * 3 + X the product becomes 6, while the sum keeps its column and is not folded.
    c.Value = v;
    // Operands stay in the array unreferenced; expressions are short.
    fProg.Nodes[size_t(n)] = std::move(c);
    // A folded node counts as a leaf again, so a long chain of constants does not use up the depth
    // limit.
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

  // Binds more loosely than a comparison: "not A = B" negates the whole comparison. For the same
  // reason "A = not B" is refused in ParsePrimary unless the right side is put in parentheses.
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

  // Comparisons group from the left, so "A < B < C" compares the outcome of A < B with C.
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

  // Looser than addition: 'N' || 1 + 2 joins 'N' with 3.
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
      // Taking the finished left side as an operand groups from the left: 10 - 4 - 3 is (10 - 4) -
      // 3, which is 3 and not 9.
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
      // Sign and position are saved first, because Advance overwrites fTok.
      const bool neg = fTok.Text == u"-";
      const int pos = fTok.Pos;
      Advance();
      const int operand = ParseUnary();
      if (!neg) {
        // Unary plus only admits numbers.
        const TExprNode& o = fProg.Nodes[size_t(operand)];
        // Only a constant can be judged while compiling. Any other operand passes as it is, and
        // the plus adds no node.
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
    // A copy, because Advance replaces fTok while the value, the name and the position are still
    // needed.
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
    // These words are reserved: here they name neither a column nor a function, even with a
    // parenthesis behind them.
    if (IsWord(t, "and") || IsWord(t, "or") || IsWord(t, "not"))
      throw TParseError{{t.Pos, QStringLiteral("an operand is expected before '%1'").arg(t.Text)}};
    Advance();
    // Decided before null, bare functions and columns: a name followed by a parenthesis is a call,
    // whatever else carries that name.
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

  // Every field node is made here, for bare names and for calls that a binder replaced by a
  // column, so each of them enters ReadFields.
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
    // F() has no arguments, but F(A,) fails, because ParseOr must find an operand after the comma.
    if (fTok.Kind != TTok::RParen) {
      for (;;) {
        const int start = fTok.Pos;
        args.push_back(ParseOr());
        // The current token is now the comma or the parenthesis, so the slice is the argument's
        // source: F( A + 1 , B) gives "A + 1" and "B".
        texts.append(fText.mid(start, fTok.Pos - start).trimmed());
        if (fTok.Kind == TTok::Comma) {
          Advance();
          continue;
        }
        break;
      }
    }
    Expect(TTok::RParen, "')' or ','");
    // Recognised before the library is asked, so a call written iif(...) never reaches a function
    // registered under that name.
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
        // An unknown condition takes the third argument, as a false one does. The dropped branch
        // has already been parsed and bound, so an error in it still fails the compile.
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
      // Only a bare column carries its index. That is how a binder tells them apart: Change(PRICE)
      // is accepted, Change(PRICE + 1) is not.
      if (n.Op == TOp::Field)
        a.FieldIndex = n.Index;
      a.Text = texts.value(qsizetype(i));
      call.Args.append(a);
    }
    QString error;
    if (!fLibrary.BindCall(call, error))
      throw TParseError{{name.Pos, error}};
    // A binder may read columns and tables that the parser sees only as text, such as those named
    // in Lookup('T','K','R'), so its own lists are added.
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
      // Must be stored before AddNode runs, which finds the arguments' depths through the node's
      // index into Calls.
      fProg.Calls.push_back(std::move(data));
      node.Op = TOp::Call;
      node.Index = int(fProg.Calls.size()) - 1;
      return AddNode(std::move(node));
    }
    case TKelExprCall::BoundKeyLookup:
      // An incomplete lookup is reported as a function that did not bind, instead of becoming a
      // node that has no table or column to work with.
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

TKelExpression::TKelExpression() = default;
TKelExpression::~TKelExpression() = default;

// Returns null on failure and fills the error if one was passed. The program is built in a local,
// so a half-built one is discarded with it.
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
  // Sorted first, because std::unique drops only neighbouring repeats: 5, 2, 5 becomes 2, 5, 5 and
  // then 2, 5. The tables keep the order in which they were first read.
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

// The throwing form of TryCompile: it never returns null, and the exception carries both the text
// and the error.
std::unique_ptr<TKelExpression> TKelExpression::Compile(const QString& text, const TKelExprResolver& resolver,
                                                        const TKelExpressionLibrary& library)
{
  TKelExprError error;
  auto x = TryCompile(text, resolver, &error, library);
  if (!x)
    throw EKelExpression(text, error);
  return x;
}
