#pragma once

// The terminal's plug-in manager: which plug-in packages it knows and the
// set-up text each plug-in gets; and the switch that picks the clearing-house
// plug-in's credential set.

#include "krPlugins.h"

#include <QString>
#include <QStringList>

class TCxPluginManager : public TPluginManager
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TCxPluginManager(QObject* owner = nullptr) : TPluginManager(owner) {}
  void Prepare() override;
  void Setup() override;

  // The credentials file Setup reads (tests point it elsewhere).
  static QString& CredentialsFile();
};

// "WPLCA" on the process's line (a minus or slash before it, any case)
// chooses the clearing-house plug-in's second credential set.
class TWPLFeatureFlag
{
public:
  // True when the switch is absent; fixed at first use.
  static bool Flag();
  static bool FlagOf(const QStringList& arguments);
  // The credentials file's switch value of the flag: "none" or "WPLCA".
  static QString SwitchName(bool flag);
  // The clearing-house plug-in's credentials of the flag and the build; empty without an entry.
  static QString ClientID(const TPluginCredentials& credentials);
  static QString ClientSecret(const TPluginCredentials& credentials);
};

// A set-up text: "GrantType", "ClientID", "ClientSecret", each value JSON-escaped.
QString PluginSetupText(const QString& grantType, const QString& clientID, const QString& clientSecret);
