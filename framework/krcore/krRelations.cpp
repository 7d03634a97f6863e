/*
 * Keeps the relations between master and peer actions and makes one browse window follow another's
 * focused row. Link connects the master's focus signal to a handler that looks up the relation by
 * both windows' sources, lets ApplyTo write the row's values into the peer's parameters, and then
 * reopens or refilters the peer. Actions are compared without case.
 */
#include "krRelations.h"

#include "krBaseBrowse.h"
#include "qwData.h"

#include <QPointer>

// The reference points into a vector: adding another peer may move the relations, so use it before
// the next Add. Replacing a relation also drops its further Params.
TMasterRelation& TMasterPeer::Add(const QString& peer, const QString& fields, int kind, unsigned options, int relation)
{
  TMasterRelation* r = Find(peer);
  if (!r) {
    fRelations.emplace_back();
    r = &fRelations.back();
  }
  *r = TMasterRelation{peer, fields, kind, options, relation, {}};
  return *r;
}

bool TMasterRelation::ApplyTo(const QString& masterFields, const TKelRecord& masterRow, TKelParams& peerParams) const
{
  if (!masterRow.IsValid())
    return false;
  const QStringList from = masterFields.split(QLatin1Char(','), Qt::SkipEmptyParts);
  const QStringList to = Fields.split(QLatin1Char(','), Qt::SkipEmptyParts);
  // Pairs go by position and surplus names are ignored: "A,B,C" against "X,Y" fills X from A and Y
  // from B. Empty names are dropped before pairing.
  for (int i = 0; i < from.size() && i < to.size(); ++i) {
    const QString column = from[i].trimmed();
    // A column the master's table lacks gives a null value, which still replaces what the previous
    // row left in the parameter.
    const QVariant value = masterRow.Table()->FindColumn(column) ? masterRow.Value(column) : QVariant();
    TKelParam& p = peerParams.Need(to[i].trimmed());
    p.SetValue(value);
    p.SetRelation(TKelRelation(Relation));
    // Options are only added; those the peer's parameter already had stay set.
    p.SetOptions(p.Options() | Options);
    p.SetEnabled(true);
  }
  // Copied whole and last, so a further parameter named like a peer field overrides the master's
  // value.
  for (int i = 0; i < Params.Count(); ++i) {
    TKelParam& p = peerParams.Need(Params[i].Name());
    p = Params[i];
  }
  return true;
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
  // Held by pointer, so addresses handed out stay good while the vector grows, until Clear.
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

TMasterRelation* TRelationsManager::RelationOf(const TfrBaseBrowse* master, const TfrBaseBrowse* peer) const
{
  if (!master || !peer)
    return nullptr;
  TMasterPeer* m = Master(master->Source());
  return m ? m->Find(peer->Source()) : nullptr;
}

bool TRelationsManager::Link(TfrBaseBrowse* master, TfrBaseBrowse* peer)
{
  if (!RelationOf(master, peer) || master == peer)
    return false;
  QPointer<TfrBaseBrowse> from(master);
  QPointer<TfrBaseBrowse> to(peer);
  auto follow = [this, from, to] {
    if (!from || !to)
      return;
    TMasterRelation* r = RelationOf(from, to);
    TMasterPeer* m = Master(from->Source());
    if (!r || !m || !r->ApplyTo(m->Fields(), from->Record(), *to->Params()))
      return;
    // A peer opened with the values opens again under the new ones (special windows build their
    // view from them); a filtered peer filters again and keeps its marks.
    if (r->Kind == rkOpen && to->Table())
      to->Open(to->Config(), to->Table()->Store());
    else
      to->ApplyParams();
  };
  // The connection goes with the peer; a master that goes takes its signal with it.
  QObject::connect(master, &TfrBaseBrowse::FocusedRowChanged, peer, follow);
  follow();
  return true;
}
