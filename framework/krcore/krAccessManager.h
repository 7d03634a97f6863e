#pragma once

// Who may use which action: the user's role from the session, the roles and
// groups of the USERROLES document, and each action's own role set. The one
// rule is written in docs/framework.md ("Access rule").

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class TKelContextAction;

struct TUserRoleDef
{
  QString Id;
  QString Target;                        // empty: the role stands for itself
  QStringList Aliases;                   // role texts the trading system may report for it
  bool Enabled = true;                   // false: a user with this role gets nothing
  QHash<QString, QString> Captions;      // language -> caption
  QHash<QString, QString> Descriptions;  // language -> description
};

class TAccessManager
{
public:
  static TAccessManager& Instance();

  // Reads a USERROLES document; raises EKrError naming source and line on a
  // malformed document. A second load replaces the first.
  void LoadRoles(const QByteArray& xml, const QString& sourceName = QString());
  void LoadRolesFile(const QString& path);  // a file or a Qt resource path
  // Reads "<package>/USERROLES" of a package's resources (":/krCurrency");
  // false, and nothing changed, when the package carries none.
  bool LoadPackageRoles(const QString& package);
  void Clear();  // no document, no user
  bool HasRoles() const { return fLoaded; }

  // The role text the trading system reports for the user; empty: no user.
  void SetUserRole(const QString& roleText);
  const QString& UserRole() const { return fUserRole; }
  // The user's own role id (an alias resolved), empty when the role is
  // unknown or not enabled.
  QString OwnRole() const { return fOwnRole; }
  // The role whose rights the user gets (OwnRole, or its Target).
  QString EffectiveRole() const { return fEffectiveRole; }
  // The user's action-role bits (apTechAdmin...), from the effective role.
  uint16_t RoleSet() const;
  static uint16_t RoleBits(const QString& roleId);

  // The session's access-flag bits.
  void SetFlags(quint32 flags) { fFlags = flags; }
  quint32 Flags() const { return fFlags; }

  // ---- The session's firm kind (what sort of firm the user's firm is, as
  // the trading system tells it; 0 when unknown) and the access-flag bits
  // above, both set by the main window from the user's own row.
  void SetFirmKind(int kind) { fFirmKind = kind; }
  int FirmKind() const { return fFirmKind; }

  bool MemberOf(const QString& group) const;
  // The user belongs to the "Admins" group of the roles document.
  bool IsAdministrator() const;
  // The same for a role text the trading system reports, before it is the user's (SetUserRole).
  bool IsAdministratorRole(const QString& roleText) const;
  // The user is that role: the own role or the role it stands for.
  bool AmI(const QString& role) const;

  // The rule itself: may the current user use this action?
  bool RoleAllows(const TKelContextAction* action) const;
  // True when the document has a live entry for the action id (an entry of
  // only unknown or disabled roles counts as none).
  bool Names(const QString& actionId) const { return fActionRoles.contains(actionId.toLower()); }

  // Accessible := allowed and the rule; a multi-action stays a function of
  // its items. Also refreshes the action's visibility.
  void UpdateAccessible(TKelContextAction* action, bool allowed = true);
  // The rule on every context action owned (at any depth) by root.
  void UpdateAccessibleAll(QObject* root);
  bool Accessible(const TKelContextAction* action) const;

  // Presence: the session tells whether a table or transaction exists. The
  // main window installs it; without it nothing is present.
  using TPresenceTest = std::function<bool(const TKelContextAction* action)>;
  void SetPresenceTest(TPresenceTest test) { fPresenceTest = std::move(test); }
  // The action exists only when its table or transaction is present and
  // allowed is true; leaves pmPresent or pmAbsent on the action.
  bool CheckActionPresence(TKelContextAction* action, bool allowed);

  const QList<TUserRoleDef>& Roles() const { return fRoles; }
  QStringList GroupRoles(const QString& group) const { return fGroups.value(group.toLower()); }
  QStringList ActionRoles(const QString& actionId) const { return fActionRoles.value(actionId.toLower()); }

private:
  TAccessManager() = default;
  const TUserRoleDef* FindRole(const QString& id) const;
  void ResolveUser();
  void Resolve(const QString& roleText, QString& ownRole, QString& effectiveRole) const;
  bool UserMatches(const QStringList& roleIds) const;
  static bool Matches(const QStringList& roleIds, const QString& ownRole, const QString& effectiveRole);

  bool fLoaded = false;
  QList<TUserRoleDef> fRoles;
  QHash<QString, QStringList> fGroups;       // lower-case group id -> role ids
  QHash<QString, QStringList> fActionRoles;  // lower-case action id -> role ids
  QString fUserRole;
  QString fOwnRole;
  QString fEffectiveRole;
  quint32 fFlags = 0;
  int fFirmKind = 0;
  TPresenceTest fPresenceTest;
};

inline TAccessManager& AccessManager() { return TAccessManager::Instance(); }

class IExtAccessManager;
// The module owning the action that decides its actions itself (krModules.h); null when none does.
const IExtAccessManager* ExtAccessManagerOf(const QObject* action);
