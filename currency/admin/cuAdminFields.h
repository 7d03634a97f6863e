#pragma once

// The small pieces the administration dialogs and frames share: ids shown as they came, the tab a row's status
// chooses, flags read from parameters, and the labelled rows, boxes and number edits built beside the frames.

#include "krBaseTransaction.h"
#include "krTransElemCheckFrame.h"
#include "krTransElemChoiceFrame.h"
#include "krTransElemEditFrame.h"
#include "krTransElemLookupFrame.h"
#include "qwData.h"
#include "qwParams.h"

#include <QString>
#include <QVariant>

#include <initializer_list>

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
// An empty row under the dialog's frames for the field builders to fill (In(line)).
QHBoxLayout* FieldLine(QWidget* parent, QVBoxLayout* into);
// A frame's one line: its label, buddy of the control that takes the rest.
QHBoxLayout* LabelledLine(QWidget* frame, QLabel* label, QWidget* control);
// A limit: sixteen digits with the decimals given (0: a whole number), negatives with their sign.
TNumberFieldBuilder& SignedLimit(TNumberFieldBuilder&& field, int decimals);
bool HasNumber(const TVexalNumberEdit* e);

// Groups of assets ('K', 'L') carry the spread discounts; the others the collateral parameters.
bool GroupAsset(const TKelRecord& asset);

}  // namespace krAdmin
