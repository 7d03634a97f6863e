/*
 * Answers on which date a security settles under a settle code, loading the per-security codes
 * from the server when they are needed. A question either gets its answer at once or is queued
 * under its manager and "board|code" key; the load's callback takes the entry off the queue,
 * remembers the key as loaded and tells the observers. The queue and the loaded keys are static
 * and shared by all callers. The date itself is looked up in the per-security table, then in the
 * security's own record, then in the market-wide table.
 */
#include "krSettleCodeService.h"

#include "krDovrManager.h"
#include "krQorConsts.h"
#include "krTableLoads.h"
#include "krTransElemHelpers_p.h"

#include <QHash>
#include <QPointer>
#include <QSet>

using krTransElemHelpers::DateOf;
using krTransElemHelpers::Has;

const QString TSettleCodeService::kSecTable = QStringLiteral("SEC_SETTLECODE");
const QString TSettleCodeService::kMarketTable = QStringLiteral("SETTLECODES");

TKelTable* TSettleCodeService::CodeTable(TDovrManager* manager)
{
  if (!manager)
    return nullptr;
  // The per-security table wins when both exist.
  if (TKelTable* t = manager->GetTable(kSecTable))
    return t;
  return manager->GetTable(kMarketTable);
}

void TSettleCodeService::PrepareSettleCodes(TDovrManager* manager, const QString& board, const QString& code)
{
  if (!manager || !manager->IsConnected())
    return;
  if (!manager->Client()->FindTable(kSecTable)) {
    EnsureLoaded(manager, {kMarketTable});
    return;
  }
  // Asked once per security and session: the load is live and keeps the codes current.
  static QHash<TDovrManager*, QSet<QString>> asked;
  // Connected before asked[manager] creates the entry, so it happens once per manager. Without the
  // removal, a later manager at the same address would inherit these keys.
  if (!asked.contains(manager))
    QObject::connect(manager, &QObject::destroyed, [manager] { asked.remove(manager); });
  QSet<QString>& mine = asked[manager];
  const QString key = board + QLatin1Char('|') + code;
  // A key counts as asked only while the table has live loads; once they are gone the security is
  // asked for again.
  if (mine.contains(key) && !manager->Client()->LiveLoads(kSecTable).isEmpty())
    return;
  mine.insert(key);
  TKelParams p;
  p.Put(QStringLiteral("SECBOARD"), board);
  p.Put(QStringLiteral("SECCODE"), code);
  manager->LoadTable(kSecTable, p, true);
}

namespace {
// Questions waiting for a security's codes: (manager, board|code) -> observers.
struct TWaitingCodes
{
  QPointer<TDovrManager> Manager;
  QString Key;
  QList<ISettleCodesObserver*> Observers;
};
QList<TWaitingCodes>& Waiting()
{
  static QList<TWaitingCodes> w;
  return w;
}
// Securities whose codes came in (manager -> board|code); good while the live loads last.
QHash<const TDovrManager*, QSet<QString>>& LoadedCodes()
{
  static QHash<const TDovrManager*, QSet<QString>> l;
  return l;
}
}  // namespace

void TSettleCodeService::ForgetObserver(ISettleCodesObserver* observer)
{
  // The entry stays even with no observers left; its load is still running and the callback
  // removes it.
  for (TWaitingCodes& w : Waiting())
    w.Observers.removeAll(observer);
}

bool TSettleCodeService::GetSettleDate(TDovrManager* manager, const QString& board, const QString& code,
                                       const QString& settleCode, const QVariant&, QDate& date, const TKelParams*,
                                       ISettleCodesObserver* observer)
{
  // Cleared first, so a caller never sees a date left from an earlier question.
  date = QDate();
  if (!manager)
    return true;
  const TKelRecord security = [&] {
    TKelTable* secs = manager->GetTable(QStringLiteral("SECURITIES"));
    return secs ? secs->FindKey({board, code}) : TKelRecord();
  }();
  const QString key = board + QLatin1Char('|') + code;
  QList<TWaitingCodes>& waiting = Waiting();
  for (TWaitingCodes& w : waiting)
    if (w.Manager == manager && w.Key == key) {
      // The same security is already loading: the observer joins that entry, once, and no second
      // load starts.
      if (observer && !w.Observers.contains(observer))
        w.Observers << observer;
      // A date the present rows already give is handed out as provisional, though the answer is
      // still false.
      date = SettleDate(manager, security, settleCode);
      return false;
    }
  // No per-security table, or its codes are in (a live load keeps them current): answer now.
  const bool live = manager->IsConnected() && !manager->Client()->LiveLoads(kSecTable).isEmpty();
  // With no live load the remembered rows are no longer kept current, so the next question has to
  // load again.
  if (!live)
    LoadedCodes().remove(manager);
  if (!manager->IsConnected() || !manager->Client()->FindTable(kSecTable) || !manager->GetTable(kSecTable) ||
      (live && LoadedCodes().value(manager).contains(key))) {
    date = SettleDate(manager, security, settleCode);
    return true;
  }
  // Queued before the load starts, so the callback finds the entry however early it runs.
  waiting.append({manager, key, observer ? QList<ISettleCodesObserver*>{observer} : QList<ISettleCodesObserver*>{}});
  TKelParams p;
  p.Put(QStringLiteral("SECBOARD"), board);
  p.Put(QStringLiteral("SECCODE"), code);
  QPointer<TDovrManager> m(manager);
  manager->LoadTable(kSecTable, p, true, [m, key](QObject*, TVexalJob* job) {
    QList<ISettleCodesObserver*> told;
    QList<TWaitingCodes>& all = Waiting();
    for (int i = 0; i < all.size(); ++i)
      if (all[i].Manager == m && all[i].Key == key) {
        // The observers are copied and the entry removed before anyone is called, so an observer
        // that asks again from its callback neither joins the finished entry nor disturbs this
        // loop.
        told = all[i].Observers;
        all.removeAt(i);
        break;
      }
    // The raw pointer is captured because Qt has already cleared every QPointer to the object when
    // destroyed is emitted.
    if (m && !LoadedCodes().contains(m))
      QObject::connect(m, &QObject::destroyed, [raw = m.data()] { LoadedCodes().remove(raw); });
    // Recorded before the observers are told, so that a repeated question can be answered at once.
    // A failed load is not recorded and the next question tries again.
    if (m && job && job->Success())
      LoadedCodes()[m].insert(key);
    TKelParams params;
    const QStringList parts = key.split(QLatin1Char('|'));
    params.Put(QStringLiteral("SECBOARD"), parts.value(0));
    params.Put(QStringLiteral("SECCODE"), parts.value(1));
    for (ISettleCodesObserver* o : told)
      o->SettleCodesLoaded(job && job->Success(), params);
  });
  date = SettleDate(manager, security, settleCode);
  return false;
}

QDate TSettleCodeService::SettleDate(TDovrManager* manager, const TKelRecord& security, const QString& code)
{
  if (!security.IsValid())
    return QDate();
  const QString own = Has(security, kSettleCode) ? security.AsString(kSettleCode) : QString();
  // An empty code means the security's own one.
  const QString wanted = code.isEmpty() ? own : code;
  if (TKelTable* t = manager ? manager->GetTable(kSecTable) : nullptr) {
    QDate found;
    // The scan takes the first matching row with a valid date; a matching row without one does not
    // end the search.
    t->ForEachRow([&](const TKelRecord& r) {
      if (!found.isValid() && r.AsString(QStringLiteral("SECBOARD")) == security.AsString(QStringLiteral("SECBOARD")) &&
          r.AsString(QStringLiteral("SECCODE")) == security.AsString(QStringLiteral("SECCODE")) &&
          r.AsString(kSettleCode) == wanted)
        found = DateOf(r, QStringLiteral("SETTLEDATE"));
    });
    if (found.isValid())
      return found;
  }
  // The security's own record tells only the date of its own code: SETTLEDATE first, then
  // SETTLEDATE1.
  if (wanted == own) {
    const QDate d = DateOf(security, QStringLiteral("SETTLEDATE"));
    return d.isValid() ? d : DateOf(security, QStringLiteral("SETTLEDATE1"));
  }
  if (TKelTable* t = manager ? manager->GetTable(kMarketTable) : nullptr)
    if (t->KeyColumns().size() == 1)
      return DateOf(t->FindKey({wanted}), QStringLiteral("SETTLEDATE1"));
  return QDate();
}
