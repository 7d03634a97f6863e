#pragma once

// The market-maker statistics module: its views of MM_STATS and EXT_MMSTATS
// and the signal of a breach of the market maker's liabilities.

#include "krModules.h"

#include <QList>
#include <QPointer>

class TKelActionGroup;
class TKelBrowseAction;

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

class TmdlMMStats : public TmdlFormModule<TmdlMMStats>
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TmdlMMStats(QObject* owner = nullptr);
  TmdlMMStats(QObject* owner, IMarketMakerSettings* settings, int signalPosition);

  IMarketMakerSettings* Settings() const { return fSettings; }
  int SignalPosition() const { return fSignalPosition; }

  // The views that count among the securities sources, in order.
  void SetBrowseActions(const QList<TKelBrowseAction*>& actions);
  QList<TKelBrowseAction*> Browsers() const;
  void SetContextActions(TKelActionGroup* group) { fContextActions = group; }
  TKelActionGroup* ContextActions() const { return fContextActions; }

private:
  IMarketMakerSettings* fSettings = nullptr;
  int fSignalPosition = 0;
  QList<QPointer<TKelBrowseAction>> fBrowsers;
  QPointer<TKelActionGroup> fContextActions;
};
