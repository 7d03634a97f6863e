/*
 * Looks up USERS and FIRMS rows by key and reads single fields from them. The constructors declare
 * the table and its columns, which fills the column pointers the other methods use. A missing row
 * or column reads as an empty text or 0, so the result of a find can go straight into an accessor
 * without a check between.
 */
#include "krTableHelper.h"

#include "krDovrManager.h"

// A passed table decides the store; without one it is the manager's main store, and with neither
// it is null.
TDovrTableHelper::TDovrTableHelper(TDovrManager* manager, TKelTable* table)
    : TNamedTableHelper(table ? table->Store() : (manager ? manager->GetMainStore() : nullptr), table),
      fManager(manager)
{
}

namespace {

QString TextOf(const TKelRecord& row, const TKelColumn* column)
{
  return row.IsValid() && column ? row.AsString(column->Index()) : QString();
}

}  // namespace

TUsersTable::TUsersTable(TDovrManager* manager, TKelTable* table) : TDovrTableHelper(manager, table)
{
  DeclareTable(QStringLiteral("USERS"));
  DeclareColumn(cUserID, QStringLiteral("USERID"));
  DeclareColumn(cFirmID, QStringLiteral("FIRMID"));
  DeclareColumn(cUserName, QStringLiteral("USERNAME"), true);
  DeclareColumn(cSmaUser, QStringLiteral("SMAUSER"), true);
  DeclareColumn(cUserGroup, QStringLiteral("USERGROUP"), true);
}

TKelRecord TUsersTable::FindUser(const QString& userId) const
{
  // An empty key is answered without a search, so it cannot match a row whose key is blank.
  return userId.isEmpty() || !cUserID ? TKelRecord() : FindBy({cUserID}, {userId});
}

// Only the first character counts, and it is case-sensitive: "Y" and "YES" pass, "y" and an empty
// text do not.
bool TUsersTable::IsSMAUser(const TKelRecord& row) const { return TextOf(row, cSmaUser).startsWith(QLatin1Char('Y')); }

QString TUsersTable::FirmOf(const TKelRecord& row) const { return TextOf(row, cFirmID); }

QString TUsersTable::GroupOf(const TKelRecord& row) const { return TextOf(row, cUserGroup).trimmed(); }

QString TUsersTable::NameOf(const TKelRecord& row) const { return TextOf(row, cUserName); }

TFirmsTable::TFirmsTable(TDovrManager* manager, TKelTable* table) : TDovrTableHelper(manager, table)
{
  DeclareTable(QStringLiteral("FIRMS"));
  DeclareColumn(cFirmID, QStringLiteral("FIRMID"));
  DeclareColumn(cFirmName, QStringLiteral("FIRMNAME"), true);
  DeclareColumn(cType, QStringLiteral("TYPE,FIRMTYPE"), true);
}

TKelRecord TFirmsTable::FindFirm(const QString& firmId) const
{
  return firmId.isEmpty() || !cFirmID ? TKelRecord() : FindBy({cFirmID}, {firmId});
}

qint64 TFirmsTable::TypeOf(const TKelRecord& row) const
{
  return row.IsValid() && cType ? row.Value(cType->Index()).toLongLong() : 0;
}
