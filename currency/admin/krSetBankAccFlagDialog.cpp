/*
 * Sets or clears one flag of a bank account; the transaction, flag column and captions come from
 * the row passed in. Choosing another account leads through FrameChanged to UpdateControls, which
 * shows the flag's stored value in the check box.
 */
#include "krSetBankAccFlagDialog.h"

#include "krQorConsts.h"
#include "krSetFlagDialog.h"
#include "krTableLoads.h"
#include "krTransElemBankAccFrame.h"
#include "krTranslator.h"
#include "qwLookup.h"

#include <QCheckBox>
#include <QLabel>

TdlgTransSetBankAccFlag::TdlgTransSetBankAccFlag(QObject* owner, const TBankAccFlagRow& row)
    : TdlgTransSetFlag(owner, QLatin1String(row.transaction), QLatin1String(row.flag)), fRow(row)
{
  setObjectName(QLatin1String(row.objectName));
  setWindowTitle(Translator().Expand(QLatin1String(row.caption)));
}

void TdlgTransSetBankAccFlag::FormCreate()
{
  SetTransactionName(DefaultTransName());
  // A change of account reads the flag from these.
  EnsureLoaded(DovrManager(), {QStringLiteral("RISK_BANKACC"), QStringLiteral("BANKACC")});
  frmBankAcc = AddFrame<TfrmTransElemBankAcc>();
  SetCloseOnSuccess(false);
  AddFlag(fRow.box, QLatin1String(fRow.boxCaption));
}

void TdlgTransSetBankAccFlag::FrameChanged(TfrmBaseTransElem* frame, QWidget* control)
{
  TdlgTransSetFlag::FrameChanged(frame, control);
  // Skipped during a restore, because UpdateControls would overwrite the box with the table's
  // value.
  if (frame == frmBankAcc && !Restoring())
    UpdateControls();
}

void TdlgTransSetBankAccFlag::UpdateControls()
{
  const TKelRecord chosen = frmBankAcc->lcBankAcc()->CurrentRecord();
  TKelTable* t = Store() ? Store()->FindTable(QStringLiteral("RISK_BANKACC")) : nullptr;
  // BANKACC is used when the store has no RISK_BANKACC table, not when that table merely lacks the
  // flag's column; the box is then left unchecked.
  if (!t)
    t = Store() ? Store()->FindTable(QStringLiteral("BANKACC")) : nullptr;
  bool on = false;
  if (chosen.IsValid() && t && t->ColumnIndex(fFlag) >= 0)
    t->ForEachRow([&](const TKelRecord& r) {
      if (r.AsString(kBankAccId) == chosen.AsString(kBankAccId))
        on = r.AsString(fFlag) == QLatin1String("Y");
    });
  Flag->setChecked(on);
  Flag->setEnabled(chosen.IsValid());
}
