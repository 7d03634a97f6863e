#include "tsTestMarket.h"

using namespace tradesim;

namespace {

class Messages : public tstest::DemoMarket
{
protected:
  Reply send(SessionId s, const QVariantMap& params)
  {
    return server.execute(s, QStringLiteral("MESSAGE_SEND"), params);
  }
  // The message texts a user's load of the messages answers, sorted.
  QStringList seen(const QString& user)
  {
    const LoadResult r = server.loadTable(login(user), QStringLiteral("BCMESSAGES"), {});
    EXPECT_TRUE(r.ok) << r.text.toStdString();
    const int f = server.table("BCMESSAGES")->desc().indexOf(QStringLiteral("MSGTEXT"));
    QStringList out;
    for (const Row& row : r.rows)
      out << row.value(f).toString();
    out.sort();
    return out;
  }
};

// Guards who may write to whom: a trader names a firm or a user (the user's firm is the recipient), the staff may
// also write to every firm; a refused message adds no row.
TEST_F(Messages, SenderAndRecipientRules)
{
  struct
  {
    const char* name;
    const char* sender;
    QVariantMap params;
    int code;  // 0: sent
  } cases[] = {
      {"a trader to a firm", "ALPHA_TR1", {{"FIRMIDTO", "MB0002"}, {"MSGTEXT", "to beta"}}, 0},
      {"a trader to a user", "BETA_TR", {{"USERIDTO", "ALPHA_TR2"}, {"MSGTEXT", "to alpha 2"}}, 0},
      {"the staff to all", "MAKLER", {{"MSGTEXT", "to all"}}, 0},
      {"the central bank to all", "CB_INSPECTOR", {{"EXCHANGE", "MX"}, {"MSGTEXT", "exchange-wide"}}, 0},
      {"a trader to all", "ALPHA_TR1", {{"MSGTEXT", "x"}}, kReplyNoRights},
      {"an investor", "BETA_INV", {{"FIRMIDTO", "MB0001"}, {"MSGTEXT", "x"}}, kReplyNoRights},
      {"an unknown firm", "ALPHA_TR1", {{"FIRMIDTO", "NOSUCH"}, {"MSGTEXT", "x"}}, kReplyNotFound},
      {"an unknown user", "ALPHA_TR1", {{"USERIDTO", "NOSUCH"}, {"MSGTEXT", "x"}}, kReplyNotFound},
      {"a user of another firm than named",
       "ALPHA_TR1",
       {{"FIRMIDTO", "MB0003"}, {"USERIDTO", "BETA_TR"}, {"MSGTEXT", "x"}},
       kReplyNotFound},
      {"an unknown exchange", "MAKLER", {{"EXCHANGE", "ZZ"}, {"MSGTEXT", "x"}}, kReplyNotFound},
      {"no text", "ALPHA_TR1", {{"FIRMIDTO", "MB0002"}}, kReplyMissingParam},
      {"blank text", "ALPHA_TR1", {{"FIRMIDTO", "MB0002"}, {"MSGTEXT", "   "}}, kReplyMissingParam},
      {"text past 250",
       "ALPHA_TR1",
       {{"FIRMIDTO", "MB0002"}, {"MSGTEXT", QString(251, QLatin1Char('a'))}},
       kReplyBadParam},
  };
  int sent = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Reply r = send(login(QLatin1String(c.sender)), c.params);
    EXPECT_EQ(r.ok, c.code == 0) << r.text.toStdString();
    if (c.code != 0)
      EXPECT_EQ(r.code, c.code) << r.text.toStdString();
    else
      ++sent;
    EXPECT_EQ(server.table("BCMESSAGES")->size(), sent);
  }
}

// Guards the rows each firm reads: its own messages, those to it or one of its users, and those to all; the staff
// read every message. The stored row names the sender, its firm and the recipient's firm.
TEST_F(Messages, EachFirmReadsItsOwnAndAddressedMessages)
{
  ASSERT_TRUE(send(login("ALPHA_TR1"), {{"FIRMIDTO", "MB0002"}, {"MSGTEXT", "alpha to beta"}}).ok);
  ASSERT_TRUE(send(login("BETA_TR"), {{"USERIDTO", "GAMMA_MGR"}, {"MSGTEXT", "beta to gamma"}}).ok);
  ASSERT_TRUE(send(login("MAKLER"), {{"MSGTEXT", "  staff to all  "}}).ok);
  const struct
  {
    const char* user;
    QStringList texts;
  } cases[] = {
      {"ALPHA_TR2", {"  staff to all  ", "alpha to beta"}},
      {"BETA_MGR", {"  staff to all  ", "alpha to beta", "beta to gamma"}},
      {"GAMMA_MGR", {"  staff to all  ", "beta to gamma"}},
      {"ADMIN", {"  staff to all  ", "alpha to beta", "beta to gamma"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user);
    EXPECT_EQ(seen(QLatin1String(c.user)), c.texts);
  }
  const Table* t = server.table("BCMESSAGES");
  const int row = t->find({QStringLiteral("2")});
  ASSERT_GE(row, 0);
  EXPECT_EQ(t->value(row, "FROMUSER").toString(), "BETA_TR");
  EXPECT_EQ(t->value(row, "FROMFIRM").toString(), "MB0002");
  EXPECT_EQ(t->value(row, "TOUSER").toString(), "GAMMA_MGR");
  EXPECT_EQ(t->value(row, "TOFIRM").toString(), "MB0003");
  EXPECT_EQ(t->value(row, "MSGTIME").toTime(), server.systemDateTime().time());
}

}  // namespace
