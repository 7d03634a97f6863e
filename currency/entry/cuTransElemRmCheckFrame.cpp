/*
 * Lets the user of a transaction dialog relax the risk checks and puts the choice into the
 * transaction's parameters as a one-character code. InitializeControls settles whether the frame
 * is offered and has to run before DisplayParams and GatherParams, which do nothing while it is
 * not. The check box and the combo box both exist; one layer option decides which of them is
 * visible and which one Value reads.
 */
#include "cuTransElemRmCheckFrame.h"

#include "krAccessManager.h"
#include "krBaseTransaction.h"
#include "krDovrManager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

TfrmTransElemRmCheck::TfrmTransElemRmCheck(QObject* owner) : TfrmBaseTransElem(owner)
{
  setObjectName(QStringLiteral("frmRmCheck"));
  SetParamName(QStringLiteral("RMCHECKFLAGS"));
  auto* l = new QHBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  fBox = TFields(this)
             .CheckBox(QStringLiteral("RmCheckFlag"), QStringLiteral("Do not check SL"))
             .Hint(QStringLiteral("Do not check Single Limit"));
  fCombo = new QComboBox(this);
  fCombo->setObjectName(QStringLiteral("RmCheckOptions"));
  fCombo->addItems(
      {QStringLiteral("All checks"), QStringLiteral("Do not check SL"), QStringLiteral("NO CHECKS AT ALL")});
  fCombo->hide();
  l->addWidget(fCombo);
  l->addStretch(1);
  connect(fBox, &QCheckBox::toggled, this, [this] { NotifyChanged(fBox); });
  connect(fCombo, &QComboBox::currentIndexChanged, this, [this] { NotifyChanged(fCombo); });
}

QString TfrmTransElemRmCheck::GetTransactionName() const
{
  if (!fTransactionName.isEmpty())
    return fTransactionName;
  TdlgBaseTransaction* d = Dialog();
  return d ? d->TransactionName() : QString();
}

void TfrmTransElemRmCheck::InitializeControls()
{
  TfrmBaseTransElem::InitializeControls();
  const int m = DialogMode();
  TdlgBaseTransaction* d = Dialog();
  TVexalMessageEx* t =
      d && d->DovrManager() ? d->DovrManager()->Client()->FindTransaction(GetTransactionName()) : nullptr;
  // The access bit alone is not enough: the transaction must be known and carry the flags field,
  // so a null t has to be ruled out before FindField.
  fOffered =
      m >= dmNew && m <= 3 && (AccessManager().Flags() & kAccessFlag) != 0 && t && t->FindField(ParamName()) != nullptr;
  setVisible(fOffered);
  fBox->setVisible(!TDovrManager::LayerOptions().AllRmChecksOffAllowed);
  fCombo->setVisible(TDovrManager::LayerOptions().AllRmChecksOffAllowed);
}

QString TfrmTransElemRmCheck::Value() const
{
  if (TDovrManager::LayerOptions().AllRmChecksOffAllowed) {
    static const char* const kCodes[] = {" ", "U", "C"};
    // The codes follow the order of the items added in the constructor, so index 1 gives "U". A
    // combo box without a selection reports -1, which the clamp turns into 0, all checks.
    const int i = std::clamp(fCombo->currentIndex(), 0, 2);
    return QLatin1String(kCodes[i]);
  }
  return fBox->isChecked() ? QStringLiteral("U") : QStringLiteral(" ");
}

void TfrmTransElemRmCheck::DisplayParams(const TKelParams&)
{
  if (!fOffered)
    return;
  // An edited order is re-entered without the single-limit check, and the box says so.
  const bool edit = DialogMode() == dmEdit;
  fBox->setChecked(edit);
  fCombo->setCurrentIndex(edit ? 1 : 0);
}

void TfrmTransElemRmCheck::GatherParams(TKelParams& params)
{
  // When not offered, the parameter is left out altogether rather than sent as a blank.
  if (fOffered)
    params.Put(ParamName(), Value());
}
