#pragma once

// The parties of a transaction: the member (an administrator enters for a
// firm's user), the currency market's counterparty firm, the switch between
// the two, and the addressee alias of a negotiated deal.

#include "krTransElemAccount.h"

#include <QPointer>

class QLabel;
class QLineEdit;
class TfrmTransElemCalcProvision;
class TUserFirmJunction;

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

// The counterparty firm: the central counterparty on the over-the-counter
// boards, the central bank on its auction boards (for traders).
class TfrmTransElemCuFirm : public TfrmTransElemCpFirm
{
  Q_OBJECT
public:
  static const QString kCentralCounterparty;
  static const QString kCentralBank;
  Q_INVOKABLE explicit TfrmTransElemCuFirm(QObject* owner = nullptr);
  QString ActualCentralBankFirmID(const QString& board) const;

  void InitializeControls() override;
  void DisplayParams(const TKelParams& params) override;
  void BoardChanged(const TKelRecord& board) override;
  void UpdateEnabledState() override;

protected:
  bool ValueSetFilter(const TKelRecord& firm) const override;

private:
  bool Forced() const;
  QString fBoard;
  bool fIamNotCentralBank = true;
};

// "Member <-> Counterparty": exchanges the two firms.
class TfrmTransElemIDSwitcher : public TfrmBaseTransElem
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmTransElemIDSwitcher(QObject* owner = nullptr);
  QLabel* SwitchID() const { return fLink; }
  void Switch();
  void InitializeControls() override;
  void UpdateEnabledState() override;

private:
  QLabel* fLink;
  QPointer<TfrmTransElemMember> fMember;
  QPointer<TfrmTransElemCpFirm> fCpFirm;
  bool fOffered = false;
};

// CPUSERALIAS of a negotiated deal (at most 12 characters; spaces alone are not sent).
class TfrmTransElemCpUserAlias : public TfrmBaseTransElem
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmTransElemCpUserAlias(QObject* owner = nullptr);
  // The dialog's transaction takes the frame (asked before the frame is built).
  static bool SupportedIn(const TdlgBaseTransaction* d);
  QLineEdit* Editor() const { return fEdit; }
  bool Supported() const;
  void InitializeControls() override;
  void UpdateEnabledState() override;
  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;

private:
  QLineEdit* fEdit;
};

namespace cuTransElemParties {
void Initialization();
void Finalization();
}  // namespace cuTransElemParties
