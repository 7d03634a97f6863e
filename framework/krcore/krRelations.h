#pragma once

// Master and peer browse windows: a peer follows the focused row of its
// master through named fields. The kinds and options are written in
// docs/framework.md ("Relations").

#include "qwParams.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// How a peer follows its master.
constexpr int rkFilter = 0;  // the peer's rows are filtered by the master's values
constexpr int rkOpen = 1;    // the peer is opened from the master with the values as parameters

struct TMasterRelation
{
  QString Peer;      // the peer's browse action
  QString Fields;    // the peer's fields, in the master's order; "A;B" joins columns of one condition
  int Kind = rkFilter;
  unsigned Options = 0;  // parameter options of the values handed over (poStorable, poCriteria, ...)
  int Relation = 0;      // the filter relation of the values (TKelRelation)
  TKelParams Params;     // further parameters handed to the peer
};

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

private:
  std::vector<std::unique_ptr<TMasterPeer>> fMasters;
};
