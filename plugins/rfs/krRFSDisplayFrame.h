#pragma once

// The desktop's child window of a taker's frame, opened by the module's action "RfsTakerFrame": the frame by the
// action, the window sized to it, the context's parameters handed to it, the caption from the context, and the
// frame brought back to the connection after the store was made again.

#include "krBaseChild.h"

class TfrRfsBaseAction;

class TfrRfsDisplay : public TfrBaseChild
{
  Q_OBJECT
public:
  TfrRfsDisplay();
  ~TfrRfsDisplay() override;

  void Display() override;
  void RequestUpdate() override;
  QString FormatCaption() const override;
  // Writes the frame's parameters into the context (what a saved desktop keeps of it).
  void SaveLayout();

  TfrRfsBaseAction* ActionFrame() const { return fActionFrame; }

private:
  TfrRfsBaseAction* fActionFrame = nullptr;
  // The store the frame was displayed on: a new one (a reconnection) displays it again.
  const void* fBoundStore = nullptr;
};
