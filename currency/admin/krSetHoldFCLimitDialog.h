#pragma once

#include "krBaseTransaction.h"

class TDovrManager;
class TfrmTransElemAsset;
class TfrmTransElemFirmTrdAcc;
class TfrmTransElemSetLimit;

// The holdings (ACCOUNT_BALANCE) the short-selling and sell-limit dialogs read.
class THoldingsManager
{
public:
  // The holding row, invalid when none.
  static TKelRecord FindHolding(TDovrManager* manager, const QString& firm, const QString& account,
                                const QString& secCode);
  // Shows the holding's limits; a holding without a row shows empty limits.
  static void ShowHoldingLimit(TDovrManager* manager, const QString& firm, const QString& account,
                               const QString& secCode, TfrmTransElemSetLimit* limit);
  // Securities only: no money, precious metal or other non-security asset.
  static void SetHoldingAssetFilter(TfrmTransElemAsset* asset);
};

// A holding's short-selling limit: external (SET_HOLD_FCLIMIT1), or internal for the manager's own firm
// (SET_HOLD_FCLIMIT2). The two are rows of this class in the administration module's table,
// "TdlgTransSetHoldFCLimit1" and "...2".
class TdlgTransSetHoldFCLimit : public TdlgBaseTE
{
  Q_OBJECT
public:
  TdlgTransSetHoldFCLimit(QObject* owner, bool external);
  QString DefaultTransName() const override;
  bool External() const { return fExternal; }
  void FrameChanged(TfrmBaseTransElem* frame, QWidget* control) override;
  void DisplayParams(const TKelParams& params) override;
  TfrmTransElemFirmTrdAcc* frmTrdAcc = nullptr;
  TfrmTransElemAsset* frmAsset = nullptr;
  TfrmTransElemSetLimit* frmLimit = nullptr;

protected:
  void FormCreate() override;

private:
  bool fExternal;
};
