/*
 * Keeps the switches, sound and reminder of each signal event and moves them to and from XML. The
 * list owns its items and hands each one the child element that bears its name, so the items have
 * to be added before a load can fill them. A load goes back to the defaults first and then
 * overlays what the node holds.
 */
#include "krSettingsSignals.h"

#include "krXmlValues.h"

TSignalItemSettings::TSignalItemSettings(const QString& name, const QString& description, const QString& sound)
    : fName(name), fDescription(description), fSound(sound)
{
}

void TSignalItemSettings::Reset()
{
  // Name, description, sound and options stay as they are; only the switches and the reminder go
  // back.
  fActive = true;
  fEnabled = true;
  fReminderOn = false;
  fReminderStart = QTime();
  fReminderInterval = 0;
}

void TSignalItemSettings::Load(const QDomElement& node)
{
  if (node.isNull())
    return;
  // The present value is passed as the fallback, so a missing entry changes nothing.
  fActive = LoadBoolean(node, QStringLiteral("Active"), fActive);
  fEnabled = LoadBoolean(node, QStringLiteral("Enabled"), fEnabled);
  fSound = LoadString(node, QStringLiteral("Sound"), fSound);
  fReminderOn = LoadBoolean(node, QStringLiteral("ReminderOn"), fReminderOn);
  const QTime start =
      QTime::fromString(LoadString(node, QStringLiteral("ReminderStart"), QString()), QStringLiteral("hh:mm:ss"));
  // Empty or malformed text, such as "25:00:00", parses to an invalid time and leaves the start as
  // it was.
  if (start.isValid())
    fReminderStart = start;
  // A negative interval becomes 0: -60 is kept as 0.
  fReminderInterval = qMax(0, LoadInteger(node, QStringLiteral("ReminderInterval"), fReminderInterval));
}

void TSignalItemSettings::Save(QDomElement node) const
{
  SaveBoolean(node, QStringLiteral("Active"), fActive);
  SaveBoolean(node, QStringLiteral("Enabled"), fEnabled);
  SaveString(node, QStringLiteral("Sound"), fSound);
  SaveBoolean(node, QStringLiteral("ReminderOn"), fReminderOn);
  // An unset start is written as empty text, which Load reads as invalid and so leaves unset.
  SaveString(node, QStringLiteral("ReminderStart"),
             fReminderStart.isValid() ? fReminderStart.toString(QStringLiteral("hh:mm:ss")) : QString());
  SaveInteger(node, QStringLiteral("ReminderInterval"), fReminderInterval);
}

TSignalItemSettings* TSignalSettings::AddItem(std::unique_ptr<TSignalItemSettings> item)
{
  item->Reset();
  item->fOwner = this;
  // The vector holds pointers, so the address returned stays good when later items make it grow.
  fItems.push_back(std::move(item));
  return fItems.back().get();
}

TSignalItemSettings* TSignalSettings::Find(const QString& name) const
{
  for (const auto& item : fItems)
    if (item->Name() == name)
      return item.get();
  return nullptr;
}

void TSignalSettings::Reset()
{
  fSilent = false;
  for (const auto& item : fItems)
    item->Reset();
}

void TSignalSettings::Load(const QDomElement& node)
{
  Reset();
  // Only the exact text "True" counts; "true" or "1" reads as not silent.
  fSilent = node.attribute(QStringLiteral("Silent")) == QLatin1String("True");
  for (const auto& item : fItems)
    item->Load(FindChild(node, item->Name()));
}

void TSignalSettings::Save(QDomElement node) const
{
  ClearNode(node);
  if (fSilent)
    node.setAttribute(QStringLiteral("Silent"), QStringLiteral("True"));
  else
    node.removeAttribute(QStringLiteral("Silent"));
  for (const auto& item : fItems)
    item->Save(EnsureChild(node, item->Name()));
}
