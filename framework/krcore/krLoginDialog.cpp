/*
 * Builds the login form and runs its OK button in one of two ways. Without an attempt callback, OK
 * closes the dialog at once. With one, accept() marks the dialog busy and calls the attempt, which
 * must answer through LoggedIn or Refused. Both answers end the busy state, but only LoggedIn
 * closes the dialog. The password stays in its edit until TakePassword or Refused clears it.
 */
#include "krLoginDialog.h"

#include "krFrameworkTexts_p.h"
#include "krTranslateClasses.h"
#include "krTranslateConst.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TdlgLogin::TdlgLogin(QWidget* parent) : QDialog(parent)
{
  setObjectName(QStringLiteral("dlgLogin"));
  setWindowTitle(TranslateConst(QStringLiteral("LoginCaption")));
  auto* form = new QFormLayout(this);
  fConnections = new QComboBox(this);
  fConnections->setObjectName(QStringLiteral("cbConnection"));
  fUser = new QLineEdit(this);
  fUser->setObjectName(QStringLiteral("edUser"));
  fPassword = new QLineEdit(this);
  fPassword->setObjectName(QStringLiteral("edPassword"));
  // Never echoed, never kept by the input method or offered for copying.
  fPassword->setEchoMode(QLineEdit::Password);
  fPassword->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData);
  fPassword->setContextMenuPolicy(Qt::NoContextMenu);
  form->addRow(TranslateConst(QStringLiteral("LoginConnection")), fConnections);
  form->addRow(TranslateConst(QStringLiteral("LoginUser")), fUser);
  form->addRow(TranslateConst(QStringLiteral("LoginPassword")), fPassword);
  fMessage = new QLabel(this);
  fMessage->setObjectName(QStringLiteral("lbMessage"));
  fMessage->setWordWrap(true);
  fMessage->setTextFormat(Qt::PlainText);  // the trading system's words, never markup
  fMessage->setStyleSheet(QStringLiteral("color: #c00000"));
  fMessage->hide();
  form->addRow(fMessage);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  fOk = buttons->button(QDialogButtonBox::Ok);
  fOk->setObjectName(QStringLiteral("btnOk"));
  buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("btnCancel"));
  form->addRow(buttons);
  TranslateClassSections(this);
  // QDialog::accept is virtual, so this connection reaches the override below and OK goes through
  // the attempt logic.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void TdlgLogin::SetConnections(const QList<TLoginConnection>& connections, int current)
{
  fConnections->clear();
  for (const TLoginConnection& c : connections)
    fConnections->addItem(c.Name);
  // An index out of range, such as -1, leaves the user id as it was. The combo box then stays on
  // the first item, which Qt selects when items are added to an empty box.
  if (current >= 0 && current < connections.size()) {
    fConnections->setCurrentIndex(current);
    fUser->setText(connections[current].User);
  }
}

int TdlgLogin::ConnectionIndex() const { return fConnections->currentIndex(); }

QString TdlgLogin::UserID() const { return fUser->text().trimmed(); }

void TdlgLogin::SetUserID(const QString& user) { fUser->setText(user); }

QString TdlgLogin::TakePassword()
{
  // The text is copied before the edit is cleared, so a second call returns an empty string.
  const QString p = fPassword->text();
  fPassword->clear();
  return p;
}

void TdlgLogin::accept()
{
  if (!fAttempt) {
    QDialog::accept();
    return;
  }
  if (fBusy)
    return;
  fAttempted = true;
  // Busy is set before the attempt runs, because the attempt may answer before it returns and that
  // answer must be the last to change the state.
  SetBusy(true);
  fAttempt(this);
}

void TdlgLogin::LoggedIn()
{
  SetBusy(false);
  QDialog::accept();
}

void TdlgLogin::Refused(const QString& message)
{
  // The fields are enabled first, since a disabled password edit could not take the focus given
  // below.
  SetBusy(false);
  fMessage->setText(message);
  fMessage->setVisible(!message.isEmpty());
  fPassword->clear();
  fPassword->setFocus();
}

// Tests isHidden rather than isVisible, so a refusal is still reported while the dialog itself is
// not on screen.
QString TdlgLogin::Message() const { return fMessage->isHidden() ? QString() : fMessage->text(); }

void TdlgLogin::SetBusy(bool busy)
{
  fBusy = busy;
  fConnections->setEnabled(!busy);
  fUser->setEnabled(!busy);
  fPassword->setEnabled(!busy);
  fOk->setEnabled(!busy);
}

void krFrameworkTexts::LoginDialog()
{
  RegisterConsts({{"LoginCaption", "Log in"},
                  {"LoginConnection", "Connection:"},
                  {"LoginUser", "User ID:"},
                  {"LoginPassword", "Password:"}});
}
