#pragma once

// The expression function "CentralRate": the central rate of the evaluated
// row's security currency, as the positions module keeps it.

#include "qwExpression.h"

#include <memory>

class TCurrencyLibrary : public TExpressionLibrary
{
public:
  int Get_Count() override { return 1; }
  QString Get_Items(int Index) override;
  void Position(const TKelExprRow* Row) override;
  // True (all bits) only for index 0 used with an empty argument list.
  qint16 Validate(int Index, const QVariantList* Arguments) override;
  void Evaluate(int Index, const QVariantList& Arguments, QVariant& Result) override;

private:
  const TKelExprRow* fRecord = nullptr;
};

namespace cuLibrary {
// Appends the library to the default expression library; Finalization removes it.
void Initialization();
void Finalization();
std::shared_ptr<TCurrencyLibrary> Instance();
}  // namespace cuLibrary
