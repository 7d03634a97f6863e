#pragma once

// The currency market's confirmation list: accounts of complex transactions
// captioned by side, and the firm of an administrator's USERFIRMID user.

#include "krBaseTransaction.h"

#include <QVariant>

class TdlgTransConfirmationCU : public TdlgTransConfirmation
{
public:
  void ShowParams(const QString& text, const TKelParams* params) override;
  QString GetParamName(const QString& name, const TVexalField* field) const override;
  QString GetDisplayValue(const QString& name, const TVexalField* field, const QVariant& value) const override;
  QVariant BS() const { return fBS; }

private:
  mutable QVariant fBS;
};

namespace cuTransConfirmDialog {
// Installs the class as the framework's confirmation dialog.
void Initialization();
void Finalization();
}  // namespace cuTransConfirmDialog
