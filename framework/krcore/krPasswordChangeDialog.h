#pragma once

// The new password a trading system asks for at the login: it refuses the login until the user sets one.

#include "krVexalJob.h"

#include <QDialog>
#include <QString>

#include <functional>

class TDovrManager;
class QLabel;
class QLineEdit;
class QPushButton;

// True when a login was refused because the user must set a new password first.
bool IsPasswordChangeRefusal(const QString& refusalText);

// After a refused login: when the trading system asks for a new password, the user sets one (TdlgNewPassword, run
// by exec) and the login goes again with it, its answer to onDone; true then. False for any other refusal, or when
// the user cancels.
bool OfferPasswordChange(TDovrManager* manager, const QString& refusalText, const std::function<int(QDialog*)>& exec,
                         const TJobDoneEvent& onDone);

// Tells the user why (the trading system's text) and asks the new password twice: OK only while both agree and are
// not empty. The password lives only in the edits until it is taken once.
class TdlgNewPassword : public QDialog
{
  Q_OBJECT
public:
  TdlgNewPassword(const QString& user, const QString& reason, QWidget* parent = nullptr);
  // The new password, cleared from both edits as it is taken.
  QString TakePassword();
  QLineEdit* PasswordEdit() const { return fPassword; }
  QLineEdit* RepeatEdit() const { return fRepeat; }
  QPushButton* OkButton() const { return fOk; }
  QString Reason() const;

private:
  void Check();
  QLabel* fReason;
  QLineEdit* fPassword;
  QLineEdit* fRepeat;
  QPushButton* fOk;
};
