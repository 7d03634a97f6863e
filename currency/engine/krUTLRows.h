#pragma once

// The risk tables' rows as plain values, and the one reading of them into the
// engine's objects. A source (the terminal's store, the simulator's tables)
// fills the rows from its columns; what a row means to the limit is decided
// here only, so every source computes the same limit from the same rows.

#include "krUTLCalculator.h"

#include <QDate>
#include <QString>

#include <optional>
#include <vector>

// The trading account the currency market books everything on.
const QString& RMDefaultAccount();

// One row of the assets table ('K' a spread group, 'L' a product spread's pseudo-asset).
struct TRMAssetRow
{
  QString Code;
  char Type = 'C';
  int Decimals = 0;
  double FaceValue = 1;
  double CentralRate = 0;  // 0: the RC is taken
  double RC = 0;
  bool Collateral = true;
  double CollateralPercent = 100;
  double PoolCollateralPercent = 100;
  double FloatingPercent = 100;
  QString Group;
  char SpecialSettleMode = 0;
  char CoveredSales = 0;
  bool ExternalSettlement = false;
};

// The members of a product spread, and the code of its pseudo-asset.
struct TRMSpreadMembers
{
  QString Code;
  QString Asset1;
  QString Asset2;
};

// The code a product spread's pseudo-asset has (cut to the asset column's length when it has one).
QString RMSpreadAssetCode(const QString& aAsset1, const QString& aAsset2, int aMaxLength);

// Adds the rows' assets, spread groups and product spreads to the domain. An 'L' row's members come from the spread
// it was made of, else from the two rows that name it as their group. Raises ELackOfData for a group no row holds.
void RMLoadAssets(TRMDomain* aTarget, const std::vector<TRMAssetRow>& aRows,
                  const std::vector<TRMSpreadMembers>& aSpreads);

// One level of an asset's market price ranges.
struct TRMPriceRangeRow
{
  QString Asset;
  int Level = 0;
  double LimitEnd = MAX_MONEY_VALUE;
  double RTL = 0, RcRub = 0, RTH = 0;
};
void RMAddPriceRange(TRMDomain* aTarget, const TRMPriceRangeRow& aRow);

// One level of an asset's indicative rates at a date. An unset optional is a column the table lacks.
struct TRMPercentRiskRow
{
  QString Asset;
  QDate Date;
  int Level = 0;
  bool Complete = false;  // the date and the three rouble rates are there
  double LimitEnd = MAX_MONEY_VALUE;
  double LRateRub = 0, CRateRub = 0, HRateRub = 0;
  std::optional<double> LRate, CRate, HRate, DiscountL, DiscountH;
};
// A row dated before today, or of an unknown asset, adds nothing.
void RMAddPercentRisk(TRMDomain* aTarget, const QDate& aToday, const TRMPercentRiskRow& aRow);

// What one liability row gives the wealth.
struct TRMLiability
{
  QString Account;
  QString Asset;
  int Shift = 0;
  double Units = 0;
  char PosType = 'D';
};
// A liability row of the settlement account: false when it gives nothing (another account, no units, no date or one
// before today). An empty account or type takes the default.
bool RMReadLiability(const QString& aRowBankAcc, const QString& aBankAcc, const QString& aAccount,
                     const QString& aAsset, const QDate& aDate, double aUnits, char aPosType, const QDate& aToday,
                     TRMLiability& aOut);

// Whether a POSITIONS row is a deposit (group 'D', and the transfer tags of group 'I'), and of which type.
bool RMDepositType(const QString& aPosnGroup, const QString& aTag, TRMWealth::TCollateralType& aType);
// A POSITIONS row of the settlement account as a deposit, when RMDepositType says it is one.
void RMAddDeposit(TRMWealth* aTarget, const QString& aAccount, const QString& aPosnGroup, const QString& aTag,
                  const QString& aAsset, double aCurrent, double aPlanned);

// One row of the individual risk parameters. An unset optional is a column the table lacks (Spread: or a null value).
struct TRMIndividualRow
{
  QString Account;
  QString Asset;
  double KExch = 1, KUser = 1;
  bool Second = false;  // the trading accounts' table, whose COLLATERAL switches collateral on and off
  std::optional<QString> Collateral;
  bool ZeroRtL = false;
  std::optional<double> Spread;
  std::optional<QString> SpreadStatus;
  double CollateralPercent = -1;
};
void RMAddIndividual(TRMCalculator* aTarget, const TRMIndividualRow& aRow);

// The custom price ranges of a settlement account, in the table's order: each level ends where the next one of its
// asset begins. Rows of other accounts, inactive ones and unknown assets are skipped.
struct TRMCustomRangeRow
{
  QString BankAcc;
  QString Status;
  QString Asset;
  int Level = 0;
  double LimitBegin = MAX_MONEY_VALUE;
  double RTL = 0, RTH = 0;
};
void RMLoadCustomRanges(TRMCalculator* aTarget, const std::vector<TRMCustomRangeRow>& aRows);

// The POSITIONS figures of a settlement account a calculator takes: limits, extra effects and the percent-risk switch.
struct TRMLimitFigures
{
  bool DisablePercentRisk = false;
  double UTSF = 0, UTSL = 0, UTST = 0;
  double UTSLMaxLimit = 0, UTSTMaxLimit = 0;
  bool UTSLMaxLimitSet = false, UTSTMaxLimitSet = false;
  double MFWD = 0, COMT = 0, COMTPlanned = 0;
};
// Sets the limits and adds (aSign 1) or takes out (-1) the effects.
void RMApplyLimits(TRMCalculator* aCalculator, const TRMLimitFigures& aFigures, double aSign);

// An order or trade of a currency pair as the calculator's operations: spot one leg, swap two.
struct TRMOrderLegs
{
  TRMCommand Command = cmRegisterOrder;
  QString Asset1, Asset2;
  bool Swap = false;
  double Units = 0;              // signed: negative sells
  int Shift = 0;                 // days to the (far) settle date
  std::optional<int> NearShift;  // a swap's days to its first settle date; unknown: a swap books nothing
  double Price = 0;
  double BasePrice = 0;
  double K = 1;  // 1 / the units the price refers to
};
// Appends the legs' operations to the transaction.
void RMAddOrderLegs(TRMTransaction& aTransaction, const TRMOrderLegs& aLegs);

// Whether orders on the settle code touch the limit. noSettle: the settle codes table's flag for the code, unset
// when the table has no such flag (the codes "M0", "M1" and "M2" then settle nothing).
bool RMConsidersSettleCode(const QString& aSettleCode, std::optional<bool> aNoSettle);
