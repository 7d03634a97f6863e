#pragma once

// The login dialog of the connect action: connection, user id and password.

#include <QDialog>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// A connection the connect action offers.
struct TLoginConnection
{
  QString Name;
  QVariantMap Params;  // the gateway client's connection parameters (never a password)
  QString User;        // last user of the connection
};

// The login dialog: connection, user id and password. The password lives
// only in the edit until it is taken once. With an attempt set, OK logs in
// from the open dialog: it closes once the login is in, and a refusal is shown
// in it with the connection and user id kept, for the user to try again.
class TdlgLogin : public QDialog
{
  Q_OBJECT
public:
  explicit TdlgLogin(QWidget* parent = nullptr);
  // Run by OK instead of closing; the attempt answers with LoggedIn or Refused.
  void SetAttempt(std::function<void(TdlgLogin*)> attempt) { fAttempt = std::move(attempt); }
  bool Attempted() const { return fAttempted; }
  // An attempt is under way: the fields and OK wait for its answer.
  bool Busy() const { return fBusy; }
  void LoggedIn();
  void Refused(const QString& message);
  // The refusal shown (empty when none).
  QString Message() const;
  QLabel* MessageLabel() const { return fMessage; }
  void accept() override;
  void SetConnections(const QList<TLoginConnection>& connections, int current);
  int ConnectionIndex() const;
  QString UserID() const;
  void SetUserID(const QString& user);
  // The password, cleared from the dialog as it is taken.
  QString TakePassword();
  QLineEdit* UserEdit() const { return fUser; }
  QLineEdit* PasswordEdit() const { return fPassword; }
  QComboBox* ConnectionBox() const { return fConnections; }

private:
  void SetBusy(bool busy);

  QComboBox* fConnections;
  QLineEdit* fUser;
  QLineEdit* fPassword;
  QLabel* fMessage;
  QPushButton* fOk;
  std::function<void(TdlgLogin*)> fAttempt;
  bool fAttempted = false;
  bool fBusy = false;
};
