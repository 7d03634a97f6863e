#pragma once

// The translatable texts of the TWAP dialogs.

#include <QString>

namespace krAlgoConsts {
inline const QString kConfirmOrderTWAP = QStringLiteral("AlgoConfirmOrderTWAP");
inline const QString kConfirmForceOrder = QStringLiteral("AlgoConfirmForceOrder");
// Registers the texts with the framework's registry (once; the language resources replace them).
void Initialization();
}  // namespace krAlgoConsts
