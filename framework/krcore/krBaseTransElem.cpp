/*
 * Common behaviour of the input frames in transaction dialogs. The dialog fills a frame through
 * Load, which keeps change signals quiet, and hears of the user's edits through Changed. An idle
 * client drives the rest: while the frame is visible, each tick applies its enabled and visible
 * rules and then refreshes the refusal text. That text sits in the dialog's refusal area when
 * there is one, otherwise inside the frame, and its label is made on first need.
 */
#include "krBaseTransElem.h"

#include "krActions.h"
#include "krBaseTransaction.h"
#include "krFrameworkTexts_p.h"
#include "krTranslateConst.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>

#include <vector>

// ---- TfrmBaseTransElem -------------------------------------------------------

TfrmBaseTransElem::TfrmBaseTransElem(QObject* owner) : QFrame(qobject_cast<QWidget*>(owner))
{
  fIdleClient = TIdleService::Instance().AddClient(this, [this] {
    if (isVisible()) {
      InitiateAction();
      ShowRefusal();
    } else if (fRefusal && !fRefusal->isHidden() && fRefusal->parentWidget() != this) {
      fRefusal->hide();  // the line is the dialog's: it goes with the frame
    }
  });
}

TfrmBaseTransElem::~TfrmBaseTransElem()
{
  // The idle callback captures this, so it must be gone before the frame is. A label in the
  // dialog's area is not the frame's child and has to be deleted here; the QPointer is null if the
  // dialog deleted it first.
  TIdleService::Instance().RemoveClient(fIdleClient);
  if (fRefusal && fRefusal->parentWidget() != this)
    delete fRefusal;
}

void TfrmBaseTransElem::SetValueMode(int mode)
{
  fValueMode = mode;
  if (mode == vmDisabled)
    setEnabled(false);
}

TdlgBaseTransaction* TfrmBaseTransElem::Dialog() const
{
  for (QObject* p = parent(); p; p = p->parent())
    if (auto* d = qobject_cast<TdlgBaseTransaction*>(p))
      return d;
  return nullptr;
}

// A frame outside a transaction dialog behaves as in a new entry.
int TfrmBaseTransElem::DialogMode() const
{
  TdlgBaseTransaction* d = Dialog();
  return d ? d->DialogMode() : dmNew;
}

void TfrmBaseTransElem::Load(const TKelParams& params)
{
  // Blocks the frame and its editors: a programmatic fill tells nobody.
  QSignalBlocker self(this);
  std::vector<QSignalBlocker> children;
  for (QWidget* w : findChildren<QWidget*>())
    children.emplace_back(w);
  // A counter rather than a flag, so nested loads stay quiet until the outermost ends. The
  // destructor of done lowers it even when DisplayParams throws.
  ++fLoading;
  struct TDone
  {
    int& n;
    ~TDone() { --n; }
  } done{fLoading};
  DisplayParams(params);
}

void TfrmBaseTransElem::UpdateEnabledState()
{
  if (fVisibleRule)
    setVisible(fVisibleRule());
  // The rule cannot enable a frame whose value mode is vmDisabled.
  if (fEnabledRule)
    setEnabled(fValueMode != vmDisabled && fEnabledRule());
}

void TfrmBaseTransElem::NotifyChanged(QWidget* control)
{
  if (fLoading == 0)
    emit Changed(this, control);
}

QString TfrmBaseTransElem::FieldName(const QString& caption)
{
  // Strips the mnemonic and trailing punctuation: "&Qty.:" becomes "Qty.:", then "Qty.", then
  // "Qty".
  QString t = caption;
  t.remove(QLatin1Char('&'));
  t = t.trimmed();
  while (t.endsWith(QLatin1Char(':')) || t.endsWith(QLatin1Char('.')))
    t.chop(1);
  return t.trimmed();
}

void TfrmBaseTransElem::ShowRefusal()
{
  auto* dialog = qobject_cast<TdlgBaseTransaction*>(window());
  // A frame of a hidden page refuses nothing in the dialog's line.
  const bool shown = dialog ? isVisibleTo(dialog) : !isHidden();
  const QString text = isEnabled() && shown ? Refusal() : QString();
  if (text.isEmpty() && !fRefusal)
    return;
  if (!fRefusal && dialog && dialog->RefusalArea() && dialog->RefusalArea()->layout()) {
    // Under every field, in a line kept from the start: nothing moves when it shows.
    fRefusal = new QLabel(dialog->RefusalArea());
    fRefusal->setObjectName(QStringLiteral("lbRefusal"));
    fRefusal->setStyleSheet(QStringLiteral("color: #b00000"));
    fRefusal->setWordWrap(true);
    dialog->RefusalArea()->layout()->addWidget(fRefusal);
  } else if (!fRefusal) {
    // Under the controls, across the frame, so the fields keep their widths.
    fRefusal = new QLabel(this);
    fRefusal->setObjectName(QStringLiteral("lbRefusal"));
    fRefusal->setStyleSheet(QStringLiteral("color: #b00000"));
    fRefusal->setWordWrap(true);
    if (auto* grid = qobject_cast<QGridLayout*>(layout()))
      grid->addWidget(fRefusal, grid->rowCount(), 0, 1, qMax(1, grid->columnCount()));
    else if (auto* box = qobject_cast<QBoxLayout*>(layout())) {
      if (box->direction() == QBoxLayout::LeftToRight) {
        // A row of controls becomes the first line of a column.
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(box->spacing());
        // The stretches are read first, because taking items out of the box drops them.
        QList<int> stretches;
        for (int i = 0; i < box->count(); ++i)
          stretches << box->stretch(i);
        // Item 0 is taken each time while i counts the original positions. A widget gets a new
        // item in the row, so its old one is deleted; a sub-layout or spacer is itself the item
        // and moves over whole.
        for (int i = 0; QLayoutItem* item = box->takeAt(0); ++i) {
          if (QWidget* w = item->widget()) {
            row->addWidget(w, stretches.value(i), item->alignment());
            delete item;
          } else if (QLayout* sub = item->layout()) {
            row->addLayout(sub, stretches.value(i));
          } else {
            row->addItem(item);
            row->setStretch(i, stretches.value(i));
          }
        }
        box->setDirection(QBoxLayout::TopToBottom);
        box->setSpacing(2);
        box->addLayout(row);
      }
      box->addWidget(fRefusal);
    }
  }
  // This runs on every idle tick, so an unchanged text is not set again.
  if (fRefusal->text() != text)
    fRefusal->setText(text);
  fRefusal->setVisible(!text.isEmpty());
}

QString TfrmBaseTransElem::RefusalShown() const
{
  return fRefusal && !fRefusal->isHidden() ? fRefusal->text() : QString();
}

void krFrameworkTexts::BaseTransElem()
{
  RegisterConsts({{"InputNotNumber", "%s: not a number"},
                  {"InputNegative", "%s: cannot be negative"},
                  {"InputWholeAboveZero", "%s: a whole number above zero"},
                  {"InputAboveZero", "%s: a number above zero"},
                  {"InputTooLarge", "%s: too large a number"}});
}

QHBoxLayout* FrameRow(QWidget* frame)
{
  auto* l = new QHBoxLayout(frame);
  l->setContentsMargins(0, 0, 0, 0);
  return l;
}
