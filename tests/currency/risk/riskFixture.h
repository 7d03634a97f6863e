#pragma once

#include "krUTLCalculator.h"

#include <memory>

// A small market: RUB (base), USD and EUR (the shared compound), CNY, and a
// security. Every ladder is given as literals so expected figures can be
// worked out by hand.
struct SmallMarket
{
  std::unique_ptr<TRMDomain> domain = std::make_unique<TRMDomain>();
  TRMAsset* Add(const QString& code, char type, double central, bool collateral = true, double percent = 100,
                char special = 'N', char covered = 'Y')
  {
    return domain->Assets().Add(code, type, 2, 1, central, collateral, percent, 100, 50, special, covered, false);
  }
};

inline TRMOperation Order(const QString& account, const QString& subject, const QString& payment, int shift,
                          double units, double money, TRMOptions options = OptionSet(opCentralClearing),
                          char posType = 'D')
{
  return TRMOperation::RegisterOrder(account, options, subject, payment, shift, posType, units, money);
}

inline void RunOne(TRMCalculator& calc, const TRMOperation& op)
{
  TRMTransaction t;
  t.Add(op);
  calc.HandleTransaction(t);
}

inline TRMOperation Withdrawn(TRMOperation op)
{
  op.Command = op.Command == cmRegisterOrder ? cmWithdrawOrder : cmWithdrawTrade;
  return op;
}
