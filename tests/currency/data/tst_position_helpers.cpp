/*
 * Tests the table helpers at two levels: loads sent through a logged-in session to the simulated
 * market, and lookups and calculations over tables built in code. In the first part a helper turns
 * a firm into a load job and hands out a shared future; Settle lets the replies arrive, and
 * readiness, failure and the rows received are checked after it. In the second part most helpers
 * get a null manager and a table from a local store, so keys, limits, rates and accounts are
 * checked without any traffic. A last test builds the helpers on the demo market to show that it
 * has the tables and columns they ask for. Access rights are global, so tests that log in clear
 * them before they end.
 */
#include "krPositionHelpers.h"
#include "krTestRoles.h"
#include "krTestScopes.h"
#include "krTestSession.h"
#include "krUTLCalculator.h"
#include "tradesim/tsServer.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// ---- Loads and futures, through the session and the simulator

class TFirmRows : public TTETableHelper
{
public:
  // Declares one table and one column and overrides nothing, so the futures tests exercise the
  // loading and caching of TTETableHelper itself.
  explicit TFirmRows(TDovrManager* m) : TTETableHelper(m)
  {
    DeclareTable(QStringLiteral("POSITIONS"));
    DeclareColumn(cFirmID, QStringLiteral("FIRMID"));
  }
  TKelColumn* cFirmID;
};

// The cast is unchecked: pass only futures that are TTableFuture underneath and have their inner
// Future set. The view id names the load's job in the client, so two loads can be told apart by
// it.
quint64 ViewOf(const ITableFuturePtr& f) { return static_cast<TTableFuture*>(f.get())->Future->ViewID; }

// Each firm is listed once and the list is sorted, so a comparison with it does not depend on the
// number or order of the rows received.
QStringList FirmsIn(TKelTable* t)
{
  QStringList out;
  t->ForEachRow([&](const TKelRecord& r) {
    const QString f = r.AsString(QStringLiteral("FIRMID"));
    if (!out.contains(f))
      out << f;
  });
  out.sort();
  return out;
}

// Member order matters: the session is built on the market, and destruction runs in reverse, so
// the session goes before the market it talks to.
struct Futures : ::testing::Test
{
  TTestMarket market;
  TTestSession session{market};
  std::unique_ptr<TFirmRows> helper;

  void Login(const QString& user)
  {
    ASSERT_TRUE(session.Connect(user));
    // Comes after Connect because the roles are chosen by the user type of the session just
    // opened.
    LoadTestRoles(session.Manager().GetUserType());
    helper = MakeTableHelper<TFirmRows>(&session.Manager());
  }
  void TearDown() override
  {
    // The helper was built on the session's manager, so it is dropped while the session is still
    // alive. The roles that Login loaded are global and would otherwise carry over into the next
    // test.
    helper.reset();
    AccessManager().Clear();
  }
  // Reads the firm from the parameters of the job itself, that is, what goes out and not what the
  // caller passed to Load. The "<no job>" text keeps a missing job apart from an empty firm, which
  // is a valid answer here.
  QString SentFirm(const ITableFuturePtr& f)
  {
    TVexalJobPtr job = session.Client().FindJob(ViewOf(f));
    return job ? job->Params().AsString(QStringLiteral("FIRMID")) : QStringLiteral("<no job>");
  }
};

// Guards the cache: one load per filter while held, a new load after release.
TEST_F(Futures, SharedWhileHeldNewAfterRelease)
{
  Login(QStringLiteral("T1A"));
  ITableFuturePtr a = helper->Load(QStringLiteral("MB0002"), false);
  // The flag differs from the first call and the future is still the same one, so the flag does
  // not take part in the cache lookup; the firm does.
  ITableFuturePtr b = helper->Load(QStringLiteral("MB0002"), true);
  EXPECT_EQ(a.get(), b.get());
  EXPECT_EQ(helper->FutureCount(), 1);
  // The id is kept as a number because the future is about to be freed, and a later future could
  // be given the same address.
  const quint64 first = ViewOf(a);
  // Both holders have to let go. The count then falls to 0, which shows that the cache itself does
  // not keep a future alive.
  a.reset();
  b.reset();
  EXPECT_EQ(helper->FutureCount(), 0);
  ITableFuturePtr c = helper->Load(QStringLiteral("MB0002"), false);
  EXPECT_NE(ViewOf(c), first);
}

// Guards the own-firm rule: a trader's own firm goes out empty and the
// simulator answers it with his own rows; another firm goes out as named.
TEST_F(Futures, OwnFirmSentEmptyForTraders)
{
  Login(QStringLiteral("T1A"));
  ITableFuturePtr own = helper->Load(QStringLiteral("MB0001"), false);
  // Checked before Settle, on the job as queued. Had no job been found, SentFirm would give "<no
  // job>" and the check would fail.
  EXPECT_EQ(SentFirm(own), QString());
  ITableFuturePtr other = helper->Load(QStringLiteral("MB0002"), false);
  EXPECT_EQ(SentFirm(other), QStringLiteral("MB0002"));
  ASSERT_TRUE(session.Settle());
  // Both loads have been answered by now, yet only MB0001 rows are present: asking for MB0002 by
  // name brought this trader nothing.
  EXPECT_EQ(FirmsIn(helper->Table()), QStringList({"MB0001"}));
}

// Guards the administrator's side of the rule: he names the firm he loads,
// his own included, and gets that firm only.
TEST_F(Futures, AdministratorSendsTheFirmHeNames)
{
  Login(QStringLiteral("ADM"));
  ITableFuturePtr own = helper->Load(session.Manager().GetFirmID(), false);
  // Same call as in the trader's test, with the user's own firm, but here the name stays in the
  // parameters. The difference comes from the user logged in, not from the arguments of Load.
  EXPECT_EQ(SentFirm(own), session.Manager().GetFirmID());
  ITableFuturePtr other = helper->Load(QStringLiteral("MB0002"), false);
  EXPECT_EQ(SentFirm(other), QStringLiteral("MB0002"));
  ASSERT_TRUE(session.Settle());
  EXPECT_EQ(FirmsIn(helper->Table()), QStringList({"MB0002"}));
}

// Guards readiness: not at the job's completion, only after a refresh of the
// table applied since, and not while a large refresh is under way.
TEST_F(Futures, ReadyOnlyAfterAFollowingRefresh)
{
  Login(QStringLiteral("T1A"));
  TVexalMessage* msg = session.Manager().GetMarket().Find(QStringLiteral("POSITIONS"));
  ASSERT_NE(msg, nullptr);
  // readyAtDone starts as true, the opposite of what is expected, so a callback that never runs
  // cannot pass for the right answer.
  bool doneSeen = false, readyAtDone = true;
  // Declared ahead of the call because the callback captures it by reference and reads it. This
  // relies on the completion coming after CreateFuture has returned and f is assigned, which
  // happens inside Settle.
  ITableFuturePtr f;
  TKelParams p;
  p.Put(QStringLiteral("FIRMID"), QString());
  f = helper->CreateFuture(QStringLiteral("k"), p, false, [&](QObject*, TVexalJob*) {
    doneSeen = true;
    readyAtDone = f->Ready();
  });
  EXPECT_FALSE(f->Ready());
  ASSERT_TRUE(session.Settle());
  EXPECT_TRUE(doneSeen);
  EXPECT_FALSE(readyAtDone);
  EXPECT_TRUE(f->Ready());
  // Opens and closes a refresh by hand, with no new load. Readiness is therefore not latched: a
  // future that was ready stops being so inside the bracket and is ready again after it.
  msg->BeginRefresh(true);
  EXPECT_FALSE(f->Ready());
  msg->EndRefresh();
  EXPECT_TRUE(f->Ready());
}

// Guards a refused load: failed with the trading system's text, never
// ready, out of the cache so that the next ask loads again.
TEST_F(Futures, RefusedLoadFailsAndLeavesTheCache)
{
  Login(QStringLiteral("T1A"));
  // Has to be set before the load it is meant for. It covers one reply only, which is why the
  // second load further down succeeds.
  market.Server().failNextReply(7, QStringLiteral("Table locked for maintenance"));
  ITableFuturePtr f = helper->Load(QStringLiteral("MB0002"), true);
  ASSERT_TRUE(session.Settle());
  EXPECT_TRUE(f->Failed());
  EXPECT_EQ(f->ErrorText(), QStringLiteral("Table locked for maintenance"));
  // A refresh after completion is what makes a successful load ready, so one is supplied here to
  // show that it does not revive a failed load.
  session.Manager().GetMarket().Find(QStringLiteral("POSITIONS"))->EndRefresh();
  EXPECT_FALSE(f->Ready());
  // The failed future is still held at this point, so a different pointer proves that the failure
  // took it out of the cache, not its release.
  ITableFuturePtr again = helper->Load(QStringLiteral("MB0002"), true);
  EXPECT_NE(again.get(), f.get());
  ASSERT_TRUE(session.Settle());
  EXPECT_FALSE(again->Failed());
}

// Guards futures that outlive their helper: alive, never ready, reported.
TEST_F(Futures, FutureOutlivesItsHelper)
{
  Login(QStringLiteral("T1A"));
  ITableFuturePtr f = helper->Load(QStringLiteral("MB0001"), true);
  ASSERT_TRUE(session.Settle());
  // Readiness is established first, so the change seen after the reset can only come from the
  // helper going away.
  ASSERT_TRUE(f->Ready());
  helper.reset();
  EXPECT_FALSE(f->Ready());
  EXPECT_TRUE(f->Failed());
  EXPECT_FALSE(f->ErrorText().isEmpty());
}

// Guards a load the trading system cannot describe: raised to the caller,
// nothing cached.
TEST_F(Futures, UnknownTableRaisesAndCachesNothing)
{
  Login(QStringLiteral("T1A"));
  class TNoTable : public TTETableHelper
  {
  public:
    // Takes a finished table instead of declaring one by name, so building the helper succeeds and
    // the error can only come from the load.
    TNoTable(TDovrManager* m, TKelTable* t) : TTETableHelper(m, t) {}
  };
  // A store apart from the session's: the table exists for the helper, while the trading system
  // has no description of it. It is declared before the helper and so outlives it.
  TKelStore other;
  TKelTable* t = other.CreateTable(QStringLiteral("NOSUCHTABLE"), {{"FIRMID"}});
  auto h = MakeTableHelper<TNoTable>(&session.Manager(), t);
  EXPECT_THROW(h->Load(QStringLiteral("MB0001"), false), EKelError);
  // The raise must leave no half-made entry behind, or a later ask for the same firm would be
  // handed a future with no load under it.
  EXPECT_EQ(h->FutureCount(), 0);
}

// Guards the loader: its loads in one answer, ready only when each is,
// never ready without helpers, a failure reported.
TEST_F(Futures, PositionLoader)
{
  Login(QStringLiteral("T1A"));
  {
    // The block limits the loader's life: Instance points to it while it exists and is null again
    // once it is destroyed, as the check after the block shows.
    TPositionLoader empty;
    EXPECT_EQ(TPositionLoader::Instance(), &empty);
    IPositionFuturesPtr none = empty.LoadPositions(QStringLiteral("MB0001"), true);
    ASSERT_TRUE(session.Settle());
    // With no helpers there is nothing to wait for, yet the answer stays not ready even after
    // Settle. A plain "each load is ready" over an empty set would have said true.
    EXPECT_FALSE(none->Ready());
  }
  EXPECT_EQ(TPositionLoader::Instance(), nullptr);

  auto posn = MakeTableHelper<TRmPosnTable>(&session.Manager());
  TPositionLoader loader;
  // The loader gets a bare pointer and posn keeps the ownership. posn is declared first, so it is
  // still there when the loader is destroyed.
  loader.fRmPosn = posn.get();
  IPositionFuturesPtr f = loader.LoadPositions(QStringLiteral("MB0001"), true);
  EXPECT_FALSE(f->Ready());
  ASSERT_TRUE(session.Settle());
  EXPECT_TRUE(f->Ready());
  EXPECT_FALSE(f->Failed());

  market.Server().failNextReply(7, QStringLiteral("No risk data today"));
  // A different firm is needed because f still holds the load for MB0001; asking for that firm
  // again could return the held future, and the prepared failure would hit nothing.
  IPositionFuturesPtr g = loader.LoadPositions(QStringLiteral("MB0002"), true);
  ASSERT_TRUE(session.Settle());
  EXPECT_FALSE(g->Ready());
  EXPECT_TRUE(g->Failed());
  EXPECT_EQ(g->ErrorText(), QStringLiteral("No risk data today"));
}

}  // namespace

namespace {

// ---- Helpers over tables made in code

void Add(TKelTable* t, const QVariantMap& values)
{
  // Sets only the columns named in the map and leaves the others as Append made them. QVariantMap
  // runs in key order, so LIMIT1 is set before LIMIT1SET however the caller wrote them. Post ends
  // the edit.
  TKelRecord r = t->Append();
  for (auto it = values.begin(); it != values.end(); ++it)
    r.SetValue(it.key(), it.value());
  r.Post();
}

// A column without an entry in types becomes a string, so tests list only the ones whose type
// matters to them.
QList<TKelColumnDef> Columns(const QStringList& names, const QHash<QString, int>& types = {})
{
  QList<TKelColumnDef> out;
  for (const QString& n : names)
    out << TKelColumnDef(n, types.value(n, dtString));
  return out;
}

// One row of the limits table: the two flags with their amounts, then the expected results. Those
// are variants because "no limit" is expected as null, not as 0.
struct TLimitCase
{
  const char* name;
  const char* set1;
  double limit1;
  const char* set2;
  double limit2;
  QVariant max, eff1, eff2;
};

// Guards the computed limits: effective limits follow their flags, the
// largest limit takes the larger of the two set limits, upper limits never.
TEST(PositionHelpers, EffectiveAndLargestLimits)
{
  TKelStore store(QStringLiteral("limits"));
  const QStringList names{"FIRMID",       "CURRCODE",   "TAG",          "BANKACCID",     "POSNGROUP",  "OPENBAL",
                          "CURRENTPOS",   "PLANNEDPOS", "DESCRIPTION",  "LIMIT1SET",     "LIMIT1",     "EFFLIMIT1",
                          "LIMIT2SET",    "LIMIT2",     "EFFLIMIT2",    "UPPERLIMITSET", "UPPERLIMIT", "EFFUPPERLIMIT",
                          "USERLIMITSET", "USERLIMIT",  "EFFUSERLIMIT", "MAXLIMIT"};
  QHash<QString, int> types;
  for (const char* n : {"LIMIT1", "LIMIT2", "UPPERLIMIT", "USERLIMIT", "EFFLIMIT1", "EFFLIMIT2", "MAXLIMIT"})
    types.insert(QLatin1String(n), dtFloat);
  TKelTable* t = store.CreateTable(
      QStringLiteral("POSITIONS"), Columns(names, types),
      {QStringLiteral("FIRMID"), QStringLiteral("CURRCODE"), QStringLiteral("TAG"), QStringLiteral("BANKACCID")});
  // The null manager means no session is involved: the helper works on the table it is given. The
  // last argument is the bank-use helper, which this test does without.
  auto h = MakeTableHelper<TPositionsTable>(nullptr, t, nullptr);
  // In "second off" LIMIT2 is 250 with flag N, so its effective limit is null and the largest is
  // 100, although 250 is the bigger number. In "neither" the result is null and not 0, since a
  // limit of zero would mean something else.
  const TLimitCase cases[] = {
      {"both set", "Y", 100, "Y", 250, 250.0, 100.0, 250.0},
      {"first larger", "Y", 300, "Y", 250, 300.0, 300.0, 250.0},
      {"second off", "Y", 100, "N", 250, 100.0, 100.0, VarNull()},
      {"first off", "N", 100, "Y", 250, 250.0, VarNull(), 250.0},
      {"neither", "N", 100, "N", 250, VarNull(), VarNull(), VarNull()},
  };
  int n = 0;
  for (const TLimitCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new firm per case, F0 to F4, keeps the keys distinct, so Find returns the row of this case
    // and not an earlier one.
    const QString firm = QStringLiteral("F%1").arg(n++);
    // The upper limit is set and, at 9999, above the other amounts, so it would show up in
    // MAXLIMIT at once if it were taken into account.
    Add(t, {{"FIRMID", firm},
            {"CURRCODE", "USD"},
            {"TAG", "EQTV"},
            {"BANKACCID", "B1"},
            {"LIMIT1SET", QString::fromLatin1(c.set1)},
            {"LIMIT1", c.limit1},
            {"LIMIT2SET", QString::fromLatin1(c.set2)},
            {"LIMIT2", c.limit2},
            {"UPPERLIMITSET", "Y"},
            {"UPPERLIMIT", 9999.0}});
    // The arguments run firm, account, tag, currency, while the table's key runs firm, currency,
    // tag, account. All are strings, so a swapped pair compiles and simply finds nothing.
    const TKelRecord r = h->Find(firm, QStringLiteral("B1"), QStringLiteral("EQTV"), QStringLiteral("USD"));
    ASSERT_TRUE(r.IsValid());
    EXPECT_EQ(VarToStr(r.Value(h->cMaxLimit)), VarToStr(c.max));
    // Null is checked apart from the text, so that an absent limit must really be null and not
    // just print like one.
    EXPECT_EQ(r.IsNull(h->cMaxLimit->Index()), VarIsClear(c.max));
    EXPECT_EQ(VarToStr(r.Value(h->cEffLimit1)), VarToStr(c.eff1));
    EXPECT_EQ(VarToStr(r.Value(h->cEffLimit2)), VarToStr(c.eff2));
    EXPECT_EQ(VarToStr(r.Value(h->cEffUpperLimit)), QStringLiteral("9999"));
  }
}

// Guards the required/optional binding: a missing required column is named,
// an optional one stays unbound, settlement columns optional only when
// settlement accounts are not required.
TEST(PositionHelpers, BindingNamesMissingColumns)
{
  TKelStore store(QStringLiteral("binding"));
  // BANKACCID and RMPOSTYPE are left out on purpose: the first is required by default, the second
  // never is.
  TKelTable* t = store.CreateTable(
      QStringLiteral("RM_POSN"),
      Columns({"FIRMID", "ASSET", "DATE", "VALUE", "VALUECREDIT", "VALUEDEBIT", "VALUEBUY", "VALUESELL"}));
  try {
    // Binding takes place while the helper is made, so the error comes from here and not from a
    // later Find.
    MakeTableHelper<TRmPosnTable>(nullptr, t);
    FAIL() << "no error";
  } catch (const EKelError& e) {
    EXPECT_TRUE(e.Message().contains(QLatin1String("BANKACCID"))) << e.Message().toStdString();
  }
  {
    // Must be a named object and stand before the helper is made: a temporary would end at once,
    // and the option is consulted when the columns are bound. The same table that raised above is
    // now accepted.
    const TScopedLayerOptions optional([](TLayerOptions& o) { o.BankAccRequired = false; });
    auto h = MakeTableHelper<TRmPosnTable>(nullptr, t);
    EXPECT_EQ(h->cBankAccID, nullptr);
    EXPECT_EQ(h->cPosType, nullptr);
    // A lookup with unbound columns answers with an invalid record and does not raise; callers
    // test IsValid.
    EXPECT_FALSE(h->Find("F", "", "B", "USD", QDate(2024, 3, 1), "").IsValid());
    // Need is for code that cannot do without an optional column: it raises if one of the listed
    // columns is unbound.
    EXPECT_THROW(h->Need({&h->cBankAccID}), EKelError);
  }
  // An optional table that the store lacks leaves the helper without one.
  auto spreads = MakeTableHelper<TProductSpreadTable>(nullptr, nullptr);
  // Making the helper does not raise here, so users of an optional table have to ask HasTable
  // before they read from it.
  EXPECT_FALSE(spreads->HasTable());
}

// Guards the risk-position keys: ACCOUNT only when it belongs to the key,
// RMPOSTYPE only when bound.
TEST(PositionHelpers, RiskPositionKeys)
{
  TKelStore store(QStringLiteral("risk"));
  const QStringList hold{"FIRMID",  "ACCOUNT", "BANKACCID", "ASSET",    "DATE",      "RMPOSTYPE", "DEPACCID",
                         "FIRMUSE", "DEBIT",   "CREDIT",    "VALUEBUY", "VALUESELL", "NETTO",     "PLANNEDCOVERED"};
  TKelTable* h6 = store.CreateTable(QStringLiteral("RM_HOLD"), Columns(hold, {{"DATE", dtDate}}),
                                    {"FIRMID", "ACCOUNT", "BANKACCID", "ASSET", "DATE", "RMPOSTYPE"});
  const QDate d(2024, 3, 15);
  // The two rows differ only in ACCOUNT and NETTO. Finding 7 for A2 therefore proves that the
  // account took part in the lookup.
  Add(h6, {{"FIRMID", "F"},
           {"ACCOUNT", "A1"},
           {"BANKACCID", "B"},
           {"ASSET", "USD"},
           {"DATE", d},
           {"RMPOSTYPE", "T"},
           {"NETTO", 5.0}});
  Add(h6, {{"FIRMID", "F"},
           {"ACCOUNT", "A2"},
           {"BANKACCID", "B"},
           {"ASSET", "USD"},
           {"DATE", d},
           {"RMPOSTYPE", "T"},
           {"NETTO", 7.0}});
  auto hh = MakeTableHelper<TRmHoldTable>(nullptr, h6);
  // Follows from the key the table was created with: RM_HOLD has ACCOUNT in it, while RM_POSN
  // below does not even have the column.
  EXPECT_TRUE(hh->AccountIsKey());
  EXPECT_EQ(VarToStr(hh->Find("F", "A2", "B", "USD", d, "T").Value(hh->cNetto)), QStringLiteral("7"));
  EXPECT_FALSE(hh->Find("F", "A3", "B", "USD", d, "T").IsValid());

  TKelTable* p4 = store.CreateTable(QStringLiteral("RM_POSN"),
                                    Columns({"FIRMID", "BANKACCID", "ASSET", "DATE", "VALUE", "VALUECREDIT",
                                             "VALUEDEBIT", "VALUEBUY", "VALUESELL", "PLANNEDCOVERED"},
                                            {{"DATE", dtDate}}),
                                    {"FIRMID", "BANKACCID", "ASSET", "DATE"});
  Add(p4, {{"FIRMID", "F"}, {"BANKACCID", "B"}, {"ASSET", "EUR"}, {"DATE", d}, {"VALUE", 3.0}});
  auto pp = MakeTableHelper<TRmPosnTable>(nullptr, p4);
  EXPECT_FALSE(pp->AccountIsKey());
  EXPECT_EQ(pp->cPosType, nullptr);
  // The account and position type passed here match nothing in the table, and the row is found all
  // the same, because neither is in the key. In this table cNetto is bound to VALUE, in RM_HOLD to
  // NETTO.
  EXPECT_EQ(VarToStr(pp->Find("F", "ignored", "B", "EUR", d, "ignored").Value(pp->cNetto)), QStringLiteral("3"));
}

// A day to ask for and the USD rate expected on it, given the three first-level points set up in
// the test.
struct TRateCase
{
  const char* name;
  QDate date;
  double expected;
};

// Guards the base-point walk: exact points, interpolation between the
// neighbours, the first and the last point outside them, the texts of the
// missing asset and of a missing value.
TEST(PositionHelpers, BasePointInterpolation)
{
  TKelStore store(QStringLiteral("rates"));
  const QStringList names{"ASSET",     "DATE",      "NUM",   "LIMITBEGIN", "LIMITEND",  "LRATE_RUB",
                          "CRATE_RUB", "HRATE_RUB", "RCRUB", "BASEPOINT",  "DISCOUNT_L"};
  TKelTable* t = store.CreateTable(
      QStringLiteral("RM_INDICATIVE"),
      Columns(names, {{"DATE", dtDate}, {"NUM", dtInteger}, {"CRATE_RUB", dtFixed}, {"LRATE_RUB", dtFixed}}),
      {"ASSET", "DATE", "NUM"});
  t->SetDescription(QStringLiteral("BASEPOINT"), QStringLiteral("N"));
  // LRATE_RUB is null in each row, so the test has a column whose row is found but whose value is
  // missing.
  auto row = [&](const char* asset, QDate d, int num, const QVariant& rate) {
    Add(t, {{"ASSET", asset}, {"DATE", d}, {"NUM", num}, {"CRATE_RUB", rate}, {"LRATE_RUB", VarNull()}});
  };
  row("USD", QDate(2024, 3, 1), 1, FixedToVar(TFixed::FromString(QStringLiteral("2.00"))));
  row("USD", QDate(2024, 3, 11), 1, FixedToVar(TFixed::FromString(QStringLiteral("3.00"))));
  row("USD", QDate(2024, 3, 21), 1, FixedToVar(TFixed::FromString(QStringLiteral("2.50"))));
  // A second-level row on a day between two first-level points. If the walk took it in, 5 March
  // would give 99 and not 2.40.
  row("USD", QDate(2024, 3, 5), 2, FixedToVar(TFixed::FromString(QStringLiteral("99"))));
  row("EUR", QDate(2024, 3, 1), 1, FixedToVar(TFixed::FromString(QStringLiteral("7.00"))));
  // Whole-number points: their own decimals would round every day between them to a whole number.
  row("CHF", QDate(2024, 3, 1), 1, FixedToVar(TFixed::FromString(QStringLiteral("2"))));
  row("CHF", QDate(2024, 3, 11), 1, FixedToVar(TFixed::FromString(QStringLiteral("3"))));
  auto h = MakeTableHelper<TPercentRiskTable>(nullptr, t, nullptr);
  EXPECT_FALSE(h->BasePointsOnly());
  // Switched on before the lookups below, and off again at the end, where BASEPOINT's description
  // must read N as it did at the start.
  h->SetBasePointsOnly(true);
  EXPECT_TRUE(h->BasePointsOnly());

  // 5 March lies 4 days into the 10 between 1 and 11 March: 2.00 + (3.00 - 2.00) * 4 / 10 = 2.40.
  // 15 March lies 4 days into the next 10, where the rate falls: 3.00 - 0.50 * 4 / 10 = 2.80.
  // Outside the points nothing is extrapolated: February gets the first rate and April the last.
  const TRateCase cases[] = {
      {"between first two", QDate(2024, 3, 5), 2.40}, {"exact point", QDate(2024, 3, 11), 3.00},
      {"between last two", QDate(2024, 3, 15), 2.80}, {"before first", QDate(2024, 2, 1), 2.00},
      {"after last", QDate(2024, 4, 30), 2.50},
  };
  for (const TRateCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(h->GetValue(QStringLiteral("USD"), c.date, h->cCRateRub, false), c.expected, 1e-9);
  }
  EXPECT_NEAR(h->GetValue(QStringLiteral("CHF"), QDate(2024, 3, 5), h->cCRateRub, false), 2.40, 1e-9);
  // Without interpolation only the day's own first level counts.
  EXPECT_NEAR(h->GetValue(QStringLiteral("USD"), QDate(2024, 3, 11), h->cCRateRub, true), 3.0, 1e-9);
  try {
    // USD does have a row on this day, but it is level 2, so the exact lookup still reports a lack
    // of data.
    h->GetValue(QStringLiteral("USD"), QDate(2024, 3, 5), h->cCRateRub, true);
    FAIL();
  } catch (const ELackOfData& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("RM_INDICATIVE is not found for asset=USD, date=05.03.2024"));
  }
  try {
    // No point exists for this asset on any day, so the text leaves out the date.
    h->GetValue(QStringLiteral("CNY"), QDate(2024, 3, 5), h->cCRateRub, false);
    FAIL();
  } catch (const ELackOfData& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("RM_INDICATIVE is not found for asset=CNY"));
  }
  try {
    // The neighbouring points exist but hold null in this column. The text names the column and
    // the day asked for, not the day of the point.
    h->GetValue(QStringLiteral("USD"), QDate(2024, 3, 5), h->cLRateRub, false);
    FAIL();
  } catch (const ELackOfData& e) {
    EXPECT_EQ(e.Message(),
              QStringLiteral("LRATE_RUB is not specified in RM_INDICATIVE for asset=USD, date=05.03.2024"));
  }
  h->SetBasePointsOnly(false);
  EXPECT_EQ(t->Description(QStringLiteral("BASEPOINT")), QStringLiteral("N"));
}

// rcrub and face are variants so that a case can leave either one null; faceValue and cross are
// the expected answers when the default passed in is -1.
struct TRateRow
{
  const char* name;
  QVariant rcrub, face;
  double faceValue, cross;
};

// Guards face values and cross rates, a zero face value answering the
// default instead of dividing by it.
TEST(ReferenceHelpers, FaceValueAndCrossRate)
{
  TKelStore store(QStringLiteral("assets"));
  TKelTable* t = store.CreateTable(QStringLiteral("ASSETS"),
                                   Columns({"ASSET", "DECIMALS", "RCRUB", "RC", "COLLATERAL", "FACEVALUE", "ISCURR"},
                                           {{"RCRUB", dtFloat}, {"FACEVALUE", dtFloat}}),
                                   {"ASSET"});
  auto h = MakeTableHelper<TAssetsTable>(nullptr, t);
  // The cross rate is the rate divided by the face value: 90 / 100 = 0.9. For the cross rate a
  // null on either side counts as 1, giving 90 / 1 = 90 and 1 / 100 = 0.01. FaceValue itself
  // answers a null with the default but returns a stored 0 as it is.
  const TRateRow rows[] = {
      {"per hundred", 90.0, 100.0, 100.0, 0.9},   {"per one", 90.0, 1.0, 1.0, 90.0},
      {"null face", 90.0, VarNull(), -1.0, 90.0}, {"null rate", VarNull(), 100.0, 100.0, 0.01},
      {"zero face", 90.0, 0.0, 0.0, -1.0},
  };
  int n = 0;
  for (const TRateRow& c : rows) {
    SCOPED_TRACE(c.name);
    const QString asset = QStringLiteral("A%1").arg(n++);
    Add(t, {{"ASSET", asset}, {"RCRUB", c.rcrub}, {"FACEVALUE", c.face}, {"ISCURR", "Y"}});
    const TKelRecord r = h->Find(asset);
    EXPECT_NEAR(h->FaceValue(r, -1.0), c.faceValue, 1e-12);
    EXPECT_NEAR(h->CrossRate(r, -1.0), c.cross, 1e-12);
  }
  // An invalid record gives the default too, so the result of a failed Find can be passed straight
  // in.
  EXPECT_NEAR(h->CrossRate(TKelRecord(), 5.0), 5.0, 0);
  EXPECT_TRUE(h->IsCurrency(QStringLiteral("A0")));
  EXPECT_FALSE(h->IsCurrency(QStringLiteral("ZZZ")));

  // Without FACEVALUE the unit stands in.
  TKelTable* u = store.CreateTable(QStringLiteral("RISK_ASSETS"),
                                   Columns({"ASSET", "DECIMALS", "RCRUB", "RC", "COLLATERAL", "UNIT"}), {"ASSET"});
  // This table has neither FACEVALUE nor ISCURR and the helper still binds, so both columns are
  // optional.
  auto h2 = MakeTableHelper<TAssetsTable>(nullptr, u);
  Add(u, {{"ASSET", "G"}, {"UNIT", 10.0}});
  EXPECT_NEAR(h2->FaceValue(h2->Find(QStringLiteral("G")), -1), 10.0, 0);
}

// Guards the account helpers: the settlement account of a trading account
// by a lookup or by key, the error without either, the firm's account list,
// and the description taken from the base currency's bank-use row.
TEST(ReferenceHelpers, AccountsAndBankUse)
{
  TKelStore store(QStringLiteral("accounts"));
  TKelTable* use = store.CreateTable(QStringLiteral("BANKUSE"),
                                     Columns({"FIRMID", "BANKACCID", "BANKID", "CURRCODE", "DESCRIPTION"}),
                                     {"BANKACCID", "BANKID", "CURRCODE"});
  Add(use, {{"FIRMID", "F"},
            {"BANKACCID", "B1"},
            {"BANKID", BANKID_Tp},
            {"CURRCODE", BASE_CURR},
            {"DESCRIPTION", "B1 in roubles"}});
  // B2 has a bank-use row in USD only. Its text must not be picked up, which the null description
  // of B2 checks below.
  Add(use,
      {{"FIRMID", "F"}, {"BANKACCID", "B2"}, {"BANKID", BANKID_Tp}, {"CURRCODE", "USD"}, {"DESCRIPTION", "B2 USD"}});
  TKelTable* acc =
      store.CreateTable(QStringLiteral("BANKACC"), Columns({"FIRMID", "BANKACCID", "DESCRIPTION"}), {"BANKACCID"});
  TKelTable* trd =
      store.CreateTable(QStringLiteral("TRDACC"), Columns({"TRDACCID", "FIRMID", "BANKACCID"}), {"TRDACCID", "FIRMID"});
  auto hUse = MakeTableHelper<TBankUseTable>(nullptr, use);
  ASSERT_TRUE(hUse->HasTable());
  // Each helper keeps to the one before it: bank use serves the accounts, and the accounts serve
  // the trading accounts. They are created in that order and so destroyed in reverse.
  auto hAcc = MakeTableHelper<TBankAccTable>(nullptr, acc, hUse.get());
  Add(acc, {{"FIRMID", "F"}, {"BANKACCID", "B1"}});
  Add(acc, {{"FIRMID", "F"}, {"BANKACCID", "B2"}});
  EXPECT_EQ(hAcc->Find(QStringLiteral("B1")).AsString(QStringLiteral("DESCRIPTION")), QStringLiteral("B1 in roubles"));
  EXPECT_TRUE(hAcc->Find(QStringLiteral("B2")).IsNull(QStringLiteral("DESCRIPTION")));

  auto hTrd = MakeTableHelper<TTrdAccTable>(nullptr, trd, hAcc.get());
  // Added out of order, with T2 on the other settlement account, so the list expected for B1 shows
  // both the filter and the ordering: T1, T3.
  for (const char* a : {"T3", "T1", "T2"})
    Add(trd, {{"TRDACCID", a}, {"FIRMID", "F"}, {"BANKACCID", QString::fromLatin1(a) == "T2" ? "B2" : "B1"}});
  // Same settlement account but another firm, so T9 would appear in the list if only the account
  // were compared.
  Add(trd, {{"TRDACCID", "T9"}, {"FIRMID", "G"}, {"BANKACCID", "B1"}});
  EXPECT_EQ(
      hTrd->BankAccRow(hTrd->Find(QStringLiteral("F"), QStringLiteral("T2"))).AsString(QStringLiteral("BANKACCID")),
      QStringLiteral("B2"));
  // The old entry shows that GetAccountList replaces the contents of the list and does not add to
  // them.
  QStringList list{QStringLiteral("stale")};
  hTrd->GetAccountList(list, QStringLiteral("F"), QStringLiteral("B1"));
  EXPECT_EQ(list, QStringList({"T1", "T3"}));
  hTrd->GetAccountList(list, QStringLiteral("F"), QStringLiteral("B7"));
  EXPECT_TRUE(list.isEmpty());

  // Without an accounts helper, and with no BANKACCID in the key of TRDACC, there is no way to the
  // settlement account, so a valid row raises. An invalid row gives an invalid record and no
  // error.
  auto orphan = MakeTableHelper<TTrdAccTable>(nullptr, trd, nullptr);
  EXPECT_THROW(orphan->BankAccRow(orphan->Find(QStringLiteral("F"), QStringLiteral("T1"))), ELackOfData);
  EXPECT_FALSE(orphan->BankAccRow(TKelRecord()).IsValid());
}

}  // namespace

// ---- The demo market against the helpers

struct THelperCase
{
  // The name the helper's table must turn out to have, and the label shown with a failure.
  const char* table;
  // A std::function and not a plain function pointer, because some of the makers capture helpers
  // that others depend on.
  std::function<std::unique_ptr<TDovrTableHelper>(TDovrManager*, TKelStore&)> make;
};

// Guards the demo market: every table and column a helper requires is there
// (a session on it would otherwise name it missing), and so is each table the
// helpers read on a currency market.
TEST(DemoMarket, HelpersFindWhatTheyRequire)
{
  TTestMarket market{QStringLiteral("demo.xml")};
  TTestSession session{market};
  ASSERT_TRUE(session.Connect(QStringLiteral("ADMIN"), QStringLiteral("admin-demo")));
  TDovrManager* manager = &session.Manager();
  TKelStore& store = session.Store();
  // Shared by several cases, which capture them by reference and pass on bare pointers. They are
  // declared ahead of the cases and outlive each helper made in the loop.
  auto bankUse = MakeTableHelper<TBankUseTable>(manager);
  auto bankAccs = MakeTableHelper<TBankAccTable>(manager, store.FindTable(QStringLiteral("BANKACC")), bankUse.get());
  auto assets = MakeTableHelper<TAssetsTable>(manager);
  using P = std::unique_ptr<TDovrTableHelper>;
  const THelperCase cases[] = {
      {"RISK_ASSETS", [](TDovrManager* m, TKelStore&) -> P { return MakeTableHelper<TAssetsTable>(m); }},
      {"BENCHMARKS", [](TDovrManager* m, TKelStore&) -> P { return MakeTableHelper<TBenchmarksTable>(m); }},
      {"GCPOOL", [](TDovrManager* m, TKelStore&) -> P { return MakeTableHelper<TPoolsTable>(m); }},
      {"GCPOOLASSET", [](TDovrManager* m, TKelStore&) -> P { return MakeTableHelper<TPoolAssetsTable>(m); }},
      {"BANKUSE", [](TDovrManager* m, TKelStore&) -> P { return MakeTableHelper<TBankUseTable>(m); }},
      {"BANKACC",
       [&](TDovrManager* m, TKelStore& s) -> P {
         return MakeTableHelper<TBankAccTable>(m, s.FindTable(QStringLiteral("BANKACC")), bankUse.get());
       }},
      {"TRDACC",
       [&](TDovrManager* m, TKelStore& s) -> P {
         return MakeTableHelper<TTrdAccTable>(m, s.FindTable(QStringLiteral("TRDACC")), bankAccs.get());
       }},
      {"POSITIONS",
       [&](TDovrManager* m, TKelStore&) -> P { return MakeTableHelper<TPositionsTable>(m, nullptr, bankUse.get()); }},
      {"ACCOUNT_BALANCE", [](TDovrManager* m, TKelStore&) -> P { return MakeTableHelper<THoldingsTable>(m); }},
      {"RM_HOLD", [](TDovrManager* m, TKelStore&) -> P { return MakeTableHelper<TRmHoldTable>(m); }},
      {"RM_POSN", [](TDovrManager* m, TKelStore&) -> P { return MakeTableHelper<TRmPosnTable>(m); }},
      {"RM_INDICATIVE",
       [&](TDovrManager* m, TKelStore&) -> P { return MakeTableHelper<TPercentRiskTable>(m, nullptr, assets.get()); }},
      {"SECACCINT", [](TDovrManager* m, TKelStore&) -> P { return MakeTableHelper<TSecAccIntTable>(m); }},
      {"RM_PRICERANGE", [](TDovrManager* m, TKelStore&) -> P { return MakeTableHelper<TMarketRiskTable>(m); }},
      {"RM_TRDACC_PRICERANGE",
       [](TDovrManager* m, TKelStore&) -> P { return MakeTableHelper<TCustomMarketRiskTable>(m); }},
      {"RM_PRODUCT_SPREAD", [](TDovrManager* m, TKelStore&) -> P { return MakeTableHelper<TProductSpreadTable>(m); }},
      {"RM_PRICERANGE_FIRM", [](TDovrManager* m, TKelStore&) -> P { return MakeTableHelper<TIndividualTable>(m); }},
      {"RM_TRDACC", [](TDovrManager* m, TKelStore&) -> P { return MakeTableHelper<TIndividualTable2>(m); }},
      {"BANKACC_FULLCOVERED_LIMITS",
       [](TDovrManager* m, TKelStore&) -> P { return MakeTableHelper<TBankaccFCLimitsTable>(m); }},
      {"RM_FULLCOVERED_RANGE",
       [](TDovrManager* m, TKelStore&) -> P { return MakeTableHelper<TFullCoveredRangeTable>(m); }},
  };
  for (const THelperCase& c : cases) {
    SCOPED_TRACE(c.table);
    // Caught per case and recorded without leaving the loop, so one run can name the missing
    // columns of several tables.
    try {
      P h = c.make(manager, store);
      ASSERT_TRUE(h->HasTable());
      // Most makers pass no table and leave the choice to the helper. TAssetsTable, for one, also
      // works on a table called ASSETS, so the name shows which one it settled on here.
      EXPECT_EQ(h->Table()->Name(), QString::fromLatin1(c.table));
    } catch (const EKelError& e) {
      ADD_FAILURE() << e.Message().toStdString();
    }
  }
  AccessManager().Clear();
}
