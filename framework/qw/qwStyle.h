#pragma once

// Colours kept as the terminal stores them ($00BBGGRR, system colours as
// $FF0000nn), the named colour items of a browse action, and the draw states
// under which grid format handlers may colour a cell.

#include <QColor>
#include <QPalette>
#include <QString>
#include <QVector>

#include <cstdint>

// $00BBGGRR: red in the low byte, blue in the high byte. $FF0000nn is the
// system colour nn, resolved through the palette when painting.
using TColor = quint32;

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;

// Markers, never painted as such.
constexpr TColor clNone = 0x1FFFFFFF;     // no colour at all
constexpr TColor clDefault = 0x20000000;  // whatever the grid would paint anyway

// System colours.
constexpr TColor clSystemColor = 0xFF000000;
constexpr TColor clWindow = 0xFF000005;         // background of data cells
constexpr TColor clWindowText = 0xFF000008;     // text of data cells
constexpr TColor clHighlight = 0xFF00000D;      // background of selected cells
constexpr TColor clHighlightText = 0xFF00000E;  // text of selected cells
constexpr TColor clBtnFace = 0xFF00000F;        // headers and total lines
constexpr TColor clBtnShadow = 0xFF000010;
constexpr TColor clGrayText = 0xFF000011;
constexpr TColor clBtnText = 0xFF000012;
constexpr TColor clInfoText = 0xFF000017;
constexpr TColor clInfoBk = 0xFF000018;

constexpr bool IsSystemColor(TColor c) { return (c & 0xFF000000u) == clSystemColor; }
constexpr TColor RGBToColor(int r, int g, int b)
{
  return TColor(r & 0xFF) | (TColor(g & 0xFF) << 8) | (TColor(b & 0xFF) << 16);
}

// An invalid QColor for clDefault and clNone; system colours through the palette.
QColor TColorToQColor(TColor c, const QPalette& palette);
QColor TColorToQColor(TColor c);  // the application's palette
TColor QColorToTColor(const QColor& c);
// "$00BBGGRR" as the settings and logs write it.
QString ColorToText(TColor c);

// ---- Draw states of a grid cell: a set, state n is bit (1 << n).
constexpr int gdsPlain = 0;      // a data cell of an even line, not selected
constexpr int gdsFocused = 1;    // the current cell
constexpr int gdsAlternate = 2;  // a data cell of an odd line, not selected
constexpr int gdsSelected = 3;   // a cell drawn with the selection colours (marked or current line)
constexpr int gdsHotTrack = 4;   // a cell of the line under the mouse, not selected
constexpr int gdsFixed = 5;      // a header cell

constexpr unsigned DrawState(int state) { return 1u << state; }
// Format handlers colour a cell only when its states hold one of these.
constexpr unsigned kColorItemDrawStates = DrawState(gdsPlain) | DrawState(gdsAlternate) | DrawState(gdsHotTrack);

// A named colour item: the background and the text colour, each applied only
// when marked as specified (a colour may be set without being specified).
struct TColorItem
{
  QString Name;
  QString Caption;
  TColor Color = clDefault;      // background
  TColor FontColor = clDefault;  // text
  bool ColorSpecified = false;
  bool FontColorSpecified = false;

  bool operator==(const TColorItem& o) const = default;
};

// The colour items of one browse action (or a grid's copy of them), in order.
class TColorItems
{
public:
  int Count() const { return int(fItems.size()); }
  bool IsEmpty() const { return fItems.isEmpty(); }
  // Index by name without regard to case; -1 when missing.
  int IndexOf(const QString& name) const;
  // nullptr when the index is out of range (a cached index on other styles).
  const TColorItem* Item(int index) const;
  TColorItem* Item(int index);
  TColorItem* Find(const QString& name);
  const TColorItem* Find(const QString& name) const;
  // The item of that name, added (unspecified) when missing.
  TColorItem& Need(const QString& name);
  void Add(const TColorItem& item) { fItems.append(item); }
  void Clear() { fItems.clear(); }
  const QVector<TColorItem>& Items() const { return fItems; }

  bool operator==(const TColorItems& o) const { return fItems == o.fItems; }

private:
  QVector<TColorItem> fItems;
};

// What a format handler leaves for one cell; clDefault leaves the grid's own colour.
struct TKelCellStyle
{
  TColor Background = clDefault;
  TColor Foreground = clDefault;
  bool Bold = false;  // the cell's text in bold
  bool IsDefault() const { return Background == clDefault && Foreground == clDefault && !Bold; }
};

// Applies the item's specified colours when the draw states hold one of
// kColorItemDrawStates; false when nothing was applied (no item, other states).
bool ApplyColorItem(TKelCellStyle& style, const TColorItem* item, unsigned drawStates);
