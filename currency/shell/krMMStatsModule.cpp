/*
 * Watches the market-maker statistics tables: it works out which rows breach their obligations,
 * colours the offending cells and raises signals. Two table helpers hold the bound columns and the
 * rules, while the module owns them and connects them to the application through broadcasts. The
 * helpers are created with the store and dropped at its release, at a disconnect and at the end,
 * so handlers must cope with their absence. A row change first fills the derived columns at moment
 * 0 and then signals at the last moment. Painting uses style indexes that are refreshed before
 * drawing.
 */
#include "krMMStatsModule.h"

#include "cuShellActionNames.h"
#include "krAccessManager.h"
#include "krActions.h"
#include "krBaseMainForm.h"
#include "krDovrManager.h"
#include "krErrors.h"
#include "krFrameworkServices.h"
#include "krMarketNow.h"
#include "krRelations.h"
#include "krSettings.h"
#include "krSettingsSignals.h"
#include "krSignals.h"
#include "qwGrid.h"
#include "qwStyle.h"
#include "qwVariant.h"

#include <QScopeGuard>

// Starts as null, and code outside the module, such as the view actions, tests it before use.
TmdlMMStats* mdlMMStats = nullptr;

namespace {

// Places of the "Breaches" style in each action's colour list, shared by the painting methods.
// They are refreshed at bkPrepareDrawing, and -1 means that there is none.
int gBreachesIndex = -1;
int gBreachesExtIndex = -1;

bool IsChar(const TKelRecord& row, const TKelColumn* c, QChar ch)
{
  // Read in place: a flag is asked of every streamed row at every change.
  return c && row.FirstChar(c->Index()) == ch.unicode();
}

bool IsTrue(const TKelRecord& row, const TKelColumn* c)
{
  if (!c)
    return false;
  const QVariant v = row.Value(c);
  if (VarIsClear(v))
    return false;
  // Text flags count as true for exactly "Y", for "true" in any letter case and for "1". A
  // lower-case "y" is false.
  if (v.metaType().id() == QMetaType::QString) {
    const QString s = v.toString();
    return s == QLatin1String("Y") || s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 ||
           s == QLatin1String("1");
  }
  return v.toBool();
}

// A value that counts: present and not null.
bool Number(const TKelRecord& row, const TKelColumn* c, double* out)
{
  // An unbound column, an empty value and a text that is not a number all give false, so a
  // comparison built on this is skipped, not made with 0.
  if (!c)
    return false;
  const QVariant v = row.Value(c);
  if (VarIsClear(v))
    return false;
  bool ok = false;
  *out = v.toDouble(&ok);
  // A failed conversion has already written 0 to out, so the value may be used only when the
  // result is true.
  return ok;
}

// A limit that counts: bound, not null and not 0.
bool Limit(const TKelRecord& row, const TKelColumn* c, double* out) { return Number(row, c, out) && *out != 0; }

// The time of day as a time value: the seconds since midnight of a TDateTime's fraction.
QTime TimeOf(const QVariant& v)
{
  // A typed time or date and time is used directly and anything else is parsed as HH:mm:ss.
  // Unreadable text gives an invalid QTime, which counts as 0 ms since midnight.
  if (v.metaType().id() == QMetaType::QTime)
    return v.toTime();
  if (v.metaType().id() == QMetaType::QDateTime)
    return v.toDateTime().time();
  return QTime::fromString(v.toString(), QStringLiteral("HH:mm:ss"));
}

// a − b as a time of day, wrapping at midnight as time arithmetic does.
QTime TimeMinus(const QTime& a, const QTime& b)
{
  // Example: 00:10 minus 23:50 is 600000 − 85800000 = −85200000 ms. Adding a day gives 1200000 ms,
  // which is 20 minutes. The day is added because the remainder of a negative number is negative
  // in C++.
  const int ms = a.msecsSinceStartOfDay() - b.msecsSinceStartOfDay();
  return QTime::fromMSecsSinceStartOfDay((ms % 86400000 + 86400000) % 86400000);
}

constexpr int kDayMs = 86400000;

// TimeOfMs of a cell that holds no time, through its value (out of line).
__attribute__((noinline)) int TimeOfValueMs(const TKelRecord& row, const TKelColumn* c)
{
  return TimeOf(row.Value(c)).msecsSinceStartOfDay();
}

// The cell's time of day in ms, as TimeOf reads its value (0 when none): a
// time or a date and time read typed, without its variant (inline, as the
// next one: asked of every streamed row).
__attribute__((always_inline)) inline int TimeOfMs(const TKelRecord& row, const TKelColumn* c)
{
  // A negative result means that the cell holds no typed time, and only then is the slower way
  // through the variant taken.
  const int ms = row.TimeMs(c->Index());
  return ms >= 0 ? ms : TimeOfValueMs(row, c);
}

// A value in the column: a time (or a date and time) read typed, anything else through its variant.
__attribute__((always_inline)) inline bool HasValue(const TKelRecord& row, const TKelColumn* c)
{
  return row.TimeMs(c->Index()) >= 0 || !row.IsNull(c->Index());
}

QVariant AsColumnTime(const TKelColumn* c, const QTime& t)
{
  // A date-time column gets the time on 30 December 1899, day zero of TDateTime, so only the time
  // part carries meaning.
  if (c && c->DataType() == dtDateTime)
    return QDateTime(QDate(1899, 12, 30), t);
  return t;
}

// SECBREACHED at an update: the statistics moved on while the kept time stood still.
bool JustBreached(const TKelRecord& row, TKelColumn* processed, TKelColumn* update, TKelColumn* left)
{
  // Example: PROCESSED is not Y, UPDATETIME goes from 10:00:00 to 10:00:05 and LEFTKEEPTIME stays
  // at 00:30:00, which is a breach. Had LEFTKEEPTIME changed as well, it would not be one. Old
  // values are compared, so this makes sense only for an update of an existing row.
  return !IsChar(row, processed, QLatin1Char('Y')) && !VarEqual(row.Value(update), row.OldValue(update->Index())) &&
         VarEqual(row.Value(left), row.OldValue(left->Index()));
}

// The profile's silent switch, by the settings that hold the signal's item
// (the profile's own), else asked of the profile.
bool SilentFor(const TSignalItemSettings* item)
{
  // The settings that own the item decide. The longer way through the profile is for an item
  // without an owner, and if any link of it is missing the signal is not silent.
  if (const TSignalSettings* owner = item ? item->Owner() : nullptr)
    return owner->Silent();
  if (TVexalSettingsManager* s = GetSettings())
    if (TVexalProfile* p = s->Profile())
      if (TSignalSettings* sig = p->SignalSettings())
        return sig->Silent();
  return false;
}

// The actions' slots in the signal manager, named once (a slot stays for the
// process's life): every streamed row signals by them.
int MMStatsSlot()
{
  static const int slot = TSignalManager::Instance().ActionSlot(ShellAction::MMStats);
  return slot;
}

int MMStatsExtSlot()
{
  static const int slot = TSignalManager::Instance().ActionSlot(ShellAction::MMStatsExt);
  return slot;
}

bool SignalOn(TSignalItemSettings* settings) { return settings && settings->Enabled(); }

// Raises or withdraws the row's signal on the action of the slot (its item
// switched on). A breaching row sounds at moment 2 unless the profile
// silences it; the count changes only when the row's state does. Inline in
// the row handlers: it runs at every change of a streamed row.
__attribute__((always_inline)) inline void SignalRow(int slot, const TSignalItemSettings* item, TKelRecord& row,
                                                     bool breaching, int moment)
{
  static TSignalManager& manager = TSignalManager::Instance();
  // The breaching state is passed on at every call, but sound is asked for only at the last
  // moment, so one change does not sound at several moments.
  manager.SetEventState(slot, row, breaching, breaching && moment == umLast && !SilentFor(item));
}

// A statistics table stays live while its signal is on or the maker asks for it.
bool RefreshWanted(IMarketMakerSettings* settings, TSignalItemSettings* item)
{
  // Without settings nothing asks for the table, so the answer is false.
  return settings && ((item && item->Enabled()) || settings->Get_MarketMakerFlag());
}

}  // namespace

// ---- MM_STATS ------------------------------------------------------------

TMMStatsTable::TMMStatsTable(TDovrManager* manager, TKelTable* table) : TDovrTableHelper(manager, table)
{
  // Binds the columns by name. The rules below test a column pointer before relying on it, so a
  // table with fewer columns only loses the checks that need the missing ones.
  DeclareTable(QStringLiteral("MM_STATS"), true);
  DeclareColumn(cBreach, QStringLiteral("BREACHFLAG"), true);
  DeclareColumn(cBreachTime, QStringLiteral("TOTALBREACHTIME"), true);
  DeclareColumn(cBreachTime0, QStringLiteral("BREACHTIME0"), true);
  DeclareColumn(cSecBreached, QStringLiteral("SECBREACHED"), true);
  DeclareColumn(cProcessed, QStringLiteral("PROCESSED"), true);
  DeclareColumn(cUpdateTime, QStringLiteral("UPDATETIME"), true);
  DeclareColumn(cLeftKeepTime, QStringLiteral("LEFTKEEPTIME"), true);
  DeclareColumn(cKeepPercent, QStringLiteral("FACTKEEPPERCENT"), true);
  DeclareColumn(cSpreadColumn, QStringLiteral("SPREAD"), true);
  DeclareColumn(cMaxSpreadColumn, QStringLiteral("SPREADLIMIT"), true);
  // TOTALBREACHTIME is bound a second time: cBreachTime is the one that is recalculated,
  // cTimeColumn the one Format compares with ALLOWDBREACHTIME.
  DeclareColumn(cTimeColumn, QStringLiteral("TOTALBREACHTIME"), true);
  DeclareColumn(cMaxTimeColumn, QStringLiteral("ALLOWDBREACHTIME"), true);
  DeclareColumn(cMinBuy, QStringLiteral("MINBUY"), true);
  DeclareColumn(cMaxSell, QStringLiteral("MAXSELL"), true);
  DeclareColumn(cAllowedBuy, QStringLiteral("ALLOWEDBUY"), true);
  DeclareColumn(cAllowedSell, QStringLiteral("ALLOWEDSELL"), true);
  DeclareColumn(cQuoteType, QStringLiteral("QUOTETYPE"), true);
}

void TMMStatsTable::Initialize()
{
  // Comes first, so that the columns are settled before they are tested. Clearing cBreach then
  // switches off UpdateBreachTime and leaves RowLast with SECBREACHED alone.
  TDovrTableHelper::Initialize();
  // With the newer columns the trading system marks breaches itself.
  if (cSecBreached && cProcessed && cUpdateTime && cLeftKeepTime)
    cBreach = nullptr;
}

// Advances the breach time of each row that is in breach, once per session tick. The start is
// BREACHTIME0, which RowInside derives from the total that came with the row.
void TMMStatsTable::UpdateBreachTime(const QTime& now)
{
  if (!HasTable() || !cBreach || !cBreachTime || !cBreachTime0)
    return;
  TKelTable* t = Table();
  bool frozen = false;
  // Releases the controls on every way out, an exception included, and only if they were really
  // frozen.
  const auto unlock = qScopeGuard([&] {
    if (frozen)
      t->UnlockControls();
  });
  for (quint32 id : t->RowIds()) {
    TKelRecord row = t->Record(id);
    if (!IsChar(row, cBreach, QLatin1Char('Y')))
      continue;
    // Freezing waits for the first breaching row, so a tick without breaches does not disturb the
    // controls.
    if (!frozen) {
      t->FreezeControls();
      frozen = true;
    }
    const QVariant start = row.Value(cBreachTime0);
    // Without a start time there is nothing to count from, so the total is left as it came.
    if (VarIsClear(start))
      continue;
    TKelRecord edit = t->Edit(id);
    // With a start of 10:00:00 and now at 10:07:30 the cell gets 00:07:30. A breach running over
    // midnight still comes out right, since TimeMinus wraps.
    edit.SetValue(cBreachTime->Index(), AsColumnTime(cBreachTime, TimeMinus(now, TimeOf(start))));
    edit.Post();
  }
}

// Returns the breach style when the cell of this column breaks its rule, and null when it needs no
// colour. Only the column being painted is judged, so the other cells of a breaching row stay
// plain.
const TColorItem* TMMStatsTable::Format(const TKelRecord& row, const TKelColumn* column, const TColorItems& styles,
                                        int breachIndex) const
{
  if (!column || !row.IsValid())
    return nullptr;
  const TColorItem* breach = styles.Item(breachIndex);
  // Rows with QUOTETYPE N are never coloured, whatever their values.
  if (cQuoteType && IsChar(row, cQuoteType, QLatin1Char('N')))
    return nullptr;
  const TColorItem* result = nullptr;
  double v = 0, limit = 0;
  if (column == cSpreadColumn && cMaxSpreadColumn) {
    // The limit is read with Number, so a limit of 0 is a real limit here, unlike in the extended
    // table. A spread equal to the limit is allowed.
    if (Number(row, cSpreadColumn, &v) && Number(row, cMaxSpreadColumn, &limit) && v > limit)
      result = breach;
  } else if (column == cTimeColumn) {
    // Both cells are tested for null first, as an empty one would otherwise be read as midnight.
    if (cMaxTimeColumn && !row.IsNull(cTimeColumn->Index()) && !row.IsNull(cMaxTimeColumn->Index()) &&
        TimeOf(row.Value(cTimeColumn)) > TimeOf(row.Value(cMaxTimeColumn)))
      result = breach;
  } else if (column != cMinBuy && column != cMaxSell && column != cAllowedBuy && column != cAllowedSell) {
    // Any other numeric column is marked when negative. The two quote columns and the two allowed
    // amounts are left out by the condition above.
    if (column->IsNumeric() && Number(row, column, &v) && v < 0)
      result = breach;
  }
  // Stands apart from the chain above, so the two keep-time columns are marked by the row's breach
  // flag even when their own value is not negative.
  if ((column == cLeftKeepTime || column == cKeepPercent) && cSecBreached && IsTrue(row, cSecBreached))
    result = breach;
  return result;
}

// Fills the derived columns while the row is being changed, so that the later signal and the
// painting find them ready.
void TMMStatsTable::RowInside(TKelRecord& row, int reason, const QTime& now)
{
  if (BreachTimeDue(row)) {
    // now − TOTALBREACHTIME as a time of day, written typed (a time, or a date and time of that day).
    const int ms = now.msecsSinceStartOfDay() - TimeOfMs(row, cBreachTime);
    // Example: now 00:05:00 and a total of 00:10:00 give −300000 ms, which wraps to 86100000 ms,
    // or 23:55:00 of the day before. UpdateBreachTime later subtracts this start from the clock
    // and so continues the received total.
    row.SetTimeMs(cBreachTime0->Index(), (ms % kDayMs + kDayMs) % kDayMs);
  }
  // Only an update has old values to compare with; other reasons leave SECBREACHED alone.
  if (reason == urUpdate && ReadsOldValues())
    row.SetValue(cSecBreached->Index(), JustBreached(row, cProcessed, cUpdateTime, cLeftKeepTime));
}

void TMMStatsTable::RowLast(TKelRecord& row, TmdlMMStats* module)
{
  // A missing module or missing settings yields no item, and SignalOn then ends the method.
  TSignalItemSettings* item = module && module->Settings() ? module->Settings()->Get_SignalMMStats() : nullptr;
  if (!SignalOn(item))
    return;
  // The flags first: a row that breaches nothing needs no time read.
  const bool breaching =
      ((cBreach && IsChar(row, cBreach, QLatin1Char('Y'))) || (cSecBreached && IsTrue(row, cSecBreached))) &&
      !(cUpdateTime && !HasValue(row, cUpdateTime));
  // Also called when the row is not in breach, since that is how an earlier signal is withdrawn.
  SignalRow(MMStatsSlot(), item, row, breaching, umLast);
}

// ---- EXT_MMSTATS -----------------------------------------------------------

TMMStatsExtTable::TMMStatsExtTable(TDovrManager* manager, TKelTable* table) : TDovrTableHelper(manager, table)
{
  // Most of these columns come as a value and its limit, and Format checks them in those pairs.
  // The limits count only when they are set and not 0.
  DeclareTable(QStringLiteral("EXT_MMSTATS"), true);
  DeclareColumn(cSecBreached, QStringLiteral("SECBREACHED"), true);
  DeclareColumn(cProcessed, QStringLiteral("PROCESSED"), true);
  DeclareColumn(cUpdateTime, QStringLiteral("UPDATETIME"), true);
  DeclareColumn(cLeftKeepTime, QStringLiteral("LEFTKEEPTIME"), true);
  DeclareColumn(cKeepPercent, QStringLiteral("FACTKEEPPERCENT"), true);
  DeclareColumn(cKeepPercent1, QStringLiteral("FACTKEEPPERCENT1"), true);
  DeclareColumn(cKeepPercent2, QStringLiteral("FACTKEEPPERCENT2"), true);
  DeclareColumn(cSpreadColumn, QStringLiteral("CURRENTSPREADPERC"), true);
  DeclareColumn(cMaxSpreadColumn, QStringLiteral("MAXSPREADPERC"), true);
  DeclareColumn(cSpread1Column, QStringLiteral("CURRENTSPREADPERC1"), true);
  DeclareColumn(cMaxSpread1Column, QStringLiteral("MAXSPREADPERC1"), true);
  DeclareColumn(cSpread2Column, QStringLiteral("CURRENTSPREADPERC2"), true);
  DeclareColumn(cMaxSpread2Column, QStringLiteral("MAXSPREADPERC2"), true);
  DeclareColumn(cSpreadRubColumn, QStringLiteral("CURRENTSPREADPRICE"), true);
  DeclareColumn(cMaxSpreadRubColumn, QStringLiteral("MAXSPREADPRICE"), true);
  DeclareColumn(cBuyColumn, QStringLiteral("TOTALBUYVOLUME"), true);
  DeclareColumn(cMinBuyColumn, QStringLiteral("MINSPREADVOLUMEBUY"), true);
  DeclareColumn(cBuyRubColumn, QStringLiteral("TOTALBUYVALUE"), true);
  DeclareColumn(cMinBuyRubColumn, QStringLiteral("MINSPREADVALUEBUY"), true);
  DeclareColumn(cSellColumn, QStringLiteral("TOTALSELLVOLUME"), true);
  DeclareColumn(cMinSellColumn, QStringLiteral("MINSPREADVOLUMESELL"), true);
  DeclareColumn(cSellRubColumn, QStringLiteral("TOTALSELLVALUE"), true);
  DeclareColumn(cMinSellRubColumn, QStringLiteral("MINSPREADVALUESELL"), true);
  DeclareColumn(cSchemaName, QStringLiteral("SCHEMANAME"), true);
  DeclareColumn(cIndicator1, QStringLiteral("INDICATOR1"), true);
  DeclareColumn(cIndicator2, QStringLiteral("INDICATOR2"), true);
  DeclareColumn(cIndicator3, QStringLiteral("INDICATOR3"), true);
  DeclareColumn(cCurrentMinBuyPrice, QStringLiteral("CURRENTMINBUYPRICE"), true);
}

// The counterpart of the rules above for the extended statistics, with tradingMarket choosing
// which limits apply.
const TColorItem* TMMStatsExtTable::Format(const TKelRecord& row, const TKelColumn* column, const TColorItems& styles,
                                           int breachIndex, bool tradingMarket) const
{
  if (!column || !row.IsValid())
    return nullptr;
  const TColorItem* breach = styles.Item(breachIndex);
  double v = 0, limit = 0;
  // True only when the painted column is the value column itself, so a cell is never marked for a
  // breach in another column. The comparison is strict: a value equal to its limit passes.
  auto above = [&](TKelColumn* value, TKelColumn* lim) {
    return column == value && Number(row, value, &v) && Limit(row, lim, &limit) && v > limit;
  };
  auto below = [&](TKelColumn* value, TKelColumn* lim) {
    return column == value && Number(row, value, &v) && Limit(row, lim, &limit) && v < limit;
  };
  bool hit = false;
  if (column == cSpreadColumn) {
    TKelColumn* lim = cMaxSpreadColumn;
    // Takes the first limit that is set, from MAXSPREADPERC2 through MAXSPREADPERC1 to
    // MAXSPREADPERC. With the second empty and the first at 1.5, a current spread of 1.8 is marked
    // even if MAXSPREADPERC is 2.
    if (tradingMarket)
      for (TKelColumn* c : {cMaxSpread2Column, cMaxSpread1Column, cMaxSpreadColumn})
        if (Limit(row, c, &limit)) {
          lim = c;
          break;
        }
    // If no limit was set, lim is still MAXSPREADPERC, which above rejects, so the cell stays
    // plain.
    hit = hit || above(cSpreadColumn, lim);
  }
  hit = hit || above(cSpread1Column, cMaxSpread1Column) || above(cSpread2Column, cMaxSpread2Column) ||
        above(cSpreadRubColumn, cMaxSpreadRubColumn);
  if (tradingMarket) {
    // Kept as the trading system's rule: both volumes against the sell minimum when it is set.
    TKelColumn* lim = Limit(row, cMinSellColumn, &limit) ? cMinSellColumn : cMinBuyColumn;
    // Only volumes are checked in this mode; the value columns have a rule only in the other
    // branch.
    hit = hit || below(cBuyColumn, lim) || below(cSellColumn, lim);
  } else {
    // Here each side has its own minimum, for the volume and for the value separately.
    hit = hit || below(cBuyColumn, cMinBuyColumn) || below(cBuyRubColumn, cMinBuyRubColumn) ||
          below(cSellColumn, cMinSellColumn) || below(cSellRubColumn, cMinSellRubColumn);
  }
  // The keep columns carry no limit of their own and follow the row's SECBREACHED flag.
  if ((column == cLeftKeepTime || column == cKeepPercent || column == cKeepPercent1 || column == cKeepPercent2) &&
      cSecBreached && IsTrue(row, cSecBreached))
    hit = true;
  return hit ? breach : nullptr;
}

void TMMStatsExtTable::RowChanged(TKelRecord& row, int reason, int moment, TmdlMMStats* module)
{
  if (moment == 0) {
    // The flag is written at moment 0, before the last moment reads it for the signal. The return
    // keeps this first pass from signalling.
    if (reason == urUpdate && cSecBreached && cProcessed && cUpdateTime && cLeftKeepTime)
      row.SetValue(cSecBreached->Index(), JustBreached(row, cProcessed, cUpdateTime, cLeftKeepTime));
    return;
  }
  TSignalItemSettings* item = module && module->Settings() ? module->Settings()->Get_SignalMMStatsExt() : nullptr;
  if (moment != umLast || !SignalOn(item))
    return;
  // A row whose UPDATETIME column exists but is empty does not count as breaching.
  const bool breaching = cSecBreached && IsTrue(row, cSecBreached) && !(cUpdateTime && !HasValue(row, cUpdateTime));
  SignalRow(MMStatsExtSlot(), item, row, breaching, moment);
}

// ---- the module --------------------------------------------------------------

TmdlMMStats::TmdlMMStats(QObject* owner) : TmdlMMStats(owner, nullptr, 0) {}

// Settings may be null, as the shorter constructor passes them. The module then sets up no signals
// and loads no signal tables.
TmdlMMStats::TmdlMMStats(QObject* owner, IMarketMakerSettings* settings, int signalPosition)
    : TmdlFormModule(owner, mdlMMStats, QStringLiteral("mdlMMStats"), QStringLiteral(":/forms/mdlMMStats.xml")),
      fSettings(settings), fSignalPosition(signalPosition)
{
}

TmdlMMStats::~TmdlMMStats() = default;

int TmdlMMStats::BreachesIndex() { return gBreachesIndex; }
int TmdlMMStats::BreachesExtIndex() { return gBreachesExtIndex; }

void TmdlMMStats::SetBrowseActions(const QList<TKelBrowseAction*>& actions)
{
  // Replaces the earlier list. Actions set after SetContextActions do not receive its group from
  // here.
  fBrowsers.clear();
  for (TKelBrowseAction* a : actions)
    fBrowsers << a;
}

QList<TKelBrowseAction*> TmdlMMStats::Browsers() const
{
  QList<TKelBrowseAction*> out;
  // The list holds guarded pointers, so an action destroyed meanwhile reads as null and is left
  // out.
  for (const auto& a : fBrowsers)
    if (a)
      out << a.data();
  return out;
}

void TmdlMMStats::SetContextActions(TKelActionGroup* group)
{
  fContextActions = group;
  for (TKelBrowseAction* a : Browsers())
    a->SetActionGroup(group);
}

void TmdlMMStats::FreeHelpers()
{
  fMMStatsTable.reset();
  fMMStatsExtTable.reset();
}

void TmdlMMStats::CreateHelpers()
{
  // The old helpers go first, so a missing table or manager leaves none behind that is bound to a
  // former store.
  FreeHelpers();
  TDovrManager* m = DovrManager();
  TKelStore* store = m ? m->GetMainStore() : nullptr;
  auto tableOf = [&](const QString& action) -> TKelTable* {
    auto* a = qobject_cast<TKelBrowseAction*>(FindAction(action));
    // Null when there is no store, no such action or no such table; that helper is then not
    // created.
    return store && a ? store->FindTable(a->Table()) : nullptr;
  };
  if (TKelTable* t = tableOf(ShellAction::MMStats)) {
    fMMStatsTable = std::make_unique<TMMStatsTable>(m, t);
    fMMStatsTable->Initialize();
  }
  if (TKelTable* t = tableOf(ShellAction::MMStatsExt)) {
    fMMStatsExtTable = std::make_unique<TMMStatsExtTable>(m, t);
    fMMStatsExtTable->Initialize();
  }
}

// Only the time of day is kept, which is why the differences built on it have to wrap at midnight.
QTime TmdlMMStats::SystemTime() const { return MarketNow(DovrManager()).time(); }

bool TmdlMMStats::TradingMarket() const
{
  TDovrManager* m = DovrManager();
  return m && m->HasMarketType(8);
}

// Ties the module to the life of the session. Settings, the two actions and the helpers can each
// be absent, so every case tests what it uses.
void TmdlMMStats::HandleBroadcast(TBroadcast& broadcast)
{
  TmdlTEBaseActions::HandleBroadcast(broadcast);
  auto* mms = qobject_cast<TKelBrowseAction*>(FindAction(ShellAction::MMStats));
  auto* ext = qobject_cast<TKelBrowseAction*>(FindAction(ShellAction::MMStatsExt));
  switch (broadcast.Kind()) {
  case bkStart:
    for (TKelBrowseAction* a : Browsers()) {
      // The name must be the one that bkPrepareDrawing looks up, otherwise the index stays -1 and
      // the colours set here are not found.
      TColorItem& item = a->Colors().Need(QStringLiteral("Breaches"));
      item.Color = 0x00052BFF;
      item.FontColor = 0x00FFFFFF;
      item.ColorSpecified = true;
      item.FontColorSpecified = true;
      mdlRTDE()->AddRTDEActions({a});
    }
    break;
  case bkEnd:
  case bkDisconnected:
  case bkStoreReleased:
    // Also at the store's release: no tick may read a released table.
    FreeHelpers();
    break;
  case bkSetupSignals: {
    if (!fSettings)
      break;
    // The signal manager keeps the callbacks, possibly longer than this module lives, so they hold
    // a guarded pointer and test it at each call.
    QPointer<TmdlMMStats> self(this);
    TSignalManager::Instance().SetupSignal(
        ShellAction::MMStats, fSettings->Get_SignalMMStats(), {},
        [self](TVexalMessage* m, TKelRecord& r, int reason, int moment, unsigned flags) {
          if (self)
            self->OnMMStatsRowChanged(m, r, reason, moment, flags);
        },
        broadcast.Flag() != 0, fSignalPosition, 0);
    // Takes the position right after the first signal, so the two keep their order.
    TSignalManager::Instance().SetupSignal(
        ShellAction::MMStatsExt, fSettings->Get_SignalMMStatsExt(), {},
        [self](TVexalMessage* m, TKelRecord& r, int reason, int moment, unsigned flags) {
          if (self)
            self->OnMMStatsExtRowChanged(m, r, reason, moment, flags);
        },
        broadcast.Flag() != 0, fSignalPosition + 1, 0);
    break;
  }
  case bkLoadSignalTables: {
    TDovrManager* m = DovrManager();
    if (!m || !fSettings)
      break;
    auto load = [&](TKelBrowseAction* a, TSignalItemSettings* s) {
      // Loaded only when the user may use the action and the signal or the market-maker flag asks
      // for it.
      if (a && a->IsAccessible() && RefreshWanted(fSettings, s))
        m->LoadTable(a->Table());
    };
    load(mms, fSettings->Get_SignalMMStats());
    load(ext, fSettings->Get_SignalMMStatsExt());
    break;
  }
  case bkConnected:
    if (!fSettings)
      break;
    // A signal on a table the user may not open is switched off, since its rows would not be
    // available.
    if (mms && !mms->IsAccessible())
      if (TSignalItemSettings* s = fSettings->Get_SignalMMStats())
        s->SwitchOff();
    if (ext && !ext->IsAccessible())
      if (TSignalItemSettings* s = fSettings->Get_SignalMMStatsExt())
        s->SwitchOff();
    break;
  case bkPrepareDrawing:
    // Looked up once before drawing, so that painting a cell needs no search by name.
    gBreachesIndex = mms ? mms->Colors().IndexOf(QStringLiteral("Breaches")) : -1;
    gBreachesExtIndex = ext ? ext->Colors().IndexOf(QStringLiteral("Breaches")) : -1;
    break;
  case bkDataHandlers: {
    auto* b = dynamic_cast<TInitializeDataHandlersBroadcast*>(&broadcast);
    // The roles decide anew for the session (nothing further allowed or refused here).
    for (TKelContextAction* a : Actions())
      AccessManager().UpdateAccessible(a);
    for (TKelBrowseAction* a : Browsers())
      AccessManager().CheckActionPresence(a, true);
    // The access update above is done even when the broadcast is not of the expected type; only
    // the handlers are left out.
    if (!b)
      break;
    QPointer<TmdlMMStats> self(this);
    // The untyped row pointer is cast back to TKelRecord in the handler. The refresh callback
    // returns false once the module is gone, so the table is then no longer asked for.
    if (mms && mms->IsAccessible())
      b->AddTableHandler(
          mms,
          [self](TVexalMessage* m, void* r, int reason, int moment) {
            if (self)
              self->OnMMStatsRowChanged(m, *static_cast<TKelRecord*>(r), reason, moment, 0);
          },
          [self](TVexalMessage*) { return self && self->OnMMStatsRefresh(); },
          fMMStatsTable ? fMMStatsTable->RowCalls() : TMMStatsTable::kRowCalls);
    if (ext && ext->IsAccessible())
      b->AddTableHandler(
          ext,
          [self](TVexalMessage* m, void* r, int reason, int moment) {
            if (self)
              self->OnMMStatsExtRowChanged(m, *static_cast<TKelRecord*>(r), reason, moment, 0);
          },
          [self](TVexalMessage*) { return self && self->OnMMStatsExtRefresh(); }, TMMStatsTable::kRowCalls);
    break;
  }
  case bkRelations:
    if (auto* b = dynamic_cast<TRelationsBroadcast*>(&broadcast); b && b->MasterPeer())
      for (TKelBrowseAction* a : Browsers())
        b->MasterPeer()->Add(a->objectName(), QStringLiteral("FIRMID"), 0, 0x0005, 0);
    break;
  case bkSessionTick:
    // This is what moves the breach time forward between updates from the server. The helper is
    // tested because ticks can arrive while no store exists.
    if (broadcast.Flag() && fMMStatsTable)
      fMMStatsTable->UpdateBreachTime(SystemTime());
    break;
  case bkStoreCreated:
    CreateHelpers();
    break;
  default:
    break;
  }
}

void TmdlMMStats::MMStatsFormat(const TKelGridCell& cell, const TColorItems& styles, TKelCellStyle& style)
{
  // Painting and row changes go on: a failure is logged, never shown per cell.
  Guarded(
      "MMStatsFormat",
      [&] {
        if (fMMStatsTable)
          if (const TColorItem* item = fMMStatsTable->Format(cell.Record, cell.DataColumn, styles, gBreachesIndex))
            ApplyColorItem(style, item, cell.DrawStates);
      },
      LogGuardFailure);
}

void TmdlMMStats::MMStatsExtFormat(const TKelGridCell& cell, const TColorItems& styles, TKelCellStyle& style)
{
  Guarded(
      "MMStatsExtFormat",
      [&] {
        if (fMMStatsExtTable)
          if (const TColorItem* item =
                  fMMStatsExtTable->Format(cell.Record, cell.DataColumn, styles, gBreachesExtIndex, TradingMarket()))
            ApplyColorItem(style, item, cell.DrawStates);
      },
      LogGuardFailure);
}

void TmdlMMStats::OnMMStatsRowChanged(TVexalMessage*, TKelRecord& row, int reason, int moment, unsigned)
{
  Guarded(
      "OnMMStatsRowChanged",
      [&] {
        // A row of another table is ignored, because the helper's column indexes are valid only
        // for its own table.
        if (fMMStatsTable && row.Table() == fMMStatsTable->Table())
          // Only a breach time being written reads the clock (a time of day of the session's date-time).
          fMMStatsTable->RowChanged(row, reason, moment, this,
                                    moment == 0 && fMMStatsTable->BreachTimeDue(row) ? SystemTime() : QTime());
      },
      LogGuardFailure);
}

void TmdlMMStats::OnMMStatsExtRowChanged(TVexalMessage*, TKelRecord& row, int reason, int moment, unsigned)
{
  Guarded(
      "OnMMStatsExtRowChanged",
      [&] {
        // No clock is passed here, as this table's rules compare only values within the row.
        if (fMMStatsExtTable && row.Table() == fMMStatsExtTable->Table())
          fMMStatsExtTable->RowChanged(row, reason, moment, this);
      },
      LogGuardFailure);
}

bool TmdlMMStats::OnMMStatsRefresh() const
{
  // Tells the table handler whether the table should stay live. Without settings the answer is no.
  return RefreshWanted(fSettings, fSettings ? fSettings->Get_SignalMMStats() : nullptr);
}

bool TmdlMMStats::OnMMStatsExtRefresh() const
{
  return RefreshWanted(fSettings, fSettings ? fSettings->Get_SignalMMStatsExt() : nullptr);
}

void TmdlMMStats::Signal(const QString& action, TSignalItemSettings* settings, TKelRecord& row, bool breaching,
                         int moment)
{
  // The general entry by action name. It looks the slot up at each call, while the row handlers
  // use their stored slots.
  if (SignalOn(settings))
    SignalRow(TSignalManager::Instance().ActionSlot(action), settings, row, breaching, moment);
}
