/*
 * Shows one trade as caption and value labels and turns it into the parameters of a transaction.
 * FormCreate builds the widgets, DisplayParams resolves the row handle and fills the labels, and
 * GatherParams writes the trade's identity out; the variants' overrides of these call the base
 * version first and then add their own part. The row is read again through its handle at each use,
 * so each step has to cope with a trade that vanished after the dialog opened.
 */
#include "krBaseUsTradeDialog.h"

#include "cuTransElemMemberFrame.h"
#include "cuTransElemRmCheckFrame.h"
#include "krBaseMainForm.h"
#include "krClassRegistry.h"
#include "krDovrManager.h"
#include "krReportsModule.h"
#include "krTranslateConst.h"
#include "qwFixed.h"
#include "qwNumberEdit.h"
#include "qwVariant.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// Without a reports module the user counts as an ordinary member, which selects the transaction
// names without the OPR_ prefix.
bool Administrator() { return mdlReports ? mdlReports->IsAdministrator() : false; }

// Label name, table column and fallback caption. Firm has no column here because DisplayParams
// puts cFirmID in its place, and that depends on the table.
const char* const kPairs[][3] = {{"TradeNo", "TRADENO", "Trade number:"}, {"Firm", "", "Firm:"},
                                 {"CpFirm", "CPFIRMID", "Counterparty:"}, {"Board", "SECBOARD", "Board:"},
                                 {"Sec", "SECCODE", "Security:"},         {"Balance", "PRECISEBALANCE", "Balance:"},
                                 {"Amount", "AMOUNT", "Amount:"}};

}  // namespace

// ---- The base ------------------------------------------------------------------------------

TdlgTransBaseUsTrade::TdlgTransBaseUsTrade(QObject* owner) : TdlgBaseTE(owner) { resize(378, 258); }

void TdlgTransBaseUsTrade::FormCreate()
{
  // Administrators: the firm and user the report goes for.
  frmMember = AddFrame<TfrmTransElemMember>();
  // The pairs have to exist before DisplayParams runs, since SetPair silently skips a name it does
  // not find.
  auto* box = new QWidget(this);
  fPairs = new QGridLayout(box);
  fPairs->setContentsMargins(0, 0, 0, 0);
  for (const auto& p : kPairs)
    AddPair(QLatin1String(p[0]), tr(p[2]));
  fFrameLayout->addWidget(box);
  if (QPushButton* ok = OkButton())
    ok->setText(tr("Enter Report"));
}

QLabel* TdlgTransBaseUsTrade::AddPair(const QString& name, const QString& caption)
{
  // The value label is called "lb" plus the name, the caption label has the bare name, and both
  // maps are keyed by the bare name: "TradeNo" gives the widgets lbTradeNo and TradeNo under one
  // key.
  TValueFieldBuilder pair = AddValue(QStringLiteral("lb") + name, caption);
  pair.LabelName(name).Text(QStringLiteral("-")).At(fPairs, fPairs->rowCount(), 0);
  fCaptions.insert(name, pair.Label());
  QLabel* v = pair;
  fValues.insert(name, v);
  return v;
}

void TdlgTransBaseUsTrade::SetPair(const QString& name, const QString& caption, const QString& value)
{
  // An empty caption keeps the present one; subclasses pass QString() to change the value alone.
  if (QLabel* c = fCaptions.value(name); c && !caption.isEmpty())
    c->setText(caption);
  if (QLabel* v = fValues.value(name))
    v->setText(value);
}

QString TdlgTransBaseUsTrade::ValueText(const QString& label) const
{
  // Takes either form: "lbTradeNo" and "TradeNo" reach the same entry. An unknown name gives an
  // empty text.
  const QLabel* v = fValues.value(label.startsWith(QLatin1String("lb")) ? label.mid(2) : label);
  return v ? v->text() : QString();
}

QString TdlgTransBaseUsTrade::CaptionText(const QString& label) const
{
  const QLabel* c = fCaptions.value(label);
  return c ? c->text() : QString();
}

TKelRecord TdlgTransBaseUsTrade::UsTradesRow() const
{
  return fUsTradesRow.IsValid() ? fUsTradesRow.Record() : TKelRecord();
}

QString TdlgTransBaseUsTrade::RowText(const QString& column) const
{
  const TKelRecord row = UsTradesRow();
  TKelTable* t = row.Table();
  // The plain column is tested before its .TEXT twin, so an optional column the table lacks gives
  // an empty text and not an error.
  if (!t || t->ColumnIndex(column) < 0)
    return QString();
  // The column's text where it has one (a firm's name, a security's).
  const int text = t->ColumnIndex(column + QStringLiteral(".TEXT"));
  const int c = text >= 0 ? text : t->ColumnIndex(column);
  return row.DisplayText(c);
}

void TdlgTransBaseUsTrade::DisplayParams(const TKelParams& source)
{
  // A copy, because administrator parameters may be added before the base gets to see them.
  TKelParams params = source;
  fUsTradesRow = TKelRowHandle::FromVariant(params.Get(QStringLiteral("$ROWPTR$")));
  const TKelRecord row = UsTradesRow();
  // The firm column depends on the table: CLEARINGFIRMID where it exists, else FIRMID. It is
  // chosen first because the administrator parameters and the Firm label below both read through
  // it.
  if (row.IsValid())
    cFirmID = row.Table()->ColumnIndex(QStringLiteral("CLEARINGFIRMID")) >= 0 ? QStringLiteral("CLEARINGFIRMID")
                                                                              : QStringLiteral("FIRMID");
  // Done before the base call, so that the base already receives the row's firm.
  if (Administrator() && row.IsValid() && mdlReports)
    mdlReports->GatherAdminParams(params, row.Value(cFirmID));
  TdlgBaseTE::DisplayParams(params);
  // A firm the row gives stays fixed.
  if (frmMember && frmMember->lcFirm())
    frmMember->lcFirm()->setEnabled(frmMember->FirmID().isEmpty());
  // Without a row the labels keep their "-" and InputAccepted holds OK off.
  if (!row.IsValid())
    return;
  TKelTable* t = row.Table();
  // The signs show what moves which way. A sale of 1000 for 915000 shows the balance as -1000 and
  // the amount as 915000; a purchase shows 1000 and -915000.
  const bool sell = row.AsString(QStringLiteral("BUYSELL")).startsWith(QLatin1Char('S'));
  for (const auto& p : kPairs) {
    const QString name = QLatin1String(p[0]);
    const QString column = name == QLatin1String("Firm") ? cFirmID : QLatin1String(p[1]);
    // A column this table does not have leaves its pair as FormCreate made it.
    const TKelColumn* col = t->FindColumn(column);
    if (!col)
      continue;
    QString value = RowText(column);
    // The test for an empty text keeps a lone minus sign from showing.
    if (name == QLatin1String("Balance") && sell && !value.isEmpty())
      value.prepend(QLatin1Char('-'));
    if (name == QLatin1String("Amount")) {
      if (!sell && !value.isEmpty())
        value.prepend(QLatin1Char('-'));
      // The currency's code, not its name: "-915000 RUB".
      const int cc = t->ColumnIndex(QStringLiteral("CURRENCYID"));
      const QString curr = cc >= 0 ? row.DisplayText(cc) : QString();
      if (!curr.isEmpty())
        value += QLatin1Char(' ') + curr;
    }
    // The table's own caption replaces the fallback from kPairs.
    SetPair(name, col->Caption() + QLatin1Char(':'), value);
  }
}

void TdlgTransBaseUsTrade::GatherParams(TKelParams& params)
{
  TdlgBaseTE::GatherParams(params);
  const TKelRecord row = UsTradesRow();
  // A row that has gone adds nothing; InputAccepted refuses that case anyway.
  if (!row.IsValid())
    return;
  params.Put(QStringLiteral("NUMTRADES"), 1, false);
  params.Put(QStringLiteral("TRADENO"), row.Value(QStringLiteral("TRADENO")));
  // The number alone may not identify the trade, as both of its sides can be in the table under
  // one number, so the side goes with it.
  params.Put(QStringLiteral("BUYSELL"), row.Value(QStringLiteral("BUYSELL")));
  if (Administrator() && mdlReports)
    mdlReports->GatherAdminParams(params, row.Value(cFirmID));
}

// The row is tested at the time of the call, so OK goes off when the trade disappears, not just
// when none was given.
bool TdlgTransBaseUsTrade::InputAccepted() const { return TdlgBaseTE::InputAccepted() && UsTradesRow().IsValid(); }

void TdlgTransBaseUsTrade::InitiateAction()
{
  // HadRow() tells a vanished trade from a dialog opened without one: the handle keeps its RowId
  // after the row is gone, so just the first case reaches the message.
  TdlgBaseTE::InitiateAction();
  // The trade left the store while the dialog was open: say why OK is off, once.
  if (HadRow() && !fUsTradesRow.IsValid() && !fToldGone) {
    fToldGone = true;
    ShowResultLine(tr("The trade is no longer among the unsettled trades."), true);
  }
}

// ---- Rejection ----------------------------------------------------------------------------------

TdlgTransCancelUsTrade::TdlgTransCancelUsTrade(QObject* owner) : TdlgTransBaseUsTrade(owner)
{
  setWindowTitle(tr("Enter Trade Rejection Report"));
}

void TdlgTransCancelUsTrade::FormCreate()
{
  TdlgTransBaseUsTrade::FormCreate();
  SetTransactionName(Administrator() ? QStringLiteral("OPR_CANCEL_USTRADE") : QStringLiteral("CANCEL_TRADE"));
  pnCompensation = new QGroupBox(tr(" Compensation "), this);
  pnCompensation->setObjectName(QStringLiteral("pnCompensation"));
  auto* v = new QVBoxLayout(pnCompensation);
  TFields compensation(pnCompensation, this);
  // The item codes are the values COMPBS carries: B pays and S gets. Pay is chosen at the start,
  // so a side is set even before the user touches the buttons.
  TKelRadioGroup* side = compensation.RadioGroup(QString())
                             .Item(QStringLiteral("B"), tr("Pay compensation"), QStringLiteral("rbPay"))
                             .Item(QStringLiteral("S"), tr("Get compensation"), QStringLiteral("rbGet"))
                             .Horizontal()
                             .Flat()
                             .Chosen(QStringLiteral("B"))
                             .In(v);
  fPay = side->Button(QStringLiteral("B"));
  fGet = side->Button(QStringLiteral("S"));
  auto* value = new QHBoxLayout;
  neComp = compensation.Number(QStringLiteral("neComp"), tr("Compensation value:"))
               .LabelName(QStringLiteral("lblCompensation"))
               .Decimals(2)
               .Digits(16)
               .In(value);
  v->addLayout(value);
  fFrameLayout->addWidget(pnCompensation);
  // The height for the modes that show the panel. SetCompensationMode works from this stored
  // figure and not from the current height, so repeated switching does not shrink the dialog step
  // by step.
  fOriginalHeight = height();
  UpdateEnableState();
}

void TdlgTransCancelUsTrade::DisplayParams(const TKelParams& params)
{
  // The base call sets fUsTradesRow, which the mode below is decided from.
  TdlgTransBaseUsTrade::DisplayParams(params);
  const TKelRecord row = UsTradesRow();
  TfmBaseMain* m = TfmBaseMain::MainForm();
  // Instrument type Z leaves the panel visible but locked, report type J or X hides it, and
  // anything else, including no row, leaves it open. Z is tested first and wins when both apply.
  TCompensationMode mode = cmAllowed;
  if (row.IsValid() && m && m->GetInstrumentType(row) == QLatin1String("Z"))
    mode = cmDisabled;
  else if (row.IsValid() &&
           (ReportLetter(row, "TYPE") == QLatin1String("J") || ReportLetter(row, "TYPE") == QLatin1String("X")))
    mode = cmHidden;
  SetCompensationMode(mode);
  // Needed even when the mode did not change: SetCompensationMode may return early and does not
  // touch the enabled states, which also depend on the dialog mode.
  UpdateEnableState();
  if (mode == cmAllowed) {
    // Accepting shows the counterparty's pay as our get, and its get as our pay.
    const QString bs = params.AsString(QStringLiteral("COMPBS")).left(1);
    // For example, a counterparty's COMPBS of "B" checks Get here, and GatherParams then sends
    // "S", so the side is turned round once and not twice.
    const bool accept = DialogMode() == dmAccept;
    if (bs == QLatin1String("B"))
      (accept ? fGet : fPay)->setChecked(true);
    else if (bs == QLatin1String("S"))
      (accept ? fPay : fGet)->setChecked(true);
    InitNumberEdit(neComp, params.Get(QStringLiteral("COMPVAL")));
  }
}

void TdlgTransCancelUsTrade::SetCompensationMode(TCompensationMode mode)
{
  // isHidden() reports the explicit hide flag, so the comparison also works before the dialog is
  // on screen. Both mode and panel must agree, or the layout is redone.
  if (mode == fCompensationMode && pnCompensation->isHidden() == (mode == cmHidden))
    return;
  fCompensationMode = mode;
  pnCompensation->setVisible(mode != cmHidden);
  // With an original height of 258 and a panel that wants 70, the hidden mode gives 188, but not
  // less than the minimum size hint.
  const int h = mode == cmHidden ? fOriginalHeight - pnCompensation->sizeHint().height() : fOriginalHeight;
  resize(width(), qMax(h, minimumSizeHint().height()));
}

void TdlgTransCancelUsTrade::UpdateEnableState()
{
  // Accepting locks the fields while the mode stays cmAllowed, so InputAccepted and GatherParams
  // still use the counterparty's figures.
  const bool on = fCompensationMode == cmAllowed && DialogMode() != dmAccept;
  fPay->setEnabled(on);
  fGet->setEnabled(on);
  neComp->setEnabled(on);
}

bool TdlgTransCancelUsTrade::InputAccepted() const
{
  // The compensation can hold OK back only in the mode where it is sent.
  return TdlgTransBaseUsTrade::InputAccepted() &&
         (fCompensationMode != cmAllowed || ((fPay->isChecked() || fGet->isChecked()) && neComp->Valid()));
}

void TdlgTransCancelUsTrade::GatherParams(TKelParams& params)
{
  TdlgTransBaseUsTrade::GatherParams(params);
  // Removed first, so that values put there by the base do not go out when the mode allows no
  // compensation.
  params.Delete(QStringLiteral("COMPBS"));
  params.Delete(QStringLiteral("COMPVAL"));
  if (fCompensationMode != cmAllowed)
    return;
  // The accepting side's own view: no swap here.
  params.Put(QStringLiteral("COMPBS"), fPay->isChecked() ? QStringLiteral("B") : QStringLiteral("S"));
  params.Put(QStringLiteral("COMPVAL"), FixedToVar(neComp->AsFixed()));
}

QString TdlgTransCancelUsTrade::ConfirmPrompt() const { return TranslateConst(QStringLiteral("ConfirmCancelUsTrade")); }

// ---- Early settlement -------------------------------------------------------------------------------

TdlgTransEarlySettleUsTrade::TdlgTransEarlySettleUsTrade(QObject* owner) : TdlgTransBaseUsTrade(owner)
{
  setWindowTitle(tr("Enter Trade Early Settlement Report"));
}

void TdlgTransEarlySettleUsTrade::FormCreate()
{
  TdlgTransBaseUsTrade::FormCreate();
  setProperty("HelpContext", 21180);
  SetTransactionName(DefaultTransName());
  AddPair(QStringLiteral("DueDate"), tr("Due settlement date:"));
  AddPair(QStringLiteral("EarlyDate"), tr("Early settlement date:"));
}

QString TdlgTransEarlySettleUsTrade::DefaultTransName() const
{
  return Administrator() ? QStringLiteral("OPR_EARLY_SETTLE") : QStringLiteral("EARLY_SETTLE");
}

QString TdlgTransEarlySettleUsTrade::ConfirmPrompt() const
{
  return TranslateConst(QStringLiteral("ConfirmEarlySettleUsTrade"));
}

void TdlgTransEarlySettleUsTrade::DisplayParams(const TKelParams& params)
{
  TdlgTransBaseUsTrade::DisplayParams(params);
  const TKelRecord row = UsTradesRow();
  if (!row.IsValid())
    return;
  // The due date comes from DUEDATE where the table has it, otherwise from SETTLEDATE.
  const QString due = row.Table()->ColumnIndex(QStringLiteral("DUEDATE")) >= 0 ? QStringLiteral("DUEDATE")
                                                                               : QStringLiteral("SETTLEDATE");
  SetPair(QStringLiteral("DueDate"), QString(), RowText(due));
  // This date is the trade session's and not the trade's; without a manager the pair keeps its
  // "-".
  if (DovrManager())
    SetPair(QStringLiteral("EarlyDate"), QString(),
            QLocale().toString(DovrManager()->TradeSessionDate(), QLocale::ShortFormat));
}

// ---- Open-date REPO finalization --------------------------------------------------------------------

TdlgTransOpenRepoSettleUsTrade::TdlgTransOpenRepoSettleUsTrade(QObject* owner) : TdlgTransBaseUsTrade(owner)
{
  setWindowTitle(tr("Enter Open Date REPO Trade Finalization Report"));
}

void TdlgTransOpenRepoSettleUsTrade::FormCreate()
{
  TdlgTransBaseUsTrade::FormCreate();
  setProperty("HelpContext", 21190);
  SetTransactionName(DefaultTransName());
  AddPair(QStringLiteral("SettleDate"), tr("Settlement date:"));
  AddPair(QStringLiteral("OpenRepo2Value"), tr("Next day buy-back value:"));
  frmRmCheck = AddFrame<TfrmTransElemRmCheck>();
}

QString TdlgTransOpenRepoSettleUsTrade::DefaultTransName() const
{
  return Administrator() ? QStringLiteral("OPR_OPENREPO_SETTLE") : QStringLiteral("OPENREPO_SETTLE");
}

QString TdlgTransOpenRepoSettleUsTrade::ConfirmPrompt() const
{
  return TranslateConst(QStringLiteral("ConfirmOpenRepoSettleUsTrade"));
}

void TdlgTransOpenRepoSettleUsTrade::DisplayParams(const TKelParams& params)
{
  TdlgTransBaseUsTrade::DisplayParams(params);
  const TKelRecord row = UsTradesRow();
  if (!row.IsValid())
    return;
  SetPair(QStringLiteral("SettleDate"), QString(), RowText(QStringLiteral("SETTLEDATE")));
  // A table without OPENREPO2VALUE shows REPO2VALUEBALANCE; if that is missing too, RowText gives
  // an empty text.
  const QString value = row.Table()->ColumnIndex(QStringLiteral("OPENREPO2VALUE")) >= 0
                            ? QStringLiteral("OPENREPO2VALUE")
                            : QStringLiteral("REPO2VALUEBALANCE");
  SetPair(QStringLiteral("OpenRepo2Value"), QString(), RowText(value));
}

// ---- Confirmation-trade settlement ------------------------------------------------------------------

TdlgTransTransferSettleUsTrade::TdlgTransTransferSettleUsTrade(QObject* owner) : TdlgTransBaseUsTrade(owner)
{
  setWindowTitle(tr("Enter Confirmation Trade Settlement Report"));
}

void TdlgTransTransferSettleUsTrade::FormCreate()
{
  // No pairs of its own are added, so the base's display and gathering serve unchanged.
  TdlgTransBaseUsTrade::FormCreate();
  setProperty("HelpContext", 21360);
  SetTransactionName(DefaultTransName());
}

QString TdlgTransTransferSettleUsTrade::DefaultTransName() const
{
  // The same transaction names as a complex report of the report dialog, here with a single trade
  // in it.
  return Administrator() ? QStringLiteral("OPR_COMPLEX_REPORT") : QStringLiteral("COMPLEX_REPORT");
}

QString TdlgTransTransferSettleUsTrade::ConfirmPrompt() const
{
  return TranslateConst(QStringLiteral("ConfirmTransferSettleUsTrade"));
}

namespace krBaseUsTradeDialog {
namespace {
// They open beside the main window, as the other entry dialogs do.
const QStringList kNonModal{QStringLiteral("TdlgTransCancelUsTrade"), QStringLiteral("TdlgTransEarlySettleUsTrade"),
                            QStringLiteral("TdlgTransOpenRepoSettleUsTrade"),
                            QStringLiteral("TdlgTransTransferSettleUsTrade")};
}  // namespace

// A further variant has to be entered in three places: here, in kNonModal, and in the name list in
// Finalization.
void Initialization()
{
  RegisterClassOnce<TdlgTransBaseUsTrade>();
  RegisterClassOnce<TdlgTransCancelUsTrade>();
  RegisterClassOnce<TdlgTransEarlySettleUsTrade>();
  RegisterClassOnce<TdlgTransOpenRepoSettleUsTrade>();
  RegisterClassOnce<TdlgTransTransferSettleUsTrade>();
  TdlgBaseTransaction::RegisterNonModalDialogs(kNonModal);
}
void Finalization()
{
  // Reverse order: the names leave the non-modal list before their classes leave the registry.
  TdlgBaseTransaction::UnregisterNonModalDialogs(kNonModal);
  for (const char* name : {"TdlgTransBaseUsTrade", "TdlgTransCancelUsTrade", "TdlgTransEarlySettleUsTrade",
                           "TdlgTransOpenRepoSettleUsTrade", "TdlgTransTransferSettleUsTrade"})
    TClassRegistry::Instance().Unregister(QLatin1String(name));
}
}  // namespace krBaseUsTradeDialog
