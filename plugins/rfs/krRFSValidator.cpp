#include "krRFSValidator.h"

#include "krConsts.h"
#include "qwVariant.h"

int TAuctionStartValidator::Validate(TValidationManager* manager, const QString& transaction, TKelParams& params,
                                     unsigned mode)
{
  int r = TTransactionValidator::Validate(manager, transaction, params, mode);
  if (r == kValidationAccepted)
    r = ValidateOrder(manager, params, mode, true, false);
  return r;
}

int TAuctionTakeValidator::Validate(TValidationManager* manager, const QString& transaction, TKelParams& params,
                                    unsigned mode)
{
  int r = TTransactionValidator::Validate(manager, transaction, params, mode);
  if (r == kValidationAccepted)
    r = ValidateOrder(manager, params, mode, false, TValidationManager::ValidateValueForQuotesAndNegdeals);
  return r;
}

int TQuotePlaceValidator::Validate(TValidationManager* manager, const QString& transaction, TKelParams& params,
                                   unsigned mode)
{
  int r = TTransactionValidator::Validate(manager, transaction, params, mode);
  bool quantityChecked = false;
  for (const QString& side : {QStringLiteral("BUYPRICE"), QStringLiteral("SELLPRICE")}) {
    if (r != kValidationAccepted)
      break;
    const QVariant price = params.Get(side);
    if (VarIsClear(price))
      continue;
    params.Put(QStringLiteral("PRICE"), price, false);
    r = ValidateOrder(manager, params, mode, !quantityChecked, TValidationManager::ValidateValueForQuotesAndNegdeals);
    quantityChecked = true;
  }
  if (r == kValidationAccepted && !quantityChecked) {
    params.Delete(QStringLiteral("PRICE"));
    r = ValidateOrder(manager, params, mode, true, false);
  }
  return r;
}
