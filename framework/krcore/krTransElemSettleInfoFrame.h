#pragma once

#include "krBaseTransElem.h"
#include "krTransElemSettleCodeFrame.h"

#include <QPointer>

class QLabel;

// One line: the settle code (or the security's short name) with its date,
// and the fixing date of a fixing security.
class TfrmTransElemSettleInfo : public TfrmBaseTransElem
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmTransElemSettleInfo(QObject* owner = nullptr);
  QString Text() const;
  void SetReplaceSettleCodeWithSecurityName(bool r);

  void InitializeControls() override;
  void SecurityChanged(const TKelRecord& security, qint64 orderMethods) override;
  void FrameChanged(TfrmBaseTransElem* frame, QWidget* control) override;

private:
  void Show();
  QLabel* fText;
  TKelRowHandle fSecurity;
  QPointer<TfrmTransElemSettleCode> fSettle;
  bool fReplace = false;
};
