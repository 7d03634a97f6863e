#include "tsTestMarket.h"

#include "tradesim/tsPassword.h"

using namespace tradesim;
using tstest::SmallMarket;

// Guards against a refused login that tells an attacker whether the user id exists, or echoes the password.
TEST_F(SmallMarket, LoginRefusesUnknownUserAndWrongPasswordAlike)
{
  QString wrongPw, unknownUser;
  EXPECT_EQ(server.login(QStringLiteral("T1A"), QStringLiteral("guess-1"), &wrongPw), 0);
  EXPECT_EQ(server.login(QStringLiteral("NOBODY"), QStringLiteral("guess-1"), &unknownUser), 0);
  EXPECT_EQ(wrongPw, unknownUser);
  EXPECT_FALSE(wrongPw.contains(QLatin1String("guess-1")));
  EXPECT_FALSE(wrongPw.isEmpty());
  // The password of another user does not open this one.
  EXPECT_EQ(server.login(QStringLiteral("T1A"), QStringLiteral("t2-pass"), &wrongPw), 0);
}

// Guards against a good password being refused, or a session that does not know its user.
TEST_F(SmallMarket, LoginWithGoodPasswordOpensSessionOfThatUser)
{
  QString error;
  const SessionId s = server.login(QStringLiteral("T1A"), QStringLiteral("t1a-pass"), &error);
  ASSERT_NE(s, 0) << error.toStdString();
  EXPECT_TRUE(server.isConnected(s));
  EXPECT_EQ(server.sessionUser(s)->firm, QStringLiteral("MB0001"));
  server.logout(s);
  EXPECT_FALSE(server.isConnected(s));
  EXPECT_EQ(server.execute(s, QStringLiteral("WD_ORDERS"), {}).code, kReplyNotConnected);
}

// Guards against a blocked user getting in with a right password.
TEST_F(SmallMarket, BlockedUserIsRefused)
{
  QString error;
  EXPECT_EQ(server.login(QStringLiteral("OFF"), QStringLiteral("off-pass"), &error), 0);
  EXPECT_TRUE(error.contains(QLatin1String("blocked")));
}

// Guards against a hash that verifies any password, or a hash that is stored as the password.
TEST(Password, HashVerifiesOnlyItsPassword)
{
  const QByteArray h = hashPassword(QStringLiteral("Пароль-1"), HashStrength::Minimal);
  ASSERT_FALSE(h.isEmpty());
  EXPECT_FALSE(h.contains("Пароль-1"));
  EXPECT_TRUE(verifyPassword(QStringLiteral("Пароль-1"), QString::fromLatin1(h)));
  EXPECT_FALSE(verifyPassword(QStringLiteral("Пароль-2"), QString::fromLatin1(h)));
  EXPECT_FALSE(verifyPassword(QStringLiteral("Пароль-1"), QString()));
  EXPECT_FALSE(verifyPassword(QStringLiteral("Пароль-1"), QStringLiteral("not a hash")));
}
