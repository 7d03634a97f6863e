/*
 * Builds the accept form and settles for whom the accepting deals are sent. FormCreate reads the
 * main form's firm filter and from it fixes the proposed user, the default account and the trader
 * list. CanShow then refuses a filtered firm that has no user, InputAccepted holds the input back
 * until the account and trader it needs are there, and GatherParams writes them into the
 * parameters.
 */
#include "cuAcceptPacketDialog.h"

#include "cuUserFirmJunction.h"
#include "krBaseMainForm.h"
#include "krDefaultAccount.h"
#include "krDialogService.h"
#include "krDovrManager.h"
#include "krTransElemTrdAccGroupFrame.h"
#include "krTranslateConst.h"
#include "qwLookup.h"
#include "qwVariant.h"

#include <QHBoxLayout>
#include <QLabel>

namespace {

// Returns an empty string when there is no main form, the filter is off or its value is clear;
// callers take that as no firm chosen.
QString ActiveFirmFilter()
{
  TfmBaseMain* m = TfmBaseMain::MainForm();
  if (!m || !m->FirmFilter().Active || VarIsClear(m->FirmFilter().Param.Value()))
    return QString();
  return VarToStr(m->FirmFilter().Param.Value());
}
}  // namespace

TdlgAcceptPacket::TdlgAcceptPacket(QObject* owner) : TdlgBaseAcceptPacket(owner)
{
  setWindowTitle(QStringLiteral("Accept Packet"));
}

TdlgAcceptPacket::~TdlgAcceptPacket()
{
  // The combo is a child widget and outlives this body, so it lets go of the view before the view
  // is handed back or deleted.
  if (fTrader)
    fTrader->SetListSource(nullptr);
  if (fJunctionUsers) {
    if (TUserFirmJunction* j = TUserFirmJunction::Instance())
      j->RemoveUsers(fUsers);
  } else {
    delete fUsers;
  }
}

void TdlgAcceptPacket::FormCreate()
{
  TdlgBaseAcceptPacket::FormCreate();
  fNoCpFirmMain = TranslateConst(QStringLiteral("AcceptPacketNoCpFirm"));
  fNoCpFirmText = TranslateConst(QStringLiteral("AcceptPacketNoCpFirmHint"));
  fTrdAcc = AddFrame<TfrmTransElemTrdAccGroup>();
  fTrdAcc->setObjectName(QStringLiteral("frmTrdAcc"));
  fTrdAcc->SetGroupCaption(QStringLiteral(" Create accept orders using "));
  fTrdAcc->SetPartVisible(TfrmTransElemTrdAccGroup::tpPositionCode, false);

  auto* panel = new QWidget(this);
  panel->setObjectName(QStringLiteral("TraderPanel"));
  auto* row = new QHBoxLayout(panel);
  row->setContentsMargins(0, 0, 0, 0);
  auto* label = new QLabel(QStringLiteral("Trader:"), panel);
  label->setObjectName(QStringLiteral("Trader"));
  fTrader = new TKelLookupCombo(panel);
  fTrader->setObjectName(QStringLiteral("lcTrader"));
  fTrader->SetKeyField(QStringLiteral("USERID"));
  fTrader->SetListFields(QStringLiteral("USERNAME;USERID"));
  fTrader->SetDropDownCount(0);
  label->setBuddy(fTrader);
  row->addWidget(label);
  row->addWidget(fTrader, 1);
  fFrameLayout->addWidget(panel);

  const QString firm = ActiveFirmFilter();
  TUserFirmJunction* j = TUserFirmJunction::Instance();
  TDovrManager* m = DovrManager();
  // A market without trading accounts accepts on the firm's default account.
  if (m && !HasMarketFlag(mfTradingAccounts)) {
    fAccount = new TDefaultAccount(this, m);
    fAccount->SetFirmID(firm.isEmpty() ? m->GetFirmID() : firm);
  }
  if (!firm.isEmpty()) {
    if (!fAccount)
      fTrdAcc->SetFirmID(firm);
    fUserID = j ? j->UserOfFirm(firm, false) : QString();
  }
  TKelTable* users = Store() ? Store()->FindTable(QStringLiteral("USERS")) : nullptr;
  if (IsAdministrator() && j) {
    // This view belongs to the junction; the flag makes the destructor return it instead of
    // deleting it.
    fUsers = j->SelectUsers(firm, QStringLiteral("USERNAME"));
    fJunctionUsers = true;
    fTrader->SetListSource(fUsers);
    if (!fUserID.isEmpty())
      fTrader->SetKeyValue(fUserID);
  } else if (users) {
    // Anyone else accepts as themselves.
    const QString own = DovrManager() ? DovrManager()->GetUserID() : QString();
    fUsers = new TKelView(users);
    fUsers->SetCriteria(QStringLiteral("USERID"), {own});
    fTrader->SetListSource(fUsers);
    fTrader->SetKeyValue(own);
    // InputAccepted and GatherParams read the disabled state as the sign that no trader is to be
    // picked here.
    fTrader->setEnabled(false);
  }
  fTrdAcc->setFocus();
}

void TdlgAcceptPacket::InitiateAction()
{
  if (fAccount && !fAccount->IsValid())
    fAccount->Update();
  TdlgBaseAcceptPacket::InitiateAction();
}

void TdlgAcceptPacket::CanShow(bool& show)
{
  TdlgBaseAcceptPacket::CanShow(show);
  // The proposed user dates from FormCreate, while the filter is read afresh here.
  if (show && !ActiveFirmFilter().isEmpty() && fUserID.isEmpty()) {
    show = false;
    MessageDlg(this, fNoCpFirmMain + QStringLiteral("\n\n") + fNoCpFirmText, mtError, {mrOk});
  }
}

bool TdlgAcceptPacket::InputAccepted() const
{
  if (!HasMarketFlag(mfTradingAccounts)) {
    // The firm's accounts may arrive after the dialog opened: ask again until one is found.
    if (fAccount && !fAccount->IsValid())
      fAccount->Update();
    if (!(fAccount && fAccount->IsValid()))
      return false;
  }
  if (fTrader && fTrader->isEnabled() && !fTrader->HasCurrent())
    return false;
  return TdlgBaseAcceptPacket::InputAccepted();
}

// The default account goes out when a firm filter is on or the user is no administrator. Without a
// filter it is that of the session's own firm, and an administrator's parameters then get none
// from here.
void TdlgAcceptPacket::GatherParams(TKelParams& params)
{
  TdlgBaseAcceptPacket::GatherParams(params);
  // Not chosen by the user: the confirmation does not name it as theirs.
  if (fAccount && !HasMarketFlag(mfTradingAccounts) && (!ActiveFirmFilter().isEmpty() || !IsAdministrator()))
    params.Put(QStringLiteral("ACCOUNT"), fAccount->Account(), false);
  // A trader picked in the enabled combo wins over the proposed user. With the combo disabled and
  // no proposed user, USERFIRMID is not added.
  if (fTrader && fTrader->isEnabled() && fTrader->HasCurrent())
    params.Put(QStringLiteral("USERFIRMID"), fTrader->KeyValue());
  else if (!fUserID.isEmpty())
    params.Put(QStringLiteral("USERFIRMID"), fUserID);
}
