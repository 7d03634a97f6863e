/*
 * Sends administration and risk-parameter transactions to a simulated trading server and checks
 * the reply codes, the rows written and the wording of the answers. SimAdmin gives each test its
 * own server and logs a user in when that user first sends something; the server's tables are then
 * read directly, one cell at a time or as a snapshot taken before and after. The table-driven
 * tests run their cases in order on one server, so a case may build on what an earlier one wrote,
 * and reordering cases can change the outcome. The derived fixtures change the market description
 * or add a snapshot of the risk tables.
 */
#include "krTestPrint.h"
#include "tsTestMarket.h"

#include <QFile>
#include <QRegularExpression>

#include <cstring>

using namespace tradesim;

namespace {

// The demo market with PERMISSION described as text of 16 characters instead of an integer.
const Market& demoTextPerms()
{
  // Built on first use and shared by every test that asks for it; each fixture then makes its own
  // server from it.
  static const Market m = [] {
    QFile f(tstest::marketPath("demo.xml"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray xml = f.readAll();
    // The replacement works only while demo.xml holds this element exactly as written, spaces and
    // attribute order included. If the text differs, nothing is replaced and the permission stays
    // an integer; the length check at the end of PermissionText would show that.
    xml.replace(R"(<param name="PERMISSION" type="int" required="Y" length="10"/>)",
                R"(<param name="PERMISSION" type="char" required="Y" length="16"/>)");
    return Market::loadFromData(xml, QStringLiteral("demo-text-perms.xml"));
  }();
  return m;
}

// Every table an administration transaction writes; a refused one leaves all of them as they were.
const char* const kAdminTables[] = {"BANKACC",         "RISK_BANKACC", "SECURITIES", "BOARDS",
                                    "FIRM_PERMS",      "USER_PERMS",   "TRDACC",     "BANKACC_FULLCOVERED_LIMITS",
                                    "ACCOUNT_BALANCE", "POSITIONS",    "USERS",      "IPADDR",
                                    "ORDERS"};

// The base of the fixtures here: a server, the sessions opened on it, and helpers to send a
// transaction as a user and read back what it wrote. gtest constructs a new fixture for each test,
// so rows and sessions never carry over from one test to another.
class SimAdmin : public ::testing::Test
{
protected:
  // The market is a parameter so that a derived fixture can run on another description with the
  // same helpers.
  explicit SimAdmin(const Market& m = tstest::demoMarket()) : server(m, ServerOptions{false}) {}
  SessionId login(const QString& user, const QString& password = QString())
  {
    QString error;
    // An empty password stands for the demo's convention, the user id in lower case followed by
    // "-demo": ALPHA_TR1 logs in with "alpha_tr1-demo". An empty password itself can therefore not
    // be tried through this helper.
    const SessionId s =
        server.login(user, password.isEmpty() ? user.toLower() + QStringLiteral("-demo") : password, &error);
    // EXPECT rather than ASSERT, since a function that returns a value cannot use gtest's fatal
    // assertions. After a failed login the test carries on with session 0.
    EXPECT_NE(s, 0) << user.toStdString() << ": " << error.toStdString();
    return s;
  }
  // Each user logs in once per test: the demo's hashes are slow on purpose.
  SessionId as(const QString& user)
  {
    // The session is kept under the user's name and is not renewed. Once a user has been logged
    // off, as() and send still use the ended session.
    if (!sessions.contains(user))
      sessions.insert(user, login(user));
    return sessions.value(user);
  }
  Reply send(const QString& user, const QString& tx, const QVariantMap& params)
  {
    // The sender is decided by the session alone, so the same transaction can be tried with
    // different rights just by naming another user.
    return server.execute(as(user), tx, params);
  }
  std::vector<QVector<Row>> snapshot() const
  {
    // One copy of the rows per table, in the order of kAdminTables. Two snapshots are compared as
    // a whole, which catches a changed, added or removed row in any of these tables, but not a
    // change in a table missing from the list.
    std::vector<QVector<Row>> out;
    for (const char* t : kAdminTables)
      out.push_back(server.table(QLatin1String(t))->rows());
    return out;
  }
  QVariant cell(const QString& table, const QVariantMap& match, const QString& field) const
  {
    // Takes the first row whose named columns all match, so the match must be narrow enough to
    // single out the row meant. Both sides are compared as text, which lets an order number held
    // as a number match one given as a string.
    const Table* t = server.table(table);
    for (const Row& r : t->rows()) {
      bool all = true;
      for (auto it = match.begin(); it != match.end(); ++it)
        all = all && r.value(t->desc().indexOf(it.key())).toString() == it.value().toString();
      if (all)
        return r.value(t->desc().indexOf(field));
    }
    // A text no column holds, so that a missing row cannot be taken for a row with an empty cell
    // when the result is compared as text.
    return QStringLiteral("<no row>");
  }
  QVariantMap order(const char* account, const char* bs = "B", double price = 91.0)
  {
    // One unit of USD000UTSTOM on the CETS board. Tests vary the price to decide what happens to
    // it: a purchase at 90 stays in the book, one at 95 meets the best offer.
    return {{"SECBOARD", "CETS"}, {"SECCODE", "USD000UTSTOM"}, {"BUYSELL", bs}, {"PRICE", price},
            {"QUANTITY", 1},      {"ACCOUNT", account}};
  }
  Server server;
  QHash<QString, SessionId> sessions;
};

// The same helpers on the market where permissions are text, for the test of that encoding.
class SimAdminTextPerms : public SimAdmin
{
protected:
  SimAdminTextPerms() : SimAdmin(demoTextPerms()) {}
};

}  // namespace

// Guards the rights rule sent directly: administrators' transactions refused to traders, managers held to their
// own firm (an unknown id refused alike), the access flag a manager needs; a refusal changes no row.
TEST_F(SimAdmin, RightsTable)
{
  // Each case names the sender, the transaction and the reply code expected. The parameters of the
  // refused cases are otherwise usable, apart from the unknown user, whose refusal must look the
  // same as that of another firm's user.
  struct TCase
  {
    const char* name;
    const char* user;
    const char* tx;
    QVariantMap params;
    int code;
  } cases[] = {
      {"trader: external account limit",
       "ALPHA_TR1",
       "SET_BANKACC_FCLIMIT1",
       {{"BANKACCID", "MB0001BA1"}, {"ASSET", "USD"}, {"LIMIT1", 5}, {"LIMIT1SET", "Y"}},
       kReplyNoRights},
      {"trader: security suspension",
       "ALPHA_TR1",
       "OPR_SEC_SUSP",
       {{"SECBOARD", "CETS"}, {"SECCODE", "USD000UTSTOM"}},
       kReplyNoRights},
      {"manager: another firm's internal limit",
       "ALPHA_MGR",
       "SET_BANKACC_FCLIMIT2",
       {{"BANKACCID", "MB0002BA1"}, {"ASSET", "USD"}, {"LIMIT2", 5}, {"LIMIT2SET", "Y"}},
       kReplyNoRights},
      {"manager: another firm's user suspended",
       "ALPHA_MGR",
       "USER_TRADE_SUSP",
       {{"USERID", "BETA_TR"}},
       kReplyNoRights},
      {"manager: unknown user like another firm's", "ALPHA_MGR", "USER_LOGOFF", {{"USERID", "NOBODY"}}, kReplyNoRights},
      {"manager: another firm's trading account",
       "ALPHA_CLEAR",
       "SET_TRDACC_CHECK_HOLDINGS",
       {{"FIRMID", "MB0002"}, {"TRDACCID", "MB0002TA1"}, {"CHECK_HOLDINGS", "Y"}},
       kReplyNoRights},
      {"manager without the access flag",
       "ALPHA_MGR",
       "SET_TRDACC_CHECK_HOLDINGS",
       {{"TRDACCID", "MB0001TA1"}, {"CHECK_HOLDINGS", "N"}},
       kReplyNoRights},
      {"trader: a manager's transaction", "ALPHA_TR1", "USER_TRADE_SUSP", {{"USERID", "ALPHA_TR2"}}, kReplyNoRights},
      {"manager: an administrator's log-off",
       "ALPHA_MGR",
       "OPR_USER_LOGOFF",
       {{"USERID", "ALPHA_TR1"}},
       kReplyNoRights},
      {"manager: own firm's internal limit",
       "ALPHA_MGR",
       "SET_BANKACC_FCLIMIT2",
       {{"BANKACCID", "MB0001BA1"}, {"ASSET", "USD"}, {"LIMIT2", 5}, {"LIMIT2SET", "Y"}},
       kReplyOk},
      {"clearing manager with the flag",
       "ALPHA_CLEAR",
       "SET_TRDACC_CHECK_HOLDINGS",
       {{"TRDACCID", "MB0001TA2"}, {"CHECK_HOLDINGS", "Y"}},
       kReplyOk},
      {"clearing administrator: any firm's external limit",
       "CLEARADMIN",
       "SET_BANKACC_FCLIMIT1",
       {{"BANKACCID", "MB0002BA1"}, {"ASSET", "USD"}, {"LIMIT1", 7}, {"LIMIT1SET", "Y"}},
       kReplyOk},
      {"makler: security suspension",
       "MAKLER",
       "OPR_SEC_SUSP",
       {{"SECBOARD", "CETS"}, {"SECCODE", "EUR_RUB__TOM"}},
       kReplyOk},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken anew for each case, since accepted cases change rows for the ones after them. A user's
    // first case also logs the user in between the two snapshots, so the comparison relies on a
    // login leaving these tables as they are.
    const auto before = snapshot();
    const Reply r = send(QLatin1String(c.user), QLatin1String(c.tx), c.params);
    EXPECT_EQ(r.code, c.code) << r.text.toStdString();
    // Both outcomes are checked. An accepted case must set a value that differs from the one
    // already there, or the second check fails even though the transaction worked; keep that in
    // mind when adding cases or changing the demo market.
    if (c.code != kReplyOk)
      EXPECT_TRUE(snapshot() == before) << "a refused transaction changed rows";
    else
      EXPECT_FALSE(snapshot() == before) << "an accepted transaction changed nothing";
  }
}

// Guards what each handler writes: transaction and parameters -> the streamed row's column.
TEST_F(SimAdmin, HandlersWriteTheirRows)
{
  // A transaction, the row it should have written, found by the columns in row, and the one column
  // checked there. A transaction that writes several columns or tables appears once for each of
  // them and is then really sent each time.
  struct TCase
  {
    const char* tx;
    QVariantMap params;
    const char* table;
    QVariantMap row;
    const char* column;
    QVariant value;
  } cases[] = {
      {"OPR_BANKACC_SUSP", {{"BANKACCID", "MB0002BA1"}}, "BANKACC", {{"BANKACCID", "MB0002BA1"}}, "STATUS", "S"},
      {"OPR_BANKACC_SUSP", {{"BANKACCID", "MB0002BA1"}}, "RISK_BANKACC", {{"BANKACCID", "MB0002BA1"}}, "STATUS", "S"},
      {"OPR_BANKACC_UNSUSP", {{"BANKACCID", "MB0002BA1"}}, "BANKACC", {{"BANKACCID", "MB0002BA1"}}, "STATUS", "A"},
      {"OPR_SET_BANKACC_RMCHECK",
       {{"BANKACCID", "MB0001BA1"}, {"ALLOWUTSLBREACH", "Y"}},
       "BANKACC",
       {{"BANKACCID", "MB0001BA1"}},
       "ALLOWUTSLBREACH",
       "Y"},
      {"OPR_SET_BANKACC_RMCHECK",
       {{"BANKACCID", "MB0001BA1"}, {"ALLOWDEFAULTPROC", "Y"}},
       "RISK_BANKACC",
       {{"BANKACCID", "MB0001BA1"}},
       "ALLOWDEFAULTPROC",
       "Y"},
      {"OPR_SET_BANKACCMODE",
       {{"BANKACCID", "MB0001BA1"}, {"MODE", 4}, {"BANKACCFLAG", "S"}},
       "BANKACC",
       {{"BANKACCID", "MB0001BA1"}},
       "BANKACCMODE",
       4},
      {"OPR_SET_BANKACCMODE",
       {{"BANKACCID", "MB0001BA1"}, {"MODE", 1}, {"BANKACCFLAG", "S"}},
       "BANKACC",
       {{"BANKACCID", "MB0001BA1"}},
       "BANKACCMODE",
       5},
      {"OPR_SET_BANKACCMODE",
       {{"BANKACCID", "MB0001BA1"}, {"MODE", 4}, {"BANKACCFLAG", "R"}},
       "BANKACC",
       {{"BANKACCID", "MB0001BA1"}},
       "BANKACCMODE",
       1},
      {"OPR_SEC_SUSP",
       {{"SECBOARD", "CETS"}, {"SECCODE", "EUR_RUB__TOM"}},
       "SECURITIES",
       {{"SECBOARD", "CETS"}, {"SECCODE", "EUR_RUB__TOM"}},
       "STATUS",
       "S"},
      {"OPR_SEC_STATUS",
       {{"SECCODE", "EUR_RUB__TOM"}, {"STATUS", "N"}},
       "SECURITIES",
       {{"SECBOARD", "CETS"}, {"SECCODE", "EUR_RUB__TOM"}},
       "STATUS",
       "N"},
      {"OPR_SEC_CLOSE",
       {{"SECBOARD", "CETS"}, {"SECCODE", "EUR_RUB__TOM"}},
       "SECURITIES",
       {{"SECBOARD", "CETS"}, {"SECCODE", "EUR_RUB__TOM"}},
       "TRADINGSTATUS",
       "C"},
      {"OPR_SEC_NORMAL",
       {{"SECBOARD", "CETS"}, {"SECCODE", "EUR_RUB__TOM"}},
       "SECURITIES",
       {{"SECBOARD", "CETS"}, {"SECCODE", "EUR_RUB__TOM"}},
       "TRADINGSTATUS",
       "T"},
      {"OPR_BOARD_SUSP", {{"BOARDID", "CNGD"}}, "BOARDS", {{"BOARDID", "CNGD"}}, "STATUS", "S"},
      {"OPR_FIRM_PERMS",
       {{"FIRMID", "MB0001"},
        {"MARKETID", "CURR"},
        {"INSTRID", "CURR"},
        {"BOARDID", "CETS"},
        {"SECCODE", "USD000UTSTOM"},
        {"SECUNIQ", "N"},
        {"PERMISSION", 5}},
       "FIRM_PERMS",
       {{"FIRMID", "MB0001"}, {"BOARDID", "CETS"}, {"SECCODE", "USD000UTSTOM"}},
       "PERMSCODE",
       5},
      {"OPR_USER_PERMS",
       {{"USERID", "ALPHA_TR2"}, {"MARKETID", "CURR"}, {"PERMISSION", 65537}},
       "USER_PERMS",
       {{"USERID", "ALPHA_TR2"}, {"MARKETID", "CURR"}, {"BOARDID", ""}, {"SECUNIQ", "N"}},
       "PERMSCODE",
       65537},
      {"OPR_FIRM_SUSP",
       {{"FIRMID", "MB0002"}, {"MARKETID", "CURR"}, {"SECCODE", "USD000UTSTOM"}},
       "FIRM_PERMS",
       {{"FIRMID", "MB0002"}, {"BOARDID", ""}, {"SECUNIQ", "Y"}},
       "STATUS",
       "S"},
      {"OPR_FIRM_SUSP",
       {{"FIRMID", "MB0002"}, {"MARKETID", "CURR"}, {"SECCODE", "USD000UTSTOM"}},
       "FIRM_PERMS",
       {{"FIRMID", "MB0002"}, {"BOARDID", ""}, {"SECUNIQ", "Y"}},
       "PERMSCODE",
       15},
      {"OPR_USER_UNSUSP",
       {{"USERID", "BETA_TR"},
        {"MARKETID", "CURR"},
        {"INSTRID", "CURR"},
        {"BOARDID", "CETS"},
        {"SECCODE", "USD000UTSTOM"}},
       "USER_PERMS",
       {{"USERID", "BETA_TR"}, {"BOARDID", "CETS"}},
       "PERMSCODE",
       7},
      {"OPR_TRDACC_SUSP",
       {{"FIRMID", "MB0002"}, {"TRDACCID", "MB0002TA1"}},
       "TRDACC",
       {{"TRDACCID", "MB0002TA1"}},
       "STATUS",
       "S"},
      {"OPR_TRDACC_ORDERTYPE",
       {{"FIRMID", "MB0002"}, {"TRDACCID", "MB0002TA1"}, {"ORDERTYPE", "5"}},
       "TRDACC",
       {{"TRDACCID", "MB0002TA1"}},
       "TRDACCORDERTYPE",
       "5"},
      {"SET_TRDACC_CHECK_HOLDINGS",
       {{"FIRMID", "MB0002"}, {"TRDACCID", "MB0002TA1"}, {"CHECK_HOLDINGS", "Y"}},
       "TRDACC",
       {{"TRDACCID", "MB0002TA1"}},
       "CHECK_HOLDINGS",
       "Y"},
      {"SET_BANKACC_FCLIMIT1",
       {{"BANKACCID", "MB0002BA1"}, {"ASSET", "CNY"}, {"LIMIT1", 2500.5}, {"LIMIT1SET", "Y"}, {"ALLOWBREACH", "Y"}},
       "BANKACC_FULLCOVERED_LIMITS",
       {{"BANKACCID", "MB0002BA1"}, {"ASSET", "CNY"}},
       "LIMIT1",
       2500.5},
      {"SET_BANKACC_FCLIMIT1",
       {{"BANKACCID", "MB0002BA1"}, {"ASSET", "CNY"}, {"LIMIT1", 2500.5}, {"LIMIT1SET", "Y"}, {"ALLOWBREACH", "Y"}},
       "BANKACC_FULLCOVERED_LIMITS",
       {{"BANKACCID", "MB0002BA1"}, {"ASSET", "CNY"}},
       "ALLOWBREACH",
       "Y"},
      {"SET_BANKACC_FCLIMIT2",
       {{"BANKACCID", "MB0002BA1"}, {"ASSET", "EUR"}, {"LIMIT2", 10}, {"LIMIT2SET", "Y"}},
       "BANKACC_FULLCOVERED_LIMITS",
       {{"FIRMID", "MB0002"}, {"BANKACCID", "MB0002BA1"}, {"ASSET", "EUR"}},
       "LIMIT2SET",
       "Y"},
      {"SET_HOLD_FCLIMIT1",
       {{"FIRMID", "MB0001"}, {"TRDACCID", "MB0001TA1"}, {"SECCODE", "USD"}, {"LIMIT1", 300}, {"LIMIT1SET", "Y"}},
       "ACCOUNT_BALANCE",
       {{"TRDACCID", "MB0001TA1"}, {"SECCODE", "USD"}},
       "LIMIT1",
       300.0},
      {"SET_HOLD_LIMITS",
       {{"FIRMID", "MB0001"},
        {"TRDACCID", "MB0001TA1"},
        {"SECCODE", "EUR"},
        {"QTYLIMITSELL", 777},
        {"LIMITSELLSET", "Y"},
        {"SOFTLIMITSELL", "Y"},
        {"ALLOWBREACHSELL", "N"}},
       "ACCOUNT_BALANCE",
       {{"TRDACCID", "MB0001TA1"}, {"SECCODE", "EUR"}},
       "LIMITSELL",
       777.0},
      {"SET_HOLD_LIMITS",
       {{"FIRMID", "MB0001"},
        {"TRDACCID", "MB0001TA1"},
        {"SECCODE", "EUR"},
        {"LIMITSELLSET", "N"},
        {"SOFTLIMITSELL", "N"},
        {"ALLOWBREACHSELL", "Y"}},
       "ACCOUNT_BALANCE",
       {{"TRDACCID", "MB0001TA1"}, {"SECCODE", "EUR"}},
       "ALLOWBREACHSELL",
       "Y"},
      {"OPR_LOAD_POSN",
       {{"FIRMID", "MB0001"},
        {"CURRCODE", "RUB"},
        {"TAG", "EQTV"},
        {"BANKACCID", "MB0001BA1"},
        {"LIMIT1", -100.25},
        {"LIMIT1SET", "Y"},
        {"UPPERLIMIT", 900},
        {"UPPERLIMITSET", "N"},
        {"ALLOWBREACH", "N"}},
       "POSITIONS",
       {{"FIRMID", "MB0001"}, {"CURRCODE", "RUB"}, {"BANKACCID", "MB0001BA1"}},
       "LIMIT1",
       -100.25},
      {"SET_LIMIT1",
       {{"FIRMID", "MB0001"}, {"CURRCODE", "RUB"}, {"BANKACCID", "MB0001BA1"}, {"LIMIT", 4000}},
       "POSITIONS",
       {{"FIRMID", "MB0001"}, {"CURRCODE", "RUB"}, {"BANKACCID", "MB0001BA1"}},
       "LIMIT1SET",
       "Y"},
      {"FORCE_USER_CHANGE_PASSWORD",
       {{"USERID", "ALPHA_TR2"}},
       "USERS",
       {{"USERID", "ALPHA_TR2"}},
       "FORCEPWDCHANGE",
       "Y"},
      {"OPR_ENABLE_SET_LIMIT",
       {{"USERID", "ALPHA_TR2"}, {"YESNO", "N"}},
       "USERS",
       {{"USERID", "ALPHA_TR2"}},
       "ENABLESETLIMIT",
       "N"},
      {"OPR_ADD_IPADDR",
       {{"USERID", "BETA_TR"}, {"IPADDRFROM", "10.0.0.1"}, {"IPADDRTO", "10.0.0.9"}},
       "IPADDR",
       {{"FIRMID", "MB0002"}, {"USERID", "BETA_TR"}, {"IPADDRFROM", "10.0.0.1"}},
       "IPADDRTO",
       "10.0.0.9"},
      {"USER_TRADE_SUSP",
       {{"USERID", "BETA_TR"}, {"WITHDRAW", "N"}},
       "USERS",
       {{"USERID", "BETA_TR"}},
       "TRADESTATUS",
       "S"},
  };
  // Several cases lean on the ones before them. The account suspended first is released by a later
  // case, and the mode goes from 4 to 5 when 1 is added with "S", then to 1 when 4 is taken away
  // with "R". Moving one of these cases changes what the next should find.
  for (const TCase& c : cases) {
    SCOPED_TRACE(QStringLiteral("%1 %2").arg(QLatin1String(c.tx), QLatin1String(c.column)).toStdString());
    // All are sent as ADMIN, so a failure here points to the handler rather than to the sender's
    // rights, which RightsTable covers.
    const Reply r = send(QStringLiteral("ADMIN"), QLatin1String(c.tx), c.params);
    EXPECT_EQ(r.code, kReplyOk) << r.text.toStdString();
    // Compared as text, so a number expected as 4 matches whether the column holds an integer or a
    // double, and 2500.5 must come back with its fraction.
    EXPECT_EQ(cell(QLatin1String(c.table), c.row, QLatin1String(c.column)).toString(), c.value.toString());
  }
  // A deleted range leaves no row.
  EXPECT_EQ(send(QStringLiteral("ADMIN"), QStringLiteral("OPR_DEL_IPADDR"),
                 {{"USERID", "BETA_TR"}, {"IPADDRFROM", "10.0.0.1"}})
                .code,
            kReplyOk);
  // The range was added for BETA_TR by a case in the loop above. The search names only the user,
  // so it also requires that the demo market gives BETA_TR no other range.
  EXPECT_EQ(cell(QStringLiteral("IPADDR"), {{"USERID", "BETA_TR"}}, QStringLiteral("IPADDRTO")).toString(),
            QStringLiteral("<no row>"));
}

// Guards refusals of bad values: nothing is written, the code says which fault.
TEST_F(SimAdmin, BadValuesRefused)
{
  // The expected code tells the faults apart: a value that cannot be used, a required one left
  // out, an object that does not exist, or a valid request the state does not allow, such as
  // adding a range that is already there.
  struct TCase
  {
    const char* name;
    const char* tx;
    QVariantMap params;
    int code;
  } cases[] = {
      {"range ending before its start",
       "OPR_ADD_IPADDR",
       {{"FIRMID", "MB0001"}, {"IPADDRFROM", "10.0.0.9"}, {"IPADDRTO", "10.0.0.1"}},
       kReplyBadParam},
      {"no address",
       "OPR_ADD_IPADDR",
       {{"FIRMID", "MB0001"}, {"IPADDRFROM", "10.0.0"}, {"IPADDRTO", "10.0.0.1"}},
       kReplyBadParam},
      {"existing range added again",
       "OPR_ADD_IPADDR",
       {{"FIRMID", "MB0001"}, {"USERID", ""}, {"IPADDRFROM", "10.1.0.0"}, {"IPADDRTO", "10.1.0.9"}},
       kReplyRefused},
      {"flag not Y or N",
       "SET_BANKACC_FCLIMIT1",
       {{"BANKACCID", "MB0001BA1"}, {"ASSET", "USD"}, {"LIMIT1", 1}, {"LIMIT1SET", "X"}},
       kReplyBadParam},
      {"limit set without its value",
       "SET_BANKACC_FCLIMIT1",
       {{"BANKACCID", "MB0001BA1"}, {"ASSET", "USD"}, {"LIMIT1SET", "Y"}},
       kReplyMissingParam},
      {"limit beyond its column",
       "SET_BANKACC_FCLIMIT1",
       {{"BANKACCID", "MB0001BA1"}, {"ASSET", "USD"}, {"LIMIT1", 1e17}, {"LIMIT1SET", "Y"}},
       kReplyBadParam},
      {"unknown settlement account", "OPR_BANKACC_SUSP", {{"BANKACCID", "NOSUCH"}}, kReplyNotFound},
      {"block status unknown", "OPR_SEC_STATUS", {{"SECCODE", "USD000UTSTOM"}, {"STATUS", "X"}}, kReplyBadParam},
      {"first-level account's holdings check",
       "SET_TRDACC_CHECK_HOLDINGS",
       {{"FIRMID", "WPL000100000"}, {"TRDACCID", "WPL000199999"}, {"CHECK_HOLDINGS", "Y"}},
       kReplyRefused},
      {"empty password", "OPR_USER_PASSWORD", {{"USERID", "ALPHA_TR2"}, {"PASSWORD", ""}}, kReplyBadParam},
      {"negative permission", "OPR_FIRM_PERMS", {{"FIRMID", "MB0001"}, {"PERMISSION", -1}}, kReplyBadParam},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = snapshot();
    // Sent as ADMIN, so that a want of rights cannot be the reason for the refusal.
    const Reply r = send(QStringLiteral("ADMIN"), QLatin1String(c.tx), c.params);
    EXPECT_EQ(r.code, c.code) << r.text.toStdString();
    // Matters most where a transaction has several values: a good one must not be written before a
    // bad one is found.
    EXPECT_TRUE(snapshot() == before);
  }
}

// Guards the text encoding of permissions: bit 0 the last character, no wider than the described size.
TEST_F(SimAdminTextPerms, PermissionText)
{
  // The text sent, the reply code, and the number it should be stored as. The last is not looked
  // at for a refused text.
  struct TCase
  {
    const char* text;
    int code;
    qlonglong perms;
  } cases[] = {
      {"0000000000000101", kReplyOk, 5},        {"1000000000000001", kReplyOk, 32769}, {"101", kReplyOk, 5},
      {"10000000000000001", kReplyBadParam, 0},  // 17 characters
      {"0000000000000201", kReplyBadParam, 0},
  };
  // The accepted texts write the same firm's permission in turn as 5, 32769 and 5 again, so a case
  // cannot pass on the value the one before it left. "1000000000000001" sets the first and the
  // last of 16 places: 32768 + 1 = 32769. The short "101" is read from its right end, 4 + 1 = 5.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    const Reply r = send(QStringLiteral("ADMIN"), QStringLiteral("OPR_FIRM_PERMS"),
                         {{"FIRMID", "MB0003"}, {"MARKETID", "CURR"}, {"PERMISSION", c.text}});
    EXPECT_EQ(r.code, c.code) << r.text.toStdString();
    // For a refused text only the code is checked; the row still holds the value of the last
    // accepted one.
    if (c.code == kReplyOk) {
      EXPECT_EQ(cell(QStringLiteral("FIRM_PERMS"), {{"FIRMID", "MB0003"}}, QStringLiteral("PERMSCODE")).toLongLong(),
                c.perms);
    }
  }
  // Confirms that this market really describes the permission with 16 characters. Without it, a
  // replacement in demoTextPerms that found nothing would go unnoticed here.
  const ParamDesc* p =
      server.market().transaction(QStringLiteral("OPR_FIRM_PERMS"))->param(QStringLiteral("PERMISSION"));
  EXPECT_EQ(p->length, 16);
}

// Guards the block STATUS and the session status: orders are refused on a blocked, suspended or closed security
// and on a suspended board, and taken again once reopened.
TEST_F(SimAdmin, OrdersFollowSecurityAndBoardStatus)
{
  // One status change and whether an order sent right after it is taken.
  struct TStep
  {
    const char* tx;
    QVariantMap params;
    bool orderTaken;
  } steps[] = {
      {"OPR_SEC_STATUS", {{"SECCODE", "USD000UTSTOM"}, {"STATUS", "N"}}, false},
      {"OPR_SEC_STATUS", {{"SECCODE", "USD000UTSTOM"}, {"STATUS", "A"}}, true},
      {"OPR_SEC_SUSP", {{"SECBOARD", "CETS"}, {"SECCODE", "USD000UTSTOM"}}, false},
      {"OPR_SEC_UNSUSP", {{"SECBOARD", "CETS"}, {"SECCODE", "USD000UTSTOM"}}, true},
      {"OPR_SEC_CLOSE", {{"SECBOARD", "CETS"}, {"SECCODE", "USD000UTSTOM"}}, false},
      {"OPR_SEC_NORMAL", {{"SECBOARD", "CETS"}, {"SECCODE", "USD000UTSTOM"}}, true},
      {"OPR_BOARD_SUSP", {{"BOARDID", "CETS"}}, false},
      {"OPR_BOARD_UNSUSP", {{"BOARDID", "CETS"}}, true},
  };
  // Each block is lifted by the next step before another kind of block is tried, so a refusal has
  // a single cause, and the order taken after the release shows that nothing of it remained.
  for (const TStep& s : steps) {
    SCOPED_TRACE(s.tx);
    // Fatal, because a status change that failed would make this step's order and those after it
    // meaningless.
    ASSERT_EQ(send(QStringLiteral("MAKLER"), QLatin1String(s.tx), s.params).code, kReplyOk);
    // The order is the same in every step, so only the status can decide the answer. It comes from
    // a trader, not from the sender of the status change.
    const Reply r = send(QStringLiteral("ALPHA_TR1"), QStringLiteral("ORDER"), order("MB0001TA1"));
    EXPECT_EQ(r.ok, s.orderTaken) << r.text.toStdString();
  }
}

// Guards the trading suspension: the user's orders refused, WITHDRAW 'Y' withdraws the active ones (another user's
// stay), and trading comes back with the unsuspension.
TEST_F(SimAdmin, UserTradeSuspension)
{
  // Both orders are on the same trading account but from different users, which shows that the
  // withdrawal goes by user and not by account. At 90 they stay in the book, as they must to be
  // withdrawn later.
  const Reply own = send(QStringLiteral("ALPHA_TR1"), QStringLiteral("ORDER"), order("MB0001TA1", "B", 90.0));
  const Reply other = send(QStringLiteral("ALPHA_RISK"), QStringLiteral("ORDER"), order("MB0001TA1", "B", 90.0));
  ASSERT_TRUE(own.ok && other.ok) << own.text.toStdString() << other.text.toStdString();
  // The order numbers come from the replies, so the rows can be found again without assuming how
  // the server numbers its orders.
  const QVariant ownNo = own.params.value(QStringLiteral("ORDERNO")), otherNo = other.params.value("ORDERNO");

  // Sent by a manager of the same firm, who may suspend the user; WITHDRAW "Y" is what makes the
  // orders already in the book go as well.
  const Reply r = send(QStringLiteral("ALPHA_MGR"), QStringLiteral("USER_TRADE_SUSP"),
                       {{"USERID", "ALPHA_TR1"}, {"WITHDRAW", "Y"}});
  ASSERT_EQ(r.code, kReplyOk) << r.text.toStdString();
  // The suspended user's order is now withdrawn ("W"), while the other one is still active ("O").
  EXPECT_EQ(cell(QStringLiteral("ORDERS"), {{"ORDERNO", ownNo}}, QStringLiteral("STATUS")).toString(), "W");
  EXPECT_EQ(cell(QStringLiteral("ORDERS"), {{"ORDERNO", otherNo}}, QStringLiteral("STATUS")).toString(), "O");
  // The refusal uses the code for missing rights, not one for a bad order. The same order from
  // another user on the same account is taken, so the account itself is not blocked.
  EXPECT_EQ(send(QStringLiteral("ALPHA_TR1"), QStringLiteral("ORDER"), order("MB0001TA1")).code, kReplyNoRights);
  EXPECT_TRUE(send(QStringLiteral("ALPHA_RISK"), QStringLiteral("ORDER"), order("MB0001TA1")).ok);

  ASSERT_EQ(send(QStringLiteral("ALPHA_MGR"), QStringLiteral("USER_TRADE_UNSUSP"), {{"USERID", "ALPHA_TR1"}}).code,
            kReplyOk);
  // The session opened before the suspension is used again: trading resumes without a new login.
  EXPECT_TRUE(send(QStringLiteral("ALPHA_TR1"), QStringLiteral("ORDER"), order("MB0001TA1")).ok);
}

// Guards the collateral check: with enough cover nothing moves; with a negative planned position the account's
// active orders are withdrawn, another account's stay.
TEST_F(SimAdmin, CheckSingleLimitWithdrawsWhenShort)
{
  // One order for each of two firms, both resting at 90. The second is the control: it must
  // survive the check of the first firm's account.
  const Reply alpha = send(QStringLiteral("ALPHA_TR1"), QStringLiteral("ORDER"), order("MB0001TA1", "B", 90.0));
  const Reply beta = send(QStringLiteral("BETA_TR"), QStringLiteral("ORDER"), order("MB0002TA1", "B", 90.0));
  ASSERT_TRUE(alpha.ok && beta.ok);
  const QVariant alphaNo = alpha.params.value(QStringLiteral("ORDERNO"));
  // The first call finds enough cover and reports 0 orders withdrawn. Without this step the
  // withdrawal further down could not be put down to the changed position.
  EXPECT_EQ(send(QStringLiteral("ALPHA_MGR"), QStringLiteral("CHECK_SINGLE_LIMIT"), {{"BANKACCID", "MB0001BA1"}})
                .params.value(QStringLiteral("WITHDRAWN"))
                .toInt(),
            0);
  EXPECT_EQ(cell(QStringLiteral("ORDERS"), {{"ORDERNO", alphaNo}}, QStringLiteral("STATUS")).toString(), "O");

  // Writes the planned position straight into the table, past the trading rules. The key is firm,
  // currency, tag and settlement account; -1 is enough, as any negative amount counts as short.
  ASSERT_TRUE(
      server.setRowValues(QStringLiteral("POSITIONS"), {"MB0001", "RUB", "EQTV", "MB0001BA1"}, {{"PLANNEDPOS", -1.0}}));
  const Reply r = send(QStringLiteral("ALPHA_MGR"), QStringLiteral("CHECK_SINGLE_LIMIT"), {{"BANKACCID", "MB0001BA1"}});
  EXPECT_EQ(r.code, kReplyOk) << r.text.toStdString();
  // At least one, not exactly one, so the test does not depend on how many other orders the
  // account has in the book.
  EXPECT_GE(r.params.value(QStringLiteral("WITHDRAWN")).toInt(), 1);
  EXPECT_EQ(cell(QStringLiteral("ORDERS"), {{"ORDERNO", alphaNo}}, QStringLiteral("STATUS")).toString(), "W");
  // The other firm's order is still active, so the check stayed within the account it was given.
  EXPECT_EQ(
      cell(QStringLiteral("ORDERS"), {{"ORDERNO", beta.params.value("ORDERNO")}}, QStringLiteral("STATUS")).toString(),
      "O");
}

// Guards the password change: the next login takes the new password only, and no log keeps it.
TEST_F(SimAdmin, PasswordChangeRehashesAndIsMasked)
{
  // A server of its own, because this test reads received(), the record of transactions sent, and
  // sets a third option that the fixture's server leaves at its default. The fixture's send and as
  // work on the other server, so the calls go to this one directly.
  Server logged(tstest::demoMarket(), ServerOptions{false, nullptr, true});
  QString error;
  const SessionId admin = logged.login(QStringLiteral("ADMIN"), QStringLiteral("admin-demo"), &error);
  ASSERT_NE(admin, 0);
  const Reply r =
      logged.execute(admin, QStringLiteral("OPR_USER_PASSWORD"), {{"USERID", "ALPHA_TR2"}, {"PASSWORD", "n3w-Secret"}});
  ASSERT_EQ(r.code, kReplyOk) << r.text.toStdString();
  // The reply must not repeat the password either, since its text is shown to whoever sent the
  // transaction.
  EXPECT_FALSE(r.text.contains(QLatin1String("n3w-Secret")));
  // The old password gives session 0, a failed login, and the new one a real session. Checking
  // only the new one would miss a server that takes both.
  EXPECT_EQ(logged.login(QStringLiteral("ALPHA_TR2"), QStringLiteral("alpha_tr2-demo"), &error), 0);
  EXPECT_NE(logged.login(QStringLiteral("ALPHA_TR2"), QStringLiteral("n3w-Secret"), &error), 0);
  ASSERT_FALSE(logged.received().isEmpty());
  // The logins just above are not transactions, so the last entry is still the password change.
  // The mask has 8 characters for a password of 10, so it does not give away the length either,
  // and the other parameters stay readable.
  EXPECT_EQ(logged.received().last().params.value(QStringLiteral("PASSWORD")).toString(), QStringLiteral("********"));
  EXPECT_EQ(logged.received().last().params.value(QStringLiteral("USERID")).toString(), QStringLiteral("ALPHA_TR2"));
}

// Guards the log-off: the user's sessions end (the sink hears of it), other users' stay.
TEST_F(SimAdmin, LogoffEndsTheUsersSessions)
{
  // Both sessions are opened before the log-off, one to be ended and one to stay.
  const SessionId tr1 = as(QStringLiteral("ALPHA_TR1"));
  const SessionId tr2 = as(QStringLiteral("ALPHA_TR2"));
  QString told;
  // Captures the local text by reference; it is filled while the log-off below is carried out,
  // before the checks read it.
  server.setDisconnectSink(tr1, [&told](const QString& why) { told = why; });
  const Reply r = send(QStringLiteral("ALPHA_MGR"), QStringLiteral("USER_LOGOFF"), {{"USERID", "ALPHA_TR1"}});
  EXPECT_EQ(r.code, kReplyOk) << r.text.toStdString();
  EXPECT_FALSE(server.isConnected(tr1));
  // Only requires that some reason was passed on, not how it is worded.
  EXPECT_FALSE(told.isEmpty());
  EXPECT_TRUE(server.isConnected(tr2));
  // The old session id is used on purpose: it must be refused as not connected, and not come back
  // to life when something is sent on it.
  EXPECT_EQ(server.execute(tr1, QStringLiteral("ORDER"), order("MB0001TA1")).code, kReplyNotConnected);
}

// Guards the exchange's trade cancellation: both rows of the trade marked, every planned amount the trade moved
// back where it was; a trader may not send it, a trade cancelled already or unknown is refused.
TEST_F(SimAdmin, CancelTradeMarksBothRowsAndMovesHoldingsBack)
{
  // Writes every planned amount of both tables into one text, in row order, so that "back where it
  // was" is a single comparison. Two decimals hide the rounding noise that adding and subtracting
  // the same amount can leave in a double.
  auto planned = [&] {
    QStringList out;
    for (const char* t : {"POSITIONS", "RM_POSN"}) {
      const Table* table = server.table(QLatin1String(t));
      // The amount has a different column name in each table. The names are C strings, so they are
      // compared with strcmp; == would compare their addresses.
      const int f = table->desc().indexOf(QLatin1String(std::strcmp(t, "POSITIONS") == 0 ? "PLANNEDPOS" : "VALUE"));
      for (const Row& r : table->rows())
        out << QString::number(r.value(f).toDouble(), 'f', 2);
    }
    return out.join(QLatin1Char(','));
  };
  const QString before = planned();
  // Crosses the book's best offer: one trade.
  ASSERT_TRUE(send(QStringLiteral("ALPHA_TR1"), QStringLiteral("ORDER"), order("MB0001TA1", "B", 95.0)).ok);
  // The newest trade is taken to be the one with the highest number. The demo market may hold
  // trades already, so the first row would not do.
  qlonglong tradeNo = 0;
  const Table* trades = server.table(QStringLiteral("TRADES"));
  for (const Row& r : trades->rows())
    tradeNo = std::max(tradeNo, r.value(trades->desc().indexOf(QStringLiteral("TRADENO"))).toLongLong());
  ASSERT_GT(tradeNo, 1);
  // If the trade had moved nothing, the later check that the amounts are back would hold without
  // proving anything.
  ASSERT_NE(planned(), before) << "the trade moved the holdings";

  // The trader's attempt comes before the real cancellation, so the trade is still open to being
  // cancelled and only the sender's rights can explain the refusal.
  EXPECT_EQ(send(QStringLiteral("ALPHA_TR1"), QStringLiteral("OPR_CANCEL_TRADE"), {{"TRADENO", tradeNo}}).code,
            kReplyNoRights);
  const Reply r = send(QStringLiteral("ADMIN"), QStringLiteral("OPR_CANCEL_TRADE"), {{"TRADENO", tradeNo}});
  ASSERT_EQ(r.code, kReplyOk) << r.text.toStdString();
  // The buyer's and the seller's rows share one trade number and differ in BUYSELL; cancelling by
  // number must mark both.
  for (const char* side : {"B", "S"}) {
    SCOPED_TRACE(side);
    EXPECT_EQ(
        cell(QStringLiteral("TRADES"), {{"TRADENO", tradeNo}, {"BUYSELL", side}}, QStringLiteral("STATUS")).toString(),
        QStringLiteral("C"));
  }
  // Covers both parties, as the text takes in the rows of all firms.
  EXPECT_EQ(planned(), before);
  // A second cancellation is refused with a code of its own, so the amounts cannot be moved back
  // twice, while a number that was never used is reported as not found.
  EXPECT_EQ(send(QStringLiteral("ADMIN"), QStringLiteral("OPR_CANCEL_TRADE"), {{"TRADENO", tradeNo}}).code,
            kReplyRefused);
  EXPECT_EQ(send(QStringLiteral("ADMIN"), QStringLiteral("OPR_CANCEL_TRADE"), {{"TRADENO", 999999}}).code,
            kReplyNotFound);
}

namespace {

// The tables compared before and after a refused risk-parameter transaction. Some also stand in
// kAdminTables; a table that a new risk transaction writes has to be added here to be watched.
const char* const kRiskTables[] = {
    "RM_PRICERANGE_FIRM", "RM_TRDACC", "RM_TRDACC_PRICERANGE", "BANKACC", "RISK_BANKACC", "TRDACC", "FIRMS",
    "RISK_FIRMS"};

// The key of an individual risk parameter: firm, trading account (empty: the whole settlement account), asset.
QVariantMap RmKey(const char* firm, const char* account, const char* bank, const char* asset)
{
  // An empty account is sent as empty text rather than left out. With a settlement account it
  // selects the whole of that account; the settlement account may in turn be empty when a trading
  // account is given.
  return {{"FIRMID", firm}, {"TRDACCID", account}, {"BANKACCID", bank}, {"ASSET", asset}};
}

// Adds parameters to a copy, so the key passed in is unchanged. A name already present is replaced
// by the new value. It exists beside Merged because a braced list of plain names is shorter to
// write inside a case.
QVariantMap With(QVariantMap m, std::initializer_list<std::pair<const char*, QVariant>> more)
{
  for (const auto& [k, v] : more)
    m.insert(QLatin1String(k), v);
  return m;
}

// The same for parameters kept in a map of their own, such as the set of rates two cases share; on
// a clash the second map wins.
QVariantMap Merged(QVariantMap m, const QVariantMap& more)
{
  for (auto it = more.begin(); it != more.end(); ++it)
    m.insert(it.key(), it.value());
  return m;
}

// Adds a snapshot of the risk tables to the helpers of SimAdmin, on the ordinary demo market.
class SimRiskParams : public SimAdmin
{
protected:
  std::vector<QVector<Row>> riskSnapshot() const
  {
    // Works like snapshot() but over kRiskTables; a result of the one must not be compared with a
    // result of the other.
    std::vector<QVector<Row>> out;
    for (const char* t : kRiskTables)
      out.push_back(server.table(QLatin1String(t))->rows());
    return out;
  }
};

}  // namespace

// Guards what the risk-parameter transactions write: tomorrow's price-range coefficients at the trading-account
// or settlement-account level, the _TOM columns set and cleared, the spread with its status, the three market
// ranges (a range starts where the one before it ends), and the pre-funding and percent-risk flags.
TEST_F(SimRiskParams, HandlersWriteTheirRows)
{
  // Three pairs of rates and the two limits between them. Range 1 runs from 0 to 1000000, range 2
  // from there to 5000000, and range 3 from 5000000 on without an end. So LIMIT2 must turn up as
  // the LIMITBEGIN of range 3, and DISCOUNT_H2 = 9 as the DISCOUNT_H of range 2.
  const QVariantMap rates = {{"DISCOUNT_L1", 5},  {"DISCOUNT_H1", 6},  {"DISCOUNT_L2", 8},  {"DISCOUNT_H2", 9},
                             {"DISCOUNT_L3", 12}, {"DISCOUNT_H3", 13}, {"LIMIT1", 1000000}, {"LIMIT2", 5000000}};
  // As in the table of administration transactions, but with the sender too: managers act for
  // their own firm, ADMIN sets the exchange's coefficient and a firm's flag, and CLEARADMIN clears
  // the ranges of a firm it does not belong to. The clearing cases need something in the demo
  // market to clear.
  struct TCase
  {
    const char* user;
    const char* tx;
    QVariantMap params;
    const char* table;
    QVariantMap row;
    const char* column;
    QVariant value;
  } cases[] = {
      {"ALPHA_MGR",
       "SET_RM_PRICERANGE_FIRM",
       With(RmKey("MB0001", "MB0001TA1", "MB0001BA1", "USD"), {{"K_USER", 1.4}}),
       "RM_PRICERANGE_FIRM",
       {{"FIRMID", "MB0001"}, {"ACCOUNT", "MB0001TA1"}, {"ASSET", "USD"}},
       "K_USER_SET",
       1.4},
      {"ALPHA_MGR",
       "SET_RM_PRICERANGE_FIRM",
       With(RmKey("MB0001", "", "MB0001BA1", "EUR"), {{"K_USER", 1.1}}),
       "RM_PRICERANGE_FIRM",
       {{"FIRMID", "MB0001"}, {"ACCOUNT", ""}, {"ASSET", "EUR"}},
       "K_USER_SET",
       1.1},
      {"ADMIN",
       "SET_RM_PRICERANGE_FIRM",
       With(RmKey("MB0002", "MB0002TA1", "", "USD"), {{"K_EXCH", 0.9}}),
       "RM_PRICERANGE_FIRM",
       {{"FIRMID", "MB0002"}, {"ACCOUNT", "MB0002TA1"}, {"ASSET", "USD"}},
       "K_EXCH_SET",
       0.9},
      {"ALPHA_MGR",
       "SET_RM_COLLATERAL",
       With(RmKey("MB0001", "MB0001TA2", "MB0001BA1", "CNY"), {{"COLLATERAL", "N"}}),
       "RM_TRDACC",
       {{"ACCOUNT", "MB0001TA2"}, {"ASSET", "CNY"}},
       "COLLATERAL_TOM",
       "N"},
      {"ALPHA_MGR",
       "CLEAR_RM_COLLATERAL",
       RmKey("MB0001", "MB0001TA1", "MB0001BA1", "USD"),
       "RM_TRDACC",
       {{"ACCOUNT", "MB0001TA1"}, {"ASSET", "USD"}},
       "COLLATERAL_TOM",
       QString()},
      {"ALPHA_MGR",
       "SET_RM_COLLATERALPERCENT",
       With(RmKey("MB0001", "MB0001TA1", "MB0001BA1", "USD"), {{"COLLATERALPERCENT", 70}}),
       "RM_TRDACC",
       {{"ACCOUNT", "MB0001TA1"}, {"ASSET", "USD"}},
       "COLLATERALPERCENT_TOM",
       70.0},
      {"ALPHA_MGR",
       "SET_RM_PRODUCT_SPREAD",
       With(RmKey("MB0001", "MB0001TA2", "", "CNY"), {{"SPREAD", 0.4}}),
       "RM_TRDACC",
       {{"ACCOUNT", "MB0001TA2"}, {"ASSET", "CNY"}},
       "SPREAD_STATUS",
       "A"},
      {"ALPHA_MGR",
       "CLEAR_RM_PRODUCT_SPREAD",
       RmKey("MB0001", "MB0001TA1", "", "USD"),
       "RM_TRDACC",
       {{"ACCOUNT", "MB0001TA1"}, {"ASSET", "USD"}},
       "SPREAD_STATUS",
       "D"},
      {"ALPHA_MGR",
       "SET_RM_TRDACC_PRICERANGE",
       Merged(RmKey("MB0001", "MB0001TA1", "MB0001BA1", "USD"), rates),
       "RM_TRDACC_PRICERANGE",
       {{"ACCOUNT", "MB0001TA1"}, {"ASSET", "USD"}, {"NUM", 3}},
       "LIMITBEGIN",
       5000000.0},
      {"ALPHA_MGR",
       "SET_RM_TRDACC_PRICERANGE",
       Merged(RmKey("MB0001", "MB0001TA1", "MB0001BA1", "USD"), rates),
       "RM_TRDACC_PRICERANGE",
       {{"ACCOUNT", "MB0001TA1"}, {"ASSET", "USD"}, {"NUM", 2}},
       "DISCOUNT_H",
       9.0},
      {"CLEARADMIN",
       "CLEAR_RM_TRDACC_PRICERANGE",
       RmKey("MB0002", "MB0002TA1", "MB0002BA1", "USD"),
       "RM_TRDACC_PRICERANGE",
       {{"ACCOUNT", "MB0002TA1"}, {"ASSET", "USD"}, {"NUM", 1}},
       "STATUS",
       "D"},
      {"ALPHA_MGR",
       "SET_RM_CALC_PERCENT",
       {{"BANKACCID", "MB0001BA2"}, {"CALC_PERCENT", "N"}},
       "RISK_BANKACC",
       {{"BANKACCID", "MB0001BA2"}},
       "CALC_PERCENT",
       "N"},
      {"ALPHA_MGR",
       "SET_BANKACC_FULLCOVERED",
       {{"BANKACCID", "MB0001BA2"}, {"FULLCOVEREDBUY", "Y"}},
       "BANKACC",
       {{"BANKACCID", "MB0001BA2"}},
       "FULLCOVEREDBUY",
       "Y"},
      {"ALPHA_MGR",
       "SET_TRDACC_FULLCOVERED",
       {{"FIRMID", "MB0001"}, {"TRDACCID", "MB0001TA2"}, {"FULLCOVEREDSELL", "Y"}},
       "TRDACC",
       {{"TRDACCID", "MB0001TA2"}},
       "FULLCOVEREDSELL",
       "Y"},
      {"ADMIN",
       "OPR_SET_FIRM_FULLCOVERED",
       {{"FIRMID", "MB0002"}, {"FULLCOVEREDFLAG", "Y"}},
       "FIRMS",
       {{"FIRMID", "MB0002"}},
       "FULLCOVEREDFLAG",
       "Y"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.tx) + " as " + c.user);
    const Reply r = send(QLatin1String(c.user), QLatin1String(c.tx), c.params);
    // Fatal, because the checks after the loop read the ranges that its cases wrote.
    ASSERT_EQ(r.code, kReplyOk) << r.text.toStdString();
    const QVariant v = cell(QLatin1String(c.table), c.row, QLatin1String(c.column));
    // The type of the expected value picks the comparison: doubles as numbers within gtest's
    // tolerance, everything else as text. An expected empty text means a cell that was cleared in
    // a row that still exists, since a missing row would give "<no row>".
    if (c.value.typeId() == QMetaType::Double)
      EXPECT_DOUBLE_EQ(v.toDouble(), c.value.toDouble());
    else
      EXPECT_EQ(v.toString(), c.value.toString());
  }
  // The first range starts at nothing; the third has no end.
  EXPECT_EQ(
      cell("RM_TRDACC_PRICERANGE", {{"ACCOUNT", "MB0001TA1"}, {"ASSET", "USD"}, {"NUM", 1}}, "LIMITBEGIN").toDouble(),
      0.0);
  // A range without an end has a null, not 0 or a very large number. A missing row fails here as
  // well, because cell then returns a text, which is not null.
  EXPECT_TRUE(
      cell("RM_TRDACC_PRICERANGE", {{"ACCOUNT", "MB0001TA1"}, {"ASSET", "USD"}, {"NUM", 3}}, "LIMITEND").isNull());
}

// Guards the rights and the checks of the risk-parameter transactions: traders send none, a manager acts on the
// own firm only and never on the exchange's coefficient or a firm's flag, a bad rate, shrinking ranges, an unknown
// asset and a clear of nothing are refused; a refusal changes no row.
TEST_F(SimRiskParams, RefusalsChangeNothing)
{
  // The first group of cases fails on who sends, the rest on what is sent. Those of the second
  // kind come from the manager of the firm concerned, so that rights are not what stops them.
  struct TCase
  {
    const char* name;
    const char* user;
    const char* tx;
    QVariantMap params;
    int code;
  } cases[] = {
      {"trader", "ALPHA_TR1", "SET_RM_COLLATERAL", With(RmKey("MB0001", "MB0001TA1", "", "USD"), {{"COLLATERAL", "Y"}}),
       kReplyNoRights},
      {"another firm's account", "ALPHA_MGR", "SET_RM_COLLATERAL",
       With(RmKey("MB0002", "MB0002TA1", "", "USD"), {{"COLLATERAL", "Y"}}), kReplyNoRights},
      {"the exchange's coefficient", "ALPHA_MGR", "SET_RM_PRICERANGE_FIRM",
       With(RmKey("MB0001", "MB0001TA1", "", "USD"), {{"K_EXCH", 2.0}}), kReplyNoRights},
      {"a firm's flag",
       "ALPHA_MGR",
       "OPR_SET_FIRM_FULLCOVERED",
       {{"FIRMID", "MB0001"}, {"FULLCOVEREDFLAG", "Y"}},
       kReplyNoRights},
      {"another firm's trading account",
       "ALPHA_MGR",
       "SET_TRDACC_FULLCOVERED",
       {{"FIRMID", "MB0002"}, {"TRDACCID", "MB0002TA1"}, {"FULLCOVEREDSELL", "Y"}},
       kReplyNoRights},
      {"another firm's settlement account",
       "ALPHA_MGR",
       "SET_RM_CALC_PERCENT",
       {{"BANKACCID", "MB0002BA1"}, {"CALC_PERCENT", "N"}},
       kReplyNoRights},
      {"a rate over 100", "ALPHA_MGR", "SET_RM_COLLATERALPERCENT",
       With(RmKey("MB0001", "MB0001TA1", "", "USD"), {{"COLLATERALPERCENT", 150}}), kReplyBadParam},
      {"ranges that shrink", "ALPHA_MGR", "SET_RM_TRDACC_PRICERANGE",
       With(RmKey("MB0001", "MB0001TA1", "", "USD"), {{"LIMIT1", 5000},
                                                      {"LIMIT2", 1000},
                                                      {"DISCOUNT_L1", 1},
                                                      {"DISCOUNT_H1", 1},
                                                      {"DISCOUNT_L2", 1},
                                                      {"DISCOUNT_H2", 1},
                                                      {"DISCOUNT_L3", 1},
                                                      {"DISCOUNT_H3", 1}}),
       kReplyBadParam},
      {"a flag that is no letter",
       "ALPHA_MGR",
       "SET_BANKACC_FULLCOVERED",
       {{"BANKACCID", "MB0001BA1"}, {"FULLCOVEREDBUY", "X"}},
       kReplyBadParam},
      {"an unknown asset", "ALPHA_MGR", "SET_RM_COLLATERAL",
       With(RmKey("MB0001", "MB0001TA1", "", "NOSUCH"), {{"COLLATERAL", "Y"}}), kReplyNotFound},
      {"an account of another settlement account", "ALPHA_MGR", "SET_RM_COLLATERAL",
       With(RmKey("MB0001", "MB0001TA1", "MB0001BA2", "USD"), {{"COLLATERAL", "Y"}}), kReplyBadParam},
      {"a clear of nothing", "ALPHA_MGR", "CLEAR_RM_TRDACC_PRICERANGE", RmKey("MB0001", "MB0001TA2", "", "EUR"),
       kReplyNotFound},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The snapshot shows that a transaction with several values, such as the ranges with their
    // limits and rates, is checked as a whole before any row is written.
    const auto before = riskSnapshot();
    const Reply r = send(QLatin1String(c.user), QLatin1String(c.tx), c.params);
    // The code separates causes that look alike: an account that does not belong to the settlement
    // account is a bad parameter, while an unknown asset, or ranges that were never set, are not
    // found.
    EXPECT_EQ(r.code, c.code) << r.text.toStdString();
    EXPECT_TRUE(riskSnapshot() == before) << "a refused transaction changed rows";
  }
}

namespace {

// A reply text naming the transaction or one of its parameters by its code, as no user should read it.
QString NamedCode(const QString& text, const QString& tx, const QVariantMap& params)
{
  // Returns the first code found, so that a failing check prints the offending word; an empty
  // result means that none was found.
  if (text.contains(tx))
    return tx;
  // Only the names are looked for, not the values, so "Firm MB0003 suspended" passes. They must
  // match as whole words and in the same case: COLLATERAL is not found inside COLLATERALPERCENT,
  // and an ordinary lower-case word such as "spread" is no match for SPREAD.
  for (auto it = params.begin(); it != params.end(); ++it)
    if (text.contains(QRegularExpression(QStringLiteral("\\b%1\\b").arg(QRegularExpression::escape(it.key())))))
      return it.key();
  return QString();
}

}  // namespace

// Guards the words of the market's answers: a refusal for want of rights or of a rate naming the transaction or
// the field by its code ("Only an administrator may send OPR_SEC_SUSP", "COLLATERALPERCENT must be ..."), and a
// firm's suspension answered as a change of its permissions.
TEST_F(SimRiskParams, AnswersSayItInWords)
{
  // An empty text in a case means that the wording is left open and only the absence of codes is
  // checked. DISCOUNT_H1 = 101 must be answered as the rate for a price increase of range 1, so
  // the answer has to translate the field's number as well as its name.
  struct TCase
  {
    const char* name;
    const char* user;
    const char* tx;
    QVariantMap params;
    int code;
    const char* text;  // the whole answer where it is fixed
  } cases[] = {
      {"trader: an administrator's transaction",
       "ALPHA_TR1",
       "OPR_SEC_SUSP",
       {{"SECBOARD", "CETS"}, {"SECCODE", "USD000UTSTOM"}},
       kReplyNoRights,
       "Only the exchange's administrators may do this"},
      {"trader: a manager's transaction",
       "ALPHA_TR1",
       "USER_TRADE_SUSP",
       {{"USERID", "ALPHA_TR2"}},
       kReplyNoRights,
       ""},
      {"manager: another firm's account", "ALPHA_MGR", "SET_RM_COLLATERAL",
       With(RmKey("MB0002", "MB0002TA1", "", "USD"), {{"COLLATERAL", "Y"}}), kReplyNoRights, ""},
      {"manager: the exchange's coefficient", "ALPHA_MGR", "SET_RM_PRICERANGE_FIRM",
       With(RmKey("MB0001", "MB0001TA1", "", "USD"), {{"K_EXCH", 2.0}}), kReplyNoRights, ""},
      {"a rate over 100", "ALPHA_MGR", "SET_RM_COLLATERALPERCENT",
       With(RmKey("MB0001", "MB0001TA1", "", "USD"), {{"COLLATERALPERCENT", 150}}), kReplyBadParam,
       "The collateral rate must be from 0 to 100 %"},
      {"a risk rate over 100", "ALPHA_MGR", "SET_RM_TRDACC_PRICERANGE",
       With(RmKey("MB0001", "MB0001TA1", "", "USD"), {{"LIMIT1", 1000},
                                                      {"LIMIT2", 5000},
                                                      {"DISCOUNT_L1", 1},
                                                      {"DISCOUNT_H1", 101},
                                                      {"DISCOUNT_L2", 1},
                                                      {"DISCOUNT_H2", 1},
                                                      {"DISCOUNT_L3", 1},
                                                      {"DISCOUNT_H3", 1}}),
       kReplyBadParam, "The risk rate for a price increase of range 1 must be from 0 to 100 %"},
      {"ranges that shrink", "ALPHA_MGR", "SET_RM_TRDACC_PRICERANGE",
       With(RmKey("MB0001", "MB0001TA1", "", "USD"), {{"LIMIT1", 5000},
                                                      {"LIMIT2", 1000},
                                                      {"DISCOUNT_L1", 1},
                                                      {"DISCOUNT_H1", 1},
                                                      {"DISCOUNT_L2", 1},
                                                      {"DISCOUNT_H2", 1},
                                                      {"DISCOUNT_L3", 1},
                                                      {"DISCOUNT_H3", 1}}),
       kReplyBadParam, ""},
      {"a firm suspended", "ADMIN", "OPR_FIRM_SUSP", {{"FIRMID", "MB0003"}}, kReplyOk, "Firm MB0003 suspended"},
      {"a firm unsuspended", "ADMIN", "OPR_FIRM_UNSUSP", {{"FIRMID", "MB0003"}}, kReplyOk, "Firm MB0003 unsuspended"},
      {"a user suspended", "ADMIN", "OPR_USER_SUSP", {{"USERID", "ALPHA_TR2"}}, kReplyOk, "User ALPHA_TR2 suspended"},
      {"a flag neither yes nor no",
       "ALPHA_MGR",
       "SET_BANKACC_FULLCOVERED",
       {{"BANKACCID", "MB0001BA1"}, {"FULLCOVEREDBUY", "X"}},
       kReplyBadParam,
       ""},
      {"a required value not given", "ALPHA_MGR", "SET_RM_COLLATERALPERCENT", RmKey("MB0001", "MB0001TA1", "", "USD"),
       kReplyMissingParam, "The collateral rate is not given"},
      {"a coefficient below zero", "ADMIN", "SET_RM_PRICERANGE_FIRM",
       With(RmKey("MB0001", "MB0001TA1", "", "USD"), {{"K_EXCH", -1.0}}), kReplyBadParam,
       "The exchange's coefficient must be 0 or more"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Reply r = send(QLatin1String(c.user), QLatin1String(c.tx), c.params);
    EXPECT_EQ(r.code, c.code) << r.text.toStdString();
    // An empty answer names no code either and would pass the next check unnoticed.
    EXPECT_FALSE(r.text.isEmpty());
    // Looks only for parameters that were sent. A required one that was left out is not in the
    // map, so for that case it is the fixed text below that keeps its code out of the answer.
    EXPECT_EQ(NamedCode(r.text, QLatin1String(c.tx), c.params), QString()) << r.text.toStdString();
    // True when the case gives a text, as an empty C string starts with its terminating zero. The
    // answer must then match in full, not just contain the words.
    if (*c.text) {
      EXPECT_EQ(r.text, QString::fromUtf8(c.text));
    }
  }
}
