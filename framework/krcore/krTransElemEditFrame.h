#pragma once

#include "krBaseTransElem.h"

class QLabel;
class QLineEdit;
class TVexalNumberEdit;

// A caption and a one-line text; the parameter's text as it stands (never
// trimmed: a single space is a value).
class TfrmTransElemEdit : public TfrmBaseTransElem
{
  Q_OBJECT
  Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
public:
  Q_INVOKABLE explicit TfrmTransElemEdit(QObject* owner = nullptr);

  QString Caption() const;
  void SetCaption(const QString& c);
  QLineEdit* Editor() const { return fEdit; }
  // The number edit of a frame whose value is a number (null for a text frame).
  TVexalNumberEdit* NumberEditor() const { return fNumber; }
  QString Text() const;
  void SetText(const QString& text);
  // An empty text is not gathered (the parameter is left as it was) unless required.
  bool Required() const { return fRequired; }
  void SetRequired(bool r) { fRequired = r; }
  // Typed letters become capitals (ids the trading system keeps in upper case).
  void SetUpperCase(bool u) { fUpperCase = u; }
  // The text is gathered and judged without its outer spaces (spaces alone are no value).
  void SetTrimmed(bool t) { fTrimmed = t; }
  void SetMaxLength(int n);

  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;
  bool InputAccepted() const override;
  QString Refusal() const override { return NumberRefusal(); }

protected:
  // A frame for a number: its editor is the number edit given (taken over), which refuses, never changes, a
  // text it cannot hold; its reason shows in the frame's refusal line.
  TfrmTransElemEdit(QObject* owner, TVexalNumberEdit* number);
  // Why the number edit refuses its text, naming the field (empty for a text frame or a number taken).
  QString NumberRefusal() const;
  QString Field() const { return FieldName(Caption()); }
  QLabel* fLabel;
  QLineEdit* fEdit;
  TVexalNumberEdit* fNumber = nullptr;
  bool fRequired = false;

private:
  QString Value() const;
  bool fUpperCase = false;
  bool fTrimmed = false;
};
