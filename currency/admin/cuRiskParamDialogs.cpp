/*
 * Builds the dialogs that set or clear risk parameters and full-cover flags, and turns their input
 * into transactions. The first family picks an account and an asset, finds the matching parameter
 * row and shows its values; where it has a set box, that box picks the transaction. Its base class
 * owns the flow: a change of account or asset ends in UpdateControls, which calls the derived
 * DoUpdateControls under a re-entry guard. A derived FormCreate there calls the base before adding
 * its own controls, so refresh code must cope with missing ones. The second family sends one check
 * box as yes or no.
 */
#include "cuRiskParamDialogs.h"
#include "krQorConsts.h"

#include "cuAdminDialogs.h"
#include "cuAdminFrames.h"
#include "krAccessManager.h"
#include "krActions.h"
#include "krClassRegistry.h"
#include "krDovrManager.h"
#include "krTableLoads.h"
#include "krTransElemLimit.h"
#include "krTransElemSec.h"
#include "krTranslator.h"
#include "qwFixed.h"
#include "qwLookup.h"
#include "qwNumberEdit.h"
#include "qwVariant.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include <algorithm>

namespace {

const QString kAsset = QStringLiteral("ASSET");

// Takes "Y" as well as "Yes"; a cleared value or a small "y" counts as no.
bool StartsWithYes(const QVariant& v) { return !VarIsClear(v) && VarToStr(v).startsWith(QLatin1Char('Y')); }

// A number edit of fixed decimals (0: whole numbers).
TVexalNumberEdit* NumberEdit(QWidget* parent, const char* name, int precision, int maxLength)
{
  auto* e = new TVexalNumberEdit(parent);
  e->setObjectName(QLatin1String(name));
  e->SetFormat(precision > 0 ? nefFixed : nefInteger);
  e->SetPrecision(precision);
  // The step matches the last decimal: 0.001 for three decimals, 0.01 for any other fractional
  // precision. Whole-number edits keep their default step.
  if (precision > 0)
    e->SetIncrement(TFixed::FromString(precision == 3 ? QStringLiteral("0.001") : QStringLiteral("0.01")));
  e->SetMaxDigits(maxLength);
  return e;
}

// Sets a flag for its lifetime, cleared again however the scope is left.
struct TFlagOn
{
  // The flag is cleared at the end, not put back to its former value, so two of these must not be
  // nested on one flag. UpdateControls tests the flag first for that reason.
  explicit TFlagOn(bool& f) : flag(f) { flag = true; }
  ~TFlagOn() { flag = false; }
  TFlagOn(const TFlagOn&) = delete;
  TFlagOn& operator=(const TFlagOn&) = delete;
  bool& flag;
};

// False for a missing edit, for blanks and for text the edit itself rejects, so callers can test
// it before they read the value.
bool HasNumber(const TVexalNumberEdit* e) { return e && !e->text().trimmed().isEmpty() && e->Valid(); }

QString AssetType(const TKelRecord& asset) { return asset.AsString(QStringLiteral("ASSETTYPE")); }

// Groups of assets ('K', 'L') carry the spread discounts; the others the collateral parameters.
bool GroupAsset(const TKelRecord& asset)
{
  // The two kinds of dialog use this test in opposite senses, so an asset is offered for the
  // collateral parameters or for the spread discount, not for both.
  const QString t = AssetType(asset);
  return t == QLatin1String("K") || t == QLatin1String("L");
}

}  // namespace

// ---- TdlgTransBaseSetRm ---------------------------------------------------------------------------------------

TdlgTransBaseSetRm::TdlgTransBaseSetRm(QObject* owner) : TdlgBaseTE(owner) {}

// The lookup is made in FormCreate, so it may be missing when the dialog goes earlier.
TdlgTransBaseSetRm::~TdlgTransBaseSetRm()
{
  if (lcAsset)
    FreeKelLookup(lcAsset);
}

// Has the table loaded before it is looked up. The result is null when there is no store or the
// store lacks the table; FindParamRow accepts that and finds no row.
TKelTable* TdlgTransBaseSetRm::ParamTable(const char* name) const
{
  EnsureLoaded(DovrManager(), {QLatin1String(name)});
  return Store() ? Store()->FindTable(QLatin1String(name)) : nullptr;
}

void TdlgTransBaseSetRm::FormCreate()
{
  // Settled before the frame is added, because the frame's clearing firm and the account filter of
  // a derived dialog depend on it.
  fAdminMode = AccessManager().MemberOf(QStringLiteral("Admins"));
  SetCloseOnSuccess(false);
  SetTransactionName(DefaultTransName());
  frmTrdAcc = AddFrame<TfrmTransElemFirmTrdAcc>().Then([this](TfrmTransElemFirmTrdAcc* f) {
    f->ShowFirm(true);
    f->SetAccountFields(QStringLiteral("TRDACCID;DESCRIPTION;BANKACCID"));
    // The filter is reached through a virtual call, so a derived dialog narrows the list by
    // overriding FilterAccounts alone. The asset list below works the same way.
    f->SetAccountsCondition([this](const TKelRecord& r) { return FilterAccounts(r); });
    // A manager works on the own firm's accounts and those it clears.
    if (!fAdminMode && DovrManager())
      f->SetClearingFirmID(DovrManager()->GetFirmID());
  });
  auto* box = new QWidget(this);
  auto* form = new QFormLayout(box);
  form->setContentsMargins(0, 0, 0, 0);
  lcAsset = new TKelLookupCombo(box);
  lcAsset->setObjectName(QStringLiteral("lcAsset"));
  lcAsset->SetKeyField(kAsset);
  edBankAcc = new QLineEdit(box);
  edBankAcc->setObjectName(QStringLiteral("edBankAcc"));
  edBankAcc->setReadOnly(true);
  form->addRow(QStringLiteral("Asset:"), lcAsset);
  form->addRow(Translator().Expand(QStringLiteral("${Bankacc} account:")), edBankAcc);
  fFrameLayout->addWidget(box);
  TKelTable* assets = ParamTable("RISK_ASSETS");
  // The general asset table stands in when the risk one is not available.
  if (!assets)
    assets = ParamTable("ASSETS");
  if (assets) {
    // With a short name column the list shows and sorts by it; the key stays ASSET either way, so
    // the transaction is not affected.
    const bool shortName = assets->ColumnIndex(QStringLiteral("SHORTNAME")) >= 0;
    lcAsset->SetListFields(shortName ? QStringLiteral("SHORTNAME;ASSET") : kAsset);
    lcAsset->SetListSource(new TKelView(assets, shortName ? QStringLiteral("SHORTNAME") : kAsset,
                                        [this](const TKelRecord& r) { return FilterAssets(r); }),
                           true);
  }
  // The asset is half of what selects a parameter row; the other half, the account, arrives
  // through FrameChanged.
  connect(lcAsset, &TKelLookupCombo::KeyChanged, this, [this] { UpdateControls(); });
}

bool TdlgTransBaseSetRm::FilterAccounts(const TKelRecord& account) const
{
  // An account that settles nowhere carries no risk parameter.
  return !VarIsClear(account.Value(kBankAccId)) && !account.AsString(kBankAccId).isEmpty();
}

bool TdlgTransBaseSetRm::FilterAssets(const TKelRecord&) const { return true; }

// Fills the form from the opening parameters, with the own firm as default when none is given. The
// asset is set after the base has shown its part, and the closing UpdateControls then reads the
// row for the complete choice.
void TdlgTransBaseSetRm::DisplayParams(const TKelParams& params)
{
  TKelParams p = params;
  if (!p.Exists(kFirmId) && DovrManager())
    p.Put(kFirmId, DovrManager()->GetFirmID());
  TdlgBaseTE::DisplayParams(p);
  if (p.Exists(kAsset))
    lcAsset->SetKeyValue(p.Get(kAsset));
  // The bank account is not taken from the parameters but from the chosen account's row, and is
  // blank when no account is chosen.
  edBankAcc->setText(AccountRow().IsValid() ? AccountRow().AsString(kBankAccId) : QString());
  UpdateControls();
}

void TdlgTransBaseSetRm::GatherParams(TKelParams& params)
{
  TdlgBaseTE::GatherParams(params);
  // With no bank account shown, whatever the base gathered is left as it is.
  if (!edBankAcc->text().isEmpty())
    params.Put(kBankAccId, edBankAcc->text());
  params.Put(kAsset, lcAsset->KeyValue());
}

// Text in the asset box is not enough; it must stand on a row of the list.
bool TdlgTransBaseSetRm::InputAccepted() const { return TdlgBaseTE::InputAccepted() && lcAsset->HasCurrent(); }

void TdlgTransBaseSetRm::FrameChanged(TfrmBaseTransElem* frame, QWidget* control)
{
  TdlgBaseTE::FrameChanged(frame, control);
  if (frame != frmTrdAcc)
    return;
  // The bank account is brought up to date before the refresh, so the form shows the account and
  // its values together.
  edBankAcc->setText(AccountRow().IsValid() ? AccountRow().AsString(kBankAccId) : QString());
  UpdateControls();
}

// Filling the controls can raise change signals that lead back here; such a nested call returns at
// once and the outer one finishes the work.
void TdlgTransBaseSetRm::UpdateControls()
{
  if (fUpdating)
    return;
  const TFlagOn updating(fUpdating);
  DoUpdateControls();
}

// Used when the user has just ticked the set box. A plain refresh would let the stored row decide
// the box and could take the tick away again; here the tick stays and only the values are read.
void TdlgTransBaseSetRm::RefreshKeepingBox()
{
  const TFlagOn keep(fKeepBox);
  UpdateControls();
}

// Gives an invalid record when there is no frame or no choice, so callers test IsValid before they
// rely on it.
TKelRecord TdlgTransBaseSetRm::FirmRow() const
{
  return frmTrdAcc ? frmTrdAcc->lcFirm()->CurrentRecord() : TKelRecord();
}

TKelRecord TdlgTransBaseSetRm::AccountRow() const
{
  return frmTrdAcc ? frmTrdAcc->lcTrdAcc()->CurrentRecord() : TKelRecord();
}

TKelRecord TdlgTransBaseSetRm::AssetRow() const { return lcAsset ? lcAsset->CurrentRecord() : TKelRecord(); }

// Finds the parameter row for the chosen firm, bank account and asset, trying two levels of
// account. A num of 0 or less accepts any NUM, while 2 accepts only rows with NUM 2. The result is
// invalid if the table is missing, the choice is incomplete or nothing matches.
TKelRecord TdlgTransBaseSetRm::FindParamRow(const TKelTable* table, int num, bool accountLevelOnly) const
{
  if (!table || !Chosen())
    return {};
  const QString firm = FirmRow().AsString(kFirmId), bank = AccountRow().AsString(kBankAccId),
                asset = AssetRow().AsString(kAsset);
  auto find = [&](const QString& account) {
    TKelRecord found;
    table->ForEachRow([&](const TKelRecord& r) {
      // The first match is kept; the validity test makes the remaining rows fall through.
      if (!found.IsValid() && r.AsString(kFirmId) == firm && r.AsString(kAccount) == account &&
          r.AsString(kBankAccId) == bank && r.AsString(kAsset) == asset &&
          (num <= 0 || r.Value(QStringLiteral("NUM")).toInt() == num))
        found = r;
    });
    return found;
  };
  // A row with an empty account field covers the whole bank account and goes before the row of the
  // single trading account. accountLevelOnly skips this step and looks for the single account
  // alone.
  if (!accountLevelOnly)
    if (const TKelRecord whole = find(QString()); whole.IsValid())
      return whole;
  return find(AccountRow().AsString(kTrdAccId));
}

QString TdlgTransBaseSetRm::ConfirmPrompt() const
{
  // The opening action's "clear half|set half"; the dialog's choice picks one.
  if (Confirmation().isEmpty())
    return TdlgBaseTE::ConfirmPrompt();
  const QStringList halves = Confirmation().split(QLatin1Char('|'));
  // For "Clear it?|Set it?" a ticked box gives index 1 and so "Set it?". If the text has no second
  // half, the prompt for setting is empty.
  const int i = Setting() ? 1 : 0;
  return i < halves.size() ? ExpandConfirmation(halves[i], InitialParams()) : QString();
}

// ---- TdlgTransSetRmPriceRange ---------------------------------------------------------------------------------

TdlgTransSetRmPriceRange::TdlgTransSetRmPriceRange(QObject* owner) : TdlgTransBaseSetRm(owner)
{
  setObjectName(QStringLiteral("dlgTransSetRmPriceRange"));
  setWindowTitle(QStringLiteral("Set Individual Risk-parameters"));
}

void TdlgTransSetRmPriceRange::FormCreate()
{
  TdlgTransBaseSetRm::FormCreate();
  auto* box = new QWidget(this);
  auto* form = new QFormLayout(box);
  form->setContentsMargins(0, 0, 0, 0);
  neKTOD = NumberEdit(box, "neKTOD", 2, 16);
  // Today's coefficient is for information only; it is never gathered, and only tomorrow's can be
  // typed.
  neKTOD->setReadOnly(true);
  neKTOD->SetOptions(neoNoSpin | neoHiddenSpin);
  neKTOM = NumberEdit(box, "neKTOM", 2, 16);
  form->addRow(QStringLiteral("K, today:"), neKTOD);
  form->addRow(QStringLiteral("K, tomorrow:"), neKTOM);
  fFrameLayout->addWidget(box);
}

QString TdlgTransSetRmPriceRange::ConfirmPrompt() const
{
  // One text, whatever the choice.
  return TdlgBaseTE::ConfirmPrompt();
}

bool TdlgTransSetRmPriceRange::FilterAccounts(const TKelRecord& account) const
{
  if (!TdlgTransBaseSetRm::FilterAccounts(account))
    return false;
  // Narrows the base filter: a user who is not an admin sees only accounts marked N in FIRSTLEVEL,
  // unless the layer options allow first-level accounts too.
  return AdminMode() || TDovrManager::LayerOptions().CanSetFirstLevelIndividualRiskParams ||
         account.AsString(QStringLiteral("FIRSTLEVEL")) == QLatin1String("N");
}

void TdlgTransSetRmPriceRange::DoUpdateControls()
{
  // The base wires its signals before these edits exist, so an early refresh has nothing to fill.
  if (!neKTOM)
    return;
  const TKelRecord row = FindParamRow(ParamTable("RM_PRICERANGE_FIRM"));
  // Admins and other users work on separate columns of the same row. Today's value stands under
  // the plain name and tomorrow's under the name with _SET, so an admin sees K_EXCH and
  // K_EXCH_SET.
  const QString today = AdminMode() ? QStringLiteral("K_EXCH") : QStringLiteral("K_USER");
  InitNumberEdit(neKTOD, row.IsValid() ? row.Value(today) : QVariant());
  InitNumberEdit(neKTOM, row.IsValid() && row.Table()->ColumnIndex(today + QStringLiteral("_SET")) >= 0
                             ? row.Value(today + QStringLiteral("_SET"))
                             : QVariant());
  neKTOM->setEnabled(Chosen());
}

// An empty tomorrow's coefficient cannot be sent; this dialog has no way to clear the parameter.
bool TdlgTransSetRmPriceRange::InputAccepted() const
{
  return TdlgTransBaseSetRm::InputAccepted() && HasNumber(neKTOM);
}

void TdlgTransSetRmPriceRange::GatherParams(TKelParams& params)
{
  // The base may have gathered either name, so both are removed below before the one that applies
  // is put back. An admin who types 1.25 sends K_EXCH 1.25 and no K_USER.
  TdlgTransBaseSetRm::GatherParams(params);
  // Tomorrow's coefficient goes under the name of the pair's first column; the other pair is not this user's.
  params.Delete(QStringLiteral("K_EXCH"));
  params.Delete(QStringLiteral("K_USER"));
  if (HasNumber(neKTOM))
    params.Put(AdminMode() ? QStringLiteral("K_EXCH") : QStringLiteral("K_USER"), neKTOM->Value());
}

// ---- Set-or-clear parameters of RM_TRDACC ---------------------------------------------------------------------

TdlgTransSetRmTrdAccParam::TdlgTransSetRmTrdAccParam(QObject* owner, const QString& name)
    : TdlgTransBaseSetRm(owner), fName(name)
{
}

void TdlgTransSetRmTrdAccParam::FormCreate()
{
  // Loaded before the base builds the lookups, as their changes start the search in this table.
  fTable = ParamTable("RM_TRDACC");
  TdlgTransBaseSetRm::FormCreate();
  fSet = new QCheckBox(this);
  fSet->setObjectName(QStringLiteral("SetBox"));
  fFrameLayout->addWidget(fSet);
  // Qt sends clicked only for the user's action, not for setChecked, so the refresh can set the
  // box without landing in SetClicked.
  connect(fSet, &QCheckBox::clicked, this, [this](bool on) { SetClicked(on); });
}

// Prefers the column that holds tomorrow's value: COLLATERAL becomes COLLATERAL_TOM if the table
// has it. Without the table or that column the plain name is used.
QString TdlgTransSetRmTrdAccParam::Column(const QString& name) const
{
  const QString tomorrow = name + QStringLiteral("_TOM");
  return fTable && fTable->ColumnIndex(tomorrow) >= 0 ? tomorrow : name;
}

// The one source for set or clear; the transaction name, the confirmation text and the input check
// all follow it. Before the box exists it answers false.
bool TdlgTransSetRmTrdAccParam::Setting() const { return fSet && fSet->isChecked(); }

// Brings the box and the value in line with the stored row. The box follows the row unless the
// user has just ticked it, and the value itself is left to the derived class through RowSet,
// ShowValue, ClearValue and EnableValue.
void TdlgTransSetRmTrdAccParam::DoUpdateControls()
{
  if (!fSet || !ValueBuilt())
    return;  // a change while the form is still being built
  const TKelRecord row = FindParamRow(fTable, 0, AccountLevelOnly());
  if (row.IsValid()) {
    const bool set = RowSet(row);
    if (!KeepBox())
      fSet->setChecked(set);
    if (fSet->isChecked()) {
      // A ticked box over a row that is not set occurs only when the tick was kept; the user then
      // starts from an empty value.
      if (set)
        ShowValue(row);
      else
        ClearValue();
    }
  } else {
    if (!KeepBox())
      fSet->setChecked(false);
    ClearValue();
  }
  fSet->setEnabled(Chosen());
  // Comes last because it depends on the final state of the box.
  EnableValue(Chosen() && fSet->isChecked());
}

// Ticking reads the stored value back in but keeps the tick; unticking closes and empties the
// value, as a clearing transaction needs none.
void TdlgTransSetRmTrdAccParam::SetClicked(bool on)
{
  if (on) {
    RefreshKeepingBox();
    return;
  }
  EnableValue(false);
  ClearValue();
}

void TdlgTransSetRmTrdAccParam::GatherParams(TKelParams& params)
{
  TdlgTransBaseSetRm::GatherParams(params);
  // One dialog serves two transactions, and the box decides which at the time of gathering. For
  // the name RM_COLLATERAL they are SET_RM_COLLATERAL and CLEAR_RM_COLLATERAL.
  SetTransactionName((Setting() ? QStringLiteral("SET_") : QStringLiteral("CLEAR_")) + fName);
  PutValue(params);
}

// ---- TdlgTransSetRmCollateral ---------------------------------------------------------------------------------

TdlgTransSetRmCollateral::TdlgTransSetRmCollateral(QObject* owner)
    : TdlgTransSetRmTrdAccParam(owner, QStringLiteral("RM_COLLATERAL"))
{
  setObjectName(QStringLiteral("dlgTransSetRmCollateral"));
  setWindowTitle(QStringLiteral("Accepting Asset as Collateral"));
}

void TdlgTransSetRmCollateral::FormCreate()
{
  TdlgTransSetRmTrdAccParam::FormCreate();
  // The box was made by the base FormCreate, so that call has to come first.
  fSet->setObjectName(QStringLiteral("CollateralSet"));
  fSet->setText(QStringLiteral("Set \"Accept asset as collateral\" flag"));
  // Both buttons get the same parent, which is what makes Qt treat them as one exclusive pair.
  CollateralNo = new QRadioButton(QStringLiteral("Do not accept"), this);
  CollateralNo->setObjectName(QStringLiteral("CollateralNo"));
  CollateralYes = new QRadioButton(QStringLiteral("Accept as collateral"), this);
  CollateralYes->setObjectName(QStringLiteral("CollateralYes"));
  fFrameLayout->addWidget(CollateralNo);
  fFrameLayout->addWidget(CollateralYes);
}

bool TdlgTransSetRmCollateral::FilterAssets(const TKelRecord& asset) const { return !GroupAsset(asset); }

// N is a set value too, an explicit refusal; only something other than N and Y means that nothing
// is set.
bool TdlgTransSetRmCollateral::RowSet(const TKelRecord& row) const
{
  const QString v = row.AsString(Column(QStringLiteral("COLLATERAL")));
  return v == QLatin1String("N") || v == QLatin1String("Y");
}

void TdlgTransSetRmCollateral::ShowValue(const TKelRecord& row)
{
  const QString v = row.AsString(Column(QStringLiteral("COLLATERAL")));
  // Exclusive buttons cannot both be cleared by unticking one.
  CollateralNo->setAutoExclusive(false);
  CollateralYes->setAutoExclusive(false);
  // If the row holds neither letter, both buttons end up off, which InputAccepted then takes as no
  // answer.
  CollateralNo->setChecked(v == QLatin1String("N"));
  CollateralYes->setChecked(v == QLatin1String("Y"));
  CollateralNo->setAutoExclusive(true);
  CollateralYes->setAutoExclusive(true);
}

void TdlgTransSetRmCollateral::ClearValue()
{
  CollateralNo->setAutoExclusive(false);
  CollateralYes->setAutoExclusive(false);
  CollateralNo->setChecked(false);
  CollateralYes->setChecked(false);
  // Exclusiveness is switched back on only after both are off, so the user's next click again
  // selects just one.
  CollateralNo->setAutoExclusive(true);
  CollateralYes->setAutoExclusive(true);
}

void TdlgTransSetRmCollateral::EnableValue(bool on)
{
  CollateralNo->setEnabled(on);
  CollateralYes->setEnabled(on);
}

void TdlgTransSetRmCollateral::PutValue(TKelParams& params) const
{
  // Removed first, so that a clearing transaction carries no value left from the opening
  // parameters.
  params.Delete(QStringLiteral("COLLATERAL"));
  if (Setting())
    params.Put(QStringLiteral("COLLATERAL"), YesNo(CollateralYes->isChecked()));
}

bool TdlgTransSetRmCollateral::InputAccepted() const
{
  if (!TdlgTransSetRmTrdAccParam::InputAccepted())
    return false;
  // Clearing is accepted only if the trading system offers the transaction for it; otherwise the
  // user can set the flag but not remove it.
  if (!Setting())
    return DovrManager() && DovrManager()->GetTransactions().Find(QStringLiteral("CLEAR_RM_COLLATERAL"));
  // After ClearValue neither button is on, so the user must make a choice before sending.
  return CollateralNo->isChecked() || CollateralYes->isChecked();
}

// ---- Rates ----------------------------------------------------------------------------------------------------

TdlgTransSetRmRate::TdlgTransSetRmRate(QObject* owner, const QString& name, const QString& param)
    : TdlgTransSetRmTrdAccParam(owner, name), fParam(param)
{
}

// Makes the rate edit that the other methods of this class use unchecked, so a derived FormCreate
// has to call it. The precision also picks the object name: 3 gives neCollateralPercent, anything
// else neDiscount.
void TdlgTransSetRmRate::AddRate(const QString& caption, int precision, int maxLength)
{
  auto* box = new QWidget(this);
  auto* form = new QFormLayout(box);
  form->setContentsMargins(0, 0, 0, 0);
  fRate = NumberEdit(box, precision == 3 ? "neCollateralPercent" : "neDiscount", precision, maxLength);
  form->addRow(caption, fRate);
  fFrameLayout->addWidget(box);
}

// Reads tomorrow's column when the table has one, while PutValue sends the rate under the plain
// parameter name.
void TdlgTransSetRmRate::ShowValue(const TKelRecord& row) { InitNumberEdit(fRate, row.Value(Column(fParam))); }

void TdlgTransSetRmRate::ClearValue() { fRate->clear(); }

void TdlgTransSetRmRate::EnableValue(bool on) { fRate->setEnabled(on); }

void TdlgTransSetRmRate::PutValue(TKelParams& params) const
{
  params.Delete(fParam);
  if (HasNumber(fRate))
    params.Put(fParam, fRate->Value());
}

bool TdlgTransSetRmRate::InputAccepted() const
{
  // A rate is required only for setting; clearing passes on the base checks alone.
  return TdlgTransSetRmTrdAccParam::InputAccepted() && (!Setting() || HasNumber(fRate));
}

TdlgTransSetRmCollateralPercent::TdlgTransSetRmCollateralPercent(QObject* owner)
    : TdlgTransSetRmRate(owner, QStringLiteral("RM_COLLATERALPERCENT"), QStringLiteral("COLLATERALPERCENT"))
{
  setObjectName(QStringLiteral("dlgTransSetRmCollateralPercent"));
  setWindowTitle(QStringLiteral("Set Partial Collateral Rate"));
}

void TdlgTransSetRmCollateralPercent::FormCreate()
{
  TdlgTransSetRmRate::FormCreate();
  fSet->setObjectName(QStringLiteral("CollateralPercentSet"));
  fSet->setText(QStringLiteral("Set the partial accounting of an asset in collateral"));
  // Added after the base has made the set box, so the rate stands below it.
  AddRate(QStringLiteral("Collateral rate, %:"), 3, 6);
}

bool TdlgTransSetRmCollateralPercent::FilterAssets(const TKelRecord& asset) const { return !GroupAsset(asset); }

// There is no status column to ask here, so a stored value in itself means that the rate is set.
bool TdlgTransSetRmCollateralPercent::RowSet(const TKelRecord& row) const
{
  return !VarIsClear(row.Value(Column(fParam)));
}

TdlgTransSetRmProductSpread::TdlgTransSetRmProductSpread(QObject* owner)
    : TdlgTransSetRmRate(owner, QStringLiteral("RM_PRODUCT_SPREAD"), QStringLiteral("SPREAD"))
{
  setObjectName(QStringLiteral("dlgTransSetRmProductSpread"));
  setWindowTitle(QStringLiteral("Set Interproduct Spread Discount Rate"));
}

void TdlgTransSetRmProductSpread::FormCreate()
{
  TdlgTransSetRmRate::FormCreate();
  fSet->setObjectName(QStringLiteral("DiscountSet"));
  fSet->setText(QStringLiteral("Set interproduct spread discount rate"));
  AddRate(QStringLiteral("Discount rate, %:"), 2, 16);
}

bool TdlgTransSetRmProductSpread::FilterAssets(const TKelRecord& asset) const { return GroupAsset(asset); }

bool TdlgTransSetRmProductSpread::RowSet(const TKelRecord& row) const
{
  // Where the table has a status, it alone decides and a rate left in an inactive row does not
  // count. Only without that column does the presence of a value decide.
  if (row.Table()->ColumnIndex(QStringLiteral("SPREAD_STATUS")) >= 0)
    return row.AsString(QStringLiteral("SPREAD_STATUS")) == QLatin1String("A");
  return !VarIsClear(row.Value(QStringLiteral("SPREAD")));
}

// ---- TdlgTransSetRmTrdAccPriceRange ---------------------------------------------------------------------------

TdlgTransSetRmTrdAccPriceRange::TdlgTransSetRmTrdAccPriceRange(QObject* owner) : TdlgTransBaseSetRm(owner)
{
  setObjectName(QStringLiteral("dlgTransSetRmTrdAccPriceRange"));
  setWindowTitle(QStringLiteral("Set Market Individual Risk-parameters"));
}

void TdlgTransSetRmTrdAccPriceRange::FormCreate()
{
  // Holds up to three rows per choice, told apart by NUM from 1 to 3; each row feeds one group of
  // edits.
  fTable = ParamTable("RM_TRDACC_PRICERANGE");
  TdlgTransBaseSetRm::FormCreate();
  ParamsSet = new QCheckBox(QStringLiteral("Set market individual risk-parameters"), this);
  ParamsSet->setObjectName(QStringLiteral("ParamsSet"));
  fFrameLayout->addWidget(ParamsSet);
  const char* const boxes[] = {" 1st Range ", " 2nd Range ", " 3rd Range "};
  // The first index of Edits is the range, the second the field: 0 the limit, 1 the rate for a
  // falling price, 2 the rate for a rising one. Range 1 gets the object names neL1Limit,
  // neL1DiscountDown and neL1DiscountUp.
  for (int n = 0; n < 3; ++n) {
    auto* box = new QGroupBox(QLatin1String(boxes[n]), this);
    box->setObjectName(QStringLiteral("L%1Box").arg(n + 1));
    auto* form = new QFormLayout(box);
    const QByteArray prefix = "neL" + QByteArray::number(n + 1);
    Edits[n][0] = NumberEdit(box, (prefix + "Limit").constData(), 0, 16);
    Edits[n][1] = NumberEdit(box, (prefix + "DiscountDown").constData(), 2, 6);
    Edits[n][2] = NumberEdit(box, (prefix + "DiscountUp").constData(), 2, 6);
    form->addRow(QStringLiteral("Concentration limit:"), Edits[n][0]);
    form->addRow(QStringLiteral("Risk rate for price decrease, %:"), Edits[n][1]);
    form->addRow(QStringLiteral("Risk rate for price increase, %:"), Edits[n][2]);
    fFrameLayout->addWidget(box);
    // The third group is hidden but still made, so the loops over all three ranges never meet a
    // null edit.
    if (n == 2 && TDovrManager::LayerOptions().NoThirdLimitInTrdAccPriceRange)
      box->hide();
  }
  // The last range has no upper bound.
  TVexalNumberEdit* unlimited = TDovrManager::LayerOptions().NoThirdLimitInTrdAccPriceRange ? Edits[1][0] : Edits[2][0];
  unlimited->setPlaceholderText(QStringLiteral("< not limited >"));
  unlimited->setReadOnly(true);
  unlimited->setEnabled(false);
  // As with the other set box, only the user's click counts; the refresh sets the box without
  // triggering this.
  connect(ParamsSet, &QCheckBox::clicked, this, [this](bool on) { SetClicked(on); });
}

bool TdlgTransSetRmTrdAccPriceRange::Setting() const { return ParamsSet && ParamsSet->isChecked(); }

// Skips the limit of the third range, which is never filled and shows only its placeholder.
void TdlgTransSetRmTrdAccPriceRange::ClearControls()
{
  for (int n = 0; n < 3; ++n)
    for (int k = 0; k < 3; ++k)
      if (!(n == 2 && k == 0))
        Edits[n][k]->clear();
}

void TdlgTransSetRmTrdAccPriceRange::EnableControls(bool on)
{
  for (int n = 0; n < 3; ++n)
    for (int k = 0; k < 3; ++k)
      if (!(n == 2 && k == 0))
        Edits[n][k]->setEnabled(on);
  // The loop has just enabled this limit along with the rest; with two ranges it is the unlimited
  // one and has to be closed again.
  Edits[1][0]->setEnabled(on && !TDovrManager::LayerOptions().NoThirdLimitInTrdAccPriceRange);
}

// Reads the rows for ranges 1 to 3 and spreads them over the edits. The first row found decides
// the box for the whole set, and the remaining rows only add their values.
void TdlgTransSetRmTrdAccPriceRange::DoUpdateControls()
{
  if (!ParamsSet)
    return;
  // Every edit is filled from the rows found now, so a range no row has shows nothing.
  bool found = false;
  if (Chosen())
    for (int num = 1; num <= 3; ++num) {
      const TKelRecord row = FindParamRow(fTable, num);
      if (!row.IsValid())
        continue;
      // Done once, at the first row; clearing at a later one would wipe the ranges already filled.
      if (!found) {
        if (!KeepBox())
          ParamsSet->setChecked(row.AsString(QStringLiteral("STATUS")) == QLatin1String("A"));
        if (ParamsSet->isChecked())
          ClearControls();
      }
      found = true;
      if (!ParamsSet->isChecked())
        continue;
      // A range's lower bound is the limit that closes the range before it.
      if (num > 1) {
        // If row 2 begins at 100 and row 3 at 500, the first range shows the limit 100 and the
        // second 500. The start of row 1 is not shown. Tables without LIMITBEGIN give the same
        // figure in LIMIT.
        const QString limit = fTable->ColumnIndex(QStringLiteral("LIMITBEGIN")) >= 0 ? QStringLiteral("LIMITBEGIN")
                                                                                     : QStringLiteral("LIMIT");
        InitNumberEdit(Edits[num - 2][0], row.Value(limit));
      }
      InitNumberEdit(Edits[num - 1][1], row.Value(QStringLiteral("DISCOUNT_L")));
      InitNumberEdit(Edits[num - 1][2], row.Value(QStringLiteral("DISCOUNT_H")));
    }
  if (!found) {
    // Without any row there is nothing to show as set, but a box the user has just ticked stays on
    // over empty edits.
    if (!KeepBox())
      ParamsSet->setChecked(false);
    ClearControls();
  }
  ParamsSet->setEnabled(Chosen());
  EnableControls(Chosen() && ParamsSet->isChecked());
}

void TdlgTransSetRmTrdAccPriceRange::SetClicked(bool on)
{
  if (on) {
    RefreshKeepingBox();
    return;
  }
  EnableControls(false);
  ClearControls();
}

// Sends all ranges in one transaction, or only the base's choice when clearing.
void TdlgTransSetRmTrdAccPriceRange::GatherParams(TKelParams& params)
{
  TdlgTransBaseSetRm::GatherParams(params);
  SetTransactionName(Setting() ? QStringLiteral("SET_RM_TRDACC_PRICERANGE")
                               : QStringLiteral("CLEAR_RM_TRDACC_PRICERANGE"));
  if (!Setting())
    return;
  params.Put(QStringLiteral("LIMIT1"), Edits[0][0]->AsInteger());
  // With two ranges, a limit of 100 and second rates of 10 and 12, both LIMIT1 and LIMIT2 are 100,
  // and DISCOUNT_L and DISCOUNT_H are 10 and 12 for ranges 2 and 3 alike.
  params.Put(QStringLiteral("LIMIT2"), TDovrManager::LayerOptions().NoThirdLimitInTrdAccPriceRange
                                           ? Edits[0][0]->AsInteger()
                                           : Edits[1][0]->AsInteger());
  for (int n = 0; n < 3; ++n) {
    // With two ranges the trading system still takes a third: the second one's rates again.
    const int from = TDovrManager::LayerOptions().NoThirdLimitInTrdAccPriceRange && n == 2 ? 1 : n;
    params.Put(QStringLiteral("DISCOUNT_L%1").arg(n + 1), Edits[from][1]->Value());
    params.Put(QStringLiteral("DISCOUNT_H%1").arg(n + 1), Edits[from][2]->Value());
  }
}

bool TdlgTransSetRmTrdAccPriceRange::InputAccepted() const
{
  if (!TdlgTransBaseSetRm::InputAccepted())
    return false;
  if (!Setting())
    return true;
  // The hidden third group is not checked when there are two ranges, as the user could not fill it
  // in.
  const int ranges = TDovrManager::LayerOptions().NoThirdLimitInTrdAccPriceRange ? 2 : 3;
  // The limit of the last range is left out because it is not limited; every other visible edit
  // needs a number.
  bool ok =
      HasNumber(Edits[0][0]) && (TDovrManager::LayerOptions().NoThirdLimitInTrdAccPriceRange || HasNumber(Edits[1][0]));
  for (int n = 0; n < ranges; ++n)
    ok = ok && HasNumber(Edits[n][1]) && HasNumber(Edits[n][2]);
  return ok;
}

// ---- Flags ----------------------------------------------------------------------------------------------------

TdlgTransSetFlag::TdlgTransSetFlag(QObject* owner, const QString& transaction, const QString& flag)
    : TdlgBaseTE(owner), fTransaction(transaction), fFlag(flag)
{
}

// Makes the check box that the display and gather methods use without a test, so each derived
// FormCreate has to call it.
void TdlgTransSetFlag::AddFlag(const char* name, const QString& caption)
{
  Flag = new QCheckBox(caption, this);
  Flag->setObjectName(QLatin1String(name));
  fFrameLayout->addWidget(Flag);
}

void TdlgTransSetFlag::DisplayParams(const TKelParams& params)
{
  TdlgBaseTE::DisplayParams(params);
  // Applied after the base has filled the frames, so a flag among the opening parameters has the
  // last word. Without one the box stays as it is.
  if (params.Exists(fFlag))
    Flag->setChecked(StartsWithYes(params.Get(fFlag)));
}

void TdlgTransSetFlag::GatherParams(TKelParams& params)
{
  TdlgBaseTE::GatherParams(params);
  // Sent in either state, so the same transaction both sets and removes the flag.
  params.Put(fFlag, YesNo(Flag->isChecked()));
}

TdlgTransSetBankAccFlag::TdlgTransSetBankAccFlag(QObject* owner, const QString& transaction, const QString& flag)
    : TdlgTransSetFlag(owner, transaction, flag)
{
}

void TdlgTransSetBankAccFlag::FormCreate()
{
  SetTransactionName(DefaultTransName());
  // A change of account reads the flag from these.
  EnsureLoaded(DovrManager(), {QStringLiteral("RISK_BANKACC"), QStringLiteral("BANKACC")});
  frmBankAcc = AddFrame<TfrmTransElemBankAcc>();
  SetCloseOnSuccess(false);
}

void TdlgTransSetBankAccFlag::FrameChanged(TfrmBaseTransElem* frame, QWidget* control)
{
  TdlgTransSetFlag::FrameChanged(frame, control);
  // While the opening parameters are being restored the box is left alone; DisplayParams sets it
  // from them afterwards.
  if (frame == frmBankAcc && !Restoring())
    UpdateControls();
}

// Shows the stored flag of the chosen bank account, read from the risk table or, if the store
// lacks that, from the general one. Without a choice, a table or the flag's column the box is off.
void TdlgTransSetBankAccFlag::UpdateControls()
{
  const TKelRecord chosen = frmBankAcc->lcBankAcc()->CurrentRecord();
  TKelTable* t = Store() ? Store()->FindTable(QStringLiteral("RISK_BANKACC")) : nullptr;
  if (!t)
    t = Store() ? Store()->FindTable(QStringLiteral("BANKACC")) : nullptr;
  bool on = false;
  if (chosen.IsValid() && t && t->ColumnIndex(fFlag) >= 0)
    t->ForEachRow([&](const TKelRecord& r) {
      // Accounts are matched by id because the chosen record comes from the lookup's own list,
      // which need not be this table.
      if (r.AsString(kBankAccId) == chosen.AsString(kBankAccId))
        on = r.AsString(fFlag) == QLatin1String("Y");
    });
  Flag->setChecked(on);
  // With no account chosen there is nothing the flag could belong to, so the box is closed.
  Flag->setEnabled(chosen.IsValid());
}

TdlgTransSetRmCalcPercent::TdlgTransSetRmCalcPercent(QObject* owner)
    : TdlgTransSetBankAccFlag(owner, QStringLiteral("SET_RM_CALC_PERCENT"), QStringLiteral("CALC_PERCENT"))
{
  setObjectName(QStringLiteral("dlgTransSetRmCalcPercent"));
  setWindowTitle(QStringLiteral("Percent Risks Calculation"));
}

void TdlgTransSetRmCalcPercent::FormCreate()
{
  TdlgTransSetBankAccFlag::FormCreate();
  // The box name and caption are all that sets this dialog apart; the column and transaction names
  // went to the base in the constructor.
  AddFlag("CalcPercent", QStringLiteral("Calculate percent risks"));
}

TdlgBankAccFullCovered::TdlgBankAccFullCovered(QObject* owner)
    : TdlgTransSetBankAccFlag(owner, QStringLiteral("SET_BANKACC_FULLCOVERED"), QStringLiteral("FULLCOVEREDBUY"))
{
  setObjectName(QStringLiteral("dlgBankAccFullCovered"));
  setWindowTitle(Translator().Expand(QStringLiteral("Trading Without Full Pre-funding for ${Bankacc} Account ")));
}

void TdlgBankAccFullCovered::FormCreate()
{
  TdlgTransSetBankAccFlag::FormCreate();
  AddFlag("FullCoveredBuy", QStringLiteral("Prohibit trading without full pre-funding"));
}

TdlgFirmFullCovered::TdlgFirmFullCovered(QObject* owner)
    : TdlgTransSetFlag(owner, QStringLiteral("OPR_SET_FIRM_FULLCOVERED"), QStringLiteral("FULLCOVEREDFLAG"))
{
  setObjectName(QStringLiteral("dlgFirmFullCovered"));
  setWindowTitle(QStringLiteral("Trading Without Full Pre-funding for Firm"));
}

void TdlgFirmFullCovered::FormCreate()
{
  SetTransactionName(DefaultTransName());
  // The general id frame is switched to list firms, so its current record is a firm row and
  // FrameChanged can read the flag straight from it.
  frmFirm = AddFrame<TfrmTransElemId>().Then([](TfrmTransElemId* f) { f->SetListMode(TfrmTransElemId::lmFirm); });
  AddFlag("FullCovered", QStringLiteral("Prohibit trading without full pre-funding"));
  SetCloseOnSuccess(false);
}

void TdlgFirmFullCovered::FrameChanged(TfrmBaseTransElem* frame, QWidget* control)
{
  TdlgTransSetFlag::FrameChanged(frame, control);
  if (frame != frmFirm || Restoring())
    return;
  // The chosen firm's own flag, so a save never carries another firm's.
  const TKelRecord firm = frmFirm->lcId()->CurrentRecord();
  // The order of the tests matters: the table is asked only for a valid record, and the value is
  // read only if the column exists. If either test fails, the box is off.
  Flag->setChecked(firm.IsValid() && firm.Table()->ColumnIndex(fFlag) >= 0 &&
                   firm.AsString(fFlag) == QLatin1String("Y"));
}

TdlgTrdAccFullCovered::TdlgTrdAccFullCovered(QObject* owner)
    : TdlgTransSetFlag(owner, QStringLiteral("SET_TRDACC_FULLCOVERED"), QStringLiteral("FULLCOVEREDSELL"))
{
  setObjectName(QStringLiteral("dlgTrdAccFullCovered"));
  setWindowTitle(QStringLiteral("Prohibition of Short Selling"));
}

void TdlgTrdAccFullCovered::FormCreate()
{
  SetCloseOnSuccess(false);
  SetTransactionName(DefaultTransName());
  // Users outside the admin group get the frame limited by their own firm as clearing firm, as in
  // the parameter dialogs above.
  const bool admin = AccessManager().MemberOf(QStringLiteral("Admins"));
  frmTrdAcc = AddFrame<TfrmTransElemFirmTrdAcc>().Then([this, admin](TfrmTransElemFirmTrdAcc* f) {
    f->ShowFirm(true);
    if (!admin && DovrManager())
      f->SetClearingFirmID(DovrManager()->GetFirmID());
  });
  AddFlag("FullCoveredSell", QStringLiteral("Prohibit short selling"));
}

void TdlgTrdAccFullCovered::GatherParams(TKelParams& params)
{
  TdlgTransSetFlag::GatherParams(params);
  // If the frame does not show the firm, the user has not seen or chosen it, so it is kept out of
  // the transaction.
  if (!frmTrdAcc->FirmShown())
    params.Delete(kFirmId);
}

// ---- Registration ---------------------------------------------------------------------------------------------

void RegisterRiskParamDialogs(bool on)
{
  // The same nine classes stand in both branches; a dialog added to one must be added to the
  // other, or it stays registered after the call with false.
  if (on) {
    RegisterClassOnce<TdlgTransSetRmPriceRange>();
    RegisterClassOnce<TdlgTransSetRmCollateral>();
    RegisterClassOnce<TdlgTransSetRmProductSpread>();
    RegisterClassOnce<TdlgTransSetRmCalcPercent>();
    RegisterClassOnce<TdlgTransSetRmTrdAccPriceRange>();
    RegisterClassOnce<TdlgTrdAccFullCovered>();
    RegisterClassOnce<TdlgBankAccFullCovered>();
    RegisterClassOnce<TdlgFirmFullCovered>();
    RegisterClassOnce<TdlgTransSetRmCollateralPercent>();
  } else {
    UnregisterClass<TdlgTransSetRmPriceRange>();
    UnregisterClass<TdlgTransSetRmCollateral>();
    UnregisterClass<TdlgTransSetRmProductSpread>();
    UnregisterClass<TdlgTransSetRmCalcPercent>();
    UnregisterClass<TdlgTransSetRmTrdAccPriceRange>();
    UnregisterClass<TdlgTrdAccFullCovered>();
    UnregisterClass<TdlgBankAccFullCovered>();
    UnregisterClass<TdlgFirmFullCovered>();
    UnregisterClass<TdlgTransSetRmCollateralPercent>();
  }
}
