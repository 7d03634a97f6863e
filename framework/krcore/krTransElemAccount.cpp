/*
 * Provides the firm, counterparty and trading-account parts of a transaction dialog, a finder of a
 * firm's default account, and two parameter preparations. A part starts loading its tables and
 * gives its combo a filtered view in InitializeControls, takes values in DisplayParams, writes
 * them back in GatherParams and frees the lookup in FinalizeControls. The view filters read the
 * part's present fields, so a change to such a field has to be followed by a refresh or a rebuild
 * of the list.
 */
#include "krTransElemAccount.h"
#include "krQorConsts.h"

#include "krAccessManager.h"
#include "krBaseMainForm.h"
#include "krBaseTransaction.h"
#include "krDovrManager.h"
#include "krFrameworkServices.h"
#include "krSettings.h"
#include "krTableLoads.h"
#include "krTransElemSec.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

namespace {

// The load is started without a callback, so the calling code goes on before the rows are in.
// Without a dialog the manager is null and nothing is loaded.
void Ensure(const TfrmBaseTransElem* f, const QString& table)
{
  EnsureLoaded(f->Dialog() ? f->Dialog()->DovrManager() : nullptr, {table});
}

TKelStore* StoreOf(const TfrmBaseTransElem* f)
{
  TdlgBaseTransaction* d = f->Dialog();
  return d ? d->Store() : nullptr;
}

QString SessionFirm(const TfrmBaseTransElem* f)
{
  TdlgBaseTransaction* d = f->Dialog();
  return d && d->DovrManager() ? d->DovrManager()->GetFirmID() : QString();
}
}  // namespace

// ---- TDefaultAccount ---------------------------------------------------------

TDefaultAccount::TDefaultAccount(QObject* owner, TDovrManager* manager) : QObject(owner), fManager(manager)
{
  if (manager)
    EnsureLoaded(manager, {QStringLiteral("TRDACC")});
}

void TDefaultAccount::SetFirmID(const QString& firm)
{
  // A settlement account belongs to its firm, so another firm clears it. Set the firm first:
  // SetBankAccID followed by SetFirmID with a different firm loses the settlement account.
  if (firm != fFirm)
    fBankAcc.clear();
  fFirm = firm;
  Update();
}

void TDefaultAccount::SetBankAccID(const QString& bankAcc)
{
  fBankAcc = bankAcc;
  Update();
}

void TDefaultAccount::SetBoard(const QString& board)
{
  fBoard = board;
  Update();
}

void TDefaultAccount::Update()
{
  // The account is worked out afresh each time. Without a firm it stays empty, and the handler is
  // not asked.
  fAccount.clear();
  if (fFirm.isEmpty())
    return;
  // The layer's handler goes first. When no settlement account is set, a non-empty answer from it
  // is final.
  if (const TLayerOptions::TGetDefaultAccount& get = TDovrManager::LayerOptions().OnGetDefaultAccount)
    get(fBoard, fFirm, fAccount);
  TKelTable* t = fManager ? fManager->GetTable(QStringLiteral("TRDACC")) : nullptr;
  // Both columns are needed to match a settlement account; if one is missing, the choice is
  // ignored and the general rules below apply.
  if (!fBankAcc.isEmpty() && t && t->ColumnIndex(kFirmId) >= 0 && t->ColumnIndex(kBankAccId) >= 0) {
    // The handler knows only the main window's choice of settlement account,
    // which may be another one (or none, for a firm with several).
    if (!fAccount.isEmpty() && TrdAccRow().AsString(kBankAccId) == fBankAcc)
      return;
    // The handler's account did not match, so the first row with this firm and settlement account
    // is taken. If there is none the result stays empty: falling back to the firm's only account
    // would pick one of another settlement account.
    fAccount.clear();
    TKelView* v = t->DefaultView();
    for (int i = 0; i < v->Count(); ++i) {
      const TKelRecord r = v->Record(i);
      if (r.AsString(kFirmId) == fFirm && r.AsString(kBankAccId) == fBankAcc) {
        fAccount = r.AsString(kTrdAccId);
        return;
      }
    }
    return;
  }
  if (!fAccount.isEmpty() || !t || t->ColumnIndex(kFirmId) < 0)
    return;
  // The firm's only account, else the one the market marks as its default (TYPE 'D').
  QString only, marked;
  int n = 0;
  const bool typed = t->ColumnIndex(QStringLiteral("TYPE")) >= 0;
  // For rows A, B with TYPE 'D' and C, n is 3, only ends as C and marked stays B, so B is chosen.
  // Two rows without a mark leave the account empty.
  t->ForEachRow([&](const TKelRecord& r) {
    if (r.AsString(kFirmId) == fFirm) {
      only = r.AsString(kTrdAccId);
      ++n;
      if (typed && marked.isEmpty() && r.AsString(QStringLiteral("TYPE")) == QLatin1String("D"))
        marked = only;
    }
  });
  if (n == 1)
    fAccount = only;
  else if (!marked.isEmpty())
    fAccount = marked;
}

TKelRecord TDefaultAccount::TrdAccRow() const
{
  TKelTable* t = fManager ? fManager->GetTable(QStringLiteral("TRDACC")) : nullptr;
  if (!t || fAccount.isEmpty() || t->ColumnIndex(kFirmId) < 0)
    return TKelRecord();
  TKelRecord found;
  t->ForEachRow([&](const TKelRecord& r) {
    // The code is matched together with the firm, and the validity test keeps the first match.
    if (!found.IsValid() && r.AsString(kTrdAccId) == fAccount && r.AsString(kFirmId) == fFirm)
      found = r;
  });
  return found;
}

// ---- TfrmTransElemFirm -------------------------------------------------------

TfrmTransElemFirm::TfrmTransElemFirm(QObject* owner) : TfrmBaseTransElem(owner)
{
  setObjectName(QStringLiteral("frmFirm"));
  SetParamName(kFirmId);
  auto* l = new QHBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  fCaption = new QLabel(QStringLiteral("Firm:"), this);
  fCaption->setObjectName(QStringLiteral("lblFirm"));
  fFirm = new TKelLookupCombo(this);
  fFirm->setObjectName(QStringLiteral("lcFirm"));
  fFirm->SetKeyField(kFirmId);
  fFirm->SetListFields(QStringLiteral("FIRMID;FIRMNAME"));
  fCaption->setBuddy(fFirm);
  l->addWidget(fCaption);
  l->addWidget(fFirm, 1);
  connect(fFirm, &TKelLookupCombo::KeyChanged, this, [this] {
    // The frame's own state is brought up to date before the change is announced, so whoever hears
    // it does not read old values.
    FirmChanged();
    NotifyChanged(fFirm);
  });
}

void TfrmTransElemFirm::SetFirmID(const QString& firm) { fFirm->SetKeyValue(firm); }

void TfrmTransElemFirm::SetClearingFirmID(const QString& firm)
{
  fClearing = firm;
  Rebuild();
}

bool TfrmTransElemFirm::FirmAccepted(const TKelRecord& firm) const
{
  // Without a clearing firm every firm is accepted. Otherwise a firm passes if it is the clearing
  // firm itself or has a TRDACC row naming it: with "C1" set, a row with FIRMID "F2" and
  // CLEARINGFIRMID "C1" lets F2 in.
  if (fClearing.isEmpty())
    return true;
  const QString id = firm.AsString(kFirmId);
  if (id == fClearing)
    return true;
  // When accounts cannot tell who clears for whom, the list shrinks to the clearing firm alone.
  if (!fTrdAccs || fTrdAccs->ColumnIndex(QStringLiteral("CLEARINGFIRMID")) < 0)
    return false;
  bool clears = false;
  fTrdAccs->ForEachRow([&](const TKelRecord& r) {
    clears = clears || (r.AsString(kFirmId) == id && r.AsString(QStringLiteral("CLEARINGFIRMID")) == fClearing);
  });
  return clears;
}

void TfrmTransElemFirm::Rebuild()
{
  TKelStore* s = StoreOf(this);
  TKelTable* firms = s ? s->FindTable(QStringLiteral("FIRMS")) : nullptr;
  if (!firms)
    return;
  // Listing by name needs the FIRMNAME column; without it the profile's wish is passed over and
  // the code comes first.
  const bool byName = ProfileFirmsByName() && firms->ColumnIndex(QStringLiteral("FIRMNAME")) >= 0;
  fFirm->SetListFields(byName ? QStringLiteral("FIRMNAME;FIRMID") : QStringLiteral("FIRMID;FIRMNAME"));
  // A new view is made because the sort order may have changed. Its filter calls back into this
  // frame, so the view must not be used after the frame is gone.
  fFirm->SetListSource(new TKelView(firms, byName ? QStringLiteral("FIRMNAME,FIRMID") : kFirmId,
                                    [this](const TKelRecord& r) { return FirmAccepted(r); }),
                       true);
}

void TfrmTransElemFirm::InitializeControls()
{
  for (const char* t : {"FIRMS", "TRDACC", "BANKACC"})
    Ensure(this, QLatin1String(t));
  TKelStore* s = StoreOf(this);
  // The tables are looked up before Rebuild because FirmAccepted reads fTrdAccs while the view
  // filters; left null, it would turn away every firm but the clearing one.
  fBankAccs = s ? s->FindTable(QStringLiteral("BANKACC")) : nullptr;
  fTrdAccs = s ? s->FindTable(QStringLiteral("TRDACC")) : nullptr;
  Rebuild();
}

void TfrmTransElemFirm::FinalizeControls() { FreeKelLookup(fFirm); }

QList<TKelRecord> TfrmTransElemFirm::BankAccounts() const
{
  QList<TKelRecord> out;
  const QString firm = FirmID();
  if (fBankAccs && !firm.isEmpty() && fBankAccs->ColumnIndex(kFirmId) >= 0)
    fBankAccs->ForEachRow([&](const TKelRecord& r) {
      if (r.AsString(kFirmId) == firm)
        out << r;
    });
  return out;
}

void TfrmTransElemFirm::ResizeAndAdjustRest(bool visible)
{
  setVisible(visible);
  // Layouts close the gap; the dialog shrinks (or grows) to what is left.
  if (QWidget* w = window()) {
    // The layout is activated at once so that the size hint already leaves out the hidden frame
    // when adjustSize asks for it.
    if (w->layout())
      w->layout()->activate();
    w->adjustSize();
  }
}

void TfrmTransElemFirm::DisplayParams(const TKelParams& params)
{
  QString firm = params.AsString(ParamName());
  // A missing or empty firm is replaced by the clearing firm if one is set, else by the session's
  // own firm.
  if (firm.isEmpty())
    firm = fClearing.isEmpty() ? SessionFirm(this) : fClearing;
  fFirm->SetKeyValue(firm);
  FirmChanged();  // signals are blocked while loading; the frame's own state follows anyway
}

void TfrmTransElemFirm::GatherParams(TKelParams& params)
{
  // With no firm chosen the parameter is left as it was; no empty value is written over it.
  if (!FirmID().isEmpty())
    params.Put(ParamName(), FirmID());
}

// A disabled part does not hold the dialog back; otherwise a firm must be chosen.
bool TfrmTransElemFirm::InputAccepted() const { return ValueMode() == vmDisabled || !FirmID().isEmpty(); }

// Nothing in this frame hangs on the firm. The combo's handler and DisplayParams call it at the
// points where the firm may have changed.
void TfrmTransElemFirm::FirmChanged() {}

// ---- TfrmTransElemCpFirm -----------------------------------------------------

TfrmTransElemCpFirm::TfrmTransElemCpFirm(QObject* owner) : TfrmBaseTransElem(owner)
{
  setObjectName(QStringLiteral("frmCpFirm"));
  SetParamName(QStringLiteral("CPFIRMID"));
  auto* l = new QHBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  auto* caption = new QLabel(QStringLiteral("Counterparty:"), this);
  caption->setObjectName(QStringLiteral("lblCpFirm"));
  fFirm = new TKelLookupCombo(this);
  fFirm->setObjectName(QStringLiteral("lcCpFirm"));
  fFirm->SetKeyField(kFirmId);
  fFirm->SetListFields(QStringLiteral("FIRMID;FIRMNAME"));
  caption->setBuddy(fFirm);
  l->addWidget(caption);
  l->addWidget(fFirm, 1);
  connect(fFirm, &TKelLookupCombo::KeyChanged, this, [this] { NotifyChanged(fFirm); });
}

bool TfrmTransElemCpFirm::ValueSetFilter(const TKelRecord& firm) const
{
  const qint32 mask = FirmTypeMask();
  // Without a mask or a TYPE column there is nothing to judge by, so the firm is listed.
  if (mask == 0 || firm.Table()->ColumnIndex(QStringLiteral("TYPE")) < 0)
    return true;
  // One shared bit is enough: with mask 6 a firm of type 2 passes (6 & 2 = 2), while one of type 8
  // does not (6 & 8 = 0).
  return (firm.Value(QStringLiteral("TYPE")).toLongLong() & mask) != 0;
}

// 0 stands for "not set", so SetFirmTypeMask(0) goes back to the default mask and does not list
// all firms.
qint32 TfrmTransElemCpFirm::FirmTypeMask() const { return fFirmTypeMask ? fFirmTypeMask : DefaultCpFirmTypeMask; }

void TfrmTransElemCpFirm::SetFirmTypeMask(qint32 mask)
{
  if (mask == fFirmTypeMask)
    return;
  fFirmTypeMask = mask;
  RefreshList();
}

void TfrmTransElemCpFirm::InitLookup()
{
  TKelStore* s = StoreOf(this);
  TKelTable* firms = s ? s->FindTable(QStringLiteral("FIRMS")) : nullptr;
  if (firms)
    fFirm->SetListSource(new TKelView(firms, kFirmId, [this](const TKelRecord& r) { return ValueSetFilter(r); }), true);
}

void TfrmTransElemCpFirm::RefreshList()
{
  // The view stays in place and is refreshed so that its filter is applied with the present mask.
  // Before InitLookup there is no view and nothing to do.
  if (fFirm->ListSource())
    fFirm->ListSource()->Refresh();
}

void TfrmTransElemCpFirm::InitializeControls()
{
  Ensure(this, QStringLiteral("FIRMS"));
  InitLookup();
}

void TfrmTransElemCpFirm::FinalizeControls() { FreeKelLookup(fFirm); }

void TfrmTransElemCpFirm::BoardChanged(const TKelRecord&) { RefreshList(); }

void TfrmTransElemCpFirm::DisplayParams(const TKelParams& params)
{
  // A parameter that is absent leaves the present choice alone; one that is there is set even when
  // it is empty.
  if (params.Exists(ParamName()))
    fFirm->SetKeyValue(params.Get(ParamName()));
}

void TfrmTransElemCpFirm::GatherParams(TKelParams& params)
{
  if (!FirmID().isEmpty())
    params.Put(ParamName(), FirmID());
}

bool TfrmTransElemCpFirm::InputAccepted() const { return ValueMode() == vmDisabled || !FirmID().isEmpty(); }

// ---- TfrmTransElemTrdAccGroup ------------------------------------------------

TfrmTransElemTrdAccGroup::TfrmTransElemTrdAccGroup(QObject* owner) : TfrmBaseTransElem(owner)
{
  setObjectName(QStringLiteral("frmTrdAcc"));
  SetParamName(QStringLiteral("ACCOUNT"));
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  fBox = new QGroupBox(QStringLiteral(" Trading account "), this);
  fBox->setObjectName(QStringLiteral("gbTrdAcc"));
  outer->addWidget(fBox);
  auto* g = new QGridLayout(fBox);
  fAccount = new TKelLookupCombo(fBox);
  fAccount->setObjectName(QStringLiteral("lcTrdAcc"));
  fAccount->SetKeyField(kTrdAccId);
  fAccount->SetListFields(QStringLiteral("TRDACCID;DESCRIPTION"));
  fPosition = new QLineEdit(fBox);
  fPosition->setObjectName(QStringLiteral("edPosition"));
  fPosition->setReadOnly(true);
  fClient = new QLineEdit(fBox);
  fClient->setObjectName(QStringLiteral("edClientCode"));
  fClient->setMaxLength(12);
  fRef = new QLineEdit(fBox);
  fRef->setObjectName(QStringLiteral("edBrokerRef"));
  fRef->setMaxLength(20);
  const QStringList captions = {QStringLiteral("Account:"), QStringLiteral("Position code:"),
                                QStringLiteral("Client code:"), QStringLiteral("Reference:")};
  // Captions, editors and object names share one index, which also numbers fParts, and fParts is
  // later addressed by TPart. A new or moved part must take the same place in each of them.
  QWidget* editors[4] = {fAccount, fPosition, fClient, fRef};
  static const char* const kCaptionNames[4] = {"lblTrdAcc", "lblPosition", "lblClientCode", "lblBrokerRef"};
  for (int i = 0; i < 4; ++i) {
    // Label and editor sit in a widget of their own, so SetPartVisible hides or shows both with
    // one call.
    auto* part = new QWidget(fBox);
    auto* pl = new QHBoxLayout(part);
    pl->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(captions[i], part);
    label->setObjectName(QLatin1String(kCaptionNames[i]));
    editors[i]->setParent(part);
    label->setBuddy(editors[i]);
    pl->addWidget(label);
    pl->addWidget(editors[i], 1);
    // Two parts go to a row: indexes 0 and 1 land in row 0, indexes 2 and 3 in row 1.
    g->addWidget(part, i / 2, i % 2);
    fParts[i] = part;
  }
  connect(fAccount, &TKelLookupCombo::KeyChanged, this, [this] {
    // The position code is filled in before the change is announced, so it already fits the new
    // account.
    AccountPicked();
    NotifyChanged(fAccount);
  });
  // textEdited comes from the user's typing and not from setText, so filling the fields in
  // DisplayParams announces no change.
  connect(fClient, &QLineEdit::textEdited, this, [this] { NotifyChanged(fClient); });
  connect(fRef, &QLineEdit::textEdited, this, [this] { NotifyChanged(fRef); });
}

void TfrmTransElemTrdAccGroup::SetPartVisible(TPart part, bool visible) { fParts[part]->setVisible(visible); }

void TfrmTransElemTrdAccGroup::SetGroupCaption(const QString& caption) { fBox->setTitle(caption); }

void TfrmTransElemTrdAccGroup::SetTrdAccLevel(int level)
{
  if (level == fLevel)
    return;
  fLevel = level;
  if (fAccount->ListSource())
    fAccount->ListSource()->Refresh();
}

void TfrmTransElemTrdAccGroup::SetFirmID(const QString& firm)
{
  if (firm == fFirm)
    return;
  fFirm = firm;
  // Refiltering comes first because it may drop the chosen account from the list. A default is
  // looked for only when no current account remains after it.
  if (fAccount->ListSource())
    fAccount->ListSource()->Refresh();
  if (!fAccount->HasCurrent())
    ChooseDefault(QString());
}

void TfrmTransElemTrdAccGroup::ChooseDefault(const QString& board)
{
  QString account;
  // The user's own default of the board is for the user's own firm.
  TfmBaseMain* main = TfmBaseMain::MainForm();
  // An empty firm, or one other than the session's, skips the user's default and goes on to the
  // handler.
  if (main && !fFirm.isEmpty() && fFirm == SessionFirm(this))
    account = main->ValueSetDefault(vsTrdAccs, board).value_or(QString());
  // The result of SetKeyValue decides: a default that the list does not take lets the next source
  // have its turn.
  if (!account.isEmpty() && fAccount->SetKeyValue(account))
    return;
  // Emptied so that a default just refused is not offered again if the handler leaves the text
  // untouched.
  account.clear();
  if (const TLayerOptions::TGetDefaultAccount& get = TDovrManager::LayerOptions().OnGetDefaultAccount;
      get && !fFirm.isEmpty())
    get(board, fFirm, account);
  if (!account.isEmpty() && fAccount->SetKeyValue(account))
    return;
  // A firm with one account needs no choice.
  if (fAccount->RowCount() == 1 && fAccount->ListSource())
    fAccount->SetKeyValue(fAccount->ListSource()->Record(0).Value(kTrdAccId));
}

void TfrmTransElemTrdAccGroup::AccountPicked()
{
  const TKelRecord r = AccountRow();
  // Without a chosen row or a DEPACCID column the index is -1 and the field is emptied, so the
  // code of the previous account does not linger.
  const int c = r.IsValid() ? r.Table()->ColumnIndex(QStringLiteral("DEPACCID")) : -1;
  fPosition->setText(c >= 0 ? r.AsString(c) : QString());
}

void TfrmTransElemTrdAccGroup::InitializeControls()
{
  Ensure(this, QStringLiteral("TRDACC"));
  TKelStore* s = StoreOf(this);
  fTrdAccs = s ? s->FindTable(QStringLiteral("TRDACC")) : nullptr;
  // A firm set before the controls were initialized is kept; the session's firm only fills the
  // gap.
  if (fFirm.isEmpty())
    fFirm = SessionFirm(this);
  if (fTrdAccs && fTrdAccs->ColumnIndex(kTrdAccId) >= 0)
    fAccount->SetListSource(
        new TKelView(fTrdAccs, kTrdAccId,
                     [this](const TKelRecord& r) {
                       const int level = fTrdAccs->ColumnIndex(QStringLiteral("FIRSTLEVEL"));
                       // Level 0 or a missing FIRSTLEVEL column means no filter by level. Level 1
                       // keeps the rows marked "Y" and any other level keeps the rest: at level 2
                       // a "Y" row gives true != false and is dropped.
                       if (fLevel != 0 && level >= 0 && (r.AsString(level) == QLatin1String("Y")) != (fLevel == 1))
                         return false;
                       // The firm is compared only when one is set and the table has the column;
                       // otherwise accounts of every firm are listed.
                       return fFirm.isEmpty() || fTrdAccs->ColumnIndex(kFirmId) < 0 || r.AsString(kFirmId) == fFirm;
                     }),
        true);
}

void TfrmTransElemTrdAccGroup::FinalizeControls() { FreeKelLookup(fAccount); }

void TfrmTransElemTrdAccGroup::DisplayParams(const TKelParams& params)
{
  // An empty account is not put into the combo, so a choice already made survives; with none,
  // ChooseDefault steps in below.
  if (params.Exists(fParams[tpAccount]) && !params.AsString(fParams[tpAccount]).isEmpty())
    fAccount->SetKeyValue(params.Get(fParams[tpAccount]));
  if (!fAccount->HasCurrent())
    ChooseDefault(params.AsString(QStringLiteral("SECBOARD")));
  // Called directly because the combo's signal may be blocked while the dialog loads, and the
  // position code would then not follow the account.
  AccountPicked();
  const QString board = params.AsString(QStringLiteral("SECBOARD"));
  TfmBaseMain* main = TfmBaseMain::MainForm();
  // What the entry does not bring comes from the user's value sets.
  std::optional<QString> client;
  // A parameter that is present wins even when empty, so an entry without a client code is not
  // given the user's default. The default is also passed over when this part writes to a parameter
  // other than CLIENTCODE.
  if (params.Exists(fParams[tpClientCode]))
    client = params.AsString(fParams[tpClientCode]);
  else if (main && fParams[tpClientCode] == QLatin1String("CLIENTCODE"))
    if (const std::optional<QString> own = main->ValueSetDefault(vsClientCodes, board); own && !own->isEmpty())
      client = own;
  if (client)
    fClient->setText(*client);
  // This comes last because MatchBrokerRef works from the account and client code settled above.
  if (params.Exists(fParams[tpBrokerRef]))
    fRef->setText(params.AsString(fParams[tpBrokerRef]));
  else if (main && fParams[tpBrokerRef] == QLatin1String("BROKERREF"))
    if (const std::optional<QString> ref = MatchBrokerRef(StoreOf(this), board, Account(), client))
      fRef->setText(*ref);
}

void TfrmTransElemTrdAccGroup::GatherParams(TKelParams& params)
{
  if (!Account().isEmpty())
    params.Put(fParams[tpAccount], Account());
  // isHidden tells whether the part itself was hidden. isVisible would also be false while the
  // dialog is not on screen, and the value would then be lost.
  if (!fParts[tpClientCode]->isHidden() && !fClient->text().trimmed().isEmpty())
    params.Put(fParams[tpClientCode], fClient->text().trimmed());
  if (!fParts[tpBrokerRef]->isHidden() && !fRef->text().trimmed().isEmpty())
    params.Put(fParams[tpBrokerRef], fRef->text().trimmed());
}

bool TfrmTransElemTrdAccGroup::InputAccepted() const
{
  // A hidden account part cannot be filled in by the user, so it does not block the input.
  return ValueMode() == vmDisabled || fParts[tpAccount]->isHidden() || fAccount->HasCurrent();
}

// ---- Parameter preparations --------------------------------------------------

void PrepareClientCode(TKelParams& params)
{
  TKelParam* p = params.Find(QStringLiteral("CLIENTCODE"));
  if (!p)
    return;
  // A blank code is removed so that it does not travel as an empty value, and any other is
  // trimmed: " AB1 " becomes "AB1".
  const QString code = p->AsString().trimmed();
  if (code.isEmpty())
    params.Delete(QStringLiteral("CLIENTCODE"));
  else
    p->SetValue(code);
}

void PrepareTraderWithdrawParams(TKelParams& params, const QString& paramName)
{
  // For members of this group a blank name is deleted and a filled one stays as it is, so they can
  // withdraw without naming a trader.
  if (AccessManager().MemberOf(QStringLiteral("WdAllTeOrders"))) {
    if (params.Exists(paramName) && params.AsString(paramName).trimmed().isEmpty())
      params.Delete(paramName);
    return;
  }
  TDovrManager* m = TDovrManager::Instance();
  // For everybody else the session's user ID is put under this name, or an empty text when there
  // is no session manager.
  params.Put(paramName, m ? m->GetUserID() : QString(), false);
}
