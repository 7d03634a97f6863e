#pragma once

// The plug-in manager. A plug-in is a shared library lib<name>.so in the
// plug-in folder that links the framework only and exports, in C,
//   int PluginInterfaceVersion();            // kPluginInterfaceVersion
//   void RegisterPlugins(TPluginManager*);   // registers its TPlugin objects
// Form creation makes the manager from PluginManagerClass and runs it: Prepare,
// the known plug-ins in order, Setup. A plug-in that fails to load is dropped
// (its registrations undone, the modules it made freed) and named in one
// warning; the terminal goes on without it.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class QLibrary;
class TPluginManager;
class TmdlBaseActions;

// The version of this contract; a library answering another is dropped.
inline constexpr int kPluginInterfaceVersion = 1;

extern "C" {
using TPluginInterfaceVersionFn = int (*)();
using TRegisterPluginsFn = void (*)(TPluginManager*);
}

// One registered plug-in; its library's module usually owns it.
class TPlugin : public QObject
{
  Q_OBJECT
public:
  // name empty: the class name without its leading "T" ("TWPLPlugin" -> "WPLPlugin").
  explicit TPlugin(QObject* owner = nullptr, const QString& name = QString());
  ~TPlugin() override;

  QString Name() const;
  // The set-up text the terminal handed over (a JSON fragment of name-value
  // pairs, no braces); HasSetupText tells an empty text from none.
  const QString& SetupText() const { return fSetupText; }
  bool HasSetupText() const { return fHasSetupText; }
  virtual void Setup(const QString& text);

private:
  QString fName;
  QString fSetupText;
  bool fHasSetupText = false;
};

enum TPluginState
{
  psNotInstalled,  // no file
  psLoaded,        // loaded and registered
  psDropped        // found but refused; Reason says why
};

struct TPluginInfo
{
  QString Name;  // the plug-ins it registered, comma-separated (empty until loaded)
  QString File;  // the path looked at
  int Version = 0;
  TPluginState State = psNotInstalled;
  QString Reason;
};

class TPluginManager : public QObject
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TPluginManager(QObject* owner = nullptr);
  ~TPluginManager() override;

  // Prepare, the known plug-ins in order, Setup; each step guarded.
  void Run();
  // Where a terminal names its known plug-ins (AddKnownPlugin).
  virtual void Prepare();
  virtual void Setup();
  void LoadKnownPlugins();

  // The platform's file of a package: "lib" + name + ".so".
  static QString PluginFileName(const QString& package);
  void AddKnownPlugin(const QString& fileName);
  const QStringList& KnownPlugins() const { return fKnown; }

  // The folder set (by the terminal, else config.xml's PluginFolder once there
  // is something to load), else the folder of the library holding the
  // manager's class (the terminal package).
  QString PluginFolder() const;
  void SetPluginFolder(const QString& folder) { fFolder = folder; }

  // For RegisterPlugins. A name already taken is refused (false) and drops
  // the library being loaded.
  bool Register(TPlugin* plugin);
  void Unregister(TPlugin* plugin);
  TPlugin* FindPlugin(const QString& name) const;
  QList<TPlugin*> Registered() const;

  // Hands the named plug-in its text; false when none is registered so.
  bool PluginSetup(const QString& name, const QString& text);

  const QList<TPluginInfo>& Plugins() const { return fPlugins; }
  // Something to tell the user once the window shows (besides dropped plug-ins).
  void AddWarning(const QString& text);
  // One text naming each dropped plug-in with its file and reason, then the
  // other warnings; empty when there is nothing to tell.
  QString Warning() const;

private:
  void Load(const QString& fileName);
  void Drop(TPluginInfo& info, const QList<TmdlBaseActions*>& modulesBefore, const QString& reason);

  QString fFolder;
  QStringList fKnown;
  QList<TPluginInfo> fPlugins;
  QList<QPointer<TPlugin>> fRegistered;
  QStringList fWarnings;
  // While a library registers: what it registered and the name it took that was taken.
  QList<QPointer<TPlugin>>* fLoading = nullptr;
  QString fTakenName;
  std::vector<std::unique_ptr<QLibrary>> fLibraries;  // never unloaded
};

// A value as a JSON string, quotes included: set-up texts are built from them.
QString JsonQuote(const QString& value);

// plugin-credentials.xml in the settings folder, written by whoever installs
// the plug-ins, never by the terminal:
//   <credentials>
//     <credential plugin="WPLPlugin" switch="WPLCA" build="test" clientid="..." clientsecret="..."/>
//   </credentials>
// switch "none" (the switch absent) or the switch's name; build "test" or
// "production". A file that others than its owner may read is refused.
struct TPluginCredential
{
  QString ClientID;
  QString ClientSecret;
};

class TPluginCredentials
{
public:
  static QString DefaultFileName();
  // No file: nothing, no error. A refused or bad file: nothing, the error set.
  bool Load(const QString& fileName, QString* error);
  std::optional<TPluginCredential> Find(const QString& plugin, const QString& switchName, bool testBuild) const;
  bool IsEmpty() const { return fEntries.empty(); }

private:
  struct TEntry
  {
    QString Plugin, Switch, Build;
    TPluginCredential Value;
  };
  std::vector<TEntry> fEntries;
};
