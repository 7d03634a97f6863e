#pragma once

// What the checked trades of a report would do to the firm's money positions
// and security holdings, shown under the trade list in the enhanced reports
// mode when the reports module names a positions table.

#include "qwComplexFilter.h"
#include "qwData.h"
#include "qwFixed.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <functional>
#include <memory>

// The translator's section of the report dialog and its preview.
inline const QString kTransReportSection = QStringLiteral("TransReport");

class QLabel;
class QWidget;
class TDovrManager;
class THoldingsTable;
class TKelGrid;
class TSynchroKelTable;

// The bank of trades settled on their trade date: their money moves in the
// position group 'T' (BANKID_Tp's trades in group 'Y').
inline constexpr const char* BANKID_T0 = "NCCT0";

// A filter of OR'ed condition sets that gives way to a key set: past the
// threshold the OR list is dropped for good and each row's key decides, so
// any number of positions stays one lookup per row.
class TUniqueComplexList : public TComplexFilter
{
public:
  TUniqueComplexList(TKelTable* table, int threshold);
  // Adds the key; true when it was new.
  bool ShouldAppend(const QString& key);
  // True while the OR list is in use and below the threshold; the first call
  // that finds it full drops it.
  bool TryAppendFilter();
  bool Accept(const TKelRecord& row) const override;
  bool UsesAnyFilters() const { return fUseAnyFilters; }
  int KeyCount() const { return int(fFilterKeys.size()); }

private:
  QSet<QString> fFilterKeys;
  bool fUseAnyFilters = true;
  int fThreshold;
};

// Money positions by settlement account, currency and position group.
class TPositionComplexFilter : public TUniqueComplexList
{
public:
  explicit TPositionComplexFilter(TKelTable* table);
  QString GetAcceptKey(const TKelRecord& row) const override;
  static QString Key(const QString& bankAcc, const QString& currency, const QString& group);

private:
  int cBankAccID, cCurrID, cPosnGroup;
};

// Security holdings by account and security, or (no ACCOUNT column) by
// depository account, its use and the security.
class THoldingsComplexFilter : public TUniqueComplexList
{
public:
  explicit THoldingsComplexFilter(TKelTable* table);
  QString GetAcceptKey(const TKelRecord& row) const override;
  bool ByAccount() const { return cAccount >= 0; }

private:
  int cSecCode, cAccount = -1, cDepAccID = -1, cFirmUse = -1;
};

// The source of the preview: the checked trades and how a report nets them.
struct TReportPreviewSource
{
  TKelTable* UsTrades = nullptr;
  QVariant FirmID;
  std::function<QVector<quint32>()> CheckedRows;
  // Signed quantity and amount of a trade.
  std::function<void(const TKelRecord& row, TFixed& quantity, double& amount)> Signed;
  // Unsigned quantity of a trade in units.
  std::function<TFixed(const TKelRecord& row)> Quantity;
  // The urgent-report box is shown and checked.
  std::function<bool()> Urgent;
  std::function<bool()> ReportEntered;
};

class TReportPreview : public QObject
{
  Q_OBJECT
public:
  // From this many checked trades on the preview is off.
  static constexpr int kMaxPreviewTrades = 100000;
  static constexpr int kThreshold = 12;

  // positionsTable: the store's table of the positions action; the holdings
  // are the session's ACCOUNT_BALANCE. Raises EKelError for a missing column.
  TReportPreview(TReportPreviewSource source, TKelStore* store, TDovrManager* manager, const QString& positionsTable,
                 const QString& positionsCaption, const QString& holdingsCaption, QWidget* parent);
  ~TReportPreview() override;

  QWidget* Panel() const { return fPanel; }
  // Recalculates from the checked trades; off past kMaxPreviewTrades.
  void Update(bool packetRunning);
  bool Active() const { return fActive; }
  void SetFirmID(const QVariant& firm) { fSource.FirmID = firm; }

  TKelGrid* PositionsGrid() const { return fPositionsGrid; }
  TKelGrid* HoldingsGrid() const { return fHoldingsGrid; }
  TKelTable* Positions() const;
  TKelTable* Holdings() const;
  TPositionComplexFilter* PositionsFilter() const { return fPositionsFilter.get(); }
  THoldingsComplexFilter* HoldingsFilter() const { return fHoldingsFilter.get(); }
  int PositionsBreaches() const { return fPositionsBreaches; }
  int HoldingsBreaches() const { return fHoldingsBreaches; }
  QString PositionsBreachText() const;
  QString HoldingsBreachText() const;
  // The trading system's settlement code settles outside the central counterparty.
  bool NotCentral(const QString& settleCode) const;

private:
  struct TMoney
  {
    TFixed Sum, Settled;
  };
  QString BankIdOf(const TKelRecord& trade) const;
  QString HoldingKeyOfTrade(const TKelRecord& trade, TKelRecord* depo) const;
  void GeneratePositionsFilter(const QVector<quint32>& checked);
  void GenerateHoldingsFilter(const QVector<quint32>& checked);
  void GenerateEmptyHoldings(const QVector<quint32>& checked);
  void PositionsCalculate(const TKelRecord* source, TKelRecord& target);
  void HoldingsCalculate(const TKelRecord* source, TKelRecord& target);
  void PositionsChanged();
  void HoldingsChanged();

  TReportPreviewSource fSource;
  QPointer<TKelStore> fStore;
  TDovrManager* fManager;
  QWidget* fPanel = nullptr;
  QWidget *fPositionsPanel = nullptr, *fHoldingsPanel = nullptr;
  QLabel *fTooMany = nullptr, *fPositionsBreach = nullptr, *fHoldingsBreach = nullptr;
  QString fStrPositionsBreach, fStrHoldingsBreach;
  TKelGrid *fPositionsGrid = nullptr, *fHoldingsGrid = nullptr;
  std::unique_ptr<THoldingsTable> hHoldings;
  std::unique_ptr<TKelView> fPositionsView, fHoldingsView, fPositionsGridView, fHoldingsGridView;
  std::unique_ptr<TSynchroKelTable> fPositions, fHoldings;
  std::unique_ptr<TPositionComplexFilter> fPositionsFilter;
  std::unique_ptr<THoldingsComplexFilter> fHoldingsFilter;
  // The checked trades' sums by position and by holding key.
  QHash<QString, TMoney> fMoney;
  QHash<QString, TFixed> fQuantities;
  QPointer<TKelTable> fSettleCodes;
  int cSettleClearingType = -1;
  // USTRADES columns.
  int cCurrency = -1, cAmount = -1, cBankId = -1, cClearingBankAcc = -1, cClearingTrdAcc = -1, cSecCode = -1,
      cSecCodeText = -1, cSettleCode = -1;
  bool fActive = false;
  int fPositionsBreaches = 0, fHoldingsBreaches = 0;
};
