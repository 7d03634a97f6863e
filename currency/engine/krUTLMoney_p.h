#pragma once

// The engine's money helpers: rounding, conversion to cents and text, and the
// division of money by a price (private to the engine: read through
// krUTLCalculator.h).

#include "krErrors.h"

#include <QString>

#include <cstdint>

// Money arithmetic whose result leaves the finite numbers (a division by zero).
class ERMDomainError : public EKrError
{
public:
  using EKrError::EKrError;
};

double MinMoneyValue(double a, double b);
double MaxMoneyValue(double a, double b);
double AbsMoneyValue(double x);
double AbsPriceValue(double x);
double AddMoneyValue(double a, double b);
int SignMoneyValue(double x);
double ToPriceValue(double x, int decimals);
double MultiplyMoneyByPrice(double amount, double price, int decimals);
// Throws ERMDomainError when the quotient is not a finite number.
int64_t DivideMoneyByPrice(double amount, double price);
double DivideMoneyByPrice(double amount, double price, int decimals, int control);
int64_t MoneyToCents(double value, int control);
double CentsToMoney(int64_t cents);
constexpr double HalfACent() { return 0.005; }
double DecimalRoundMoney(double value, int decimals, int control);
double DecimalRoundPrice(double value, int decimals, int control);
QString MoneyToStr(double value, int decimals);
QString MoneyToStr(double value);
QString MoneyToDisplayStr(double value, bool thousands, int digits);
double RoundHalfUp(double value, int decimals);
inline double IfThen(bool flag, double a, double b) { return flag ? a : b; }
