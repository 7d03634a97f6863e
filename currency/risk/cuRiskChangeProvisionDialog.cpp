/*
 * Shows what a settlement account's limit would be under price-range discounts read from a file.
 * The importer fills the client table and passes rows to RecordLoaded for checking. InitiateAction
 * then waits until both an account and a loaded file are present and starts DoCalculate if
 * something has changed since the last run. DoCalculate copies the discounts into the reference
 * data of a provider made for that run and prints the calculator's result. fRiskParamsLoaded and
 * fNeedToCalculate carry the state between these steps, and a new file or another account sets the
 * latter.
 */
#include "cuRiskChangeProvisionDialog.h"

#include "krTableLoads.h"

#include "cuBaseVTDialog.h"
#include "krDialogService.h"
#include "krScreenCursor.h"
#include "krUTLBuilder.h"
#include "krUTLOrderHandler.h"
#include "qwFixed.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

TCustomRiskParamsTable::TCustomRiskParamsTable(TDovrManager* manager, TKelTable* table)
    : TDovrTableHelper(manager, table)
{
  // Only the names are declared here. FormCreate calls Initialize separately and takes an EKrError
  // from it to mean that the table is missing.
  DeclareTable(QStringLiteral("SYS_CUSTOMRISKPARAMS"));
  DeclareColumn(cAsset, QStringLiteral("ASSET"));
  DeclareColumn(cDiscount1, QStringLiteral("DISCOUNT1"));
  DeclareColumn(cDiscount2, QStringLiteral("DISCOUNT2"));
  DeclareColumn(cDiscount3, QStringLiteral("DISCOUNT3"));
}

TdlgRiskChangeProvision::TdlgRiskChangeProvision(QObject* owner) : TdlgBaseTE(owner)
{
  setWindowTitle(QStringLiteral("Collateral after Risk-parameters Change"));
  setProperty("HelpContext", 20790);
  resize(333, 193);
  fCalculate = NewCalculateAction(this);
  fCalculate->setEnabled(false);
  fBrowse = new QAction(QStringLiteral("Browse..."), this);
  fBrowse->setObjectName(QStringLiteral("Browse"));
  addAction(fBrowse);
  connect(fBrowse, &QAction::triggered, this, &TdlgRiskChangeProvision::BrowseExecute);
  if (QPushButton* ok = OkButton())
    ok->hide();
}

TdlgRiskChangeProvision::~TdlgRiskChangeProvision() = default;

void TdlgRiskChangeProvision::FormCreate()
{
  auto* file = new QHBoxLayout;
  auto* label = new QLabel(QStringLiteral("Risk-parameters file:"), this);
  label->setObjectName(QStringLiteral("FileName"));
  fFileName = new QLineEdit(QStringLiteral("< not loaded >"), this);
  fFileName->setObjectName(QStringLiteral("edFileName"));
  fFileName->setReadOnly(true);
  file->addWidget(label);
  file->addWidget(fFileName, 1);
  file->addWidget(ActionButton(fBrowse, this));
  fFrameLayout->addLayout(file);
  fFirmBankAcc = AddFrame<TfrmTransElemFirmBankAcc>();
  fFirmBankAcc->SetTwoRows(true);
  // Choosing an account only raises the flag. InitiateAction calculates once the account and the
  // file are both ready, so they may be chosen in either order.
  connect(fFirmBankAcc, &TfrmTransElemFirmBankAcc::BankAccChanged, this, [this] { fNeedToCalculate = true; });
  connect(fCalculate, &QAction::triggered, this, &TdlgRiskChangeProvision::DoCalculate);
  // This provider is dropped at once. It only shows whether one can be made, since DoCalculate
  // makes its own for each run.
  fHasProvider = NewDialogProvider() != nullptr;
  auto* row = new QHBoxLayout;
  auto* provision = new QLabel(QStringLiteral("Collateral:"), this);
  provision->setObjectName(QStringLiteral("Provision"));
  fProvision = new QPlainTextEdit(QStringLiteral("not calculated"), this);
  fProvision->setObjectName(QStringLiteral("lbProvision"));
  MakeFigureMemo(fProvision);
  fProvision->setMaximumHeight(fontMetrics().height() * 2 + 8);
  row->addWidget(provision);
  row->addWidget(fProvision, 1);
  fFrameLayout->addLayout(row);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ActionButton(fCalculate, this));
  fFrameLayout->addLayout(buttons);
  fLoadHint = new QLabel(QStringLiteral("risk-parameters"), this);
  fLoadHint->setObjectName(QStringLiteral("LoadHint"));
  fLoadHint->hide();
  // The %s and %% marks are replaced by hand in RecordLoaded, so a changed text must keep them in
  // exactly this form.
  fErrorHint = new QLabel(QStringLiteral("Value \"%s\" should be in range 0..100%%"), this);
  fErrorHint->setObjectName(QStringLiteral("ErrorHint"));
  fErrorHint->hide();
  fOverflowHint = new QLabel(QStringLiteral("overflow"), this);
  fOverflowHint->setObjectName(QStringLiteral("OverflowHint"));
  fOverflowHint->hide();
  try {
    fCustomRiskParams = std::make_unique<TCustomRiskParamsTable>(DovrManager());
    fCustomRiskParams->Initialize();
  } catch (const EKrError&) {
    fCustomRiskParams.reset();  // a load then tells the user the table is missing
  }
  // The rows name their assets through ASSETS, which the session may not
  // have loaded (the risk view is read instead).
  if (fCustomRiskParams && DovrManager())
    EnsureLoaded(DovrManager(), {QStringLiteral("ASSETS")});
  // The texts are taken from the widgets before anything overwrites them. InitiateAction,
  // LoadFromFile and DoCalculate put them back later.
  sNotLoaded = fFileName->text();
  sNotCalculated = fProvision->toPlainText();
  sOverflow = fOverflowHint->text();
  fFileName->setStyleSheet(QStringLiteral("color: gray"));
  fProvision->setStyleSheet(QStringLiteral("color: gray"));
}

void TdlgRiskChangeProvision::BrowseExecute()
{
  TFileDialogRequest r;
  r.Parent = this;
  r.Title = QStringLiteral("Load Risk-parameters");
  r.DefaultExt = QStringLiteral("csv");
  r.Filter = QStringLiteral("CSV (comma-separated) (*.csv)|*.csv");
  r.MustExist = true;
  if (FileDialog(r))
    LoadFromFile(r.FileName);
}

// Replaces the previous set of discounts. The loaded flag drops before the import starts, so a
// failed load also withdraws the earlier file, and InitiateAction then disables the calculation.
// Without the client table the user gets a message and the result is false.
bool TdlgRiskChangeProvision::LoadFromFile(const QString& fileName)
{
  TKelTable* table = fCustomRiskParams ? fCustomRiskParams->Table() : nullptr;
  TScreenCursorGuard cursor(crHourGlass);
  fRiskParamsLoaded = false;
  if (table) {
    TKelDovrImporter importer(table);
    // Rows of an earlier file must go first, or assets missing from the new file would keep their
    // old discounts in the calculation.
    table->Empty();
    fRiskParamsLoaded = importer.LoadFromFile(this, fileName, fLoadHint->text(), 0, 0, 0, this);
  } else {
    MessageDlg(this, QStringLiteral("Cannot load %1: the table SYS_CUSTOMRISKPARAMS is missing").arg(fLoadHint->text()),
               mtError, {mrOk});
  }
  if (fRiskParamsLoaded) {
    fNeedToCalculate = true;
    fFileName->setStyleSheet(QString());
    fFileName->setText(fileName);
    // With the cursor at the end, a long path shows its file name rather than its first folders.
    fFileName->setCursorPosition(int(fileName.size()));
  } else {
    fFileName->setStyleSheet(QStringLiteral("color: gray"));
    fFileName->setText(sNotLoaded);
  }
  return fRiskParamsLoaded;
}

// Rejects a row by throwing, with the offending column's caption in the message. Both bounds are
// allowed: 0 and 100 pass, while 100.01, -1 or an empty value raise EKrError. DoCalculate converts
// these columns without checking them again, so it relies on this test.
void TdlgRiskChangeProvision::RecordLoaded(const TKelRecord& row)
{
  for (TKelColumn* c : {fCustomRiskParams->cDiscount1, fCustomRiskParams->cDiscount2, fCustomRiskParams->cDiscount3}) {
    const QVariant v = row.Value(c->Index());
    const double d = VarIsClear(v) ? -1 : FixedToDouble(VarToFixed(v));
    if (VarIsClear(v) || d < 0 || d > 100)
      throw EKrError(QString(fErrorHint->text())
                         .replace(QLatin1String("%s"), c->Caption())
                         .replace(QLatin1String("%%"), QLatin1String("%")));
  }
}

void TdlgRiskChangeProvision::InitiateAction()
{
  TdlgBaseTE::InitiateAction();
  const bool enabled = fHasProvider && fFirmBankAcc && fFirmBankAcc->IsReady(true) && fRiskParamsLoaded;
  fCalculate->setEnabled(enabled);
  if (!enabled) {
    fProvision->setStyleSheet(QStringLiteral("color: gray"));
    // With a file loaded but no usable account the field is blank; without a file it says that
    // nothing was calculated. The comparison below avoids setting the same text again on repeated
    // calls.
    const QString text = fRiskParamsLoaded ? QString() : sNotCalculated;
    if (fProvision->toPlainText() != text)
      fProvision->setPlainText(text);
  } else if (fNeedToCalculate) {
    DoCalculate();
  }
}

void TdlgRiskChangeProvision::DoCalculate()
{
  // Cleared before the work starts, so a run that fails is not started again by the next
  // InitiateAction.
  fNeedToCalculate = fOverflow = false;
  // A provider of this calculation only: the changed discounts never stay in
  // shared reference data, and the positions are read afresh.
  std::unique_ptr<TRMProvider> provider = NewDialogProvider();
  if (!provider || !fCustomRiskParams || !fCustomRiskParams->Table())
    return;
  ++fCalculations;
  // A provider of this calculation only: nothing to reset.
  const TCalcOutcome outcome = RunCalculation(
      this, provider.get(),
      [&] {
        // The discounts have to be in the domain before NewCalculator is called below, so that the
        // calculator works with the changed values.
        TRMDomain* domain = provider->GetDomain();
        const TCustomRiskParamsTable& t = *fCustomRiskParams;
        t.Table()->ForEachRow([&](const TKelRecord& r) {
          TRMAsset* asset = domain->Assets().Find(r.AsString(t.cAsset->Index()));
          if (!asset)
            return;  // unknown assets change nothing
          // Levels count from 1 in column order: a row with 10, 15 and 20 sets level 1 to 10,
          // level 2 to 15 and level 3 to 20.
          int level = 1;
          for (TKelColumn* c : {t.cDiscount1, t.cDiscount2, t.cDiscount3})
            asset->PriceRanges().Update(level++, FixedToDouble(VarToFixed(r.Value(c->Index()))), false);
        });
        std::unique_ptr<TRMCalculator> calc =
            provider->NewCalculator(fFirmBankAcc->FirmID(), fFirmBankAcc->BankAccID());
        const double v = calc->Calculate(false);
        fProvision->setStyleSheet(QString());
        fProvision->setPlainText(MoneyToDisplayStr(v, true, 2));
      },
      false);
  if (outcome == coOverflow) {
    fOverflow = true;
    fProvision->setStyleSheet(QStringLiteral("color: gray"));
    fProvision->setPlainText(sOverflow);
  }
}
