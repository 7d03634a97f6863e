// The main window's discrete-auction actions: the start is announced and then
// confirmed through OPR_TIME_SET, following the trading schedule's event.
#include "cuMainForm.h"

#include "krAccessManager.h"
#include "krDialogService.h"
#include "krMarketTables.h"
#include "krTranslateConst.h"
#include "qwData.h"

namespace {

const QString kDiscreteBoard = QStringLiteral("XOMB");
const QString kDiscreteSecurity = QStringLiteral("USDRUB_DIS");

// An empty string gives a null QChar, which equals none of the letters compared here, so a missing
// status or type fails those tests without reading past the end.
QChar FirstChar(const QString& s) { return s.isEmpty() ? QChar() : s.at(0); }

}  // namespace

bool TfmMain::DiscreteAuctionInProgress() const
{
  // The row is looked up on each call and nothing is cached; a security that is not found counts
  // as no auction in progress.
  const TKelRecord sec = FindSecurity(kDiscreteBoard, kDiscreteSecurity);
  return sec.IsValid() && FirstChar(sec.AsString(QStringLiteral("TRADINGSTATUS"))) == QLatin1Char('I');
}

TKelRecord TfmMain::FindTradeTimeEvent(QChar type, QChar status) const
{
  // With no schedule table the result is an invalid record, so the start sees no pending event and
  // the confirmation stays disabled.
  const TTradeTimeTable* schedule = TTradeTimeTable::Of(DovrManager());
  return schedule ? schedule->FindEvent(type, status) : TKelRecord();
}

// The event type an action asks about: the first letter of its own TYPE.
static QChar EventTypeOf(const TKelContextAction* action)
{
  return action ? FirstChar(action->Params().AsString(QStringLiteral("TYPE"))) : QChar();
}

void TfmMain::AdminStartDAUpdate(TKelContextAction* sender)
{
  // The start and the confirmation divide one condition: while no auction runs, an event of the
  // action's type in status 'U' disables the start and enables the confirmation. They exclude each
  // other only as long as both actions carry the same TYPE.
  sender->setEnabled(!DiscreteAuctionInProgress() &&
                     !FindTradeTimeEvent(EventTypeOf(sender), QLatin1Char('U')).IsValid());
}

void TfmMain::AdminConfirmDAUpdate(TKelContextAction* sender)
{
  sender->setEnabled(!DiscreteAuctionInProgress() &&
                     FindTradeTimeEvent(EventTypeOf(sender), QLatin1Char('U')).IsValid());
}

void TfmMain::AdminConfirmDAPrepare(TKelContextAction*, IKelContext* context)
{
  TKelParams* p = context ? context->Params() : nullptr;
  if (!p)
    return;
  // TIME is replaced only when an event is found, and as ISO text: a scheduled half past ten
  // becomes "10:30:00".
  const TKelRecord event = FindTradeTimeEvent(FirstChar(p->AsString(QStringLiteral("TYPE"))), QLatin1Char('U'));
  if (event.IsValid())
    p->Put(QStringLiteral("TIME"), event.Value(QStringLiteral("TIME")).toTime().toString(Qt::ISODate));
}

void TfmMain::AdminTimeConfirmPrepare(QObject* sender, IKelContext* context)
{
  TfmBaseMain::AdminTimeConfirmPrepare(sender, context);
  TKelParams* p = context ? context->Params() : nullptr;
  TKelParam* time = p ? p->Find(QStringLiteral("TIME")) : nullptr;
  const TKelContextAction* confirm = FindAction(QStringLiteral("AdminConfirmDA"));
  if (!time || !confirm)
    return;
  // Only a context whose TYPE equals that of AdminConfirmDA has its TIME marked as not the user's
  // value; other time confirmations keep what the base class prepared.
  if (p->AsString(QStringLiteral("TYPE")) == confirm->Params().AsString(QStringLiteral("TYPE")))
    time->SetUserValue(false);
}

void TfmMain::SendMsgPrepare(QObject* sender, IKelContext* context)
{
  TfmBaseMain::SendMsgPrepare(sender, context);
  TKelParams* p = context ? context->Params() : nullptr;
  if (!p)
    return;
  static const QStringList kRecipients{
      QStringLiteral("BCMessages"), QStringLiteral("ReceivedNegdeals"), QStringLiteral("Users"),
      QStringLiteral("FirmUsers"),  QStringLiteral("RiskUsers"),        QStringLiteral("RiskFirmUsers"),
      QStringLiteral("Firms"),      QStringLiteral("RiskFirms"),        QStringLiteral("ReceivedReports")};
  IKelContext* browser = GetActiveBrowser();
  // The parameters survive only when the message is started from one of the listed sources; from
  // another browser, or with none active, the message starts empty.
  if (!browser || !MatchSource(browser, kRecipients))
    p->Clear();
}

void TfmMain::OnTradeTimeRowChanged(TKelRecord& row, int reason, int moment)
{
  if (reason != 1 || moment != 0)
    return;
  const TTradeTimeTable* schedule = TTradeTimeTable::Of(DovrManager());
  // The row's table is compared first because the column indexes used below belong to the
  // schedule's table alone.
  const TKelColumn* cType = schedule && schedule->Table() == row.Table() ? schedule->cType : nullptr;
  const TKelColumn* cStatus = cType ? schedule->cStatus : nullptr;
  // Only the step into 'C' counts: for type 'Y' a change from 'U' to 'C' passes, while an update
  // of a row already in 'C' is dropped, so the message does not repeat.
  if (!cType || !cStatus || FirstChar(row.AsString(cType->Index())) != QLatin1Char('Y') ||
      FirstChar(row.AsString(cStatus->Index())) != QLatin1Char('C') ||
      FirstChar(VarToStr(row.OldValue(cStatus->Index()))) == QLatin1Char('C') ||
      !ActionAccessible(QStringLiteral("AdminConfirmDA")))
    return;
  // Told after the change is through, never from inside the row notification.
  QMetaObject::invokeMethod(this, &TfmMain::DiscreteAuctionCancelled, Qt::QueuedConnection);
}

void TfmMain::DiscreteAuctionCancelled()
{
  MessageDlg(this, TranslateConst(QStringLiteral("DAutionCancelled")), mtError, {mrClose});
}
