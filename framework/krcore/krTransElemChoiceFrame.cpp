/*
 * Shows a drop-down whose items pair a visible text with a code kept as item data. SetChoices
 * fills it, taking translated texts where there are any, and the other methods look only at the
 * codes. DisplayParams and GatherParams carry the current code from and to the parameters.
 */
#include "krTransElemChoiceFrame.h"

#include "krTranslator.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>

TfrmTransElemChoice::TfrmTransElemChoice(QObject* owner) : TfrmBaseTransElem(owner)
{
  QHBoxLayout* l = FrameRow(this);
  fLabel = new QLabel(this);
  fLabel->setObjectName(QStringLiteral("lblCaption"));
  fCombo = new QComboBox(this);
  fCombo->setObjectName(QStringLiteral("cbChoice"));
  fLabel->setBuddy(fCombo);
  l->addWidget(fLabel);
  l->addWidget(fCombo, 1);
  // The activated signal comes from the user's choice only, so SetCode and SetChoices do not
  // notify.
  connect(fCombo, qOverload<int>(&QComboBox::activated), this, [this](int) { NotifyChanged(fCombo); });
}

void TfrmTransElemChoice::SetCaption(const QString& caption) { fLabel->setText(caption); }

void TfrmTransElemChoice::SetChoices(const QList<QPair<QString, QString>>& choices)
{
  // Must be read before clear(), which drops the current item and its code.
  const QString before = Code();
  // Keeps the combo's listeners from seeing the passing states of clearing and refilling.
  const QSignalBlocker block(fCombo);
  fCombo->clear();
  const QString key =
      QStringLiteral("Choices.%1");  // a blank code is written "_": a key of blanks would be no key at all
  for (const auto& c : choices) {
    const QString code = c.first.trimmed().isEmpty() ? QStringLiteral("_") : c.first.trimmed();
    QString text = c.second;
    // Walks from the object's own class up to, but not including, TfrmBaseTransElem; the first
    // section with the key wins.
    for (const QMetaObject* m = metaObject(); m && m != &TfrmBaseTransElem::staticMetaObject; m = m->superClass())
      if (const QString section = StripPrefix(QString::fromLatin1(m->className()));
          Translator().HasText(section, key.arg(code))) {
        text = Translator().Text(section, key.arg(code));
        break;
      }
    // The data is the untrimmed code: " " is looked up as "Choices._" but still sent as " ".
    fCombo->addItem(text, c.first);
  }
  const int i = fCombo->findData(before);
  // Index -1 is left for an empty list, where Code() returns an empty string.
  fCombo->setCurrentIndex(i >= 0 ? i : (fCombo->count() ? 0 : -1));
}

QStringList TfrmTransElemChoice::Codes() const
{
  QStringList out;
  for (int i = 0; i < fCombo->count(); ++i)
    out << fCombo->itemData(i).toString();
  return out;
}

QString TfrmTransElemChoice::Code() const
{
  return fCombo->currentIndex() < 0 ? QString() : fCombo->currentData().toString();
}

bool TfrmTransElemChoice::SetCode(const QString& code)
{
  const int i = fCombo->findData(code);
  if (i < 0)
    return false;
  fCombo->setCurrentIndex(i);
  return true;
}

void TfrmTransElemChoice::DisplayParams(const TKelParams& params)
{
  // A code the frame does not offer leaves the choice as it was.
  if (params.Exists(ParamName()) && !params.Get(ParamName()).isNull())
    SetCode(params.AsString(ParamName()));
}

void TfrmTransElemChoice::GatherParams(TKelParams& params)
{
  // With nothing selected, the parameter is left as it was.
  if (fCombo->currentIndex() >= 0)
    params.Put(ParamName(), Code());
}
