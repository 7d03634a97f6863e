#include "qwNumberEdit.h"

#include "qwVariant.h"

#include <QKeyEvent>
#include <QValidator>
#include <QWheelEvent>

namespace {

bool IsGroupChar(QChar c, const QLocale& locale)
{
  return c == locale.groupSeparator().front() || c == QChar(' ') || c == QChar(0x00A0) || c == QChar(0x202F);
}

bool IsDecimalChar(QChar c, const QLocale& locale)
{
  // '.' is read as the decimal point also where the locale's is another, unless it groups there.
  const QChar point = locale.decimalPoint().front();
  return c == point || (c == QChar('.') && locale.groupSeparator().front() != QChar('.'));
}

}  // namespace

// Refuses characters that can never make a number of the edit's kind; whether the whole
// text is a valid number is the edit's Valid, so OK buttons can follow it while typing.
class TVexalNumberEdit::TValidator : public QValidator
{
public:
  explicit TValidator(TVexalNumberEdit* edit) : QValidator(edit), fEdit(edit) {}

  State validate(QString& input, int&) const override
  {
    const QLocale loc = fEdit->locale();
    bool point = false;
    int decimals = 0;
    for (int i = 0; i < input.size(); ++i) {
      const QChar c = input.at(i);
      if (c.isDigit() && c.unicode() < 128) {
        if (point)
          ++decimals;
      } else if (c == QChar('-') || c == QChar('+')) {
        if (i != 0 || (c == QChar('-') && !fEdit->HasOption(neoNegativeAllowed)))
          return Invalid;
      } else if (IsDecimalChar(c, loc) && !point) {
        if (fEdit->Format() == nefInteger)
          return Invalid;
        point = true;
      } else if (IsGroupChar(c, loc) && !point) {
        if (!fEdit->Thousands())
          return Invalid;
      } else {
        return Invalid;
      }
    }
    if (fEdit->Format() == nefFixed && decimals > fEdit->Precision())
      return Invalid;
    TFixed v;
    return fEdit->ParseText(input, v) ? Acceptable : Intermediate;
  }

private:
  TVexalNumberEdit* fEdit;
};

TVexalNumberEdit::TVexalNumberEdit(QWidget* parent) : QLineEdit(parent)
{
  setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  setValidator(new TValidator(this));
}

TVexalNumberEdit::~TVexalNumberEdit() = default;

void TVexalNumberEdit::SetFormat(int format)
{
  fFormat = qBound(int(nefInteger), format, int(nefFixed));
  Reformat();
}

void TVexalNumberEdit::SetPrecision(int precision)
{
  fPrecision = qBound(0, precision, kFixedMaxDecimals);
  Reformat();
}

void TVexalNumberEdit::SetIncrement(const TFixed& increment)
{
  fIncrement = increment.Sign() > 0 ? increment : TFixed(1);
}

void TVexalNumberEdit::SetOptions(TNumberEditOptions options)
{
  fOptions = options;
  Reformat();
}

void TVexalNumberEdit::SetThousands(bool on)
{
  fThousands = on;
  Reformat();
}

bool TVexalNumberEdit::ParseText(const QString& text, TFixed& value) const
{
  const QLocale loc = locale();
  QString s;
  s.reserve(text.size());
  bool point = false;
  int decimals = 0;
  bool digits = false;
  const QString trimmed = text.trimmed();
  for (int i = 0; i < trimmed.size(); ++i) {
    const QChar c = trimmed.at(i);
    if (c.isDigit() && c.unicode() < 128) {
      digits = true;
      decimals += point ? 1 : 0;
      s += c;
    } else if ((c == QChar('-') || c == QChar('+')) && i == 0) {
      s += c;
    } else if (IsDecimalChar(c, loc) && !point) {
      point = true;
      s += QChar('.');
    } else if (IsGroupChar(c, loc) && !point && fThousands) {
      continue;
    } else {
      return false;
    }
  }
  if (!digits)
    return false;
  if (point && fFormat == nefInteger)
    return false;
  if (decimals > (fFormat == nefFixed ? fPrecision : kFixedMaxDecimals))
    return false;
  TFixed v;
  if (!TFixed::TryParse(s, v))
    return false;
  if (v.Sign() < 0 && !HasOption(neoNegativeAllowed))
    return false;
  if (HasOption(neoMultipleOfIncrement) && !(v - FixedIntDiv(v, fIncrement) * fIncrement).IsZero())
    return false;
  value = v;
  return true;
}

QString TVexalNumberEdit::FormatValue(const TFixed& value) const
{
  const int decimals = fFormat == nefInteger ? 0 : (fFormat == nefFixed ? fPrecision : -1);
  const TFixed v = decimals >= 0 ? value.RoundTo(decimals, frHalfUp) : value;
  QString text = FixedToStr(v.Abs(), decimals < 0);
  QString whole = text.section(QChar('.'), 0, 0);
  QString frac = text.contains(QChar('.')) ? text.section(QChar('.'), 1) : QString();
  if (decimals >= 0)
    frac = frac.leftJustified(decimals, QChar('0'), true);
  const QLocale loc = locale();
  if (fThousands) {
    const QString group = loc.groupSeparator();
    for (int i = whole.size() - 3; i > 0; i -= 3)
      whole.insert(i, group);
  }
  QString result = whole;
  if (!frac.isEmpty())
    result += loc.decimalPoint() + frac;
  if (v.Sign() < 0)
    result.prepend(QChar('-'));
  else if (v.Sign() > 0 && HasOption(neoSignRequired))
    result.prepend(QChar('+'));
  return result;
}

bool TVexalNumberEdit::Valid() const
{
  TFixed v;
  return ParseText(text(), v);
}

TFixed TVexalNumberEdit::AsFixed() const
{
  TFixed v;
  return ParseText(text(), v) ? v : TFixed();
}

qint64 TVexalNumberEdit::AsInteger() const { return AsFixed().Trunc().ToInt64(); }

void TVexalNumberEdit::SetAsFixed(const TFixed& value) { setText(FormatValue(value)); }

QVariant TVexalNumberEdit::Value() const
{
  TFixed v;
  return ParseText(text(), v) ? FixedToVar(v) : QVariant();
}

void TVexalNumberEdit::Reformat()
{
  TFixed v;
  if (ParseText(text(), v)) {
    const QString shown = FormatValue(v);
    if (shown != text())
      setText(shown);
  }
}

void TVexalNumberEdit::Spin(int steps)
{
  if (isReadOnly() || steps == 0)
    return;
  TFixed origin;
  if (!ParseText(text(), origin)) {
    TNumberEditValue o;
    emit GetSpinOrigin(o);
    origin = o.Valid ? o.Value : TFixed();
  }
  TFixed next = origin + fIncrement * TFixed(steps);
  if (next.Sign() < 0 && !HasOption(neoNegativeAllowed))
    next = TFixed();
  SetAsFixed(next);
  emit Spun();
}

void TVexalNumberEdit::keyPressEvent(QKeyEvent* event)
{
  if (!HasOption(neoNoSpin) && event->modifiers() == Qt::NoModifier &&
      (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
    Spin(event->key() == Qt::Key_Up ? 1 : -1);
    event->accept();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void TVexalNumberEdit::wheelEvent(QWheelEvent* event)
{
  if (HasOption(neoNoSpin) || !hasFocus()) {
    QLineEdit::wheelEvent(event);
    return;
  }
  const int delta = event->angleDelta().y();
  if (delta != 0)
    Spin(delta > 0 ? 1 : -1);
  event->accept();
}

void TVexalNumberEdit::focusOutEvent(QFocusEvent* event)
{
  Reformat();
  QLineEdit::focusOutEvent(event);
}

void InitNumberEdit(TVexalNumberEdit* edit, const QVariant& value)
{
  if (!edit)
    return;
  if (VarIsClear(value) || value.isNull()) {
    edit->clear();
    return;
  }
  try {
    edit->SetAsFixed(TFixed::FromVariant(value));
  } catch (const EFixedError&) {
    edit->clear();  // text that is no number, NaN, out of range
  }
}
