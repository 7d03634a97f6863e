/*
 * Converts between stored colour numbers and QColor, finds named colour items and applies them to
 * a cell's style. System colours go through SystemRole to a palette role and group, so one number
 * can paint differently under another palette. Lookups by name rest on IndexOf, and its -1 becomes
 * nullptr in Item.
 */
#include "qwStyle.h"

#include <QGuiApplication>

namespace {

QPalette::ColorRole SystemRole(TColor c, QPalette::ColorGroup& group)
{
  group = QPalette::Active;
  switch (c & 0xFFu) {
  case 0x05:
    return QPalette::Base;
  case 0x08:
    return QPalette::Text;
  case 0x0D:
    return QPalette::Highlight;
  case 0x0E:
    return QPalette::HighlightedText;
  case 0x0F:
    return QPalette::Button;
  case 0x10:
    return QPalette::Mid;
  case 0x11:
    group = QPalette::Disabled;
    return QPalette::Text;
  case 0x12:
    return QPalette::ButtonText;
  case 0x17:
    return QPalette::ToolTipText;
  case 0x18:
    return QPalette::ToolTipBase;
  case 0x07:
    return QPalette::WindowText;  // menu text
  case 0x04:
    return QPalette::Window;  // menu
  default:
    return QPalette::Window;
  }
}

}  // namespace

QColor TColorToQColor(TColor c, const QPalette& palette)
{
  // The markers must be caught first: unpacked as plain colours, clNone would come out white and
  // clDefault black.
  if (c == clDefault || c == clNone)
    return QColor();
  if (IsSystemColor(c)) {
    QPalette::ColorGroup group;
    const QPalette::ColorRole role = SystemRole(c, group);
    return palette.color(group, role);
  }
  // Red sits in the low byte: 0x000080FF gives red 255, green 128, blue 0.
  return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

QColor TColorToQColor(TColor c) { return TColorToQColor(c, QGuiApplication::palette()); }

TColor QColorToTColor(const QColor& c)
{
  // Both markers turn into an invalid QColor, so clNone comes back from a round trip as clDefault.
  // Alpha is not kept.
  if (!c.isValid())
    return clDefault;
  return RGBToColor(c.red(), c.green(), c.blue());
}

QString ColorToText(TColor c) { return QStringLiteral("$%1").arg(c, 8, 16, QLatin1Char('0')).toUpper(); }

int TColorItems::IndexOf(const QString& name) const
{
  // Add does not check for duplicates; the first item of a name wins.
  for (int i = 0; i < fItems.size(); ++i)
    if (fItems[i].Name.compare(name, Qt::CaseInsensitive) == 0)
      return i;
  return -1;
}

const TColorItem* TColorItems::Item(int index) const
{
  return index >= 0 && index < fItems.size() ? &fItems[index] : nullptr;
}

TColorItem* TColorItems::Item(int index) { return index >= 0 && index < fItems.size() ? &fItems[index] : nullptr; }

TColorItem* TColorItems::Find(const QString& name) { return Item(IndexOf(name)); }

const TColorItem* TColorItems::Find(const QString& name) const { return Item(IndexOf(name)); }

// The reference points into the vector, so use it before another item is added or the list is
// cleared.
TColorItem& TColorItems::Need(const QString& name)
{
  const int i = IndexOf(name);
  if (i >= 0)
    return fItems[i];
  TColorItem item;
  item.Name = name;
  fItems.append(item);
  return fItems.last();
}

bool ApplyColorItem(TKelCellStyle& style, const TColorItem* item, unsigned drawStates)
{
  if (!item || !(drawStates & kColorItemDrawStates))
    return false;
  // The two colours are independent; one that is not specified leaves what the style already held.
  if (item->ColorSpecified)
    style.Background = item->Color;
  if (item->FontColorSpecified)
    style.Foreground = item->FontColor;
  return item->ColorSpecified || item->FontColorSpecified;
}
