/*
 * Supplies the entry frames of the limit dialogs: a firm with its trading account, a settlement
 * account, and a pair of limits with their flags. Both account frames filter a table of the
 * dialog's store into a lookup and rebuild that list when the firm changes, putting the chosen key
 * back afterwards. The limit frame keeps two number edits of which one is open at a time, and
 * Editor() tells the gathering and checking code which. DisplayParams fills the controls from the
 * parameters, InputAccepted judges them and GatherParams writes them back.
 */
#include "krTransElemLimit.h"
#include "krQorConsts.h"

#include "krBaseTransaction.h"
#include "krDovrManager.h"
#include "krTableLoads.h"
#include "krTransElemSec.h"
#include "qwNumberEdit.h"
#include "qwVariant.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>

namespace {

// Asks for the table to be loaded before looking it up in the dialog's store. Null means no
// dialog, no store or no such table; both callers then leave their list as it is.
TKelTable* DialogTable(const TfrmBaseTransElem* f, const QString& name)
{
  TdlgBaseTransaction* d = f->Dialog();
  if (!d)
    return nullptr;
  EnsureLoaded(d->DovrManager(), {name});
  return d->Store() ? d->Store()->FindTable(name) : nullptr;
}

// Null counts as no, and the test is case-sensitive: "Y" and "YES" pass, "y" does not.
bool IsYes(const QVariant& v) { return !VarIsClear(v) && VarToStr(v).startsWith(QLatin1Char('Y')); }
}  // namespace

// ---- TfrmTransElemFirmTrdAcc ----------------------------------------------------------------------------------

TfrmTransElemFirmTrdAcc::TfrmTransElemFirmTrdAcc(QObject* owner) : TfrmTransElemFirm(owner)
{
  setObjectName(QStringLiteral("frmTrdAcc"));
  // The firm line above, the account line under it.
  delete layout();
  // A widget can hold one layout only, so the inherited one is deleted before this grid goes in.
  // The base's caption and combo survive that, being children of the frame and not of the layout.
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->addWidget(Caption(), 0, 0);
  grid->addWidget(lcFirm(), 0, 1);
  fTrdAccCaption = new QLabel(QStringLiteral("Trading account:"), this);
  fTrdAccCaption->setObjectName(QStringLiteral("lblTrdAcc"));
  fTrdAcc = new TKelLookupCombo(this);
  fTrdAcc->setObjectName(QStringLiteral("lcTrdAcc"));
  fTrdAcc->SetKeyField(kTrdAccId);
  fTrdAcc->SetListFields(QStringLiteral("TRDACCID;DESCRIPTION"));
  fTrdAccCaption->setBuddy(fTrdAcc);
  grid->addWidget(fTrdAccCaption, 1, 0);
  grid->addWidget(fTrdAcc, 1, 1);
  grid->setColumnStretch(1, 1);
  connect(fTrdAcc, &TKelLookupCombo::KeyChanged, this, [this] { NotifyChanged(fTrdAcc); });
}

QString TfrmTransElemFirmTrdAcc::TrdAccID() const { return VarToStr(fTrdAcc->KeyValue()); }

// The condition is applied on top of the firm match, and an empty one lets all rows of the firm
// through. The list's filter holds a copy of it, so whatever it captures must live as long as the
// list.
void TfrmTransElemFirmTrdAcc::SetAccountsCondition(TAccept accept)
{
  fAccept = std::move(accept);
  RebuildAccounts();
}

void TfrmTransElemFirmTrdAcc::SetAccountFields(const QString& fields) { fTrdAcc->SetListFields(fields); }

void TfrmTransElemFirmTrdAcc::ShowFirm(bool shown)
{
  // Only the two controls are hidden; the account list is still filtered by FirmID().
  fFirmShown = shown;
  Caption()->setVisible(shown);
  lcFirm()->setVisible(shown);
}

void TfrmTransElemFirmTrdAcc::InitializeControls()
{
  TfrmTransElemFirm::InitializeControls();
  RebuildAccounts();
}

void TfrmTransElemFirmTrdAcc::FinalizeControls()
{
  FreeKelLookup(fTrdAcc);
  TfrmTransElemFirm::FinalizeControls();
}

void TfrmTransElemFirmTrdAcc::RebuildAccounts()
{
  TKelTable* t = DialogTable(this, QStringLiteral("TRDACC"));
  if (!t || t->ColumnIndex(kTrdAccId) < 0)
    return;
  const QString firm = FirmID();
  const bool byFirm = t->ColumnIndex(kFirmId) >= 0;
  TAccept accept = fAccept;
  // A key asked for before the list is kept and chosen once its row is listed.
  const QVariant key = fTrdAcc->KeyValue();
  // The filter captures copies and not this: firm and condition are frozen at this call, so a
  // change of either needs a new view. A table without a firm column lists its rows under any
  // firm; with one, an empty firm matches only rows whose firm is empty.
  fTrdAcc->SetListSource(new TKelView(t, kTrdAccId,
                                      [firm, byFirm, accept](const TKelRecord& r) {
                                        return (!byFirm || r.AsString(kFirmId) == firm) && (!accept || accept(r));
                                      }),
                         true);
  if (key.isValid())
    fTrdAcc->SetKeyValue(key);
}

void TfrmTransElemFirmTrdAcc::FirmChanged()
{
  TfrmTransElemFirm::FirmChanged();
  RebuildAccounts();
}

void TfrmTransElemFirmTrdAcc::DisplayParams(const TKelParams& params)
{
  TfrmTransElemFirm::DisplayParams(params);
  if (params.Exists(kTrdAccId) && !VarIsClear(params.Get(kTrdAccId)))
    fTrdAcc->SetKeyValue(params.Get(kTrdAccId));
}

void TfrmTransElemFirmTrdAcc::GatherParams(TKelParams& params)
{
  TfrmTransElemFirm::GatherParams(params);
  params.Put(kTrdAccId, TrdAccID());
}

bool TfrmTransElemFirmTrdAcc::InputAccepted() const
{
  // A disabled frame may leave the account empty, but the firm's own check still applies.
  return TfrmTransElemFirm::InputAccepted() && (ValueMode() == vmDisabled || !TrdAccID().isEmpty());
}

// ---- TfrmTransElemBankAccId -----------------------------------------------------------------------------------

TfrmTransElemBankAccId::TfrmTransElemBankAccId(QObject* owner) : TfrmBaseTransElem(owner)
{
  setObjectName(QStringLiteral("frmBankAccId"));
  SetParamName(kBankAccId);
  auto* l = new QHBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  auto* caption = new QLabel(QStringLiteral("Settlement account:"), this);
  caption->setObjectName(QStringLiteral("BankAcc"));
  fBankAcc = new TKelLookupCombo(this);
  fBankAcc->setObjectName(QStringLiteral("lcBankAcc"));
  fBankAcc->SetKeyField(kBankAccId);
  fBankAcc->SetListFields(QStringLiteral("BANKACCID"));
  caption->setBuddy(fBankAcc);
  l->addWidget(caption);
  l->addWidget(fBankAcc, 1);
  connect(fBankAcc, &TKelLookupCombo::KeyChanged, this, [this] { NotifyChanged(fBankAcc); });
}

QString TfrmTransElemBankAccId::BankAccID() const { return VarToStr(fBankAcc->KeyValue()); }

void TfrmTransElemBankAccId::SetFirmID(const QString& firm)
{
  if (firm == fFirm)
    return;
  // The firm is stored even if the table cannot be found yet; InitializeControls rebuilds the list
  // with it.
  fFirm = firm;
  Rebuild();
}

void TfrmTransElemBankAccId::Rebuild()
{
  TKelTable* t = DialogTable(this, QStringLiteral("BANKACC"));
  if (!t || t->ColumnIndex(kBankAccId) < 0)
    return;
  const QString firm = fFirm;
  const bool byFirm = t->ColumnIndex(kFirmId) >= 0;
  const QVariant key = fBankAcc->KeyValue();
  fBankAcc->SetListSource(new TKelView(t, kBankAccId,
                                       [firm, byFirm](const TKelRecord& r) {
                                         // Here an empty firm lists all settlement accounts,
                                         // unlike the trading account list above, which then wants
                                         // an empty firm in the row.
                                         return firm.isEmpty() || !byFirm || r.AsString(kFirmId) == firm;
                                       }),
                          true);
  if (key.isValid())
    fBankAcc->SetKeyValue(key);
}

void TfrmTransElemBankAccId::InitializeControls() { Rebuild(); }

void TfrmTransElemBankAccId::FinalizeControls() { FreeKelLookup(fBankAcc); }

void TfrmTransElemBankAccId::DisplayParams(const TKelParams& params)
{
  if (params.Exists(ParamName()) && !VarIsClear(params.Get(ParamName())))
    fBankAcc->SetKeyValue(params.Get(ParamName()));
}

void TfrmTransElemBankAccId::GatherParams(TKelParams& params) { params.Put(ParamName(), BankAccID()); }

bool TfrmTransElemBankAccId::InputAccepted() const { return ValueMode() == vmDisabled || !BankAccID().isEmpty(); }

// ---- TfrmTransElemSetLimit ------------------------------------------------------------------------------------

TfrmTransElemSetLimit::TfrmTransElemSetLimit(QObject* owner) : TfrmBaseTransElem(owner)
{
  setObjectName(QStringLiteral("frmLimit"));
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  auto edit = [this](const char* name) {
    auto* e = new TVexalNumberEdit(this);
    e->setObjectName(QLatin1String(name));
    e->SetFormat(nefFixed);
    e->SetPrecision(2);
    e->SetMaxDigits(16);
    connect(e, &QLineEdit::textChanged, this, [this, e] { NotifyChanged(e); });
    return e;
  };
  fExtLimitLabel = new QLabel(QStringLiteral("External limit:"), this);
  fExtLimitLabel->setObjectName(QStringLiteral("ExtLimit"));
  fExtLimit = edit("edExtLimit");
  fLimitLabel = new QLabel(QStringLiteral("Limit:"), this);
  fLimitLabel->setObjectName(QStringLiteral("Limit"));
  fLimit = edit("edLimit");
  fExtLimitLabel->setBuddy(fExtLimit);
  fLimitLabel->setBuddy(fLimit);
  fCheck = new QCheckBox(QStringLiteral("Check"), this);
  fCheck->setObjectName(QStringLiteral("Check"));
  fAllowBreach = new QCheckBox(QStringLiteral("Allow the limit to be broken"), this);
  fAllowBreach->setObjectName(QStringLiteral("AllowBreach"));
  grid->addWidget(fExtLimitLabel, 0, 0);
  grid->addWidget(fExtLimit, 0, 1);
  grid->addWidget(fLimitLabel, 1, 0);
  grid->addWidget(fLimit, 1, 1);
  grid->addWidget(fCheck, 1, 2);
  grid->addWidget(fAllowBreach, 2, 0, 1, 3);
  grid->setColumnStretch(1, 1);
  // toggled also fires when Show changes a box, so filling the frame notifies just as a click
  // does; setting a box to the state it already has fires nothing.
  connect(fCheck, &QCheckBox::toggled, this, [this] { NotifyChanged(fCheck); });
  connect(fAllowBreach, &QCheckBox::toggled, this, [this] { NotifyChanged(fAllowBreach); });
  // Called last, as it needs both edits, the check box and the grid.
  SetExternalLimit(false);
}

void TfrmTransElemSetLimit::SetExternalLimit(bool external)
{
  fExternal = external;
  // One edit is open and the other read-only: the external limit in row 0 or the plain limit in
  // row 1, and the check box moves to the open one's row.
  fExtLimit->setReadOnly(!external);
  fLimit->setReadOnly(external);
  // The check box sits beside the limit it sets.
  if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
    grid->removeWidget(fCheck);
    grid->addWidget(fCheck, external ? 0 : 1, 2);
  }
  setFocusProxy(Editor());
}

void TfrmTransElemSetLimit::ShowAllowBreach(bool shown)
{
  fAllowBreachShown = shown;
  fAllowBreach->setVisible(shown);
}

TVexalNumberEdit* TfrmTransElemSetLimit::Editor() const { return fExternal ? fExtLimit : fLimit; }

QString TfrmTransElemSetLimit::LimitParam() const
{
  // The value's parameter name comes from the flag's: "LIMIT2SET" gives "LIMIT2". A name without
  // that ending is returned unchanged.
  QString p = fSetFlag;
  if (p.endsWith(QLatin1String("SET")))
    p.chop(3);
  return p;
}

void TfrmTransElemSetLimit::Show(const QVariant& limit1, const QVariant& limit2, const QVariant& setFlag,
                                 const QVariant& allowBreach)
{
  InitNumberEdit(fExtLimit, limit1);
  InitNumberEdit(fLimit, limit2);
  fCheck->setChecked(IsYes(setFlag));
  fAllowBreach->setChecked(IsYes(allowBreach));
}

void TfrmTransElemSetLimit::DisplayRow(const TKelRecord& row)
{
  if (!row.IsValid()) {
    Show(QVariant(), QVariant(), QVariant(), QVariant());
    return;
  }
  auto value = [&](const char* column) {
    const QString c = QLatin1String(column);
    return row.Table()->ColumnIndex(c) >= 0 ? row.Value(c) : QVariant();
  };
  const QByteArray flag = fSetFlag.toLatin1();
  Show(value("LIMIT1"), value("LIMIT2"), value(flag.constData()), value("ALLOWBREACH"));
}

void TfrmTransElemSetLimit::DisplayParams(const TKelParams& params)
{
  // A missing parameter is shown as a missing value, where the account frames keep their present
  // choice: this frame shows its four values as one set.
  auto value = [&](const QString& name) { return params.Exists(name) ? params.Get(name) : QVariant(); };
  Show(value(QStringLiteral("LIMIT1")), value(QStringLiteral("LIMIT2")), value(fSetFlag),
       value(QStringLiteral("ALLOWBREACH")));
}

void TfrmTransElemSetLimit::GatherParams(TKelParams& params)
{
  // An empty or invalid entry removes the parameter, so that a value already in params is not sent
  // for a field the user has cleared. The flag is written either way.
  if (Editor()->Valid() && !Editor()->text().trimmed().isEmpty())
    params.Put(LimitParam(), Editor()->Value());
  else
    params.Delete(LimitParam());
  params.Put(fSetFlag, YesNo(fCheck->isChecked()));
  // While the box is not shown its state stays out of the parameters, and one put there earlier is
  // removed.
  if (fAllowBreachShown)
    params.Put(QStringLiteral("ALLOWBREACH"), YesNo(fAllowBreach->isChecked()));
  else
    params.Delete(QStringLiteral("ALLOWBREACH"));
}

bool TfrmTransElemSetLimit::InputAccepted() const
{
  const TVexalNumberEdit* e = Editor();
  const bool empty = e->text().trimmed().isEmpty();
  // Ticked, the limit needs a valid number; unticked, it may be empty, but text that is no valid
  // number is still refused.
  return fCheck->isChecked() ? !empty && e->Valid() : empty || e->Valid();
}
