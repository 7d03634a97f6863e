// The main window's actions of transfers, risk transfers and the order,
// transfer and price-limit information; the registration of the transfer,
// risk-transfer and withdraw-by-condition dialogs and of the transaction kinds.

#include "cuMainForm.h"
#include "cuOTCT.h"
#include "cuOrderInfoDialog.h"
#include "cuPriceLimitDialog.h"
#include "cuRiskTransferDialog.h"
#include "cuTransferComplexDialog.h"
#include "cuTransferDialog.h"
#include "cuWdNegdealsDialog.h"
#include "cuWdOrdersDialog.h"
#include "krBaseTransaction.h"
#include "krClassRegistry.h"
#include "krDialogService.h"
#include "krDovrManager.h"
#include "krTransElemAccount.h"
#include "krTransElemRmCheckTransferFrame.h"
#include "krTransElemTrdAccSecFrame.h"
#include "krTransferInfoDialog.h"
#include "krTranslateConst.h"
#include "qwParamsFilter.h"

#include <QApplication>

#include <memory>

namespace {

const TConstRegistrar kTexts({
    {"NoOrderInfo", "Can't get info for order/negdeal #%s"},
});

constexpr qint64 kTransferMethods = 8;

// TransferUpdate and TransferComplexExecute both ask this, so enabling the plain transfer and
// prefilling the complex one depend on the same permission.
bool TransfersAllowed(const TfmMain* m, const IKelContext* c) { return m->HasAnyOrderMethod(c, kTransferMethods); }

}  // namespace

void TfmMain::TransferUpdate(TKelContextAction* sender)
{
  IKelContext* b = GetActiveBrowser();
  // The null test comes first because the later tests use the browser. The mask test wants both
  // bits of 6: a source of 7 passes, 2 or 4 alone does not.
  sender->setEnabled(b && MatchSource(b, {QStringLiteral("Secs"), QStringLiteral("FoundSecurities")}) &&
                     (SecuritiesSource(b) & 6) == 6 && TransfersAllowed(this, b));
}

void TfmMain::TransferExecute(QObject*, IKelContext* context)
{
  ShowDialog(QStringLiteral("TdlgTransTransfer"), context && context->Params() ? *context->Params() : TKelParams(),
             dmNew);
}

// Starts from the context's params, then takes the security and the counterparty firm from the
// active browser's row. The dialog is requested even when no row can supply them.
void TfmMain::TransferComplexExecute(QObject*, IKelContext* context)
{
  TKelParams params = context && context->Params() ? *context->Params() : TKelParams();
  IKelContext* b = GetActiveBrowser();
  if (b && b->HasRecord() && MatchSource(b, {QStringLiteral("Secs"), QStringLiteral("FoundSecurities")}) &&
      TransfersAllowed(this, b)) {
    // The security of the row.
    params.Put(QStringLiteral("SECBOARD"), QStringLiteral("%SECBOARD"));
    params.Put(QStringLiteral("SECCODE"), QStringLiteral("%SECCODE"));
    // Has to follow both Puts, because these are the macros it fills from the browser.
    FillParamMacros(params, b);
  }
  // The counterparty: the row's firm where the row has one, else the own.
  const QString cp = params.AsString(QStringLiteral("CPFIRMID"));
  // A macro still standing in the value counts as no firm; a real firm code handed in by the
  // caller is kept.
  if (cp.isEmpty() || IsParamMacro(cp)) {
    bool found = false;
    const QVariant rowFirm = b ? b->FieldValue(QStringLiteral("FIRMID"), &found) : QVariant();
    // A missing FIRMID field and an empty one are treated alike: both fall back to the session's
    // own firm, or to an empty string when there is no manager.
    params.Put(QStringLiteral("CPFIRMID"), found && !VarToStr(rowFirm).isEmpty()
                                               ? VarToStr(rowFirm)
                                               : (DovrManager() ? DovrManager()->GetFirmID() : QString()));
  }
  ShowDialog(QStringLiteral("TdlgTransTransferComplex"), params, dmNew);
}

void TfmMain::TransferInfoUpdate(TKelContextAction* sender)
{
  IKelContext* b = GetActiveBrowser();
  bool on = b && MatchSource(b, {QStringLiteral("TransferOrders"), QStringLiteral("Transfers")}) &&
            SingleRecOpEnabled(b, true);
  if (on) {
    // The presence of the TRANINFO field decides; its value is dropped, so a row where it is empty
    // still enables the command.
    bool found = false;
    b->FieldValue(QStringLiteral("TRANINFO"), &found);
    on = found;
  }
  sender->setEnabled(on);
}

// The row comes from the active browser and not from the context; with no browser an empty record
// is handed on.
void TfmMain::TransferInfoExecute(QObject*, IKelContext*)
{
  IKelContext* b = GetActiveBrowser();
  ShowTransferInfo(this, b ? b->Record() : TKelRecord());
}

void TfmMain::RiskTransferExecute(QObject*, IKelContext* context)
{
  ShowDialog(QStringLiteral("TdlgTransRiskTransfer"), context && context->Params() ? *context->Params() : TKelParams(),
             dmNew);
}

void TfmMain::PriceLimitsUpdate(TKelContextAction* sender)
{
  IKelContext* b = GetActiveBrowser();
  sender->setEnabled(b && b->HasRecord() && MatchSource(b, {QStringLiteral("Secs"), QStringLiteral("SecUniq")}));
}

void TfmMain::PriceLimitsExecute(QObject*, IKelContext* context)
{
  TKelParams* p = context ? context->Params() : nullptr;
  if (!p)
    return;
  TdlgPriceLimit::Display(p->AsString(QStringLiteral("SECBOARD")), p->AsString(QStringLiteral("SECCODE")),
                          p->AsString(QStringLiteral("SETTLECODE")));
}

void TfmMain::TradeInfoUpdate(TKelContextAction* sender)
{
  IKelContext* b = GetActiveBrowser();
  sender->setEnabled(b && b->HasRecord() && MatchSource(b, {QStringLiteral("Trades"), QStringLiteral("SecTrades")}));
}

// Starts a load and returns; OnOrderInfoLoaded shows the result when the job reports back. The
// trade type picks the table, and the row gives the number to ask for.
void TfmMain::TradeInfoExecute(QObject*, IKelContext* context)
{
  TKelParams* p = context ? context->Params() : nullptr;
  if (!p || !DovrManager())
    return;
  const QString type = p->AsString(QStringLiteral("TRADETYPE"));
  // An empty type gives a null character, which matches no case below and ends the method without
  // a load.
  const QChar t = type.isEmpty() ? QChar() : type.at(0);
  QString table;
  if (t == QLatin1Char('N') || t == QLatin1Char('W'))
    table = QStringLiteral("ONENEGDEAL");
  else if (t == QLatin1Char('S') || t == QLatin1Char('T'))
    table = QStringLiteral("ONEORDER");
  else
    return;
  // The row's number: an order's, else a negotiated deal's (their trades carry DEALNO).
  QVariant no = p->Get(QStringLiteral("ORDERNO"));
  bool found = false;
  const QVariant deal = context->FieldValue(QStringLiteral("DEALNO"), &found);
  // DEALNO steps in when ORDERNO is absent, null or an unfilled macro. A row with ORDERNO 15 and
  // DEALNO 7 asks for 15.
  if ((!no.isValid() || no.isNull() || IsParamMacro(VarToStr(no))) && found)
    no = deal;
  TKelParams load;
  load.Put(table == QLatin1String("ONENEGDEAL") ? QStringLiteral("DEALNO") : QStringLiteral("ORDERNO"), no);
  // Stored for both tables, as OnOrderInfoLoaded reads the number back from ORDERNO whichever
  // table was loaded.
  load.Put(QStringLiteral("ORDERNO"), no);
  // The window can be destroyed before the load ends; the pointer then turns null and the callback
  // does nothing.
  QPointer<TfmMain> self(this);
  DovrManager()->LoadTable(
      table, load, true,
      [self](QObject* sender, TVexalJob* job) {
        if (self)
          Guarded([&] { self->OnOrderInfoLoaded(sender, job); });
      },
      lkOnce);
}

void TfmMain::OnOrderInfoLoaded(QObject*, TVexalJob* job)
{
  if (!job)
    return;
  if (!job->Success()) {
    ShowTransactionResult(this, job);
    return;
  }
  // Another kind of job, no store or no table all leave the row invalid, so these cases end in the
  // NoOrderInfo message.
  auto* load = dynamic_cast<TVexalLoadTableJob*>(job);
  TKelStore* store = GetMainStore();
  TKelTable* t = load && store ? store->FindTable(load->TableName()) : nullptr;
  const QVariant no = load ? load->Params().Get(QStringLiteral("ORDERNO")) : QVariant();
  TKelRecord row;
  // FindKey is given a single value, so a table keyed by several columns is not searched and the
  // row counts as not found.
  if (t && t->KeyColumns().size() == 1)
    row = t->FindKey({no});
  if (!row.IsValid()) {
    MessageDlg(this, Format(TranslateConst(QStringLiteral("NoOrderInfo")), {VarToStr(no)}), mtError, {mrClose});
    return;
  }
  TKelParams params;
  RecordToParams(row, params);
  std::unique_ptr<TdlgOrderInfo> d(new TdlgOrderInfo(qApp));
  d->Show(params);
}

namespace cuMainFormTransfers {

// The dialog names passed as strings to ShowDialog and RegisterTransactionKind are those of
// classes registered here, so renaming a class means changing the strings too.
void Initialization()
{
  RegisterClassOnce<TdlgTransRiskTransfer>();
  RegisterClassOnce<TdlgTransTransfer>();
  RegisterClassOnce<TdlgTransTransferComplex>();
  RegisterClassOnce<TdlgTransWdOrders>();
  RegisterClassOnce<TdlgTransWdNegdeals>();
  RegisterClassOnce<TdlgTransRejectNegdeals>();
  RegisterClassOnce<TdlgOrderInfo>();
  RegisterClassOnce<TdlgPriceLimit>();
  RegisterClassOnce<TdlgTransferInfo>();
  RegisterClassOnce<TfrmTransElemRmCheckTransfer>();
  RegisterClassOnce<TfrmTransElemTrdAccSec>();
  RegisterClassOnce<TfrmTransElemTrdAccFirm>();
  TdlgBaseTransaction::RegisterTransactionKind(
      {QStringLiteral("COMPLEX_TRANSFER"), QStringLiteral("OPR_COMPLEX_TRANSFER")},
      QStringLiteral("TdlgTransTransfer"));
  TdlgBaseTransaction::RegisterTransactionKind({QStringLiteral("RISK_TRANSFER"), QStringLiteral("OPR_RISK_TRANSFER")},
                                               QStringLiteral("TdlgTransRiskTransfer"));
}

// Mirrors Initialization by name and in reverse order; a class added there needs its name here as
// well.
void Finalization()
{
  for (const char* c :
       {"TfrmTransElemTrdAccFirm", "TfrmTransElemTrdAccSec", "TfrmTransElemRmCheckTransfer", "TdlgTransferInfo",
        "TdlgPriceLimit", "TdlgOrderInfo", "TdlgTransRejectNegdeals", "TdlgTransWdNegdeals", "TdlgTransWdOrders",
        "TdlgTransTransferComplex", "TdlgTransTransfer", "TdlgTransRiskTransfer"})
    TClassRegistry::Instance().Unregister(QLatin1String(c));
}

}  // namespace cuMainFormTransfers
