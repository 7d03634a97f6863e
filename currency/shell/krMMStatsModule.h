#pragma once

// The market-maker statistics module: its views of MM_STATS and EXT_MMSTATS,
// the colours of breached obligations, the running breach time and the
// signal of a breach of the market maker's liabilities.

#include "krModules.h"
#include "krTableHelper.h"

#include <QList>
#include <QPointer>

#include <memory>

class TKelActionGroup;
class TKelBrowseAction;
struct TColorItem;
class TColorItems;
struct TKelCellStyle;
struct TKelGridCell;
class TKelRecord;
class TVexalMessage;

// What the main window answers the statistics module.
class TSignalItemSettings;

class IMarketMakerSettings
{
public:
  virtual ~IMarketMakerSettings() = default;
  virtual TSignalItemSettings* Get_SignalMMStats() = 0;
  virtual TSignalItemSettings* Get_SignalMMStatsExt() = 0;
  virtual bool Get_MarketMakerFlag() = 0;
};

class TmdlMMStats;
extern TmdlMMStats* mdlMMStats;

// MM_STATS: breach flag, breach time and the newer just-breached rule.
class TMMStatsTable : public TDovrTableHelper
{
public:
  TMMStatsTable(TDovrManager* manager, TKelTable* table);
  void Initialize() override;
  // The periodic tick: TOTALBREACHTIME of every breaching row from BREACHTIME0.
  void UpdateBreachTime(const QTime& now);
  // The breach colour item for the cell's column, or none.
  const TColorItem* Format(const TKelRecord& row, const TKelColumn* column, const TColorItems& styles,
                           int breachIndex) const;
  // The row's breach time is written: BREACHFLAG 'Y' with the breach-time columns
  // bound (inline: asked of every streamed row).
  bool BreachTimeDue(const TKelRecord& row) const
  {
    return cBreach && cBreachTime && cBreachTime0 && row.FirstChar(cBreach->Index()) == u'Y';
  }
  // Moment 0 writes BREACHTIME0 (when due: now is read only then) and SECBREACHED;
  // moment 2 raises or withdraws the signal; moment 1 does nothing (inline: asked
  // at every change of a streamed row, each moment's part has its own call).
  void RowChanged(TKelRecord& row, int reason, int moment, TmdlMMStats* module, const QTime& now)
  {
    if (moment == umInside)
      RowInside(row, reason, now);
    else if (moment == umLast)
      RowLast(row, module);
  }
  // The row calls both statistics tables' RowChanged is called at (TKelTable::RowCall
  // bits): moments 0 and 2 of every reason. Moment 1 would only raise the signal a
  // second time, so the table is spared a call per change.
  static constexpr unsigned kRowCalls = TKelTable::RowCallsAt(umInside) | TKelTable::RowCallsAt(umLast);
  // kRowCalls, and no old values asked unless the just-breached rule reads them.
  unsigned RowCalls() const { return kRowCalls | (ReadsOldValues() ? 0u : TKelTable::kNoOldValues); }
  bool ReadsOldValues() const { return cSecBreached && cProcessed && cUpdateTime && cLeftKeepTime; }
  bool UsesBreachFlag() const { return cBreach != nullptr; }

  TKelColumn *cBreach = nullptr, *cBreachTime = nullptr, *cBreachTime0 = nullptr, *cSecBreached = nullptr,
             *cProcessed = nullptr, *cUpdateTime = nullptr, *cLeftKeepTime = nullptr, *cKeepPercent = nullptr,
             *cSpreadColumn = nullptr, *cMaxSpreadColumn = nullptr, *cTimeColumn = nullptr, *cMaxTimeColumn = nullptr,
             *cMinBuy = nullptr, *cMaxSell = nullptr, *cAllowedBuy = nullptr, *cAllowedSell = nullptr,
             *cQuoteType = nullptr;

private:
  void RowInside(TKelRecord& row, int reason, const QTime& now);
  void RowLast(TKelRecord& row, TmdlMMStats* module);
};

// EXT_MMSTATS: the limits of each schema and the just-breached rule.
class TMMStatsExtTable : public TDovrTableHelper
{
public:
  TMMStatsExtTable(TDovrManager* manager, TKelTable* table);
  // tradingMarket: the session's market type includes the currency market's trading interface.
  const TColorItem* Format(const TKelRecord& row, const TKelColumn* column, const TColorItems& styles, int breachIndex,
                           bool tradingMarket) const;
  void RowChanged(TKelRecord& row, int reason, int moment, TmdlMMStats* module);

  TKelColumn *cSecBreached = nullptr, *cProcessed = nullptr, *cUpdateTime = nullptr, *cLeftKeepTime = nullptr,
             *cKeepPercent = nullptr, *cKeepPercent1 = nullptr, *cKeepPercent2 = nullptr, *cSpreadColumn = nullptr,
             *cMaxSpreadColumn = nullptr, *cSpread1Column = nullptr, *cMaxSpread1Column = nullptr,
             *cSpread2Column = nullptr, *cMaxSpread2Column = nullptr, *cSpreadRubColumn = nullptr,
             *cMaxSpreadRubColumn = nullptr, *cBuyColumn = nullptr, *cMinBuyColumn = nullptr, *cBuyRubColumn = nullptr,
             *cMinBuyRubColumn = nullptr, *cSellColumn = nullptr, *cMinSellColumn = nullptr, *cSellRubColumn = nullptr,
             *cMinSellRubColumn = nullptr, *cSchemaName = nullptr, *cIndicator1 = nullptr, *cIndicator2 = nullptr,
             *cIndicator3 = nullptr, *cCurrentMinBuyPrice = nullptr;
};

class TmdlMMStats : public TmdlFormModule<TmdlMMStats>
{
  Q_OBJECT
  Q_CLASSINFO("FormatScope.MMStatsFormat", "Row")
  Q_CLASSINFO("FormatScope.MMStatsExtFormat", "Row")
public:
  Q_INVOKABLE explicit TmdlMMStats(QObject* owner = nullptr);
  TmdlMMStats(QObject* owner, IMarketMakerSettings* settings, int signalPosition);
  ~TmdlMMStats() override;

  IMarketMakerSettings* Settings() const { return fSettings; }
  int SignalPosition() const { return fSignalPosition; }

  // The views that count among the securities sources, in order.
  void SetBrowseActions(const QList<TKelBrowseAction*>& actions);
  QList<TKelBrowseAction*> Browsers() const;
  // Sets the context-action group of every browser.
  void SetContextActions(TKelActionGroup* group);
  TKelActionGroup* ContextActions() const { return fContextActions; }
  bool MMStatsExtAvailable() const { return fMMStatsExtTable && fMMStatsExtTable->HasTable(); }

  TMMStatsTable* MMStatsTable() const { return fMMStatsTable.get(); }
  TMMStatsExtTable* MMStatsExtTable() const { return fMMStatsExtTable.get(); }

  void HandleBroadcast(TBroadcast& broadcast) override;

  Q_INVOKABLE void MMStatsFormat(const TKelGridCell& cell, const TColorItems& styles, TKelCellStyle& style);
  Q_INVOKABLE void MMStatsExtFormat(const TKelGridCell& cell, const TColorItems& styles, TKelCellStyle& style);

  void OnMMStatsRowChanged(TVexalMessage* message, TKelRecord& row, int reason, int moment, unsigned flags);
  void OnMMStatsExtRowChanged(TVexalMessage* message, TKelRecord& row, int reason, int moment, unsigned flags);
  bool OnMMStatsRefresh() const;
  bool OnMMStatsExtRefresh() const;

  // For the helpers: raises or withdraws the row's signal on the action.
  void Signal(const QString& action, TSignalItemSettings* settings, TKelRecord& row, bool breaching, int moment);

  // The cached indexes of "Breaches" (-1 until the drawing is prepared).
  static int BreachesIndex();
  static int BreachesExtIndex();

private:
  void FreeHelpers();
  void CreateHelpers();
  QTime SystemTime() const;
  bool TradingMarket() const;

  IMarketMakerSettings* fSettings = nullptr;
  int fSignalPosition = 0;
  QList<QPointer<TKelBrowseAction>> fBrowsers;
  QPointer<TKelActionGroup> fContextActions;
  std::unique_ptr<TMMStatsTable> fMMStatsTable;
  std::unique_ptr<TMMStatsExtTable> fMMStatsExtTable;
};
