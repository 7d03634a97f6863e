/*
 * Small stateless helpers that administration dialogs and frames call while they are being built
 * or filled. One group reads parameters and variants so that a missing or null value gives a
 * defined answer. The other builds rows of controls: each row is a widget with its own margin-free
 * layout, and Qt parenting makes the parent the owner.
 */
#include "cuAdminFields.h"

#include "krBaseTransElem.h"
#include "qwNumberEdit.h"
#include "qwVariant.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace krAdmin {

TfrmTransElemEdit* ReadOnlyId(TfrmTransElemEdit* frame)
{
  if (frame)
    frame->Editor()->setReadOnly(true);
  return frame;
}

int TabForStatus(const TKelParams& params)
{
  const QString status = QStringLiteral("STATUS");
  // An absent or null STATUS counts as active and gives tab 0, the same as "A"; a status such as
  // "S" gives 1.
  return !params.Exists(status) || params.AsString(status) == QLatin1String("A") || VarIsClear(params.Get(status)) ? 0
                                                                                                                   : 1;
}

bool IsYes(const TKelParams& params, const QString& name)
{
  return params.Exists(name) && VarToStr(params.Get(name)).startsWith(QLatin1Char('Y'));
}

bool StartsWithYes(const QVariant& v) { return !VarIsClear(v) && VarToStr(v).startsWith(QLatin1Char('Y')); }

QVariant ParamOrNull(const TKelParams& params, const QString& name)
{
  return params.Exists(name) ? params.Get(name) : QVariant();
}

QWidget* FieldRow(QWidget* parent, QVBoxLayout* into, QLabel* label, std::initializer_list<QWidget*> controls)
{
  auto* w = new QWidget(parent);
  auto* l = new QHBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  if (label) {
    label->setParent(w);
    l->addWidget(label);
  }
  for (QWidget* c : controls) {
    c->setParent(w);
    // Line edits get stretch 1 and so take the spare width, while check boxes and labels stay near
    // their natural size.
    l->addWidget(c, qobject_cast<QLineEdit*>(c) ? 1 : 0);
  }
  into->addWidget(w);
  return w;
}

QHBoxLayout* FieldLine(QWidget* parent, QVBoxLayout* into)
{
  auto* w = new QWidget(parent);
  auto* l = new QHBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  into->addWidget(w);
  return l;
}

QHBoxLayout* LabelledLine(QWidget* frame, QLabel* label, QWidget* control)
{
  auto* l = new QHBoxLayout(frame);
  l->setContentsMargins(0, 0, 0, 0);
  label->setBuddy(control);
  l->addWidget(label);
  l->addWidget(control, 1);
  return l;
}

TNumberFieldBuilder& SignedLimit(TNumberFieldBuilder&& field, int decimals)
{
  return field.Decimals(decimals).Options(neoNegativeAllowed | neoSignRequired).Digits(16);
}

// A null pointer, blank text and an invalid number all answer false, so the caller needs no check
// beforehand.
bool HasNumber(const TVexalNumberEdit* e) { return e && !e->text().trimmed().isEmpty() && e->Valid(); }

bool GroupAsset(const TKelRecord& asset)
{
  const QString t = asset.AsString(QStringLiteral("ASSETTYPE"));
  return t == QLatin1String("K") || t == QLatin1String("L");
}

}  // namespace krAdmin
