#include "krMMStatsModule.h"

#include "krActions.h"

TmdlMMStats* mdlMMStats = nullptr;

TmdlMMStats::TmdlMMStats(QObject* owner) : TmdlMMStats(owner, nullptr, 0) {}

TmdlMMStats::TmdlMMStats(QObject* owner, IMarketMakerSettings* settings, int signalPosition)
    : TmdlFormModule(owner, mdlMMStats, QStringLiteral("mdlMMStats"), QStringLiteral(":/forms/mdlMMStats.xml")),
      fSettings(settings), fSignalPosition(signalPosition)
{
}

void TmdlMMStats::SetBrowseActions(const QList<TKelBrowseAction*>& actions)
{
  fBrowsers.clear();
  for (TKelBrowseAction* a : actions)
    fBrowsers << a;
}

QList<TKelBrowseAction*> TmdlMMStats::Browsers() const
{
  QList<TKelBrowseAction*> out;
  for (const auto& a : fBrowsers)
    if (a)
      out << a.data();
  return out;
}
