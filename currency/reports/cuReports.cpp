/*
 * Fits the shared reports module to the currency market through overrides. Trade and margin-call
 * actions are fetched from the main form by name on each call, and the constructor trims the
 * sent-reports browse once. Initialization sets up the base module and its dialogs before pointing
 * mdlReportsClass here, and Finalization undoes this in reverse.
 */
#include "cuReports.h"

#include "cuMainForm.h"
#include "cuReportsActionNames.h"
#include "cuSettings.h"
#include "cuShellActionNames.h"
#include "krBaseUsTradeDialog.h"
#include "krReportDialog.h"

namespace {

TKelBrowseAction* MainAction(QLatin1String name)
{
  // Null when there is no main form or the action found is of another type, so callers have to
  // test the result.
  TfmBaseMain* m = TfmBaseMain::MainForm();
  return m ? qobject_cast<TKelBrowseAction*>(m->FindAction(name)) : nullptr;
}

}  // namespace

TmdlReportsCur::TmdlReportsCur(QObject* owner) : TmdlReports(owner)
{
  // The currency market's sent reports carry no compensation.
  if (auto* sent = qobject_cast<TKelBrowseAction*>(FindAction(ReportsAction::SentReports))) {
    QStringList fields = sent->Fields();
    fields.removeIf([](const QString& f) {
      return f.compare(QLatin1String("CompBS"), Qt::CaseInsensitive) == 0 ||
             f.compare(QLatin1String("CompVal"), Qt::CaseInsensitive) == 0;
    });
    sent->SetFields(fields);
  }
}

TKelBrowseAction* TmdlReportsCur::GetUsTradesAction() const { return MainAction(ShellAction::UsTrades); }

TKelBrowseAction* TmdlReportsCur::GetMarginCalls() const { return MainAction(ShellAction::MarginCalls); }

bool TmdlReportsCur::GetSeparateAdminReports() const
{
  TCXProfile* profile = Settings() ? Settings()->GetProfile() : nullptr;
  return profile && profile->SeparateNegdeals();
}

void TmdlReportsCur::GatherAdminParams(TKelParams& params, const QVariant& firmId)
{
  params.Put(QStringLiteral("FIRMID"), firmId);
  if (auto* m = qobject_cast<TfmMain*>(TfmBaseMain::MainForm()))
    m->AdjustUserFirmID(params);
}

namespace cuReports {
void Initialization()
{
  krReportsModule::Initialization();
  krReportDialog::Initialization();
  krBaseUsTradeDialog::Initialization();
  mdlReportsClass = &TmdlReportsCur::staticMetaObject;
}
void Finalization()
{
  // The class pointer goes back to the base first, so it no longer names this class while the rest
  // is taken down.
  mdlReportsClass = &TmdlReports::staticMetaObject;
  krBaseUsTradeDialog::Finalization();
  krReportDialog::Finalization();
  krReportsModule::Finalization();
}
}  // namespace cuReports
