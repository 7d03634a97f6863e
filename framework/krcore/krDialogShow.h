#pragma once

// Showing a registered dialog modally and acting on how it ended.

#include "qwParams.h"

#include <QString>

#include <functional>

class QDialog;

// The dialog of the registered class, set up as the main window's
// ShowDialog sets it up (the main session and store, mode, params), then
// run modally whatever its non-modal registration; a title replaces its
// caption. Returns the modal result: mrOk when accepted, mrCancel when
// closed, else the result a button ended it with (done(mrRetry)). Raises
// EKrError for a class that is not registered or is no dialog.
int ShowDialogModal(const QString& dialogClass, const TKelParams& params, int mode, const QString& title = QString());

// Runs the modal loop of ShowDialogModal (tests and hosts answer the dialog
// here); exec() when empty.
extern std::function<int(QDialog*)> OnShowDialogModal;
