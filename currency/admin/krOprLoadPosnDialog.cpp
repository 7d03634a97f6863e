/*
 * Shows and sends a firm's external and upper limits by money, each with a switch that says
 * whether it is set. FormCreate lays out the fields, DisplayParams fills them from the row the
 * dialog was opened on, and GatherParams turns them back into parameters. In packet mode the firm
 * comes from a frame instead of the fixed label, and fFirmId is neither filled nor sent. CURRCODE
 * and TAG have no field of their own and travel in fPosition from DisplayParams to GatherParams.
 */
#include "krOprLoadPosnDialog.h"

#include "cuAdminFields.h"
#include "krQorConsts.h"
#include "krSettings.h"
#include "krTransElemLimit.h"
#include "krTransElemSec.h"
#include "krTranslateConst.h"
#include "qwNumberEdit.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>

TdlgTransOprLoadPosn::TdlgTransOprLoadPosn(QObject* owner) : TdlgBaseTE(owner)
{
  setObjectName(QStringLiteral("dlgTransOprLoadPosn"));
  setWindowTitle(QStringLiteral("Set Firm Limits by Money"));
}

void TdlgTransOprLoadPosn::FormCreate()
{
  const bool packet = DialogMode() == dmPacket;
  SetTransactionName(DefaultTransName());
  QHBoxLayout* firm = krAdmin::FieldLine(this, fFrameLayout);
  // The builder is kept in a variable because two widgets are taken from it: the caption label and
  // the value label.
  TValueFieldBuilder firmValue = AddValue(QStringLiteral("edFirm"), QStringLiteral("Firm:"));
  fFirmLabel = firmValue.LabelName(QStringLiteral("Firm")).In(firm).Label();
  edFirm = firmValue;
  firm->setStretchFactor(edFirm, 1);
  // The whole firm line is hidden in packet mode, where frmFirm takes its place.
  firm->parentWidget()->setVisible(!packet);
  frmFirm = AddFrame<TfrmTransElemFirm>().If(packet);
  frmBankAccId = AddFrame<TfrmTransElemBankAccId>();
  QHBoxLayout* ext = krAdmin::FieldLine(this, fFrameLayout);
  edExtLimit = krAdmin::SignedLimit(AddNumber(QStringLiteral("edExtLimit"), QStringLiteral("External limit:")), 2)
                   .LabelName(QStringLiteral("ExtLimit"))
                   .In(ext);
  ext->setStretchFactor(edExtLimit, 1);
  CheckExtLimit = AddCheckBox(QStringLiteral("CheckExtLimit"), QStringLiteral("Check")).In(ext);
  QHBoxLayout* upper = krAdmin::FieldLine(this, fFrameLayout);
  edUpperLimit = krAdmin::SignedLimit(AddNumber(QStringLiteral("edUpperLimit"), QStringLiteral("Upper limit:")), 2)
                     .LabelName(QStringLiteral("UpperLimit"))
                     .In(upper);
  upper->setStretchFactor(edUpperLimit, 1);
  CheckUpperLimit = AddCheckBox(QStringLiteral("CheckUpperLimit"), QStringLiteral("Check")).In(upper);
  AllowBreach = AddCheckBox(QStringLiteral("AllowBreach"), QStringLiteral("The planned positions can break limits"));
  SetCloseOnSuccess(false);
  setFocusProxy(edExtLimit);
}

QString TdlgTransOprLoadPosn::ConfirmPrompt() const { return TranslateConst(QStringLiteral("ConfirmOprLoadPosn")); }

void TdlgTransOprLoadPosn::DisplayParams(const TKelParams& params)
{
  TdlgBaseTE::DisplayParams(params);
  // Cleared first, so that a parameter missing this time does not keep the value of an earlier
  // display.
  fPosition.Clear();
  for (const char* p : {"CURRCODE", "TAG"})
    if (params.Exists(QLatin1String(p)))
      fPosition.Put(QLatin1String(p), params.Get(QLatin1String(p)));
  if (DialogMode() != dmPacket) {
    fFirmId = params.AsString(kFirmId);
    edFirm->setText(FirmShown(fFirmId));
    frmBankAccId->SetFirmID(fFirmId);
  }
  InitNumberEdit(edExtLimit, krAdmin::ParamOrNull(params, QStringLiteral("LIMIT1")));
  InitNumberEdit(edUpperLimit, krAdmin::ParamOrNull(params, QStringLiteral("UPPERLIMIT")));
  CheckExtLimit->setChecked(krAdmin::IsYes(params, QStringLiteral("LIMIT1SET")));
  CheckUpperLimit->setChecked(krAdmin::IsYes(params, QStringLiteral("UPPERLIMITSET")));
  AllowBreach->setChecked(params.AsString(QStringLiteral("ALLOWBREACH")) == QLatin1String("Y"));
  edExtLimit->setFocus();
}

QString TdlgTransOprLoadPosn::FirmShown(const QString& firm) const
{
  // The id is shown whenever the name cannot be had: no store, no FIRMS table, no FIRMNAME column,
  // or no row with a name.
  if (!ProfileFirmsByName() || !Store())
    return firm;
  const TKelTable* firms = Store()->FindTable(QStringLiteral("FIRMS"));
  if (!firms || firms->ColumnIndex(QStringLiteral("FIRMNAME")) < 0)
    return firm;
  QString name;
  firms->ForEachRow([&](const TKelRecord& r) {
    // The first name found for the firm is kept; the walk still runs over the remaining rows.
    if (name.isEmpty() && r.AsString(kFirmId) == firm)
      name = r.AsString(QStringLiteral("FIRMNAME"));
  });
  return name.isEmpty() ? firm : name;
}

bool TdlgTransOprLoadPosn::InputAccepted() const
{
  // Both numbers have to be valid even when their switches are off, because GatherParams sends
  // them in any case.
  return TdlgBaseTE::InputAccepted() && edExtLimit->Valid() && edUpperLimit->Valid();
}

void TdlgTransOprLoadPosn::GatherParams(TKelParams& params)
{
  if (DialogMode() != dmPacket)
    params.Put(kFirmId, fFirmId);
  TdlgBaseTE::GatherParams(params);
  // Holds just what DisplayParams found: a position opened without TAG adds no TAG here.
  params.Merge(fPosition);
  // The value and its switch travel separately, so a limit that is switched off still sends its
  // number beside the "no" in LIMIT1SET.
  params.Put(QStringLiteral("LIMIT1"), edExtLimit->Value());
  params.Put(QStringLiteral("LIMIT1SET"), YesNo(CheckExtLimit->isChecked()));
  params.Put(QStringLiteral("UPPERLIMIT"), edUpperLimit->Value());
  params.Put(QStringLiteral("UPPERLIMITSET"), YesNo(CheckUpperLimit->isChecked()));
  params.Put(QStringLiteral("ALLOWBREACH"), YesNo(AllowBreach->isChecked()));
}
