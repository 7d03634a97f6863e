// Sponsored-access restrictions at the simulator: who may set them for which
// firm, which ids are checked, the rows each transaction writes, and the loads
// by owner.
#include "tsTestMarket.h"

using namespace tradesim;

namespace {

// Drives the simulator's restriction and partner transactions through an in-process server and
// checks both the reply and the rows left behind. The parameter maps built here do double duty: a
// test sends one as a transaction's parameters, then uses the same map as a filter to find the
// rows it wrote. Users are logged in on first use, and tables are read straight from the server,
// past any rights. Cases within one test share one server, so a later case sees what an earlier
// one wrote.
QVariantMap owner(const char* firm, const char* type, const char* id)
{
  return {{QStringLiteral("FIRMID"), QLatin1String(firm)},
          {QStringLiteral("SMALIMITSOWNERTYPE"), QLatin1String(type)},
          {QStringLiteral("USERID"), QLatin1String(id)}};
}

// Takes base by value, so a shared map such as sacl is never changed by a call. Since insert
// overwrites, a pair in more replaces a key that base already has; the partner test relies on this
// to turn RELTYPE "P" into "T".
QVariantMap with(QVariantMap base, std::initializer_list<std::pair<const char*, QVariant>> more)
{
  for (const auto& [k, v] : more)
    base.insert(QLatin1String(k), v);
  return base;
}

// googletest builds a new fixture object for each TEST_F, so a test starts from the demo market
// with no sessions, and nothing written by one test reaches another.
class SimSma : public ::testing::Test
{
protected:
  SimSma() : server(tstest::demoMarket(), ServerOptions{false}) {}
  SessionId as(const QString& user)
  {
    // Logs a user in once and reuses the session afterwards. A failed login is reported but does
    // not stop the test: the 0 is stored as well, so later calls for that user go out with session
    // 0 and are not tried again.
    if (!sessions.contains(user)) {
      QString error;
      const SessionId s = server.login(user, user.toLower() + QStringLiteral("-demo"), &error);
      EXPECT_NE(s, 0) << error.toStdString();
      sessions.insert(user, s);
    }
    return sessions.value(user);
  }
  Reply send(const QString& user, const char* tx, const QVariantMap& params)
  {
    return server.execute(as(user), QLatin1String(tx), params);
  }
  // The rows of a table whose fields hold the texts given.
  QVector<Row> rows(const char* table, const QVariantMap& match) const
  {
    QVector<Row> out;
    const Table* t = server.table(QLatin1String(table));
    for (const Row& r : t->rows()) {
      // A row starts as a match and drops out on the first differing field, so an empty filter
      // selects the whole table.
      bool all = true;
      // Both sides are compared as text, so the number 900 matches "900". A null cell gives empty
      // text and therefore matches a filter value of "" too; use field() where null and empty must
      // be told apart.
      for (auto it = match.begin(); it != match.end(); ++it)
        all = all && r.value(t->desc().indexOf(it.key())).toString() == it.value().toString();
      if (all)
        out << r;
    }
    return out;
  }
  // Reads one column of the first matching row, so the filter should name the full key. The two
  // markers keep a missing row, a null cell and an empty text apart in the expectations.
  QString field(const char* table, const QVariantMap& match, const char* name) const
  {
    const QVector<Row> r = rows(table, match);
    const Table* t = server.table(QLatin1String(table));
    if (r.isEmpty())
      return QStringLiteral("<no row>");
    const QVariant v = r.first().value(t->desc().indexOf(QLatin1String(name)));
    return v.isNull() ? QStringLiteral("<null>") : v.toString();
  }
  Server server;
  QHash<QString, SessionId> sessions;
};

}  // namespace

// In these cases 6 means the sender lacks the right and 7 that the owner does not belong to the
// firm given. The same owner can meet either: BETA_TR under MB0002 is done for ADMIN and refused
// with 6 for ALPHA_ADMIN, while under MB0001 even ADMIN gets 7.
TEST_F(SimSma, RightsByRoleAndAccessFlag)
{
  struct TCase
  {
    const char* user;
    const char* tx;
    const char* firm;
    const char* owner;
    int code;  // 0: done
  } cases[] = {
      {"ADMIN", "SET_U_LIMIT_PARAMS", "MB0001", "ALPHA_SACL", 0},
      {"ADMIN", "SET_U_LIMIT_PARAMS", "MB0002", "BETA_TR", 0},
      {"ALPHA_ADMIN", "SET_U_LIMIT_PARAMS", "MB0001", "ALPHA_SACL", 0},  // holds 0x8000000
      {"ALPHA_ADMIN", "SET_U_LIMIT_PARAMS", "MB0002", "BETA_TR", 6},     // not for another firm
      {"ALPHA_MGR", "SET_U_LIMIT_PARAMS", "MB0001", "ALPHA_SACL", 6},    // a manager without the flag
      {"ALPHA_SACL", "SET_U_LIMIT_PARAMS", "MB0001", "ALPHA_SACL", 6},   // the client itself
      {"ADMIN", "SET_U_LIMIT_PARAMS", "MB0001", "BETA_TR", 7},           // a user of another firm
      {"ADMIN", "OPR_USER_CLIENT_SET", "MB0001", "ALPHA_SACL", 0},
      {"ALPHA_ADMIN", "OPR_USER_CLIENT_SET", "MB0001", "ALPHA_SACL", 6},  // client codes: administrators only
  };
  for (const TCase& c : cases) {
    QVariantMap p = with(owner(c.firm, "U", c.owner), {{"RESTRICTIONON", "Y"}, {"TRATELIMIT", 7}});
    // The client transaction takes a client code and a status instead of the general switches, so
    // the map is built anew from the owner rather than added to; RESTRICTIONON and TRATELIMIT must
    // not go along.
    if (QLatin1String(c.tx) == QLatin1String("OPR_USER_CLIENT_SET"))
      p = with(owner(c.firm, "U", c.owner), {{"CLIENTCODE", "C00002"}, {"USERLIMITSTATUS", "A"}});
    const Reply r = send(QLatin1String(c.user), c.tx, p);
    // A done reply counts as 0 whatever code it carries, so the table needs only the codes of
    // refusals.
    EXPECT_EQ(r.ok ? 0 : r.code, c.code) << c.user << " " << c.tx << " " << c.firm << ": " << r.text.toStdString();
  }
  // Reads back what the second case wrote: the switches of an owner of type "U" are columns of
  // that user's own USERS row.
  EXPECT_EQ(field("USERS", {{QStringLiteral("USERID"), QStringLiteral("BETA_TR")}}, "TRATELIMIT"), QStringLiteral("7"));
}

TEST_F(SimSma, RowsAreUpsertedCheckedAndDeleted)
{
  // The restriction's key is the owner plus the ids in the call. Sending an existing key changes
  // the row and a new one adds a row, which is why the same map finds the result afterwards.
  const QVariantMap sacl = owner("MB0001", "U", "ALPHA_SACL");
  // An order limit for every security (empty code) updates the demo's row; a new code adds one.
  ASSERT_TRUE(
      send("ADMIN", "SET_U_ORDER_LIMIT", with(sacl, {{"SECCODE", ""}, {"USERLIMITSTATUS", "S"}, {"MAXQUANTITY", 900}}))
          .ok);
  // An empty SECCODE in the filter is a value to match, not a wildcard, so this finds the row for
  // every security and not the one for a single code.
  EXPECT_EQ(field("U_ORDER_LIMITS", with(sacl, {{"SECCODE", ""}}), "MAXQUANTITY"), QStringLiteral("900"));
  EXPECT_EQ(field("U_ORDER_LIMITS", with(sacl, {{"SECCODE", ""}}), "USERLIMITSTATUS"), QStringLiteral("S"));
  ASSERT_TRUE(send("ADMIN", "SET_U_ORDER_LIMIT",
                   with(sacl, {{"SECCODE", "CNYRUB_TOM"}, {"USERLIMITSTATUS", "A"}, {"MAXVALUE", 5.5}}))
                  .ok);
  // Only MAXVALUE was sent for the new row. The limit left out is stored as null, not as 0 and not
  // as the 900 of the row with the empty code.
  EXPECT_EQ(field("U_ORDER_LIMITS", with(sacl, {{"SECCODE", "CNYRUB_TOM"}}), "MAXQUANTITY"), QStringLiteral("<null>"));
  // Unknown ids are refused, nothing written.
  struct TBad
  {
    const char* tx;
    QVariantMap params;
    // 7 stands for an id that is unknown or belongs elsewhere, such as account MB0002TA1 under
    // firm MB0001; 5 for a value out of range, such as status "X" or MAXBUY -1; 4 for a required
    // id left empty. An empty SECCODE gives 4 for a hold limit, yet is a valid key for an order
    // limit.
    int code;
  } bad[] = {
      {"SET_U_ORDER_LIMIT", with(sacl, {{"SECCODE", "NOSUCHSEC"}, {"USERLIMITSTATUS", "A"}}), 7},
      {"SET_U_HOLD_LIMIT",
       with(sacl, {{"TRDACCID", "MB0002TA1"}, {"SECCODE", "USD000UTSTOM"}, {"USERLIMITSTATUS", "A"}}), 7},
      {"SET_U_HOLD_LIMIT", with(sacl, {{"TRDACCID", "MB0001TA1"}, {"SECCODE", ""}, {"USERLIMITSTATUS", "A"}}), 4},
      {"SET_U_POSN_LIMIT", with(sacl, {{"TRDACCID", "MB0001TA1"}, {"CURRCODE", "XXX"}, {"USERLIMITSTATUS", "A"}}), 7},
      {"SET_U_TRDACC_BOARD_RESTR",
       with(sacl, {{"TRDACCID", "MB0001TA1"}, {"SECBOARD", "ZZZZ"}, {"USERLIMITSTATUS", "A"}}), 7},
      {"OPR_USER_CLIENT_SET", with(sacl, {{"CLIENTCODE", "B00001"}, {"USERLIMITSTATUS", "A"}}), 7},  // Beta's client
      {"SET_U_POSN_LIMIT", with(sacl, {{"TRDACCID", "MB0001TA1"}, {"CURRCODE", "USD"}, {"USERLIMITSTATUS", "X"}}), 5},
      {"SET_U_POSN_LIMIT",
       with(sacl, {{"TRDACCID", "MB0001TA1"}, {"CURRCODE", "USD"}, {"USERLIMITSTATUS", "A"}, {"MAXBUY", -1}}), 5},
      {"SET_U_ORDER_LIMIT", with(owner("MB0001", "G", "NOGROUP"), {{"SECCODE", ""}, {"USERLIMITSTATUS", "A"}}), 7},
  };
  // Counted after the two good calls, so the row added for CNYRUB_TOM is already in it; a refused
  // order limit that still wrote a row would raise the count.
  const int orderRows = server.table(QStringLiteral("U_ORDER_LIMITS"))->size();
  for (const TBad& b : bad) {
    const Reply r = send("ADMIN", b.tx, b.params);
    EXPECT_FALSE(r.ok) << b.tx;
    EXPECT_EQ(r.code, b.code) << b.tx << ": " << r.text.toStdString();
  }
  EXPECT_EQ(server.table(QStringLiteral("U_ORDER_LIMITS"))->size(), orderRows);
  // The text has to name the offending id, since code 7 alone does not say which of the parameters
  // was not found.
  EXPECT_EQ(send("ADMIN", "SET_U_ORDER_LIMIT", with(sacl, {{"SECCODE", "NOSUCHSEC"}, {"USERLIMITSTATUS", "A"}})).text,
            QStringLiteral("Security NOSUCHSEC not found"));
  // 'D' deletes.
  ASSERT_TRUE(send("ADMIN", "SET_U_ORDER_LIMIT", with(sacl, {{"SECCODE", "CNYRUB_TOM"}, {"USERLIMITSTATUS", "D"}})).ok);
  // Status "D" is an instruction and not a stored value: the row with that key goes, instead of
  // staying with "D" in it.
  EXPECT_TRUE(rows("U_ORDER_LIMITS", with(sacl, {{"SECCODE", "CNYRUB_TOM"}})).isEmpty());
  // A group's row.
  ASSERT_TRUE(send("ALPHA_ADMIN", "SET_U_TRDACC_BOARD_RESTR",
                   with(owner("MB0001", "G", "SACLGRP"),
                        {{"TRDACCID", "MB0001TA2"}, {"SECBOARD", "CNGD"}, {"USERLIMITSTATUS", "A"}}))
                  .ok);
  // A group is passed in the same USERID parameter as a user, and only the owner type "G" tells
  // them apart. The firm's own administrator may set it, as for a user.
  EXPECT_EQ(rows("U_TRDACC_BOARD_RESTR", owner("MB0001", "G", "SACLGRP")).size(), 1);
}

TEST_F(SimSma, ListsAreReplacedWholeWithTheOwnersMode)
{
  const QVariantMap sacl = owner("MB0001", "U", "ALPHA_SACL");
  // Fixes the starting point: the owner has two rows before, and the replacement below has two as
  // well.
  ASSERT_EQ(rows("U_SEC_ACCESS", sacl).size(), 2);
  // Two securities as a black list: the white rows go, the mode follows.
  ASSERT_TRUE(send("ADMIN", "SET_U_SEC_ACCESS",
                   with(sacl, {{"SETMODE", "B"},
                               {"SECBOARD", QVariantList{"CETS", "CNGD"}},
                               {"SECCODE", QVariantList{"CNYRUB_TOM", "CNYRUB_TOM"}}}))
                  .ok);
  // The total alone would also be 2 if nothing had happened. Together with the next check, which
  // finds two rows of type "B", it proves that no white row is left. The two lists are read in
  // pairs, CETS with CNYRUB_TOM and CNGD with CNYRUB_TOM, so the repeated code makes two different
  // rows.
  const QVector<Row> now = rows("U_SEC_ACCESS", sacl);
  EXPECT_EQ(now.size(), 2);
  EXPECT_EQ(rows("U_SEC_ACCESS", with(sacl, {{"UACCESSLISTTYPE", "B"}})).size(), 2);
  EXPECT_EQ(field("USERS", {{QStringLiteral("USERID"), QStringLiteral("ALPHA_SACL")}}, "SECACCESSTYPE"),
            QStringLiteral("B"));
  // Lists of different lengths and unknown boards are refused, the list kept.
  EXPECT_EQ(
      send("ADMIN", "SET_U_SEC_ACCESS",
           with(sacl, {{"SETMODE", "W"}, {"SECBOARD", QVariantList{"CETS"}}, {"SECCODE", QVariantList{"A", "B"}}}))
          .code,
      5);
  EXPECT_EQ(
      send("ADMIN", "SET_U_BOARD_ACCESS", with(sacl, {{"SETMODE", "W"}, {"SECBOARD", QVariantList{"ZZZZ"}}})).code, 7);
  // The boards must be checked before the old rows are dropped; otherwise the refused call above
  // would leave the owner with an empty list.
  EXPECT_EQ(rows("U_BOARD_ACCESS", sacl).size(), 2);
  // Switched off: no rows, mode 'D'; the group's list is another owner's and stays.
  ASSERT_TRUE(send("ADMIN", "SET_U_BOARD_ACCESS", with(sacl, {{"SETMODE", "D"}})).ok);
  EXPECT_TRUE(rows("U_BOARD_ACCESS", sacl).isEmpty());
  EXPECT_EQ(rows("U_BOARD_ACCESS", owner("MB0001", "G", "SACLGRP")).size(), 1);
  EXPECT_EQ(field("USERS", {{QStringLiteral("USERID"), QStringLiteral("ALPHA_SACL")}}, "BOARDACCESSTYPE"),
            QStringLiteral("D"));
  // The group's general switches go to USERGROUPS.
  ASSERT_TRUE(send("ADMIN", "SET_U_LIMIT_PARAMS", with(owner("MB0001", "G", "SACLGRP"), {{"RESTRICTIONON", "N"}})).ok);
  EXPECT_EQ(field("USERGROUPS", {{QStringLiteral("USERGROUP"), QStringLiteral("SACLGRP")}}, "RESTRICTIONON"),
            QStringLiteral("N"));
  // The call named RESTRICTIONON alone, so the group's other switch still reads null.
  EXPECT_EQ(field("USERGROUPS", {{QStringLiteral("USERGROUP"), QStringLiteral("SACLGRP")}}, "TRATELIMIT"),
            QStringLiteral("<null>"));
}

TEST_F(SimSma, LoadsByOwnerAnswerThatOwnersRowsOnly)
{
  struct TCase
  {
    const char* user;
    const char* table;
    QVariantMap params;
    // These are counts of the demo market's own rows, as nothing is written in this test; a change
    // to the demo data has to be followed here. UACCESSLISTTYPE narrows the load further: the same
    // owner gives 2 rows for "W" and 0 for "B".
    int rows;
  } cases[] = {
      {"ADMIN", "U_ORDER_LIMITS", owner("MB0001", "U", "ALPHA_SACL"), 3},
      {"ADMIN", "U_ORDER_LIMITS", owner("MB0001", "G", "SACLGRP"), 1},
      {"ADMIN", "U_ORDER_LIMITS", owner("MB0002", "U", "BETA_TR"), 0},  // an owner without rows: none, still done
      {"ADMIN", "U_BOARD_ACCESS", with(owner("MB0001", "U", "ALPHA_SACL"), {{"UACCESSLISTTYPE", "W"}}), 2},
      {"ADMIN", "U_BOARD_ACCESS", with(owner("MB0001", "U", "ALPHA_SACL"), {{"UACCESSLISTTYPE", "B"}}), 0},
      {"ALPHA_SACL", "U_POSN_LIMITS", owner("MB0001", "U", "ALPHA_SACL"), 2},
      {"BETA_TR", "U_POSN_LIMITS", owner("MB0001", "U", "ALPHA_SACL"), 0},  // another firm's rows are not seen
  };
  for (const TCase& c : cases) {
    const LoadResult r = server.loadTable(as(QLatin1String(c.user)), QLatin1String(c.table), c.params);
    // The load has to succeed in each case, also with 0 rows. Another firm's user is thus answered
    // with an empty result and not with a refusal.
    EXPECT_TRUE(r.ok) << c.table;
    EXPECT_EQ(r.rows.size(), c.rows) << c.user << " " << c.table;
  }
}

// Guards the partner transactions: a firm's partners are its own to choose, whoever else sends them (another
// firm's user, the exchange's administrator) is refused and the rows stay; the partner, board and type are
// checked; a relation set is active, one removed ended, and an ended one cannot be removed again.
TEST_F(SimSma, PartnersAreTheOwnFirmsAlone)
{
  // The partner is read as UTF-8 because one case uses a Cyrillic id, which Latin-1 would turn
  // into other characters. RELTYPE is "P" unless more overrides it.
  const auto rel = [](const char* firm, const char* cp, const char* board,
                      std::initializer_list<std::pair<const char*, QVariant>> more = {}) {
    return with({{QStringLiteral("FIRMID"), QLatin1String(firm)},
                 {QStringLiteral("CPFIRMID"), QString::fromUtf8(cp)},
                 {QStringLiteral("BOARDID"), QLatin1String(board)},
                 {QStringLiteral("RELTYPE"), QStringLiteral("P")}},
                more);
  };
  // The partner sent as CPFIRMID is stored under MAINFIRMID. Firm and board are fixed here, so the
  // case with board XXXX still looks at the relation on CNGD and must find none.
  const auto status = [&](const char* cp) {
    return field("FIRM_RELATIONS",
                 {{QStringLiteral("FIRMID"), QStringLiteral("MB0001")},
                  {QStringLiteral("MAINFIRMID"), QString::fromUtf8(cp)},
                  {QStringLiteral("BOARDID"), QStringLiteral("CNGD")}},
                 "STATUS");
  };
  struct TCase
  {
    const char* user;
    const char* tx;
    QVariantMap params;
    int code;
    const char* cp;      // the relation looked at afterwards (Alpha's, on CNGD)
    const char* status;  // its STATUS then
  };
  // The order matters, as the cases build on each other. EX0000000000 has no row until ALPHA_MGR's
  // valid call makes it "A". MB0002 starts at "A", stays so through the foreign attempt, goes to
  // "D", is refused a second removal, and returns to "A" when set again. A removed relation keeps
  // its row with STATUS "D".
  const TCase cases[] = {
      {"BETA_TR", "SET_FIRMRELATION", rel("MB0001", "EX0000000000", "CNGD"), kReplyNoRights, "EX0000000000",
       "<no row>"},
      {"ADMIN", "SET_FIRMRELATION", rel("MB0001", "EX0000000000", "CNGD"), kReplyNoRights, "EX0000000000", "<no row>"},
      {"ALPHA_MGR", "SET_FIRMRELATION", rel("MB0001", "*ЦБ", "CNGD"), kReplyNotFound, "*ЦБ", "<no row>"},
      {"ALPHA_MGR", "SET_FIRMRELATION", rel("MB0001", "MB0001", "CNGD"), kReplyNotFound, "MB0001", "<no row>"},
      {"ALPHA_MGR", "SET_FIRMRELATION", rel("MB0001", "NOSUCHFIRM", "CNGD"), kReplyNotFound, "NOSUCHFIRM", "<no row>"},
      {"ALPHA_MGR", "SET_FIRMRELATION", rel("MB0001", "EX0000000000", "XXXX"), kReplyNotFound, "EX0000000000",
       "<no row>"},
      {"ALPHA_MGR", "SET_FIRMRELATION", rel("MB0001", "EX0000000000", "CNGD", {{"RELTYPE", QStringLiteral("T")}}),
       kReplyBadParam, "EX0000000000", "<no row>"},
      {"ALPHA_MGR", "SET_FIRMRELATION", rel("MB0001", "EX0000000000", "CNGD"), kReplyOk, "EX0000000000", "A"},
      {"BETA_TR", "DEL_FIRMRELATION", rel("MB0001", "MB0002", "CNGD"), kReplyNoRights, "MB0002", "A"},
      {"ALPHA_MGR", "DEL_FIRMRELATION", rel("MB0001", "MB0002", "CNGD"), kReplyOk, "MB0002", "D"},
      {"ALPHA_MGR", "DEL_FIRMRELATION", rel("MB0001", "MB0002", "CNGD"), kReplyNotFound, "MB0002", "D"},
      {"ALPHA_MGR", "SET_FIRMRELATION", rel("MB0001", "MB0002", "CNGD"), kReplyOk, "MB0002", "A"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.user) + " " + c.tx + " " + c.cp + " " +
                 c.params.value(QStringLiteral("BOARDID")).toString().toStdString());
    const Reply r = send(QLatin1String(c.user), c.tx, c.params);
    EXPECT_EQ(r.code, c.code) << r.text.toStdString();
    // Success and refusal alike must carry a text for the user.
    EXPECT_FALSE(r.text.isEmpty());
    // Read after each case, so a refused call is also shown to have left the relation as it was.
    EXPECT_EQ(status(c.cp), QLatin1String(c.status));
  }
}
