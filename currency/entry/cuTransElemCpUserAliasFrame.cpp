/*
 * Edits one text parameter, CPUSERALIAS, of a transaction dialog: the line edit is filled from the
 * dialog's parameters and its text is put back into them when they are gathered.
 */
#include "cuTransElemCpUserAliasFrame.h"

#include "krBaseTransaction.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>

#include <algorithm>

TfrmTransElemCpUserAlias::TfrmTransElemCpUserAlias(QObject* owner) : TfrmBaseTransElem(owner)
{
  setObjectName(QStringLiteral("frmCpUserAlias"));
  SetParamName(QStringLiteral("CPUSERALIAS"));
  auto* l = new QHBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  auto* alias = new QLabel(QStringLiteral("Addressee alias:"), this);
  alias->setObjectName(QStringLiteral("lblCpUserAlias"));
  l->addWidget(alias);
  fEdit = new QLineEdit(this);
  fEdit->setObjectName(QStringLiteral("edCpUserAlias"));
  fEdit->setMaxLength(12);
  l->addWidget(fEdit, 1);
}

bool TfrmTransElemCpUserAlias::SupportedIn(const TdlgBaseTransaction* d)
{
  // An accept dialog does not support the alias, and neither does a missing dialog.
  return d && d->DialogMode() != dmAccept && d->HasTransactionField(QStringLiteral("CPUSERALIAS"));
}

bool TfrmTransElemCpUserAlias::Supported() const { return SupportedIn(Dialog()); }

void TfrmTransElemCpUserAlias::InitializeControls()
{
  TfrmBaseTransElem::InitializeControls();
  UpdateEnabledState();
}

void TfrmTransElemCpUserAlias::UpdateEnabledState()
{
  TfrmBaseTransElem::UpdateEnabledState();
  const int m = DialogMode();
  const bool on = isEnabled() && (m == dmNew || m == dmEdit || m == 3 || m == dmPacket);
  fEdit->setEnabled(on);
  // The text is dropped and not just locked, so GatherParams then finds an empty edit and adds no
  // alias.
  if (!on)
    fEdit->clear();
}

void TfrmTransElemCpUserAlias::DisplayParams(const TKelParams& params) { fEdit->setText(params.AsString(ParamName())); }

void TfrmTransElemCpUserAlias::GatherParams(TKelParams& params)
{
  // Blanks around the alias are cut: "  AB " goes out as "AB".
  const QString v = fEdit->text().trimmed();
  if (!v.isEmpty())
    params.Put(ParamName(), v);
}
