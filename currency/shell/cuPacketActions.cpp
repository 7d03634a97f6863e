// The main window's packet kinds and the rows it saves into them.

#include "cuPacketActions.h"
#include "cuAuctionPacketDialog.h"
#include "cuTransferActions.h"
#include "cuUserFirmJunction.h"
#include "krBankAccFilter.h"
#include "krBaseBrowse.h"
#include "krBaseMainForm.h"
#include "krDialogShow.h"
#include "krDovrManager.h"
#include "krLiquidationNettingDialog.h"
#include "krMainFormPackets.h"
#include "krOrderPacket.h"
#include "krTranslateConst.h"

namespace {

// The kinds' captions are the shared texts of cuConsts.cpp.
struct TKind
{
  // The manager's key for the kind; PacketForRow and AcceptPacketFor pass these same numbers to
  // FindNumber, so a change here must be made there too.
  int Number;
  // Name of the action that guards the kind: where the user has no access to it, GetOrderPackets
  // leaves the kind out.
  const char* Gate;
  const char* Caption;
  // The plain name, without the administrators' prefix; the packet's table name is built from it
  // as well.
  const char* Transaction;
  const char* Dialog;
  const char* Importer;
  const char* Accept;
  const char* Copy;
  const char* AcceptDialog;
  // Comma-separated fields. The text must hold one %1 exactly when Market is true, because only
  // then is the marker filled in.
  const char* Columns;
  bool Deal;    // the market part starts with the settle code where the market has one
  bool Market;  // the list has a market part
};

// Kinds are added in this order. Only the two NEGDEAL kinds name an accept action and an accept
// dialog; the other three leave both empty.
const TKind kKinds[] = {
    {1000, "OrderFromMenu", "PktOrders", "ORDER", "TdlgTransOrder", "TKelZebOrdersImporter", "", "CopyOrder", "",
     "SECCODE,SECBOARD,BUYSELL,PRICE,QUANTITY,HIDDEN,MKTLIMIT,SPLITFLAG,IMMCANCEL,PRICEYIELDENTERTYPE,LIFETIME,%1,"
     "CCPTRADETYPE",
     false, true},
    {1100, "OrderSwapMenu", "PktSwapOrders", "ORDER_SWAP", "TdlgTransOrderSwap", "", "", "CopyOrder", "",
     "SECCODE,SECBOARD,BUYSELL,PRICE,QUANTITY,HIDDEN,LIFETIME,%1,CCPTRADETYPE", false, true},
    {1200, "NegdealFromMenu", "PktNegdeals", "NEGDEAL", "TdlgTransNegdeal", "TKelZebNegdealsImporter", "NegdealAccept",
     "NegdealCopy", "TdlgAcceptPacket",
     "ACCEPTEDORDERNO,SECCODE,SECBOARD,BUYSELL,CPFIRMID,CPUSERALIAS,PRICE,QUANTITY,%1,MATCHREF,BASEPRICE,CCPTRADETYPE",
     true, true},
    {1300, "NegdealSwapMenu", "PktSwapNegdeals", "NEGDEAL_SWAP", "TdlgTransNegdealSwap", "", "NegdealAccept",
     "NegdealCopy", "TdlgAcceptPacket",
     "ACCEPTEDORDERNO,SECCODE,SECBOARD,BUYSELL,CPFIRMID,PRICE,BASEPRICE,QUANTITY,%1,MATCHREF,CCPTRADETYPE", true, true},
    {1400, "TransferComplex", "PktTransfers", "COMPLEX_TRANSFER", "TdlgTransTransferComplex", "", "", "TransferCopy",
     "",
     "SECCODE,SECBOARD,ACCOUNT,BUYSELL,QUANTITY,VALUE,CPFIRMID,CPACCOUNT,TRANSFERTYPE,RMCHECKFLAGS,CLIENTCODE,"
     "BROKERREF,CPCLIENTCODE,CPBROKERREF",
     false, false},
};

}  // namespace

// Adds the kinds of kKinds that this user may reach, after those of the base class. Names and
// columns are worked out on each call from the market's flags and the administrator state, so the
// same kind can come out differently for two users.
void TPacketActions::GetOrderPackets(TOrderPacketManager* manager)
{
  TMainFormPackets::GetOrderPackets(manager);
  if (!manager)
    return;
  const TDovrManager* m = Window().DovrManager();
  // Without a manager both market flags read as false, and the market part shrinks to BROKERREF.
  const bool trdAccs = m && m->HasMarketFlag(mfTradingAccounts);
  const bool settleCodes = m && m->HasMarketFlag(mfSettleCodes);
  const bool admin = Window().IsAdministrator();
  for (const TKind& k : kKinds) {
    if (!Window().ActionAccessible(QLatin1String(k.Gate)))
      continue;
    QString columns = QLatin1String(k.Columns);
    // With both flags set, NEGDEAL's %1 becomes
    // SETTLECODE,TRDACCFIRMID,ACCOUNT,CLIENTCODE,BROKERREF; with neither it is just BROKERREF.
    // ORDER never gets SETTLECODE, as its Deal is false. COMPLEX_TRANSFER skips the step: its
    // columns are fixed and have no marker to fill.
    if (k.Market) {
      QString part =
          trdAccs ? QStringLiteral("TRDACCFIRMID,ACCOUNT,CLIENTCODE,BROKERREF") : QStringLiteral("BROKERREF");
      if (k.Deal && settleCodes)
        part.prepend(QStringLiteral("SETTLECODE,"));
      columns = columns.arg(part);
    }
    const QString name = QLatin1String(k.Transaction);
    // For an administrator NEGDEAL turns into transaction OPR_NEGDEAL with table
    // SYS_PKT_OPR_NEGDEAL, and USERFIRMID leads the columns. AuctionPacketExecute looks kinds up
    // by these names and has to build the same prefix.
    const QString transaction = admin ? QStringLiteral("OPR_") + name : name;
    const QString table = admin ? QStringLiteral("SYS_PKT_OPR_") + name : QStringLiteral("SYS_PKT_") + name;
    if (admin)
      columns.prepend(QStringLiteral("USERFIRMID,"));
    manager->Add(k.Number,
                 TOrderPacket(TranslateConst(QLatin1String(k.Caption)), transaction, table, QLatin1String(k.Dialog),
                              QLatin1String(k.Importer), QLatin1String(k.Accept), QLatin1String(k.Copy),
                              QLatin1String(k.AcceptDialog), QStringLiteral("TdlgStoreOrdersToPacket"), columns,
                              QStringLiteral("TfrmOrderPacket")));
  }
}

// Picks the kind from the list the row stands in and then from its instrument type: a "W" row in
// Orders gives 1100, any other row there 1000. Transfer orders give 1400 whatever the type.
TOrderPacket* TPacketActions::PacketForRow(TOrderPacketManager& packets, IKelContext* browser, const TKelRecord& row)
{
  const QString source = browser ? browser->Source() : QString();
  int number = 0;
  const bool swap = Window().GetInstrumentType(row) == QLatin1String("W");
  if (MatchSource(browser, {QStringLiteral("Orders")}))
    number = swap ? 1100 : 1000;
  else if (MatchSource(browser, {QStringLiteral("SentNegdeals"), QStringLiteral("Negdeals")}))
    number = swap ? 1300 : 1200;
  else if (MatchSource(browser, {QStringLiteral("TransferOrders")}))
    number = 1400;
  // Zero means none of the lists above matched, and the base class decides.
  return number ? packets.FindNumber(number) : TMainFormPackets::PacketForRow(packets, browser, row);
}

TOrderPacket* TPacketActions::AcceptPacketFor(TOrderPacketManager& packets, const TKelRecord& row)
{
  return packets.FindNumber(Window().GetInstrumentType(row) == QLatin1String("W") ? 1300 : 1200);
}

// The action is open only with at least one marked row in one of the lists that PacketForRow maps
// to a number itself.
void TPacketActions::SaveToPacketUpdate(TKelContextAction* sender)
{
  IKelContext* b = Window().GetActiveBrowser();
  sender->setEnabled(b &&
                     MatchSource(b, {QStringLiteral("Orders"), QStringLiteral("SentNegdeals"),
                                     QStringLiteral("Negdeals"), QStringLiteral("TransferOrders")}) &&
                     b->MarkedCount() > 0);
}

// Runs over the marks before transfer orders are saved and unmarks the second order of each pair,
// so that one transfer does not give two packet rows. Marks in other lists stay as they are.
void TPacketActions::SaveToPacketPrepare(TKelContextAction*, IKelContext*)
{
  // The cast also gives null when there is no active browser, so one test covers both cases.
  auto* browser = dynamic_cast<TfrBaseBrowse*>(Window().GetActiveBrowser());
  if (!browser || !MatchSource(browser, {QStringLiteral("TransferOrders")}))
    return;
  QList<TKelRowHandle> marked = browser->MarkedRows();
  // Ascending order makes the lower-numbered order of a pair come up first and survive. The
  // numbers are compared as integers, since as text "1000" would sort before "999".
  std::sort(marked.begin(), marked.end(), [](const TKelRowHandle& a, const TKelRowHandle& b) {
    return a.Record().Value(QStringLiteral("ORDERNO")).toLongLong() <
           b.Record().Value(QStringLiteral("ORDERNO")).toLongLong();
  });
  // A complex transfer goes once, through its lower-numbered order.
  QList<TKelRowHandle> drop;
  // With 501 and 502 marked as a pair, 501 puts 502 on the drop list and 502 is then skipped.
  // Without the skip, 502 could find 501 in turn and both would lose their marks.
  for (const TKelRowHandle& h : marked) {
    if (drop.contains(h) || !h.IsValid())
      continue;
    const TKelRecord r = h.Record();
    const qint64 no = r.Value(QStringLiteral("ORDERNO")).toLongLong();
    TKelRecord trade;
    TKelRecord cp = fTransfers.FindCpSecTransfer(no, trade);
    // When no counterpart is found by the order number, the next number on the opposite side is
    // tried: for a sell order 501 that is 502 with side B. A BUYSELL that does not start with S,
    // even an empty one, looks for side S.
    if (!cp.IsValid()) {
      const QChar side =
          r.AsString(QStringLiteral("BUYSELL")).startsWith(QLatin1Char('S')) ? QLatin1Char('B') : QLatin1Char('S');
      cp = fTransfers.CompareSecTransfers(no + 1, side, r);
    }
    // A counterpart the user did not mark needs no unmarking, and the order at hand stays marked.
    if (cp.IsValid() && marked.contains(cp.Handle()))
      drop << cp.Handle();
  }
  for (const TKelRowHandle& h : drop)
    browser->Mark(h, false);
  browser->update();
}

// First half of the calculation: it settles the firm and, where it can, the settlement account,
// then requests the firm's trading accounts. The dialog is opened by
// ReadyToCalculateOrderPacketProvision when the load calls back. Nothing happens if the calculator
// action is missing, disabled or hidden.
void TPacketActions::CalculateOrderPacketProvision(const TKelRecord& row)
{
  TKelContextAction* calc = Window().FindAction(QStringLiteral("CalcPlannedOps"));
  if (!calc || !calc->isEnabled() || !calc->isVisible() || !Window().DovrManager())
    return;
  TKelParams params;
  // The filter's firm wins over the row's (the calculator then leaves that row out).
  QString firm;
  if (Window().FirmFilter().Active && !VarIsClear(Window().FirmFilter().Param.Value())) {
    firm = VarToStr(Window().FirmFilter().Param.Value());
  } else if (row.IsValid()) {
    // Rows with a USERFIRMID column, as the administrators' kinds have, take the firm of that
    // user; without the junction object the firm stays empty. Other rows belong to the user's own
    // firm.
    if (row.Table()->FindColumn(QStringLiteral("USERFIRMID"))) {
      TUserFirmJunction* j = TUserFirmJunction::Instance();
      firm = j ? j->FirmOfUser(row.AsString(QStringLiteral("USERFIRMID")), false) : QString();
    } else {
      firm = Window().DovrManager()->GetFirmID();
    }
  }
  // With neither a firm filter nor a valid row the firm is empty, and FIRMID is left out instead
  // of being sent blank.
  if (!firm.isEmpty())
    params.Put(QStringLiteral("FIRMID"), firm);
  if (TGlobalFilter* bank = Window().GetBankAccFilter(); bank && bank->Active && !VarIsClear(bank->Param.Value())) {
    params.Put(QStringLiteral("BANKACCID"), bank->Param.Value());
  } else if (row.IsValid() && row.Table()->FindColumn(QStringLiteral("ACCOUNT"))) {
    TKelTable* trdAcc =
        Window().GetMainStore() ? Window().GetMainStore()->FindTable(QStringLiteral("TRDACC")) : nullptr;
    // The key is account plus firm. The lookup succeeds only if the account is already in the main
    // store; otherwise BANKACCID stays unset and the lookup is repeated after the load.
    const TKelRecord acc = trdAcc ? trdAcc->FindKey({row.Value(QStringLiteral("ACCOUNT")), firm}) : TKelRecord();
    if (acc.IsValid())
      params.Put(QStringLiteral("BANKACCID"), acc.Value(QStringLiteral("BANKACCID")));
  }
  // The row's trading account names the settlement account once the firm's accounts are in.
  fProvisionAccount = row.IsValid() && row.Table()->FindColumn(QStringLiteral("ACCOUNT"))
                          ? row.AsString(QStringLiteral("ACCOUNT"))
                          : QString();
  // The callback may run after this object is gone. The QPointer then reads null and the reply is
  // dropped.
  QPointer<TPacketActions> self(this);
  Window().DovrManager()->LoadTable(QStringLiteral("TRDACC"), params, true, [self](QObject* sender, TVexalJob* job) {
    if (self)
      self->ReadyToCalculateOrderPacketProvision(sender, job);
  });
}

// Second half of the calculation. It works from the job's own parameters and the remembered
// trading account, and opens nothing when there is no job or the user has no packet kind at all.
void TPacketActions::ReadyToCalculateOrderPacketProvision(QObject*, TVexalJob* job)
{
  TOrderPacketManager packets(Window().GetMainStore());
  GetOrderPackets(&packets);
  if (packets.Count() == 0 || !job)
    return;
  TKelParams params = job->Params();
  // Only a missing BANKACCID is filled in, so a value from the bank account filter or the earlier
  // lookup is kept.
  if (VarIsClear(params.Get(QStringLiteral("BANKACCID"))) && !fProvisionAccount.isEmpty()) {
    TKelTable* trdAcc =
        Window().GetMainStore() ? Window().GetMainStore()->FindTable(QStringLiteral("TRDACC")) : nullptr;
    const TKelRecord acc =
        trdAcc ? trdAcc->FindKey({fProvisionAccount, params.AsString(QStringLiteral("FIRMID"))}) : TKelRecord();
    if (acc.IsValid())
      params.Put(QStringLiteral("BANKACCID"), acc.Value(QStringLiteral("BANKACCID")));
  }
  ShowDialogModal(QStringLiteral("TdlgPlannedOpsEx"), params, 0);
}

void TPacketActions::AuctionPacketExecute(QObject* sender, IKelContext* context)
{
  TOrderPacketManager packets(Window().GetMainStore());
  GetOrderPackets(&packets);
  // Must match the prefix GetOrderPackets gives to transaction names, or neither kind is found.
  const QString prefix = Window().IsAdministrator() ? QStringLiteral("OPR_") : QString();
  const TOrderPacket* spot = packets.Find(prefix + QStringLiteral("NEGDEAL"));
  const TOrderPacket* swap = packets.Find(prefix + QStringLiteral("NEGDEAL_SWAP"));
  // Both kinds are needed, so a user with access to only one of them gets the message and no
  // dialog.
  if (!spot || !swap) {
    MessageDlg(&Window(), TranslateConst(QStringLiteral("AcceptPacketMissing")), mtError, {mrClose});
    return;
  }
  TKelParams params;
  if (auto* a = qobject_cast<TKelContextAction*>(sender))
    params = a->Params();
  Window().MergeParams(params, context);
  // Parameters are kept only when the active list is one of these; from elsewhere the dialog
  // starts with none, and the action's own parameters go too.
  if (!MatchSource(Window().GetActiveBrowser(), {QStringLiteral("ReceivedNegdeals"), QStringLiteral("AuctStats"),
                                                 QStringLiteral("CbAuctions"), QStringLiteral("CbAuctOrders"),
                                                 QStringLiteral("CbAuctNegdeals"), QStringLiteral("NegdealbookAgg")}))
    params.Clear();
  // Freed when it closes: it holds its own copies of the kinds.
  std::unique_ptr<TdlgBaseTE> owned(TdlgBaseTE::Create(QStringLiteral("TdlgAuctionPacket"), &Window(),
                                                       Window().DovrManager(), Window().GetMainStore(), dmNew));
  auto* dlg = qobject_cast<TdlgAuctionPacket*>(owned.get());
  if (!dlg)
    return;
  // The kinds must be set before the dialog is shown, as the dialog is created by name and knows
  // nothing of them until then.
  dlg->SetPacketKinds(*spot, *swap);
  // OK writes the rows and opens the packet window on the kind's sheet.
  ShowAcceptPacket(dlg, params);
}

void TPacketActions::LiqNettingExecute(QObject* sender, IKelContext* context)
{
  TKelParams params;
  if (auto* a = qobject_cast<TKelContextAction*>(sender))
    params = a->Params();
  Window().MergeParams(params, context);
  // The caption is refreshed only when the dialog reports success.
  if (TdlgLiquidationNetting::Execute(Window().GetMainStore(), params.Get(QStringLiteral("FIRMID"))))
    Window().RefreshCaption();
}

void TPacketActions::PartnersExecute(QObject* sender, IKelContext* context)
{
  TKelParams params;
  if (auto* a = qobject_cast<TKelContextAction*>(sender))
    params = a->Params();
  Window().MergeParams(params, context);
  // No row with a board: the dialog opens on none.
  if (const TKelParam* b = params.Find(QStringLiteral("SECBOARD")); b && IsParamMacro(b->AsString()))
    params.Delete(QStringLiteral("SECBOARD"));
  Window().ShowDialog(QStringLiteral("TdlgPartners"), params, dmNew);
}
