/*
 * Extends the grid of orders loaded as a packet with the user, the trading-account firm and the
 * account of each row. SetupGrid finds the columns, and the later steps adapt to the ones that
 * exist, so it has to run before them. RecordLoaded checks and completes each incoming row,
 * CanExecute holds the packet back while a user is missing, and HandleView clears accounts in
 * changed rows on markets without trading accounts. The functions at the end register the packet
 * classes and their message.
 */
#include "cuOrderPacketFrame.h"

#include "cuAcceptPacketDialog.h"
#include "cuAccount.h"
#include "cuAuctionPacketDialog.h"
#include "cuBuySellAcceptPacketDialog.h"
#include "cuImporters.h"
#include "cuTerminalWindow.h"
#include "cuUserFirmJunction.h"
#include "krAccessManager.h"
#include "krClassRegistry.h"
#include "krConsts.h"
#include "krDovrManager.h"
#include "krErrors.h"
#include "krLiquidationNettingDialog.h"
#include "krTranslateConst.h"

#include <QPointer>
#include <QTimer>

// RecordLoaded looks the message up by this id. Initialization registers it with the same text
// written out, so the two must be changed together.
const char* const TfrmOrderPacket::kUserFirmMismatch = "UserFirmMismatchPktLoad";

TfrmOrderPacket::TfrmOrderPacket(QObject* owner) : TfrmClientCodeOrderPacket(owner)
{
  Link = std::make_unique<TKelViewHandler>([this](TKelView* v, const TKelViewEvent& e) { HandleView(v, e); });
}

// Drops the handler while the object is still whole, since its callback uses this.
TfrmOrderPacket::~TfrmOrderPacket() { Link.reset(); }

bool TfrmOrderPacket::TradingAccounts() const { return Manager() && Manager()->HasMarketFlag(mfTradingAccounts); }

bool TfrmOrderPacket::IsTransfer() const
{
  return Packet().Transaction.contains(QLatin1String("TRANSFER"), Qt::CaseInsensitive);
}

bool TfrmOrderPacket::Admin() const { return AccessManager().IsAdministrator(); }

void TfrmOrderPacket::SetupGrid(TKelTable* table)
{
  TfrmClientCodeOrderPacket::SetupGrid(table);
  // Follows the base call so that the link watches the view of the grid just set up.
  Link->SetView(View());
  cID = table ? table->FindColumn(QStringLiteral("USERFIRMID")) : nullptr;
  cTrdAccFirm = table ? table->FindColumn(QStringLiteral("TRDACCFIRMID")) : nullptr;
  cCcpTradeType = table ? table->FindColumn(QStringLiteral("CCPTRADETYPE")) : nullptr;
}

void TfrmOrderPacket::SetupColumns(const QString& fields)
{
  TfrmClientCodeOrderPacket::SetupColumns(fields);
  const bool swap = Packet().Transaction.contains(QLatin1String("SWAP"), Qt::CaseInsensitive);
  QStringList& required = RequiredColumns();
  // Runs backwards so that removing an entry does not shift those still to be visited. For a swap,
  // ACCOUNT, PRICE, MKTLIMIT shrinks to PRICE; for other transactions only ACCOUNT goes.
  for (int i = required.size() - 1; i >= 0; --i) {
    const QString& c = required[i];
    if (c.compare(QLatin1String("ACCOUNT"), Qt::CaseInsensitive) == 0 ||
        (swap && (c.compare(QLatin1String("PRICEYIELDENTERTYPE"), Qt::CaseInsensitive) == 0 ||
                  c.compare(QLatin1String("MKTLIMIT"), Qt::CaseInsensitive) == 0 ||
                  c.compare(QLatin1String("SPLITFLAG"), Qt::CaseInsensitive) == 0)))
      required.removeAt(i);
  }
  if (cID && !required.contains(cID->Name()))
    required << cID->Name();
  if (cTrdAccFirm)
    OptionalColumns() << cTrdAccFirm->Name();
  if (cCcpTradeType)
    OptionalColumns() << cCcpTradeType->Name();
}

void TfrmOrderPacket::InitParams(TKelParams& params)
{
  TfrmClientCodeOrderPacket::InitParams(params);
  TdlgLiquidationNetting::UpdateParams(params);
}

bool TfrmOrderPacket::CanExecute(bool selectedOnly)
{
  if (!TfrmClientCodeOrderPacket::CanExecute(selectedOnly))
    return false;
  // Without a user column the base class's answer stands. With one, a single null user among the
  // rows in scope is enough to refuse.
  if (!cID)
    return true;
  for (const TKelRowHandle& h : ScopeRows(selectedOnly))
    if (h.IsValid() && h.Record().IsNull(cID->Index()))
      return false;
  return true;
}

void TfrmOrderPacket::RecordLoaded(const TKelRecord& row)
{
  TKelRecord w = row;
  ITerminalWindow* main = ITerminalWindow::Instance();
  TUserFirmJunction* join = main ? main->BrokerJoin() : nullptr;
  if (cID && Admin() && join) {
    const QString user = row.AsString(cID->Index());
    // The check comes before the row is written to, so a rejected row has not been partly filled
    // in here. It applies to administrators only, and only when the user and firm junction is
    // available.
    if (join->GetValidUser(user) != user)
      throw EKrError(TranslateConst(QLatin1String(kUserFirmMismatch)));
  }
  if (cTrdAccFirm && row.IsNull(cTrdAccFirm->Index())) {
    // An administrator's row takes the firm of the user it names, any other row the session's
    // firm. If no firm is found the column stays null.
    const QString firm = cID && Admin() && join ? join->FirmOfUser(row.AsString(cID->Index()), false)
                                                : (Manager() ? Manager()->GetFirmID() : QString());
    if (!firm.isEmpty())
      w.SetValue(cTrdAccFirm->Index(), firm);
  }
  if (!IsTransfer()) {
    if (const TKelColumn* acc = row.Table()->FindColumn(QStringLiteral("ACCOUNT"))) {
      // Without trading accounts an account from the input is dropped, so the null test below
      // always sends the row to CacheAccount. With them a given account is kept and only an empty
      // one is looked up.
      if (!TradingAccounts())
        w.SetValue(acc->Index(), QVariant());
      if (w.IsNull(acc->Index()) && Manager())
        CacheAccount(Manager(), w);
    }
  }
  TfrmClientCodeOrderPacket::RecordLoaded(row);
}

void TfrmOrderPacket::HandleView(TKelView* view, const TKelViewEvent& event)
{
  if (event.Kind != vekRowChanged || IsTransfer() || TradingAccounts() || !view || !view->Table())
    return;
  const TKelColumn* acc = view->Table()->FindColumn(QStringLiteral("ACCOUNT"));
  if (!acc)
    return;
  // Written after the notification, and only when there is something to clear.
  QPointer<TKelTable> table(view->Table());
  // The row id is kept, not the record: by the time the timer fires the row or the whole table may
  // be gone, and both are tested then. With this as context, the call is dropped if the frame is
  // destroyed first.
  const quint32 id = event.RowId;
  const int col = acc->Index();
  QTimer::singleShot(0, this, [table, id, col] {
    if (!table || !table->IsAlive(id))
      return;
    TKelRecord r = table->Record(id);
    // Also ends the cycle if the write below raises another row change: the second pass finds the
    // account null and stops.
    if (r.IsNull(col))
      return;
    // A row at rest is opened and posted here. One the user is already editing is only changed, so
    // the unfinished input is not posted early.
    const bool browse = r.State() == rstBrowse;
    if (browse)
      r.Edit();
    r.SetValue(col, QVariant());
    if (browse)
      r.Post();
  });
}

namespace cuOrderPacketFrame {
void Initialization()
{
  RegisterConst(QStringLiteral("UserFirmMismatchPktLoad"),
                QStringLiteral("Order entered by a user different from special firm user"));
  RegisterClassOnce<TfrmClientCodeOrderPacket>();
  RegisterClassOnce<TfrmOrderPacket>();
  RegisterClassOnce<TdlgAcceptPacket>();
  RegisterClassOnce<TdlgBuySellAcceptPacket>();
  RegisterClassOnce<TdlgAuctionPacket>();
  cuImporters::Initialization();
}
void Finalization()
{
  // Undoes the registrations in reverse order.
  UnregisterClass<TdlgAuctionPacket>();
  UnregisterClass<TdlgBuySellAcceptPacket>();
  UnregisterClass<TdlgAcceptPacket>();
  UnregisterClass<TfrmOrderPacket>();
  UnregisterClass<TfrmClientCodeOrderPacket>();
}
}  // namespace cuOrderPacketFrame
