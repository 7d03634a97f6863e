/*
 * Loads the known plug-in libraries, checks the interface version of each and lets it register its
 * objects; it also reads plug-in credentials from XML. Run drives the loading: Prepare is the
 * place to fill the list, Load handles one file and records the outcome in fPlugins, and Warning
 * turns the drops into text. While RegisterPlugins runs, fLoading points to a list local to Load,
 * through which Register reports what arrived, and fTakenName holds a clashing name. Plug-ins are
 * held by QPointer, so their owners may delete them.
 */
#include "krPlugins.h"
#include "krXmlDepth.h"

#include "krErrors.h"
#include "krModules.h"
#include "krSettings.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLibrary>
#include <QMetaObject>

#include <dlfcn.h>

#include <QDebug>

#include <exception>
#include <utility>

TPlugin::TPlugin(QObject* owner, const QString& name) : QObject(owner), fName(name) {}

TPlugin::~TPlugin() = default;

// Worked out at each call, not in the constructor, where metaObject() does not yet give the final
// class. A direct subclass without Q_OBJECT yields "Plugin", from TPlugin itself.
QString TPlugin::Name() const
{
  if (!fName.isEmpty())
    return fName;
  QString n = QString::fromLatin1(metaObject()->className());
  if (n.startsWith(QLatin1Char('T')))
    n.remove(0, 1);
  return n;
}

void TPlugin::Setup(const QString& text)
{
  fSetupText = text;
  fHasSetupText = true;
}

TPluginManager::TPluginManager(QObject* owner) : QObject(owner) {}

// Defined here because the header only forward-declares QLibrary, and the unique_ptrs in
// fLibraries need the complete type. QLibrary's destructor does not unload the library.
TPluginManager::~TPluginManager() = default;

void TPluginManager::Run()
{
  Guarded([this] { Prepare(); });
  Guarded([this] { LoadKnownPlugins(); });
  Guarded([this] { Setup(); });
}

void TPluginManager::Prepare() {}

void TPluginManager::Setup() {}

QString TPluginManager::PluginFileName(const QString& package) { return QStringLiteral("lib%1.so").arg(package); }

// The order of adding is the load order; a name added twice is loaded once.
void TPluginManager::AddKnownPlugin(const QString& fileName)
{
  if (!fKnown.contains(fileName))
    fKnown << fileName;
}

QString TPluginManager::PluginFolder() const
{
  if (!fFolder.isEmpty())
    return fFolder;
  Dl_info info{};
  // metaObject() is virtual, so its address lies in the library that defines the manager's actual
  // class, and dladdr gives that library's path.
  if (dladdr(static_cast<const void*>(metaObject()), &info) && info.dli_fname)
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
  return QString();
}

void TPluginManager::LoadKnownPlugins()
{
  if (fKnown.isEmpty())
    return;
  // The settings are read only when there is something to load.
  if (fFolder.isEmpty())
    if (TVexalSettingsManager* settings = GetSettings())
      if (TVexalGlobals* globals = settings->Globals())
        fFolder = globals->PluginFolder();
  for (const QString& f : std::as_const(fKnown))
    Guarded([&] { Load(f); });
}

void TPluginManager::Load(const QString& fileName)
{
  TPluginInfo info;
  info.File = QDir(PluginFolder()).filePath(fileName);
  // A missing file is a normal case: it keeps the default state psNotInstalled, and Warning passes
  // over it.
  if (!QFileInfo::exists(info.File)) {
    qInfo().noquote() << "Plug-in" << fileName << "is not installed (no" << info.File << ")";
    fPlugins << info;
    return;
  }
  // Taken before load(), which already runs the library's static initialisers, so that modules
  // made there count as new and Drop can free them.
  const QList<TmdlBaseActions*> before = BroadcastManager().Modules();
  auto lib = std::make_unique<QLibrary>(info.File);
  if (!lib->load()) {
    Drop(info, before, QStringLiteral("not a library the terminal can load (%1)").arg(lib->errorString()));
    return;
  }
  QLibrary* l = lib.get();
  fLibraries.push_back(std::move(lib));
  auto version = reinterpret_cast<TPluginInterfaceVersionFn>(l->resolve("PluginInterfaceVersion"));
  auto reg = reinterpret_cast<TRegisterPluginsFn>(l->resolve("RegisterPlugins"));
  if (!version || !reg) {
    Drop(info, before,
         QStringLiteral("exports no %1")
             .arg(!version ? QStringLiteral("PluginInterfaceVersion") : QStringLiteral("RegisterPlugins")));
    return;
  }
  try {
    info.Version = version();
  } catch (...) {
    Drop(info, before, QStringLiteral("PluginInterfaceVersion failed"));
    return;
  }
  if (info.Version != kPluginInterfaceVersion) {
    Drop(info, before,
         QStringLiteral("interface version %1, the terminal needs %2").arg(info.Version).arg(kPluginInterfaceVersion));
    return;
  }
  QList<QPointer<TPlugin>> registered;
  fLoading = &registered;
  fTakenName.clear();
  QString failure;
  try {
    reg(this);
  } catch (const std::exception& e) {
    failure = QStringLiteral("RegisterPlugins failed: %1").arg(QString::fromLocal8Bit(e.what()));
  } catch (...) {
    failure = QStringLiteral("RegisterPlugins failed");
  }
  // Must be reset before the local list goes out of scope. Both handlers swallow the exception, so
  // this line is reached either way.
  fLoading = nullptr;
  // A clash drops the library even if RegisterPlugins ignored the false from Register; an
  // exception's text takes precedence.
  if (failure.isEmpty() && !fTakenName.isEmpty())
    failure = QStringLiteral("the plug-in name %1 is taken").arg(fTakenName);
  QStringList names;
  for (const QPointer<TPlugin>& p : std::as_const(registered))
    if (p)
      names << p->Name();
  info.Name = names.join(QStringLiteral(", "));
  if (!failure.isEmpty()) {
    // Comes before Drop, since deleting the modules may delete the plug-ins they own and turn
    // these QPointers null.
    for (const QPointer<TPlugin>& p : std::as_const(registered))
      Unregister(p);
    Drop(info, before, failure);
    return;
  }
  info.State = psLoaded;
  qInfo().noquote() << "Plug-in" << info.File << "loaded:" << (info.Name.isEmpty() ? QStringLiteral("-") : info.Name);
  fPlugins << info;
}

// Frees the modules absent from modulesBefore and records the refusal. It does not touch
// fRegistered; Load undoes the registrations first.
void TPluginManager::Drop(TPluginInfo& info, const QList<TmdlBaseActions*>& modulesBefore, const QString& reason)
{
  // What the library made goes with it; the library itself stays loaded (its
  // code may still be on the stack of a queued call).
  for (TmdlBaseActions* m : BroadcastManager().Modules())
    if (!modulesBefore.contains(m))
      delete m;
  info.State = psDropped;
  info.Reason = reason;
  qWarning().noquote() << "Plug-in" << info.File << "dropped:" << reason;
  fPlugins << info;
}

bool TPluginManager::Register(TPlugin* plugin)
{
  if (!plugin)
    return false;
  // Names clash regardless of case, so "wplplugin" is refused while "WPLPlugin" is registered.
  // Registering the same object again is accepted. Only the first clash of a load is kept for the
  // report.
  if (TPlugin* other = FindPlugin(plugin->Name()); other && other != plugin) {
    if (fLoading && fTakenName.isEmpty())
      fTakenName = plugin->Name();
    return false;
  }
  if (!fRegistered.contains(plugin))
    fRegistered << plugin;
  if (fLoading)
    *fLoading << plugin;
  return true;
}

void TPluginManager::Unregister(TPlugin* plugin) { fRegistered.removeAll(plugin); }

TPlugin* TPluginManager::FindPlugin(const QString& name) const
{
  for (const QPointer<TPlugin>& p : fRegistered)
    if (p && p->Name().compare(name, Qt::CaseInsensitive) == 0)
      return p;
  return nullptr;
}

QList<TPlugin*> TPluginManager::Registered() const
{
  QList<TPlugin*> r;
  for (const QPointer<TPlugin>& p : fRegistered)
    if (p)
      r << p;
  return r;
}

// True means that a plug-in of this name was found, not that its Setup succeeded.
bool TPluginManager::PluginSetup(const QString& name, const QString& text)
{
  TPlugin* p = FindPlugin(name);
  if (!p)
    return false;
  Guarded([&] { p->Setup(text); });
  return true;
}

void TPluginManager::AddWarning(const QString& text)
{
  if (!fWarnings.contains(text))
    fWarnings << text;
}

QString TPluginManager::Warning() const
{
  QStringList lines;
  for (const TPluginInfo& p : fPlugins)
    if (p.State == psDropped)
      lines << QStringLiteral("%1: %2").arg(p.File, p.Reason);
  // One drop and one added warning give the heading, a "file: reason" line, a blank line and the
  // warning; with no drops the first warning starts the text.
  QString text;
  if (!lines.isEmpty())
    text = QStringLiteral("These plug-ins were not loaded:\n") + lines.join(QLatin1Char('\n'));
  for (const QString& w : fWarnings)
    text += (text.isEmpty() ? QString() : QStringLiteral("\n\n")) + w;
  return text;
}

QString JsonQuote(const QString& value)
{
  // QJsonDocument holds an array or object at the top, so the value is wrapped in an array and the
  // brackets are cut off. For a"b the array is ["a\"b"], 8 bytes, and mid(1, 6) leaves "a\"b".
  const QByteArray a = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
  // ["..."] -> "..."
  return QString::fromUtf8(a.mid(1, a.size() - 2));
}

QString TPluginCredentials::DefaultFileName()
{
  return QDir(TVexalSettingsManager::GetAppDataFolder(upRoaming)).filePath(QStringLiteral("plugin-credentials.xml"));
}

bool TPluginCredentials::Load(const QString& fileName, QString* error)
{
  // Cleared first, so that a failure below leaves no entries from an earlier load.
  fEntries.clear();
  QFile f(fileName);
  if (!f.exists())
    return true;
  // Secrets: only the owner may read (or change) the file.
  const QFileDevice::Permissions open =
      QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther;
  // Mode 600 passes; 640 has ReadGroup set and is refused. Execute bits are not looked at.
  if (f.permissions() & open) {
    if (error)
      *error = QStringLiteral("%1 may be read or changed by other users and is not used; allow only its owner "
                              "(chmod 600)")
                   .arg(fileName);
    return false;
  }
  if (!f.open(QIODevice::ReadOnly)) {
    if (error)
      *error = QStringLiteral("%1 cannot be read: %2").arg(fileName, f.errorString());
    return false;
  }
  QDomDocument doc;
  QString message;
  int line = 0;
  const QByteArray bytes = f.readAll();
  if (XmlNestsTooDeep(bytes, kMaxXmlDepth, &line)) {
    if (error)
      *error =
          QStringLiteral("%1:%2: elements nested more than %3 levels deep").arg(fileName).arg(line).arg(kMaxXmlDepth);
    return false;
  }
  if (!doc.setContent(bytes, false, &message, &line)) {
    if (error)
      *error = QStringLiteral("%1:%2: %3").arg(fileName).arg(line).arg(message);
    return false;
  }
  // Takes the direct children of the root, whatever the root is called; a missing attribute
  // becomes an empty string and the entry is kept.
  for (QDomElement e = doc.documentElement().firstChildElement(QStringLiteral("credential")); !e.isNull();
       e = e.nextSiblingElement(QStringLiteral("credential"))) {
    TEntry entry;
    entry.Plugin = e.attribute(QStringLiteral("plugin"));
    entry.Switch = e.attribute(QStringLiteral("switch"));
    entry.Build = e.attribute(QStringLiteral("build"));
    entry.Value.ClientID = e.attribute(QStringLiteral("clientid"));
    entry.Value.ClientSecret = e.attribute(QStringLiteral("clientsecret"));
    fEntries.push_back(std::move(entry));
  }
  return true;
}

// The first match in file order wins. All three keys must agree, regardless of case: build="Test"
// serves a test build.
std::optional<TPluginCredential> TPluginCredentials::Find(const QString& plugin, const QString& switchName,
                                                          bool testBuild) const
{
  const QString build = testBuild ? QStringLiteral("test") : QStringLiteral("production");
  for (const TEntry& e : fEntries)
    if (e.Plugin.compare(plugin, Qt::CaseInsensitive) == 0 && e.Switch.compare(switchName, Qt::CaseInsensitive) == 0 &&
        e.Build.compare(build, Qt::CaseInsensitive) == 0)
      return e.Value;
  return std::nullopt;
}
