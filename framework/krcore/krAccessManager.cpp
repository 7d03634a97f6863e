/*
 * Decides what the session's user may do with each action. A roles document is parsed into roles,
 * groups and action entries, and the reported role text is resolved against them into an own and
 * an effective role id, from which rights and group membership are answered. The document and the
 * role text may arrive in either order, since setting either one resolves the user again. The
 * verdicts are written onto the actions as an accessible flag and a presence mark; a change of
 * role or document reaches the actions only when they are updated again.
 */
#include "krAccessManager.h"
#include "krXmlDepth.h"

#include "krModules.h"

#include <QFile>
#include <QXmlStreamReader>

#include <utility>

#include "krActions.h"
#include "krErrors.h"

TAccessManager& TAccessManager::Instance()
{
  static TAccessManager manager;
  return manager;
}

namespace {

// Role ids and aliases match without regard to case, in line with the lower-cased keys of the
// group and action tables.
bool SameId(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// Read in one pass: the resource is read on every start, and a tree of it
// would only be walked once.
class TRolesReader
{
public:
  TRolesReader(const QByteArray& xml, const QString& sourceName) : fXml(xml), fSource(sourceName)
  {
    fXml.setNamespaceProcessing(false);
  }

  QList<TUserRoleDef> Roles;
  QHash<QString, QStringList> Groups;
  QHash<QString, QStringList> Actions;

  void Read()
  {
    while (!fXml.atEnd() && !fXml.isStartElement())
      fXml.readNext();
    // A wrong root is noted but its children are still read, because Refuse only records and the
    // decision to throw falls at the end of Read.
    if (fXml.isStartElement()) {
      if (fXml.qualifiedName() != QLatin1String("RolePerms"))
        Refuse(QStringLiteral("the root element is <%1>, not <RolePerms>").arg(fXml.qualifiedName()));
      bool roles = false, groups = false, actions = false;
      ForChildren([&](QStringView name) {
        // Only the first section of each name counts.
        if (name == QLatin1String("Roles") && !std::exchange(roles, true))
          ReadRoles();
        else if (name == QLatin1String("Groups") && !std::exchange(groups, true))
          ReadRoleLists(QStringLiteral("Group"), nullptr, &Groups);
        else if (name == QLatin1String("Actions") && !std::exchange(actions, true))
          ReadRoleLists(QStringLiteral("Action"), "<Action> without Id", &Actions);
        else
          fXml.skipCurrentElement();
      });
    }
    // The section loop stops at the root's end tag, so the rest of the text is read through here
    // to let the parser meet errors that lie behind it.
    while (!fXml.atEnd())
      fXml.readNext();
    // A malformed resource is told as such even past the first wrong entry.
    if (fXml.hasError())
      throw EKrError(QStringLiteral("%1:%2: %3").arg(fSource).arg(fXml.lineNumber()).arg(fXml.errorString()));
    if (!fRefusal.isEmpty())
      throw EKrError(fRefusal);
  }

private:
  // Calls f at each child element of the current one, which f reads or skips.
  template <typename F> void ForChildren(F f)
  {
    // The loop ends at the parent's end tag, so f must leave the reader on the end tag of its own
    // element; otherwise grandchildren would be taken for children.
    while (fXml.readNextStartElement())
      f(fXml.qualifiedName());
  }

  // Gives an empty string for a missing attribute. It works only while the reader stands on the
  // start tag, so attributes must be read before going into the children.
  QString Attribute(const char* name) const { return fXml.attributes().value(QLatin1String(name)).toString(); }

  void Refuse(const QString& message)
  {
    // Keeps the first refusal, with the line the reader is on at that moment; later ones are
    // dropped and reading goes on.
    if (fRefusal.isEmpty())
      fRefusal = QStringLiteral("%1:%2: %3").arg(fSource).arg(fXml.lineNumber()).arg(message);
  }

  void ReadRoles()
  {
    ForChildren([&](QStringView name) {
      if (name != QLatin1String("Role"))
        return fXml.skipCurrentElement();
      TUserRoleDef def;
      def.Id = Attribute("Id").trimmed();
      if (def.Id.isEmpty())
        Refuse(QStringLiteral("<Role> without Id"));
      def.Target = Attribute("Target").trimmed();
      for (const QString& a : Attribute("Alias").split(QLatin1Char(','), Qt::SkipEmptyParts))
        def.Aliases << a.trimmed();
      // Only an explicit "True" (or no attribute) enables a role.
      const QString enabled = fXml.attributes().hasAttribute(QLatin1String("Enabled")) ? Attribute("Enabled").trimmed()
                                                                                       : QStringLiteral("True");
      def.Enabled = enabled.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
      ForChildren([&](QStringView child) {
        if (child == QLatin1String("Text")) {
          const QString lang = Attribute("Lang");
          // A second Text with the same Lang replaces the first.
          def.Captions.insert(lang, Attribute("Caption"));
          def.Descriptions.insert(lang, Attribute("Description"));
        }
        fXml.skipCurrentElement();
      });
      Roles << def;
    });
  }

  // <Group Id=..> or <Action Id=..> entries, each with its <Role Id=..> children.
  void ReadRoleLists(const QString& tag, const char* missingId, QHash<QString, QStringList>* out)
  {
    ForChildren([&](QStringView name) {
      if (name != tag)
        return fXml.skipCurrentElement();
      const QString id = Attribute("Id").trimmed();
      // Only actions pass a missingId text; a group without an Id is accepted and stored under the
      // empty key.
      if (missingId && id.isEmpty())
        Refuse(QString::fromLatin1(missingId));
      QStringList ids;
      ForChildren([&](QStringView child) {
        if (child == QLatin1String("Role"))
          ids << Attribute("Id").trimmed();
        fXml.skipCurrentElement();
      });
      // A repeated id replaces the earlier list, so the last entry counts, whereas FindRole takes
      // the first of two equal role ids.
      out->insert(id.toLower(), ids);
    });
  }

  QXmlStreamReader fXml;
  QString fSource;
  QString fRefusal;
};

}  // namespace

// Everything is parsed into locals and the members are assigned only at the end, so a document
// that raises leaves the previous one in force.
void TAccessManager::LoadRoles(const QByteArray& xml, const QString& sourceName)
{
  if (int line = 0; XmlNestsTooDeep(xml, kMaxXmlDepth, &line))
    throw EKrError(
        QStringLiteral("%1:%2: elements nested more than %3 levels deep").arg(sourceName).arg(line).arg(kMaxXmlDepth));
  TRolesReader reader(xml, sourceName);
  reader.Read();
  QList<TUserRoleDef> roles = std::move(reader.Roles);
  QHash<QString, QStringList> groups = std::move(reader.Groups);
  QHash<QString, QStringList> actions = std::move(reader.Actions);
  // An entry that names no defined, enabled role opens the action to nobody
  // by mistake: it counts as no entry, and the action's own roles decide.
  for (auto it = actions.begin(); it != actions.end();) {
    // One enabled role is enough to keep the whole entry: with A enabled and B unknown, the list
    // "A, B" stays as it is. Groups are not filtered this way.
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
  // Must come after the assignments, since resolving reads the new roles and the loaded flag.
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
  // A package without the document is an ordinary case and gives false; a document that exists but
  // cannot be read or parsed raises from the calls below.
  if (package.isEmpty() || !QFile::exists(path))
    return false;
  LoadRolesFile(path);
  return true;
}

void TAccessManager::Clear()
{
  // With the flag down, a role text set afterwards stands for itself again. Marks already left on
  // actions are not touched here.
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
  // The trimmed text is kept besides the resolved ids, so that a later LoadRoles can resolve it
  // against the new document.
  fUserRole = roleText.trimmed();
  ResolveUser();
}

// The pointer leads into fRoles and holds only until the next load or Clear. Of roles with equal
// ids the first is found.
const TUserRoleDef* TAccessManager::FindRole(const QString& id) const
{
  for (const TUserRoleDef& r : fRoles)
    if (SameId(r.Id, id))
      return &r;
  return nullptr;
}

void TAccessManager::ResolveUser() { Resolve(fUserRole, fOwnRole, fEffectiveRole); }

// Works on the caller's strings instead of the members, so IsAdministratorRole can try a role
// without changing the user. Both outputs are cleared first, so roleText must not be one of them.
void TAccessManager::Resolve(const QString& roleText, QString& ownRole, QString& effectiveRole) const
{
  ownRole.clear();
  effectiveRole.clear();
  if (roleText.isEmpty())
    return;
  if (!fLoaded) {
    // Without a document the reported role stands for itself.
    ownRole = effectiveRole = roleText;
    return;
  }
  const TUserRoleDef* own = FindRole(roleText);
  // Ids go before aliases: an alias is looked at only when no role has the text as its id, and the
  // first role listing it wins.
  if (!own)
    for (const TUserRoleDef& r : fRoles)
      for (const QString& alias : r.Aliases)
        if (SameId(alias, roleText) && !own)
          own = &r;
  // An unknown role, or one the document switches off, gets no rights.
  if (!own || !own->Enabled)
    return;
  ownRole = own->Id;
  effectiveRole = own->Id;
  // One step only: with A pointing to B and B to C, a user of A has own role A and effective role
  // B. A missing or disabled target takes away the own role too.
  if (!own->Target.isEmpty()) {
    const TUserRoleDef* target = FindRole(own->Target);
    if (!target || !target->Enabled) {
      ownRole.clear();
      effectiveRole.clear();
      return;
    }
    effectiveRole = target->Id;
  }
}

uint16_t TAccessManager::RoleBits(const QString& roleId)
{
  // Several ids share a bit, so "Trader" and "usertrdacc" both give apTrader. An id outside the
  // table gives 0 and so passes no role-set test.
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
  return Matches(roleIds, fOwnRole, fEffectiveRole);
}

bool TAccessManager::Matches(const QStringList& roleIds, const QString& ownRole, const QString& effectiveRole)
{
  // Without this check an entry with an empty role id would match a user who has no role, as two
  // empty strings compare equal.
  if (effectiveRole.isEmpty())
    return false;
  for (const QString& id : roleIds)
    if (SameId(id, ownRole) || SameId(id, effectiveRole))
      return true;
  return false;
}

// An unknown group yields an empty list and thus false; with no document loaded nobody is a member
// of anything.
bool TAccessManager::MemberOf(const QString& group) const { return UserMatches(fGroups.value(group.toLower())); }

bool TAccessManager::IsAdministrator() const { return MemberOf(QStringLiteral("Admins")); }

bool TAccessManager::IsAdministratorRole(const QString& roleText) const
{
  QString own, effective;
  Resolve(roleText.trimmed(), own, effective);
  return Matches(fGroups.value(QStringLiteral("admins")), own, effective);
}

bool TAccessManager::AmI(const QString& role) const
{
  return !fEffectiveRole.isEmpty() && (SameId(role, fOwnRole) || SameId(role, fEffectiveRole));
}

bool TAccessManager::RoleAllows(const TKelContextAction* action) const
{
  if (!action || fEffectiveRole.isEmpty())
    return false;
  // The document's entry is final: if it lists only A, a user of B is refused even when the
  // action's own bits include B. Entries match the own or the effective role, the bits only the
  // effective one.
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
  // The nearest owning module settles the answer: if it does not decide for itself, the result is
  // null and owners further out are not asked.
  for (const QObject* o = action ? action->parent() : nullptr; o; o = o->parent())
    if (qobject_cast<const TmdlBaseActions*>(o))
      return dynamic_cast<const IExtAccessManager*>(o);
  return nullptr;
}

void TAccessManager::UpdateAccessibleAll(QObject* root)
{
  if (!root)
    return;
  // Covers descendants at any depth but not root itself, and passes true, which overrides a false
  // given for an action earlier.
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
    // An action that names neither table nor transaction follows allowed alone; the others need
    // the installed test to say yes.
    const bool needsData = !action->RequiredTable().isEmpty() || !action->RequiredTransaction().isEmpty();
    if (needsData)
      present = fPresenceTest ? fPresenceTest(action) : false;
  }
  action->SetPresenceMark(present ? pmPresent : pmAbsent);
  return present;
}
