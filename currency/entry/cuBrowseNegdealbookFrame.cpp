/*
 * Narrows a book of deals by an optional settle code and firm, and refines its sort order.
 * InitPropertySheets loads the current parameters into the sheet; SavePropertySheets compares the
 * sheet with them and changes the query only on a difference. The last choice in the lookups is
 * remembered in the frame even while the parameters are off, so the sheet can show it again.
 */
#include "cuBrowseNegdealbookFrame.h"
#include "krQorConsts.h"

#include "cuSetupNegdealbookFrame.h"
#include "krBaseMainForm.h"
#include "krDovrManager.h"
#include "qwLookup.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>

#include <memory>

namespace {
}  // namespace

TfrBrowseNegdealbook::TfrBrowseNegdealbook(QWidget* parent) : TfrBrowseQuotes(parent) {}

TDovrManager* TfrBrowseNegdealbook::Manager() const
{
  // A manager set explicitly wins. The guarded pointer turns null when that manager is destroyed,
  // and the main window's then takes over.
  if (fManager)
    return fManager;
  TfmBaseMain* main = TfmBaseMain::MainForm();
  return main ? main->DovrManager() : nullptr;
}

QString TfrBrowseNegdealbook::GetSortEncoder() const
{
  QString sort = TfrBrowseQuotes::GetSortEncoder();
  // A base order X becomes X,SETTLEDATE,ORDERNO. A column the table lacks is left out, since it
  // could not be sorted by.
  for (const QString& c : {QStringLiteral("SETTLEDATE"), QStringLiteral("ORDERNO")})
    if (Table() && Table()->FindColumn(c))
      sort += QLatin1Char(',') + c;
  return sort;
}

bool TfrBrowseNegdealbook::HasCustomParams() { return Params()->Exists(kSettleCode) || Params()->Exists(kFirmId); }

bool TfrBrowseNegdealbook::ParamLoaded(TKelParam& param)
{
  if (param.Name().compare(kFirmId, Qt::CaseInsensitive) == 0) {
    param.SetOptions(param.Options() | poFirmId);
    return true;
  }
  return param.Name().compare(kSettleCode, Qt::CaseInsensitive) == 0;
}

void TfrBrowseNegdealbook::PrepareParams()
{
  // Unfilled macros leave empty values: those would show no deal at all.
  SyncInputParam(kSettleCode, poStorable);
  SyncInputParam(kFirmId, poStorable | poFirmId);
}

void TfrBrowseNegdealbook::SetupGrid()
{
  TfrBrowseQuotes::SetupGrid();
  fSettleDate = Table() ? Table()->FindColumn(QStringLiteral("SETTLEDATE")) : nullptr;
  fOrderNo = Table() ? Table()->FindColumn(QStringLiteral("ORDERNO")) : nullptr;
}

TPropertySheetClass TfrBrowseNegdealbook::GetPropertySheetClass() const
{
  return PropertySheetClassOf<TfrSetupNegdealbook>();
}

void TfrBrowseNegdealbook::InitPropertySheets(TfrPropertySheet* sheet)
{
  TfrBrowseQuotes::InitPropertySheets(sheet);
  auto* s = qobject_cast<TfrSetupNegdealbook*>(sheet);
  if (!s)
    return;
  TDovrManager* manager = Manager();
  s->Prepare(manager, Table() ? Table()->Store() : nullptr, *Params());
  s->Filter()->setEnabled(manager && manager->GetState() == csConnected);
  // Worked out anew from the parameters: either one that loads turns the box on.
  fExtraParams = false;
  if (LoadParam(kSettleCode, s->lcSettleCode())) {
    fExtraParams = true;
    // The codes may not have arrived yet.
    s->SetSettleCode(Params()->Get(kSettleCode));
  }
  if (LoadParam(kFirmId, s->lcFirm()))
    fExtraParams = true;
  s->ExtraParams()->setChecked(fExtraParams);
  if (!fExtraParams) {
    s->lcSettleCode()->SetKeyValue(fSavedSCode);
    s->lcFirm()->SetKeyValue(fSavedFirm);
  }
  s->UpdateExtraParams();
}

void TfrBrowseNegdealbook::SavePropertySheets(TfrPropertySheet* sheet)
{
  if (auto* s = qobject_cast<TfrSetupNegdealbook*>(sheet)) {
    // Stored before the comparison, so the choice is remembered even when the box is unchecked.
    fSavedSCode = s->lcSettleCode()->KeyValue();
    fSavedFirm = s->lcFirm()->KeyValue();
    const bool extra = s->ExtraParams()->isChecked();
    // Unchecked before and after: the lookups only show the last choice, the query stays.
    const bool same = extra == fExtraParams &&
                      (!extra || (!ParamChanged(kSettleCode, fSavedSCode) && !ParamChanged(kFirmId, fSavedFirm)));
    // Box on before and off now is a difference, so both parameters are deleted; on both times
    // with the same code and firm leaves the query alone.
    if (!same) {
      // Edited as a copy, so both parameters reach the query in one change.
      TKelParams params = *Params();
      if (extra) {
        SaveParam(params, kSettleCode, fSavedSCode, poStorable);
        SaveParam(params, kFirmId, fSavedFirm, poStorable | poFirmId);
      } else {
        params.Delete(kSettleCode);
        params.Delete(kFirmId);
      }
      ChangeInputParams(params);
      fExtraParams = extra;
    }
  }
  TfrBrowseQuotes::SavePropertySheets(sheet);
}
