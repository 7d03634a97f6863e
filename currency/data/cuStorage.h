#pragma once

// The derived-table storage: helpers over the trading system's tables that
// the main window's rules ask (firms and their short codes, the central
// bank's auctions). A data module of the main window; its helpers live from
// the store's creation to its release.

#include "cuKelHelpers.h"
#include "krModules.h"
#include "krTableHelper.h"

#include <QString>
#include <QStringList>

#include <memory>

class TCXStorage;

// Firm types that mark pseudo firms (counterparties that are no members).
constexpr quint32 DefaultCpFirmTypeNotMask = 0x2000 | 0x4000;

class TCXFirms : public TCXKelTableHelper
{
public:
  explicit TCXFirms(TCXStorage* storage);
  // The FIRMID of every firm whose TYPE shares a bit with DefaultCpFirmTypeNotMask.
  void GetPseudoFirms(QStringList& list) const;
  TKelColumn *cFirmID, *cFirmName, *cFirmType, *cExchange, *cFirmCode;
};

class TCXAuctStats : public TCXAuctStatsTable
{
public:
  explicit TCXAuctStats(TCXStorage* storage);
  // The number of the security's active auction (0 for none), with its side
  // and largest volume.
  int GetActiveAuction(const TKelRecord& row, QChar& direction, double& maxVolume) const;
  bool HasActiveAuction(const TKelRecord& row) const;
  bool HasNoCcpCbAuctions() const;
};

class TCXStorage : public TmdlTEBaseActions
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TCXStorage(QObject* owner = nullptr);
  ~TCXStorage() override;

  // The storage alive, or none.
  static TCXStorage* Instance();

  void HandleBroadcast(TBroadcast& broadcast) override;
  // A helper whose table or column the store lacks is left out and named once in the log.
  void CreateStorage();
  void ReleaseStorage();

  TCXFirms* Firms() const { return fFirms.get(); }
  TCXAuctStats* AuctStats() const { return fAuctStats.get(); }
  // CBAUCTORDERS and NEGDEAL_ORDERBOOK, kept from the session's rows.
  TCXDerivedTables& Derived() { return fDerived; }

private:
  std::unique_ptr<TCXAuctStats> fAuctStats;
  std::unique_ptr<TCXFirms> fFirms;
  TCXDerivedTables fDerived;
};
