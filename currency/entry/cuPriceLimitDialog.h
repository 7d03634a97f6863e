#pragma once

// The price-move limits of one security for a settle code, asked of the
// trading system; the user may switch the settle code.

#include "krBaseDialog.h"

#include <QVariant>

class QLineEdit;
class TKelLookupCombo;
class TPriceMoveLimit;
class TVexalJob;

class TdlgPriceLimit : public TdlgBase
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgPriceLimit(QObject* owner = nullptr);
  ~TdlgPriceLimit() override;

  // The whole life of one dialog: asks, shows modally, frees.
  static void Display(const QString& board, const QString& security, const QString& settleCode);
  // As Display up to the modal showing (the caller shows and frees).
  static TdlgPriceLimit* Prepare(const QString& board, const QString& security, const QString& settleCode);

  QLineEdit* edSecBoard = nullptr;
  QLineEdit* edSecCode = nullptr;
  QLineEdit* edLimitLo = nullptr;
  QLineEdit* edLimitHi = nullptr;
  TKelLookupCombo* lcSettleCode = nullptr;
  TPriceMoveLimit* Limits() const { return fLimits; }
  QString NotDefined() const { return fNotDefined; }
  // The settle code the dialog asks for now.
  QString AskedSettleCode() const;

private:
  void Query(const QString& settleCode);
  void OnPriceLimitsLoaded(const QString& settleCode);
  void lcSettleCodeChange();
  void lcSettleCodeDropDown();

  TPriceMoveLimit* fLimits;
  QString fNotDefined;
  QVariant fSecBoard, fSecCode, fSettleCode;
};
