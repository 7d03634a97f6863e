/*
 * Common part of the dialogs that set a risk parameter for one firm, trading account and asset.
 * FormCreate builds the account frame and the asset list, and DisplayParams fills them from the
 * opening action. Later changes of the frame or the asset end in UpdateControls, which hands over
 * to the derived class's DoUpdateControls. A derived class can use FindParamRow there to fetch the
 * table row of the current choice. GatherParams adds the settlement account and the asset to what
 * the base class collects.
 */
#include "krBaseSetRmDialog.h"

#include "krAccessManager.h"
#include "krActions.h"
#include "krDovrManager.h"
#include "krQorConsts.h"
#include "krTableLoads.h"
#include "krTransElemLimit.h"
#include "krTranslator.h"
#include "qwLookup.h"
#include "qwVariant.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

const QString kAsset = QStringLiteral("ASSET");

// Sets a flag for its lifetime, cleared again however the scope is left.
struct TFlagOn
{
  // Holds a reference, so the flag must outlive the guard. The destructor writes false rather than
  // the earlier value, so two guards on the same flag must not nest.
  explicit TFlagOn(bool& f) : flag(f) { flag = true; }
  ~TFlagOn() { flag = false; }
  TFlagOn(const TFlagOn&) = delete;
  TFlagOn& operator=(const TFlagOn&) = delete;
  bool& flag;
};

}  // namespace

TdlgTransBaseSetRm::TdlgTransBaseSetRm(QObject* owner) : TdlgBaseTE(owner) {}

TdlgTransBaseSetRm::~TdlgTransBaseSetRm()
{
  // lcAsset is null when FormCreate never ran. Its list filters through this dialog, so it is
  // dealt with here, before the base destructor deletes the child widgets.
  if (lcAsset)
    FreeKelLookup(lcAsset);
}

TKelTable* TdlgTransBaseSetRm::ParamTable(const char* name) const
{
  // Asks for the table to be loaded before looking it up. The result is null without a store or
  // when the store has no such table, so callers must test it.
  EnsureLoaded(DovrManager(), {QLatin1String(name)});
  return Store() ? Store()->FindTable(QLatin1String(name)) : nullptr;
}

void TdlgTransBaseSetRm::FormCreate()
{
  fAdminMode = AccessManager().IsAdministrator();
  SetCloseOnSuccess(false);
  SetTransactionName(DefaultTransName());
  frmTrdAcc = AddFrame<TfrmTransElemFirmTrdAcc>().Then([this](TfrmTransElemFirmTrdAcc* f) {
    f->ShowFirm(true);
    f->SetAccountFields(QStringLiteral("TRDACCID;DESCRIPTION;BANKACCID"));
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
  // RISK_ASSETS is preferred and ASSETS is the fallback; with neither, the combo gets no list.
  TKelTable* assets = ParamTable("RISK_ASSETS");
  if (!assets)
    assets = ParamTable("ASSETS");
  if (assets) {
    // The table may lack SHORTNAME; ASSET then serves both as the shown field and as the view's
    // field. The key is ASSET in either case.
    const bool shortName = assets->ColumnIndex(QStringLiteral("SHORTNAME")) >= 0;
    lcAsset->SetListFields(shortName ? QStringLiteral("SHORTNAME;ASSET") : kAsset);
    lcAsset->SetListSource(new TKelView(assets, shortName ? QStringLiteral("SHORTNAME") : kAsset,
                                        [this](const TKelRecord& r) { return FilterAssets(r); }),
                           true);
  }
  connect(lcAsset, &TKelLookupCombo::KeyChanged, this, [this] { UpdateControls(); });
}

bool TdlgTransBaseSetRm::FilterAccounts(const TKelRecord& account) const
{
  // An account that settles nowhere carries no risk parameter.
  return !VarIsClear(account.Value(kBankAccId)) && !account.AsString(kBankAccId).isEmpty();
}

bool TdlgTransBaseSetRm::FilterAssets(const TKelRecord&) const { return true; }

void TdlgTransBaseSetRm::DisplayParams(const TKelParams& params)
{
  // A copy, because the own firm is added when the opening action names none.
  TKelParams p = params;
  if (!p.Exists(kFirmId) && DovrManager())
    p.Put(kFirmId, DovrManager()->GetFirmID());
  TdlgBaseTE::DisplayParams(p);
  if (p.Exists(kAsset))
    lcAsset->SetKeyValue(p.Get(kAsset));
  // Read after the base class has shown the parameters, since the account row comes from the
  // frame.
  edBankAcc->setText(AccountRow().IsValid() ? AccountRow().AsString(kBankAccId) : QString());
  // Needed even after SetKeyValue: without an ASSET parameter nothing above refreshes the controls
  // for the asset.
  UpdateControls();
}

void TdlgTransBaseSetRm::GatherParams(TKelParams& params)
{
  TdlgBaseTE::GatherParams(params);
  // An empty box leaves BANKACCID as the base class gathered it.
  if (!edBankAcc->text().isEmpty())
    params.Put(kBankAccId, edBankAcc->text());
  params.Put(kAsset, lcAsset->KeyValue());
}

// The asset combo is a plain widget and not a frame, so its choice is checked here.
bool TdlgTransBaseSetRm::InputAccepted() const { return TdlgBaseTE::InputAccepted() && lcAsset->HasCurrent(); }

void TdlgTransBaseSetRm::FrameChanged(TfrmBaseTransElem* frame, QWidget* control)
{
  TdlgBaseTE::FrameChanged(frame, control);
  // Only the account frame decides the settlement account; the asset's changes arrive through
  // KeyChanged instead.
  if (frame != frmTrdAcc)
    return;
  edBankAcc->setText(AccountRow().IsValid() ? AccountRow().AsString(kBankAccId) : QString());
  UpdateControls();
}

void TdlgTransBaseSetRm::UpdateControls()
{
  // DoUpdateControls may change controls whose signals lead back here; the inner call returns at
  // once and the outer one finishes the refresh.
  if (fUpdating)
    return;
  const TFlagOn updating(fUpdating);
  DoUpdateControls();
}

void TdlgTransBaseSetRm::RefreshKeepingBox()
{
  const TFlagOn keep(fKeepBox);
  UpdateControls();
}

TKelRecord TdlgTransBaseSetRm::FirmRow() const
{
  return frmTrdAcc ? frmTrdAcc->lcFirm()->CurrentRecord() : TKelRecord();
}

TKelRecord TdlgTransBaseSetRm::AccountRow() const
{
  return frmTrdAcc ? frmTrdAcc->lcTrdAcc()->CurrentRecord() : TKelRecord();
}

TKelRecord TdlgTransBaseSetRm::AssetRow() const { return lcAsset ? lcAsset->CurrentRecord() : TKelRecord(); }

// With rows for an empty ACCOUNT and for account T1, the default call returns the empty one even
// when T1 is chosen; accountLevelOnly skips it and returns T1's. An incomplete choice, a null
// table or no match gives an invalid record.
TKelRecord TdlgTransBaseSetRm::FindParamRow(const TKelTable* table, int num, bool accountLevelOnly) const
{
  if (!table || !Chosen())
    return {};
  const QString firm = FirmRow().AsString(kFirmId), bank = AccountRow().AsString(kBankAccId),
                asset = AssetRow().AsString(kAsset);
  auto find = [&](const QString& account) {
    TKelRecord found;
    table->ForEachRow([&](const TKelRecord& r) {
      // The first match is kept while the remaining rows are passed over. NUM is read only when
      // num is positive.
      if (!found.IsValid() && r.AsString(kFirmId) == firm && r.AsString(kAccount) == account &&
          r.AsString(kBankAccId) == bank && r.AsString(kAsset) == asset &&
          (num <= 0 || r.Value(QStringLiteral("NUM")).toInt() == num))
        found = r;
    });
    return found;
  };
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
  // For "clear|set", Setting() false takes "clear" and true takes "set". A text without a bar has
  // only the first half, so the prompt is empty when setting.
  const int i = Setting() ? 1 : 0;
  return i < halves.size() ? ExpandConfirmation(halves[i], InitialParams()) : QString();
}
