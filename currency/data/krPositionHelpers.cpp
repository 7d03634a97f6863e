/*
 * Binds the trading system's position, account and risk tables to typed helpers that find rows,
 * compute limit columns and interpolate risk rates. A load goes from TTETableHelper::Load through
 * CreateFuture to the session, and comes back through JobDone to a future that callers poll with
 * Ready and Failed. Callers asking one helper for the same key share a future through its fList.
 * TPositionFutures starts the loads of the loader's helpers and reports them as one. Computed
 * columns are installed in Initialize, which therefore has to run before their values are read.
 */
#include "krPositionHelpers.h"
#include "krQorConsts.h"

#include "krAccessManager.h"
#include "krDovrManager.h"
#include "krRound.h"
#include "krUTLCalculator.h"
#include "qwFixed.h"
#include "qwVariant.h"

#include <algorithm>

namespace {

// The comparison is exact, so "y" or "Yes" does not count as set.
bool IsYes(const QVariant& v) { return VarToStr(v) == QLatin1String("Y"); }

QString DateText(const QDate& d) { return d.toString(QStringLiteral("dd.MM.yyyy")); }

// A null or a value that does not convert gives the default: the text "12.5" gives 12.5, while
// "abc" with a default of 1 gives 1.
double ToDouble(const QVariant& v, double def)
{
  if (VarIsClear(v))
    return def;
  bool ok = false;
  const double d = v.toDouble(&ok);
  return ok ? d : def;
}

// The effective value of a limit: the limit when its flag is 'Y', else null.
void InstallEffective(TKelColumn* eff, TKelColumn* set, TKelColumn* limit)
{
  if (!eff || !set || !limit)
    return;
  // The callback captures column positions rather than the three pointers, so it depends on
  // nothing but the record it is given.
  const int s = set->Index(), l = limit->Index();
  eff->SetOnCalc([s, l](const TKelRecord& r) { return IsYes(r.Value(s)) ? r.Value(l) : VarNull(); });
}

// Reads a column of the bank-use row (bank account, BANKID_Tp, currency).
QVariant BankUseValue(TKelTable* bankUse, const QString& bankAcc, const QString& currency, const QString& column)
{
  if (!bankUse)
    return VarNull();
  const QVector<int> key = bankUse->KeyColumns();
  const int cAcc = bankUse->ColumnIndex(QStringLiteral("BANKACCID"));
  const int cBank = bankUse->ColumnIndex(QStringLiteral("BANKID"));
  const int cCurr = bankUse->ColumnIndex(QStringLiteral("CURRCODE"));
  const int cOut = bankUse->ColumnIndex(column);
  // A table without one of the four columns gives null rather than an error, so a computed column
  // simply stays empty.
  if (cAcc < 0 || cBank < 0 || cCurr < 0 || cOut < 0)
    return VarNull();
  const QVariant want[3] = {bankAcc, QString::fromLatin1(BANKID_Tp), currency};
  const int cols[3] = {cAcc, cBank, cCurr};
  if (key.size() == 3) {
    // FindKey takes its values in the order of the key columns, which may differ from the order of
    // the arguments. With the key BANKID, CURRCODE, BANKACCID the list becomes bank, currency,
    // account.
    QVariantList ordered;
    for (int k : key)
      for (int i = 0; i < 3; ++i)
        if (cols[i] == k)
          ordered << want[i];
    // Fewer than three matches mean that the key contains some other column, so the values cannot
    // form a key and the scan below takes over.
    if (ordered.size() == 3) {
      const TKelRecord r = bankUse->FindKey(ordered);
      return r.IsValid() ? r.Value(cOut) : VarNull();
    }
  }
  // Without a usable key the rows are compared one by one and the first match wins. ForEachRow is
  // not stopped early, so the validity test on found keeps later matches from replacing it.
  TKelRecord found;
  bankUse->ForEachRow([&](const TKelRecord& r) {
    if (!found.IsValid() && VarEqual(r.Value(cAcc), want[0]) && VarEqual(r.Value(cBank), want[1]) &&
        VarEqual(r.Value(cCurr), want[2]))
      found = r;
  });
  return found.IsValid() ? found.Value(cOut) : VarNull();
}

// Installs a computed column and brings the rows already there up to date.
void Recalculate(TKelTable* table)
{
  if (table && table->RecordCount() > 0)
    table->RecalculateRows();
}

}  // namespace

// ---- TTableFuture

TTableFuture::TFuture::TFuture(TTableFuture* owner, TVexalMessage* message, bool refreshable, TJobDoneEvent onDone)
    : fOwner(owner), fMessage(message), fRefreshable(refreshable), fOnDone(std::move(onDone))
{
  // Only a refreshable future observes its message. The destructor tests the same two conditions,
  // so each registration is paired with one removal unless the message goes first.
  if (fRefreshable && fMessage)
    fMessage->AppendObserver(this);
}

TTableFuture::TFuture::~TFuture()
{
  if (fRefreshable && fMessage)
    fMessage->RemoveObserver(this);
}

void TTableFuture::TFuture::RefreshRequired(TVexalMessage*, quint64 handle, bool& required)
{
  // The message reports the handles of different views, so the future answers for its own ViewID
  // alone. It only ever sets the flag to true and leaves the answer of another observer untouched.
  if (handle == ViewID && fRefreshable)
    required = true;
}

void TTableFuture::TFuture::MessageGone(TVexalMessage* message)
{
  // Clearing the pointer keeps the destructor from calling RemoveObserver on a message that no
  // longer exists. From then on Ready returns false as well, since it has no message to count
  // refreshes for.
  if (message == fMessage)
    fMessage = nullptr;
}

TTableFuture::TTableFuture(TTETableHelper* owner) : fOwner(owner) {}

TTableFuture::~TTableFuture()
{
  // When the last holder lets go, the future takes its entry out of the helper's fList. That is
  // why the raw pointers stored there can be used without a check. After a failed load fOwner is
  // null and the entry is already gone.
  if (fOwner)
    fOwner->DeleteFuture(this);
}

// Runs when the load job ends and settles the state that Ready, Failed and ErrorText read. The
// callback made in CreateFuture holds a strong pointer during this call, so the future survives
// even if fOnDone drops the caller's own handle.
void TTableFuture::JobDone(QObject* sender, TVexalJob* job)
{
  TFuture& f = *Future;
  f.fDone = true;
  if (job && !job->Success()) {
    // A refused load never turns ready; later callers start a new one.
    f.fFailed = true;
    f.fError = job->ResultText();
    // The job may fail without a text of its own, and callers show ErrorText, so a message naming
    // the table is made up here.
    if (f.fError.isEmpty())
      f.fError = QStringLiteral("The load of %1 failed").arg(f.fMessage ? f.fMessage->Name() : QString());
    if (fOwner)
      fOwner->DeleteFuture(this);
    // Once its entry has left fList, the helper's destructor can no longer reach this future to
    // tell it that the helper is gone. Clearing the pointer now keeps it from dangling.
    fOwner = nullptr;
  } else {
    // Remembers the refresh count at the moment the load ended, as the baseline for Ready. If it
    // is 4 here, the future turns ready when the count reaches 5 and no large refresh is running.
    f.fRefreshCount = fOwner && fOwner->Manager() && f.fMessage ? fOwner->Manager()->RefreshCount(f.fMessage->Id()) : 0;
  }
  // The caller's callback comes last, so it sees the final state: a failed future already reports
  // Failed and its text, and a new request for the key starts a new load.
  if (f.fOnDone)
    f.fOnDone(sender, job);
}

// A finished load is not enough: the table must also have been refreshed at least once since the
// job ended, and a large refresh must not be under way. The result can go back to false when
// another large refresh starts, so poll it rather than remember it.
bool TTableFuture::Ready() const
{
  const TFuture& f = *Future;
  if (!f.fDone || f.fFailed || !fOwner || !f.fMessage || !fOwner->Manager())
    return false;
  TDovrManager* m = fOwner->Manager();
  return m->RefreshCount(f.fMessage->Id()) > f.fRefreshCount && !m->LargeRefresh(f.fMessage->Id());
}

// Losing the helper also counts as failure, because such a future can never turn ready and a
// caller polling Ready alone would wait forever.
bool TTableFuture::Failed() const { return Future->fFailed || !fOwner; }

QString TTableFuture::ErrorText() const
{
  // The load's own error takes precedence. A failed load clears fOwner too, so testing the owner
  // first would replace the real reason with the text about the missing helper.
  if (Future->fFailed)
    return Future->fError;
  if (!fOwner)
    return QStringLiteral("The table helper of %1 is gone")
        .arg(Future->fMessage ? Future->fMessage->Name() : QString());
  return QString();
}

// ---- TTETableHelper

TTETableHelper::TTETableHelper(TDovrManager* manager, TKelTable* table) : TDovrTableHelper(manager, table) {}

TTETableHelper::~TTETableHelper()
{
  // The list is moved out before the loop, so a DeleteFuture call that arrives meanwhile finds an
  // empty fList and cannot disturb the iteration. Futures may outlive the helper, and each one
  // still listed is told to forget it.
  const std::vector<TCacheEntry> list = std::exchange(fList, {});
  for (const TCacheEntry& e : list)
    e.Future->Forget();
}

bool TTETableHelper::IsColumnOptional(const TKelHelperAttribute& attribute) const
{
  // When the layer does not require bank accounts, the columns below may be missing without making
  // the table unusable. Each candidate name of the attribute is compared without regard to case,
  // and one match is enough. Other columns follow the base class's rule.
  if (!TDovrManager::LayerOptions().BankAccRequired) {
    static const char* const kSettlement[] = {"BANKACCID", "FIRMUSE",        "LIMITSELL", "LIMIT2",
                                              "LIMIT2SET", "PLANNEDCOVERED", "SETTLEBAL", "POSNGROUP"};
    for (const QString& n : attribute.Candidates())
      for (const char* s : kSettlement)
        if (n.compare(QLatin1String(s), Qt::CaseInsensitive) == 0)
          return true;
  }
  return TDovrTableHelper::IsColumnOptional(attribute);
}

// Loads the rows of one firm. A user who is not an administrator and names the session's own firm
// gets an empty FIRMID, so asking for the own firm and asking for an empty firm lead to the same
// key and share one future.
ITableFuturePtr TTETableHelper::Load(const QString& firm, bool refreshable)
{
  QString f = firm;
  if (!AccessManager().IsAdministrator() && Manager() && f == Manager()->GetFirmID())
    f.clear();
  // The text is only the cache key; the parameter carries the firm as it is.
  TKelParams params;
  params.Put(QStringLiteral("FIRMID"), f);
  return CreateFuture(QStringLiteral("FIRMID=") + f, params, refreshable);
}

// Returns the future cached under the key, or starts a load and caches its future. The key alone
// decides, so it must tell apart requests whose parameters differ. On a hit, the future keeps the
// refreshable flag and the callback of the request that created it, and the arguments of this call
// are not applied.
ITableFuturePtr TTETableHelper::CreateFuture(const QString& key, const TKelParams& params, bool refreshable,
                                             TJobDoneEvent onDone)
{
  for (const TCacheEntry& e : fList)
    if (e.Key == key)
      if (auto f = e.Weak.lock())
        return f;
  // Both checks throw before anything is put in the cache, so a failed call leaves no entry behind
  // and can be repeated once the session or the table exists.
  if (!Manager())
    throw EKelError(QStringLiteral("No session to load %1").arg(TableName()));
  const QString name = TableName();
  TVexalMessage* message = Manager()->GetMarket().Find(name);
  if (!message)
    throw EKelError(QStringLiteral("The trading system has no table %1").arg(name));
  auto future = std::make_shared<TTableFuture>(this);
  future->Future = std::make_unique<TTableFuture::TFuture>(future.get(), message, refreshable, std::move(onDone));
  // The job's callback gets a weak pointer, so a running load does not keep the future alive. If
  // every caller has dropped it by the time the job ends, the result is ignored, including the
  // onDone callback.
  std::weak_ptr<TTableFuture> weak = future;
  // The entry goes in before the load starts, so if the job fails while LoadTable is still
  // running, JobDone finds the entry and can remove it.
  fList.push_back({key, future.get(), weak});
  try {
    future->Future->ViewID = Manager()->LoadTable(
        message->Name(), params, false,
        [weak](QObject* sender, TVexalJob* job) {
          if (auto f = weak.lock())
            f->JobDone(sender, job);
        },
        lkLive, 0);
  } catch (...) {
    // The caller receives the exception instead of a future, so the entry is taken out again.
    // Otherwise a later request with this key would come across a load that never started.
    DeleteFuture(future.get());
    future->Forget();
    throw;
  }
  return future;
}

void TTETableHelper::DeleteFuture(TTableFuture* future)
{
  const auto it =
      std::find_if(fList.begin(), fList.end(), [future](const TCacheEntry& e) { return e.Future == future; });
  if (it != fList.end())
    fList.erase(it);
}

// ---- Reference and account helpers

TAssetsTable::TAssetsTable(TDovrManager* manager, TKelTable* table) : TDovrTableHelper(manager, table)
{
  // The names separated by a comma are alternatives for one table. A column declared with true may
  // be absent, and its pointer has to be tested before use, as FaceValue and IsCurrency do.
  DeclareTable(QStringLiteral("RISK_ASSETS,ASSETS"));
  DeclareColumn(cAsset, QStringLiteral("ASSET"));
  DeclareColumn(cShortName, QStringLiteral("SHORTNAME"), true);
  DeclareColumn(cName, QStringLiteral("NAME"), true);
  DeclareColumn(cDecimals, QStringLiteral("DECIMALS"));
  DeclareColumn(cCentralRate, QStringLiteral("RCRUB"));
  DeclareColumn(cRC, QStringLiteral("RC"));
  DeclareColumn(cCollateral, QStringLiteral("COLLATERAL"));
  DeclareColumn(cFullCovered, QStringLiteral("FULLCOVEREDFLAG"), true);
  DeclareColumn(cCBRate, QStringLiteral("CBRATE"), true);
  DeclareColumn(cDiscount, QStringLiteral("REPODISCOUNT"), true);
  DeclareColumn(cGFUse, QStringLiteral("GFUSE"), true);
  DeclareColumn(cSFUse, QStringLiteral("SFUSE"), true);
  DeclareColumn(cIsCurr, QStringLiteral("ISCURR"), true);
  DeclareColumn(cGroupAsset, QStringLiteral("GROUPASSET"), true);
  DeclareColumn(cType, QStringLiteral("ASSETTYPE"), true);
  DeclareColumn(cFaceValue, QStringLiteral("FACEVALUE"), true);
  DeclareColumn(cUnit, QStringLiteral("UNIT"), true);
  DeclareColumn(cCollateralPercent, QStringLiteral("COLLATERALPERCENT"), true);
  DeclareColumn(cSpecialSettleMode, QStringLiteral("SPECSETTLEMODE"), true);
  DeclareColumn(cCoveredSales, QStringLiteral("COVEREDSELL"), true);
  DeclareColumn(cFullCoveredLimit, QStringLiteral("FULLCOVEREDLIMIT"), true);
  DeclareColumn(cExternalSettlement, QStringLiteral("EXTERNALSETTLEMENT"), true);
  DeclareColumn(cPoolCollateralPercent, QStringLiteral("GCPOOLCOLLATERALPERCENT"), true);
  DeclareColumn(cFloatingRstePercent, QStringLiteral("FLOATINGRATEPCTRISKFACTOR"), true);
}

TKelRecord TAssetsTable::Find(const QString& asset) const { return FindBy({cAsset}, {asset}); }

// Prefers the FACEVALUE column and falls back to UNIT when the table has no such column. The
// choice depends on the column, not on the row: a null FACEVALUE gives the default even if UNIT
// has a value.
double TAssetsTable::FaceValue(const TKelRecord& row, double def) const
{
  TKelColumn* c = cFaceValue ? cFaceValue : cUnit;
  if (!c || !row.IsValid())
    return def;
  return ToDouble(row.Value(c), def);
}

// Divides the central rate by the face value: a rate of 50 with a face value of 100 gives 0.5, and
// with a face value of 1 it stays 50. A missing rate or face value counts as 1, so the default is
// returned only for an invalid row or a zero face value.
double TAssetsTable::CrossRate(const TKelRecord& row, double def) const
{
  if (!row.IsValid())
    return def;
  const double r = cCentralRate ? ToDouble(row.Value(cCentralRate), 1.0) : 1.0;
  const double f = FaceValue(row, 1.0);
  // A zero face value has no cross rate to give.
  if (f == 0.0)
    return def;
  return f != 1.0 ? r / f : r;
}

// Answers false both for an unknown asset and for a table without the ISCURR column, so false does
// not prove that the asset is known and is no currency.
bool TAssetsTable::IsCurrency(const QString& asset) const
{
  if (!cIsCurr)
    return false;
  const TKelRecord r = Find(asset);
  return r.IsValid() && IsYes(r.Value(cIsCurr));
}

TBenchmarksTable::TBenchmarksTable(TDovrManager* manager, TKelTable* table) : TDovrTableHelper(manager, table)
{
  DeclareTable(QStringLiteral("BENCHMARKS"), true);
  DeclareColumn(cBenchmark, QStringLiteral("BENCHMARK"));
  DeclareColumn(cAsset, QStringLiteral("ASSET"), true);
  DeclareColumn(cValue, QStringLiteral("VALUE"));
  DeclareColumn(cName, QStringLiteral("DESCRIPTION"));
  DeclareColumn(cCurrency, QStringLiteral("CURRENCYID"), true);
  DeclareColumn(cOvernight, QStringLiteral("OVERNIGHT"), true);
}

TKelRecord TBenchmarksTable::Find(const QString& benchmark) const { return FindBy({cBenchmark}, {benchmark}); }

// A table without an ASSET column uses the benchmark's own code as the asset. An invalid row gives
// an empty string.
QString TBenchmarksTable::Asset(const TKelRecord& row) const
{
  if (!row.IsValid())
    return QString();
  return row.AsString(cAsset ? cAsset->Index() : cBenchmark->Index());
}

// Overnight is the default: an invalid row or a table without the column gives true. Only a valid
// row whose OVERNIGHT is something other than "Y", null included, gives false.
bool TBenchmarksTable::Overnight(const TKelRecord& row) const
{
  return !(row.IsValid() && cOvernight && !IsYes(row.Value(cOvernight)));
}

TPoolsTable::TPoolsTable(TDovrManager* manager, TKelTable* table) : TDovrTableHelper(manager, table)
{
  DeclareTable(QStringLiteral("GCPOOL"), true);
  DeclareColumn(cPoolID, QStringLiteral("GCPOOLID"));
  DeclareColumn(cCollateralForce, QStringLiteral("COLLATERALFORCE"), true);
  DeclareColumn(cSecCode, QStringLiteral("SECCODE"), true);
}

TKelRecord TPoolsTable::Find(const QString& pool) const { return FindBy({cPoolID}, {pool}); }

TPoolAssetsTable::TPoolAssetsTable(TDovrManager* manager, TKelTable* table) : TDovrTableHelper(manager, table)
{
  DeclareTable(QStringLiteral("GCPOOLASSET"), true);
  DeclareColumn(cPoolID, QStringLiteral("GCPOOLID"));
  DeclareColumn(cAsset, QStringLiteral("ASSET"));
}

TKelRecord TPoolAssetsTable::Find(const QString& pool, const QString& asset) const
{
  return FindBy({cPoolID, cAsset}, {pool, asset});
}

TBankUseTable::TBankUseTable(TDovrManager* manager, TKelTable* table) : TDovrTableHelper(manager, table)
{
  DeclareTable(QStringLiteral("BANKUSE"), true);
  DeclareColumn(cFirm, QStringLiteral("FIRMID"));
  DeclareColumn(cWplRealAccount, QStringLiteral("WPLREALACCOUNT"), true);
  DeclareColumn(cDescription, QStringLiteral("DESCRIPTION"), true);
  DeclareColumn(cBankAccID, QStringLiteral("BANKACCID"));
  DeclareColumn(cBankID, QStringLiteral("BANKID"));
  DeclareColumn(cCurrCode, QStringLiteral("CURRCODE"));
}

TKelRecord TBankUseTable::Find(const QString& bankAcc, const QString& bank, const QString& currency) const
{
  return FindBy({cBankAccID, cBankID, cCurrCode}, {bankAcc, bank, currency});
}

TBankAccTable::TBankAccTable(TDovrManager* manager, TKelTable* table, TBankUseTable* bankUse)
    : TDovrTableHelper(manager, table), fBankUse(bankUse)
{
  DeclareColumn(cBankAcc, QStringLiteral("BANKACCID"));
  DeclareColumn(cFirm, QStringLiteral("FIRMID"));
  DeclareColumn(cFullCovered, QStringLiteral("FULLCOVEREDBUY"), true);
  DeclareColumn(cClearingBankAcc, QStringLiteral("CLEARINGBANKACCID"), true);
  DeclareColumn(cCommissionBankAcc, QStringLiteral("COMMBANKACCID"), true);
  DeclareColumn(cDescription, QStringLiteral("DESCRIPTION"), true);
  DeclareColumn(cCalcPercent, QStringLiteral("CALC_PERCENT"), true);
  DeclareColumn(cType, QStringLiteral("BANKACCTYPE"), true);
  DeclareColumn(cPoolID, QStringLiteral("GCPOOLID"), true);
}

void TBankAccTable::Initialize()
{
  TDovrTableHelper::Initialize();
  // The column pointers of the bank-use helper are read here, so that helper must be initialized
  // first. If it is not, or if its table has no description, this column is left without a
  // calculation.
  if (!cDescription || !fBankUse || !fBankUse->cDescription)
    return;
  // The callback reads the bank-use table by name, so it outlives this helper safely.
  QPointer<TKelTable> bankUse = fBankUse->Table();
  const int acc = cBankAcc->Index();
  cDescription->SetOnCalc([bankUse, acc](const TKelRecord& r) {
    return BankUseValue(bankUse, r.AsString(acc), BASE_CURR, QStringLiteral("DESCRIPTION"));
  });
  Recalculate(Table());
}

TKelRecord TBankAccTable::Find(const QString& bankAcc) const { return FindBy({cBankAcc}, {bankAcc}); }

TTrdAccTable::TTrdAccTable(TDovrManager* manager, TKelTable* table, TBankAccTable* bankAccs)
    : TDovrTableHelper(manager, table), fBankAccs(bankAccs)
{
  DeclareColumn(cFirm, QStringLiteral("FIRMID"));
  DeclareColumn(cTrdAcc, QStringLiteral("TRDACCID"));
  DeclareColumn(cBankAcc, QStringLiteral("BANKACCID"));
  DeclareColumn(cDepAcc, QStringLiteral("DEPACCID"), true);
  DeclareColumn(cFirmUse, QStringLiteral("FIRMUSE"), true);
  DeclareColumn(cMainAccount, QStringLiteral("MAINTRDACCID"), true);
  DeclareColumn(cCcpTrdAcc, QStringLiteral("CCPTRDACCID"), true);
  DeclareColumn(cFullCovered, QStringLiteral("FULLCOVEREDSELL"), true);
  DeclareColumn(cTrdAccType, QStringLiteral("TRDACCTYPE"), true);
}

TKelRecord TTrdAccTable::Find(const QString& firm, const QString& account) const
{
  return FindBy({cTrdAcc, cFirm}, {account, firm});
}

// Finds the bank account row of a trading account row. An invalid row gives an invalid record, but
// a missing bank account table throws ELackOfData, so callers can tell missing data from a setup
// without the table.
TKelRecord TTrdAccTable::BankAccRow(const TKelRecord& row) const
{
  if (!row.IsValid())
    return TKelRecord();
  TKelTable* accTable = fBankAccs ? fBankAccs->Table() : nullptr;
  // The column's own lookup is used only if it leads to the very table of the bank account helper.
  // A lookup into another table would return a record whose column positions do not fit that
  // helper, so the account is then searched by its code.
  if (cBankAcc && cBankAcc->HasLookup() && !cBankAcc->IsLookupField() && accTable &&
      cBankAcc->LookupTable() == accTable)
    return row.LookupRecord(cBankAcc->Index());
  if (!accTable)
    throw ELackOfData(QStringLiteral("Can't resolve TRDACC to BANKACC: not lookup nor foreign key specified"));
  return fBankAccs->Find(row.AsString(cBankAcc->Index()));
}

void TTrdAccTable::GetAccountList(QStringList& list, const QString& firm, const QString& bankAcc) const
{
  list.clear();
  if (!Table())
    return;
  const int f = cFirm->Index(), a = cTrdAcc->Index(), b = cBankAcc->Index();
  Table()->ForEachRow([&](const TKelRecord& r) {
    if (r.AsString(f) == firm && r.AsString(b) == bankAcc) {
      const QString acc = r.AsString(a);
      // Inserting at the lower bound keeps the list sorted and free of duplicates: the accounts B,
      // A, B give A, B. The binary search relies on the list having been cleared at the start.
      const auto it = std::lower_bound(list.begin(), list.end(), acc);
      if (it == list.end() || *it != acc)
        list.insert(it, acc);
    }
  });
}

// ---- Position and risk helpers

TPositionsTable::TPositionsTable(TDovrManager* manager, TKelTable* table, TBankUseTable* bankUse)
    : TTETableHelper(manager, table), fBankUse(bankUse)
{
  DeclareTable(QStringLiteral("POSITIONS"));
  DeclareColumn(cFirmID, QStringLiteral("FIRMID"));
  DeclareColumn(cCurrency, QStringLiteral("CURRCODE"));
  DeclareColumn(cTag, QStringLiteral("TAG"));
  DeclareColumn(cBankAccID, QStringLiteral("BANKACCID"));
  DeclareColumn(cPosnGroup, QStringLiteral("POSNGROUP"));
  DeclareColumn(cOpenBal, QStringLiteral("OPENBAL"));
  DeclareColumn(cCurrent, QStringLiteral("CURRENTPOS"));
  DeclareColumn(cPlanned, QStringLiteral("PLANNEDPOS"));
  DeclareColumn(cDescr, QStringLiteral("DESCRIPTION"));
  DeclareColumn(cRealAccount, QStringLiteral("REALACCOUNT"), true);
  DeclareColumn(cWplRealAccount, QStringLiteral("WPLREALACCOUNT"), true);
  DeclareColumn(cLimit1Set, QStringLiteral("LIMIT1SET"));
  DeclareColumn(cLimit1, QStringLiteral("LIMIT1"));
  DeclareColumn(cEffLimit1, QStringLiteral("EFFLIMIT1"));
  DeclareColumn(cLimit2Set, QStringLiteral("LIMIT2SET"));
  DeclareColumn(cLimit2, QStringLiteral("LIMIT2"));
  DeclareColumn(cEffLimit2, QStringLiteral("EFFLIMIT2"));
  DeclareColumn(cUpperLimitSet, QStringLiteral("UPPERLIMITSET"));
  DeclareColumn(cUpperLimit, QStringLiteral("UPPERLIMIT"));
  DeclareColumn(cEffUpperLimit, QStringLiteral("EFFUPPERLIMIT"));
  DeclareColumn(cUserLimitSet, QStringLiteral("USERLIMITSET"));
  DeclareColumn(cUserLimit, QStringLiteral("USERLIMIT"));
  DeclareColumn(cEffUserLimit, QStringLiteral("EFFUSERLIMIT"));
  DeclareColumn(cMaxLimit, QStringLiteral("MAXLIMIT"));
  DeclareColumn(cBalance, QStringLiteral("BALANCE"), true);
  DeclareColumn(cSettleBal, QStringLiteral("SETTLEBAL"), true);
}

void TPositionsTable::Initialize()
{
  // The base class runs first, because everything below uses Table() and the declared column
  // pointers.
  TTETableHelper::Initialize();
  if (!Table())
    return;
  InstallEffective(cEffLimit1, cLimit1Set, cLimit1);
  InstallEffective(cEffLimit2, cLimit2Set, cLimit2);
  InstallEffective(cEffUpperLimit, cUpperLimitSet, cUpperLimit);
  InstallEffective(cEffUserLimit, cUserLimitSet, cUserLimit);
  if (cMaxLimit && cLimit1Set && cLimit1 && cLimit2Set && cLimit2) {
    const int s1 = cLimit1Set->Index(), l1 = cLimit1->Index(), s2 = cLimit2Set->Index(), l2 = cLimit2->Index();
    // Upper and user limits do not enter the largest limit.
    cMaxLimit->SetOnCalc([s1, l1, s2, l2](const TKelRecord& r) -> QVariant {
      const bool y1 = IsYes(r.Value(s1)), y2 = IsYes(r.Value(s2));
      if (y1 && y2)
        return ToDouble(r.Value(l1), 0) >= ToDouble(r.Value(l2), 0) ? r.Value(l1) : r.Value(l2);
      if (y1)
        return r.Value(l1);
      if (y2)
        return r.Value(l2);
      return VarNull();
    });
  }
  // As with the bank account descriptions, the bank-use helper must already be initialized. Here
  // the row's own currency selects the bank-use row, where the bank account description uses
  // BASE_CURR.
  if (cWplRealAccount && fBankUse && fBankUse->cWplRealAccount && cBankAccID) {
    QPointer<TKelTable> bankUse = fBankUse->Table();
    const int acc = cBankAccID->Index(), curr = cCurrency->Index();
    cWplRealAccount->SetOnCalc([bankUse, acc, curr](const TKelRecord& r) {
      return BankUseValue(bankUse, r.AsString(acc), r.AsString(curr), QStringLiteral("WPLREALACCOUNT"));
    });
  }
  // Runs after all callbacks are installed, so rows that arrived before Initialize get every
  // computed column in one pass.
  Recalculate(Table());
}

TKelRecord TPositionsTable::Find(const QString& firm, const QString& bankAcc, const QString& tag,
                                 const QString& currency) const
{
  // Without a BANKACCID column the bankAcc argument is ignored, and positions are told apart by
  // firm, currency and tag alone.
  if (!cBankAccID)
    return FindBy({cFirmID, cCurrency, cTag}, {firm, currency, tag});
  return FindBy({cFirmID, cCurrency, cTag, cBankAccID}, {firm, currency, tag, bankAcc});
}

THoldingsTable::THoldingsTable(TDovrManager* manager, TKelTable* table) : TTETableHelper(manager, table)
{
  DeclareTable(QStringLiteral("ACCOUNT_BALANCE"));
  DeclareColumn(cFirmID, QStringLiteral("FIRMID"));
  DeclareColumn(cSecCode, QStringLiteral("SECCODE"));
  DeclareColumn(cAccount, QStringLiteral("ACCOUNT"), true);
  DeclareColumn(cBankAccID, QStringLiteral("BANKACCID"), true);
  DeclareColumn(cDepAccID, QStringLiteral("DEPACCID"));
  DeclareColumn(cFirmUse, QStringLiteral("FIRMUSE"));
  DeclareColumn(cPlanned, QStringLiteral("PLANNED"));
  DeclareColumn(cCurrent, QStringLiteral("CURRENTPOS"));
  DeclareColumn(cLimitSell, QStringLiteral("LIMITSELL"));
  DeclareColumn(cLimit2, QStringLiteral("LIMIT2"));
  DeclareColumn(cLimit2Set, QStringLiteral("LIMIT2SET"));
  DeclareColumn(cSettleBal, QStringLiteral("SETTLEBAL"));
  DeclareColumn(cMaxLimit, QStringLiteral("MAXLIMIT"));
}

void THoldingsTable::Initialize()
{
  TTETableHelper::Initialize();
  // The pointers into TRDACC are reset before the early return, so a repeated Initialize without a
  // table or store leaves none from the previous one.
  fTrdAccs = nullptr;
  cTrdAccDepAccID = cTrdAccFirmUse = cTrdAccFirmUseRef = nullptr;
  if (!Table() || !Store())
    return;
  fTrdAccs = Store()->FindTable(QStringLiteral("TRDACC"));
  if (fTrdAccs) {
    cTrdAccDepAccID = fTrdAccs->FindColumn(QStringLiteral("DEPACCID"));
    cTrdAccFirmUse = fTrdAccs->FindColumn(QStringLiteral("FIRMUSE"));
    cTrdAccFirmUseRef = fTrdAccs->FindColumn(QStringLiteral("FIRMUSEFLAG.TEXT"));
  }
}

// Finds the trading account row that translates an account into its depository account and firm
// use. An invalid record means either that there is no such account or that TRDACC lacks a needed
// column.
TKelRecord THoldingsTable::FindDepoAccount(const QString& firm, const QString& account) const
{
  if (!fTrdAccs || !cTrdAccDepAccID || !cTrdAccFirmUse)
    return TKelRecord();
  TKelColumn* acc = fTrdAccs->FindColumn(QStringLiteral("TRDACCID"));
  TKelColumn* f = fTrdAccs->FindColumn(QStringLiteral("FIRMID"));
  if (!acc || !f)
    return TKelRecord();
  const QVector<int>& key = fTrdAccs->KeyColumns();
  // The key search needs exactly this key in this order, since the values are passed by position.
  // With any other key the rows are scanned and the first match is taken.
  if (key.size() == 2 && key[0] == acc->Index() && key[1] == f->Index())
    return fTrdAccs->FindKey({account, firm});
  TKelRecord found;
  fTrdAccs->ForEachRow([&](const TKelRecord& r) {
    if (!found.IsValid() && r.AsString(acc->Index()) == account && r.AsString(f->Index()) == firm)
      found = r;
  });
  return found;
}

// Finds a holding by account. A table with an ACCOUNT column is searched directly. Otherwise the
// account is first translated through TRDACC into DEPACCID and FIRMUSE, and these select the row.
// The table argument must be this helper's own table, because the column pointers belong to it.
TKelRecord THoldingsTable::Find(TKelTable* table, const QString& firm, const QString& secCode, const QString& account,
                                TKelRecord* depoRow) const
{
  // Cleared before any return, so the caller never sees an old row. It is filled only on the route
  // through TRDACC and stays invalid when the table has an ACCOUNT column.
  if (depoRow)
    *depoRow = TKelRecord();
  if (!table || table != Table())
    return TKelRecord();
  if (cAccount)
    return FindBy({cFirmID, cSecCode, cAccount}, {firm, secCode, account});
  // The account row is handed out even if no holding is found afterwards, so a caller can tell an
  // unknown account from an account without such a holding.
  const TKelRecord depo = FindDepoAccount(firm, account);
  if (depoRow)
    *depoRow = depo;
  if (!depo.IsValid())
    return TKelRecord();
  return FindBy({cFirmID, cDepAccID, cSecCode, cFirmUse},
                {firm, depo.Value(cTrdAccDepAccID), secCode, depo.Value(cTrdAccFirmUse)});
}

TKelRecord THoldingsTable::Find(const QString& firm, const QString& secCode, const QString& account) const
{
  return Find(Table(), firm, secCode, account, nullptr);
}

// Builds the search from the columns this table has. The account takes part only when
// fAccountIsKey is set, and the position type only when its column exists; otherwise these
// arguments are ignored. Columns and values must be appended in pairs, since they are matched by
// position.
TKelRecord TRmBaseTable::Find(const QString& firm, const QString& account, const QString& bankAcc, const QString& asset,
                              const QDate& date, const QString& posType) const
{
  if (!Table() || !fBankAccID)
    return TKelRecord();
  QVector<TKelColumn*> cols{fFirmID};
  QVariantList values{firm};
  if (fAccountIsKey) {
    cols << fAccount;
    values << account;
  }
  cols << fBankAccID << fAsset << fDate;
  values << bankAcc << asset << date;
  if (fPosType) {
    cols << fPosType;
    values << posType;
  }
  return FindBy(cols, values);
}

TRmHoldTable::TRmHoldTable(TDovrManager* manager, TKelTable* table) : TRmBaseTable(manager, table)
{
  DeclareTable(QStringLiteral("RM_HOLD"), true);
  DeclareColumn(fFirmID, QStringLiteral("FIRMID"));
  DeclareColumn(fBankAccID, QStringLiteral("BANKACCID"), true);
  DeclareColumn(fAsset, QStringLiteral("ASSET"));
  DeclareColumn(fDate, QStringLiteral("DATE"));
  DeclareColumn(fPosType, QStringLiteral("RMPOSTYPE"), true);
  DeclareColumn(fBalance, QStringLiteral("BALANCE"), true);
  DeclareColumn(fNetto, QStringLiteral("NETTO"));
  DeclareColumn(fPlannedCovered, QStringLiteral("PLANNEDCOVEREDSELLLIMIT,PLANNEDCOVERED"));
  DeclareColumn(fAccount, QStringLiteral("ACCOUNT"), true);
  DeclareColumn(cDepAccID, QStringLiteral("DEPACCID"));
  DeclareColumn(cFirmUse, QStringLiteral("FIRMUSE"));
  DeclareColumn(cDebit, QStringLiteral("DEBIT"));
  DeclareColumn(cCredit, QStringLiteral("CREDIT"));
  DeclareColumn(cValueBuy, QStringLiteral("VALUEBUY"));
  DeclareColumn(cValueSell, QStringLiteral("VALUESELL"));
}

void TRmHoldTable::Initialize()
{
  TRmBaseTable::Initialize();
  // ACCOUNT may exist as plain data without being part of the key. Find compares it only when it
  // is a key column, so this is worked out once the table and its columns are bound.
  fAccountIsKey = Table() && fAccount && Table()->KeyColumns().contains(fAccount->Index());
}

TRmPosnTable::TRmPosnTable(TDovrManager* manager, TKelTable* table) : TRmBaseTable(manager, table)
{
  DeclareTable(QStringLiteral("RM_POSN"), true);
  DeclareColumn(fFirmID, QStringLiteral("FIRMID"));
  DeclareColumn(fBankAccID, QStringLiteral("BANKACCID"));
  DeclareColumn(fAsset, QStringLiteral("ASSET"));
  DeclareColumn(fDate, QStringLiteral("DATE"));
  DeclareColumn(fPosType, QStringLiteral("RMPOSTYPE"), true);
  DeclareColumn(fBalance, QStringLiteral("BALANCE"), true);
  // The net amount is called VALUE here and NETTO in RM_HOLD. Binding both to fNetto lets code
  // that works with the base class treat the two tables alike.
  DeclareColumn(fNetto, QStringLiteral("VALUE"));
  DeclareColumn(fPlannedCovered, QStringLiteral("PLANNEDCOVEREDSELLLIMIT,PLANNEDCOVERED"));
  DeclareColumn(cCredit, QStringLiteral("VALUECREDIT"));
  DeclareColumn(cDebit, QStringLiteral("VALUEDEBIT"));
  DeclareColumn(cValueBuy, QStringLiteral("VALUEBUY"));
  DeclareColumn(cValueSell, QStringLiteral("VALUESELL"));
}

TPercentRiskTable::TPercentRiskTable(TDovrManager* manager, TKelTable* table, TAssetsTable* assets)
    : TTETableHelper(manager, table), fAssets(assets)
{
  DeclareTable(QStringLiteral("RM_INDICATIVE"));
  DeclareColumn(cAsset, QStringLiteral("ASSET"));
  DeclareColumn(cDate, QStringLiteral("DATE"));
  DeclareColumn(cLevel, QStringLiteral("NUM"));
  DeclareColumn(cLimitBegin, QStringLiteral("LIMITBEGIN"));
  DeclareColumn(cLimitEnd, QStringLiteral("LIMITEND"));
  DeclareColumn(cLRateRub, QStringLiteral("LRATE_RUB"));
  DeclareColumn(cCRateRub, QStringLiteral("CRATE_RUB"));
  DeclareColumn(cHRateRub, QStringLiteral("HRATE_RUB"));
  DeclareColumn(cLRate, QStringLiteral("LRATE"), true);
  DeclareColumn(cCRate, QStringLiteral("CRATE"), true);
  DeclareColumn(cHRate, QStringLiteral("HRATE"), true);
  DeclareColumn(cPurePrice, QStringLiteral("RCRUB"), true);
  DeclareColumn(cBasePoint, QStringLiteral("BASEPOINT"), true);
  DeclareColumn(cDiscountL, QStringLiteral("DISCOUNT_L"), true);
  DeclareColumn(cDiscountH, QStringLiteral("DISCOUNT_H"), true);
}

TPercentRiskTable::~TPercentRiskTable() = default;

TKelRecord TPercentRiskTable::Find(const QString& asset, const QDate& date, int level) const
{
  return FindBy({cAsset, cDate, cLevel}, {asset, date, level});
}

// The key is empty because this load takes no parameters, so all callers of this helper share one
// future while it is held.
ITableFuturePtr TPercentRiskTable::Load(bool refreshable) { return CreateFuture(QString(), {}, refreshable); }

bool TPercentRiskTable::BasePointsOnly() const
{
  return Table() && Table()->DescriptionKeys().contains(QStringLiteral("BASEPOINT")) &&
         Table()->Description(QStringLiteral("BASEPOINT")) == QLatin1String("Y");
}

// Switches interpolation in GetValue on or off. The old view is dropped first, so when the table
// or its BASEPOINT description is missing, interpolation ends up off whatever was asked for.
void TPercentRiskTable::SetBasePointsOnly(bool on)
{
  fBasePointView.reset();
  if (!Table() || !Table()->DescriptionKeys().contains(QStringLiteral("BASEPOINT")))
    return;
  Table()->SetDescription(QStringLiteral("BASEPOINT"), YesNo(on));
  if (on) {
    const int level = cLevel->Index();
    // The view holds the level 1 rows only, ordered by asset and date. GetValue needs both: the
    // rows of one asset must lie next to each other with rising dates, and further levels would
    // repeat a date.
    fBasePointView = std::make_unique<TKelView>(Table(), QStringLiteral("ASSET,DATE"), [level](const TKelRecord& r) {
      return VarEqual(r.Value(level), QVariant(1));
    });
  }
}

// Reads one rate and throws when it is null, naming the column, asset and date. A null must not
// pass as 0, because it would enter the interpolation as a real rate.
TFixed TPercentRiskTable::PointValue(const TKelRecord& row, TKelColumn* column, const QString& asset,
                                     const QDate& date) const
{
  const QVariant v = row.Value(column);
  if (VarIsClear(v))
    throw ELackOfData(QStringLiteral("%1 is not specified in RM_INDICATIVE for asset=%2, date=%3")
                          .arg(column->Name(), asset, DateText(date)));
  return VarToFixed(v);
}

// Returns the rate of a level 1 row. Without the base point view, or when noInterpolation is set,
// the date must match a row exactly. Otherwise a date between two points is interpolated, and a
// date before the first or after the last point takes the value of that end point. Missing data
// throws ELackOfData.
double TPercentRiskTable::GetValue(const QString& asset, const QDate& date, TKelColumn* column,
                                   bool noInterpolation) const
{
  if (!Table() || !column)
    throw ELackOfData(QStringLiteral("RM_INDICATIVE is not found for asset=%1, date=%2").arg(asset, DateText(date)));
  if (noInterpolation || !fBasePointView) {
    const TKelRecord r = Find(asset, date, 1);
    if (!r.IsValid())
      throw ELackOfData(QStringLiteral("RM_INDICATIVE is not found for asset=%1, date=%2").arg(asset, DateText(date)));
    return PointValue(r, column, asset, date).ToDouble();
  }
  TKelView* view = fBasePointView.get();
  const int a = cAsset->Index(), d = cDate->Index();
  int i = view->Locate(QVector<int>{a}, {asset});
  if (i < 0)
    throw ELackOfData(QStringLiteral("RM_INDICATIVE is not found for asset=%1").arg(asset));
  // Between an earlier point A and a later point B, in doubles, added to A
  // and rounded to A's decimals (at least B's, so a whole-number point does
  // not round a fraction away).
  auto interpolate = [&](const TKelRecord& ra, const TKelRecord& rb) {
    const TFixed va = PointValue(ra, column, asset, date);
    const TFixed vb = PointValue(rb, column, asset, date);
    const QDate da = ra.Value(d).toDate(), db = rb.Value(d).toDate();
    const qint64 span = da.daysTo(db), k = da.daysTo(date);
    // With A = 10 on day 1, B = 16 on day 7 and the date on day 3, the span is 6 and k is 2, so
    // the step is 6 / 6 * 2 = 2 and the result 12. Two points on the same date have a span of 0
    // and would divide by zero, so A is used unchanged.
    const double step = span == 0 ? 0.0 : (vb.ToDouble() - va.ToDouble()) / double(span) * double(k);
    const TFixed sum = va + TFixed::FromDouble(step);
    const int decimals = std::max({va.Decimals(), vb.Decimals(), 2});
    return DecimalRoundDbl(sum.ToDouble(), decimals, KrRound::rcHalfUp);
  };
  // Locate may land on any row of the asset, so the walk moves towards the date, and dir remembers
  // which way. With points on days 1, 5 and 9 and the date on day 7, starting at day 1 it passes
  // 5, reaches 9 and interpolates between 5 and 9.
  int dir = 0, prev = -1;
  for (;;) {
    const TKelRecord cur = view->Record(i);
    const QDate cd = cur.Value(d).toDate();
    if (date == cd)
      return PointValue(cur, column, asset, date).ToDouble();
    if (date < cd) {
      if (dir > 0)
        return interpolate(view->Record(prev), cur);
      dir = -1;
    } else {
      // The walk came down from a later row, so this row is the earlier point and prev the later
      // one. The arguments are therefore swapped compared with the upward case.
      if (dir < 0)
        return interpolate(cur, view->Record(prev));
      dir = 1;
    }
    const int next = i + dir;
    // The bounds are tested before the record is read. Leaving the asset's rows means that the
    // date lies outside its points, so the last row visited gives the value without extrapolation.
    if (next < 0 || next >= view->Count() || view->Record(next).AsString(a) != asset)
      return PointValue(cur, column, asset, date).ToDouble();
    prev = i;
    i = next;
  }
}

// Takes the interpolated RCRUB from the risk table. When that fails for lack of data and the date
// is the session's trade date, the central rate from the assets table stands in. For other dates
// there is no such substitute, and the original exception is passed on.
double TPercentRiskTable::GetRcRub(const QString& asset, const QDate& date) const
{
  if (!cPurePrice)
    throw ELackOfData(QStringLiteral("RCRUB column is not defined in RM_INDICATIVE"));
  try {
    return GetValue(asset, date, cPurePrice, false);
  } catch (const ELackOfData&) {
    if (fAssets && fAssets->cCentralRate && Manager() && date == Manager()->TradeSessionDate()) {
      const TKelRecord r = fAssets->Find(asset);
      // A row whose central rate is null gives 0 here; only a missing row leads to the rethrow
      // below.
      if (r.IsValid())
        return ToDouble(r.Value(fAssets->cCentralRate), 0);
    }
    throw;
  }
}

TSecAccIntTable::TSecAccIntTable(TDovrManager* manager, TKelTable* table) : TTETableHelper(manager, table)
{
  DeclareTable(QStringLiteral("SECACCINT"), true);
  DeclareColumn(cSecCode, QStringLiteral("SECCODE"));
  DeclareColumn(cCurrency, QStringLiteral("CURRCODE"));
  DeclareColumn(cStartDate, QStringLiteral("STARTDATE"));
  DeclareColumn(cDayNo, QStringLiteral("DAYNO"));
  DeclareColumn(cAccrued, QStringLiteral("ACCINT"));
  DeclareColumn(cFaceValue, QStringLiteral("FACEVALUE"));
}

ITableFuturePtr TSecAccIntTable::Load(const QDate&, bool refreshable)
{
  TKelParams params;
  // Only the rows in the base currency are requested. The key names just that currency, so
  // repeated calls share one future while it is held.
  params.Put(QStringLiteral("CURRCODE"), BASE_CURR);
  return CreateFuture(QStringLiteral("CURRCODE=") + BASE_CURR, params, refreshable);
}

QDate TSecAccIntTable::Today() const { return Manager() ? Manager()->TradeSessionDate() : QDate(); }

TKelRecord TSecAccIntTable::Find(const QString& secCode, int dayNo) const
{
  return FindBy({cSecCode, cDayNo}, {secCode, dayNo});
}

TMarketRiskTable::TMarketRiskTable(TDovrManager* manager, TKelTable* table) : TDovrTableHelper(manager, table)
{
  DeclareTable(QStringLiteral("RM_PRICERANGE"));
  DeclareColumn(cAsset, QStringLiteral("ASSET"));
  DeclareColumn(cLevel, QStringLiteral("NUM"));
  DeclareColumn(cLimitBegin, QStringLiteral("LIMITBEGIN"));
  DeclareColumn(cLimitEnd, QStringLiteral("LIMITEND"));
  DeclareColumn(cRTL, QStringLiteral("RTL_RUB"));
  DeclareColumn(cRTH, QStringLiteral("RTH_RUB"));
  DeclareColumn(cRcRub, QStringLiteral("RCRUB"));
}

TKelRecord TMarketRiskTable::Find(const QString& asset, int level) const
{
  return FindBy({cAsset, cLevel}, {asset, level});
}

TCustomMarketRiskTable::TCustomMarketRiskTable(TDovrManager* manager, TKelTable* table)
    : TDovrTableHelper(manager, table)
{
  DeclareTable(QStringLiteral("RM_TRDACC_PRICERANGE"), true);
  DeclareColumn(cFirm, QStringLiteral("FIRMID"));
  DeclareColumn(cAccount, QStringLiteral("ACCOUNT"));
  DeclareColumn(cBankAcc, QStringLiteral("BANKACCID"));
  DeclareColumn(cAsset, QStringLiteral("ASSET"));
  DeclareColumn(cLevel, QStringLiteral("NUM"));
  DeclareColumn(cLimitBegin, QStringLiteral("LIMITBEGIN,LIMIT"));
  DeclareColumn(cLimitEnd, QStringLiteral("LIMITEND"), true);
  DeclareColumn(cRTL, QStringLiteral("RTL_RUB"));
  DeclareColumn(cRTH, QStringLiteral("RTH_RUB"));
  DeclareColumn(cStatus, QStringLiteral("STATUS"));
}

TProductSpreadTable::TProductSpreadTable(TDovrManager* manager, TKelTable* table) : TDovrTableHelper(manager, table)
{
  DeclareTable(QStringLiteral("RM_PRODUCT_SPREAD"), true);
  DeclareColumn(cAsset1, QStringLiteral("ASSET"));
  DeclareColumn(cAsset2, QStringLiteral("ASSET2"));
  DeclareColumn(cDiscount, QStringLiteral("COEF"));
}

// The derived class supplies the table name, so one set of columns can serve tables of different
// names. Most columns are optional for that reason too, and their pointers have to be tested
// before use.
TIndividualTable::TIndividualTable(TDovrManager* manager, TKelTable* table, const QString& tableName)
    : TDovrTableHelper(manager, table)
{
  DeclareTable(tableName, true);
  DeclareColumn(cFirm, QStringLiteral("FIRMID"));
  DeclareColumn(cAccount, QStringLiteral("ACCOUNT"));
  DeclareColumn(cBankAcc, QStringLiteral("BANKACCID"));
  DeclareColumn(cAsset, QStringLiteral("ASSET"));
  DeclareColumn(cKExch, QStringLiteral("K_EXCH"), true);
  DeclareColumn(cKUser, QStringLiteral("K_USER"), true);
  DeclareColumn(cCollateral, QStringLiteral("COLLATERAL"), true);
  DeclareColumn(cZeroRtL, QStringLiteral("ZERO_RTL"), true);
  DeclareColumn(cSpread, QStringLiteral("SPREAD"), true);
  DeclareColumn(cSpreadStatus, QStringLiteral("SPREAD_STATUS"), true);
  DeclareColumn(cCollateralPercent, QStringLiteral("COLLATERALPERCENT"), true);
}

TIndividualTable2::TIndividualTable2(TDovrManager* manager, TKelTable* table)
    : TIndividualTable(manager, table, QStringLiteral("RM_TRDACC"))
{
}

TBankaccFCLimitsTable::TBankaccFCLimitsTable(TDovrManager* manager, TKelTable* table) : TDovrTableHelper(manager, table)
{
  DeclareTable(QStringLiteral("FULLCOVERED_LIMITS,BANKACC_FULLCOVERED_LIMITS"), true);
  DeclareColumn(cFirmID, QStringLiteral("FIRMID"), true);
  DeclareColumn(cBankAccID, QStringLiteral("BANKACCID"));
  DeclareColumn(cAsset, QStringLiteral("ASSET"));
  DeclareColumn(cLimit1Set, QStringLiteral("LIMIT1SET"));
  DeclareColumn(cLimit1, QStringLiteral("LIMIT1"));
  DeclareColumn(cLimit2Set, QStringLiteral("LIMIT2SET"));
  DeclareColumn(cLimit2, QStringLiteral("LIMIT2"));
  DeclareColumn(cMaxLimit, QStringLiteral("MAXLIMIT"));
  DeclareColumn(cEffLimit1, QStringLiteral("EFFLIMIT1"), true);
  DeclareColumn(cEffLimit2, QStringLiteral("EFFLIMIT2"), true);
}

// Installs the calculations of the three limit columns. The column pointers are copied into the
// callbacks at this moment, so call it after the columns are bound. Rows already in the table are
// not recalculated here.
void TBankaccFCLimitsTable::ComputeLimitsInForce()
{
  if (!HasTable())
    return;
  // The callbacks hold the table's own columns, not the helper: they live as long as the table.
  const TLimitColumns columns{cLimit1Set, cLimit1, cLimit2Set, cLimit2};
  // The number selects the result of CalculateLimits: 1 and 2 stand for one limit each, 0 for the
  // larger of the two.
  const std::pair<TKelColumn*, int> computed[] = {{cEffLimit1, 1}, {cEffLimit2, 2}, {cMaxLimit, 0}};
  for (const auto& [column, which] : computed)
    if (column)
      column->SetOnCalc([columns, w = which](const TKelRecord& row) { return CalculateLimits(columns, row, w); });
}

QVariant TBankaccFCLimitsTable::CalculateLimits(const TKelRecord& row, int which) const
{
  return CalculateLimits({cLimit1Set, cLimit1, cLimit2Set, cLimit2}, row, which);
}

QVariant TBankaccFCLimitsTable::CalculateLimits(const TLimitColumns& c, const TKelRecord& row, int which)
{
  // A limit is in force when its flag is 'Y' and it has a value; the row's own value is the one in force.
  auto inForce = [&](TKelColumn* flag, TKelColumn* limit) {
    if (!flag || !limit || !row.TextView(flag->Index()).startsWith(u'Y'))
      return QVariant();
    QVariant v = row.Value(limit);
    return VarIsClear(v) ? QVariant() : v;
  };
  if (which == 1)
    return inForce(c.Limit1Set, c.Limit1);
  if (which == 2)
    return inForce(c.Limit2Set, c.Limit2);
  // Limits of 100 and 250 in force give 250, and equal limits give the first. If only one is in
  // force it is returned as it is, even when negative, and if neither is, the result is an invalid
  // variant.
  const QVariant l1 = inForce(c.Limit1Set, c.Limit1), l2 = inForce(c.Limit2Set, c.Limit2);
  if (!l1.isValid() || !l2.isValid())
    return l1.isValid() ? l1 : l2;
  // The values are compared as TFixed, so decimal limits are not passed through doubles first.
  return TFixed::FromVariant(l1) < TFixed::FromVariant(l2) ? l2 : l1;
}

// Some tables have no FIRMID column; the firm is then ignored and the bank account and asset
// identify the row.
TKelRecord TBankaccFCLimitsTable::Find(const QString& firm, const QString& bankAcc, const QString& asset) const
{
  if (!cFirmID)
    return FindBy({cBankAccID, cAsset}, {bankAcc, asset});
  return FindBy({cFirmID, cBankAccID, cAsset}, {firm, bankAcc, asset});
}

TFullCoveredRangeTable::TFullCoveredRangeTable(TDovrManager* manager, TKelTable* table)
    : TDovrTableHelper(manager, table)
{
  DeclareTable(QStringLiteral("RM_FULLCOVERED_RANGE"), true);
  DeclareColumn(cAsset, QStringLiteral("ASSET"));
  DeclareColumn(cStartDate, QStringLiteral("STARTDATE"));
  DeclareColumn(cEndDate, QStringLiteral("ENDDATE"));
}

TFullCoveredRangeTable::~TFullCoveredRangeTable() = default;

TKelView* TFullCoveredRangeTable::View() const
{
  // The view is built on first use and kept. While there is no table nothing is stored, so a later
  // call tries again, and callers must be ready for a null result.
  if (!fView && Table())
    fView = std::make_unique<TKelView>(Table(), QStringLiteral("ASSET"));
  return fView.get();
}

bool TFullCoveredRangeTable::Contains(const QString& asset) const
{
  TKelView* v = View();
  return v && v->Locate(QVector<int>{cAsset->Index()}, {asset}) >= 0;
}

// True when some range of the asset includes the date. Both ends are inclusive and a null end is
// open: a range from 1 March with no end date includes 1 March and every later day, but not the
// last day of February.
bool TFullCoveredRangeTable::Contains(const QString& asset, const QDate& date) const
{
  TKelView* v = View();
  if (!v)
    return false;
  const int a = cAsset->Index(), s = cStartDate->Index(), e = cEndDate->Index();
  // The scan starts at the asset's first row, because an asset may have several ranges and
  // starting at a later one would skip some. The view is ordered by asset, so the first row of
  // another asset ends it.
  for (int i = v->Locate(QVector<int>{a}, {asset}, loFirst); i >= 0 && i < v->Count(); ++i) {
    const TKelRecord r = v->Record(i);
    if (r.AsString(a) != asset)
      break;
    const bool afterStart = r.IsNull(s) || date >= r.Value(s).toDate();
    const bool beforeEnd = r.IsNull(e) || date <= r.Value(e).toDate();
    if (afterStart && beforeEnd)
      return true;
  }
  return false;
}

// ---- The position loader

namespace {
TPositionLoader* gLoader = nullptr;
}

// The most recently constructed loader becomes the one that Instance returns.
TPositionLoader::TPositionLoader() { gLoader = this; }

TPositionLoader::~TPositionLoader()
{
  // Only the registered loader clears the pointer. If a second loader has been created since,
  // destroying the first one leaves the second registered.
  if (gLoader == this)
    gLoader = nullptr;
}

TPositionLoader* TPositionLoader::Instance() { return gLoader; }

// Moves a failure out of the futures and into the text, and returns true if there was one. The
// caller's pointer is then empty, so the same failure is reported once and the next attempt starts
// afresh.
bool TakeLoadFailure(IPositionFuturesPtr& futures, QString& text)
{
  if (!futures || !futures->Failed())
    return false;
  // The text is copied before the reset, which may destroy the object that holds it.
  text = futures->ErrorText();
  futures.reset();
  return true;
}

IPositionFuturesPtr TPositionLoader::LoadPositions(const QString& firm, bool refreshable)
{
  // Each call makes a new group, but the futures inside come from the caches of the helpers, so
  // groups for the same firm share their loads.
  return std::make_shared<TPositionFutures>(this, firm, refreshable);
}

// Starts a load for each helper the loader has; a missing helper leaves its slot empty. If one
// load throws, the constructor fails and the futures already obtained are released with it, so no
// half-started group reaches the caller.
TPositionFutures::TPositionFutures(TPositionLoader* loader, const QString& firm, bool refreshable)
    : fTables(loader), fRefreshable(refreshable)
{
  if (!loader)
    return;
  auto start = [this](ITableFuturePtr& slot, auto&& load) {
    slot = load();
    // Counted only after the load call has returned, so the number equals the filled slots. Ready
    // uses it to recognise a group without any loads.
    ++fTableCount;
  };
  if (loader->fPercentRisk)
    start(fPercentRisk, [&] { return loader->fPercentRisk->Load(refreshable); });
  if (loader->fSecAccInt)
    start(fSecAccInt, [&] { return loader->fSecAccInt->Load(loader->fSecAccInt->Today().addDays(182), refreshable); });
  if (loader->fPositions)
    start(fPositions, [&] { return loader->fPositions->Load(firm, refreshable); });
  if (loader->fRmHold)
    start(fRmHold, [&] { return loader->fRmHold->Load(firm, refreshable); });
  if (loader->fRmPosn)
    start(fRmPosn, [&] { return loader->fRmPosn->Load(firm, refreshable); });
  if (loader->fHoldings)
    start(fHoldings, [&] { return loader->fHoldings->Load(firm, refreshable); });
}

bool TPositionFutures::Ready() const
{
  // A group without loads is never ready. Without this test the loop would find nothing pending
  // and report success for a null loader or one without helpers.
  if (fTableCount <= 0)
    return false;
  // The helpers are those the loader had when the loads started.
  for (const ITableFuturePtr* f : {&fPercentRisk, &fSecAccInt, &fPositions, &fRmHold, &fRmPosn, &fHoldings})
    if (*f && !(*f)->Ready())
      return false;
  return true;
}

// Returns the first failed future in this fixed order, or null. When several loads have failed,
// ErrorText therefore gives the text of the first in the list, not of the one that failed
// earliest. The pointer stays owned by its slot.
const ITableFuture* TPositionFutures::FirstFailed() const
{
  for (const ITableFuturePtr* f : {&fPercentRisk, &fSecAccInt, &fPositions, &fRmHold, &fRmPosn, &fHoldings})
    if (*f && (*f)->Failed())
      return f->get();
  return nullptr;
}

bool TPositionFutures::Failed() const { return FirstFailed() != nullptr; }

QString TPositionFutures::ErrorText() const
{
  const ITableFuture* f = FirstFailed();
  return f ? f->ErrorText() : QString();
}
