#pragma once

// The live unified limit: per firm and settlement account asked for, a
// provider and calculator kept current from the streamed rows of the store.
// Each change of a row takes the row's old contribution out of the
// calculator and puts the new one in through the calculator's own
// operations, so the figure stays what a calculator built from the store at
// that moment would give. A change of reference data, of the firm's
// individual parameters or of the trade date builds the calculator again
// when it is next asked for. Rows that arrive while a search holds a probe
// (the commission query pumps the gateway) are queued and applied after it.

#include "cuPositionsModule.h"

#include <QDate>
#include <QPointer>
#include <QString>

#include <memory>
#include <unordered_map>
#include <vector>

class TLiveLimits
{
public:
  explicit TLiveLimits(TmdlPositions* aOwner);
  ~TLiveLimits();
  TLiveLimits(const TLiveLimits&) = delete;
  TLiveLimits& operator=(const TLiveLimits&) = delete;

  // The account's calculator, built on first ask and whenever stale; raises
  // ELackOfData as a build from the store would.
  TRMCalculator* Calculator(const QString& aFirm, const QString& aBankAcc, TUTLProvider*& aProvider);

  // Searches nest; rows met meanwhile wait for the outermost end.
  void BeginSearch() { ++fSearchDepth; }
  void EndSearch();
  // Every calculator is built again when next asked for.
  void Invalidate();

  int Pending() const { return int(fPending.size()); }
  int BuildCount() const { return fBuildCount; }
  int AppliedCount() const { return fApplied; }
  int EntryCount() const { return int(fEntries.size()); }

  // Applies one row's change now (as a streamed row does outside a search).
  void RowChanged(TKelTable* aTable, quint32 aRowId);

private:
  enum TKind
  {
    tkNone,
    tkRm,
    tkPositions,
    tkBankAcc,
    tkOrders,
    tkNegdeals,
    tkSecTransfers,
    tkIndividual,
    tkReference
  };
  struct TDeposit
  {
    QString Asset;
    double Current = 0, Planned = 0;
    int Type = 0;
  };
  struct TEntry
  {
    QString Firm, BankAcc;
    std::unique_ptr<TUTLProvider> Provider;
    std::unique_ptr<TRMCalculator> Calc;
    bool Stale = true;
    QDate TradeDate, Today;
    TUTLProvider::TLimitFigures Limits;
    std::unordered_map<quint32, TRMWealthBuilder::TLiability> Rm;
    std::unordered_map<quint32, TDeposit> Deposits;
    std::unordered_map<quint32, std::unique_ptr<TRMOrder>> Orders[3];
  };
  struct TWatch
  {
    QPointer<TKelTable> Table;
    int Token = 0;
    TKind Kind = tkNone;
  };

  void Watch(TKelTable* aTable, TKind aKind);
  TKind KindOf(TKelTable* aTable) const;
  void Build(TEntry& e);
  void Apply(TEntry& e, TKind aKind, TKelTable* aTable, quint32 aRowId);
  bool ReadDeposit(const TKelRecord& aRow, const TEntry& e, TDeposit& aOut) const;
  void ApplyDeposit(TEntry& e, const TDeposit& d, double aSign);
  void ApplyLimitsRow(TEntry& e);
  const TRMOrdersColumns& ColumnsOf(TKind aKind) const;

  TmdlPositions* fOwner;
  std::vector<TWatch> fWatches;
  std::vector<std::unique_ptr<TEntry>> fEntries;
  struct TPendingRow
  {
    QPointer<TKelTable> Table;
    quint32 RowId;
  };
  std::vector<TPendingRow> fPending;
  int fSearchDepth = 0;
  int fBuildCount = 0;
  int fApplied = 0;
};
