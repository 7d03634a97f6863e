/*
 * Recognises a login refusal that demands a new password, asks the user for one and repeats the
 * login with it. OfferPasswordChange runs the dialog through the caller's exec, takes the password
 * out once and sets it as a connect parameter before Connect. The dialog re-runs Check on each
 * change of either edit, so OK follows both fields. The refusal is tested on the raw text; the
 * dialog shows it passed through the translator.
 */
#include "krPasswordChangeDialog.h"

#include "krDovrManager.h"
#include "krFrameworkTexts_p.h"
#include "krQorClient.h"
#include "krTranslateClasses.h"
#include "krTranslateConst.h"
#include "krTranslator.h"
#include "krTransport.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// The start of the trading system's refusal (its simulator's Server::passwordChangeRefusal).
const QString kPasswordChangeRefusal = QStringLiteral("The password must be changed");

QLineEdit* MaskedEdit(QWidget* parent, const char* name)
{
  auto* e = new QLineEdit(parent);
  e->setObjectName(QLatin1String(name));
  // Never echoed, never kept by the input method or offered for copying.
  e->setEchoMode(QLineEdit::Password);
  e->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData);
  e->setContextMenuPolicy(Qt::NoContextMenu);
  return e;
}

}  // namespace

// Matches the start only, case included: "The password must be changed: too old" passes, "Wrong
// password" does not.
bool IsPasswordChangeRefusal(const QString& refusalText) { return refusalText.startsWith(kPasswordChangeRefusal); }

bool OfferPasswordChange(TDovrManager* manager, const QString& refusalText, const std::function<int(QDialog*)>& exec,
                         const TJobDoneEvent& onDone)
{
  if (!manager || !IsPasswordChangeRefusal(refusalText))
    return false;
  TdlgNewPassword dlg(manager->Client()->ConnectParam(kConnUser).toString(), refusalText);
  // exec has to block until the user is done, since the password is read from this local dialog
  // right after it returns.
  if (exec(&dlg) != QDialog::Accepted)
    return false;
  const QString password = dlg.TakePassword();
  // Empty when exec reported Accepted although the two edits differ or are blank; no login is
  // started then.
  if (password.isEmpty())
    return false;
  // The client keeps it apart and hands it to this one login; the old password goes with it.
  manager->SetConnectParam(kConnNewPassword, password);
  manager->Connect(onDone);
  return true;
}

TdlgNewPassword::TdlgNewPassword(const QString& user, const QString& reason, QWidget* parent) : QDialog(parent)
{
  setObjectName(QStringLiteral("dlgNewPassword"));
  setWindowTitle(Format(TranslateConst(QStringLiteral("NewPasswordCaption")), {user}));
  auto* form = new QFormLayout(this);
  fReason = new QLabel(Translator().Message(QStringLiteral("SystemMessages"), reason), this);
  fReason->setObjectName(QStringLiteral("lbReason"));
  fReason->setWordWrap(true);
  fPassword = MaskedEdit(this, "edNewPassword");
  fRepeat = MaskedEdit(this, "edRepeatPassword");
  form->addRow(fReason);
  form->addRow(TranslateConst(QStringLiteral("NewPasswordEdit")), fPassword);
  form->addRow(TranslateConst(QStringLiteral("NewPasswordRepeat")), fRepeat);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  fOk = buttons->button(QDialogButtonBox::Ok);
  fOk->setObjectName(QStringLiteral("btnOk"));
  buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("btnCancel"));
  form->addRow(buttons);
  TranslateClassSections(this);
  connect(fPassword, &QLineEdit::textChanged, this, &TdlgNewPassword::Check);
  connect(fRepeat, &QLineEdit::textChanged, this, &TdlgNewPassword::Check);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // No textChanged has fired yet, so this first call is what disables OK over the two empty edits.
  Check();
}

void TdlgNewPassword::Check() { fOk->setEnabled(!fPassword->text().isEmpty() && fPassword->text() == fRepeat->text()); }

QString TdlgNewPassword::Reason() const { return fReason->text(); }

QString TdlgNewPassword::TakePassword()
{
  // Compared again because the method can be called without OK. The copy comes before the
  // clearing, which fires textChanged and so disables OK; a second call returns an empty string.
  const QString p = fPassword->text() == fRepeat->text() ? fPassword->text() : QString();
  fPassword->clear();
  fRepeat->clear();
  return p;
}

void krFrameworkTexts::PasswordChangeDialog()
{
  // The keys must match those the dialog's constructor passes to TranslateConst; %s takes the user
  // name.
  RegisterConsts({{"NewPasswordCaption", "New password of %s"},
                  {"NewPasswordEdit", "New password:"},
                  {"NewPasswordRepeat", "Repeat it:"}});
}
