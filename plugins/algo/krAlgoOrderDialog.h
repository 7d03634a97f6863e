#pragma once

// The TWAP order algo-packet dialogs: a parent order of a side, a security and a total quantity that the
// algorithmic trading service works in the main market as child orders spread over a work time, each a limit
// order (at a limit price or at a price shifted from the market) or a market order, with a random deviation of
// the child sizes. The swap dialog lists swap instruments only and enters limit children only.

#include "krBuySellDialog.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QRadioButton;
class QSlider;
class QTimeEdit;
class TfrmTransElemFirm;
class TfrmTransElemPositionSWAP;
class TfrmTransElemPricePML;
class TfrmTransElemQtyA;
class TfrmTransElemSec;
class TfrmTransElemSettleInfo;
class TfrmTransElemSwapYield;
class TfrmTransElemTrdAccGroup;
class TfrmTransElemValue;
class TVexalNumberEdit;

class TdlgTransAlgoOrder : public TdlgBaseTEBuySell
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTransAlgoOrder(QObject* owner = nullptr);

  // The interface id of the terminal's what-if order calculator, which its quantity frame answers.
  static constexpr const char* kOrderCalculatorIid = "{D6CECE81-58A1-4557-BC23-AB7B534EEE2E}";
  // The quantity frame answers the calculator; every other interface as the dialog base answers.
  void* QueryInterface(const char* iid) override;

  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;
  bool InputAccepted() const override;
  void FrameChanged(TfrmBaseTransElem* frame, QWidget* control) override;
  QString ConfirmPrompt() const override;
  void OnTransactionExecuted(QObject* sender, TVexalJob* job) override;
  void SecurityChanged(const TKelRecord& security, qint64 orderMethods) override;
  virtual bool ShouldFilterBoard(const QString& boardId) const;

  // A refusal's text as the forced confirmation shows it: without leading "ERROR:" / "ОШИБКА:" prefixes.
  static QString StripErrorPrefixes(const QString& text);

  // Controls (public for the tests that drive them as a user would).
  TfrmTransElemSec* frmSec = nullptr;
  TfrmTransElemSettleInfo* frmSettleInfo = nullptr;
  TfrmTransElemPricePML* frmPrice = nullptr;
  TfrmTransElemSwapYield* frmYield = nullptr;
  TfrmTransElemQtyA* frmQty = nullptr;
  TfrmTransElemValue* frmValue = nullptr;
  TfrmTransElemFirm* frmTrdAccFirm = nullptr;
  TfrmTransElemTrdAccGroup* frmTrdAcc = nullptr;
  TfrmTransElemPositionSWAP* frmPositionSWAP = nullptr;
  QGroupBox* gbLinkedOrders = nullptr;
  QRadioButton* LinkedLimit = nullptr;
  QRadioButton* LinkedMarket = nullptr;
  QComboBox* cbShiftType = nullptr;
  TVexalNumberEdit* neShiftPercent = nullptr;
  TVexalNumberEdit* neShiftPrice = nullptr;
  QGroupBox* gbWorkTime = nullptr;
  QTimeEdit* dtFrom = nullptr;
  QTimeEdit* dtTo = nullptr;
  QCheckBox* FromNow = nullptr;
  QGroupBox* gbInterval = nullptr;
  QComboBox* IntervalType = nullptr;
  TVexalNumberEdit* neOrderCount = nullptr;
  QTimeEdit* dtInterval = nullptr;
  QGroupBox* gbRandomization = nullptr;
  QSlider* tbRandomCoef = nullptr;

  Q_INVOKABLE void LinkedLimitClick();
  Q_INVOKABLE void cbShiftTypeChange();
  Q_INVOKABLE void FromNowClick();
  Q_INVOKABLE void IntervalTypeChange();

protected:
  void FormCreate() override;
  // The price, quantity and value of the packet against the validation rules of the service's names.
  void Validate(TKelParams& params, int& result) override;
  bool PriceGiven() const;
  bool ShiftGiven() const;
  void UpdatePriceShift();
  // The main session's time of day.
  QTime Now() const;

  bool IsSwap = false;
  int QtyAlignBase = 0;

private:
  void BuildControls();
  // Editing a packet is no new entry: the caption says so in the chosen language (set after the form's own
  // caption was translated).
  void ShowEditCaption();
  bool fForced = false;
};

class TdlgTransAlgoOrderSwap : public TdlgTransAlgoOrder
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTransAlgoOrderSwap(QObject* owner = nullptr);
  bool ShouldFilterBoard(const QString& boardId) const override;

protected:
  void FormCreate() override;
};
