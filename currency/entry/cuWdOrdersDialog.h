#pragma once

// Withdrawal of orders by condition: the side tab is the side condition
// unless "both sides" is checked; every other frame is one more condition.

#include "cuMarkedBuySellDialog.h"

#include <QStringList>

class QCheckBox;
class TfrmTransElemCondPrice;
class TfrmTransElemCpFirm;
class TfrmTransElemSec;
class TfrmTransElemTrader;
class TfrmTransElemTrdAccGroup;

// What both withdraw-by-condition dialogs share: the side check box and the
// side tabs' captions of outright and swap securities.
class TdlgWdByConditionBase : public TdlgMarkedBuySell
{
  Q_OBJECT
public:
  explicit TdlgWdByConditionBase(QObject* owner = nullptr);

  QCheckBox* WdBuySell = nullptr;
  TfrmTransElemSec* frmSec = nullptr;
  QStringList SaveBuySellList;
  QStringList SwapBuySellList;

  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;
  void SecurityChanged(const TKelRecord& security, qint64 orderMethods) override;
  void IndicateBuySell() override;

protected:
  // After the descendant's frames: the side box and the tab captions.
  void FinishForm();
  bool IsSwap(const TKelRecord& security) const;

private:
  void WdBuySellClick();
  int fSavedBuySell = 0;
};

class TdlgTransWdOrders : public TdlgWdByConditionBase
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTransWdOrders(QObject* owner = nullptr);

  TfrmTransElemCpFirm* frmFirm = nullptr;
  TfrmTransElemTrader* frmTrader = nullptr;
  TfrmTransElemCondPrice* frmCondPrice = nullptr;
  TfrmTransElemTrdAccGroup* frmTrdAcc = nullptr;  // markets with trading accounts only
  bool WdClientCode() const { return fWdClientCode; }

  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;
  bool InputAccepted() const override;
  void FrameChanged(TfrmBaseTransElem* frame, QWidget* control) override;
  QString ConfirmPrompt() const override;
  void SecurityChanged(const TKelRecord& security, qint64 orderMethods) override;

protected:
  void FormCreate() override;

private:
  bool fWdClientCode = false;
};
