#pragma once

// The framework's settings: the settings manager (folder, user, the globals
// of config.xml and the user's profile.xml), the storages of both files and
// the hooks through which a terminal package supplies its own classes.

#include "krSettingsConnections.h"
#include "krSettingsSignals.h"
#include "krSettingsStorage.h"
#include "krValueSets.h"
#include "krXmlValues.h"
#include "qwParams.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

// Market types of the session (mtCurrency, mtRisk of krConsts.h). Set once at start-up.
extern quint16 SupportedMarketTypes;
extern quint16 KnownMarketTypes;
// Resource prefix of the package whose resources the framework loads.
extern QString MainBplInstance;

enum TUserProfileType
{
  upRoaming = 0,  // QStandardPaths::AppDataLocation
  upLocal = 1     // QStandardPaths::AppLocalDataLocation
};

// Environment variable that replaces the application-data folder (tests, portable runs).
inline constexpr const char* kSettingsDirEnv = "KR_SETTINGS_DIR";

// config.xml: the framework's global options and the connection list.
class TVexalGlobals : public TSettingsStorage
{
public:
  explicit TVexalGlobals(std::unique_ptr<TVexalConnections> connections);
  ~TVexalGlobals() override;

  // Reads the file (a bad one leaves the defaults), the options, then the connections.
  bool Load() override;
  // Rebuilds "options" and the connections in the document and writes it.
  bool Save() override;

  virtual void LoadOptions(const QDomElement& node);
  virtual void SaveOptions(QDomElement node);

  virtual TVexalConnections* GetBaseConnections() const { return fConnections.get(); }

  // The language of the terminal's texts ("English", "Russian"). Without a setting, the system's (Russian for a
  // Russian locale: LANG=ru_RU.UTF-8), else English.
  const QString& Language() const { return fLanguage; }
  static QString SystemLanguage();
  void SetLanguage(const QString& language) { fLanguage = language; }
  // Where plug-ins are looked for instead of beside the terminal package (empty: there).
  const QString& PluginFolder() const { return fPluginFolder; }
  void SetPluginFolder(const QString& folder) { fPluginFolder = folder; }

private:
  std::unique_ptr<TVexalConnections> fConnections;
  QString fLanguage = SystemLanguage();
  QString fPluginFolder;
};

// A profile's simple options by table: the element of each option, its member
// in the profile's options struct O (whose initializers are the defaults) and,
// for a number, what a stored value loads as. Loading and saving walk the table
// in its order, so an option's name, member and default are each written once.
template <class O> struct TProfileOption
{
  const char* Name;
  bool O::*Flag = nullptr;       // a yes/no option, else
  int O::*Number = nullptr;      // a number
  int (*Loaded)(int) = nullptr;  // a stored number as it loads (null: as stored)
};

template <class O, std::size_t N>
void LoadProfileOptions(O& options, const QDomElement& node, const TProfileOption<O> (&table)[N])
{
  const O defaults{};
  for (const TProfileOption<O>& o : table) {
    const QString name = QString::fromLatin1(o.Name);
    if (o.Flag) {
      options.*o.Flag = LoadBoolean(node, name, defaults.*o.Flag);
    } else {
      const int stored = LoadInteger(node, name, defaults.*o.Number);
      options.*o.Number = o.Loaded ? o.Loaded(stored) : stored;
    }
  }
}

template <class O, std::size_t N>
void SaveProfileOptions(const O& options, QDomElement node, const TProfileOption<O> (&table)[N])
{
  for (const TProfileOption<O>& o : table) {
    const QString name = QString::fromLatin1(o.Name);
    if (o.Flag)
      SaveBoolean(node, name, options.*o.Flag);
    else
      SaveInteger(node, name, options.*o.Number);
  }
}

// profile.xml of the current user: the options element (handed to
// LoadOptions/SaveOptions) and the signal settings. With a user id set the
// file lives in a folder of that user under the manager's folder.
class TVexalProfile : public TSettingsStorage
{
public:
  TVexalProfile();
  ~TVexalProfile() override;

  void InitFileName(const QString& fileName);

  bool Load() override;
  bool Save() override;

  virtual void LoadOptions(const QDomElement& node);
  virtual void SaveOptions(QDomElement node);

  // Created through CreateSignalSettings on first use and owned by the profile.
  TSignalSettings* SignalSettings();

  // Parameter sets kept by name (a frame's last used parameters); values as text. Empty when none is kept.
  TKelParams StoredParams(const QString& name) const;
  void SetStoredParams(const QString& name, const TKelParams& params);

  // A user id as one safe folder name: letters, digits, '_' and '-' stay,
  // every other byte (dots and slashes too) becomes %XX.
  static QString UserFolderName(const QString& userID);

protected:
  virtual std::unique_ptr<TSignalSettings> CreateSignalSettings();
  // Setters call it when a value really changed.
  template <class V> void SetOption(V& field, const V& value)
  {
    if (field == value)
      return;
    field = value;
    MarkModified();
  }

private:
  QString fBaseFileName;
  std::unique_ptr<TSignalSettings> fSignals;
  QMap<QString, QList<QPair<QString, QString>>> fStoredParams;
};

// The framework's own trading options of the profile, with their defaults.
struct TTEProfileOptions
{
  bool ShortFirmID = false;
  bool SlashInBrokerRef = false;
  bool NoSuccessMessage = false;
  bool FirmsByName = false;
  bool DialogsOnTop = false;
  bool FirmFilterOn = false;
};

// The trading-engine profile: the framework's own trading options.
class TTEProfile : public TVexalProfile
{
public:
  void LoadOptions(const QDomElement& node) override;
  void SaveOptions(QDomElement node) override;

  bool ShortFirmID() const { return fOptions.ShortFirmID; }
  void SetShortFirmID(bool v) { SetOption(fOptions.ShortFirmID, v); }
  bool SlashInBrokerRef() const { return fOptions.SlashInBrokerRef; }
  void SetSlashInBrokerRef(bool v) { SetOption(fOptions.SlashInBrokerRef, v); }
  // Successful replies are not announced in the entry dialogs.
  bool NoSuccessMessage() const { return fOptions.NoSuccessMessage; }
  void SetNoSuccessMessage(bool v) { SetOption(fOptions.NoSuccessMessage, v); }
  // Firm lists sorted and shown by FIRMNAME, user lists by firm name and user name; by id when clear.
  bool FirmsByName() const { return fOptions.FirmsByName; }
  void SetFirmsByName(bool v) { SetOption(fOptions.FirmsByName, v); }
  // Dialogs that may open beside the main window stay above it while open.
  bool DialogsOnTop() const { return fOptions.DialogsOnTop; }
  void SetDialogsOnTop(bool v) { SetOption(fOptions.DialogsOnTop, v); }
  // The user's defaults and securities of the value sets.
  const TValueSetChoices& ValueSets() const { return fValueSets; }
  void SetValueSets(const TValueSetChoices& v) { SetOption(fValueSets, v); }
  // While on, firm lists offer only the firms of the filter.
  bool FirmFilterOn() const { return fOptions.FirmFilterOn; }
  void SetFirmFilterOn(bool v) { SetOption(fOptions.FirmFilterOn, v); }
  const QStringList& FirmFilter() const { return fFirmFilter; }
  void SetFirmFilter(const QStringList& v) { SetOption(fFirmFilter, v); }

private:
  TTEProfileOptions fOptions;
  TValueSetChoices fValueSets;
  QStringList fFirmFilter;
};

// The current profile's FirmsByName (false without a trading-engine profile).
bool ProfileFirmsByName();

// The settings manager: a component owned by the application object. The
// package's subclass creates the globals and the profile (GetBaseGlobals,
// GetBaseProfile) on first request.
class TVexalSettingsManager : public QObject, public TSettingsManager
{
  Q_OBJECT
public:
  // saveOnDestroy: write the files that changed when the manager goes.
  TVexalSettingsManager(QObject* owner, bool saveOnDestroy);
  ~TVexalSettingsManager() override;

  static QString GetAppDataFolder(TUserProfileType profileType);

  // Takes the user; a profile already made is saved when changed and read
  // again from the new user's file.
  void SetUserID(const QString& userID) override;

  TVexalGlobals* Globals() { return GetBaseGlobals(); }
  TVexalProfile* Profile() { return GetBaseProfile(); }

  // Writes the globals and the profile that exist; errors are passed on.
  void SaveAll();
  // Writes those of them that changed since they were read or written.
  void SaveChanged();
  // The load errors of the globals and the profile made so far that were not
  // taken before: each file's error is told to the user once.
  QList<TSettingsLoadError> TakeUnreportedLoadErrors();

protected:
  virtual TVexalGlobals* GetBaseGlobals() = 0;
  virtual TVexalProfile* GetBaseProfile() = 0;
  // The globals and profile made so far, without making them.
  virtual TVexalGlobals* ExistingGlobals() const = 0;
  virtual TVexalProfile* ExistingProfile() const = 0;
  // For the subclass's destructor: the save of saveOnDestroy, never throwing.
  void SaveOnDestroy() noexcept;

private:
  bool fSaveOnDestroy;
  QStringList fReportedErrors;  // file name and reason of the errors taken
};

// The settings source: the package sets OnGetSettings; GetSettings answers
// its manager (nullptr when no package supplied one).
extern std::function<TVexalSettingsManager*()> OnGetSettings;
// Told of every new profile before it is attached and loaded.
extern std::function<void(TVexalProfile*)> OnAfterCreateSettingsProfile;
TVexalSettingsManager* GetSettings();
