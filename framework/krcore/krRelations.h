#pragma once

// Master and peer browse windows: a peer follows the focused row of its
// master through named fields. The kinds and options are written in
// docs/framework.md ("Relations").

#include "qwParams.h"

class TKelRecord;

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// How a peer follows its master.
constexpr int rkFilter = 0;  // the peer's rows are filtered by the master's values
constexpr int rkOpen = 1;    // the peer is opened from the master with the values as parameters

struct TMasterRelation
{
  QString Peer;    // the peer's browse action
  QString Fields;  // the peer's fields, in the master's order; "A;B" joins columns of one condition
  int Kind = rkFilter;
  unsigned Options = 0;  // parameter options of the values handed over (poStorable, poCriteria, ...)
  int Relation = 0;      // the filter relation of the values (TKelRelation)
  TKelParams Params;     // further parameters handed to the peer

  // Puts the values of the master's row into the peer's parameters: one
  // parameter per field pair (masterFields and Fields in the same order),
  // with this relation's options and relation, then the further parameters.
  // False (nothing changed) without a row.
  bool ApplyTo(const QString& masterFields, const TKelRecord& masterRow, TKelParams& peerParams) const;
};

class TfrBaseBrowse;

class TMasterPeer
{
public:
  TMasterPeer(const QString& master, const QString& fields) : fMaster(master), fFields(fields) {}
  const QString& Master() const { return fMaster; }
  const QString& Fields() const { return fFields; }
  // A relation to a peer; adding a peer again replaces its relation.
  TMasterRelation& Add(const QString& peer, const QString& fields, int kind, unsigned options, int relation);
  TMasterRelation* Find(const QString& peer);
  const std::vector<TMasterRelation>& Relations() const { return fRelations; }

private:
  QString fMaster;
  QString fFields;
  std::vector<TMasterRelation> fRelations;
};

class TRelationsManager
{
public:
  static TRelationsManager& Instance();
  // The master of that action (made when new; its fields are kept from the first registration).
  TMasterPeer* RegisterMaster(const QString& action, const QString& fields);
  TMasterPeer* Master(const QString& action) const;
  QStringList Masters() const;
  void Clear() { fMasters.clear(); }

  // The peer window follows the focused row of the master window from now
  // on (and takes its values at once) when the master's action has a
  // relation to the peer's action; false otherwise. The link ends with
  // either window. The relation is looked up at each move, so relations
  // added again at a later session opening apply to open windows.
  bool Link(TfrBaseBrowse* master, TfrBaseBrowse* peer);
  // The relation a master window's action has to a peer window's action.
  TMasterRelation* RelationOf(const TfrBaseBrowse* master, const TfrBaseBrowse* peer) const;

private:
  std::vector<std::unique_ptr<TMasterPeer>> fMasters;
};
