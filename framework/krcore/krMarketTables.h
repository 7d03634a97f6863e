#pragma once

// Helpers over the market description's reference tables: securities,
// currencies and settle codes of the main session's store, and the day
// counts that interest formulas over two dates need.

#include "krTableHelper.h"
#include "qwFixed.h"

#include <QDate>
#include <QString>

// Directions of RoundToMinStep.
enum TMinStepRounding : int
{
  msrDown = 0,     // toward minus infinity (a sell-side price)
  msrNearest = 1,  // nearest multiple, halves away from zero
  msrUp = 2        // toward plus infinity (a buy-side price)
};

class TSecuritiesTable : public TDovrTableHelper
{
public:
  explicit TSecuritiesTable(TDovrManager* manager, TKelTable* table = nullptr);

  // The main session's securities, bound once per store; null without one.
  static TSecuritiesTable* Of(TDovrManager* manager);

  TKelRecord Find(const QString& board, const QString& code) const;

  // LOTSIZE; without it the gateway's whole lot over its divider; else 1.
  // A zero lot size stays zero: callers dividing by it must check.
  static TFixed LotSize(const TKelRecord& security);
  // MINSTEP of the row, zero when absent.
  static TFixed MinStep(const TKelRecord& security);
  // value rounded to a multiple of the price step (or, byDecimals, to the
  // row's DECIMALS); a row without a step leaves value as it is.
  static TFixed RoundToMinStep(const TKelRecord& security, const TFixed& value, bool byDecimals, int direction);
  // A floating-rate security names its benchmark in BENCHMARK.
  static bool IsFloatingRateSecurity(const TKelRecord& security, QString* benchmark = nullptr);

  TKelColumn* cSecBoard = nullptr;
  TKelColumn* cSecCode = nullptr;
  TKelColumn* cInstrType = nullptr;
  TKelColumn* cFaceUnit = nullptr;
  TKelColumn* cCurrencyId = nullptr;
  TKelColumn* cMinStep = nullptr;
  TKelColumn* cDecimals = nullptr;
  TKelColumn* cSettleCode = nullptr;
  TKelColumn* cSettleDate1 = nullptr;
  TKelColumn* cSettleDate2 = nullptr;
  TKelColumn* cBasePrice = nullptr;
  // 'Y' while the security has a hidden quote on that side.
  TKelColumn* cHiddenBuy = nullptr;
  TKelColumn* cHiddenSell = nullptr;
};

// The trading schedule (TRADETIME): its events by type, each with its status
// ('U' pending, 'C' cancelled, ...).
class TTradeTimeTable : public TDovrTableHelper
{
public:
  explicit TTradeTimeTable(TDovrManager* manager, TKelTable* table = nullptr);
  static TTradeTimeTable* Of(TDovrManager* manager);

  // The first event of the type whose status begins with status; none when
  // there is no such event (or no type).
  TKelRecord FindEvent(QChar type, QChar status) const;

  TKelColumn* cType = nullptr;          // the event's type, the flag a row is told by
  TKelColumn* cStatus = nullptr;        // its status
  TKelColumn* cConfirmation = nullptr;  // 'Y': the event waits for a confirmation
};

class TCurrencyTable : public TDovrTableHelper
{
public:
  explicit TCurrencyTable(TDovrManager* manager, TKelTable* table = nullptr);
  static TCurrencyTable* Of(TDovrManager* manager);

  TKelRecord Find(const QString& currency) const;

  TKelColumn* cCurrCode = nullptr;
  TKelColumn* cName = nullptr;
  TKelColumn* cCrossRate = nullptr;
  TKelColumn* cAsset = nullptr;
};

class TSettleCodesTable : public TDovrTableHelper
{
public:
  explicit TSettleCodesTable(TDovrManager* manager, TKelTable* table = nullptr);
  static TSettleCodesTable* Of(TDovrManager* manager);

  TKelRecord Find(const QString& settleCode) const;
  bool HasNoSettleFlag() const { return cNoSettle != nullptr; }
  // The code's row carries the no-settlement flag ('Y' or a non-zero number);
  // an unknown code or a table without the flag answers false.
  bool IsNoSettle(const QString& settleCode) const;

  TKelColumn* cSettleCode = nullptr;
  TKelColumn* cDescription = nullptr;
  TKelColumn* cSettleDate1 = nullptr;
  TKelColumn* cSettleDate2 = nullptr;
  TKelColumn* cNoSettle = nullptr;
};

// The days from `from` (counted) to `to` (not counted), split into those in
// ordinary years (d365) and those in leap years (d366), so that
// d365 / 365 + d366 / 366 is the period in years. to <= from gives 0 and 0.
void CBR_DaysBetween(const QDate& from, const QDate& to, int& d365, int& d366);
