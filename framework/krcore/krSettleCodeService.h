#pragma once

#include "qwData.h"
#include "qwParams.h"

#include <QDate>
#include <QString>
#include <QVariant>

class TDovrManager;

// Told when the settle codes a question waited for have loaded (or failed).
class ISettleCodesObserver
{
public:
  virtual ~ISettleCodesObserver() = default;
  virtual void SettleCodesLoaded(bool success, const TKelParams& params) = 0;
};

// The settle codes of a security: SEC_SETTLECODE rows (SECBOARD, SECCODE,
// SETTLECODE, SETTLEDATE) where the market has that table, else the
// market-wide SETTLECODES (SETTLECODE, SETTLEDATE1).
class TSettleCodeService
{
public:
  static const QString kSecTable;
  static const QString kMarketTable;
  // Starts the load of the security's settle codes (once per security and session).
  static void PrepareSettleCodes(TDovrManager* manager, const QString& board, const QString& code);
  // The settlement date of the security for the code (empty: the security's
  // own code); invalid when nothing tells it.
  static QDate SettleDate(TDovrManager* manager, const TKelRecord& security, const QString& code);
  // The question of a calculator: the settle date of board/code under the
  // settle code (empty: the security's own). True when answered now (date
  // invalid when nothing tells it); false while the security's codes are
  // still loading: the observer is then called once when they are in
  // (params are the load's), and asked again it answers. value is handed
  // back untouched (reserved for the code's own value kinds).
  static bool GetSettleDate(TDovrManager* manager, const QString& board, const QString& code, const QString& settleCode,
                            const QVariant& value, QDate& date, const TKelParams* params,
                            ISettleCodesObserver* observer);
  // An observer that goes before its answer: never called.
  static void ForgetObserver(ISettleCodesObserver* observer);
  // The table the frames list codes from (null when the market has neither).
  static TKelTable* CodeTable(TDovrManager* manager);
};
