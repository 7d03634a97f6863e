#pragma once

// Positions by settlement: its own window class, opened by code.

#include "krBaseBrowse.h"

class TfrBrowsePosBySettle : public TfrBaseBrowse
{
  Q_OBJECT
public:
  using TfrBaseBrowse::TfrBaseBrowse;
};
