/*
 * Joins a caption and a one-line editor into a frame that reads and writes one parameter as text.
 * The editor is a plain line edit or a number edit handed in by a descendant; fEdit points to it
 * in both cases, so the text code is shared and fNumber just adds the number checks. User typing
 * notifies the dialog, while any change of text refreshes the refusal line.
 */
#include "krTransElemEditFrame.h"

#include "qwNumberEdit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

TfrmTransElemEdit::TfrmTransElemEdit(QObject* owner) : TfrmTransElemEdit(owner, nullptr) {}

TfrmTransElemEdit::TfrmTransElemEdit(QObject* owner, TVexalNumberEdit* number) : TfrmBaseTransElem(owner)
{
  auto* l = new QHBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  fLabel = new QLabel(this);
  fLabel->setObjectName(QStringLiteral("lblCaption"));
  fNumber = number;
  if (fNumber) {
    fNumber->setParent(this);
    // The frame's refusal line tells why, under every field: the edit shows no second reason of its own.
    fNumber->SetProblemShown(false);
    fEdit = fNumber;
  } else {
    fEdit = new QLineEdit(this);
  }
  fEdit->setObjectName(QStringLiteral("edValue"));
  fLabel->setBuddy(fEdit);
  l->addWidget(fLabel);
  l->addWidget(fEdit, 1);
  // textEdited comes from the user's typing and not from setText, so the capitalising below does
  // not call this handler again. setText moves the cursor to the end, hence the saved position.
  connect(fEdit, &QLineEdit::textEdited, this, [this](const QString& t) {
    if (fUpperCase && t != t.toUpper()) {
      const int pos = fEdit->cursorPosition();
      fEdit->setText(t.toUpper());
      fEdit->setCursorPosition(pos);
    }
    NotifyChanged(fEdit);
  });
  // textChanged also fires for text set by the program, so the refusal line follows loaded values
  // too.
  connect(fEdit, &QLineEdit::textChanged, this, [this] { ShowRefusal(); });
}

// Zero or less lifts the limit by restoring QLineEdit's own default of 32767.
void TfrmTransElemEdit::SetMaxLength(int n) { fEdit->setMaxLength(n > 0 ? n : 32767); }

QString TfrmTransElemEdit::Value() const { return fTrimmed ? fEdit->text().trimmed() : fEdit->text(); }

QString TfrmTransElemEdit::Caption() const { return fLabel->text(); }

void TfrmTransElemEdit::SetCaption(const QString& c) { fLabel->setText(c); }

QString TfrmTransElemEdit::Text() const { return fEdit->text(); }

void TfrmTransElemEdit::SetText(const QString& text) { fEdit->setText(text); }

void TfrmTransElemEdit::DisplayParams(const TKelParams& params)
{
  if (params.Exists(ParamName()))
    fEdit->setText(VarToStr(params.Get(ParamName())));
}

void TfrmTransElemEdit::GatherParams(TKelParams& params)
{
  if (ParamName().isEmpty())
    return;
  const QString t = Value();
  // With trimming on, two spaces count as empty and are skipped; with it off they are put as they
  // stand. A required field puts even an empty text.
  if (t.isEmpty() && !fRequired)
    return;
  params.Put(ParamName(), t);
}

bool TfrmTransElemEdit::InputAccepted() const
{
  // An empty number field is not judged as a number here; whether it passes depends on fRequired
  // alone.
  if (fNumber && !Value().isEmpty() && !fNumber->Valid())
    return false;
  return !fRequired || !Value().isEmpty();
}

QString TfrmTransElemEdit::NumberRefusal() const
{
  const QString problem = fNumber ? fNumber->Problem() : QString();
  return problem.isEmpty() ? QString() : Field() + QStringLiteral(": ") + problem;
}
