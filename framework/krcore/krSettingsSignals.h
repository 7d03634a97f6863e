#pragma once

// Signal settings of the profile: one item per signal event, stored under the
// profile's "Signals" element as one child element named after the item.

#include <QDomElement>
#include <QString>
#include <QTime>
#include <memory>
#include <vector>

class TSignalSettings;

class TSignalItemSettings
{
public:
  TSignalItemSettings(const QString& name, const QString& description, const QString& sound = QString());
  virtual ~TSignalItemSettings() = default;

  // Back to the item's defaults: switched on, no reminder.
  virtual void Reset();
  // Both switches off: used when the signal cannot fire for this user.
  void SwitchOff()
  {
    fActive = false;
    fEnabled = false;
  }

  const QString& Name() const { return fName; }
  const QString& Description() const { return fDescription; }
  const QString& Sound() const { return fSound; }
  void SetSound(const QString& s) { fSound = s; }

  // The second switch, kept beside Enabled and cleared with it.
  bool Active() const { return fActive; }
  void SetActive(bool v) { fActive = v; }
  bool Enabled() const { return fEnabled; }
  void SetEnabled(bool v) { fEnabled = v; }

  bool ReminderOn() const { return fReminderOn; }
  void SetReminderOn(bool v) { fReminderOn = v; }
  QTime ReminderStart() const { return fReminderStart; }
  void SetReminderStart(const QTime& t) { fReminderStart = t; }
  int ReminderInterval() const { return fReminderInterval; }  // seconds
  void SetReminderInterval(int seconds) { fReminderInterval = seconds; }
  // Bit 0: the event offers the repeat dialog.
  quint8 Options() const { return fOptions; }
  void SetOptions(quint8 o) { fOptions = o; }
  bool ReminderAllowed() const { return fOptions & 0x01; }

  void Load(const QDomElement& node);
  void Save(QDomElement node) const;

  // The signal settings that hold the item (a profile's), or none.
  const TSignalSettings* Owner() const { return fOwner; }

protected:
  bool fActive = true;
  bool fEnabled = true;

private:
  friend class TSignalSettings;
  const TSignalSettings* fOwner = nullptr;
  QString fName;
  QString fDescription;
  QString fSound;
  bool fReminderOn = false;
  QTime fReminderStart;
  int fReminderInterval = 0;
  quint8 fOptions = 0;
};

class TSignalSettings
{
public:
  TSignalSettings() = default;
  virtual ~TSignalSettings() = default;
  TSignalSettings(const TSignalSettings&) = delete;
  TSignalSettings& operator=(const TSignalSettings&) = delete;

  int Count() const { return int(fItems.size()); }
  TSignalItemSettings* Item(int index) const { return fItems.at(index).get(); }
  TSignalItemSettings* Find(const QString& name) const;

  // Every item back to its defaults (and not silent).
  void Reset();
  // Row handlers sound no signal at moment 2 (the row's own change) while set.
  bool Silent() const { return fSilent; }
  void SetSilent(bool silent) { fSilent = silent; }
  // Reads each item from the child of its name; a missing child leaves the item's defaults.
  void Load(const QDomElement& node);
  void Save(QDomElement node) const;

protected:
  // Takes ownership; the item is reset to its defaults.
  TSignalItemSettings* AddItem(std::unique_ptr<TSignalItemSettings> item);

private:
  std::vector<std::unique_ptr<TSignalItemSettings>> fItems;
  bool fSilent = false;
};
