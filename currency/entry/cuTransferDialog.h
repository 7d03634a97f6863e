#pragma once

// The transfer order dialog: a position assigned to, or withdrawn from, a
// trading account by moving it between two trading accounts.

#include "cuMarkedBuySellDialog.h"
#include "cuTransElemMemberFrame.h"
#include "cuTransElemRmCheckFrame.h"
#include "krTransElemFirmFrame.h"
#include "krTransElemTrdAccGroupFrame.h"

class QCheckBox;
class TfrmTransElemOrderValue;
class TfrmTransElemQtyA;
class TfrmTransElemRmCheckTransfer;
class TfrmTransElemRmCheck;
class TfrmTransElemSec;
class TfrmTransElemMember;

// The trading member of a transfer to another member (CPFIRMID): the own
// clearing firm and the firms whose accounts clear through it, the clearing
// firm itself left out when asked.
class TfrmTransElemTrdAccFirm : public TfrmTransElemFirm
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmTransElemTrdAccFirm(QObject* owner = nullptr);
  void SetExcludeClearingFirm(bool e) { fExcludeClearing = e; }
  bool ExcludeClearingFirm() const { return fExcludeClearing; }

protected:
  bool FirmAccepted(const TKelRecord& firm) const override;

private:
  bool fExcludeClearing = false;
};

class TdlgTransTransfer : public TdlgMarkedBuySell
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTransTransfer(QObject* owner = nullptr);

  // The member firm and the user the transfer is sent for (shown to administrators only).
  TfrmTransElemMember* frmMember = nullptr;
  TfrmTransElemSec* frmSec = nullptr;
  TfrmTransElemQtyA* frmQty = nullptr;          // without a VALUE field
  TfrmTransElemOrderValue* frmValue = nullptr;  // with a VALUE field
  QCheckBox* TransferType = nullptr;
  TfrmTransElemRmCheckTransfer* frmRmCheckUser = nullptr;
  TfrmTransElemRmCheck* frmRmCheckAdmin = nullptr;  // administrators only
  TfrmTransElemTrdAccGroup* frmSource = nullptr;
  TfrmTransElemTrdAccFirm* frmTrdAccFirm = nullptr;  // transfers to another member only
  TfrmTransElemTrdAccGroup* frmTarget = nullptr;

  // How a confirmation names ACCOUNT and CPACCOUNT of a transfer or complex
  // deal for the side ('B', 'S'; anything else: empty).
  static QString PositionPrompt(const QString& direction);
  // The "%s partner" pattern of the side ('B', 'S'; anything else: empty).
  static QString PartnerPrompt(const QString& direction);

  void Localize();
  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;
  void FrameChanged(TfrmBaseTransElem* frame, QWidget* control) override;
  QString ConfirmPrompt() const override;
  void BoardChanged(const TKelRecord& board) override;
  void IndicateBuySell() override;

protected:
  void FormCreate() override;
  // The trading-member frame of the subclass (none here).
  virtual TfrmTransElemTrdAccFirm* CreateTrdAccFirmFrame() { return nullptr; }
  // The level of the target accounts offered (0: every level).
  virtual int TargetTrdAccLevel() const { return 0; }
  QString fBuyPrompt;
  QString fSellPrompt;
};
