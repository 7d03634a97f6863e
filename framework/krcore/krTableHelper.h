#pragma once

// Table helpers of the session: bound to the main session's store, or to a
// table their creator passes.

#include "qwTableHelper.h"

class TDovrManager;

class TDovrTableHelper : public TNamedTableHelper
{
public:
  // table null: the declared table names find it in the manager's main store.
  explicit TDovrTableHelper(TDovrManager* manager, TKelTable* table = nullptr);
  TDovrManager* Manager() const { return fManager; }

private:
  TDovrManager* fManager;
};

// The settlement bank whose bank-use rows describe a settlement account.
inline constexpr const char* BANKID_Tp = "NCC";
