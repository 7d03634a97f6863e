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

// USERS of the session: a user's row, firm and group, and whether the user trades under sponsored access
// (SMAUSER 'Y'). Columns other than USERID and FIRMID may be missing: they read as empty.
class TUsersTable : public TDovrTableHelper
{
public:
  explicit TUsersTable(TDovrManager* manager, TKelTable* table = nullptr);
  // The user's row; invalid when unknown.
  TKelRecord FindUser(const QString& userId) const;
  bool IsSMAUser(const TKelRecord& row) const;
  bool IsSMAUser(const QString& userId) const { return IsSMAUser(FindUser(userId)); }
  QString FirmOf(const TKelRecord& row) const;
  QString FirmOfUser(const QString& userId) const { return FirmOf(FindUser(userId)); }
  QString GroupOf(const TKelRecord& row) const;
  QString NameOf(const TKelRecord& row) const;
  TKelColumn *cUserID = nullptr, *cFirmID = nullptr, *cUserName = nullptr, *cSmaUser = nullptr, *cUserGroup = nullptr;
};

// FIRMS of the session: a firm's row and its type bits.
class TFirmsTable : public TDovrTableHelper
{
public:
  explicit TFirmsTable(TDovrManager* manager, TKelTable* table = nullptr);
  TKelRecord FindFirm(const QString& firmId) const;
  // The firm's TYPE (0 when the table has no type column or the row none).
  qint64 TypeOf(const TKelRecord& row) const;
  TKelColumn *cFirmID = nullptr, *cFirmName = nullptr, *cType = nullptr;
};
