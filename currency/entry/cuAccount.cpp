/*
 * Fills in the trading account a transaction lacks and loads the account rows needed for that
 * ahead of time. CacheAccount looks at a row without an account, works out its firm and requests
 * that firm's accounts once; EnsureAccount later finds the default row among them or builds a code
 * from the firm. The two share only the loaded table, while the set of requested firms just
 * prevents repeated loads.
 */
#include "cuAccount.h"
#include "krQorConsts.h"

#include "cuUserFirmJunction.h"
#include "krBaseMainForm.h"
#include "krDovrManager.h"
#include "krErrors.h"
#include "krTranslateConst.h"

#include <QPointer>

#include <memory>
#include <set>

namespace {

const QString kTrdAcc = QStringLiteral("TRDACC");
constexpr int kFirmIdLength = 12;

// The firms whose accounts were asked for (sorted; made on first use).
std::unique_ptr<std::set<QString>> gCache;

TDovrManager* MainSession()
{
  TfmBaseMain* m = TfmBaseMain::MainForm();
  return m ? m->DovrManager() : nullptr;
}

// A user outranks a firm, and a firm outranks the session's own. The flags tell a parameter that
// is present but empty from an absent one: an empty user still decides, and the firm parameter is
// then ignored.
QString FirmOf(TDovrManager* manager, const QString& user, bool hasUser, const QString& firm, bool hasFirm)
{
  if (hasUser) {
    TUserFirmJunction* j = TUserFirmJunction::Instance();
    return j ? j->FirmOfUser(user, false) : QString();
  }
  if (hasFirm)
    return firm;
  return manager ? manager->GetFirmID() : QString();
}

// Gives an invalid record when the session, the table, a needed column or the firm's row of type D
// is absent, so callers need only test IsValid.
TKelRecord DefaultRow(TDovrManager* manager, const QString& firm)
{
  TKelTable* t = manager ? manager->GetTable(kTrdAcc) : nullptr;
  if (!t || t->ColumnIndex(QStringLiteral("TYPE")) < 0 || t->ColumnIndex(QStringLiteral("FIRMID")) < 0)
    return TKelRecord();
  TKelView* v = t->DefaultView();
  const int i = v->Locate(QStringLiteral("FIRMID,TYPE"), {firm, QStringLiteral("D")});
  return i < 0 ? TKelRecord() : v->Record(i);
}

// The firms table is there and has no row of the firm. Without the table
// nobody can tell, and the trading system decides.
bool UnknownFirm(TDovrManager* manager, const QString& firm)
{
  TKelTable* t = manager ? manager->GetTable(QStringLiteral("FIRMS")) : nullptr;
  if (!t || t->ColumnIndex(QStringLiteral("FIRMID")) < 0 || t->DefaultView()->Count() == 0)
    return false;
  return t->DefaultView()->Locate(QStringLiteral("FIRMID"), {firm}) < 0;
}

}  // namespace

void EnsureAccount(TKelParams& params) { EnsureAccount(MainSession(), params); }

void EnsureAccount(TDovrManager* manager, TKelParams& params)
{
  TKelParam* account = params.Find(kAccount);
  if (!account || VarIsClear(account->Value())) {
    const TKelParam* user = params.Find(QStringLiteral("USERFIRMID"));
    const TKelParam* firmParam = params.Find(QStringLiteral("FIRMID"));
    const QString firm = FirmOf(manager, user ? user->AsString() : QString(), user != nullptr,
                                firmParam ? firmParam->AsString() : QString(), firmParam != nullptr);
    QString value;
    // Without a default row, a 12-character firm has its last five characters replaced:
    // AB1234567890 gives AB12345CURR0. A firm of another length, an empty one included, ends in
    // the exception.
    if (const TKelRecord row = DefaultRow(manager, firm); row.IsValid())
      value = row.AsString(QStringLiteral("TRDACCID"));
    else if (firm.size() == kFirmIdLength && !UnknownFirm(manager, firm))
      value = firm.left(firm.size() - 5) + QStringLiteral("CURR0");
    else
      // A made-up account of a firm nobody knows would only be refused later, or worse, land elsewhere.
      throw EKrError(Format(TranslateConst(QStringLiteral("NoDefaultAccount")), {firm}));
    account = &params.Put(kAccount, value, false);
  }
  // Applies to an account the caller had already filled in as well.
  account->SetUserValue(false);
}

void CacheAccount(const TKelRecord& row) { CacheAccount(MainSession(), row); }

void CacheAccount(TDovrManager* manager, const TKelRecord& row)
{
  if (!manager || !row.IsValid())
    return;
  TKelTable* t = row.Table();
  if (t->ColumnIndex(kAccount) < 0 || !row.IsNull(kAccount))
    return;
  QString firm;
  if (t->ColumnIndex(QStringLiteral("USERFIRMID")) >= 0) {
    TUserFirmJunction* j = TUserFirmJunction::Instance();
    firm = j ? j->FirmOfUser(row.AsString(QStringLiteral("USERFIRMID")), false) : QString();
  } else if (t->ColumnIndex(QStringLiteral("FIRMID")) >= 0) {
    firm = row.AsString(QStringLiteral("FIRMID"));
  } else {
    firm = manager->GetFirmID();
  }
  if (!gCache)
    gCache = std::make_unique<std::set<QString>>();
  // The firm is entered before its load starts, so further rows of the same firm arriving
  // meanwhile do not start another.
  if (!gCache->insert(firm).second)
    return;
  if (DefaultRow(manager, firm).IsValid())
    return;
  TKelParams filter;
  if (firm != manager->GetFirmID())
    filter.Put(QStringLiteral("FIRMID"), firm);
  // A failed load takes the firm out again so that a later row can retry. The set may have been
  // cleared by the time the job ends, hence the test, and the firm is captured by value because
  // the callback can outlive this call.
  manager->LoadTable(kTrdAcc, filter, false, [firm](QObject*, TVexalJob* job) {
    if (job && !job->Success() && gCache)
      gCache->erase(firm);
  });
}

void ClearAccountCache() { gCache.reset(); }

// True means the firm was entered in the set, not that its accounts have arrived.
bool AccountCached(const QString& firm) { return gCache && gCache->count(firm) > 0; }

namespace cuAccount {

void Initialization()
{
  RegisterConst(QStringLiteral("NoDefaultAccount"),
                QStringLiteral("No trading account can be found for firm \"%s\"; the transaction is not sent."));
}

void Finalization() { gCache.reset(); }

}  // namespace cuAccount
