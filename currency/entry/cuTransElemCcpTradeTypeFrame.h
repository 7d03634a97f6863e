#pragma once

#include "krBaseTransElem.h"
#include "qwLookup.h"

#include <QPointer>

class TfrmTransElemMember;

// CCPTRADETYPE, for users whose USERTYPE has kUserTypeBit.
class TfrmTransElemCcpTradeType : public TfrmBaseTransElem
{
  Q_OBJECT
public:
  static constexpr qint64 kUserTypeBit = 0x2000000;
  Q_INVOKABLE explicit TfrmTransElemCcpTradeType(QObject* owner = nullptr);
  // The dialog's transaction takes the frame (asked before the frame is built).
  static bool SupportedIn(const TdlgBaseTransaction* d);
  TKelLookupCombo* lcList() const { return fList; }
  bool Supported() const;
  void InitializeControls() override;
  void FinalizeControls() override;
  void UpdateEnabledState() override;
  void FrameChanged(TfrmBaseTransElem* frame, QWidget* control) override;
  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;
  bool InputAccepted() const override;

private:
  TKelLookupCombo* fList;
  QPointer<TfrmTransElemMember> fMemberFrame;
  TKelTable* fTable = nullptr;
};
