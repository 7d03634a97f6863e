#pragma once

// The accept-packet dialog: one accepting deal per source deal (the rows
// marked in a browser, or a deal list a subclass sets), written as rows of
// its packet kind with the parameters its frames gather. OK writes them and
// opens the packet window on that kind's sheet; Save to File writes them to
// a file instead. The scan asks the subclass which deals take part
// (AcceptFilter) and with how many lots (GetQuantity, starting from the
// deal's BALANCE, else its QUANTITY); deals gone meanwhile are skipped.

#include "krBaseTransaction.h"
#include "krOrderPacket.h"

#include <QList>
#include <QPointer>

class QPushButton;

class TdlgBaseAcceptPacket : public TdlgBaseTE
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgBaseAcceptPacket(QObject* owner = nullptr);

  // The kind the rows go into: kept by value, so it outlives the manager that made it.
  void SetPacket(const TOrderPacket& packet) { fPacket = packet; }
  const TOrderPacket& Packet() const { return fPacket; }
  // The source deals, in the order their rows are made.
  void SetDeals(TKelTable* table, const QList<quint32>& rows);
  TKelTable* DealTable() const { return fDealTable; }
  const QList<quint32>& Deals() const { return fDeals; }
  QPushButton* SaveToFileButton() const { return fSaveToFile; }

  // May the dialog show? A subclass refuses (and says why) by clearing show.
  virtual void CanShow(bool& show) {}
  // ---- The scan
  virtual void BeginScanning() {}
  virtual bool AcceptFilter(const TKelRecord& row) { return true; }
  virtual void GetQuantity(const TKelRecord& row, qint64& quantity) {}
  // The lots the scan starts from: BALANCE, else QUANTITY (0 when neither).
  static qint64 DealQuantity(const TKelRecord& deal);
  // The packet rows the deals make now (the gathered parameters that are packet columns added).
  QList<TKelParams> ScanRows();
  // Writes the rows into the kind's table and opens the packet window on its sheet; answers the rows written.
  int WriteToPacket();
  bool SaveToFile(const QString& fileName);

  void RestoreParams(const TKelParams& params) override;
  void accept() override;
  bool InputAccepted() const override;

protected:
  void FormCreate() override;
  // The last word on an accepting row, once it is made.
  virtual void CompleteRow(const TKelRecord& deal, TKelParams& row) {}

private:
  TOrderPacket fPacket;
  QPointer<TKelTable> fDealTable;
  QList<quint32> fDeals;
  QPushButton* fSaveToFile = nullptr;
};
