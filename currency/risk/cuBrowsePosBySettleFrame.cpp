#include "cuBrowsePosBySettleFrame.h"

#include "cuPositionsModule.h"
#include "krModules.h"

bool TfrBrowsePosBySettle::Open(const TBrowseConfig& config, TKelStore* store)
{
  const bool opened = TfrBaseBrowse::Open(config, store);
  // Kept for the window's life: the loader reuses a live load of the same firm.
  if (!fRmPosnFuture)
    for (TmdlBaseActions* m : TBroadcastManager::Instance().Modules())
      if (auto* p = dynamic_cast<TmdlPositions*>(m); p && p->RmTable()) {
        fRmPosnFuture = p->RmTable()->Load(config.Params.AsString(QStringLiteral("FIRMID")), true);
        break;
      }
  return opened;
}
