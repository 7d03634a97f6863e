// What the trading system checks at a login besides the password, as the terminal's client meets it on either
// transport: the user's address ranges and a password change asked for.
#include "krTestPrint.h"
#include "krTestSession.h"
#include "krTestTerminal.h"

#include "krConsts.h"
#include "krPasswordChangeDialog.h"

#include "tradesim/tsServer.h"
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

QString DemoPassword(const QString& user) { return user.toLower() + QStringLiteral("-demo"); }

class LoginRulesTest : public ::testing::TestWithParam<QString>
{
protected:
  LoginRulesTest() : market(QStringLiteral("demo.xml"))
  {
    if (GetParam() == kConnKindNetwork)
      market.Serve();
  }
  // An administrator's transaction, straight to the trading system.
  bool Admin(const QString& user, const QString& tx, const QVariantMap& params)
  {
    QString error;
    const tradesim::SessionId s = market.Server().login(user, DemoPassword(user), &error);
    const bool ok = s && market.Server().execute(s, tx, params).ok;
    market.Server().logout(s);
    return ok;
  }
  // A connection of the user by the terminal's client: up or not, and the text of a refusal.
  bool Connects(const QString& user, const QString& password, QString* refusal)
  {
    TTestSession s(market);
    s.Manager().SetConnectParam(kConnUser, user);
    s.Manager().SetConnectParam(kConnPassword, password);
    s.Manager().Connect([&](QObject*, TVexalJob* j) {
      if (!j->Success())
        *refusal = j->ResultText();
    });
    EXPECT_TRUE(s.Settle());
    return s.Manager().GetState() == csConnected;
  }
  TTestMarket market;
};

}  // namespace

// Guards the address ranges at a real login: ALPHA_TR1 logs in from this machine through its range for it, is refused
// once that range is gone (the transport states the address: loopback, embedded or not), and logs in again once it is
// back.
TEST_P(LoginRulesTest, AddressRangesOfTheMachineItself)
{
  const QString user = QStringLiteral("ALPHA_TR1");
  const QVariantMap range{{"USERID", user}, {"IPADDRFROM", "127.0.0.1"}, {"IPADDRTO", "127.255.255.255"}};
  QString refusal;
  EXPECT_TRUE(Connects(user, DemoPassword(user), &refusal)) << refusal.toStdString();
  ASSERT_TRUE(Admin(QStringLiteral("ADMIN"), QStringLiteral("OPR_DEL_IPADDR"), range));
  EXPECT_FALSE(Connects(user, DemoPassword(user), &refusal));
  EXPECT_EQ(refusal, "User ALPHA_TR1 may not log in from address 127.0.0.1");
  ASSERT_TRUE(Admin(QStringLiteral("ADMIN"), QStringLiteral("OPR_ADD_IPADDR"), range));
  EXPECT_TRUE(Connects(user, DemoPassword(user), &refusal)) << refusal.toStdString();
}

// Guards the forced password change at a real login: refused with the trading system's text until a new password
// is set, then the new one opens.
TEST_P(LoginRulesTest, ForcedPasswordChangeRefusesTheOldLogin)
{
  const QString user = QStringLiteral("BETA_TR");
  QString refusal;
  EXPECT_TRUE(Connects(user, DemoPassword(user), &refusal)) << refusal.toStdString();
  ASSERT_TRUE(Admin(QStringLiteral("BETA_MGR"), QStringLiteral("FORCE_USER_CHANGE_PASSWORD"), {{"USERID", user}}));
  EXPECT_FALSE(Connects(user, DemoPassword(user), &refusal));
  EXPECT_TRUE(refusal.startsWith(tradesim::Server::passwordChangeRefusal())) << refusal.toStdString();
  tradesim::Server::LoginRequest change;
  change.newPassword = QStringLiteral("beta's new one");
  QString error;
  ASSERT_NE(market.Server().login(user, DemoPassword(user), &error, change), 0) << error.toStdString();
  EXPECT_TRUE(Connects(user, QStringLiteral("beta's new one"), &refusal)) << refusal.toStdString();
}

// Guards the terminal's login when the trading system asks for a new password: the user is told why and offered the
// change (OK only once both edits agree), the login goes again with the new password, which opens from then on; a
// change the user cancels leaves the refusal shown.
TEST(LoginPasswordChange, TerminalOffersTheChangeAndLogsInWithIt)
{
  TTestTerminal t(QStringLiteral("demo.xml"));
  const QString user = QStringLiteral("BETA_TR");
  QString error;
  tradesim::Server& server = t.Market().Server();
  const tradesim::SessionId mgr =
      server.login(QStringLiteral("BETA_MGR"), DemoPassword(QStringLiteral("BETA_MGR")), &error);
  ASSERT_TRUE(server.execute(mgr, QStringLiteral("FORCE_USER_CHANGE_PASSWORD"), {{"USERID", user}}).ok);

  // Cancelled: the refusal is shown, nothing changes.
  QStringList offered;
  t.Window().OnModalDialog = [&](QDialog* d) {
    offered << QString::fromLatin1(d->metaObject()->className());
    return int(QDialog::Rejected);
  };
  t.Prompts().Answer(mrOk);
  EXPECT_FALSE(t.Connect(user, DemoPassword(user)));
  EXPECT_EQ(offered.join(','), "TdlgNewPassword");
  EXPECT_FALSE(t.Prompts().Prompts().isEmpty()) << "the refusal shown";

  const int prompts = int(t.Prompts().Prompts().size());
  QString reason;
  t.Window().OnModalDialog = [&](QDialog* d) {
    auto* dlg = qobject_cast<TdlgNewPassword*>(d);
    if (!dlg)
      return int(QDialog::Rejected);
    reason = dlg->Reason();
    dlg->PasswordEdit()->setText(QStringLiteral("beta's new one"));
    dlg->RepeatEdit()->setText(QStringLiteral("beta's new on"));
    EXPECT_FALSE(dlg->OkButton()->isEnabled()) << "the two differ";
    dlg->RepeatEdit()->setText(QStringLiteral("beta's new one"));
    EXPECT_TRUE(dlg->OkButton()->isEnabled());
    return int(QDialog::Accepted);
  };
  EXPECT_TRUE(t.Connect(user, DemoPassword(user)));
  EXPECT_TRUE(reason.startsWith(tradesim::Server::passwordChangeRefusal())) << reason.toStdString();
  EXPECT_EQ(int(t.Prompts().Prompts().size()), prompts) << "no refusal shown";
  EXPECT_FALSE(server.login(user, DemoPassword(user), &error)) << "the old password is gone";
  EXPECT_TRUE(server.login(user, QStringLiteral("beta's new one"), &error)) << error.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Transports, LoginRulesTest, ::testing::ValuesIn(TestTransportKinds()),
                         [](const ::testing::TestParamInfo<QString>& i) { return TestTransportName(i.param); });
