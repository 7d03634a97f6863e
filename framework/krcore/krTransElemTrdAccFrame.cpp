/*
 * A one-line account editor that takes its default from the layer options' callback when the firm
 * changes, or when the displayed parameters leave it empty.
 */
#include "krTransElemTrdAccFrame.h"

#include "krDovrManager.h"

#include <QLineEdit>

TfrmTransElemTrdAcc::TfrmTransElemTrdAcc(QObject* owner) : TfrmTransElemEdit(owner)
{
  setObjectName(QStringLiteral("frmTrdAcc"));
  SetParamName(QStringLiteral("ACCOUNT"));
  SetCaption(QStringLiteral("Account:"));
  SetRequired(true);
}

void TfrmTransElemTrdAcc::SetFirm(const QString& firm)
{
  // An unchanged firm returns here, so a repeated call does not replace an account the user typed.
  if (firm == fFirm)
    return;
  fFirm = firm;
  const TLayerOptions::TGetDefaultAccount& onGetDefaultAccount = TDovrManager::LayerOptions().OnGetDefaultAccount;
  if (!onGetDefaultAccount)
    return;
  // The current text is the starting value, so a callback that leaves it alone keeps the account.
  QString account = fEdit->text();
  onGetDefaultAccount(QString(), firm, account);
  fEdit->setText(account);
}

void TfrmTransElemTrdAcc::DisplayParams(const TKelParams& params)
{
  TfrmTransElemEdit::DisplayParams(params);
  const TLayerOptions::TGetDefaultAccount& onGetDefaultAccount = TDovrManager::LayerOptions().OnGetDefaultAccount;
  if (fEdit->text().isEmpty() && onGetDefaultAccount) {
    QString account;
    onGetDefaultAccount(params.AsString(QStringLiteral("SECBOARD")), fFirm, account);
    fEdit->setText(account);
  }
}
