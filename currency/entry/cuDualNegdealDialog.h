/*
 * The negotiated-deal pair as a base for further deal dialogs, which choose the swap variant
 * through the protected constructor.
 */
#pragma once

#include "cuDualBaseDialog.h"

// The pair of negotiated deals.
class TdlgDualNegdeal : public TdlgDualBase
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgDualNegdeal(QObject* owner = nullptr);
  static QString ClassConfirmPrompt(const TKelParams& params);
  // Static, so it works on the parameters alone and cannot consult the frames.
  static void BeforeExecute(TKelParams& params);

  // The frame pointers stay null until FormCreate calls the two hooks below.
  TfrmTransElemCuFirm* frmCpFirm = nullptr;
  TfrmTransElemMatchRef* frmMatchRefBuy = nullptr;
  TfrmTransElemMatchRef* frmMatchRefSell = nullptr;
  TfrmTransElemNegdealValue* frmNegdealValueValidatorBuy = nullptr;
  TfrmTransElemNegdealValue* frmNegdealValueValidatorSell = nullptr;
  TfrmTransElemIDSwitcher* frmIDSwitcher = nullptr;
  TfrmTransElemCpUserAlias* frmCpUserAlias = nullptr;
  TfrmTransElemSettleInfo* frmSettleInfo = nullptr;

protected:
  explicit TdlgDualNegdeal(QObject* owner, bool swap);
  void CreateCommonFrames() override;
  void CreateSideFrames(TBuySellMode side, QGroupBox* box) override;

public:
  void GatherParams(TKelParams& params) override;
};
