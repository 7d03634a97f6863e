/*
 * Turns the text of a line edit into a TFixed and back, and tells the user why a text is refused.
 * Text is read as a number in Check alone, which the validator, Valid, AsFixed, Value, Reformat
 * and Problem reach with or without a place for the reason. FormatWith is the way back; its result
 * goes in through setText, whose textChanged signal runs ShowProblem. Where a setter has the text
 * rewritten or judged again, it stores the setting first, since both steps read the fields. The
 * reason stands in a label that is a child of the window, so its place and lifetime are managed
 * here by hand.
 */
#include "qwNumberEdit.h"

#include "qwVariant.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QValidator>
#include <QWheelEvent>

namespace {

bool IsGroupChar(QChar c, const QLocale& locale)
{
  // Some locales group with the no-break space (0x00A0) or the narrow one (0x202F); the plain
  // space is what a keyboard gives in their place.
  return c == locale.groupSeparator().front() || c == QChar(' ') || c == QChar(0x00A0) || c == QChar(0x202F);
}

bool IsDecimalChar(QChar c, const QLocale& locale)
{
  // '.' is read as the decimal point also where the locale's is another, unless it groups there.
  const QChar point = locale.decimalPoint().front();
  return c == point || (c == QChar('.') && locale.groupSeparator().front() != QChar('.'));
}

}  // namespace

// Takes every text as typed or pasted: a text that is no number of the edit's kind stays, is judged by Valid
// (OK buttons follow it) and its reason shows under the edit, so nothing is dropped or joined behind the user.
class TVexalNumberEdit::TValidator : public QValidator
{
public:
  explicit TValidator(TVexalNumberEdit* edit) : QValidator(edit), fEdit(edit) {}

  State validate(QString& input, int&) const override
  {
    TFixed v;
    // Invalid is never returned, because QLineEdit would then reject the keystroke. Intermediate
    // lets the text stand but holds back returnPressed.
    return fEdit->ParseText(input, v) ? Acceptable : Intermediate;
  }

private:
  TVexalNumberEdit* fEdit;
};

TVexalNumberEdit::TVexalNumberEdit(QWidget* parent) : QLineEdit(parent)
{
  setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // setValidator takes no ownership; the parent passed to the constructor is what deletes the
  // validator with the edit.
  setValidator(new TValidator(this));
  // textChanged also fires for setText, which textEdited would not, so values set by code are
  // judged too.
  connect(this, &QLineEdit::textChanged, this, [this] { ShowProblem(); });
}

// The label's parent is the window, so it would outlive an edit deleted alone. If the window has
// already deleted it, the QPointer is null and the delete does nothing.
TVexalNumberEdit::~TVexalNumberEdit() { delete fProblem; }

void TVexalNumberEdit::SetMaxDigits(int digits)
{
  fMaxDigits = qBound(0, digits, 36);
  UpdateHint();
  Reformat();
  // Reformat calls setText only when the text differs, so textChanged may not fire although the
  // new bound changes the verdict on the same text.
  ShowProblem();
}

void TVexalNumberEdit::SetRange(const TFixed& minimum, const TFixed& maximum)
{
  fHasRange = true;
  fMinimum = minimum;
  fMaximum = maximum;
  UpdateHint();
  ShowProblem();
}

void TVexalNumberEdit::ClearRange()
{
  fHasRange = false;
  UpdateHint();
  ShowProblem();
}

// The lower of the digit bound and the range maximum wins; value is left alone when neither is
// set. With 5 digits and Precision 2, top ends at 100000 and mantissa 99999 with 2 decimals gives
// 999.99.
bool TVexalNumberEdit::Maximum(TFixed& value) const
{
  bool bounded = false;
  if (fMaxDigits > 0) {
    // Precision may exceed the digits: 3 digits with Precision 4 count as 3 decimals, which gives
    // 0.999.
    const int decimals = fFormat == nefFixed ? qMin(fPrecision, fMaxDigits) : 0;
    TFixed::TMantissa top = 1;
    for (int i = 0; i < fMaxDigits; ++i)
      top *= 10;
    value = TFixed::FromMantissa(top - 1, decimals);
    bounded = true;
  }
  if (fHasRange && (!bounded || fMaximum < value)) {
    value = fMaximum;
    bounded = true;
  }
  return bounded;
}

bool TVexalNumberEdit::Minimum(TFixed& value) const
{
  bool bounded = false;
  // Without negatives the floor is zero even when no range is set, and a range can only raise it:
  // a minimum of -5 still gives 0.
  if (!HasOption(neoNegativeAllowed)) {
    value = TFixed();
    bounded = true;
  } else if (TFixed top; fMaxDigits > 0 && Maximum(top) && (!fHasRange || top <= fMaximum)) {
    value = -top;
    bounded = true;
  }
  if (fHasRange && (!bounded || fMinimum > value)) {
    value = fMinimum;
    bounded = true;
  }
  return bounded;
}

// Bounds are shown with group separators whatever fThousands says, and without a plus sign. An
// edit that only forbids negatives gives an empty text, while one with 5 digits and Precision 2
// gives a range from 0 to 999.99.
QString TVexalNumberEdit::RangeText() const
{
  TFixed low, high;
  const bool hasLow = Minimum(low), hasHigh = Maximum(high);
  // The sign alone is no range worth a hint.
  if (!hasHigh && (!hasLow || (low.IsZero() && !fHasRange)))
    return QString();
  if (hasLow && hasHigh)
    return tr("From %1 to %2", "NumberEditRange").arg(FormatWith(low, true, false), FormatWith(high, true, false));
  return hasHigh ? tr("At most %1", "NumberEditAtMost").arg(FormatWith(high, true, false))
                 : tr("At least %1", "NumberEditAtLeast").arg(FormatWith(low, true, false));
}

void TVexalNumberEdit::UpdateHint()
{
  const QString hint = RangeText();
  // A hint that differs from the last automatic one was set from outside and is kept.
  if (toolTip().isEmpty() || toolTip() == fAutoHint)
    setToolTip(hint);
  fAutoHint = hint;
}

QString TVexalNumberEdit::Problem() const
{
  TFixed v;
  QString problem;
  // The result is ignored because an empty text also returns false, yet leaves no reason.
  Check(text(), v, &problem);
  return problem;
}

void TVexalNumberEdit::SetProblemShown(bool shown)
{
  fProblemShown = shown;
  ShowProblem();
}

void TVexalNumberEdit::ShowProblem()
{
  // The label is not a child of the edit and so does not vanish with it; an edit that is not
  // visible must count as having no problem.
  const QString problem = isVisible() && fProblemShown ? Problem() : QString();
  if (problem.isEmpty()) {
    if (fProblem)
      fProblem->hide();
    return;
  }
  QWidget* top = window();
  // The label is made when the first problem has to be shown, so ProblemLabel returns null until
  // then.
  if (!fProblem) {
    fProblem = new QLabel(top);
    fProblem->setObjectName(QStringLiteral("NumberEditProblem"));
    fProblem->setForegroundRole(QPalette::ToolTipText);
    fProblem->setBackgroundRole(QPalette::ToolTipBase);
    // A child widget does not paint its own background by default, and the widgets below would
    // show through the text.
    fProblem->setAutoFillBackground(true);
    fProblem->setFrameShape(QFrame::Box);
    fProblem->setMargin(2);
    QPalette p = fProblem->palette();
    p.setColor(QPalette::ToolTipText, QColor(0xB0, 0x00, 0x20));
    fProblem->setPalette(p);
  } else if (fProblem->parentWidget() != top) {
    // setParent hides the widget and resets its position, so the move and show below are needed
    // after it as well.
    fProblem->setParent(top);
  }
  fProblem->setText(problem);
  // No layout manages the label, so it has to take its size from the new text itself.
  fProblem->adjustSize();
  fProblem->move(mapTo(top, QPoint(0, height())));
  fProblem->show();
  fProblem->raise();
}

bool TVexalNumberEdit::event(QEvent* e)
{
  // The base class handles the event first, so the cases below work on the updated state.
  const bool done = QLineEdit::event(e);
  switch (e->type()) {
  case QEvent::ReadOnlyChange: {
    // A value shown, not asked for: drawn on the window's ground, not as a field to type in.
    QPalette p = palette();
    p.setBrush(QPalette::Base,
               isReadOnly() ? p.brush(QPalette::Window) : QApplication::palette(this).brush(QPalette::Base));
    // The palette change comes back through event as another event type and falls to the default
    // case, so this does not recurse.
    setPalette(p);
    break;
  }
  case QEvent::Show:
  case QEvent::Hide:
  case QEvent::Move:
  case QEvent::Resize:
  case QEvent::ParentChange:
    // The label's position is in window coordinates and does not follow the edit by itself.
    ShowProblem();
    break;
  default:
    break;
  }
  return done;
}

void TVexalNumberEdit::SetFormat(int format)
{
  fFormat = qBound(int(nefInteger), format, int(nefFixed));
  Reformat();
}

void TVexalNumberEdit::SetPrecision(int precision)
{
  fPrecision = qBound(0, precision, kFixedMaxDecimals);
  // More decimals pad the text: 1.25 becomes 1.250 at precision 3. Fewer do not round it: at
  // precision 1 Check refuses 1.25, and Reformat leaves it as it stands.
  Reformat();
}

void TVexalNumberEdit::SetIncrement(const TFixed& increment)
{
  // A zero or negative step becomes 1, which keeps the division in Check away from zero and makes
  // Up always mean a larger value.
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

bool TVexalNumberEdit::ParseText(const QString& text, TFixed& value) const { return Check(text, value, nullptr); }

// Tests run from the shape of the text to its value, and the first failure supplies the reason.
// value is written only on success and problem only on refusal, so callers must preset both.
bool TVexalNumberEdit::Check(const QString& text, TFixed& value, QString* problem) const
{
  const auto refuse = [problem](const QString& why) {
    if (problem)
      *problem = why;
    return false;
  };
  const QLocale loc = locale();
  QString s;
  s.reserve(text.size());
  bool point = false;
  int decimals = 0;
  bool digits = false;
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty())
    return false;
  const QString notANumber = tr("\"%1\" is not a number", "NumberEditNotANumber").arg(trimmed.left(40));
  for (int i = 0; i < trimmed.size(); ++i) {
    const QChar c = trimmed.at(i);
    // isDigit is also true for the digits of other scripts; the limit of 128 keeps to 0 to 9.
    if (c.isDigit() && c.unicode() < 128) {
      digits = true;
      decimals += point ? 1 : 0;
      s += c;
    } else if ((c == QChar('-') || c == QChar('+')) && i == 0) {
      s += c;
    } else if (IsDecimalChar(c, loc) && !point) {
      // The point is tested before the separators. Where '.' groups and ',' is the point,
      // "1.234,5" with fThousands on becomes "1234.5". A second point matches no branch and is
      // refused.
      point = true;
      s += QChar('.');
    } else if (IsGroupChar(c, loc) && !point && fThousands) {
      // Separators are skipped anywhere before the point without checking groups of three, and
      // refused after it.
      continue;
    } else {
      return refuse(notANumber);
    }
  }
  // Catches a lone sign or point, which the loop lets through.
  if (!digits)
    return refuse(notANumber);
  // This refuses "5." too, which has no decimals for the count below to catch.
  if (point && fFormat == nefInteger)
    return refuse(tr("Whole numbers only", "NumberEditWhole"));
  const int allowed = fFormat == nefFixed ? fPrecision : kFixedMaxDecimals;
  // Typed zeros count: "1.250" has three decimals and is refused at precision 2.
  if (decimals > allowed)
    return refuse(allowed == 0   ? tr("Whole numbers only", "NumberEditWhole")
                  : allowed == 1 ? tr("At most 1 decimal", "NumberEditOneDecimal")
                                 : tr("At most %1 decimals", "NumberEditDecimals").arg(allowed));
  TFixed v;
  if (!TFixed::TryParse(s, v))
    return refuse(tr("Too large a number", "NumberEditTooLarge"));
  if (v.Sign() < 0 && !HasOption(neoNegativeAllowed))
    return refuse(tr("No negative number here", "NumberEditNoNegative"));
  TFixed bound;
  if ((Maximum(bound) && v > bound) || (Minimum(bound) && v < bound))
    return refuse(tr("Out of range (%1)", "NumberEditOutOfRange").arg(RangeText()));
  // With a step of 0.25, 1.10 holds 4 whole steps and leaves 0.10, so it is refused; 1.25 leaves
  // zero.
  if (HasOption(neoMultipleOfIncrement) && !(v - FixedIntDiv(v, fIncrement) * fIncrement).IsZero())
    return refuse(tr("Not a multiple of %1", "NumberEditNotMultiple").arg(fIncrement.ToString()));
  value = v;
  return true;
}

QString TVexalNumberEdit::FormatValue(const TFixed& value) const
{
  return FormatWith(value, fThousands, HasOption(neoSignRequired));
}

QString TVexalNumberEdit::FormatWith(const TFixed& value, bool thousands, bool sign) const
{
  const int decimals = fFormat == nefInteger ? 0 : (fFormat == nefFixed ? fPrecision : -1);
  // The sign is taken from the rounded value, so -0.004 at 2 decimals shows as 0.00 without a
  // minus.
  const TFixed v = decimals >= 0 ? value.RoundTo(decimals, frHalfUp) : value;
  QString text = FixedToStr(v.Abs(), decimals < 0);
  QString whole = text.section(QChar('.'), 0, 0);
  QString frac = text.contains(QChar('.')) ? text.section(QChar('.'), 1) : QString();
  if (decimals >= 0)
    frac = frac.leftJustified(decimals, QChar('0'), true);
  const QLocale loc = locale();
  if (thousands) {
    const QString group = loc.groupSeparator();
    // Working from the right keeps the places still to come valid: 1234567 gets separators at 4
    // and then 1. Stopping at 0 keeps 123 free of a leading one.
    for (int i = whole.size() - 3; i > 0; i -= 3)
      whole.insert(i, group);
  }
  QString result = whole;
  if (!frac.isEmpty())
    result += loc.decimalPoint() + frac;
  if (v.Sign() < 0)
    result.prepend(QChar('-'));
  else if (v.Sign() > 0 && sign)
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

// Nothing is checked here: a value outside the bounds is shown all the same, and Valid then turns
// false.
void TVexalNumberEdit::SetAsFixed(const TFixed& value) { setText(FormatValue(value)); }

QVariant TVexalNumberEdit::Value() const
{
  TFixed v;
  return ParseText(text(), v) ? FixedToVar(v) : QVariant();
}

// A text that does not parse stays as typed. An equal text is not set again, since setText moves
// the cursor and clears the undo history.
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
    // The slot fills o through the reference, so it must be connected directly; with no slot,
    // Valid stays false and the spin starts from zero.
    emit GetSpinOrigin(o);
    origin = o.Valid ? o.Value : TFixed();
  }
  TFixed next = origin + fIncrement * TFixed(steps);
  // Stepping 0.5 down by 1 gives -0.5 and stops at 0.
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
  // Without focus the wheel goes to the base class, so scrolling a form past the edit does not
  // change its value.
  if (HasOption(neoNoSpin) || !hasFocus()) {
    QLineEdit::wheelEvent(event);
    return;
  }
  const int delta = event->angleDelta().y();
  // One event is one step however large its delta; a purely horizontal one steps nothing but is
  // still consumed.
  if (delta != 0)
    Spin(delta > 0 ? 1 : -1);
  event->accept();
}

void TVexalNumberEdit::focusOutEvent(QFocusEvent* event)
{
  // Reformatting comes first because the base class may emit editingFinished, whose listeners
  // should find the final text.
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
    // FromVariant throws before SetAsFixed runs, so the edit still holds its previous text here.
    edit->clear();  // text that is no number, NaN, out of range
  }
}
