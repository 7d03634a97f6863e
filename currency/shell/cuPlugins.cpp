/*
 * Tells the plug-in manager which packages it knows and gives plug-ins their set-up texts. Prepare
 * registers the package files; Setup then loads the credentials file and looks entries up by
 * plug-in name, switch value and test state. A file that fails to load is logged and added as a
 * warning, and set-up goes on. The command-line switch is read through TWPLFeatureFlag, and its
 * value selects the chat plug-in's entry too.
 */
#include "cuPlugins.h"

#include "krCmdLine.h"
#include "krSettingsConnections.h"

#include <QDebug>

namespace {
const QString kWplPlugin = QStringLiteral("WPLPlugin");
const QString kYrbPlugin = QStringLiteral("YRBPlugin");
const QString kChatPlugin = QStringLiteral("ChatPlugin");
const QString kSwitch = QStringLiteral("WPLCA");
}  // namespace

void TCxPluginManager::Prepare()
{
  TPluginManager::Prepare();
  for (const char* package : {"krRFS", "krAlgo", "krWpl", "krYrbA", "krChat"})
    AddKnownPlugin(PluginFileName(QString::fromLatin1(package)));
}

QString& TCxPluginManager::CredentialsFile()
{
  static QString file;
  return file;
}

void TCxPluginManager::Setup()
{
  TPluginManager::Setup();
  TPluginCredentials credentials;
  QString error;
  const QString file = CredentialsFile().isEmpty() ? TPluginCredentials::DefaultFileName() : CredentialsFile();
  if (!credentials.Load(file, &error)) {
    qWarning().noquote() << "Plug-in credentials:" << error;
    AddWarning(error);
  }
  const bool test = TestVersionTerminal();
  const QString switchName = TWPLFeatureFlag::SwitchName(TWPLFeatureFlag::Flag());
  // Without an entry a plug-in gets no text at all rather than empty credentials.
  if (credentials.Find(kWplPlugin, switchName, test))
    PluginSetup(kWplPlugin, PluginSetupText(QStringLiteral("swldjkit_rasf_ne"), TWPLFeatureFlag::ClientID(credentials),
                                            TWPLFeatureFlag::ClientSecret(credentials)));
  // This plug-in takes no credentials and is set up with an empty text in every case.
  PluginSetup(kYrbPlugin, QString());
  if (auto chat = credentials.Find(kChatPlugin, switchName, test))
    PluginSetup(kChatPlugin, PluginSetupText(QStringLiteral("password"), chat->ClientID, chat->ClientSecret));
}

bool TWPLFeatureFlag::Flag()
{
  // The static keeps the first answer for the life of the process; FlagOf tests a given argument
  // list afresh.
  static const bool flag = !FindCmdLineSwitch(kSwitch);
  return flag;
}

bool TWPLFeatureFlag::FlagOf(const QStringList& arguments)
{
  return !FindCmdLineSwitch(kSwitch, QStringLiteral("-/"), true, arguments);
}

QString TWPLFeatureFlag::SwitchName(bool flag) { return flag ? QStringLiteral("none") : kSwitch; }

QString TWPLFeatureFlag::ClientID(const TPluginCredentials& credentials)
{
  const auto c = credentials.Find(kWplPlugin, SwitchName(Flag()), TestVersionTerminal());
  return c ? c->ClientID : QString();
}

QString TWPLFeatureFlag::ClientSecret(const TPluginCredentials& credentials)
{
  const auto c = credentials.Find(kWplPlugin, SwitchName(Flag()), TestVersionTerminal());
  return c ? c->ClientSecret : QString();
}

QString PluginSetupText(const QString& grantType, const QString& clientID, const QString& clientSecret)
{
  // All three values go into one arg call, so a "%1" inside a secret is not taken for a marker.
  // The result is a bare member list without enclosing braces.
  return QStringLiteral("\"GrantType\": %1, \"ClientID\": %2, \"ClientSecret\": %3")
      .arg(JsonQuote(grantType), JsonQuote(clientID), JsonQuote(clientSecret));
}
