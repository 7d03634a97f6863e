/*
 * Lets the user pick a trading account and shows its position code, with editable client code and
 * broker reference beside it. InitializeControls binds the combo to a filtered view of TRDACC, and
 * the filter reads the firm and level fields each time it runs, so their setters store the new
 * value and then refresh the list. DisplayParams fills the account first because the broker
 * reference is matched against it, and GatherParams writes the entries back. When no account is
 * current, ChooseDefault tries several sources in turn.
 */
#include "krTransElemTrdAccGroupFrame.h"

#include "krBaseMainForm.h"
#include "krDovrManager.h"
#include "krQorConsts.h"
#include "krTransElemHelpers_p.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

using krTransElemHelpers::Ensure;
using krTransElemHelpers::SessionFirm;
using krTransElemHelpers::StoreOf;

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
  QWidget* editors[4] = {fAccount, fPosition, fClient, fRef};
  static const char* const kCaptionNames[4] = {"lblTrdAcc", "lblPosition", "lblClientCode", "lblBrokerRef"};
  // Captions, editors and names share the order of TPart, because fParts is later indexed by that
  // enum. The grid is two by two: index 2, the client code, lands in row 1, column 0.
  for (int i = 0; i < 4; ++i) {
    auto* part = new QWidget(fBox);
    auto* pl = new QHBoxLayout(part);
    pl->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(captions[i], part);
    label->setObjectName(QLatin1String(kCaptionNames[i]));
    editors[i]->setParent(part);
    label->setBuddy(editors[i]);
    pl->addWidget(label);
    pl->addWidget(editors[i], 1);
    g->addWidget(part, i / 2, i % 2);
    fParts[i] = part;
  }
  connect(fAccount, &TKelLookupCombo::KeyChanged, this, [this] {
    AccountPicked();
    NotifyChanged(fAccount);
  });
  // textEdited fires for typing but not for setText, so filling the edits in DisplayParams raises
  // no change notice from them.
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
  if (fAccount->ListSource())
    fAccount->ListSource()->Refresh();
  // A default is chosen only if the refreshed list leaves no current account. No board is known
  // here, so an empty one is passed.
  if (!fAccount->HasCurrent())
    ChooseDefault(QString());
}

void TfrmTransElemTrdAccGroup::ChooseDefault(const QString& board)
{
  QString account;
  // The user's own default of the board is for the user's own firm.
  TfmBaseMain* main = TfmBaseMain::MainForm();
  if (main && !fFirm.isEmpty() && fFirm == SessionFirm(this))
    account = main->ValueSetDefault(vsTrdAccs, board).value_or(QString());
  // A default counts only if the combo accepts the key. One that is refused falls through to the
  // layer options' callback, and after that to the single-row case.
  if (!account.isEmpty() && fAccount->SetKeyValue(account))
    return;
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
  // An invalid row or a table without DEPACCID gives -1, which blanks the position code instead of
  // leaving that of the previous account.
  const int c = r.IsValid() ? r.Table()->ColumnIndex(QStringLiteral("DEPACCID")) : -1;
  fPosition->setText(c >= 0 ? r.AsString(c) : QString());
}

void TfrmTransElemTrdAccGroup::InitializeControls()
{
  Ensure(this, QStringLiteral("TRDACC"));
  TKelStore* s = StoreOf(this);
  fTrdAccs = s ? s->FindTable(QStringLiteral("TRDACC")) : nullptr;
  // A firm set before initialization is kept; the session's firm is only the fallback.
  if (fFirm.isEmpty())
    fFirm = SessionFirm(this);
  if (fTrdAccs && fTrdAccs->ColumnIndex(kTrdAccId) >= 0)
    fAccount->SetListSource(
        new TKelView(fTrdAccs, kTrdAccId,
                     [this](const TKelRecord& r) {
                       // Level 1 keeps rows marked Y: true != true is false, so the row is not
                       // dropped. Level 2 drops the same row, since true != false. Without the
                       // FIRSTLEVEL column the level filters nothing.
                       const int level = fTrdAccs->ColumnIndex(QStringLiteral("FIRSTLEVEL"));
                       if (fLevel != 0 && level >= 0 && (r.AsString(level) == QLatin1String("Y")) != (fLevel == 1))
                         return false;
                       return fFirm.isEmpty() || fTrdAccs->ColumnIndex(kFirmId) < 0 || r.AsString(kFirmId) == fFirm;
                     }),
        true);
}

void TfrmTransElemTrdAccGroup::FinalizeControls() { FreeKelLookup(fAccount); }

void TfrmTransElemTrdAccGroup::DisplayParams(const TKelParams& params)
{
  // An absent or empty account does not clear the combo: a current choice stays, and a default is
  // sought only when there is none.
  if (params.Exists(fParams[tpAccount]) && !params.AsString(fParams[tpAccount]).isEmpty())
    fAccount->SetKeyValue(params.Get(fParams[tpAccount]));
  if (!fAccount->HasCurrent())
    ChooseDefault(params.AsString(QStringLiteral("SECBOARD")));
  // Called directly so that the position code matches the current row whether or not the steps
  // above raised KeyChanged.
  AccountPicked();
  const QString board = params.AsString(QStringLiteral("SECBOARD"));
  TfmBaseMain* main = TfmBaseMain::MainForm();
  // What the entry does not bring comes from the user's value sets.
  std::optional<QString> client;
  // An entry that exists but is empty still clears the edit. The value sets are used only while
  // the parameter has its original name, so a renamed part is not filled with the user's own
  // client code.
  if (params.Exists(fParams[tpClientCode]))
    client = params.AsString(fParams[tpClientCode]);
  else if (main && fParams[tpClientCode] == QLatin1String("CLIENTCODE"))
    if (const std::optional<QString> own = main->ValueSetDefault(vsClientCodes, board); own && !own->isEmpty())
      client = own;
  if (client)
    fClient->setText(*client);
  if (params.Exists(fParams[tpBrokerRef]))
    fRef->setText(params.AsString(fParams[tpBrokerRef]));
  else if (main && fParams[tpBrokerRef] == QLatin1String("BROKERREF"))
    if (const std::optional<QString> ref = MatchBrokerRef(StoreOf(this), board, Account(), client))
      fRef->setText(*ref);
}

void TfrmTransElemTrdAccGroup::GatherParams(TKelParams& params)
{
  // The account is written even when its part is hidden, unlike the two edits below. Empty values
  // are skipped, not written, so whatever params already holds under those names stays.
  if (!Account().isEmpty())
    params.Put(fParams[tpAccount], Account());
  // isHidden tells whether the part itself was hidden, whereas isVisible would also be false while
  // the surrounding dialog is not on screen.
  if (!fParts[tpClientCode]->isHidden() && !fClient->text().trimmed().isEmpty())
    params.Put(fParams[tpClientCode], fClient->text().trimmed());
  if (!fParts[tpBrokerRef]->isHidden() && !fRef->text().trimmed().isEmpty())
    params.Put(fParams[tpBrokerRef], fRef->text().trimmed());
}

bool TfrmTransElemTrdAccGroup::InputAccepted() const
{
  // An account is demanded only when the user can choose one: a disabled frame or a hidden account
  // part passes without it.
  return ValueMode() == vmDisabled || fParts[tpAccount]->isHidden() || fAccount->HasCurrent();
}
