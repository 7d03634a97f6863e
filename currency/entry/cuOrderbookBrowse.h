#pragma once

// The order book and negotiated-deal book windows (registered by the code
// of the action that opens them).

#include "krBaseBrowse.h"

class TfrBrowseOrderbookCX : public TfrBaseBrowse
{
  Q_OBJECT
public:
  using TfrBaseBrowse::TfrBaseBrowse;
};

class TfrBrowseNegdealbookCX : public TfrBaseBrowse
{
  Q_OBJECT
public:
  using TfrBaseBrowse::TfrBaseBrowse;
};
