#pragma once

// The currency market's pre-trade validation: the algorithmic orders'
// parameters apply only where that service works; and a warning before an
// order of one instrument is queued (declared, registered nowhere).

#include "krTransValidator.h"

class TValidationManagerCX : public TValidationManager
{
public:
  bool AcceptParameter(const QString& param, qint64 orderMethods, const QString& board) const override;
  bool AcceptCondition(const QString& param, const QString& condition) const override;
};

class TUsdRubTdbValidator : public TTransactionValidator
{
public:
  TUsdRubTdbValidator() : TTransactionValidator(3) {}
  int Validate(TValidationManager* manager, const QString& transaction, TKelParams& params, unsigned mode) override;
  static void ClearTexts();

private:
  static QString sWarningCaption;
  static QString sWarningDetails;
  static bool fInitialized;
};

namespace cuTransValidator {
void Initialization();
void Finalization();
}  // namespace cuTransValidator
