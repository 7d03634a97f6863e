/*
 * Sets or clears one firm's FULLCOVEREDFLAG through the flag dialog it derives from. Each change
 * of firm reloads the check box from that firm's row.
 */
#include "krFirmFullCoveredDialog.h"

#include "krSetFlagDialog.h"
#include "krTransElemIdFrame.h"
#include "qwLookup.h"

#include <QCheckBox>
#include <QLabel>

TdlgFirmFullCovered::TdlgFirmFullCovered(QObject* owner)
    : TdlgTransSetFlag(owner, QStringLiteral("OPR_SET_FIRM_FULLCOVERED"), QStringLiteral("FULLCOVEREDFLAG"))
{
  setObjectName(QStringLiteral("dlgFirmFullCovered"));
  setWindowTitle(QStringLiteral("Trading Without Full Pre-funding for Firm"));
}

void TdlgFirmFullCovered::FormCreate()
{
  SetTransactionName(DefaultTransName());
  frmFirm = AddFrame<TfrmTransElemId>().Then([](TfrmTransElemId* f) { f->SetListMode(TfrmTransElemId::lmFirm); });
  AddFlag("FullCovered", QStringLiteral("Prohibit trading without full pre-funding"));
  SetCloseOnSuccess(false);
}

void TdlgFirmFullCovered::FrameChanged(TfrmBaseTransElem* frame, QWidget* control)
{
  TdlgTransSetFlag::FrameChanged(frame, control);
  // While the opening parameters are being restored the box is left alone, so a flag they carry is
  // not overwritten by the table's.
  if (frame != frmFirm || Restoring())
    return;
  // The chosen firm's own flag, so a save never carries another firm's.
  const TKelRecord firm = frmFirm->lcId()->CurrentRecord();
  // No chosen firm, or a table without the flag's column, clears the box instead of keeping the
  // previous firm's state.
  Flag->setChecked(firm.IsValid() && firm.Table()->ColumnIndex(fFlag) >= 0 &&
                   firm.AsString(fFlag) == QLatin1String("Y"));
}
