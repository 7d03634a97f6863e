/*
 * Builds the transaction dialogs of the administration modules and two frames that pick a firm or
 * a user. In each dialog FormCreate adds the controls, DisplayParams fills them from the
 * parameters the action brought, and GatherParams writes them back for sending. The overrides call
 * the base class and then correct its result, so the order of the steps inside them matters.
 * Dialogs with two tabs turn Suspending() into one of two transactions or into a parameter's
 * value. The functions at the end register the classes and take them out again, in matching pairs.
 */
#include "cuAdminDialogs.h"
#include "krQorConsts.h"

#include "krAccessManager.h"
#include "krClassRegistry.h"
#include "krDovrManager.h"
#include "krSettings.h"
#include "krTableLoads.h"
#include "krTransElemLimit.h"
#include "krTransElemSec.h"
#include "krTranslateConst.h"
#include "krTranslator.h"
#include "krVexalMessage.h"
#include "qwLookup.h"
#include "qwVariant.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

namespace {

// Picks the opening tab in the account dialogs, which delete it before sending, while TdlgSecBlock
// sends it as a real parameter.
const QString kStatus = QStringLiteral("STATUS");

// A parameter that carries a value (a null one does not).
bool Given(const TKelParams& params, const QString& name)
{
  // All three conditions are needed: a name that exists may still hold a null or an empty text.
  // TdlgFirmUserPerms relies on this to show the default permissions when PERMS is there but
  // empty.
  return params.Exists(name) && !VarIsClear(params.Get(name)) && !params.AsString(name).isEmpty();
}

// An id the action brought from its row, shown and sent as it stands.
TfrmTransElemEdit* ReadOnlyId(TfrmTransElemEdit* frame)
{
  // A null frame passes straight through, so the call can be wrapped around an AddEdit chain
  // without a check.
  if (frame)
    frame->Editor()->setReadOnly(true);
  return frame;
}

// The tab that changes the row's status comes first: suspend for an active row, unsuspend otherwise.
int TabForStatus(const TKelParams& params)
{
  // A missing or null status counts as active. So "A" opens tab 0, and a status such as "S" or "N"
  // opens tab 1.
  return !params.Exists(kStatus) || params.AsString(kStatus) == QLatin1String("A") || VarIsClear(params.Get(kStatus))
             ? 0
             : 1;
}

struct TIdList
{
  // Column names separated by semicolons, as SetListFields takes them; the order below is
  // separated by commas, as the view takes it.
  QString fields;
  QString order;
};

// What the id lookup lists and how it sorts, by id or, with the profile's option, by name. The firm's
// name column of USERS is the configuration's; a table without it lists and sorts by the firm's id.
TIdList IdList(bool user, bool byName, const TKelTable* table)
{
  // Firms need no look at the table, since their lists use only FIRMID and FIRMNAME.
  if (!user)
    return byName ? TIdList{QStringLiteral("FIRMNAME;FIRMID"), QStringLiteral("FIRMNAME,FIRMID")}
                  : TIdList{QStringLiteral("FIRMID;FIRMNAME"), kFirmId};
  // A null table counts as one without the firm's name column. By name the users are then listed
  // as USERNAME;USERID;FIRMID and sorted by FIRMID,USERNAME,USERID.
  const bool firmName = table && table->ColumnIndex(QStringLiteral("FIRMID.TEXT")) >= 0;
  if (!byName)
    return {firmName ? QStringLiteral("USERID;USERNAME;FIRMID;FIRMID.TEXT") : QStringLiteral("USERID;USERNAME;FIRMID"),
            QStringLiteral("FIRMID,USERID")};
  return {firmName ? QStringLiteral("USERNAME;USERID;FIRMID.TEXT;FIRMID") : QStringLiteral("USERNAME;USERID;FIRMID"),
          firmName ? QStringLiteral("FIRMID.TEXT,USERNAME,USERID") : QStringLiteral("FIRMID,USERNAME,USERID")};
}

}  // namespace

// ---- TfrmTransElemId ------------------------------------------------------------------------------------------

TfrmTransElemId::TfrmTransElemId(QObject* owner) : TfrmBaseTransElem(owner)
{
  setObjectName(QStringLiteral("frmId"));
  auto* l = new QHBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  fId = new TKelLookupCombo(this);
  fId->setObjectName(QStringLiteral("lcId"));
  fLabel = new QLabel(this);
  fLabel->setObjectName(QStringLiteral("Id"));
  fLabel->setBuddy(fId);
  l->addWidget(fLabel);
  l->addWidget(fId, 1);
  // The half before the bar is the firm's caption and the half after it the user's; true asks for
  // the first half. The label shows the firm's caption until SetupList chooses again by the mode.
  fCaptions = QStringLiteral("&Firm:|&Trader:");
  fLabel->setText(ExtractStrHalf(fCaptions, true));
  connect(fId, &TKelLookupCombo::KeyChanged, this, [this] { NotifyChanged(fId); });
}

void TfrmTransElemId::SetCaptions(const QString& captions)
{
  fCaptions = captions;
  fLabel->setText(ExtractStrHalf(fCaptions, !GetUserIdMode()));
}

void TfrmTransElemId::SetListMode(TListMode mode)
{
  // Returning on an unchanged mode avoids building the same list twice.
  if (mode == fListMode)
    return;
  fListMode = mode;
  SetupList();
}

// The one name serves as the combo's key field, the parameter read in DisplayParams and the
// parameter written in GatherParams, so the three cannot disagree about the mode.
QString TfrmTransElemId::KeyParam() const { return GetUserIdMode() ? kUserId : kFirmId; }

QString TfrmTransElemId::Id() const { return VarToStr(fId->KeyValue()); }

void TfrmTransElemId::InitializeControls()
{
  TfrmBaseTransElem::InitializeControls();
  SetupList();
}

void TfrmTransElemId::FinalizeControls()
{
  FreeKelLookup(fId);
  TfrmBaseTransElem::FinalizeControls();
}

void TfrmTransElemId::SetupList()
{
  // SetupList runs again on a change of mode and on each DisplayParams, so the previous list
  // source is released before another one is made.
  FreeKelLookup(fId);
  const bool user = GetUserIdMode();
  fLabel->setText(ExtractStrHalf(fCaptions, !user));
  fId->SetKeyField(KeyParam());
  TdlgBaseTransaction* d = Dialog();
  const QString table = user ? QStringLiteral("USERS") : QStringLiteral("FIRMS");
  EnsureLoaded(d ? d->DovrManager() : nullptr, {table});
  TKelTable* t = d && d->Store() ? d->Store()->FindTable(table) : nullptr;
  const TIdList list = IdList(user, ProfileFirmsByName(), t);
  fId->SetListFields(list.fields);
  // Without the table or its key column the combo keeps its fields and caption but gets no list.
  if (!t || t->ColumnIndex(KeyParam()) < 0)
    return;
  // The filter is copied into the view's lambda, so the view does not reach back into this frame.
  // A filter set later therefore has no effect until SetupList runs again. No filter means that
  // every row is accepted.
  TAccept accept = fOnAccept;
  fId->SetListSource(new TKelView(t, list.order, [accept](const TKelRecord& r) { return !accept || accept(r); }), true);
}

void TfrmTransElemId::DisplayParams(const TKelParams& params)
{
  TfrmBaseTransElem::DisplayParams(params);
  // A mode chosen earlier wins. Otherwise FIRMID in the parameters means a firm, even when USERID
  // is there too. The field is set directly because SetupList follows in any case.
  if (fListMode == lmNone)
    fListMode = params.Exists(kFirmId) ? lmFirm : lmUser;
  // Always: a filter the dialog set after the mode takes effect.
  SetupList();
  // The key goes in after the rebuild, since SetupList replaces the list it is looked up in.
  if (params.Exists(KeyParam()))
    fId->SetKeyValue(params.Get(KeyParam()));
}

void TfrmTransElemId::GatherParams(TKelParams& params)
{
  params.Put(KeyParam(), fId->KeyValue());
  TfrmBaseTransElem::GatherParams(params);
}

// The frame reports its input as incomplete until an id is chosen.
bool TfrmTransElemId::InputAccepted() const { return TfrmBaseTransElem::InputAccepted() && !Id().isEmpty(); }

// ---- TfrmTransElemIdMBISec ------------------------------------------------------------------------------------

TfrmTransElemIdMBISec::TfrmTransElemIdMBISec(QObject* owner) : TfrmTransElemId(owner)
{
  setObjectName(QStringLiteral("frmSec"));
  // The id line, then one line per key, captions in one column.
  delete layout();
  // A Qt widget takes only one layout, so the grid can be installed only because the base's was
  // deleted just above. The label and the combo are children of the frame, not of that layout;
  // they survive and are placed again in row 0.
  auto* g = new QGridLayout(this);
  g->setContentsMargins(0, 0, 0, 0);
  g->addWidget(Caption(), 0, 0);
  g->addWidget(lcId(), 0, 1);
  // Runs parallel to KeyParams(): caption i belongs to key i. SECCODE is key 3, so it gets
  // "Security:" and sits in grid row 4, below the id's row 0.
  const char* const captions[] = {"Market:", "Board:", "Instrument:", "Security:"};
  for (int i = 0; i < KeyParams().size(); ++i) {
    auto* e = new QLineEdit(this);
    e->setObjectName(QStringLiteral("ed%1").arg(KeyParams()[i]));
    auto* label = new QLabel(QLatin1String(captions[i]), this);
    label->setBuddy(e);
    g->addWidget(label, i + 1, 0);
    g->addWidget(e, i + 1, 1);
    // textEdited fires for the user's typing but not for setText, so filling the boxes in
    // DisplayParams raises no change notice from them.
    connect(e, &QLineEdit::textEdited, this, [this, e] { NotifyChanged(e); });
    fKeys << e;
  }
  g->setColumnStretch(1, 1);
}

const QStringList& TfrmTransElemIdMBISec::KeyParams()
{
  // The position in this list is also the index into fKeys and into the captions of the
  // constructor. A new key needs its caption at the same place.
  static const QStringList keys = {QStringLiteral("MARKETID"), QStringLiteral("BOARDID"), QStringLiteral("INSTRID"),
                                   QStringLiteral("SECCODE")};
  return keys;
}

QLineEdit* TfrmTransElemIdMBISec::Key(const QString& param) const
{
  // An unknown name gives null, which the caller has to expect.
  const qsizetype i = KeyParams().indexOf(param);
  return i < 0 ? nullptr : fKeys[i];
}

void TfrmTransElemIdMBISec::DisplayParams(const TKelParams& params)
{
  TfrmTransElemId::DisplayParams(params);
  // A key the parameters do not name keeps the text its box already has.
  for (int i = 0; i < KeyParams().size(); ++i)
    if (params.Exists(KeyParams()[i]))
      fKeys[i]->setText(VarToStr(params.Get(KeyParams()[i])));
}

void TfrmTransElemIdMBISec::GatherParams(TKelParams& params)
{
  TfrmTransElemId::GatherParams(params);
  // Typed codes are trimmed and put in capitals, so " cets " goes out as "CETS". A blank box puts
  // nothing, instead of an empty value.
  for (int i = 0; i < KeyParams().size(); ++i)
    if (const QString v = fKeys[i]->text().trimmed().toUpper(); !v.isEmpty())
      params.Put(KeyParams()[i], v);
}

// ---- TdlgBankAccSusp ------------------------------------------------------------------------------------------

TdlgBankAccSusp::TdlgBankAccSusp(QObject* owner) : TdlgBaseTESuspUnsusp(owner)
{
  setObjectName(QStringLiteral("dlgBankAccSusp"));
  setWindowTitle(Translator().Expand(QStringLiteral("Suspend/Unsuspend ${Bankacc} Account")));
}

void TdlgBankAccSusp::FormCreate()
{
  SetTransactions(QStringLiteral("OPR_BANKACC_SUSP"), QStringLiteral("OPR_BANKACC_UNSUSP"));
  // The account comes from the row and cannot be edited here; the dialog only chooses what happens
  // to it.
  edBankAccID = ReadOnlyId(
      AddEdit(QStringLiteral("BANKACCID"), Translator().Expand(QStringLiteral("${Bankacc} account:"))).Required());
}

void TdlgBankAccSusp::DisplayParams(const TKelParams& params)
{
  SetTabIndex(TabForStatus(params));
  TdlgBaseTESuspUnsusp::DisplayParams(params);
}

void TdlgBankAccSusp::GatherParams(TKelParams& params)
{
  TdlgBaseTESuspUnsusp::GatherParams(params);
  params.Delete(kStatus);  // told the tab; the trading system is not sent it
}

// ---- TdlgSecSusp ----------------------------------------------------------------------------------------------

TdlgSecSusp::TdlgSecSusp(QObject* owner) : TdlgBaseTESuspUnsusp(owner)
{
  setObjectName(QStringLiteral("dlgSecSusp"));
  setWindowTitle(QStringLiteral("Suspend/Unsuspend Security"));
}

void TdlgSecSusp::FormCreate()
{
  SetTransactions(QStringLiteral("OPR_SEC_SUSP"), QStringLiteral("OPR_SEC_UNSUSP"));
  frmSec = AddFrame<TfrmTransElemSec>();
  // The dialog stays open after a success, so another security can be handled right away.
  SetCloseOnSuccess(false);
}

// ---- TdlgSecBlock ---------------------------------------------------------------------------------------------

TdlgSecBlock::TdlgSecBlock(QObject* owner) : TdlgBaseTESuspUnsusp(owner)
{
  setObjectName(QStringLiteral("dlgSecBlock"));
  setWindowTitle(QStringLiteral("Block/Unblock Security for Trading"));
  SetTabCaptions(QStringLiteral("Block"), QStringLiteral("Unblock"));
}

void TdlgSecBlock::FormCreate()
{
  // Both tabs use this one transaction; the tab becomes the STATUS value in GatherParams.
  SetTransactionName(QStringLiteral("OPR_SEC_STATUS"));
  // The lookup below lists this table, so its rows are asked for first.
  EnsureLoaded(DovrManager(), {QStringLiteral("SECURITIES")});
  lcSec = AddLookup(QStringLiteral("SECCODE"), QStringLiteral("Security:"))
              .Source(QStringLiteral("SECURITIES"), QStringLiteral("SECCODE"), QStringLiteral("SHORTNAME;SECCODE"))
              .Required();
  BlockTrading = new QCheckBox(QStringLiteral("Suspend trading operations only"), this);
  BlockTrading->setObjectName(QStringLiteral("BlockTrading"));
  fFrameLayout->addWidget(BlockTrading);
  SetCloseOnSuccess(false);
}

// The box has a meaning only when blocking. It may stay checked while hidden, which is harmless
// because GatherParams reads it on the Block tab only.
void TdlgSecBlock::SuspUnsuspChange() { BlockTrading->setVisible(Suspending()); }

void TdlgSecBlock::GatherParams(TKelParams& params)
{
  TdlgBaseTESuspUnsusp::GatherParams(params);
  // Unblock sends "A" whatever the box says. Block sends "N" with the box checked and "S" without
  // it.
  params.Put(kStatus, !Suspending()               ? QStringLiteral("A")
                      : BlockTrading->isChecked() ? QStringLiteral("N")
                                                  : QStringLiteral("S"));
}

// ---- TdlgBoardSusp --------------------------------------------------------------------------------------------

TdlgBoardSusp::TdlgBoardSusp(QObject* owner) : TdlgBaseTESuspUnsusp(owner)
{
  setObjectName(QStringLiteral("dlgBoardSusp"));
  setWindowTitle(QStringLiteral("Suspend/Unsuspend Board"));
}

void TdlgBoardSusp::FormCreate()
{
  SetTransactions(QStringLiteral("OPR_BOARD_SUSP"), QStringLiteral("OPR_BOARD_UNSUSP"));
  frmBoard = AddFrame<TfrmTransElemBoard>();
  SetCloseOnSuccess(false);
}

// ---- TdlgTrdAccSusp -------------------------------------------------------------------------------------------

TdlgTrdAccSusp::TdlgTrdAccSusp(QObject* owner) : TdlgBaseTESuspUnsusp(owner)
{
  setObjectName(QStringLiteral("dlgTrdAccSusp"));
  setWindowTitle(QStringLiteral("Suspend/Unsuspend Trading Account"));
}

void TdlgTrdAccSusp::FormCreate()
{
  SetTransactions(QStringLiteral("OPR_TRDACC_SUSP"), QStringLiteral("OPR_TRDACC_UNSUSP"));
  ReadOnlyId(AddEdit(kFirmId, QStringLiteral("Firm:")).Required());
  ReadOnlyId(AddEdit(QStringLiteral("TRDACCID"), QStringLiteral("Trading account:")).Required());
}

void TdlgTrdAccSusp::DisplayParams(const TKelParams& params)
{
  SetTabIndex(TabForStatus(params));
  TdlgBaseTESuspUnsusp::DisplayParams(params);
}

void TdlgTrdAccSusp::GatherParams(TKelParams& params)
{
  TdlgBaseTESuspUnsusp::GatherParams(params);
  // The status has done its work once DisplayParams has chosen the tab, so it is not sent.
  params.Delete(kStatus);
}

// ---- TdlgFirmUserSusp -----------------------------------------------------------------------------------------

TdlgFirmUserSusp::TdlgFirmUserSusp(QObject* owner) : TdlgBaseTESuspUnsusp(owner)
{
  setObjectName(QStringLiteral("dlgFirmUserSusp"));
}

void TdlgFirmUserSusp::FormCreate()
{
  // Both members point to the same frame, which holds the id as well as the market, board,
  // instrument and security keys.
  frmId = frmSec = AddFrame<TfrmTransElemIdMBISec>();
  SetCloseOnSuccess(false);
}

void TdlgFirmUserSusp::ChooseMode()
{
  // The title and both transaction names depend on the frame's mode, so this runs once the mode is
  // settled in DisplayParams and again before each gathering.
  const bool firm = !frmId->GetUserIdMode();
  setWindowTitle(ExtractStrHalf(Translator().Text(QStringLiteral("FirmUserSusp"), QStringLiteral("Captions"),
                                                  QStringLiteral("Suspend/Unsuspend Firm|Suspend/Unsuspend User")),
                                firm));
  SetTransactions(firm ? QStringLiteral("OPR_FIRM_SUSP") : QStringLiteral("OPR_USER_SUSP"),
                  firm ? QStringLiteral("OPR_FIRM_UNSUSP") : QStringLiteral("OPR_USER_UNSUSP"));
}

void TdlgFirmUserSusp::DisplayParams(const TKelParams& params)
{
  // A firm's row brings FIRMID; anything else is a user's.
  if (frmId->ListMode() == TfrmTransElemId::lmNone)
    frmId->SetListMode(params.Exists(kFirmId) ? TfrmTransElemId::lmFirm : TfrmTransElemId::lmUser);
  // Must follow the choice of mode above, or the title and the transactions could be those of the
  // other kind of id.
  ChooseMode();
  TdlgBaseTESuspUnsusp::DisplayParams(params);
}

void TdlgFirmUserSusp::GatherParams(TKelParams& params)
{
  ChooseMode();
  TdlgBaseTESuspUnsusp::GatherParams(params);
  // The other mode's id is not this transaction's.
  params.Delete(frmId->GetUserIdMode() ? kFirmId : kUserId);
}

// ---- TdlgUserTradeSusp ----------------------------------------------------------------------------------------

TdlgUserTradeSusp::TdlgUserTradeSusp(QObject* owner) : TdlgBaseTESuspUnsusp(owner)
{
  setObjectName(QStringLiteral("dlgUserTradeSusp"));
  setWindowTitle(QStringLiteral("Suspend/Unsuspend User Trading Operations"));
}

void TdlgUserTradeSusp::FormCreate()
{
  // Both halves are the same, so the caption reads "Trader" in either mode.
  frmId =
      AddFrame<TfrmTransElemId>().Then([](TfrmTransElemId* f) { f->SetCaptions(QStringLiteral("&Trader:|&Trader:")); });
  WdOrders = new QCheckBox(TranslateConst(QStringLiteral("UserTradeSuspWd")), this);
  WdOrders->setObjectName(QStringLiteral("WdOrders"));
  fFrameLayout->addWidget(WdOrders);
  SetTransactions(QStringLiteral("USER_TRADE_SUSP"), QStringLiteral("USER_TRADE_UNSUSP"));
}

void TdlgUserTradeSusp::SuspUnsuspChange() { WdOrders->setVisible(Suspending()); }

void TdlgUserTradeSusp::GatherParams(TKelParams& params)
{
  // Markets of the older names know the transactions as ..._SUSPEND and ..._UNSUSPEND.
  const QString name = Suspending() ? QStringLiteral("USER_TRADE_SUSP") : QStringLiteral("USER_TRADE_UNSUSP");
  const QString older = Suspending() ? QStringLiteral("USER_TRADE_SUSPEND") : QStringLiteral("USER_TRADE_UNSUSPEND");
  // Only the newer name is looked up. Without a manager it counts as unknown and the older name is
  // used.
  const bool known = DovrManager() && DovrManager()->GetTransactions().Find(name);
  // An earlier gathering may have left the older name in place, so the newer pair is restored
  // before the base class gathers.
  SetTransactions(QStringLiteral("USER_TRADE_SUSP"), QStringLiteral("USER_TRADE_UNSUSP"));
  TdlgBaseTESuspUnsusp::GatherParams(params);
  // Comes after the base's gathering so that the older name is the last one set.
  if (!known)
    SetTransactionName(older);
  // WITHDRAW belongs to the suspension alone; on the other tab a value left in the parameters is
  // removed.
  if (Suspending())
    params.Put(QStringLiteral("WITHDRAW"), YesNo(WdOrders->isChecked()));
  else
    params.Delete(QStringLiteral("WITHDRAW"));
}

// ---- TdlgUserPwd ----------------------------------------------------------------------------------------------

TdlgUserPwd::TdlgUserPwd(QObject* owner) : TdlgBaseTE(owner)
{
  setObjectName(QStringLiteral("dlgUserPwd"));
  setWindowTitle(QStringLiteral("Change Password"));
}

void TdlgUserPwd::FormCreate()
{
  SetTransactionName(DefaultTransName());
  // The firm is shown for information and may be empty, while the user below is required.
  ReadOnlyId(AddEdit(kFirmId, QStringLiteral("Firm:")));
  ReadOnlyId(AddEdit(kUserId, QStringLiteral("User:")).Required());
  auto* box = new QWidget(this);
  auto* form = new QFormLayout(box);
  form->setContentsMargins(0, 0, 0, 0);
  // Both boxes are made alike: typed characters are masked, and the context menu and input methods
  // are turned off.
  auto masked = [box](const char* name) {
    auto* e = new QLineEdit(box);
    e->setObjectName(QLatin1String(name));
    e->setEchoMode(QLineEdit::Password);
    e->setContextMenuPolicy(Qt::NoContextMenu);
    e->setAttribute(Qt::WA_InputMethodEnabled, false);
    return e;
  };
  edPassword = masked("edPassword");
  edConfirm = masked("edConfirm");
  form->addRow(QStringLiteral("New password:"), edPassword);
  form->addRow(QStringLiteral("Confirm password:"), edConfirm);
  fFrameLayout->addWidget(box);
  SetCloseOnSuccess(false);
}

bool TdlgUserPwd::InputAccepted() const
{
  // The texts are compared as typed, without trimming, so "abc" and "abc " do not match. Two empty
  // boxes match each other but are still refused.
  return TdlgBaseTE::InputAccepted() && !edPassword->text().isEmpty() && edPassword->text() == edConfirm->text();
}

void TdlgUserPwd::GatherParams(TKelParams& params)
{
  TdlgBaseTE::GatherParams(params);
  params.Put(QStringLiteral("PASSWORD"), edPassword->text());
}

// Both boxes are emptied whether the job succeeded or failed, and before the base class handles
// the result. InputAccepted then stays false until the password has been typed twice again.
void TdlgUserPwd::OnTransactionExecuted(QObject* sender, TVexalJob* job)
{
  // The password is typed again for another try; it stays in no control once sent.
  edPassword->clear();
  edConfirm->clear();
  TdlgBaseTE::OnTransactionExecuted(sender, job);
}

TdlgSetUserPassword::TdlgSetUserPassword(QObject* owner) : TdlgUserPwd(owner)
{
  setObjectName(QStringLiteral("dlgSetUserPassword"));
}

void TdlgSetUserPassword::FormCreate()
{
  TdlgUserPwd::FormCreate();
  // The inherited FormCreate keeps the dialog open after a success, so this must come after it to
  // take effect.
  SetCloseOnSuccess(true);
}

// ---- TdlgTransEnableSetLimit ----------------------------------------------------------------------------------

TdlgTransEnableSetLimit::TdlgTransEnableSetLimit(QObject* owner) : TdlgBaseTESuspUnsusp(owner)
{
  setObjectName(QStringLiteral("dlgTransEnableSetLimit"));
  setWindowTitle(QStringLiteral("Disable/Enable Set Money Limit Operations"));
  SetTabCaptions(QStringLiteral("Disable"), QStringLiteral("Enable"));
}

void TdlgTransEnableSetLimit::FormCreate()
{
  SetCloseOnSuccess(false);
  SetTransactionName(QStringLiteral("OPR_ENABLE_SET_LIMIT"));
  frmId = AddFrame<TfrmTransElemId>().Then([](TfrmTransElemId* f) {
    // Fixes the mode before any parameters arrive. Left unset, it would become the firm's whenever
    // the row brings FIRMID.
    f->SetListMode(TfrmTransElemId::lmUser);
    f->SetCaptions(QStringLiteral("User ID:|User ID:"));
  });
}

void TdlgTransEnableSetLimit::GatherParams(TKelParams& params)
{
  TdlgBaseTESuspUnsusp::GatherParams(params);
  // The first tab is Disable here, so Suspending() stands for "N" and the Enable tab for "Y".
  params.Put(QStringLiteral("YESNO"), Suspending() ? QStringLiteral("N") : QStringLiteral("Y"), false);
}

// ---- TdlgTransTrdAccCheckHoldings -----------------------------------------------------------------------------

TdlgTransTrdAccCheckHoldings::TdlgTransTrdAccCheckHoldings(QObject* owner) : TdlgBaseTE(owner)
{
  setObjectName(QStringLiteral("dlgTransTrdAccCheckHoldings"));
  setWindowTitle(QStringLiteral("Holdings Check for Trading Account"));
}

void TdlgTransTrdAccCheckHoldings::FormCreate()
{
  SetCloseOnSuccess(false);
  SetTransactionName(DefaultTransName());
  // Outside the administrators the accounts are those the own firm clears.
  const bool admin = AccessManager().MemberOf(QStringLiteral("Admins"));
  frmTrdAcc = AddFrame<TfrmTransElemFirmTrdAcc>().Then([this, admin](TfrmTransElemFirmTrdAcc* f) {
    f->ShowFirm(true);
    if (!admin && DovrManager())
      f->SetClearingFirmID(DovrManager()->GetFirmID());
  });
  CheckHoldings = new QCheckBox(QStringLiteral("Check holdings"), this);
  CheckHoldings->setObjectName(QStringLiteral("CheckHoldings"));
  fFrameLayout->addWidget(CheckHoldings);
}

void TdlgTransTrdAccCheckHoldings::DisplayParams(const TKelParams& params)
{
  TdlgBaseTE::DisplayParams(params);
  // Any text starting with a capital Y checks the box; "N" or an empty text clears it.
  CheckHoldings->setChecked(params.AsString(QStringLiteral("CHECK_HOLDINGS")).startsWith(QLatin1Char('Y')));
}

void TdlgTransTrdAccCheckHoldings::GatherParams(TKelParams& params)
{
  TdlgBaseTE::GatherParams(params);
  // A firm the frame does not show is not sent either.
  if (frmTrdAcc && !frmTrdAcc->FirmShown())
    params.Delete(kFirmId);
  params.Put(QStringLiteral("CHECK_HOLDINGS"), YesNo(CheckHoldings->isChecked()));
}

// ---- TdlgFirmUserPerms ----------------------------------------------------------------------------------------

namespace {

// Every permission a firm or user without a row of its own holds.
constexpr qlonglong kDefaultPerms = 15;

// The index is the bit number in the permission code: "Trade" is entry 2, worth 4. The default
// code 15 is 1 + 2 + 4 + 8, the first four entries. The order must therefore stay as it is.
const char* const kPermNames[] = {
    "View prices", "View orderbook", "Trade",          "View firm",        "Operate",           "Market maker",
    "Report",      "Relation",       "KOVRELT",        "Price stabilizer", "Reserved 10",       "Reserved 11",
    "Reserved 12", "Reserved 13",    "Specialist buy", "Specialist sell",  "External liquidity"};

// The list's items in the chosen language (its section's "clbPerms.Items.Strings", one a line), else as above.
QString PermName(int i)
{
  static const QRegularExpression lines(QStringLiteral("\\r?\\n"));
  // The fallback works line by line: a translation that is too short or has an empty line loses
  // only those entries to the built-in names.
  const QStringList translated =
      Translator().Text(QStringLiteral("FirmUserPerms"), QStringLiteral("clbPerms.Items.Strings")).split(lines);
  if (i < translated.size() && !translated[i].isEmpty())
    return translated[i];
  if (i < int(std::size(kPermNames)))
    return QLatin1String(kPermNames[i]);
  // Reached for bits past the table, so bit 20 reads "Reserved 20" unless a translation words it
  // otherwise.
  return Format(
      Translator().Text(QStringLiteral("FirmUserPerms"), QStringLiteral("Reserved"), QStringLiteral("Reserved %d")),
      {i});
}

// A code that applies to the security on every board is unique; one board's is not.
QString SecUniq(const TKelParams& params)
{
  const bool sec = !params.AsString(QStringLiteral("SECCODE")).isEmpty();
  const bool board = !params.AsString(QStringLiteral("BOARDID")).isEmpty();
  // A security without a board gives yes. A security with a board gives no, and so does having no
  // security at all.
  return YesNo(sec && !board);
}

// The lowest market type the terminal knows (type n is bit 1 << n).
int FirstMarket()
{
  // Goes from the lowest bit up, so with only bits 2 and 3 set the answer is 2; with none of the
  // sixteen set it is -1.
  for (int n = 0; n < 16; ++n)
    if (KnownMarketTypes & (1u << n))
      return n;
  return -1;
}

}  // namespace

TdlgFirmUserPerms::TdlgFirmUserPerms(QObject* owner) : TdlgBaseTE(owner)
{
  setObjectName(QStringLiteral("dlgFirmUserPerms"));
}

void TdlgFirmUserPerms::FormCreate()
{
  frmId = frmSec = AddFrame<TfrmTransElemIdMBISec>();
  auto* box = new QGroupBox(QStringLiteral(" Permissions "), this);
  box->setObjectName(QStringLiteral("Perms"));
  auto* l = new QVBoxLayout(box);
  clbPerms = new QListWidget(box);
  clbPerms->setObjectName(QStringLiteral("clbPerms"));
  clbPerms->setFlow(QListView::TopToBottom);
  clbPerms->setWrapping(true);
  clbPerms->setResizeMode(QListView::Adjust);
  // ColumnsOfPerms multiplies the height of row 0 by the number of rows, which holds only while
  // all items have the same size.
  clbPerms->setUniformItemSizes(true);
  // Three columns whatever the dialog's height (ColumnsOfPerms): an answer shown below must not move the boxes.
  clbPerms->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  l->addWidget(clbPerms);
  fFrameLayout->addWidget(box);
  SetCloseOnSuccess(false);
}

void TdlgFirmUserPerms::ChooseMode()
{
  const bool user = frmId->GetUserIdMode();
  setWindowTitle(ExtractStrHalf(Translator().Text(QStringLiteral("FirmUserPerms"), QStringLiteral("Captions"),
                                                  QStringLiteral("Change Firm Permissions|Change User Permissions")),
                                !user));
  // The transaction has to be named before ComputeWidth runs, because that reads the PERMISSION
  // field of the dialog's transaction.
  SetTransactionName(user ? QStringLiteral("OPR_USER_PERMS") : QStringLiteral("OPR_FIRM_PERMS"));
}

void TdlgFirmUserPerms::ComputeWidth()
{
  // A length already set means the boxes exist. Later calls keep them, along with the format
  // chosen the first time.
  if (fPermsLength)
    return;
  const int names = int(std::size(kPermNames));
  // Stays at sixteen characters of text when the transaction or its PERMISSION field cannot be
  // found.
  fPermsLength = 16;
  if (TVexalMessageEx* t = Transaction())
    if (const TVexalField* f = t->FindField(QStringLiteral("PERMISSION"))) {
      const int dt = f->DataType();
      // An integer field takes the permissions as a bit mask with one box per known name. Another
      // type takes them as text, one character per box, as long as the field's length.
      if (dt == dtSmallint || dt == dtInteger || dt == dtWord || dt == dtLargeint) {
        fPermsLength = names;
        fPermsAsInt = true;
      } else if (f->Length() > 0) {
        fPermsLength = f->Length();
      }
    }
  clbPerms->clear();
  // Ends with fPermsLength boxes. A 16-character field gives 16 and leaves out the last known
  // name; a 32-character field gives 32, with boxes 17 to 31 disabled.
  for (int i = 0; i < std::max(fPermsLength, names); ++i) {
    if (i >= fPermsLength)
      break;
    auto* item = new QListWidgetItem(PermName(i), clbPerms);
    item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    item->setCheckState(Qt::Unchecked);
    // Bits past the known ones are the trading system's reserve.
    if (i >= names)
      item->setFlags(Qt::ItemIsUserCheckable);
  }
  ColumnsOfPerms();
}

void TdlgFirmUserPerms::ColumnsOfPerms()
{
  // The list is exactly as high as a third of its boxes: they fill three columns top to bottom and keep them.
  const int n = clbPerms->count();
  // An empty list has no row 0 to measure.
  if (n == 0)
    return;
  // Rounds up, so 16 and 17 boxes both need 6 rows and 32 boxes need 11.
  const int rows = (n + 2) / 3;
  const int height = rows * clbPerms->sizeHintForRow(0) + 2 * clbPerms->frameWidth() + 2;
  clbPerms->setFixedHeight(height);
}

void TdlgFirmUserPerms::DisplayParams(const TKelParams& params)
{
  if (frmId->ListMode() == TfrmTransElemId::lmNone)
    frmId->SetListMode(params.Exists(kFirmId) ? TfrmTransElemId::lmFirm : TfrmTransElemId::lmUser);
  ChooseMode();
  TdlgBaseTE::DisplayParams(params);
  // Creates the boxes on the first call, so it must come before the code is shown and before boxes
  // are disabled below.
  ComputeWidth();
  ShowPermsCode(Given(params, QStringLiteral("PERMS")) ? params.Get(QStringLiteral("PERMS")).toLongLong()
                                                       : kDefaultPerms);
  // Only the enabled flag is taken away. The check mark stays and GatherParams still reads it, so
  // a permission the user cannot edit goes back as it was shown.
  auto disable = [this](int from, int to) {
    for (int i = from; i <= to && i < clbPerms->count(); ++i)
      clbPerms->item(i)->setFlags(Qt::ItemIsUserCheckable);
  };
  disable(5, 5);
  // Boxes 14 and 15 stay open to editing when the lowest type is 2 or 3, and type 2 leaves 8 and 9
  // open as well. Any other result, -1 included, locks 8 to 15.
  const int first = FirstMarket();
  if (first == 2)
    disable(10, 13);
  else if (first == 3)
    disable(9, 13);
  else
    disable(8, 15);
}

void TdlgFirmUserPerms::ShowPermsCode(qlonglong code)
{
  // Stops before bit 63, the sign bit of the 64-bit code. Code 15 checks boxes 0 to 3 and clears
  // the others.
  for (int i = 0; i < clbPerms->count() && i < fPermsLength && i < 63; ++i)
    clbPerms->item(i)->setCheckState((code >> i) & 1 ? Qt::Checked : Qt::Unchecked);
}

void TdlgFirmUserPerms::FrameChanged(TfrmBaseTransElem* frame, QWidget* control)
{
  TdlgBaseTE::FrameChanged(frame, control);
  // While the dialog is restoring its values no lookup is made, so it cannot replace the
  // permissions taken from the parameters.
  if (!Restoring())
    UpdatePermsCode();
}

void TdlgFirmUserPerms::UpdatePermsCode()
{
  const bool user = frmId->GetUserIdMode();
  TKelTable* t =
      Store() ? Store()->FindTable(user ? QStringLiteral("USER_PERMS") : QStringLiteral("FIRM_PERMS")) : nullptr;
  if (!t)
    return;
  TKelParams scratch;
  // Calls the base version on purpose: this class's own GatherParams would also rename the
  // transaction and add PERMISSION, neither of which the search needs.
  TdlgBaseTE::GatherParams(scratch);
  scratch.Put(QStringLiteral("SECUNIQ"), SecUniq(scratch));
  const QStringList keys = {frmId->KeyParam(),         QStringLiteral("BOARDID"), QStringLiteral("MARKETID"),
                            QStringLiteral("INSTRID"), QStringLiteral("SECCODE"), QStringLiteral("SECUNIQ")};
  // Shown when no row matches the keys, or when the matching row's table has no PERMSCODE column.
  qlonglong code = kDefaultPerms;
  bool found = false;
  t->ForEachRow([&](const TKelRecord& r) {
    // ForEachRow is not stopped by a match, so the remaining rows are passed over here and the
    // first match wins.
    if (found)
      return;
    // Each key the table has must be equal, and a key it lacks is ignored. A row for one board is
    // thus found only when that board is entered, not when the box is empty.
    for (const QString& k : keys)
      if (t->ColumnIndex(k) >= 0 && r.AsString(k) != scratch.AsString(k))  // a null key is the empty text
        return;
    found = true;
    if (TKelColumn* perms = t->FindColumn(QStringLiteral("PERMSCODE")))
      code = r.Value(perms).toLongLong();
  });
  ShowPermsCode(code);
}

void TdlgFirmUserPerms::GatherParams(TKelParams& params)
{
  ChooseMode();
  TdlgBaseTE::GatherParams(params);
  params.Delete(frmId->GetUserIdMode() ? kFirmId : kUserId);
  // PERMS only told DisplayParams what to check; the edited result goes out as PERMISSION.
  params.Delete(QStringLiteral("PERMS"));
  // Needs the SECCODE and BOARDID gathered by the base class, so it cannot come earlier.
  params.Put(QStringLiteral("SECUNIQ"), SecUniq(params));
  const int n = std::min(int(clbPerms->count()), fPermsLength);
  if (fPermsAsInt) {
    // Adds up the checked bits: boxes 0 and 2 give 1 + 4 = 5.
    qlonglong code = 0;
    for (int i = 0; i < n && i < 63; ++i)
      if (clbPerms->item(i)->checkState() == Qt::Checked)
        code |= qlonglong(1) << i;
    params.Put(QStringLiteral("PERMISSION"), code);
  } else {
    // Bit 0 is the last character.
    QString text(fPermsLength, QLatin1Char('0'));
    // With a length of 16 and boxes 0 and 2 checked the text is 0000000000000101.
    for (int i = 0; i < n; ++i)
      if (clbPerms->item(i)->checkState() == Qt::Checked)
        text[fPermsLength - 1 - i] = QLatin1Char('1');
    params.Put(QStringLiteral("PERMISSION"), text);
  }
}

// ---- Registration ---------------------------------------------------------------------------------------------

void RegisterAdminDialogs()
{
  // TdlgSetUserPassword and TdlgUserTradeSusp are left to RegisterFirmAdminDialogs. A class added
  // here also needs its line in UnregisterAdminDialogs.
  RegisterClassOnce<TdlgBankAccSusp>();
  RegisterClassOnce<TdlgSecSusp>();
  RegisterClassOnce<TdlgSecBlock>();
  RegisterClassOnce<TdlgBoardSusp>();
  RegisterClassOnce<TdlgTrdAccSusp>();
  RegisterClassOnce<TdlgFirmUserSusp>();
  RegisterClassOnce<TdlgUserPwd>();
  RegisterClassOnce<TdlgTransEnableSetLimit>();
  RegisterClassOnce<TdlgTransTrdAccCheckHoldings>();
  RegisterClassOnce<TdlgFirmUserPerms>();
  // The money-limit switch stays open beside the window.
  TdlgBaseTransaction::RegisterNonModalDialogs({QStringLiteral("TdlgTransEnableSetLimit")});
}

void UnregisterAdminDialogs()
{
  UnregisterClass<TdlgBankAccSusp>();
  UnregisterClass<TdlgSecSusp>();
  UnregisterClass<TdlgSecBlock>();
  UnregisterClass<TdlgBoardSusp>();
  UnregisterClass<TdlgTrdAccSusp>();
  UnregisterClass<TdlgFirmUserSusp>();
  UnregisterClass<TdlgUserPwd>();
  UnregisterClass<TdlgTransEnableSetLimit>();
  UnregisterClass<TdlgTransTrdAccCheckHoldings>();
  UnregisterClass<TdlgFirmUserPerms>();
  // The class is named by text, so renaming it means changing the string here and in
  // RegisterAdminDialogs; the compiler will not notice a mismatch.
  TdlgBaseTransaction::UnregisterNonModalDialogs({QStringLiteral("TdlgTransEnableSetLimit")});
}

void RegisterFirmAdminDialogs()
{
  // The base class TdlgUserPwd is registered by RegisterAdminDialogs, not here.
  RegisterClassOnce<TdlgSetUserPassword>();
  RegisterClassOnce<TdlgUserTradeSusp>();
}

void UnregisterFirmAdminDialogs()
{
  // Undoes RegisterFirmAdminDialogs class by class, so the two lists must stay equal.
  UnregisterClass<TdlgSetUserPassword>();
  UnregisterClass<TdlgUserTradeSusp>();
}
