#pragma once

// The framework's frames registered by class name, so that forms, settings and dialogs create them by their
// names. The one unit that knows every frame: it sits above them, and no frame includes it.

namespace krTransElemFrames {
void Initialization();
void Finalization();
}  // namespace krTransElemFrames
