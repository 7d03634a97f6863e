/*
 * Edits an order's lifetime in whole seconds, from 0 to 86400, and hands it over as LIFETIME.
 * Seconds() turns anything invalid into 0, and GatherParams leaves 0 out, so InputAccepted and
 * Refusal have to stop bad text before it passes for an empty field.
 */
#include "krTransElemLifeTimeFrame.h"

#include "krFrameworkTexts_p.h"
#include "krTranslateConst.h"
#include "qwFixed.h"
#include "qwNumberEdit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

TfrmTransElemLifeTime::TfrmTransElemLifeTime(QObject* owner) : TfrmBaseTransElem(owner)
{
  setObjectName(QStringLiteral("frmLifeTime"));
  SetParamName(QStringLiteral("LIFETIME"));
  QHBoxLayout* l = FrameRow(this);
  auto* label = new QLabel(QStringLiteral("Lifetime, s:"), this);
  label->setObjectName(QStringLiteral("lblLifeTime"));
  fSpin = new TVexalNumberEdit(this);
  fSpin->setObjectName(QStringLiteral("edLifeTime"));
  fSpin->SetFormat(nefInteger);
  fSpin->SetRange(TFixed(0), TFixed(24 * 3600));
  fSpin->SetProblemShown(false);  // the frame's refusal line says why
  // Empty (or 0) the order lives until the session ends.
  fSpin->setPlaceholderText(QStringLiteral("until the session ends"));
  label->setBuddy(fSpin);
  l->addWidget(label);
  l->addWidget(fSpin, 1);
  // textChanged also fires on changes made by code, so DisplayParams notifies the other frames
  // too.
  connect(fSpin, &QLineEdit::textChanged, this, [this] {
    NotifyChanged(fSpin);
    ShowRefusal();
  });
}

int TfrmTransElemLifeTime::Seconds() const { return fSpin->Valid() ? int(fSpin->AsInteger()) : 0; }

void TfrmTransElemLifeTime::DisplayParams(const TKelParams& params)
{
  if (!params.Exists(ParamName()))
    return;
  const int seconds = params.Get(ParamName()).toInt();
  // Zero, a negative number or text that toInt cannot read clears the field and brings the
  // placeholder back.
  if (seconds > 0)
    fSpin->SetAsFixed(TFixed(seconds));
  else
    fSpin->clear();
}

void TfrmTransElemLifeTime::GatherParams(TKelParams& params)
{
  // With no lifetime entered, a LIFETIME already in params is not removed here.
  if (Seconds() > 0)
    params.Put(ParamName(), Seconds());
}

bool TfrmTransElemLifeTime::InputAccepted() const { return fSpin->text().trimmed().isEmpty() || fSpin->Valid(); }

QString TfrmTransElemLifeTime::Refusal() const
{
  const QString problem = fSpin->Problem();
  return problem.isEmpty() ? QString() : FieldName(QStringLiteral("Lifetime, s:")) + QStringLiteral(": ") + problem;
}

void krFrameworkTexts::TransElemLifeTime()
{
  RegisterConsts({{"InputWholeNotNegative", "%s: a whole number, zero or more"}});
}
