#pragma once

// Packet kinds: what the packet window offers, one sheet per kind. A kind
// names its transaction, its client-made table ("SYS_PKT_" + transaction),
// the dialog that enters one row (mode 4), the importer of its files, the
// actions that accept and copy into it, and the columns it shows. The main
// window fills a manager through GetOrderPackets.

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

class TKelStore;
class TKelTable;

class TOrderPacket
{
public:
  TOrderPacket() = default;
  TOrderPacket(const QString& caption, const QString& transaction, const QString& tableName, const QString& dialogClass,
               const QString& importerClass, const QString& acceptAction, const QString& copyAction,
               const QString& acceptDialogClass, const QString& storeDialogClass, const QString& columns,
               const QString& frameClass);

  int Number = 0;
  QString Caption;
  QString Transaction;  // also the kind's name
  QString TableName;
  QString DialogClass;
  QString ImporterClass;  // empty: the plain importer (the file names its columns)
  QString AcceptAction;
  QString CopyAction;
  QString AcceptDialogClass;
  QString StoreDialogClass;
  QString Columns;  // comma-separated, in the grid's order
  QString FrameClass;

  QStringList ColumnList() const;
  // The kind's table in the store (null when the store has none).
  TKelTable* Table(const TKelStore* store) const;
};

class TOrderPacketManager
{
public:
  explicit TOrderPacketManager(TKelStore* store);
  TKelStore* Store() const { return fStore; }

  // Kinds are kept in the order added; the number orders nothing. Adding
  // a transaction already there replaces that kind in its place.
  void Add(int number, const TOrderPacket& packet);
  // By transaction name (case-insensitive); null when none.
  TOrderPacket* Find(const QString& name) const;
  TOrderPacket* FindNumber(int number) const;
  int Count() const { return int(fPackets.size()); }
  TOrderPacket* Packet(int index) const { return fPackets[index].get(); }
  // The index of the kind (by its name); -1 when it is not here.
  int Index(const QString& name) const;
  int Index(const TOrderPacket* packet) const;

private:
  QPointer<TKelStore> fStore;
  QList<std::shared_ptr<TOrderPacket>> fPackets;
};

// The sheet the packet window opens on next (reset to 0 once it opened).
extern int OrderPacketActiveSheetIndex;
