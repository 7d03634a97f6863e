#pragma once

#include "krBaseTransaction.h"

class TDovrManager;
class TfrmTransElemAsset;
class TfrmTransElemBankAcc;
class TfrmTransElemSetLimit;

// A settlement account's limit by asset: the external one (the exchange's and
// the clearing's administrators, SET_BANKACC_FCLIMIT1) or the internal one (the
// firm's manager, SET_BANKACC_FCLIMIT2). The two are rows of this class in the
// administration module's table, "TdlgTransSetBankaccFCLimit1" and "...2".
class TdlgTransSetBankaccFCLimit : public TdlgBaseTE
{
  Q_OBJECT
public:
  TdlgTransSetBankaccFCLimit(QObject* owner, bool external);
  QString DefaultTransName() const override;
  bool External() const { return fExternal; }
  void FrameChanged(TfrmBaseTransElem* frame, QWidget* control) override;
  // Nothing to send while both limits are empty.
  bool InputAccepted() const override;
  TfrmTransElemBankAcc* frmBankAcc = nullptr;
  TfrmTransElemAsset* frmAsset = nullptr;
  TfrmTransElemSetLimit* Limit = nullptr;

protected:
  void FormCreate() override;

private:
  bool fExternal;
};

// The limits of (firm, settlement account, asset) in force, or none, shown by the limit element.
void ShowBankaccFCLimitParams(TDovrManager* manager, const QString& firm, const QString& bankAcc, const QString& asset,
                              TfrmTransElemSetLimit* limit);
