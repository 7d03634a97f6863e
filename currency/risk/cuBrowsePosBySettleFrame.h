#pragma once

// The window class registered for the positions-by-settlement browse actions;
// it adds nothing to the base browse window yet.

#include "krBaseBrowse.h"

class TfrBrowsePosBySettle : public TfrBaseBrowse
{
  Q_OBJECT
public:
  using TfrBaseBrowse::TfrBaseBrowse;
};
