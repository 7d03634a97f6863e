/*
 * Cuts the expression text into tokens, one for each call of Next, with fPos moving past the token
 * as it is returned. Number and text literals arrive already converted to a QVariant, names and
 * operators as text. Each token carries its start and end, from which the parser quotes the source
 * in its messages. Input that fits no token raises TParseError with its position.
 */
#include "qwExpression.h"

#include "qwExpression_p.h"

#include <cmath>

namespace Internal {

TToken TLexer::Next()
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
    // The first match wins, so the two-character operators stand ahead of their first characters:
    // "<=5" must give "<=" and not "<" followed by "=".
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

void TLexer::ReadNumber(TToken& t)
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
    // The exponent is taken only when a digit follows. In "2e" or "2e+" the end stays at the
    // letter, and the check below refuses the number.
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
  // A whole number too large for qint64 leaves ok false and is read as a double below, so
  // 9223372036854775808 is accepted, though no longer as an integer.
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

void TLexer::ReadString(TToken& t)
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

}  // namespace Internal
