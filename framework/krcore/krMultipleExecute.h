#pragma once

// The batch executor: one transaction per selected row, each row filling the
// "%" macros of one parameter template, sent one after another, each job
// identified by its "$TRANSID$", and one summary of what came back.

#include "krVexalJob.h"
#include "qwData.h"
#include "qwParams.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class TDovrManager;

class TdlgMultipleExecute : public QObject
{
  Q_OBJECT
public:
  struct TJob
  {
    TKelParams Params;
    QString Id;  // "$TRANSID$": how the summary names the job
    TVexalJobPtr Result;
  };
  using TRowPredicate = std::function<bool(const TKelRecord&)>;
  using TCompare = std::function<bool(const TJob&, const TJob&)>;

  TdlgMultipleExecute(QObject* owner, TDovrManager* manager);

  // One job per row the predicate accepts (every row without one); the
  // template's macros ("%COL", "%%USERID") are filled from the row.
  void Add(const TKelParams& tmpl, const QList<TKelRowHandle>& rows, const TRowPredicate& accept = {});
  // One job of ready parameters.
  void Add(const TKelParams& params);
  void Sort(const TCompare& less);
  QList<TJob>& Jobs() { return fJobs; }
  int Count() const { return int(fJobs.size()); }

  // Sends every job in order (the kind's BeforeExecute first) and waits for
  // each reply; answers the number of successes. showResults: a summary of
  // the outcome with the refusals' texts is shown at the end.
  int Execute(const QString& transaction, bool showResults);
  int GoodResults() const { return fGood; }
  int BadResults() const { return fBad; }
  // The summary the last Execute showed (or would have shown).
  QString Summary() const { return fSummary; }
  QString Details() const { return fDetails; }

private:
  QPointer<TDovrManager> fManager;
  QList<TJob> fJobs;
  int fGood = 0;
  int fBad = 0;
  QString fSummary;
  QString fDetails;
};
