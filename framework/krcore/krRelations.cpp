#include "krRelations.h"

TMasterRelation& TMasterPeer::Add(const QString& peer, const QString& fields, int kind, unsigned options,
                                  int relation)
{
  TMasterRelation* r = Find(peer);
  if (!r) {
    fRelations.emplace_back();
    r = &fRelations.back();
  }
  *r = TMasterRelation{peer, fields, kind, options, relation, {}};
  return *r;
}

TMasterRelation* TMasterPeer::Find(const QString& peer)
{
  for (TMasterRelation& r : fRelations)
    if (r.Peer.compare(peer, Qt::CaseInsensitive) == 0)
      return &r;
  return nullptr;
}

TRelationsManager& TRelationsManager::Instance()
{
  static TRelationsManager m;
  return m;
}

TMasterPeer* TRelationsManager::RegisterMaster(const QString& action, const QString& fields)
{
  if (TMasterPeer* m = Master(action))
    return m;
  fMasters.push_back(std::make_unique<TMasterPeer>(action, fields));
  return fMasters.back().get();
}

TMasterPeer* TRelationsManager::Master(const QString& action) const
{
  for (const auto& m : fMasters)
    if (m->Master().compare(action, Qt::CaseInsensitive) == 0)
      return m.get();
  return nullptr;
}

QStringList TRelationsManager::Masters() const
{
  QStringList out;
  for (const auto& m : fMasters)
    out << m->Master();
  return out;
}
