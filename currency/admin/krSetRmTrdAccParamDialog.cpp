/*
 * Drives one RM_TRDACC parameter through a box. DoUpdateControls finds the row for the current
 * choice, sets the box from it and lets the subclass hooks fill, clear and enable the value.
 * GatherParams then turns the box into a SET_ or CLEAR_ transaction name.
 */
#include "krSetRmTrdAccParamDialog.h"

#include "krBaseSetRmDialog.h"

#include <QCheckBox>

TdlgTransSetRmTrdAccParam::TdlgTransSetRmTrdAccParam(QObject* owner, const QString& name)
    : TdlgTransBaseSetRm(owner), fName(name)
{
}

void TdlgTransSetRmTrdAccParam::FormCreate()
{
  fTable = ParamTable("RM_TRDACC");
  TdlgTransBaseSetRm::FormCreate();
  fSet = AddCheckBox(QStringLiteral("SetBox"), QString());
  // clicked fires for the user's clicks, not for setChecked, so DoUpdateControls can set the box
  // without coming back into SetClicked.
  connect(fSet, &QCheckBox::clicked, this, [this](bool on) { SetClicked(on); });
}

QString TdlgTransSetRmTrdAccParam::Column(const QString& name) const
{
  const QString tomorrow = name + QStringLiteral("_TOM");
  return fTable && fTable->ColumnIndex(tomorrow) >= 0 ? tomorrow : name;
}

bool TdlgTransSetRmTrdAccParam::Setting() const { return fSet && fSet->isChecked(); }

void TdlgTransSetRmTrdAccParam::DoUpdateControls()
{
  if (!fSet || !ValueBuilt())
    return;  // a change while the form is still being built
  const TKelRecord row = FindParamRow(fTable, 0, AccountLevelOnly());
  if (row.IsValid()) {
    const bool set = RowSet(row);
    if (!KeepBox())
      fSet->setChecked(set);
    if (fSet->isChecked()) {
      // The box can be ticked over a row that is not set when KeepBox holds; there is no stored
      // value then.
      if (set)
        ShowValue(row);
      else
        ClearValue();
    }
  } else {
    if (!KeepBox())
      fSet->setChecked(false);
    ClearValue();
  }
  fSet->setEnabled(Chosen());
  EnableValue(Chosen() && fSet->isChecked());
}

void TdlgTransSetRmTrdAccParam::SetClicked(bool on)
{
  if (on) {
    RefreshKeepingBox();
    return;
  }
  EnableValue(false);
  ClearValue();
}

void TdlgTransSetRmTrdAccParam::GatherParams(TKelParams& params)
{
  TdlgTransBaseSetRm::GatherParams(params);
  SetTransactionName((Setting() ? QStringLiteral("SET_") : QStringLiteral("CLEAR_")) + fName);
  PutValue(params);
}
