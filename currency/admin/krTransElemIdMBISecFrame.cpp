/*
 * Extends the firm or user lookup with four free-text keys laid out beneath it. KeyParams fixes
 * the order of the keys, and fKeys and the captions follow it index by index, so a change to one
 * needs the same change in the others.
 */
#include "krTransElemIdMBISecFrame.h"

#include "krTransElemIdFrame.h"
#include "qwLookup.h"
#include "qwVariant.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

TfrmTransElemIdMBISec::TfrmTransElemIdMBISec(QObject* owner) : TfrmTransElemId(owner)
{
  setObjectName(QStringLiteral("frmSec"));
  // The id line, then one line per key, captions in one column.
  delete layout();
  auto* g = new QGridLayout(this);
  g->setContentsMargins(0, 0, 0, 0);
  g->addWidget(Caption(), 0, 0);
  g->addWidget(lcId(), 0, 1);
  const char* const captions[] = {"Market:", "Board:", "Instrument:", "Security:"};
  for (int i = 0; i < KeyParams().size(); ++i) {
    auto* e = new QLineEdit(this);
    e->setObjectName(QStringLiteral("ed%1").arg(KeyParams()[i]));
    auto* label = new QLabel(QLatin1String(captions[i]), this);
    label->setBuddy(e);
    g->addWidget(label, i + 1, 0);
    g->addWidget(e, i + 1, 1);
    // textEdited reports typing only, so filling the edits in DisplayParams sends no change
    // notice.
    connect(e, &QLineEdit::textEdited, this, [this, e] { NotifyChanged(e); });
    fKeys << e;
  }
  g->setColumnStretch(1, 1);
}

const QStringList& TfrmTransElemIdMBISec::KeyParams()
{
  static const QStringList keys = {QStringLiteral("MARKETID"), QStringLiteral("BOARDID"), QStringLiteral("INSTRID"),
                                   QStringLiteral("SECCODE")};
  return keys;
}

QLineEdit* TfrmTransElemIdMBISec::Key(const QString& param) const
{
  const qsizetype i = KeyParams().indexOf(param);
  return i < 0 ? nullptr : fKeys[i];
}

void TfrmTransElemIdMBISec::DisplayParams(const TKelParams& params)
{
  TfrmTransElemId::DisplayParams(params);
  for (int i = 0; i < KeyParams().size(); ++i)
    if (params.Exists(KeyParams()[i]))
      fKeys[i]->setText(VarToStr(params.Get(KeyParams()[i])));
}

void TfrmTransElemIdMBISec::GatherParams(TKelParams& params)
{
  TfrmTransElemId::GatherParams(params);
  // Input is trimmed and upper-cased, so " abc " goes out as "ABC"; blank text adds no parameter.
  for (int i = 0; i < KeyParams().size(); ++i)
    if (const QString v = fKeys[i]->text().trimmed().toUpper(); !v.isEmpty())
      params.Put(KeyParams()[i], v);
}
