#pragma once
// The message to a firm or one of its users (MESSAGE_SEND); no recipient
// means every firm, which the trading system allows the exchange's staff only.

#include "krBaseTransaction.h"

class QPlainTextEdit;

class TdlgSendMsg : public TdlgBaseTE
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgSendMsg(QObject* owner = nullptr);
  QString DefaultTransName() const override { return QStringLiteral("MESSAGE_SEND"); }
  // The trading system keeps at most this many characters of a message.
  static constexpr int kMaxTextLength = 250;
  bool InputAccepted() const override;
  void GatherParams(TKelParams& params) override;
  void RestoreParams(const TKelParams& params) override;
  QPlainTextEdit* edText = nullptr;

protected:
  void FormCreate() override;
};

namespace krSendMsgDialog {
void Initialization();
void Finalization();
}  // namespace krSendMsgDialog
