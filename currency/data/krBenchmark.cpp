/*
 * Asks the trading system for repo order parameters and sorts the reply into benchmark points,
 * payment points and open repo data. QueryBenchmark waits for the answer, while
 * SendBenchmarkRequest returns and leaves the reading to its callback. Either way the reply lands
 * in the table of one shared query, and HandleBenchmarkReply picks out its rows by the request's
 * EXTREF. Session and timeout come from TCommissionManager.
 */
#include "krBenchmark.h"

#include "krCommission.h"
#include "krDovrManager.h"
#include "qwConsts.h"
#include "qwData.h"

#include "krRequestQuery.h"

#include <memory>

namespace {

// Emptied before every request.
const TRequestQuery& Query()
{
  static const TRequestQuery query(QStringLiteral("REPOORDER_PARAMS"));
  return query;
}

// A column the table lacks (index -1) and a null value both read as zero.
double MoneyAt(const TKelRecord& row, int column)
{
  return column < 0 || row.IsNull(column) ? 0.0 : row.Value(column).toDouble();
}

QDate DateAt(const TKelRecord& row, int column)
{
  if (column < 0 || row.IsNull(column))
    return QDate();
  const QVariant v = row.Value(column);
  return v.typeId() == QMetaType::QDateTime ? v.toDateTime().date() : v.toDate();
}

}  // namespace

TKelTable* TBenchmarkManager::BenchmarkTable() { return Query().Table(TCommissionManager::Session()); }

bool TBenchmarkManager::CanQueryBenchmark() { return BenchmarkTable() != nullptr; }

bool TBenchmarkManager::SendBenchmarkRequest(const TKelParams& params, TJobDoneEvent onDone, qint64 userRef)
{
  return Query().Send(TCommissionManager::Session(), params, std::move(onDone), userRef);
}

bool TBenchmarkManager::HandleBenchmarkReply(const QVariant& reference, TBenchmarkPoints& points,
                                             TPaymentPoints& payments, TOpenRepoInfo& info)
{
  points.clear();
  payments.clear();
  info = TOpenRepoInfo();
  TKelTable* table = BenchmarkTable();
  if (!table || table->KeyColumns().isEmpty())
    return false;
  const QDate tradeDate = TCommissionManager::Session()->TradeSessionDate();
  TKelView* view = table->DefaultView();
  // The loop below reads first..last as one run, so the default view has to keep rows of the same
  // EXTREF together.
  const int first = view->Locate(QStringLiteral("EXTREF"), {reference}, loFirst);
  const int last = view->Locate(QStringLiteral("EXTREF"), {reference}, loLast);
  if (first < 0 || last < first)
    return false;
  const int date = table->ColumnIndex(QStringLiteral("RM_DATE"));
  const int value = table->ColumnIndex(QStringLiteral("RM_VALUE"));
  const int value2 = table->ColumnIndex(QStringLiteral("REPO2VALUE"));
  // These three columns are required; those looked up next are optional, and their absence only
  // leaves parts of the result unfilled.
  if (date < 0 || value < 0 || value2 < 0)
    return false;
  const int open2Value = table->ColumnIndex(QStringLiteral("OPENREPO2VALUE"));
  const int open3Income = table->ColumnIndex(QStringLiteral("OPENREPO3INCOME"));
  const int open2Date = table->ColumnIndex(QStringLiteral("OPENREPO2DATE"));
  const int open3Date = table->ColumnIndex(QStringLiteral("OPENREPO3DATE"));
  const int interim = table->ColumnIndex(QStringLiteral("INTERIMPOSITIONTYPE"));
  const bool hasOpenRepo = open2Value >= 0 && open3Income >= 0 && open2Date >= 0 && open3Date >= 0;
  for (int i = first; i <= last; ++i) {
    const TKelRecord row = view->Record(i);
    // The open repo values are taken once, from the reply's first row, and only when all four
    // columns exist.
    if (!info.HasOpenRepoInfo && hasOpenRepo) {
      info.HasOpenRepoInfo = true;
      info.OpenRepo2Value = MoneyAt(row, open2Value);
      info.OpenRepo3Income = MoneyAt(row, open3Income);
      info.OpenRepo2Date = DateAt(row, open2Date);
      info.OpenRepo3Date = DateAt(row, open3Date);
    }
    const QDate d = DateAt(row, date);
    // Calendar days from the trade date: trading on 10 March with RM_DATE 17 March gives 7, and an
    // earlier date gives a negative number. If either date is invalid the result is 0.
    const int days = d.isValid() && tradeDate.isValid() ? int(tradeDate.daysTo(d)) : 0;
    const QString kind = interim < 0 ? QString() : row.AsString(interim);
    // Without the INTERIMPOSITIONTYPE column each row is a benchmark point. With it, "B" rows are
    // points, "I" rows are payments and other kinds are dropped.
    if (interim < 0 || kind == QLatin1String("B"))
      points.push_back({d, days, MoneyAt(row, value), MoneyAt(row, value2)});
    else if (kind == QLatin1String("I"))
      payments.push_back({d, days, MoneyAt(row, value), MoneyAt(row, value2)});
  }
  return true;
}

bool TBenchmarkManager::QueryBenchmark(const TKelParams& params, TBenchmarkPoints& points, TPaymentPoints& payments,
                                       TOpenRepoInfo& info, bool* timedOut)
{
  points.clear();
  payments.clear();
  info = TOpenRepoInfo();
  if (timedOut)
    *timedOut = false;
  // Kept apart from the caller's: the read may come after a wait that timed out.
  struct TAnswer
  {
    TBenchmarkPoints Points;
    TPaymentPoints Payments;
    TOpenRepoInfo Info;
  };
  // The callback holds its own share of the answer, so a reply arriving after the timeout still
  // writes to live memory and not to the caller's variables.
  auto answer = std::make_shared<TAnswer>();
  const bool ok = Query().Ask(
      TCommissionManager::Session(), params,
      [answer](TVexalJob* job) {
        auto* load = dynamic_cast<TVexalLoadTableJob*>(job);
        // A failed load or a reply that can't be read makes the callback return false.
        return load && load->Success() &&
               HandleBenchmarkReply(load->Params().Get(QStringLiteral("EXTREF")), answer->Points, answer->Payments,
                                    answer->Info);
      },
      TCommissionManager::QueryTimeout(), timedOut);
  if (!ok)
    return false;
  // The caller's outputs are filled only after success; on failure they stay cleared as above.
  points = answer->Points;
  payments = answer->Payments;
  info = answer->Info;
  return true;
}
