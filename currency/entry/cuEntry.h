#pragma once

// The entry units' start-up: texts, the dialog and frame classes by name,
// the transaction kinds whose rewrite runs for every order sent, the
// confirmation dialog and the validation manager of the currency market.

namespace cuEntry {
void Initialization();
void Finalization();
}  // namespace cuEntry
