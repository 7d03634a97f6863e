/*
 * Offers two exclusive check boxes that map to one character of RMCHECKFLAGS. InitializeControls
 * looks the transaction up and hides the frame if that field is absent; DisplayParams and
 * GatherParams then leave the flag alone. Changes made by code run under fChecking, which keeps
 * the exclusion logic from reacting to them.
 */
#include "krTransElemRmCheckTransferFrame.h"

#include "krBaseTransaction.h"
#include "krDovrManager.h"
#include "krQorClient.h"

#include <QCheckBox>
#include <QVBoxLayout>

namespace {
const QString kFlags = QStringLiteral("RMCHECKFLAGS");

// Sets a box without its click being taken for the user's.
struct TChecking
{
  bool& f;
  explicit TChecking(bool& flag) : f(flag) { f = true; }
  // Resets to false and not to the earlier value, so two guards on the same flag must not be
  // nested.
  ~TChecking() { f = false; }
};
}  // namespace

TfrmTransElemRmCheckTransfer::TfrmTransElemRmCheckTransfer(QObject* owner) : TfrmBaseTransElem(owner)
{
  setObjectName(QStringLiteral("frmRmCheckUser"));
  SetParamName(kFlags);
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  TFields fields(this);
  fDontCheckSL =
      fields.CheckBox(QStringLiteral("DontCheckSL"), QStringLiteral("Normal transfer, do not check Single Limit"));
  fDontCheckAll = fields.CheckBox(QStringLiteral("DontCheckAll"),
                                  QStringLiteral("Normal transfer, do not check any limits at all"));
  for (QCheckBox* b : {fDontCheckSL, fDontCheckAll})
    connect(b, &QCheckBox::toggled, this, [this, b] {
      // Exclusion runs before the notification, so listeners see the final pair. Switching the
      // other box off fires its own toggled signal, so its notification comes first.
      DontCheckAllClick(b);
      NotifyChanged(b);
    });
}

// A name set on the frame wins over the dialog's; with neither, the result is empty.
QString TfrmTransElemRmCheckTransfer::GetTransactionName() const
{
  if (!fTransactionName.isEmpty())
    return fTransactionName;
  TdlgBaseTransaction* d = Dialog();
  return d ? d->TransactionName() : QString();
}

void TfrmTransElemRmCheckTransfer::InitializeControls()
{
  TdlgBaseTransaction* d = Dialog();
  TVexalMessageEx* t =
      d && d->DovrManager() ? d->DovrManager()->Client()->FindTransaction(GetTransactionName()) : nullptr;
  fDescribed = t && t->FieldIndex(kFlags) >= 0;
  setVisible(fDescribed);
}

void TfrmTransElemRmCheckTransfer::DisplayParams(const TKelParams& params)
{
  if (!fDescribed || !params.Exists(kFlags))
    return;
  const QString flags = params.AsString(kFlags);
  // Only the first character counts: "U" checks the first box, "C" the second, and anything else,
  // including an empty value, clears both. A missing parameter leaves the boxes unchanged.
  const QChar first = flags.isEmpty() ? QChar() : flags.at(0);
  TChecking guard(fChecking);
  fDontCheckSL->setChecked(first == QLatin1Char('U'));
  fDontCheckAll->setChecked(first == QLatin1Char('C'));
}

void TfrmTransElemRmCheckTransfer::DontCheckAllClick(QCheckBox* sender)
{
  if (fChecking || !sender->isChecked())
    return;
  // The two are exclusive: switching one on switches the other off.
  TChecking guard(fChecking);
  (sender == fDontCheckSL ? fDontCheckAll : fDontCheckSL)->setChecked(false);
}

void TfrmTransElemRmCheckTransfer::GatherParams(TKelParams& params)
{
  // Put before the fDescribed test, so it happens for a hidden frame too.
  params.Put(QStringLiteral("TRANSFERTYPE"), QVariant(), false);
  if (!fDescribed)
    return;
  // Uses the same letters that DisplayParams reads. With neither box checked a blank is sent,
  // which displays as both off.
  const QString flags = fDontCheckSL->isChecked()    ? QStringLiteral("U")
                        : fDontCheckAll->isChecked() ? QStringLiteral("C")
                                                     : QStringLiteral(" ");
  params.Put(kFlags, flags);
}

void TfrmTransElemRmCheckTransfer::UpdateEnabledState()
{
  TfrmBaseTransElem::UpdateEnabledState();
  // Tested after the base class has updated the state. A disabled frame loses its choice, so
  // GatherParams sends a blank, and enabling it again does not bring the choice back.
  if (isEnabled())
    return;
  TChecking guard(fChecking);
  fDontCheckSL->setChecked(false);
  fDontCheckAll->setChecked(false);
}
