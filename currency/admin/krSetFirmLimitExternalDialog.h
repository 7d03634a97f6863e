#pragma once

#include "krBaseTransaction.h"

class TfrmTransElemSetLimit;

// A firm's external limit by money on a money position (SET_LIMIT1); the internal limit shown only.
class TdlgTransSetFirmLimitExternal : public TdlgBaseTE
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTransSetFirmLimitExternal(QObject* owner = nullptr);
  QString DefaultTransName() const override { return QStringLiteral("SET_LIMIT1"); }
  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;
  // Its action gives none: the dialog says what it changes.
  QString ConfirmPrompt() const override;
  TfrmTransElemSetLimit* frmLimit = nullptr;

protected:
  void FormCreate() override;

private:
  TKelParams fPosition;  // FIRMID, BANKACCID, CURRCODE and TAG of the position opened on
};
