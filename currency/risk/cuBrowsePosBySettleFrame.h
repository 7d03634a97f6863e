#pragma once

// The window of the positions-for-settlement browse actions: opening it
// starts the load of the firm's risk positions, whose balances the positions
// module copies into the settlement rows.

#include "krBaseBrowse.h"
#include "krPositionHelpers.h"

class TfrBrowsePosBySettle : public TfrBaseBrowse
{
  Q_OBJECT
public:
  using TfrBaseBrowse::Open;
  using TfrBaseBrowse::TfrBaseBrowse;
  bool Open(const TBrowseConfig& config, TKelStore* store) override;
  // The load this window started (null before it opened or without a
  // positions module).
  const ITableFuturePtr& RmPosnFuture() const { return fRmPosnFuture; }

private:
  ITableFuturePtr fRmPosnFuture;
};
