#pragma once

// The negotiated-deal entry dialog (outright; the swap dialog derives from it):
// a deal addressed to a counterparty firm, on the negotiated-deal boards and
// the OTC ones. An OTC deal's first answer is provisional: the dialog waits
// for the follow-up's final result before it shows it or closes.

#include "cuDialogBases.h"
#include "cuOrderDialog.h"
#include "krUTLOrderHandler.h"

class TfrmTransElemCuFirm;
class TfrmTransElemCpUserAlias;
class TfrmTransElemSettleCode;

class TdlgTransNegdeal : public TdlgMarkedBuySell, public IRMOrderCalculator
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTransNegdeal(QObject* owner = nullptr);

  static QString ConfirmPrompt(const TKelParams& params);
  // The rewrite of every deal this terminal sends: PRICE 0 for a fixing security, the default account.
  static void BeforeExecute(TKelParams& params);

  const TOrderFrames& DealFrames() const { return f; }
  TfrmTransElemCuFirm* CpFirmFrame() const { return fCpFirm; }
  // An OTC deal is being followed: its final result is not in yet.
  bool Following() const { return fFollowing; }

  void GatherParams(TKelParams& params) override;
  bool InputAccepted() const override;
  void FrameChanged(TfrmBaseTransElem* frame, QWidget* control) override;
  void SecurityChanged(const TKelRecord& security, qint64 orderMethods) override;
  void OnTransactionExecuted(QObject* sender, TVexalJob* job) override;

  // IRMOrderCalculator: the quantity frame answers.
  bool CanCalculate(TRMCalculationType type) override;
  std::unique_ptr<TRMOrder> CreateOrder(bool raiseErrors) override;
  bool CalculateMaxQtyAndValue(TRMOrder& order, int64_t& quantity, double& value) override;
  bool CalculateSingleLimit(TRMOrder& order, double& current, double& planned, bool& commissionAffects) override;

protected:
  explicit TdlgTransNegdeal(QObject* owner, bool swap);
  void FormCreate() override;

  TOrderFrames f;
  TfrmTransElemCuFirm* fCpFirm = nullptr;
  TfrmTransElemCpUserAlias* fCpUserAlias = nullptr;
  TfrmTransElemSettleCode* fSettleCode = nullptr;
  TDefaultAccount* fAccount = nullptr;

private:
  bool fSwap;
  bool fFollowing = false;
};

namespace cuNegdealDialog {
void Initialization();
void Finalization();
}  // namespace cuNegdealDialog
