#pragma once

// Pre-trade validators of the transactions by which users act in auctions. The module validates them through the
// main session on a copy of the parameters with SECBOARD "RFSM", so the main market's checks of that board apply.

#include "krTransValidator.h"

// Starting an auction: the quantity (QTY and AMOUNT).
class TAuctionStartValidator : public TBatchTransactionValidator
{
public:
  int Validate(TValidationManager* manager, const QString& transaction, TKelParams& params, unsigned mode) override;
};

// Taking a side: the price, and the value while quotes' values are checked.
class TAuctionTakeValidator : public TBatchTransactionValidator
{
public:
  int Validate(TValidationManager* manager, const QString& transaction, TKelParams& params, unsigned mode) override;
};

// Placing a quote: both prices under the price rules, the quantity, and while quotes' values are checked the value
// of each price present (put into params as PRICE); an absent price is accepted.
class TQuotePlaceValidator : public TBatchTransactionValidator
{
public:
  int Validate(TValidationManager* manager, const QString& transaction, TKelParams& params, unsigned mode) override;
};
