#pragma once

// The iterations window of a packet: it follows the packet chosen in the packets window, captioned with the
// packet's security, side and kind of children and its number.

#include "krBaseBrowse.h"

class TfrAlgoOrderItersBrowse : public TfrBaseBrowse
{
  Q_OBJECT
public:
  explicit TfrAlgoOrderItersBrowse(QWidget* parent = nullptr) : TfrBaseBrowse(parent) {}

  unsigned Behaviour() const override { return TfrBaseBrowse::Behaviour() | bhCaptionFollowsParams; }
  QString FormatCaption(bool full) override;

  // The text of a packet's column: the DESCRIPTION of an enumeration row when the column is the key of one
  // (a lookup table named "ENUM_..."), else the value as it stands.
  static QString ColumnText(const TKelRecord& row, const QString& column);
};
