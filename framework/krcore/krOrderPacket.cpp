/*
 * Holds the descriptions of the packet kinds and looks them up by name, number or address. The
 * manager keeps its own copy of each kind, one per transaction name, and hands out raw pointers to
 * them. Add and Find share the same case-insensitive Index, so two spellings of one transaction
 * meet in one entry.
 */
#include "krOrderPacket.h"

#include "qwData.h"

int OrderPacketActiveSheetIndex = 0;

TOrderPacket::TOrderPacket(const QString& caption, const QString& transaction, const QString& tableName,
                           const QString& dialogClass, const QString& importerClass, const QString& acceptAction,
                           const QString& copyAction, const QString& acceptDialogClass, const QString& storeDialogClass,
                           const QString& columns, const QString& frameClass)
    : Caption(caption), Transaction(transaction), TableName(tableName), DialogClass(dialogClass),
      ImporterClass(importerClass), AcceptAction(acceptAction), CopyAction(copyAction),
      AcceptDialogClass(acceptDialogClass), StoreDialogClass(storeDialogClass), Columns(columns), FrameClass(frameClass)
{
}

QStringList TOrderPacket::ColumnList() const
{
  // "A, B,,C" gives A, B and C: empty pieces are dropped and blanks around a name are trimmed.
  QStringList out;
  for (const QString& c : Columns.split(QLatin1Char(','), Qt::SkipEmptyParts))
    out << c.trimmed();
  return out;
}

TKelTable* TOrderPacket::Table(const TKelStore* store) const { return store ? store->FindTable(TableName) : nullptr; }

TOrderPacketManager::TOrderPacketManager(TKelStore* store) : fStore(store) {}

void TOrderPacketManager::Add(int number, const TOrderPacket& packet)
{
  auto p = std::make_shared<TOrderPacket>(packet);
  p->Number = number;
  // Replacing a kind releases the earlier object, so a pointer got from Find or Packet holds only
  // until then.
  const int at = Index(packet.Transaction);
  if (at >= 0)
    fPackets[at] = p;
  else
    fPackets.append(p);
}

TOrderPacket* TOrderPacketManager::Find(const QString& name) const
{
  const int i = Index(name);
  return i >= 0 ? fPackets[i].get() : nullptr;
}

TOrderPacket* TOrderPacketManager::FindNumber(int number) const
{
  // Numbers need not be unique; the first match in list order wins.
  for (const auto& p : fPackets)
    if (p->Number == number)
      return p.get();
  return nullptr;
}

int TOrderPacketManager::Index(const QString& name) const
{
  for (int i = 0; i < fPackets.size(); ++i)
    if (fPackets[i]->Transaction.compare(name, Qt::CaseInsensitive) == 0)
      return i;
  return -1;
}

int TOrderPacketManager::Index(const TOrderPacket* packet) const
{
  // Compares addresses, so a copy of a kind is not found.
  for (int i = 0; i < fPackets.size(); ++i)
    if (fPackets[i].get() == packet)
      return i;
  return -1;
}
