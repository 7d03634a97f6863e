/*
 * Reads and writes the globals with their connections, and the user's profile with its options,
 * signal settings and stored parameter sets. Both take the same path: Load reads the file and
 * hands the options node to the virtual LoadOptions, while Save clears that node, refills it
 * through SaveOptions and then writes the document. Between the two the values live in the
 * objects, and SaveChanged writes only a storage that is marked modified. The manager moves the
 * profile from one user to another and collects load errors.
 */
#include "krSettings.h"

#include "krConsts.h"
#include "krXmlValues.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QStandardPaths>
#include <QUrl>

quint16 SupportedMarketTypes = mtCurrency;
quint16 KnownMarketTypes = mtCurrency;
QString MainBplInstance;

std::function<TVexalSettingsManager*()> OnGetSettings;
std::function<void(TVexalProfile*)> OnAfterCreateSettingsProfile;

TVexalSettingsManager* GetSettings() { return OnGetSettings ? OnGetSettings() : nullptr; }

namespace {
const QString kOptions = QStringLiteral("options");
const QString kSignals = QStringLiteral("Signals");
const QString kStoredParams = QStringLiteral("StoredParams");

// The globals and the profile keep their options in one node the same way.
template <class S> QDomElement LoadOptionsOf(S& storage)
{
  const QDomElement root = storage.DocumentElement();
  storage.LoadOptions(FindChild(root, kOptions));
  return root;
}

// Null when a damaged file nobody changed is to stay as it is: the base
// refuses it too, but the document is not even rebuilt.
template <class S> QDomElement SaveOptionsOf(S& storage)
{
  if (storage.HasBadFile() && !storage.Modified())
    return QDomElement();
  QDomElement root = storage.DocumentElement();
  QDomElement options = EnsureChild(root, kOptions);
  // Emptied first, so an option that SaveOptions leaves out disappears from the file. A plug-in
  // folder that has been reset to empty relies on this.
  ClearNode(options);
  storage.SaveOptions(options);
  return root;
}
}  // namespace

// ---- Globals.

TVexalGlobals::TVexalGlobals(std::unique_ptr<TVexalConnections> connections)
    : TSettingsStorage(QStringLiteral("config")), fConnections(std::move(connections))
{
  fConnections->SetGlobals(this);
}

// The connections report changes through this back pointer, so it is cut before the globals go.
TVexalGlobals::~TVexalGlobals() { fConnections->SetGlobals(nullptr); }

bool TVexalGlobals::Load()
{
  const bool ok = TSettingsStorage::Load();
  // Runs even when the file could not be read; ok only carries that result to the caller.
  GetBaseConnections()->Load(LoadOptionsOf(*this));
  return ok;
}

bool TVexalGlobals::Save()
{
  QDomElement root = SaveOptionsOf(*this);
  if (root.isNull())
    return false;
  // Refreshes the unmarked risk engine parts first, so that the file gets the defaults in force
  // now.
  GetBaseConnections()->Reload();
  GetBaseConnections()->Save(root);
  return TSettingsStorage::Save();
}

QString TVexalGlobals::SystemLanguage()
{
  return QLocale::system().language() == QLocale::Russian ? QStringLiteral("Russian") : QStringLiteral("English");
}

void TVexalGlobals::LoadOptions(const QDomElement& node)
{
  fLanguage = LoadString(node, QStringLiteral("Language"), SystemLanguage());
  // LoadString's default covers a missing element; this covers one that is present but blank.
  if (fLanguage.trimmed().isEmpty())
    fLanguage = SystemLanguage();
  fPluginFolder = LoadString(node, QStringLiteral("PluginFolder"), QString());
}
void TVexalGlobals::SaveOptions(QDomElement node)
{
  SaveString(node, QStringLiteral("Language"), fLanguage);
  // Written only when set: the folder is the installer's choice, not a default.
  if (!fPluginFolder.isEmpty())
    SaveString(node, QStringLiteral("PluginFolder"), fPluginFolder);
}

// ---- Profile.

TVexalProfile::TVexalProfile() : TSettingsStorage(QStringLiteral("profile")) {}
TVexalProfile::~TVexalProfile() = default;

QString TVexalProfile::UserFolderName(const QString& userID)
{
  // The last argument forces '.' and '~' to be encoded, which Qt would otherwise keep. A user id
  // of ".." thus becomes "%2E%2E" and cannot lead out of the settings folder.
  return QString::fromLatin1(QUrl::toPercentEncoding(userID, QByteArray(), QByteArrayLiteral(".~")));
}

void TVexalProfile::InitFileName(const QString& fileName)
{
  // Kept apart from the storage's own file name, because Load puts a user folder in front of it
  // and must start from the plain name each time.
  fBaseFileName = fileName;
  TSettingsStorage::InitFileName(fileName);
}

bool TVexalProfile::Load()
{
  const QString user = Manager() ? Manager()->UserID() : QString();
  // Worked out on every load, since the user may have changed. With user "a.b" the name
  // "profile.xml" becomes "a%2Eb/profile.xml"; without a user it stays as it is, and an absolute
  // path is never moved.
  if (!fBaseFileName.isEmpty() && !QDir::isAbsolutePath(fBaseFileName))
    TSettingsStorage::InitFileName(user.isEmpty() ? fBaseFileName
                                                  : UserFolderName(user) + QLatin1Char('/') + fBaseFileName);
  const bool ok = TSettingsStorage::Load();
  const QDomElement root = LoadOptionsOf(*this);
  // Signal settings that were not asked for yet are skipped here; SignalSettings reads them from
  // the document on first use.
  if (fSignals)
    fSignals->Load(FindChild(root, kSignals));
  // The object is reused when the user changes, so the previous user's sets must not remain.
  fStoredParams.clear();
  for (QDomElement item = FindChild(root, kStoredParams).firstChildElement(QStringLiteral("Item")); !item.isNull();
       item = item.nextSiblingElement(QStringLiteral("Item"))) {
    // Two items of the same name end up in one list, the later one's parameters after the earlier
    // one's.
    QList<QPair<QString, QString>>& values = fStoredParams[item.attribute(QStringLiteral("Name"))];
    for (QDomElement p = item.firstChildElement(QStringLiteral("Param")); !p.isNull();
         p = p.nextSiblingElement(QStringLiteral("Param")))
      values.append({p.attribute(QStringLiteral("Name")), p.text()});
  }
  return ok;
}

TKelParams TVexalProfile::StoredParams(const QString& name) const
{
  TKelParams out;
  for (const auto& [param, value] : fStoredParams.value(name))
    out.Put(param, value, false);
  return out;
}

void TVexalProfile::SetStoredParams(const QString& name, const TKelParams& params)
{
  QList<QPair<QString, QString>> values;
  // Null values are dropped, so they are absent when the set is read back.
  for (const TKelParam& p : params)
    if (!p.Value().isNull())
      values.append({p.Name(), p.Value().toString()});
  // A missing name also yields an empty list, so the contains check tells a new empty set from one
  // already stored. An unchanged set does not mark the profile modified.
  if (fStoredParams.value(name) == values && fStoredParams.contains(name))
    return;
  fStoredParams.insert(name, values);
  MarkModified();
}

bool TVexalProfile::Save()
{
  QDomElement root = SaveOptionsOf(*this);
  if (root.isNull())
    return false;
  // If the signal settings were never created, their element stays in the document as it was read.
  if (fSignals)
    fSignals->Save(EnsureChild(root, kSignals));
  QDomElement stored = EnsureChild(root, kStoredParams);
  ClearNode(stored);
  for (auto it = fStoredParams.cbegin(); it != fStoredParams.cend(); ++it) {
    QDomElement item = stored.ownerDocument().createElement(QStringLiteral("Item"));
    item.setAttribute(QStringLiteral("Name"), it.key());
    for (const auto& [param, value] : it.value()) {
      QDomElement p = stored.ownerDocument().createElement(QStringLiteral("Param"));
      p.setAttribute(QStringLiteral("Name"), param);
      p.appendChild(stored.ownerDocument().createTextNode(value));
      item.appendChild(p);
    }
    stored.appendChild(item);
  }
  return TSettingsStorage::Save();
}

void TVexalProfile::LoadOptions(const QDomElement&) {}
void TVexalProfile::SaveOptions(QDomElement) {}

std::unique_ptr<TSignalSettings> TVexalProfile::CreateSignalSettings() { return std::make_unique<TSignalSettings>(); }

TSignalSettings* TVexalProfile::SignalSettings()
{
  // Created from the document as it stands, so a profile that was loaded earlier still supplies
  // its stored signals.
  if (!fSignals) {
    fSignals = CreateSignalSettings();
    fSignals->Load(FindChild(DocumentElement(), kSignals));
  }
  return fSignals.get();
}

namespace {

// The profile's elements, in the order they are written.
const TProfileOption<TTEProfileOptions> kTEOptions[] = {
    {"ShortFirmID", &TTEProfileOptions::ShortFirmID},
    {"SlashInBrokerRef", &TTEProfileOptions::SlashInBrokerRef},
    {"NoSuccessMessage", &TTEProfileOptions::NoSuccessMessage},
    {"FirmsByName", &TTEProfileOptions::FirmsByName},
    {"DialogsOnTop", &TTEProfileOptions::DialogsOnTop},
    {"FirmFilterOn", &TTEProfileOptions::FirmFilterOn},
};

}  // namespace

void TTEProfile::LoadOptions(const QDomElement& node)
{
  TVexalProfile::LoadOptions(node);
  LoadProfileOptions(fOptions, node, kTEOptions);
  LoadStrings(node, fFirmFilter, QStringLiteral("FirmFilter"), QStringLiteral("Firm"));
  fValueSets.Load(node);
}

bool ProfileFirmsByName()
{
  TVexalSettingsManager* m = GetSettings();
  // A profile of another class gives null here, and the answer is then false, as it is without a
  // manager.
  const auto* p = m ? dynamic_cast<const TTEProfile*>(m->Profile()) : nullptr;
  return p && p->FirmsByName();
}

void TTEProfile::SaveOptions(QDomElement node)
{
  SaveProfileOptions(fOptions, node, kTEOptions);
  SaveStrings(node, fFirmFilter, QStringLiteral("FirmFilter"), QStringLiteral("Firm"));
  fValueSets.Save(node);
  TVexalProfile::SaveOptions(node);
}

// ---- Manager.

TVexalSettingsManager::TVexalSettingsManager(QObject* owner, bool saveOnDestroy)
    : QObject(owner), fSaveOnDestroy(saveOnDestroy)
{
}

TVexalSettingsManager::~TVexalSettingsManager() = default;

QString TVexalSettingsManager::GetAppDataFolder(TUserProfileType profileType)
{
  const QString overridden = qEnvironmentVariable(kSettingsDirEnv);
  if (!overridden.isEmpty())
    return QDir::cleanPath(overridden);
  return QStandardPaths::writableLocation(profileType == upLocal ? QStandardPaths::AppLocalDataLocation
                                                                 : QStandardPaths::AppDataLocation);
}

void TVexalSettingsManager::SetUserID(const QString& userID)
{
  if (userID == UserID())
    return;
  // The old user's changes are written before the id changes, because the load below replaces the
  // profile's values. A profile that does not exist yet is not created for this.
  TVexalProfile* profile = ExistingProfile();
  if (profile && profile->Modified())
    profile->Save();
  TSettingsManager::SetUserID(userID);
  if (profile)
    profile->Load();
}

void TVexalSettingsManager::SaveAll()
{
  if (TVexalGlobals* g = ExistingGlobals())
    g->Save();
  if (TVexalProfile* p = ExistingProfile())
    p->Save();
}

void TVexalSettingsManager::SaveChanged()
{
  if (TVexalGlobals* g = ExistingGlobals(); g && g->Modified())
    g->Save();
  if (TVexalProfile* p = ExistingProfile(); p && p->Modified())
    p->Save();
}

QList<TSettingsLoadError> TVexalSettingsManager::TakeUnreportedLoadErrors()
{
  QList<TSettingsLoadError> out;
  for (TSettingsStorage* st :
       {static_cast<TSettingsStorage*>(ExistingGlobals()), static_cast<TSettingsStorage*>(ExistingProfile())}) {
    if (!st || !st->LoadError().IsError())
      continue;
    // The key joins file and reason, so the same file is reported again if it later fails for a
    // different reason.
    const QString key = st->LoadError().FileName + QLatin1Char('\n') + st->LoadError().Reason;
    if (fReportedErrors.contains(key))
      continue;
    fReportedErrors << key;
    out << st->LoadError();
  }
  return out;
}

// Has to be called from the subclass's destructor: ExistingGlobals and ExistingProfile are pure
// virtual here, and the subclass's versions are gone once this class's own destructor runs.
void TVexalSettingsManager::SaveOnDestroy() noexcept
{
  if (!fSaveOnDestroy)
    return;
  try {
    SaveChanged();
  } catch (const std::exception& e) {
    qWarning("Settings not saved: %s", e.what());
  }
}
