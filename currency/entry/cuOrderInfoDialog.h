#pragma once

// One order or negotiated deal, read-only, its identifiers named.

#include "krBaseDialog.h"

class QGroupBox;
class QLabel;
class QLineEdit;

class TdlgOrderInfo : public TdlgBase
{
  Q_OBJECT
  Q_PROPERTY(QString Negdeal READ Negdeal WRITE SetNegdeal)
public:
  Q_INVOKABLE explicit TdlgOrderInfo(QObject* owner = nullptr);

  QString Negdeal() const { return fNegdeal; }
  void SetNegdeal(const QString& n) { fNegdeal = n; }

  // Fills every control from params and shows the dialog modally.
  int Show(const TKelParams& params);
  // The same without showing (what Show fills).
  void Fill(const TKelParams& params);

  QLineEdit* Edit(const QString& name) const;
  QGroupBox* BuySell() const { return fBuySell; }

private:
  QLineEdit* AddEdit(class QGridLayout* grid, int row, const QString& name, const QString& caption, QWidget* parent);
  QString fNegdeal;
  QGroupBox* fBuySell;
};
