#pragma once

// The login dialog of the connect action: connection, user id and password.

#include <QDialog>
#include <QList>
#include <QString>
#include <QVariantMap>

class QComboBox;
class QLineEdit;

// A connection the connect action offers.
struct TLoginConnection
{
  QString Name;
  QVariantMap Params;  // the gateway client's connection parameters (never a password)
  QString User;        // last user of the connection
};

// The login dialog: connection, user id and password. The password lives
// only in the edit until it is taken once.
class TdlgLogin : public QDialog
{
  Q_OBJECT
public:
  explicit TdlgLogin(QWidget* parent = nullptr);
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
  QComboBox* fConnections;
  QLineEdit* fUser;
  QLineEdit* fPassword;
};
