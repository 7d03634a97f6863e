/*
 * Transaction dialogs for limits on accounts, holdings and firms, and for order types and network
 * address ranges. FormCreate assembles shared frames and loose controls, DisplayParams fills them
 * from the parameters, InputAccepted decides whether they can be sent, and GatherParams writes
 * them back. Where the limit in force depends on the chosen account and asset, FrameChanged looks
 * it up again. The DisplayParams and FrameChanged overrides run the base version first, since they
 * rely on the frames it has dealt with. The registration functions at the end announce the dialogs
 * to the class registry and withdraw them.
 */
#include "cuLimitDialogs.h"
#include "krQorConsts.h"

#include "cuAdminFrames.h"
#include "krClassRegistry.h"
#include "krDovrManager.h"
#include "krPositionHelpers.h"
#include "krSettings.h"
#include "krTableLoads.h"
#include "krTransElemLimit.h"
#include "krTransElemSec.h"
#include "krTranslateConst.h"
#include "krTranslator.h"
#include "qwLookup.h"
#include "qwNumberEdit.h"
#include "qwVariant.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

namespace {

// These names serve both as columns of the IPADDR table and as transaction parameters.
const QString kFrom = QStringLiteral("IPADDRFROM");
const QString kTo = QStringLiteral("IPADDRTO");

// The first letter decides: "Y" and "YES" are yes, a lower-case "y" is not, and a missing
// parameter is no.
bool IsYes(const TKelParams& params, const QString& name)
{
  return params.Exists(name) && VarToStr(params.Get(name)).startsWith(QLatin1Char('Y'));
}

// A missing name gives an invalid QVariant, which the callers hand to InitNumberEdit as the
// absence of a value.
QVariant ParamOrNull(const TKelParams& params, const QString& name)
{
  return params.Exists(name) ? params.Get(name) : QVariant();
}

// A labelled row of controls under the dialog's frames.
QWidget* Row(QWidget* parent, QVBoxLayout* into, QLabel* label, std::initializer_list<QWidget*> controls)
{
  auto* w = new QWidget(parent);
  auto* l = new QHBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  if (label) {
    label->setParent(w);
    l->addWidget(label);
  }
  for (QWidget* c : controls) {
    // The controls arrive without a parent; from here on the row widget owns them.
    c->setParent(w);
    l->addWidget(c, qobject_cast<QLineEdit*>(c) ? 1 : 0);
  }
  into->addWidget(w);
  return w;
}

// The box has no parent yet, so the caller has to put it in a layout or row that will own it.
QCheckBox* Box(const char* name, const QString& caption)
{
  auto* b = new QCheckBox(caption);
  b->setObjectName(QLatin1String(name));
  return b;
}

// A number edit of fixed decimals, negatives with their sign.
TVexalNumberEdit* SignedEdit(const char* name, int format, int precision)
{
  auto* e = new TVexalNumberEdit;
  e->setObjectName(QLatin1String(name));
  e->SetFormat(format);
  e->SetPrecision(precision);
  e->SetOptions(neoNegativeAllowed | neoSignRequired);
  e->SetMaxDigits(16);
  return e;
}

// A dotted IPv4 address, its number in *value.
bool Ipv4(const QString& text, quint32* value)
{
  // Empty parts stay in the list, so two dots in a row still count towards the four parts and the
  // empty one is refused in the loop.
  const QStringList parts = text.trimmed().split(QLatin1Char('.'));
  if (parts.size() != 4)
    return false;
  quint32 v = 0;
  for (const QString& p : parts) {
    bool ok = false;
    const uint n = p.toUInt(&ok);
    // A part is one to three characters with a value of 0 to 255. Numbers are read as decimal even
    // with leading zeros, so "010" is 10. On a refusal *value is left untouched.
    if (!ok || p.isEmpty() || p.size() > 3 || n > 255)
      return false;
    // The first part ends up in the highest byte: parts 1, 2, 3 and 4 give 0x01020304, so
    // comparing two results as numbers compares the addresses in their natural order.
    v = (v << 8) | n;
  }
  *value = v;
  return true;
}

}  // namespace

// ---- THoldingsManager -----------------------------------------------------------------------------------------

TKelRecord THoldingsManager::FindHolding(TDovrManager* manager, const QString& firm, const QString& account,
                                         const QString& secCode)
{
  // No manager, a failed initialisation and a missing table all end in an empty record, so callers
  // test IsValid() and need no error handling of their own.
  if (!manager)
    return {};
  THoldingsTable holdings(manager);
  try {
    holdings.Initialize();
  } catch (const EKelError&) {
    return {};  // a market without holdings holds none
  }
  // Find takes the security before the account, the reverse of this function's own parameter
  // order.
  return holdings.HasTable() ? holdings.Find(firm, secCode, account) : TKelRecord();
}

void THoldingsManager::ShowHoldingLimit(TDovrManager* manager, const QString& firm, const QString& account,
                                        const QString& secCode, TfrmTransElemSetLimit* limit)
{
  // The frame is given the record even when no holding was found, so it hears of a miss as well as
  // of a hit.
  if (limit)
    limit->DisplayRow(FindHolding(manager, firm, account, secCode));
}

void THoldingsManager::SetHoldingAssetFilter(TfrmTransElemAsset* asset)
{
  if (!asset)
    return;
  // Works on a copy of the frame's present conditions, so those on other names stay in force and
  // ASSETTYPE alone is replaced.
  TKelParams p = asset->AssetParams();
  TKelParam& type = p.Put(QStringLiteral("ASSETTYPE"), QVariant());
  type.SetItems({QStringLiteral("C"), QStringLiteral("P"), QStringLiteral("G"), QStringLiteral("H"),
                 QStringLiteral("K"), QStringLiteral("L")});
  // With this relation the six types are the ones left out of the list. The reference points into
  // p, so items and relation must both be set before p is handed to SetAssetParams, which copies
  // it.
  type.SetRelation(prNE);
  asset->SetAssetParams(p);
}

void ShowBankaccFCLimitParams(TDovrManager* manager, const QString& firm, const QString& bankAcc, const QString& asset,
                              TfrmTransElemSetLimit* limit)
{
  // Unlike ShowHoldingLimit, a failed initialisation or a missing table leaves the limit frame as
  // it was; DisplayRow is reached when there is a table to search.
  if (!manager || !limit)
    return;
  TBankaccFCLimitsTable limits(manager);
  try {
    limits.Initialize();
  } catch (const EKelError&) {
    return;
  }
  if (limits.HasTable())
    limit->DisplayRow(limits.Find(firm, bankAcc, asset));
}

// ---- Settlement-account limits --------------------------------------------------------------------------------

TdlgTransSetBankaccFCLimit::TdlgTransSetBankaccFCLimit(QObject* owner, bool external)
    : TdlgBaseTE(owner), fExternal(external)
{
  // Captioned as the actions that open it.
  setWindowTitle(Translator().Expand(external ? QStringLiteral("Change External ${Bankacc} Account Limit")
                                              : QStringLiteral("Change Internal ${Bankacc} Account Limit")));
}

void TdlgTransSetBankaccFCLimit::FormCreate()
{
  // The external variant turns off closing on success; the internal one keeps the base behaviour.
  if (fExternal)
    SetCloseOnSuccess(false);
  SetTransactionName(DefaultTransName());
  frmBankAcc = AddFrame<TfrmTransElemBankAcc>();
  frmAsset = AddFrame<TfrmTransElemAsset>().Then([](TfrmTransElemAsset* f) {
    TKelParams p;
    TKelParam& type = p.Put(QStringLiteral("ASSETTYPE"), QVariant());
    type.SetItems({QStringLiteral("C"), QStringLiteral("P")});
    f->SetAssetParams(p);
  });
  Limit = AddFrame<TfrmTransElemSetLimit>().Name(QStringLiteral("Limit")).Then([this](TfrmTransElemSetLimit* f) {
    f->SetExternalLimit(fExternal);
    // Number 1 stands for the external limit and 2 for the internal one, in these flag names as in
    // the suffixes of the two derived dialogs.
    f->SetSetFlagName(fExternal ? QStringLiteral("LIMIT1SET") : QStringLiteral("LIMIT2SET"));
    f->Limit()->setText(QStringLiteral("Internal limit:"));
    f->edExtLimit()->SetPrecision(2);
    f->edLimit()->SetPrecision(2);
  });
}

void TdlgTransSetBankaccFCLimit::FrameChanged(TfrmBaseTransElem* frame, QWidget* control)
{
  TdlgBaseTE::FrameChanged(frame, control);
  // While values are being restored the lookup is skipped, so the table's limits do not replace
  // the restored ones. Changes in the limit frame itself are ignored too; otherwise typing a limit
  // would fetch the old one back over it.
  if (Restoring() || (frame != frmBankAcc && frame != frmAsset))
    return;
  // The firm is read from the selected account's own row, so the search key is firm, account and
  // asset together, and choosing another account may change the firm as well.
  ShowBankaccFCLimitParams(DovrManager(), frmBankAcc->CurrentFirmID(), frmBankAcc->BankAccID(), frmAsset->AssetID(),
                           Limit);
}

// One filled limit is enough: a blank internal limit beside an external 100 passes. Without a
// limit frame the base check alone decides.
bool TdlgTransSetBankaccFCLimit::InputAccepted() const
{
  if (!TdlgBaseTE::InputAccepted())
    return false;
  // An account and an asset without any limit shown or typed: no limit in force and none asked for.
  return !Limit || !Limit->edLimit()->text().trimmed().isEmpty() || !Limit->edExtLimit()->text().trimmed().isEmpty();
}

TdlgTransSetBankaccFCLimit1::TdlgTransSetBankaccFCLimit1(QObject* owner) : TdlgTransSetBankaccFCLimit(owner, true)
{
  setObjectName(QStringLiteral("dlgTransSetBankaccFCLimit1"));
}

TdlgTransSetBankaccFCLimit2::TdlgTransSetBankaccFCLimit2(QObject* owner) : TdlgTransSetBankaccFCLimit(owner, false)
{
  setObjectName(QStringLiteral("dlgTransSetBankaccFCLimit2"));
}

// ---- Short-selling limits -------------------------------------------------------------------------------------

TdlgTransSetHoldFCLimit::TdlgTransSetHoldFCLimit(QObject* owner, bool external) : TdlgBaseTE(owner), fExternal(external)
{
  setWindowTitle(external ? QStringLiteral("Change External Short Selling Limit")
                          : QStringLiteral("Change Internal Short Selling Limit"));
}

void TdlgTransSetHoldFCLimit::FormCreate()
{
  if (fExternal)
    SetCloseOnSuccess(false);
  SetTransactionName(DefaultTransName());
  // A change of account or security finds its holding row.
  EnsureLoaded(DovrManager(), {QStringLiteral("ACCOUNT_BALANCE")});
  frmTrdAcc = AddFrame<TfrmTransElemFirmTrdAcc>().Then([this](TfrmTransElemFirmTrdAcc* f) {
    // The internal limit is the manager's own clearing firm's.
    if (!fExternal && DovrManager())
      f->SetClearingFirmID(DovrManager()->GetFirmID());
  });
  frmAsset = AddFrame<TfrmTransElemAsset>().Then([](TfrmTransElemAsset* f) {
    // The frame reads and writes its key under its parameter name, so renaming it makes the chosen
    // asset travel as the security code.
    f->SetParamName(kSecCode);
    f->Asset()->setText(QStringLiteral("Security:"));
    THoldingsManager::SetHoldingAssetFilter(f);
  });
  frmLimit = AddFrame<TfrmTransElemSetLimit>().Then([this](TfrmTransElemSetLimit* f) {
    f->SetExternalLimit(fExternal);
    f->SetSetFlagName(fExternal ? QStringLiteral("LIMIT1SET") : QStringLiteral("LIMIT2SET"));
    f->ShowAllowBreach(false);
    f->ExtLimit()->setText(QStringLiteral("CC's uncovered sell limit:"));
    f->Limit()->setText(QStringLiteral("User's uncovered sell limit:"));
    // Sixteen characters of a whole amount with its point and cents: bounded by digits, never cut.
    for (TVexalNumberEdit* e : {f->edLimit(), f->edExtLimit()})
      e->SetMaxDigits(15);
  });
}

void TdlgTransSetHoldFCLimit::DisplayParams(const TKelParams& params)
{
  // The frames must be filled before the focus moves, and the frame is tested for null because the
  // editor is asked of it.
  TdlgBaseTE::DisplayParams(params);
  // The limit this dialog sets is what the user came to change.
  if (TVexalNumberEdit* e = frmLimit ? frmLimit->Editor() : nullptr)
    e->setFocus();
}

void TdlgTransSetHoldFCLimit::FrameChanged(TfrmBaseTransElem* frame, QWidget* control)
{
  TdlgBaseTE::FrameChanged(frame, control);
  if (Restoring() || (frame != frmTrdAcc && frame != frmAsset))
    return;
  // Firm and account both come from the account frame. A pair without a holding still reaches the
  // limit frame, as an empty record.
  THoldingsManager::ShowHoldingLimit(DovrManager(), frmTrdAcc->FirmID(), frmTrdAcc->TrdAccID(), frmAsset->AssetID(),
                                     frmLimit);
}

TdlgTransSetHoldFCLimit1::TdlgTransSetHoldFCLimit1(QObject* owner) : TdlgTransSetHoldFCLimit(owner, true)
{
  setObjectName(QStringLiteral("dlgTransSetHoldFCLimit1"));
}

TdlgTransSetHoldFCLimit2::TdlgTransSetHoldFCLimit2(QObject* owner) : TdlgTransSetHoldFCLimit(owner, false)
{
  setObjectName(QStringLiteral("dlgTransSetHoldFCLimit2"));
}

// ---- Sell limit by securities ---------------------------------------------------------------------------------

TdlgTransSetHoldLimits::TdlgTransSetHoldLimits(QObject* owner) : TdlgBaseTE(owner)
{
  setObjectName(QStringLiteral("dlgTransSetHoldLimits"));
  setWindowTitle(QStringLiteral("Change External Limit by Securities"));
}

void TdlgTransSetHoldLimits::FormCreate()
{
  // The administrator's dialog does not close on success, and its account frame is not given a
  // clearing firm; for other users the frame gets the manager's own firm.
  const bool admin = IsAdministrator();
  if (admin)
    SetCloseOnSuccess(false);
  SetTransactionName(DefaultTransName());
  // A change of account or security finds its holding row.
  EnsureLoaded(DovrManager(), {QStringLiteral("ACCOUNT_BALANCE")});
  frmTrdAcc = AddFrame<TfrmTransElemFirmTrdAcc>().Then([this, admin](TfrmTransElemFirmTrdAcc* f) {
    if (!admin && DovrManager())
      f->SetClearingFirmID(DovrManager()->GetFirmID());
  });
  frmAsset = AddFrame<TfrmTransElemAsset>().Then([](TfrmTransElemAsset* f) {
    f->SetParamName(kSecCode);
    f->Asset()->setText(QStringLiteral("Security:"));
    THoldingsManager::SetHoldingAssetFilter(f);
  });
  // Whole numbers without decimals, in step with GatherParams, which reads the value with
  // AsInteger.
  edLimit = SignedEdit("edLimit", nefInteger, 0);
  Check = Box("Check", QStringLiteral("Check"));
  SoftLimit = Box("SoftLimit", QStringLiteral("Set limit that will not exceed the planned balance"));
  AllowBreach = Box("AllowBreach", QStringLiteral("Planned remaining balance may break the limit"));
  // The signal is clicked rather than toggled because setChecked() in ShowSwitches does not emit
  // clicked. The flag therefore records the user's own choice and not the filling of the boxes by
  // code.
  for (QCheckBox* b : {SoftLimit, AllowBreach})
    connect(b, &QCheckBox::clicked, this, [this] { fSwitchesShown = true; });
  auto* label = new QLabel(QStringLiteral("Sell limit:"));
  label->setObjectName(QStringLiteral("Limit"));
  label->setBuddy(edLimit);
  Row(this, fFrameLayout, label, {edLimit, Check});
  fFrameLayout->addWidget(SoftLimit);
  fFrameLayout->addWidget(AllowBreach);
}

void TdlgTransSetHoldLimits::DisplayParams(const TKelParams& params)
{
  TdlgBaseTE::DisplayParams(params);
  // The base call above has filled the account and security frames, which ShowSwitches reads a few
  // lines below to find the holding.
  InitNumberEdit(edLimit, ParamOrNull(params, fLimitName));
  // The box follows the number: it is ticked when the parameters brought a valid limit and cleared
  // when the edit is blank.
  Check->setChecked(edLimit->Valid() && !edLimit->text().isEmpty());
  // The switches are the holding's: a save keeps them unless changed.
  fSwitchesShown = ShowSwitches();
}

// Sets both switches from the holding and tells whether there was one. Without a holding both are
// cleared and the answer is false, which lets InitiateAction try again later.
bool TdlgTransSetHoldLimits::ShowSwitches()
{
  const TKelRecord h =
      THoldingsManager::FindHolding(DovrManager(), frmTrdAcc->FirmID(), frmTrdAcc->TrdAccID(), frmAsset->AssetID());
  SoftLimit->setChecked(h.IsValid() && h.AsString(QStringLiteral("SOFTLIMITSELL")).startsWith(QLatin1Char('Y')));
  AllowBreach->setChecked(h.IsValid() && h.AsString(QStringLiteral("ALLOWBREACHSELL")).startsWith(QLatin1Char('Y')));
  return h.IsValid();
}

void TdlgTransSetHoldLimits::InitiateAction()
{
  TdlgBaseTE::InitiateAction();
  // A holding may arrive after the dialog has been filled, so the lookup is repeated here until
  // one is found. It stops as soon as the user clicks a switch or changes the account or security,
  // so a late row cannot undo that choice.
  if (!fSwitchesShown)
    fSwitchesShown = ShowSwitches();
}

void TdlgTransSetHoldLimits::FrameChanged(TfrmBaseTransElem* frame, QWidget* control)
{
  TdlgBaseTE::FrameChanged(frame, control);
  if (Restoring() || (frame != frmTrdAcc && frame != frmAsset))
    return;
  const TKelRecord h =
      THoldingsManager::FindHolding(DovrManager(), frmTrdAcc->FirmID(), frmTrdAcc->TrdAccID(), frmAsset->AssetID());
  // An account and security without a holding pass an invalid variant, so the limit of the
  // previous choice is not carried over to the new one.
  InitNumberEdit(edLimit, h.IsValid() ? h.Value(QStringLiteral("LIMITSELL")) : QVariant());
  Check->setChecked(h.IsValid() && edLimit->Valid() && !edLimit->text().isEmpty());
  ShowSwitches();
  // The user's choice now: a holding arriving later changes nothing.
  fSwitchesShown = true;
}

bool TdlgTransSetHoldLimits::InputAccepted() const
{
  const bool empty = edLimit->text().trimmed().isEmpty();
  const bool number = !empty && edLimit->Valid();
  // A ticked box demands a number, while an unticked one also allows a blank edit. Blank is
  // refused when ticked and accepted when not, 100 is accepted either way, and an invalid number
  // is refused either way.
  return TdlgBaseTE::InputAccepted() && (Check->isChecked() ? number : empty || number);
}

void TdlgTransSetHoldLimits::GatherParams(TKelParams& params)
{
  TdlgBaseTE::GatherParams(params);
  // Without a usable number the parameter is deleted rather than left alone, so a limit already in
  // params does not go out beside the new flags.
  if (edLimit->Valid() && !edLimit->text().trimmed().isEmpty())
    params.Put(fLimitName, edLimit->AsInteger());
  else
    params.Delete(fLimitName);
  params.Put(QStringLiteral("LIMITSELLSET"), YesNo(Check->isChecked()));
  params.Put(QStringLiteral("SOFTLIMITSELL"), YesNo(SoftLimit->isChecked()));
  params.Put(QStringLiteral("ALLOWBREACHSELL"), YesNo(AllowBreach->isChecked()));
}

// ---- Firm limits by money -------------------------------------------------------------------------------------

TdlgTransOprLoadPosn::TdlgTransOprLoadPosn(QObject* owner) : TdlgBaseTE(owner)
{
  setObjectName(QStringLiteral("dlgTransOprLoadPosn"));
  setWindowTitle(QStringLiteral("Set Firm Limits by Money"));
}

void TdlgTransOprLoadPosn::FormCreate()
{
  // In packet mode the firm is chosen in a frame; otherwise it is fixed by the row and shown in a
  // read-only edit.
  const bool packet = DialogMode() == dmPacket;
  SetTransactionName(DefaultTransName());
  fFirmLabel = new QLabel(QStringLiteral("Firm:"));
  fFirmLabel->setObjectName(QStringLiteral("Firm"));
  edFirm = new QLineEdit;
  edFirm->setObjectName(QStringLiteral("edFirm"));
  edFirm->setReadOnly(true);
  QFont bold = edFirm->font();
  bold.setBold(true);
  edFirm->setFont(bold);
  QWidget* firmRow = Row(this, fFrameLayout, fFirmLabel, {edFirm});
  // The row is built in both modes and merely hidden for a packet, so edFirm exists either way,
  // while frmFirm is added for a packet alone.
  firmRow->setVisible(!packet);
  frmFirm = AddFrame<TfrmTransElemFirm>().If(packet);
  frmBankAccId = AddFrame<TfrmTransElemBankAccId>();
  edExtLimit = SignedEdit("edExtLimit", nefFixed, 2);
  edUpperLimit = SignedEdit("edUpperLimit", nefFixed, 2);
  CheckExtLimit = Box("CheckExtLimit", QStringLiteral("Check"));
  CheckUpperLimit = Box("CheckUpperLimit", QStringLiteral("Check"));
  AllowBreach = Box("AllowBreach", QStringLiteral("The planned positions can break limits"));
  auto* ext = new QLabel(QStringLiteral("External limit:"));
  ext->setObjectName(QStringLiteral("ExtLimit"));
  auto* upper = new QLabel(QStringLiteral("Upper limit:"));
  upper->setObjectName(QStringLiteral("UpperLimit"));
  Row(this, fFrameLayout, ext, {edExtLimit, CheckExtLimit});
  Row(this, fFrameLayout, upper, {edUpperLimit, CheckUpperLimit});
  fFrameLayout->addWidget(AllowBreach);
  SetCloseOnSuccess(false);
  setFocusProxy(edExtLimit);
}

QString TdlgTransOprLoadPosn::ConfirmPrompt() const { return TranslateConst(QStringLiteral("ConfirmOprLoadPosn")); }

QString TdlgTransSetFirmLimitExternal::ConfirmPrompt() const
{
  // The prompt written for this dialog is used while Confirmation() is empty; otherwise the base
  // dialog builds the question.
  return Confirmation().isEmpty() ? TranslateConst(QStringLiteral("ConfirmSetFirmLimitExternal"))
                                  : TdlgBaseTE::ConfirmPrompt();
}

void TdlgTransOprLoadPosn::DisplayParams(const TKelParams& params)
{
  TdlgBaseTE::DisplayParams(params);
  // CURRCODE and TAG have no control here, so they are kept aside for GatherParams to merge back.
  // Clearing first keeps the values of a row shown earlier from going out with this one.
  fPosition.Clear();
  for (const char* p : {"CURRCODE", "TAG"})
    if (params.Exists(QLatin1String(p)))
      fPosition.Put(QLatin1String(p), params.Get(QLatin1String(p)));
  if (DialogMode() != dmPacket) {
    // The id is kept apart from the text shown, which may be the firm's name; GatherParams sends
    // the id, and the account frame is given it as well.
    fFirmId = params.AsString(kFirmId);
    edFirm->setText(FirmShown(fFirmId));
    frmBankAccId->SetFirmID(fFirmId);
  }
  InitNumberEdit(edExtLimit, ParamOrNull(params, QStringLiteral("LIMIT1")));
  InitNumberEdit(edUpperLimit, ParamOrNull(params, QStringLiteral("UPPERLIMIT")));
  CheckExtLimit->setChecked(IsYes(params, QStringLiteral("LIMIT1SET")));
  CheckUpperLimit->setChecked(IsYes(params, QStringLiteral("UPPERLIMITSET")));
  AllowBreach->setChecked(params.AsString(QStringLiteral("ALLOWBREACH")) == QLatin1String("Y"));
  edExtLimit->setFocus();
}

// Turns a firm id into its name when the profile asks for names. The id itself comes back when
// there is no store, no FIRMS table, no name column, no matching row or a blank name.
QString TdlgTransOprLoadPosn::FirmShown(const QString& firm) const
{
  if (!ProfileFirmsByName() || !Store())
    return firm;
  const TKelTable* firms = Store()->FindTable(QStringLiteral("FIRMS"));
  if (!firms || firms->ColumnIndex(QStringLiteral("FIRMNAME")) < 0)
    return firm;
  QString name;
  firms->ForEachRow([&](const TKelRecord& r) {
    // The loop runs on after a match, so the test for an empty name is what makes the first
    // non-blank one win.
    if (name.isEmpty() && r.AsString(kFirmId) == firm)
      name = r.AsString(QStringLiteral("FIRMNAME"));
  });
  return name.isEmpty() ? firm : name;
}

bool TdlgTransOprLoadPosn::InputAccepted() const
{
  // Both edits must be valid, whether or not their boxes are ticked.
  return TdlgBaseTE::InputAccepted() && edExtLimit->Valid() && edUpperLimit->Valid();
}

void TdlgTransOprLoadPosn::GatherParams(TKelParams& params)
{
  // Outside packet mode there is no firm frame to supply the id, so the one saved by DisplayParams
  // is put in here.
  if (DialogMode() != dmPacket)
    params.Put(kFirmId, fFirmId);
  TdlgBaseTE::GatherParams(params);
  params.Merge(fPosition);
  // Each limit goes out together with its SET flag, even when its box is not ticked.
  params.Put(QStringLiteral("LIMIT1"), edExtLimit->Value());
  params.Put(QStringLiteral("LIMIT1SET"), YesNo(CheckExtLimit->isChecked()));
  params.Put(QStringLiteral("UPPERLIMIT"), edUpperLimit->Value());
  params.Put(QStringLiteral("UPPERLIMITSET"), YesNo(CheckUpperLimit->isChecked()));
  params.Put(QStringLiteral("ALLOWBREACH"), YesNo(AllowBreach->isChecked()));
}

// ---- External firm limit --------------------------------------------------------------------------------------

TdlgTransSetFirmLimitExternal::TdlgTransSetFirmLimitExternal(QObject* owner) : TdlgBaseTE(owner)
{
  setObjectName(QStringLiteral("dlgTransSetFirmLimitExternal"));
  setWindowTitle(QStringLiteral("Change Firm Limit"));
}

void TdlgTransSetFirmLimitExternal::FormCreate()
{
  SetTransactionName(DefaultTransName());
  SetCloseOnSuccess(false);
  // The three fields name the row to change. They are required yet read-only, so their values have
  // to come with the parameters the dialog is opened on.
  for (const auto& [param, caption] : {std::pair{"FIRMID", "Firm:"}, std::pair{"BANKACCID", "Settlement account:"},
                                       std::pair{"CURRCODE", "Currency:"}})
    AddEdit(QLatin1String(param), QLatin1String(caption)).Required().Then([](TfrmTransElemEdit* f) {
      f->Editor()->setReadOnly(true);
    });
  frmLimit = AddFrame<TfrmTransElemSetLimit>().Then([](TfrmTransElemSetLimit* f) {
    f->SetExternalLimit(true);
    f->SetSetFlagName(QStringLiteral("LIMIT1SET"));
    f->ShowAllowBreach(false);
    f->Limit()->setText(QStringLiteral("Internal limit:"));
  });
}

void TdlgTransSetFirmLimitExternal::DisplayParams(const TKelParams& params)
{
  TdlgBaseTE::DisplayParams(params);
  // TAG is carried through unseen: it is taken here and merged in again by GatherParams, and
  // clearing first drops the tag of an earlier row.
  fPosition.Clear();
  if (params.Exists(QStringLiteral("TAG")))
    fPosition.Put(QStringLiteral("TAG"), params.Get(QStringLiteral("TAG")));
}

void TdlgTransSetFirmLimitExternal::GatherParams(TKelParams& params)
{
  // The base call has to come first, because the LIMIT1 renamed below is looked for among the
  // gathered parameters.
  TdlgBaseTE::GatherParams(params);
  params.Merge(fPosition);
  // The trading system takes the external limit as LIMIT.
  if (params.Exists(QStringLiteral("LIMIT1"))) {
    // Copied before it is deleted, so a LIMIT1 of 500 goes out as LIMIT 500 with no LIMIT1 left
    // beside it.
    params.Put(QStringLiteral("LIMIT"), params.Get(QStringLiteral("LIMIT1")));
    params.Delete(QStringLiteral("LIMIT1"));
  }
}

TdlgTransSetFirmLimitInternal::TdlgTransSetFirmLimitInternal(QObject* owner) : TdlgBaseTE(owner)
{
  setWindowTitle(QStringLiteral("Set Internal Firm Limit"));
}

TdlgTransSetUserLimit::TdlgTransSetUserLimit(QObject* owner) : TdlgBaseTE(owner)
{
  setWindowTitle(QStringLiteral("Set User Cash Limit"));
}

// ---- Trading account order types ------------------------------------------------------------------------------

TdlgTrdAccOrderType::TdlgTrdAccOrderType(QObject* owner) : TdlgBaseTE(owner)
{
  setObjectName(QStringLiteral("dlgTrdAccOrderType"));
  setWindowTitle(QStringLiteral("Trading Account Order Types"));
}

void TdlgTrdAccOrderType::FormCreate()
{
  SetTransactionName(DefaultTransName());
  SetCloseOnSuccess(false);
  for (const QString& p : {kFirmId, kTrdAccId})
    AddEdit(p, p == kFirmId ? QStringLiteral("Firm:") : QStringLiteral("Trading account:"))
        .Required()
        .Then([](TfrmTransElemEdit* f) { f->Editor()->setReadOnly(true); });
  // The letters of the main window's order-type column, bit 0 the first.
  const char* const names[] = {"Buy orders (B)", "Sell orders (S)", "Withdrawals (W)"};
  // A box's position in this list is its bit in ORDERTYPE, for reading and for writing alike.
  // Reordering the captions would change what the stored masks mean, so a new type belongs at the
  // end.
  for (const char* n : names) {
    QCheckBox* b = Box("OrderType", QLatin1String(n));
    // Each its own name for the language resources: "OrderType1".."OrderType3".
    b->setObjectName(QStringLiteral("OrderType%1").arg(Types.size() + 1));
    fFrameLayout->addWidget(b);
    // Appended after the box has been named, so the size used in the name is still the old one and
    // the first box becomes "OrderType1".
    Types << b;
  }
}

void TdlgTrdAccOrderType::DisplayParams(const TKelParams& params)
{
  TdlgBaseTE::DisplayParams(params);
  // The mask arrives as decimal text: "5" is binary 101, which ticks the first and third boxes and
  // clears the second. Text that is not a number converts to 0 and clears all three.
  const int mask = params.AsString(QStringLiteral("ORDERTYPE")).toInt();
  for (int i = 0; i < Types.size(); ++i)
    Types[i]->setChecked((mask >> i) & 1);
}

void TdlgTrdAccOrderType::GatherParams(TKelParams& params)
{
  TdlgBaseTE::GatherParams(params);
  int mask = 0;
  // The reverse of DisplayParams: the second and third boxes give 2 | 4 = 6, sent as the text "6".
  for (int i = 0; i < Types.size(); ++i)
    if (Types[i]->isChecked())
      mask |= 1 << i;
  params.Put(QStringLiteral("ORDERTYPE"), QString::number(mask));
}

// ---- Network address ranges -----------------------------------------------------------------------------------

TdlgIpAddr::TdlgIpAddr(QObject* owner) : TdlgBaseTE(owner)
{
  setObjectName(QStringLiteral("dlgIpAddr"));
  setWindowTitle(QStringLiteral("Network Addresses"));
}

void TdlgIpAddr::FormCreate()
{
  SetTransactionName(DefaultTransName());
  SetCloseOnSuccess(false);
  // Loaded before the list is first filled, since FillRanges reads whatever rows the store holds
  // at that moment.
  EnsureLoaded(DovrManager(), {QStringLiteral("IPADDR")});
  lvRanges = new QTreeWidget(this);
  lvRanges->setObjectName(QStringLiteral("lvRanges"));
  lvRanges->setRootIsDecorated(false);
  lvRanges->setHeaderLabels({QStringLiteral("From"), QStringLiteral("To")});
  fFrameLayout->addWidget(lvRanges);
  edFrom = new QLineEdit;
  edFrom->setObjectName(QStringLiteral("edFrom"));
  edTo = new QLineEdit;
  edTo->setObjectName(QStringLiteral("edTo"));
  // Fifteen characters hold the longest dotted address: four parts of three digits and three dots.
  for (QLineEdit* e : {edFrom, edTo})
    e->setMaxLength(15);
  btnDelete = new QPushButton(QStringLiteral("&Delete"));
  btnDelete->setObjectName(QStringLiteral("btnDelete"));
  auto* range = new QLabel(QStringLiteral("Range:"));
  range->setObjectName(QStringLiteral("lblRange"));
  Row(this, fFrameLayout, range, {edFrom, new QLabel(QStringLiteral("-")), edTo});
  Row(this, fFrameLayout, nullptr, {btnDelete});
  connect(btnDelete, &QPushButton::clicked, this, [this] { DeleteSelected(); });
  connect(lvRanges, &QTreeWidget::itemSelectionChanged, this,
          [this] { btnDelete->setEnabled(!lvRanges->selectedItems().isEmpty()); });
  // Nothing is selected yet and no selection signal has been sent, so the starting state has to be
  // set by hand.
  btnDelete->setEnabled(false);
}

void TdlgIpAddr::DisplayParams(const TKelParams& params)
{
  TdlgBaseTE::DisplayParams(params);
  // A firm's ranges for a firm's row; a user's for a user's.
  fUserId = params.AsString(kUserId);
  // A user id takes precedence and leaves the firm id blank. An empty fUserId is what FillRanges,
  // GatherParams and DeleteSelected later take as the sign that the dialog is about a firm.
  fFirmId = fUserId.isEmpty() ? params.AsString(kFirmId) : QString();
  setWindowTitle(fUserId.isEmpty() ? Translator()
                                         .Text(QStringLiteral("IpAddr"), QStringLiteral("FirmCaption"),
                                               QStringLiteral("Network Addresses of Firm %1"))
                                         .arg(fFirmId)
                                   : Translator()
                                         .Text(QStringLiteral("IpAddr"), QStringLiteral("UserCaption"),
                                               QStringLiteral("Network Addresses of User %1"))
                                         .arg(fUserId));
  // Filled last, because the rows are picked by the ids set above.
  FillRanges();
}

void TdlgIpAddr::FillRanges()
{
  lvRanges->clear();
  TKelTable* t = Store() ? Store()->FindTable(QStringLiteral("IPADDR")) : nullptr;
  // A missing table is remembered as -1, which no real count equals, so InitiateAction fills the
  // list once the table appears, even if it is empty.
  fShownCount = t ? t->RecordCount() : -1;
  if (!t)
    return;
  const bool user = !fUserId.isEmpty();
  t->ForEachRow([&](const TKelRecord& r) {
    // A row that names a user is left out of the firm's list even when its firm matches, so a
    // firm's dialog shows the ranges set for the firm as a whole.
    const bool mine =
        user ? r.AsString(kUserId) == fUserId : r.AsString(kFirmId) == fFirmId && r.AsString(kUserId).isEmpty();
    // The tree given to the constructor owns the item, and clear() at the next refill deletes it.
    if (mine)
      new QTreeWidgetItem(lvRanges, {r.AsString(kFrom), r.AsString(kTo)});
  });
  // Column 0 is sorted as text, so a start beginning with 100 is listed before one beginning with
  // 20.
  lvRanges->sortItems(0, Qt::AscendingOrder);
}

void TdlgIpAddr::InitiateAction()
{
  TdlgBaseTE::InitiateAction();
  const TKelTable* t = Store() ? Store()->FindTable(QStringLiteral("IPADDR")) : nullptr;
  // Refilling clears the list and with it the selection, so it is done here just when the number
  // of rows differs from the one last shown.
  if (t && t->RecordCount() != fShownCount)
    FillRanges();
}

// Gives one "from-to" string for each row, in the order shown on screen.
QStringList TdlgIpAddr::Ranges() const
{
  QStringList out;
  for (int i = 0; i < lvRanges->topLevelItemCount(); ++i)
    out << lvRanges->topLevelItem(i)->text(0) + QLatin1Char('-') + lvRanges->topLevelItem(i)->text(1);
  return out;
}

bool TdlgIpAddr::InputAccepted() const
{
  quint32 a = 0, b = 0;
  // Both addresses are parsed before they are compared, as && works from left to right. The ends
  // may be equal, so a range of a single address is accepted, while a start above the end is
  // refused.
  return TdlgBaseTE::InputAccepted() && Ipv4(edFrom->text(), &a) && Ipv4(edTo->text(), &b) && a <= b;
}

void TdlgIpAddr::GatherParams(TKelParams& params)
{
  TdlgBaseTE::GatherParams(params);
  // One id goes out, the user's or the firm's, by the same test that chose the rows shown.
  if (fUserId.isEmpty())
    params.Put(kFirmId, fFirmId);
  else
    params.Put(kUserId, fUserId);
  // Trimmed as in Ipv4, so the text sent is the text that was checked.
  params.Put(kFrom, edFrom->text().trimmed());
  params.Put(kTo, edTo->text().trimmed());
}

void TdlgIpAddr::OnTransactionExecuted(QObject* sender, TVexalJob* job)
{
  TdlgBaseTE::OnTransactionExecuted(sender, job);
  // Waiting messages are handled before the refill, so the list is rebuilt with any table changes
  // they bring.
  DovrManager()->ProcessMessages(0);
  FillRanges();
}

// Removes the first selected range after a confirmation and returns whether the transaction
// succeeded. With nothing selected, or the question declined, it returns false and sends nothing.
bool TdlgIpAddr::DeleteSelected()
{
  const QList<QTreeWidgetItem*> selected = lvRanges->selectedItems();
  if (selected.isEmpty())
    return false;
  TKelParams p;
  if (fUserId.isEmpty())
    p.Put(kFirmId, fFirmId);
  else
    p.Put(kUserId, fUserId);
  // The range is named by its start and the id put in above; its end is not part of the request.
  p.Put(kFrom, selected.first()->text(0));
  if (!ConfirmTransaction(this, TranslateConst(QStringLiteral("ConfirmDelIpAddr")), QStringLiteral("OPR_DEL_IPADDR"),
                          &p, kConfirmForce))
    return false;
  const TVexalJobPtr job = SendAndWait(QStringLiteral("OPR_DEL_IPADDR"), p);
  // A null job counts as a failure, just like one that ran without success, and is passed to
  // ShowRefusal as null.
  const bool ok = job && job->Success();
  if (!ok)
    ShowRefusal(job.get());
  else
    ShowResultLine(QString(), false);
  // Done after a refusal too, so the list shows the table as it now stands whatever the outcome.
  DovrManager()->ProcessMessages(0);
  FillRanges();
  return ok;
}

// ---- Registration ---------------------------------------------------------------------------------------------

void RegisterLimitDialogs()
{
  // The bank account and short-selling dialogs are registered through their 1 and 2 subclasses,
  // whose constructors need just an owner; the bases they share also take the external flag.
  RegisterClassOnce<TdlgTransSetBankaccFCLimit1>();
  RegisterClassOnce<TdlgTransSetBankaccFCLimit2>();
  RegisterClassOnce<TdlgTransSetHoldFCLimit1>();
  RegisterClassOnce<TdlgTransSetHoldFCLimit2>();
  RegisterClassOnce<TdlgTransSetHoldLimits>();
  RegisterClassOnce<TdlgTransOprLoadPosn>();
  RegisterClassOnce<TdlgTransSetFirmLimitExternal>();
  RegisterClassOnce<TdlgTrdAccOrderType>();
  RegisterClassOnce<TdlgIpAddr>();
}

// Mirrors RegisterLimitDialogs line for line, so a dialog added there needs its counterpart here.
void UnregisterLimitDialogs()
{
  UnregisterClass<TdlgTransSetBankaccFCLimit1>();
  UnregisterClass<TdlgTransSetBankaccFCLimit2>();
  UnregisterClass<TdlgTransSetHoldFCLimit1>();
  UnregisterClass<TdlgTransSetHoldFCLimit2>();
  UnregisterClass<TdlgTransSetHoldLimits>();
  UnregisterClass<TdlgTransOprLoadPosn>();
  UnregisterClass<TdlgTransSetFirmLimitExternal>();
  UnregisterClass<TdlgTrdAccOrderType>();
  UnregisterClass<TdlgIpAddr>();
}
