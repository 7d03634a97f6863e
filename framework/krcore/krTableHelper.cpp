#include "krTableHelper.h"

#include "krDovrManager.h"

TDovrTableHelper::TDovrTableHelper(TDovrManager* manager, TKelTable* table)
    : TNamedTableHelper(table ? table->Store() : (manager ? manager->GetMainStore() : nullptr), table),
      fManager(manager)
{
}
