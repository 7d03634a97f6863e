#include "krQuotesBrowse.h"

#include "krMarketTables.h"

#include <algorithm>

TQuoteIndices BuildQuoteIndex(std::vector<TQuoteLevel> levels)
{
  std::stable_sort(levels.begin(), levels.end(),
                   [](const TQuoteLevel& a, const TQuoteLevel& b) { return a.Price < b.Price; });
  TQuoteIndices index(levels.size());
  for (size_t i = 0; i < levels.size(); ++i)
    index[i] = {levels[i].Direction, levels[i].Price, levels[i].Row, 0};
  // Offers accumulate upward from the lowest price, bids downward from the highest.
  qint64 sum = 0;
  for (size_t i = 0; i < levels.size(); ++i)
    if (levels[i].Direction == 'S' && levels[i].Row >= 0)
      index[i].CumVolume = sum += std::max<qint64>(levels[i].Volume, 0);
  sum = 0;
  for (size_t i = levels.size(); i-- > 0;)
    if (levels[i].Direction == 'B' && levels[i].Row >= 0)
      index[i].CumVolume = sum += std::max<qint64>(levels[i].Volume, 0);
  return index;
}

TQuoteWalk WalkQuotes(const TQuoteIndices& quotes, char direction, qint64 requested, bool allOrNone)
{
  TQuoteWalk w;
  if (requested <= 0)
    return w;
  double sum = 0;
  qint64 previous = 0, lastLevel = 0, remaining = requested;
  const int n = int(quotes.size());
  for (int k = 0; k < n; ++k) {
    const TQuoteIndex& q = quotes[size_t(direction == 'S' ? k : n - 1 - k)];
    if (q.Direction != direction || q.Row < 0)
      continue;
    const qint64 level = q.CumVolume - previous;
    previous = q.CumVolume;
    // A level without volume prices nothing: taking it would average over no lots.
    if (level <= 0 || (allOrNone && level <= lastLevel))
      continue;
    lastLevel = level;
    w.Price = q.Price;
    sum += double(std::min(level, remaining)) * q.Price;
    remaining -= level;
    w.Quantity = allOrNone ? level : q.CumVolume;
    w.Average = sum / double(std::min(requested, requested - remaining));
    w.Valid = true;
    if (remaining <= 0)
      break;
    if (allOrNone) {
      sum = 0;
      remaining += level;
    }
  }
  return w;
}

// ---- TfrBrowseQuotes

TfrBrowseQuotes::TfrBrowseQuotes(QWidget* parent) : TfrBaseBrowse(parent)
{
  fQuotesTimer.setSingleShot(true);
  fQuotesTimer.setInterval(0);
  connect(&fQuotesTimer, &QTimer::timeout, this, &TfrBrowseQuotes::MakeQuotes);
}

TfrBrowseQuotes::~TfrBrowseQuotes() { Unobserve(); }

void TfrBrowseQuotes::Unobserve()
{
  if (fObserved && fObserver)
    fObserved->RemoveRowObserver(fObserver);
  fObserver = 0;
  fObserved = nullptr;
}

QString TfrBrowseQuotes::SecBoard() const { return const_cast<TfrBrowseQuotes*>(this)->Params()->AsString(QStringLiteral("SECBOARD")); }

QString TfrBrowseQuotes::SecCode() const { return const_cast<TfrBrowseQuotes*>(this)->Params()->AsString(QStringLiteral("SECCODE")); }

TKelRecord TfrBrowseQuotes::FindSecurity(bool force)
{
  if (fSecuritySearched && !force && fSecurity.IsValid())
    return fSecurity;
  fSecuritySearched = true;
  fSecurity = TKelRecord();
  TKelTable* secs = Table() && Table()->Store() ? Table()->Store()->FindTable(QStringLiteral("SECURITIES")) : nullptr;
  if (secs) {
    TSecuritiesTable helper(nullptr, secs);
    helper.Initialize();
    fSecurity = helper.Find(SecBoard(), SecCode());
  }
  return fSecurity;
}

QString TfrBrowseQuotes::GetSortEncoder() const { return QStringLiteral("PRICE DESC,BUYSELL"); }

void TfrBrowseQuotes::SetupGrid()
{
  Unobserve();
  TfrBaseBrowse::SetupGrid();
  if (!Table() || !View())
    return;
  if (Table()->FindColumn(QStringLiteral("PRICE")))
    View()->SetSort(GetSortEncoder());
  fObserved = Table();
  fObserver = Table()->AddRowObserver([this](TKelTable&, TKelRecord&, int, int, unsigned) { ScheduleQuotes(); });
  MakeQuotes();
}

void TfrBrowseQuotes::ScheduleQuotes()
{
  if (!fQuotesTimer.isActive())
    fQuotesTimer.start();
}

void TfrBrowseQuotes::MakeQuotes()
{
  fQuotesTimer.stop();
  FindSecurity(false);
  std::vector<TQuoteLevel> levels;
  TKelView* view = View();
  TKelTable* t = Table();
  const int cDir = t ? t->ColumnIndex(QStringLiteral("BUYSELL")) : -1;
  const int cPrice = t ? t->ColumnIndex(QStringLiteral("PRICE")) : -1;
  const int cQty = t ? t->ColumnIndex(QStringLiteral("QUANTITY")) : -1;
  if (view && cDir >= 0 && cPrice >= 0 && cQty >= 0) {
    levels.reserve(size_t(view->Count()));
    for (int i = 0; i < view->Count(); ++i) {
      const TKelRecord r = view->Record(i);
      const QString d = r.AsString(cDir);
      levels.push_back({d.isEmpty() ? char(0) : d.at(0).toLatin1(), r.Value(cPrice).toDouble(),
                        r.Value(cQty).toLongLong(), i});
    }
  }
  fQuotes = BuildQuoteIndex(std::move(levels));
  fBestBid = fBestOffer = -1;
  for (const TQuoteIndex& q : fQuotes)
    if (q.Direction == 'S' && q.Row >= 0 && fBestOffer < 0)
      fBestOffer = q.Row;
  for (auto it = fQuotes.rbegin(); it != fQuotes.rend(); ++it)
    if (it->Direction == 'B' && it->Row >= 0) {
      fBestBid = it->Row;
      break;
    }
  ++fBuilt;
  ReadyQuotes(fQuotes);
  emit QuotesReady();
}

void TfrBrowseQuotes::ReadyQuotes(const TQuoteIndices&) {}
