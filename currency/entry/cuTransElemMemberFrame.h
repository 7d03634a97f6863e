#pragma once

#include "krBaseTransElem.h"
#include "qwLookup.h"

#include <QPointer>

class QLabel;
class TfrmTransElemCalcProvision;
class TUserFirmJunction;

// The member of a transaction: an administrator enters for a firm's user.
class TfrmTransElemMember : public TfrmBaseTransElem
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmTransElemMember(QObject* owner = nullptr);
  ~TfrmTransElemMember() override;

  // A dialog repeating an earlier entry keeps its member while set.
  static bool AllowMemberRepeating;

  TKelLookupCombo* lcFirm() const { return fFirm; }
  TKelLookupCombo* lcUser() const { return fUser; }
  QLabel* txUser() const { return fUserText; }
  QLabel* UserLabel() const { return fUserLabel; }
  QString FirmID() const { return VarToStr(fFirm->KeyValue()); }
  QString UserID() const { return VarToStr(fUser->KeyValue()); }
  // Shows the user list (the "User:" link).
  void UserClick();

  void InitializeControls() override;
  void FinalizeControls() override;
  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;
  bool InputAccepted() const override;
  bool Validate(TKelParams& params) override;
  // Accepting a deal for a firm that has no user who may accept it is refused before the dialog opens.
  bool CanShow() override;
  // The firm list follows the profile's display options.
  void SettingsChanged() override;

protected:
  // The user's text is fitted to the firm list's width as the layout gives it, not as it was when first filled.
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void FirmChanged();
  void UserChanged();
  void RefreshUserText();
  void BuildFirms();
  QLabel* fMemberLabel;
  TKelLookupCombo* fFirm;
  QLabel* fUserLabel;
  QLabel* fUserText;
  TKelLookupCombo* fUser;
  TKelView* fFirms = nullptr;
  TKelView* fUsers = nullptr;
  TUserFirmJunction* fBrokerJoin = nullptr;
  QPointer<TfrmTransElemCalcProvision> fCalcProvisionFrame;
  bool fChangeHandler = false;
  bool fActive = false;
};
