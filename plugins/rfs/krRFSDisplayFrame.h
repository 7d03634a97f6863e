#pragma once

// The desktop's child window of a taker's or a maker's frame, opened by the module's actions "RfsTakerFrame" and
// "RfsMakerFrame" and by desktop layouts: the frame by the action, the window sized to it, the context's
// parameters handed to it, the caption from the context ("Quote RFS (frame) #<auction>"), the frame's parameters
// kept in the layout, and the frame brought back to the connection after the store was made again.

#include "krBaseChild.h"

class TfrRfsBaseAction;

class TfrRfsDisplay : public TfrBaseChild
{
  Q_OBJECT
public:
  TfrRfsDisplay();
  ~TfrRfsDisplay() override;

  // A context without filters (boNoFilters) gives the window no close button.
  void FrameSetup() override;
  void Display() override;
  void RequestUpdate() override;
  // Taker and maker windows alike ("rfs-taker" in the package's sheet).
  QString LayoutName() const override { return QStringLiteral("rfs-taker"); }
  // Writes the frame's parameters into the context (what a saved desktop keeps of it).
  void SaveLayout() override;

  TfrRfsBaseAction* ActionFrame() const { return fActionFrame; }

private:
  TfrRfsBaseAction* fActionFrame = nullptr;
  // The store the frame was displayed on: a new one (a reconnection) displays it again.
  const void* fBoundStore = nullptr;
};
