#pragma once

// Withdrawal of own negotiated deals and rejection of received ones by condition.

#include "cuWdOrdersDialog.h"

class TfrmTransElemCpFirm;
class TfrmTransElemTrader;

class TdlgTransWdNegdeals : public TdlgWdByConditionBase
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTransWdNegdeals(QObject* owner = nullptr);

  TfrmTransElemTrader* frmTrader = nullptr;
  TfrmTransElemCpFirm* frmCpFirm = nullptr;
  QVariant SentRecv() const { return fSentRecv; }

  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;
  bool InputAccepted() const override;
  QString ConfirmPrompt() const override;

protected:
  void FormCreate() override;

private:
  QVariant fSentRecv;
  QString fFirmCaption;
};

class TdlgTransRejectNegdeals : public TdlgTransWdNegdeals
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTransRejectNegdeals(QObject* owner = nullptr);
  QString ConfirmPrompt() const override;
  // A rejection asks with no flags of its own.
  unsigned GetConfirmFlags() const override { return 0; }
};
