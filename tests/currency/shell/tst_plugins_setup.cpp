#include "cuPlugins.h"
#include "krCmdLine.h"
#include "krSettingsConnections.h"
#include "krTestPrint.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The switch is found only as a whole word after a minus or slash, in any case.
TEST(WplSwitch, WrittenWithMinusOrSlashInAnyCase)
{
  struct
  {
    QStringList Line;
    bool Flag;
  } cases[] = {
      {{"vexal", "-WPLCA"}, false},
      {{"vexal", "/wplca"}, false},
      {{"vexal"}, true},
      {{"vexal", "-WPLCAX"}, true},
      {{"vexal", "WPLCA"}, true},
      {{"-WPLCA"}, true},  // argument 0 is the program
      {{"vexal", "--title", "x", "-wPlCa"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Line.join(QLatin1Char(' ')).toStdString());
    EXPECT_EQ(TWPLFeatureFlag::FlagOf(c.Line), c.Flag);
  }
}

// The known packages, in the order the terminal loads them.
TEST(CxPluginManager, KnowsItsPackagesInOrder)
{
  TCxPluginManager m;
  m.SetPluginFolder(QStringLiteral("/nonexistent"));
  m.Prepare();
  EXPECT_EQ(m.KnownPlugins().join(QLatin1Char(' ')).toStdString(),
            "libkrRFS.so libkrAlgo.so libkrWpl.so libkrYrbA.so libkrChat.so");
}

class CxPluginSetup : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(fDir.isValid());
    TCxPluginManager::CredentialsFile() = fDir.filePath(QStringLiteral("plugin-credentials.xml"));
    fTest = TestVersionTerminal();
    for (const char* n : {"WPLPlugin", "YRBPlugin", "ChatPlugin"})
      fManager.Register(new TPlugin(&fManager, QString::fromLatin1(n)));
  }
  void TearDown() override
  {
    TCxPluginManager::CredentialsFile().clear();
    SetTestVersionTerminal(fTest);
  }
  void Write(const QByteArray& xml,
             QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner)
  {
    QFile f(TCxPluginManager::CredentialsFile());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(xml);
    f.close();
    ASSERT_TRUE(f.setPermissions(permissions));
  }
  TPlugin* Plugin(const char* name) { return fManager.FindPlugin(QString::fromLatin1(name)); }
  // The text braced, as the plug-in reads it.
  static QJsonObject Parsed(const QString& text)
  {
    QJsonParseError error{};
    const QJsonDocument d = QJsonDocument::fromJson(("{" + text + "}").toUtf8(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text.toStdString();
    return d.object();
  }

  QTemporaryDir fDir;
  TCxPluginManager fManager;
  bool fTest = false;
};

const QByteArray kCredentials = R"(<credentials>
  <credential plugin="WPLPlugin" switch="none" build="production" clientid="prod-id" clientsecret="se&quot;c\ret"/>
  <credential plugin="WPLPlugin" switch="none" build="test" clientid="test-id" clientsecret="test-secret"/>
  <credential plugin="WPLPlugin" switch="WPLCA" build="production" clientid="guid-id" clientsecret="guid-secret"/>
  <credential plugin="ChatPlugin" switch="none" build="production" clientid="chat-id" clientsecret="chat-secret"/>
</credentials>)";

// Each build takes its own entry, a quote or backslash in a value keeps the
// text valid JSON, and the statistics plug-in always gets an empty text.
TEST_F(CxPluginSetup, TextsByBuildEscaped)
{
  Write(kCredentials);
  struct
  {
    bool Test;
    const char* Id;
    const char* Secret;
    bool Chat;
  } cases[] = {{false, "prod-id", "se\"c\\ret", true}, {true, "test-id", "test-secret", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Test ? "test build" : "production build");
    SetTestVersionTerminal(c.Test);
    fManager.Setup();
    const QJsonObject wpl = Parsed(Plugin("WPLPlugin")->SetupText());
    EXPECT_EQ(wpl.value("GrantType").toString(), "swldjkit_rasf_ne");
    EXPECT_EQ(wpl.value("ClientID").toString(), c.Id);
    EXPECT_EQ(wpl.value("ClientSecret").toString(), c.Secret);
    EXPECT_TRUE(Plugin("YRBPlugin")->HasSetupText());
    EXPECT_TRUE(Plugin("YRBPlugin")->SetupText().isEmpty());
    if (c.Chat) {
      const QJsonObject chat = Parsed(Plugin("ChatPlugin")->SetupText());
      EXPECT_EQ(chat.value("GrantType").toString(), "password");
      EXPECT_EQ(chat.value("ClientID").toString(), "chat-id");
    }
    EXPECT_TRUE(fManager.Warning().isEmpty()) << fManager.Warning().toStdString();
  }
}

// A file that others may read is refused with a warning; a missing file or a
// missing entry gives no set-up text and no warning.
TEST_F(CxPluginSetup, RefusedOrMissingGivesNoText)
{
  struct
  {
    const char* Name;
    bool WriteFile;
    QFileDevice::Permissions Permissions;
    bool Warned;
  } cases[] = {
      {"readable by others", true, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther, true},
      {"readable by the group", true, QFileDevice::ReadOwner | QFileDevice::ReadGroup, true},
      {"no file", false, {}, false},
  };
  SetTestVersionTerminal(false);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TCxPluginManager m;
    auto* wpl = new TPlugin(&m, QStringLiteral("WPLPlugin"));
    m.Register(wpl);
    QFile::remove(TCxPluginManager::CredentialsFile());
    if (c.WriteFile)
      Write(kCredentials, c.Permissions);
    m.Setup();
    EXPECT_FALSE(wpl->HasSetupText());
    EXPECT_EQ(!m.Warning().isEmpty(), c.Warned) << m.Warning().toStdString();
    // The secret is never told.
    EXPECT_FALSE(m.Warning().contains(QStringLiteral("prod-id")));
  }
}

}  // namespace
