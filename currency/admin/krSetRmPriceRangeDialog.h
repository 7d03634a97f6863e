#pragma once

#include "krBaseSetRmDialog.h"

class TVexalNumberEdit;

// Tomorrow's coefficient K of a firm's individual price range: an administrator's K_EXCH, anyone else's K_USER.
class TdlgTransSetRmPriceRange : public TdlgTransBaseSetRm
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTransSetRmPriceRange(QObject* owner = nullptr);
  QString DefaultTransName() const override { return QStringLiteral("SET_RM_PRICERANGE_FIRM"); }
  QString ConfirmPrompt() const override;
  void GatherParams(TKelParams& params) override;
  bool InputAccepted() const override;
  // Managers may set the parameters of first-level accounts too: the layer options'
  // CanSetFirstLevelIndividualRiskParams (never changed here).
  TVexalNumberEdit* neKTOD = nullptr;
  TVexalNumberEdit* neKTOM = nullptr;

protected:
  void FormCreate() override;
  bool FilterAccounts(const TKelRecord& account) const override;
  void DoUpdateControls() override;
};
