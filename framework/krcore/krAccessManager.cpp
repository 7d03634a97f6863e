#include "krAccessManager.h"

#include "krModules.h"

#include <QDomDocument>
#include <QFile>

#include "krActions.h"
#include "krErrors.h"

TAccessManager& TAccessManager::Instance()
{
  static TAccessManager manager;
  return manager;
}

namespace {

QStringList ChildRoleIds(const QDomElement& parent)
{
  QStringList ids;
  for (QDomElement r = parent.firstChildElement(QStringLiteral("Role")); !r.isNull();
       r = r.nextSiblingElement(QStringLiteral("Role")))
    ids << r.attribute(QStringLiteral("Id")).trimmed();
  return ids;
}

bool SameId(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

}  // namespace

void TAccessManager::LoadRoles(const QByteArray& xml, const QString& sourceName)
{
  QDomDocument doc;
  QString error;
  int line = 0;
  int column = 0;
  if (!doc.setContent(xml, &error, &line, &column))
    throw EKrError(QStringLiteral("%1:%2: %3").arg(sourceName).arg(line).arg(error));
  const QDomElement root = doc.documentElement();
  if (root.tagName() != QLatin1String("RolePerms"))
    throw EKrError(QStringLiteral("%1:%2: the root element is <%3>, not <RolePerms>")
                       .arg(sourceName)
                       .arg(root.lineNumber())
                       .arg(root.tagName()));
  QList<TUserRoleDef> roles;
  QHash<QString, QStringList> groups;
  QHash<QString, QStringList> actions;
  const QDomElement rolesEl = root.firstChildElement(QStringLiteral("Roles"));
  for (QDomElement r = rolesEl.firstChildElement(QStringLiteral("Role")); !r.isNull();
       r = r.nextSiblingElement(QStringLiteral("Role"))) {
    TUserRoleDef def;
    def.Id = r.attribute(QStringLiteral("Id")).trimmed();
    if (def.Id.isEmpty())
      throw EKrError(QStringLiteral("%1:%2: <Role> without Id").arg(sourceName).arg(r.lineNumber()));
    def.Target = r.attribute(QStringLiteral("Target")).trimmed();
    for (const QString& a : r.attribute(QStringLiteral("Alias")).split(QLatin1Char(','), Qt::SkipEmptyParts))
      def.Aliases << a.trimmed();
    // Only an explicit "True" (or no attribute) enables a role.
    const QString enabled = r.attribute(QStringLiteral("Enabled"), QStringLiteral("True")).trimmed();
    def.Enabled = enabled.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
    for (QDomElement t = r.firstChildElement(QStringLiteral("Text")); !t.isNull();
         t = t.nextSiblingElement(QStringLiteral("Text"))) {
      const QString lang = t.attribute(QStringLiteral("Lang"));
      def.Captions.insert(lang, t.attribute(QStringLiteral("Caption")));
      def.Descriptions.insert(lang, t.attribute(QStringLiteral("Description")));
    }
    roles << def;
  }
  const QDomElement groupsEl = root.firstChildElement(QStringLiteral("Groups"));
  for (QDomElement g = groupsEl.firstChildElement(QStringLiteral("Group")); !g.isNull();
       g = g.nextSiblingElement(QStringLiteral("Group")))
    groups.insert(g.attribute(QStringLiteral("Id")).trimmed().toLower(), ChildRoleIds(g));
  const QDomElement actionsEl = root.firstChildElement(QStringLiteral("Actions"));
  for (QDomElement a = actionsEl.firstChildElement(QStringLiteral("Action")); !a.isNull();
       a = a.nextSiblingElement(QStringLiteral("Action"))) {
    const QString id = a.attribute(QStringLiteral("Id")).trimmed();
    if (id.isEmpty())
      throw EKrError(QStringLiteral("%1:%2: <Action> without Id").arg(sourceName).arg(a.lineNumber()));
    actions.insert(id.toLower(), ChildRoleIds(a));
  }
  // An entry that names no defined, enabled role opens the action to nobody
  // by mistake: it counts as no entry, and the action's own roles decide.
  for (auto it = actions.begin(); it != actions.end();) {
    bool live = false;
    for (const QString& id : *it)
      for (const TUserRoleDef& r : roles)
        live = live || (SameId(r.Id, id) && r.Enabled);
    if (live)
      ++it;
    else
      it = actions.erase(it);
  }
  fRoles = roles;
  fGroups = groups;
  fActionRoles = actions;
  fLoaded = true;
  ResolveUser();
}

void TAccessManager::LoadRolesFile(const QString& path)
{
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    throw EKrError(QStringLiteral("Cannot read the user roles resource \"%1\"").arg(path));
  LoadRoles(f.readAll(), path);
}

bool TAccessManager::LoadPackageRoles(const QString& package)
{
  const QString path = package + QStringLiteral("/USERROLES");
  if (package.isEmpty() || !QFile::exists(path))
    return false;
  LoadRolesFile(path);
  return true;
}

void TAccessManager::Clear()
{
  fLoaded = false;
  fRoles.clear();
  fGroups.clear();
  fActionRoles.clear();
  fUserRole.clear();
  fOwnRole.clear();
  fEffectiveRole.clear();
  fFlags = 0;
  fPresenceTest = nullptr;
}

void TAccessManager::SetUserRole(const QString& roleText)
{
  fUserRole = roleText.trimmed();
  ResolveUser();
}

const TUserRoleDef* TAccessManager::FindRole(const QString& id) const
{
  for (const TUserRoleDef& r : fRoles)
    if (SameId(r.Id, id))
      return &r;
  return nullptr;
}

void TAccessManager::ResolveUser()
{
  fOwnRole.clear();
  fEffectiveRole.clear();
  if (fUserRole.isEmpty())
    return;
  if (!fLoaded) {
    // Without a document the reported role stands for itself.
    fOwnRole = fEffectiveRole = fUserRole;
    return;
  }
  const TUserRoleDef* own = FindRole(fUserRole);
  if (!own)
    for (const TUserRoleDef& r : fRoles)
      for (const QString& alias : r.Aliases)
        if (SameId(alias, fUserRole) && !own)
          own = &r;
  // An unknown role, or one the document switches off, gets no rights.
  if (!own || !own->Enabled)
    return;
  fOwnRole = own->Id;
  fEffectiveRole = own->Id;
  if (!own->Target.isEmpty()) {
    const TUserRoleDef* target = FindRole(own->Target);
    if (!target || !target->Enabled) {
      fOwnRole.clear();
      fEffectiveRole.clear();
      return;
    }
    fEffectiveRole = target->Id;
  }
}

uint16_t TAccessManager::RoleBits(const QString& roleId)
{
  static const QHash<QString, uint16_t> bits = {
      {QStringLiteral("techadmin"), apTechAdmin},
      {QStringLiteral("makler"), apMakler},
      {QStringLiteral("clearadmin"), apClearingAdmin},
      {QStringLiteral("regmakler"), apRegMakler},
      {QStringLiteral("centralbank"), apCentralBank},
      {QStringLiteral("firmadmin"), apFirmManager},
      {QStringLiteral("firmmanager"), apFirmManager},
      {QStringLiteral("groupmanager"), apFirmManager},
      {QStringLiteral("trader"), apTrader},
      {QStringLiteral("usertrdacc"), apTrader},
      {QStringLiteral("investor"), apInvestor},
      {QStringLiteral("clearmanager"), apClearingManager},
      {QStringLiteral("observerexch"), apMarketWatch},
      {QStringLiteral("observermm"), apMarketWatch},
  };
  return bits.value(roleId.toLower(), 0);
}

uint16_t TAccessManager::RoleSet() const { return fEffectiveRole.isEmpty() ? 0 : RoleBits(fEffectiveRole); }

bool TAccessManager::UserMatches(const QStringList& roleIds) const
{
  if (fEffectiveRole.isEmpty())
    return false;
  for (const QString& id : roleIds)
    if (SameId(id, fOwnRole) || SameId(id, fEffectiveRole))
      return true;
  return false;
}

bool TAccessManager::MemberOf(const QString& group) const { return UserMatches(fGroups.value(group.toLower())); }

bool TAccessManager::IsAdministrator() const { return MemberOf(QStringLiteral("Admins")); }

bool TAccessManager::AmI(const QString& role) const
{
  return !fEffectiveRole.isEmpty() && (SameId(role, fOwnRole) || SameId(role, fEffectiveRole));
}

bool TAccessManager::RoleAllows(const TKelContextAction* action) const
{
  if (!action || fEffectiveRole.isEmpty())
    return false;
  auto it = fActionRoles.constFind(action->GetCode().toLower());
  if (it != fActionRoles.constEnd())
    return UserMatches(*it);
  if (action->Roles() != 0)
    return (action->Roles() & RoleSet()) != 0;
  return action->Unrestricted();
}

void TAccessManager::UpdateAccessible(TKelContextAction* action, bool allowed)
{
  if (!action)
    return;
  // A multi-action is reachable through its items; only the caller's condition applies.
  if (qobject_cast<TKelMultiAction*>(action))
    action->SetAccessible(allowed);
  else if (const IExtAccessManager* ext = ExtAccessManagerOf(action))
    action->SetAccessible(allowed && ext->ActionAccessible(action, fUserRole));
  else
    action->SetAccessible(allowed && RoleAllows(action));
}

const IExtAccessManager* ExtAccessManagerOf(const QObject* action)
{
  for (const QObject* o = action ? action->parent() : nullptr; o; o = o->parent())
    if (qobject_cast<const TmdlBaseActions*>(o))
      return dynamic_cast<const IExtAccessManager*>(o);
  return nullptr;
}

void TAccessManager::UpdateAccessibleAll(QObject* root)
{
  if (!root)
    return;
  for (TKelContextAction* a : root->findChildren<TKelContextAction*>())
    UpdateAccessible(a, true);
}

bool TAccessManager::Accessible(const TKelContextAction* action) const
{
  return action && action->IsAccessible() && action->IsPresent();
}

bool TAccessManager::CheckActionPresence(TKelContextAction* action, bool allowed)
{
  if (!action)
    return false;
  // Declared by its form before its work exists (krFormLoader): never present.
  bool present = allowed && !action->property("krNotBuilt").toBool();
  if (present) {
    const bool needsData = !action->RequiredTable().isEmpty() || !action->RequiredTransaction().isEmpty();
    if (needsData)
      present = fPresenceTest ? fPresenceTest(action) : false;
  }
  action->SetPresenceMark(present ? pmPresent : pmAbsent);
  return present;
}
