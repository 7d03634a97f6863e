#pragma once

// A one-line edit for a number: a whole number, a decimal of any precision or
// one of a fixed count of decimals. It filters the keys, tells whether its text
// is a number it accepts (Valid), and reads and writes values as TFixed, so
// limits and prices never pass through binary floating point.

#include "qwFixed.h"

#include <QLabel>  // QPointer needs the whole class under clang
#include <QLineEdit>
#include <QPointer>
#include <QVariant>

enum TNumberEditFormat
{
  nefInteger = 0,  // whole numbers; no decimal separator
  nefGeneral = 1,  // any decimals (up to the 18 a TFixed keeps)
  nefFixed = 2     // at most Precision decimals, shown with exactly Precision
};

// Option bits (numbers fixed: forms and option sets store them).
enum TNumberEditOption : unsigned
{
  neoNegativeAllowed = 0x01,      // '-' may be typed; without it a negative is refused
  neoSignRequired = 0x02,         // a value is shown with its sign, '+' as well as '-'
  neoMultipleOfIncrement = 0x04,  // only multiples of Increment are valid
  neoNoSpin = 0x08,               // the arrow keys and the wheel do not step the value
  neoHiddenSpin = 0x10            // no spin buttons (this edit shows none); the keys still step
};
using TNumberEditOptions = unsigned;

// The value a spin starts from when the edit holds no valid number.
struct TNumberEditValue
{
  TFixed Value;
  bool Valid = false;
};

class TVexalNumberEdit : public QLineEdit
{
  Q_OBJECT
  Q_PROPERTY(int Format READ Format WRITE SetFormat)
  Q_PROPERTY(int Precision READ Precision WRITE SetPrecision)
  Q_PROPERTY(QString Increment READ IncrementText WRITE SetIncrementText)
  Q_PROPERTY(unsigned Options READ Options WRITE SetOptions)
  Q_PROPERTY(bool Thousands READ Thousands WRITE SetThousands)

public:
  explicit TVexalNumberEdit(QWidget* parent = nullptr);
  ~TVexalNumberEdit() override;

  int Format() const { return fFormat; }
  void SetFormat(int format);
  // Decimals of the fixed format (0..18).
  int Precision() const { return fPrecision; }
  void SetPrecision(int precision);
  // The step of a spin and the unit of neoMultipleOfIncrement; 1 by default.
  TFixed Increment() const { return fIncrement; }
  void SetIncrement(const TFixed& increment);
  QString IncrementText() const { return fIncrement.ToString(); }
  void SetIncrementText(const QString& text) { SetIncrement(TFixed::FromString(text)); }
  TNumberEditOptions Options() const { return fOptions; }
  void SetOptions(TNumberEditOptions options);
  bool HasOption(TNumberEditOption option) const { return (fOptions & option) != 0; }
  // Group separators in the shown text.
  bool Thousands() const { return fThousands; }
  void SetThousands(bool on);

  // The field's digits, whole and fixed decimals together (a column of that length); 0: no bound. With the fixed
  // format's Precision p the largest number is 10^(digits - p) - 10^-p.
  int MaxDigits() const { return fMaxDigits; }
  void SetMaxDigits(int digits);
  // Bounds of the value besides the digits and the sign; ClearRange drops them.
  void SetRange(const TFixed& minimum, const TFixed& maximum);
  void ClearRange();
  // The lowest and highest value taken; false when that side has no bound.
  bool Minimum(TFixed& value) const;
  bool Maximum(TFixed& value) const;
  // "From 0 to 99,999,999,999,999.99" (empty without a bound); the edit's hint shows it.
  QString RangeText() const;
  // Why the text is no number this edit takes; empty for a valid or an empty text. A text is never changed to make
  // it one: it stays as typed or pasted and the reason shows under the edit (ProblemLabel) until it is mended.
  QString Problem() const;
  const QLabel* ProblemLabel() const { return fProblem; }
  // Whether the edit shows the reason itself (off where its owner shows it in a line of its own).
  bool ProblemShown() const { return fProblemShown; }
  void SetProblemShown(bool shown);

  // The text is a number this edit accepts (format, sign, decimals, increment, range).
  bool Valid() const;
  // The number shown; zero when the text is no valid number.
  TFixed AsFixed() const;
  // The number as a whole number (decimals dropped toward zero); 0 when not valid.
  qint64 AsInteger() const;
  // Shows the value in the edit's format (rounded half away from zero to its decimals).
  void SetAsFixed(const TFixed& value);
  // The value as a TFixed variant; Null when the edit holds no valid number.
  QVariant Value() const;
  // Empties the edit.
  void Clear() { clear(); }

  // The text for a value in this edit's format, and a text read back; false when it is no number
  // the edit accepts.
  QString FormatValue(const TFixed& value) const;
  bool ParseText(const QString& text, TFixed& value) const;

  // Steps the value by steps × Increment, starting from the shown number, else from the
  // origin GetSpinOrigin supplies, else from zero. A negative result without
  // neoNegativeAllowed stops at zero. Ignores a read-only edit.
  void Spin(int steps);

signals:
  // Asked before a spin from an edit without a valid number.
  void GetSpinOrigin(TNumberEditValue& origin);
  // After a spin changed the value.
  void Spun();

protected:
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool event(QEvent* event) override;

private:
  class TValidator;
  void Reformat();
  // The value of a text, or why it is none (the empty text: no value, no reason).
  bool Check(const QString& text, TFixed& value, QString* problem) const;
  QString FormatWith(const TFixed& value, bool thousands, bool sign) const;
  void UpdateHint();
  void ShowProblem();

  int fFormat = nefFixed;
  int fPrecision = 2;
  TFixed fIncrement = TFixed(1);
  TNumberEditOptions fOptions = 0;
  bool fThousands = false;
  int fMaxDigits = 0;
  bool fHasRange = false;
  bool fProblemShown = true;
  TFixed fMinimum, fMaximum;
  QString fAutoHint;          // the range hint last set, replaced when the bounds change
  QPointer<QLabel> fProblem;  // a child of the window, over the layout, so nothing moves when it shows
};

// Sets an edit from a parameter or column value: a number or numeric text is shown, anything
// else (absent, Null, empty or other text) leaves the edit empty.
void InitNumberEdit(TVexalNumberEdit* edit, const QVariant& value);
