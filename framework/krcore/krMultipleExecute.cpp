/*
 * Sends one transaction for a list of parameter sets, one at a time, and condenses the outcome
 * into two counts, a summary line and the texts of the refusals. Add fills the job list, Sort may
 * reorder it, and Execute walks it, leaving each result in its job for the caller to read
 * afterwards. Jobs stay in the list after a run, so another Execute sends all of them again.
 */
#include "krMultipleExecute.h"

#include "krActions.h"
#include "krBaseTransaction.h"
#include "krDialogService.h"
#include "krDovrManager.h"
#include "krFrameworkTexts_p.h"
#include "krQorClient.h"
#include "krTranslateConst.h"

#include <QApplication>
#include <QGuiApplication>

#include <algorithm>

namespace {

const QString kTransId = QStringLiteral("$TRANSID$");

// One row as the context of the template's macros.
class TRowContext : public IKelContext
{
public:
  explicit TRowContext(const TKelRecord& row) : fRow(row) {}
  QString Source() const override { return QString(); }
  TKelParams* Params() override { return nullptr; }
  TKelRecord Record() const override { return fRow; }

private:
  TKelRecord fRow;
};

// The reply's own text wins; a job of another type, without a reply or with an empty one falls
// back on its result text. The job must not be null.
QString ReplyText(const TVexalJob* job)
{
  if (auto* x = dynamic_cast<const TVexalExecuteJob*>(job))
    if (x->HasReply() && !x->Reply().Text().isEmpty())
      return x->Reply().Text();
  return job->ResultText();
}

}  // namespace

TdlgMultipleExecute::TdlgMultipleExecute(QObject* owner, TDovrManager* manager) : QObject(owner), fManager(manager) {}

void TdlgMultipleExecute::Add(const TKelParams& tmpl, const QList<TKelRowHandle>& rows, const TRowPredicate& accept)
{
  for (const TKelRowHandle& h : rows) {
    if (!h.IsValid())
      continue;
    const TKelRecord r = h.Record();
    if (accept && !accept(r))
      continue;
    TJob job;
    job.Params = tmpl;
    TRowContext ctx(r);
    FillParamMacros(job.Params, &ctx);
    // Read after the macros are filled, so an id given as a macro becomes the row's own value.
    job.Id = job.Params.AsString(kTransId);
    fJobs.append(std::move(job));
  }
}

void TdlgMultipleExecute::Add(const TKelParams& params)
{
  TJob job;
  job.Params = params;
  job.Id = params.AsString(kTransId);
  fJobs.append(std::move(job));
}

void TdlgMultipleExecute::Sort(const TCompare& less)
{
  // A stable sort keeps jobs that compare equal in their present order.
  if (less)
    std::stable_sort(fJobs.begin(), fJobs.end(), less);
}

int TdlgMultipleExecute::Execute(const QString& transaction, bool showResults)
{
  fGood = fBad = 0;
  QStringList refusals;
  if (!fManager)
    throw EKrError(TranslateConst(QStringLiteral("NoSession")));
  {
    const bool gui = qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
    if (gui)
      QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // Restores the cursor when the block ends, also by an exception, and before the summary dialog
    // opens.
    struct TRestore
    {
      bool gui;
      ~TRestore()
      {
        if (gui)
          QGuiApplication::restoreOverrideCursor();
      }
    } restore{gui};
    for (TJob& job : fJobs) {
      // Works on a copy, so the job keeps the parameters it was added with and a caller can still
      // read its own keys there after the run.
      TKelParams p = job.Params;
      // The identification is the summary's, never the trading system's.
      p.Delete(kTransId);
      TdlgBaseTransaction::RunBeforeExecute(transaction, p);
      job.Result = fManager->ExecuteAndWait(transaction, p, TDovrManager::LayerOptions().SendTimeoutMs, joOwnResult);
      if (job.Result && job.Result->Success()) {
        ++fGood;
      } else {
        ++fBad;
        const QString text = job.Result ? ReplyText(job.Result.get()) : QString();
        refusals << (job.Id.isEmpty() ? text : job.Id + QStringLiteral(": ") + text);
      }
    }
  }
  const int total = fGood + fBad;
  // With three jobs and one refusal, fBad is 1 and total is 3, which reads "1 of 3 transactions
  // failed."
  fSummary = fBad == 0 ? Format(Pluralize(TranslateConst(QStringLiteral("BatchDone")), total), {total})
                       : Format(Pluralize(TranslateConst(QStringLiteral("BatchFailed")), total), {fBad, total});
  fDetails = refusals.join(QLatin1Char('\n'));
  if (showResults && total > 0) {
    TTaskDialogRequest req;
    req.Parent = qobject_cast<QWidget*>(parent());
    req.Text = fSummary;
    req.Detail = fDetails;
    req.DlgType = fBad == 0 ? mtInformation : mtError;
    req.Buttons = {mrOk};
    TaskDialog(req);
  }
  return fGood;
}

void krFrameworkTexts::MultipleExecute()
{
  RegisterConsts({{"BatchDone", "%d %[transaction;transactions] completed."},
                  {"BatchFailed", "%d of %d %[transaction;transactions] failed."}});
}
