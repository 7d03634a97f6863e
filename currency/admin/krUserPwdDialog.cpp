/*
 * Takes a new password for a user and sends it as PASSWORD, one class serving several dialogs that
 * differ only in their row. The two fields are compared in InputAccepted, GatherParams then reads
 * the first alone, and both are emptied once the transaction has run.
 */
#include "krUserPwdDialog.h"

#include "cuAdminFields.h"
#include "krBaseTransElem.h"
#include "krQorConsts.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

TdlgUserPwd::TdlgUserPwd(QObject* owner) : TdlgUserPwd(owner, {"dlgUserPwd", "OPR_USER_PASSWORD", false}) {}

// The row is copied but its texts are not: DefaultTransName reads the transaction pointer later,
// so it must point to text that outlives the dialog, such as a literal.
TdlgUserPwd::TdlgUserPwd(QObject* owner, const TUserPwdRow& row) : TdlgBaseTE(owner), fRow(row)
{
  setObjectName(QLatin1String(row.objectName));
  setWindowTitle(QStringLiteral("Change Password"));
}

void TdlgUserPwd::FormCreate()
{
  SetTransactionName(DefaultTransName());
  krAdmin::ReadOnlyId(AddEdit(kFirmId, QStringLiteral("Firm:")));
  krAdmin::ReadOnlyId(AddEdit(kUserId, QStringLiteral("User:")).Required());
  auto* box = new QWidget(this);
  auto* form = new QFormLayout(box);
  form->setContentsMargins(0, 0, 0, 0);
  auto masked = [box](const char* name) {
    auto* e = new QLineEdit(box);
    e->setObjectName(QLatin1String(name));
    e->setEchoMode(QLineEdit::Password);
    e->setContextMenuPolicy(Qt::NoContextMenu);
    e->setAttribute(Qt::WA_InputMethodEnabled, false);
    return e;
  };
  edPassword = masked("edPassword");
  edConfirm = masked("edConfirm");
  form->addRow(QStringLiteral("New password:"), edPassword);
  form->addRow(QStringLiteral("Confirm password:"), edConfirm);
  fFrameLayout->addWidget(box);
  SetCloseOnSuccess(fRow.closeOnSuccess);
}

bool TdlgUserPwd::InputAccepted() const
{
  // The comparison is exact: case and spaces count, and nothing is trimmed.
  return TdlgBaseTE::InputAccepted() && !edPassword->text().isEmpty() && edPassword->text() == edConfirm->text();
}

void TdlgUserPwd::GatherParams(TKelParams& params)
{
  TdlgBaseTE::GatherParams(params);
  params.Put(QStringLiteral("PASSWORD"), edPassword->text());
}

void TdlgUserPwd::OnTransactionExecuted(QObject* sender, TVexalJob* job)
{
  // The password is typed again for another try; it stays in no control once sent.
  edPassword->clear();
  // Both fields are emptied without a look at job, so a failed try clears them too.
  edConfirm->clear();
  TdlgBaseTE::OnTransactionExecuted(sender, job);
}
