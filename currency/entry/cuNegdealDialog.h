#pragma once

// The negotiated-deal entry dialog (outright; the swap dialog derives from it):
// a deal addressed to a counterparty firm, on the negotiated-deal boards and
// the OTC ones. An OTC deal's first answer is provisional: the dialog waits
// for the follow-up's final result before it shows it or closes.

#include "cuOrderDialog.h"
#include "cuTransElemCpUserAliasFrame.h"
#include "cuTransElemCuFirmFrame.h"
#include "cuTransElemIDSwitcherFrame.h"
#include "cuTransElemNegdealValueFrame.h"
#include "krUTLOrderHandler.h"

class TfrmTransElemCuFirm;
class TfrmTransElemIDSwitcher;
class TfrmTransElemMatchRef;
class TfrmTransElemNegdealValue;
class TfrmTransElemCpUserAlias;
class TfrmTransElemSettleCode;

class TdlgTransNegdeal : public TdlgOrderEntry
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTransNegdeal(QObject* owner = nullptr);

  static QString ClassConfirmPrompt(const TKelParams& params);
  // The rewrite of every deal this terminal sends: PRICE 0 for a fixing security, the default account.
  static void BeforeExecute(TKelParams& params);

  const TOrderFrames& DealFrames() const { return f; }
  TfrmTransElemCuFirm* CpFirmFrame() const { return fCpFirm; }
  TfrmTransElemIDSwitcher* IDSwitcherFrame() const { return fIDSwitcher; }
  TfrmTransElemMatchRef* MatchRefFrame() const { return fMatchRef; }
  // The deal-value check (outright deals only).
  TfrmTransElemNegdealValue* ValueCheckFrame() const { return fValueCheck; }

  void RestoreParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;
  void SecurityChanged(const TKelRecord& security, qint64 orderMethods) override;
  void OnTransactionExecuted(QObject* sender, TVexalJob* job) override;

protected:
  explicit TdlgTransNegdeal(QObject* owner, bool swap);
  void FormCreate() override;

  TfrmTransElemCuFirm* fCpFirm = nullptr;
  TfrmTransElemIDSwitcher* fIDSwitcher = nullptr;
  TfrmTransElemMatchRef* fMatchRef = nullptr;
  TfrmTransElemNegdealValue* fValueCheck = nullptr;
  TfrmTransElemCpUserAlias* fCpUserAlias = nullptr;
  TfrmTransElemSettleCode* fSettleCode = nullptr;

private:
  bool fSwap;
};

namespace cuNegdealDialog {
void Initialization();
void Finalization();
}  // namespace cuNegdealDialog
