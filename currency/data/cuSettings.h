#pragma once

// The terminal's settings: the manager reached through Settings(), the
// global options and connections of config.xml, the user's profile.xml with
// the currency terminal's options, turbo-mode time-outs, per-security
// confirmation overrides and the five signal settings.

#include "krSettings.h"

#include <QDomElement>
#include <QString>
#include <QStringList>
#include <array>
#include <memory>

class TKelParams;

// A signal item that starts switched off.
class TDisabledSignalItemSettings : public TSignalItemSettings
{
public:
  using TSignalItemSettings::TSignalItemSettings;
  void Reset() override;
};

class TCXSignalSettings : public TSignalSettings
{
public:
  TCXSignalSettings();

  TSignalItemSettings* SignalNegdeals() const { return fSignalNegdeals; }
  TSignalItemSettings* SignalMMStats() const { return fSignalMMStats; }
  TSignalItemSettings* SignalMMStatsExt() const { return fSignalMMStatsExt; }
  TSignalItemSettings* SignalSystemTrades() const { return fSignalSystemTrades; }
  TSignalItemSettings* SignalNegdealTrades() const { return fSignalNegdealTrades; }

  // Item names with their English descriptions, translated under section "Signals".
  static const QList<std::pair<QString, QString>>& Texts();

private:
  TSignalItemSettings* fSignalNegdeals = nullptr;
  TSignalItemSettings* fSignalMMStats = nullptr;
  TSignalItemSettings* fSignalMMStatsExt = nullptr;
  TSignalItemSettings* fSignalSystemTrades = nullptr;
  TSignalItemSettings* fSignalNegdealTrades = nullptr;
};

// The currency terminal's options of the profile, with their defaults.
struct TCXProfileOptions
{
  bool SeparateNegdeals = false;
  bool LoadAllPositions = true;
  bool DualOrderDialogs = false;
  bool CloseOnSuccess = true;
  bool ShowQuantityFirst = false;
  bool DoNotHideRecvNegdeals = false;
  int DefaultLayoutPageLoaded = 0;
  bool TurboModeWarningFired = false;
  int TurboModeOffTimeout = 300;  // seconds
  int TurboModeLockTimeout = 60;  // seconds
};

class TCXProfile : public TTEProfile
{
public:
  enum TConfirmationOverride
  {
    coDefault = 0,  // the dialog's own confirmation rule
    coAlways = 1,   // always ask for this security
    coNever = 2     // never ask for this security
  };
  enum TTurboModeTimeoutType
  {
    tmOffTimeout,
    tmLockTimeout
  };

  // Choices of the options dialog in seconds; the last, 0, is "Never".
  static constexpr std::array<int, 6> TurboModeOffTimeouts{60, 120, 300, 600, 1800, 0};
  static constexpr std::array<int, 6> TurboModeLockTimeouts{30, 60, 120, 300, 600, 0};

  TCXProfile();

  void LoadOptions(const QDomElement& node) override;
  void SaveOptions(QDomElement node) override;

  TCXSignalSettings* GetSignalSettings();

  static int TurboModeTimeoutToIndex(int timeout, TTurboModeTimeoutType type);
  static int TurboModeTimeoutFromIndex(int index, TTurboModeTimeoutType type);
  // The choice a stored time-out loads as: rounded up to the next choice, a
  // value above the largest finite choice kept at that choice, 0 or less "Never".
  static int SnapTurboModeTimeout(int timeout, TTurboModeTimeoutType type);

  static QString ParamsToSeccode(const TKelParams& params);
  void OverrideConfirmation(const TKelParams& params, TConfirmationOverride value);
  TConfirmationOverride IsConfirmationOverridden(const TKelParams& params) const;
  const QStringList& ConfirmationOverrides() const { return fConfirmationOverrides; }

  bool SeparateNegdeals() const { return fOptions.SeparateNegdeals; }
  void SetSeparateNegdeals(bool v) { SetOption(fOptions.SeparateNegdeals, v); }
  bool LoadAllPositions() const { return fOptions.LoadAllPositions; }
  void SetLoadAllPositions(bool v) { SetOption(fOptions.LoadAllPositions, v); }
  bool DualOrderDialogs() const { return fOptions.DualOrderDialogs; }
  void SetDualOrderDialogs(bool v) { SetOption(fOptions.DualOrderDialogs, v); }
  bool CloseOnSuccess() const { return fOptions.CloseOnSuccess; }
  void SetCloseOnSuccess(bool v) { SetOption(fOptions.CloseOnSuccess, v); }
  bool ShowQuantityFirst() const { return fOptions.ShowQuantityFirst; }
  void SetShowQuantityFirst(bool v) { SetOption(fOptions.ShowQuantityFirst, v); }
  bool DoNotHideRecvNegdeals() const { return fOptions.DoNotHideRecvNegdeals; }
  void SetDoNotHideRecvNegdeals(bool v) { SetOption(fOptions.DoNotHideRecvNegdeals, v); }
  int DefaultLayoutPageLoaded() const { return fOptions.DefaultLayoutPageLoaded; }
  void SetDefaultLayoutPageLoaded(int v) { SetOption(fOptions.DefaultLayoutPageLoaded, v); }
  bool TurboModeWarningFired() const { return fOptions.TurboModeWarningFired; }
  void SetTurboModeWarningFired(bool v) { SetOption(fOptions.TurboModeWarningFired, v); }
  int TurboModeOffTimeout() const { return fOptions.TurboModeOffTimeout; }
  void SetTurboModeOffTimeout(int seconds) { SetOption(fOptions.TurboModeOffTimeout, seconds); }
  int TurboModeLockTimeout() const { return fOptions.TurboModeLockTimeout; }
  void SetTurboModeLockTimeout(int seconds) { SetOption(fOptions.TurboModeLockTimeout, seconds); }

protected:
  std::unique_ptr<TSignalSettings> CreateSignalSettings() override;

private:
  TCXProfileOptions fOptions;
  QStringList fConfirmationOverrides;  // key=value lines
};

class TCXConnection : public TTEConnection
{
public:
  void DeriveRiskConfigFromDovr() override;
};

// The list in its "network" form: one "network" element a connection under
// the document element, the active one marked with active="True". An element
// that does not load is kept as it was and written back at its place.
class TCXConnections : public TVexalConnectionsOf<TCXConnection>
{
public:
  void Load(const QDomElement& node) override;
  void Save(QDomElement node) const override;

  // Why elements of the last load were kept unread, one line each.
  const QStringList& LoadFailures() const { return fLoadFailures; }

private:
  struct TKeptElement
  {
    int Position;  // number of loaded connections before it
    QDomElement Element;
  };
  QList<TKeptElement> fKept;
  QStringList fLoadFailures;
};

class TTEGlobals : public TVexalGlobals
{
public:
  // The reminder list keeps at most this many session ids.
  static constexpr int kMaxReminderOff = 10;

  TTEGlobals();

  TCXConnections* Connections() const { return static_cast<TCXConnections*>(GetBaseConnections()); }

  void LoadOptions(const QDomElement& node) override;
  void SaveOptions(QDomElement node) override;

  bool IsReminderOff(qint64 sessionID) const;
  void TurnOffReminder(qint64 sessionID);
  const QStringList& ReminderOff() const { return fReminderOff; }

  bool SyncTETime() const { return fSyncTETime; }
  void SetSyncTETime(bool v);
  const QString& OfflineDir() const { return fOfflineDir; }
  void SetOfflineDir(const QString& dir);

private:
  bool fSyncTETime = false;
  QString fOfflineDir;
  QStringList fReminderOff;  // oldest first
};

class TCXSettingsManager : public TVexalSettingsManager
{
  Q_OBJECT
public:
  TCXSettingsManager(QObject* owner, bool saveOnDestroy);
  ~TCXSettingsManager() override;

  TTEGlobals* GetGlobals() { return static_cast<TTEGlobals*>(GetBaseGlobals()); }
  TCXProfile* GetProfile() { return static_cast<TCXProfile*>(GetBaseProfile()); }

  // The framework's user change, then the current connection keeps the user id.
  void SetUserID(const QString& userID) override;

protected:
  TVexalGlobals* GetBaseGlobals() override;
  TVexalProfile* GetBaseProfile() override;
  TVexalGlobals* ExistingGlobals() const override { return fGlobals.get(); }
  TVexalProfile* ExistingProfile() const override { return fProfile.get(); }

private:
  std::unique_ptr<TTEGlobals> fGlobals;
  std::unique_ptr<TCXProfile> fProfile;
};

// The terminal's settings manager, made on first call (owned by the application object).
TCXSettingsManager* Settings();
// Frees the manager so the next Settings() makes a new one (tests, package unload).
void FreeSettings();

namespace cuSettings {
// Installs Settings() as the framework's settings source and registers the
// default connection values; runs once however often it is called.
void Initialization();
void Finalization();
}  // namespace cuSettings
