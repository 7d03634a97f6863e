#pragma once

// The repeat settings of one signal event: the frame of the switch, the start
// and the interval in whole minutes, and the small dialog that hosts it.

#include <QDialog>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QTimeEdit;
class TSignalItemSettings;

class TfrSignalReminder : public QWidget
{
  Q_OBJECT
  Q_PROPERTY(bool ReminderEnabled READ GetReminderEnabled WRITE SetReminderEnabled)
public:
  explicit TfrSignalReminder(QWidget* parent = nullptr);

  void Init(const TSignalItemSettings& settings);
  void Save(TSignalItemSettings& settings) const;
  // A repeat needs an interval of 1 to 999 whole minutes; error says why not.
  bool Validate(QString* error) const;
  void ReminderEnabledClick();

  bool GetReminderEnabled() const;
  void SetReminderEnabled(bool enabled);

  QCheckBox* ReminderEnabledBox() const { return fEnabled; }
  QTimeEdit* ReminderStart() const { return fStart; }
  QLineEdit* ReminderInterval() const { return fInterval; }

private:
  QCheckBox* fEnabled;
  QLabel* fAfter;
  QTimeEdit* fStart;
  QLabel* fEvery;
  QLineEdit* fInterval;
  QLabel* fMinutes;
};

class TdlgSignalReminder : public QDialog
{
  Q_OBJECT
public:
  explicit TdlgSignalReminder(QWidget* parent = nullptr);
  void FormCreate();
  QLabel* EventName() const { return fEventName; }
  TfrSignalReminder* Frame() const { return fFrame; }
  QLabel* Error() const { return fError; }
  // OK stays open, the error shown and the input kept, while the frame refuses it.
  void accept() override;

private:
  QLabel* fEventName;
  TfrSignalReminder* fFrame;
  QLabel* fError;
};
