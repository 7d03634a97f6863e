/*
 * Lets an administrator choose the firm and user an entry is made for; for anyone else the frame
 * hides and its methods let the dialog pass. Firm and user lists are views obtained from the
 * shared TUserFirmJunction and given back to it. Choosing a firm narrows the users and picks a
 * preferred one, while choosing a user sets the firm. fChangeHandler marks changes made by the
 * code itself, so that these two paths do not trigger each other. Only the user is written to the
 * parameters; the firm is derived from it again on display.
 */
#include "cuTransElemMemberFrame.h"
#include "krQorConsts.h"

#include "cuLinkLabel.h"
#include "cuTransElemCalcProvisionFrame.h"
#include "cuUserFirmJunction.h"
#include "krAccessManager.h"
#include "krBaseMainForm.h"
#include "krBaseTransaction.h"
#include "krDialogService.h"
#include "krTranslateConst.h"

#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>

#include <algorithm>

namespace {
}  // namespace

// When set, DisplayParams fills in the member of a repeated entry even if the firm filter does not
// name that firm.
bool TfrmTransElemMember::AllowMemberRepeating = false;

TfrmTransElemMember::TfrmTransElemMember(QObject* owner) : TfrmBaseTransElem(owner)
{
  setObjectName(QStringLiteral("frmMember"));
  SetParamName(kUserFirmId);
  auto* l = new QGridLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  fMemberLabel = new QLabel(QStringLiteral("Member:"), this);
  fMemberLabel->setObjectName(QStringLiteral("lblMember"));
  fFirm = new TKelLookupCombo(this);
  fFirm->setObjectName(QStringLiteral("lcFirm"));
  fFirm->SetKeyField(QStringLiteral("FIRMID"));
  fFirm->SetListFields(QStringLiteral("FIRMNAME;FIRMID"));
  auto* userLabel = new TLinkLabel(QStringLiteral("User:"), this);
  userLabel->setObjectName(QStringLiteral("lblUser"));
  userLabel->OnClick = [this, userLabel] {
    if (userLabel->Link)
      UserClick();
  };
  fUserLabel = userLabel;
  fUserText = new QLabel(this);
  fUserText->setObjectName(QStringLiteral("txUser"));
  fUser = new TKelLookupCombo(this);
  fUser->setObjectName(QStringLiteral("lcUser"));
  fUser->SetKeyField(QStringLiteral("USERID"));
  fUser->SetListFields(QStringLiteral("USERNAME;USERID"));
  fUser->hide();
  l->addWidget(fMemberLabel, 0, 0);
  l->addWidget(fFirm, 0, 1);
  l->addWidget(fUserLabel, 1, 0);
  l->addWidget(fUserText, 1, 1);
  l->addWidget(fUser, 2, 1);
  l->setColumnStretch(1, 1);
  fFirm->installEventFilter(this);
  // Not guarded by fChangeHandler, unlike the user's handler below: FirmChanged must still narrow
  // the user list then, and checks the flag itself before replacing the user.
  connect(fFirm, &TKelLookupCombo::KeyChanged, this, [this] {
    if (Loading())
      return;
    FirmChanged();
    NotifyChanged(fFirm);
  });
  connect(fUser, &TKelLookupCombo::KeyChanged, this, [this] {
    if (Loading() || fChangeHandler)
      return;
    UserChanged();
  });
}

TfrmTransElemMember::~TfrmTransElemMember()
{
  // The views go back only to the junction they came from, and only while it is still the current
  // instance.
  if (fBrokerJoin && TUserFirmJunction::Instance() == fBrokerJoin) {
    fBrokerJoin->RemoveUsers(fUsers);
    fBrokerJoin->RemoveFirms(fFirms);
  }
}

void TfrmTransElemMember::InitializeControls()
{
  // Everything below depends on this flag: when it is false fBrokerJoin is not set here, so
  // methods that use the junction test fActive first.
  fActive = AccessManager().IsAdministrator() && TUserFirmJunction::Instance();
  if (!fActive) {
    hide();
    return;
  }
  fUserText->clear();
  TfrmBaseTransElem::InitializeControls();
  if (DialogMode() == dmPacket)
    if (TdlgBaseTransaction* d = Dialog())
      fCalcProvisionFrame = d->FindFrame<TfrmTransElemCalcProvision>();
  fBrokerJoin = TUserFirmJunction::Instance();
  BuildFirms();
  fUsers = fBrokerJoin->SelectUsers(QString(), QStringLiteral("USERNAME"));
  fUser->SetListSource(fUsers);
  const bool changeable = DialogMode() == dmNew || DialogMode() == dmPacket;
  fFirm->setEnabled(changeable);
  fMemberLabel->setEnabled(changeable);
}

void TfrmTransElemMember::BuildFirms()
{
  const QVariant chosen = fFirm->KeyValue();
  fFirm->SetListFields(TUserFirmJunction::FirmListFields());
  // The new view is attached to the lookup before the old one is removed, so the lookup is not
  // left on a removed view.
  TKelView* old = fFirms;
  fFirms = fBrokerJoin->SelectFirms();
  fFirm->SetListSource(fFirms);
  if (old)
    fBrokerJoin->RemoveFirms(old);
  // At least 8 rows: 3 firms or no view give 8, 20 firms give 20.
  fFirm->SetDropDownCount(std::max(8, fFirms ? fFirms->Count() : 0));
  if (!VarIsClear(chosen)) {
    const bool loading = fChangeHandler;
    fChangeHandler = true;  // the same firm again: the chosen user stays
    fFirm->SetKeyValue(chosen);
    fChangeHandler = loading;
  }
}

void TfrmTransElemMember::SettingsChanged()
{
  TfrmBaseTransElem::SettingsChanged();
  if (fActive && fBrokerJoin && TUserFirmJunction::Instance() == fBrokerJoin)
    BuildFirms();
}

// Refuses to open only an accept dialog whose firm is still empty, after telling the user why; an
// inactive frame does not object.
bool TfrmTransElemMember::CanShow()
{
  if (!fActive || DialogMode() != dmAccept || !FirmID().isEmpty())
    return true;
  TTaskDialogRequest r;
  r.Parent = Dialog();
  r.Text = TranslateConst(QStringLiteral("NoCpFirmMain"));
  r.Detail = TranslateConst(QStringLiteral("NoCpFirmText"));
  r.DlgType = mtError;
  r.Buttons = {mrClose};
  TaskDialog(r);
  return false;
}

void TfrmTransElemMember::FinalizeControls()
{
  if (fActive && fBrokerJoin && TUserFirmJunction::Instance() == fBrokerJoin) {
    // The lookups let go of their lists before the views behind them are removed.
    FreeKelLookup(fUser);
    FreeKelLookup(fFirm);
    fBrokerJoin->RemoveUsers(fUsers);
    fBrokerJoin->RemoveFirms(fFirms);
  }
  TfrmBaseTransElem::FinalizeControls();
}

// Brings the user list in line with the chosen firm. With fChangeHandler set, the current user and
// the link state are kept; otherwise a preferred user is picked and the plain text replaces the
// user lookup.
void TfrmTransElemMember::FirmChanged()
{
  auto* link = static_cast<TLinkLabel*>(fUserLabel);
  const QString firm = FirmID();
  if (firm.isEmpty()) {
    fUser->hide();
    fUser->ClearSelection();
    fBrokerJoin->UpdateUsers(fUsers, QString());
    fUser->UpdateList();
    link->SetLink(false);
  } else {
    fBrokerJoin->UpdateUsers(fUsers, firm);
    fUser->UpdateList();
    if (!fChangeHandler) {
      fUser->hide();
      fUserText->show();
      // Keeps the user lookup's KeyChanged from entering UserChanged, which would set the firm
      // again.
      fChangeHandler = true;
      const TKelRecord preferred = fUsers && fUsers->Count() > 0
                                       ? fBrokerJoin->ChoosePreferredUser(fUsers, 0, fUsers->Count() - 1)
                                       : TKelRecord();
      fUser->SetKeyValue(preferred.IsValid() ? preferred.Value(QStringLiteral("USERID")) : QVariant());
      fChangeHandler = false;
      // With a single user there is nothing to choose, so the label is a link only from two users
      // up.
      link->SetLink(fUsers && fUsers->Count() > 1);
    }
  }
  RefreshUserText();
}

void TfrmTransElemMember::UserChanged()
{
  const QString user = UserID();
  if (user.isEmpty())
    return;
  // Held across both calls so that FirmChanged keeps the user just picked instead of replacing it
  // with the preferred one.
  fChangeHandler = true;
  fFirm->SetKeyValue(fBrokerJoin->FirmOfUser(user, false));
  FirmChanged();
  fChangeHandler = false;
  RefreshUserText();
  NotifyChanged(fUser);
}

// Swaps the user text for the lookup; the next firm chosen by hand swaps them back in FirmChanged.
void TfrmTransElemMember::UserClick()
{
  if (!fUsers || fUsers->Count() < 2)
    return;
  static_cast<TLinkLabel*>(fUserLabel)->SetLink(false);
  fUserText->hide();
  fUser->show();
  fUser->setFocus();
}

bool TfrmTransElemMember::eventFilter(QObject* watched, QEvent* event)
{
  // The user text is cut to the width of the firm lookup, so it is fitted again whenever that
  // width changes.
  if (watched == fFirm && event->type() == QEvent::Resize)
    RefreshUserText();
  return TfrmBaseTransElem::eventFilter(watched, event);
}

void TfrmTransElemMember::RefreshUserText()
{
  const TKelRecord r = fUser->CurrentRecord();
  if (!r.IsValid()) {
    fUserText->clear();
    return;
  }
  QString name = r.AsString(QStringLiteral("USERNAME"));
  const QString id = r.AsString(QStringLiteral("USERID"));
  QString text = QStringLiteral("%1 (%2)").arg(name, id);
  const QFontMetrics fm(fUserText->font());
  // Before the first layout the list has no width of its own yet: nothing is cut to a guess.
  const int width = fFirm->testAttribute(Qt::WA_Resized) || fFirm->isVisible() ? fFirm->width() : 0;
  // Shortens the name only, never the ID. Each pass drops a character, then trailing spaces and
  // dots: "Ivan P." becomes "Ivan P... (U7)", then "Ivan... (U7)". It stops below two characters,
  // even if the text is still too wide.
  while (width > 0 && fm.horizontalAdvance(text) > width && name.size() >= 2) {
    name.chop(1);
    while (!name.isEmpty() && (name.endsWith(QLatin1Char(' ')) || name.endsWith(QLatin1Char('.'))))
      name.chop(1);
    text = QStringLiteral("%1... (%2)").arg(name, id);
  }
  fUserText->setText(text);
}

void TfrmTransElemMember::DisplayParams(const TKelParams& params)
{
  if (!fActive)
    return;
  TfmBaseMain* main = TfmBaseMain::MainForm();
  const TGlobalFilter* filter = main ? &main->FirmFilter() : nullptr;
  const bool filterCounts = filter && filter->Active && !VarIsClear(filter->Param.Value());
  const QString filterFirm = filterCounts ? VarToStr(filter->Param.Value()) : QString();
  // Sources in order of precedence: the user named in the parameters, the only user in the list,
  // then the firm of an active firm filter.
  if (const TKelParam* p = params.Find(ParamName())) {
    const QString user = p->AsString();
    const QString firm = fBrokerJoin->FirmOfUser(user, false);
    // A copy of an earlier entry names its member again only where the user asked for that firm (the firm
    // filter) or liquidation netting repeats its entries.
    if (params.Exists(QLatin1String(kRepeatEntryParam)) && !AllowMemberRepeating &&
        !(filterCounts && filterFirm == firm)) {
      fFirm->ClearSelection();
      fUser->ClearSelection();
      fBrokerJoin->UpdateUsers(fUsers, QString());
      fUser->UpdateList();
      RefreshUserText();
      return;
    }
    // Firm first, then its users, then the user, so that the list already holds that firm's users
    // when the key is set.
    fFirm->SetKeyValue(firm);
    fBrokerJoin->UpdateUsers(fUsers, firm);
    fUser->UpdateList();
    fUser->SetKeyValue(user);
  } else if (fUsers && fUsers->Count() == 1) {
    const QString user = fUsers->Record(0).AsString(QStringLiteral("USERID"));
    fFirm->SetKeyValue(fBrokerJoin->FirmOfUser(user, false));
    fUser->SetKeyValue(user);
  } else if (filterCounts) {
    fFirm->SetKeyValue(filterFirm);
    // The filter names only a firm, so FirmChanged is called to pick the user.
    FirmChanged();
  }
  RefreshUserText();
}

// Without a chosen user the parameter is left out rather than written empty.
void TfrmTransElemMember::GatherParams(TKelParams& params)
{
  if (!fActive)
    return;
  const QVariant user = fUser->KeyValue();
  if (!VarIsClear(user) && !VarToStr(user).isEmpty())
    params.Put(ParamName(), user);
}

bool TfrmTransElemMember::InputAccepted() const { return !fActive || (!FirmID().isEmpty() && !UserID().isEmpty()); }

bool TfrmTransElemMember::Validate(TKelParams& params)
{
  if (!TfrmBaseTransElem::Validate(params))
    return false;
  // The check below applies only to packets whose provision frame exists and is unchecked.
  if (!fActive || DialogMode() != dmPacket || !fCalcProvisionFrame || fCalcProvisionFrame->Checked())
    return true;
  // The user passes only if the junction gives back the same ID; otherwise a message is shown and
  // the entry is refused.
  if (fBrokerJoin->GetValidUser(UserID()) == UserID())
    return true;
  MessageDlg(Dialog(), TranslateConst(QStringLiteral("UserFirmMismatchPktEnter")), mtError, {mrClose});
  return false;
}
