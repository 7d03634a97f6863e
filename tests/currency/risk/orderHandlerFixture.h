#pragma once

// A currency-market order handler for the searches' tests (spot: one leg,
// swap: a near and a far leg in one transaction), and the same orders booked
// in the from-scratch evaluator, so each search can be held against a scan
// of quantities there.

#include "krUTLOrderHandler.h"
#include "riskReference.h"

#include <functional>
#include <vector>

namespace OrderHandlerTest {

using namespace RiskReference;

struct Security
{
  QString asset1;  // what is bought or sold
  QString asset2;  // what pays for it
  bool swap = false;
  int shift1 = 1;  // settle days of a spot, of a swap's near leg
  int shift2 = 1;  // of a swap's far leg
  double basePrice = 0;
};

// A dollar spot against the base currency, settled a day on.
inline const Security kSpot{QStringLiteral("USD"), BASE_CURR, false, 1, 1, 0};

// The operations of `order` as the currency market books them.
inline void FillOperations(TRMTransaction& t, const Security& sec, const TRMOrder& order, TRMCommand command,
                           TRMOptions options)
{
  double units = order.Qty > 0 ? order.Amount() : order.Value;
  if (order.BuySell == 'S')
    units = -units;
  const QString account = QStringLiteral("DEFAULT");
  auto add = [&](int shift, double u, double money) {
    TRMOperation op = TRMOperation::RegisterOrder(account, options, sec.asset1, sec.asset2, shift, 'D', u, money);
    op.Command = command;
    t.Add(op);
  };
  if (!sec.swap) {
    add(sec.shift1, units, -MultiplyMoneyByPrice(units, order.Price, 2));
  } else {
    const double base = order.BasePrice != 0 ? order.BasePrice : sec.basePrice;
    add(sec.shift1, -units, MultiplyMoneyByPrice(units, base, 2));
    add(sec.shift2, units, -MultiplyMoneyByPrice(units, base + order.Price, 2));
  }
}

class TestHandler : public TRMOrderHandler
{
public:
  explicit TestHandler(const Security& s) : sec(s) {}

  bool CommissionAffects(TRMOrder&) override { return affects; }
  int64_t EstimateMaxQty(TRMOrder& order, double price) override
  {
    return estimateUnits >= 0 ? estimateUnits : TRMOrderHandler::EstimateMaxQty(order, price);
  }
  TKelParams GetCommissionParams(TRMOrder& order) override
  {
    ++commissionQuestions;
    return TRMOrderHandler::GetCommissionParams(order);
  }
  void DoAlterOrder(TRMCalculator* target, TUTLAlterMode mode, TRMOrder& order) override
  {
    Alter(target, mode, order, mode == uamAppend ? cmRegisterOrder : cmWithdrawOrder);
  }
  void DoAlterTrade(TRMCalculator* target, TUTLAlterMode mode, TRMOrder& order) override
  {
    Alter(target, mode, order, mode == uamAppend ? cmRegisterTrade : cmWithdrawTrade);
  }

  Security sec;
  TRMOptions options = OptionSet(opCentralClearing);
  bool affects = false;
  int64_t estimateUnits = -1;  // the base estimate when negative
  int commissionQuestions = 0;
  int probes = 0;

private:
  void Alter(TRMCalculator* target, TUTLAlterMode mode, TRMOrder& order, TRMCommand command)
  {
    if (mode == uamAppend)
      ++probes;
    TRMTransaction& t = Transaction();
    FillOperations(t, sec, order, command, options);
    target->HandleTransaction(t);
    target->UpdateComputedUL(order.Commission * (mode == uamAppend ? -1 : 1));
  }
};

// A firm as both the calculator and the evaluator hold it.
struct Holdings
{
  std::vector<std::pair<QString, double>> collateral;  // "DEFAULT"
  std::vector<Book::Trade> trades;
};

struct Firm
{
  std::unique_ptr<TRMDomain> domain;
  std::unique_ptr<TRMCalculator> calc;
  Book book;

  Firm(const Market& market, const Holdings& h)
      : domain(market.BuildDomain()), calc(std::make_unique<TRMCalculator>(domain.get(), "F", "B"))
  {
    calc->Individuals().Add("DEFAULT", "CNY", 2, 1, false, false, false, 0, false, -1);
    for (const auto& [asset, units] : h.collateral) {
      calc->AddCollateral("DEFAULT", asset, units);
      book.collateral[{QStringLiteral("DEFAULT"), asset}] += units;
    }
    for (const Book::Trade& t : h.trades) {
      calc->AlterPosition(t.account, t.asset, t.shift, t.units, 'D');
      book.trades.push_back(t);
    }
  }
};

// The limit with q lots of the order (as an order, or as a trade) added, as
// the evaluator computes it and the calculator rounds it; commission(q) is
// taken off.
class ReferenceProbe
{
public:
  ReferenceProbe(const Market& market, const Book& book, const Security& sec, const TRMOrder& order, TRMOptions options,
                 std::function<double(int64_t)> commission = {})
      : fRef(market), fBook(book), fSec(sec), fOrder(order), fOptions(options), fCommission(std::move(commission))
  {
  }

  double operator()(int64_t q, bool trade = false) const
  {
    Book b = fBook;
    TRMOrder o = fOrder;
    o.Qty = q;
    o.Value = 0;
    TRMTransaction t;
    FillOperations(t, fSec, o, trade ? cmRegisterTrade : cmRegisterOrder, fOptions);
    Record(b, t);
    const double c = fCommission && q > 0 ? fCommission(q) : 0;
    return RoundHalfUp(fRef.Limit(b) - c, 2);
  }
  double Current() const { return RoundHalfUp(fRef.Limit(fBook), 2); }

private:
  Reference fRef;
  const Book& fBook;
  Security fSec;
  TRMOrder fOrder;
  TRMOptions fOptions;
  std::function<double(int64_t)> fCommission;
};

}  // namespace OrderHandlerTest
