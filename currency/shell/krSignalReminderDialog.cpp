/*
 * Edits the repeat-signal part of a TSignalItemSettings: whether it is on, its start time and its
 * interval. The frame copies the values in with Init and out with Save, and the dialog wraps it
 * with an event name, an error line and OK and Cancel. The dialog's accept only checks the input,
 * so Save on the frame is a separate step. The enabled state of the check box gates the frame:
 * while it is disabled, Init and Save do nothing and Validate passes.
 */
#include "krSignalReminderDialog.h"

#include "krBaseTransaction.h"
#include "krSettingsSignals.h"
#include "krTranslateClasses.h"
#include "krTranslateConst.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

}  // namespace

TfrSignalReminder::TfrSignalReminder(QWidget* parent) : QWidget(parent)
{
  setObjectName(QStringLiteral("frmRemind"));
  auto* l = new QVBoxLayout(this);
  TFields fields(this);
  fEnabled =
      fields.CheckBox(QStringLiteral("ReminderEnabled"), QStringLiteral("Repeat signals for active events")).In(l);
  auto* row = new QHBoxLayout;
  TTimeFieldBuilder start = fields.Time(QStringLiteral("ReminderStart"), QStringLiteral("after"));
  start.LabelName(QStringLiteral("After")).Format(QStringLiteral("hh:mm")).In(row);
  fAfter = start.Label();
  fStart = start;
  fEvery = new QLabel(QStringLiteral("every"), this);
  fEvery->setObjectName(QStringLiteral("Every"));
  fInterval = new QLineEdit(this);
  fInterval->setObjectName(QStringLiteral("ReminderInterval"));
  // Three characters match the upper bound of 999 that Validate accepts.
  fInterval->setMaxLength(3);
  fMinutes = new QLabel(QStringLiteral("min."), this);
  fMinutes->setObjectName(QStringLiteral("Minutes"));
  for (QWidget* w : {static_cast<QWidget*>(fEvery), static_cast<QWidget*>(fInterval), static_cast<QWidget*>(fMinutes)})
    row->addWidget(w);
  l->addLayout(row);
  // QCheckBox::clicked is not emitted by setChecked, so code that sets the box must call
  // ReminderEnabledClick itself, as Init does.
  connect(fEnabled, &QCheckBox::clicked, this, [this] { ReminderEnabledClick(); });
  ReminderEnabledClick();
}

void TfrSignalReminder::Init(const TSignalItemSettings& settings)
{
  if (!fEnabled->isEnabled())
    return;
  fEnabled->setChecked(settings.ReminderOn());
  // The settings hold 60 units per minute shown, and the division drops the remainder: 900 shows
  // 15, 90 shows 1, and 59 gives 0, which leaves the field empty.
  const int minutes = settings.ReminderInterval() / 60;
  fInterval->setText(minutes > 0 ? QString::number(minutes) : QString());
  fStart->setTime(settings.ReminderStart().isValid() ? settings.ReminderStart() : QTime(0, 0));
  ReminderEnabledClick();
}

void TfrSignalReminder::ReminderEnabledClick()
{
  const bool on = fEnabled->isChecked();
  for (QWidget* w : {static_cast<QWidget*>(fAfter), static_cast<QWidget*>(fStart), static_cast<QWidget*>(fEvery),
                     static_cast<QWidget*>(fInterval), static_cast<QWidget*>(fMinutes)})
    w->setEnabled(on);
}

bool TfrSignalReminder::Validate(QString* error) const
{
  // With the reminder off, leftover text in the interval field must not keep the dialog from
  // closing.
  if (!fEnabled->isEnabled() || !fEnabled->isChecked())
    return true;
  bool ok = false;
  // Blank or non-numeric text, and fractions such as 1.5, leave ok false; spaces around a number
  // are trimmed away.
  const int minutes = fInterval->text().trimmed().toInt(&ok);
  // An interval of 0 would repeat without a pause.
  if (ok && minutes >= 1 && minutes <= 999)
    return true;
  if (error)
    *error = TranslateConst(QStringLiteral("ReminderIntervalError"));
  return false;
}

void TfrSignalReminder::Save(TSignalItemSettings& settings) const
{
  if (!fEnabled->isEnabled())
    return;
  settings.SetReminderOn(fEnabled->isChecked());
  bool ok = false;
  const int minutes = fInterval->text().trimmed().toInt(&ok);
  // Validate skips the text when the box is unticked, so it may be unusable here and is then
  // stored as 0; 15 is stored as 900.
  settings.SetReminderInterval(ok && minutes > 0 ? minutes * 60 : 0);
  settings.SetReminderStart(fStart->time());
}

bool TfrSignalReminder::GetReminderEnabled() const { return fEnabled->isEnabled(); }

// Greys the check box itself without changing its tick; call it before Init, which reads this
// state.
void TfrSignalReminder::SetReminderEnabled(bool enabled) { fEnabled->setEnabled(enabled); }

TdlgSignalReminder::TdlgSignalReminder(QWidget* parent) : QDialog(parent)
{
  setObjectName(QStringLiteral("dlgSignalReminder"));
  setWindowTitle(QStringLiteral("Repeat Event Signals"));
  auto* l = new QVBoxLayout(this);
  fEventName = new QLabel(this);
  fEventName->setObjectName(QStringLiteral("lbEventName"));
  l->addWidget(fEventName);
  fFrame = new TfrSignalReminder(this);
  l->addWidget(fFrame);
  fError = new QLabel(this);
  fError->setObjectName(QStringLiteral("lbError"));
  fError->setStyleSheet(QStringLiteral("color: red"));
  fError->hide();
  l->addWidget(fError);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  // Named as every dialog's buttons are, so that the resources reach them.
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("btnOk"));
  buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("btnCancel"));
  connect(buttons, &QDialogButtonBox::accepted, this, &TdlgSignalReminder::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &TdlgSignalReminder::reject);
  l->addWidget(buttons);
  // The dialog's and its frame's captions in the chosen language ([SignalReminder]).
  TranslateClassSections(this);
  FormCreate();
}

void TdlgSignalReminder::FormCreate()
{
  QFont f = fEventName->font();
  f.setBold(true);
  fEventName->setFont(f);
}

void TdlgSignalReminder::accept()
{
  QString error;
  // Returning before QDialog::accept keeps the dialog open with the reason shown.
  if (!fFrame->Validate(&error)) {
    fError->setText(error);
    fError->show();
    return;
  }
  fError->hide();
  QDialog::accept();
}
