#pragma once

// The small pieces the administration dialogs and frames share: ids shown as they came, the tab a row's status
// chooses, flags read from parameters, and the labelled rows, boxes and number edits built beside the frames.

#include "qwData.h"
#include "qwParams.h"

#include <QString>
#include <QVariant>

#include <initializer_list>

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class QWidget;
class TfrmTransElemEdit;
class TVexalNumberEdit;

namespace krAdmin {

// An id the action brought from its row, shown and sent as it stands.
TfrmTransElemEdit* ReadOnlyId(TfrmTransElemEdit* frame);
// The tab that changes the row's status comes first: suspend for an active row, unsuspend otherwise.
int TabForStatus(const TKelParams& params);

bool IsYes(const TKelParams& params, const QString& name);
bool StartsWithYes(const QVariant& v);
QVariant ParamOrNull(const TKelParams& params, const QString& name);

// A labelled row of controls under the dialog's frames.
QWidget* FieldRow(QWidget* parent, QVBoxLayout* into, QLabel* label, std::initializer_list<QWidget*> controls);
// A frame's one line: its label, buddy of the control that takes the rest.
QHBoxLayout* LabelledLine(QWidget* frame, QLabel* label, QWidget* control);
QCheckBox* NamedBox(const char* name, const QString& caption);
// A number edit of fixed decimals, negatives with their sign.
TVexalNumberEdit* SignedEdit(const char* name, int format, int precision);
// A number edit of fixed decimals (0: whole numbers).
TVexalNumberEdit* NumberEdit(QWidget* parent, const char* name, int precision, int maxLength);
bool HasNumber(const TVexalNumberEdit* e);

// Groups of assets ('K', 'L') carry the spread discounts; the others the collateral parameters.
bool GroupAsset(const TKelRecord& asset);

}  // namespace krAdmin
