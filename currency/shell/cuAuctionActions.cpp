/*
 * Enables and feeds the discrete auction's admin actions from the security's trading status and
 * the rows of the trading schedule. For one event type, starting and confirming exclude each
 * other: the start needs the lookup of a 'U' event to fail, the confirmation needs it to succeed,
 * and a running auction disables both. Preparing a confirmation copies the time of that same event
 * into the parameters. Separately, a schedule row that turns cancelled queues a message.
 */
#include "cuAuctionActions.h"

#include "krBaseMainForm.h"

#include "krAccessManager.h"
#include "krDialogService.h"
#include "krMarketTables.h"
#include "krTranslateConst.h"
#include "qwData.h"

namespace {

const QString kDiscreteBoard = QStringLiteral("XOMB");
const QString kDiscreteSecurity = QStringLiteral("USDRUB_DIS");

// An empty string gives a null character, which equals none of the status letters compared here.
QChar FirstOf(const QString& s) { return s.isEmpty() ? QChar() : s.at(0); }

}  // namespace

bool TAuctionActions::DiscreteAuctionInProgress() const
{
  const TKelRecord sec = Frame().FindSecurity(kDiscreteBoard, kDiscreteSecurity);
  return sec.IsValid() && FirstOf(sec.AsString(QStringLiteral("TRADINGSTATUS"))) == QLatin1Char('I');
}

TKelRecord TAuctionActions::FindTradeTimeEvent(QChar type, QChar status) const
{
  // Without a schedule the record is invalid, so outside a running auction the start is enabled
  // and the confirmation disabled.
  const TTradeTimeTable* schedule = TTradeTimeTable::Of(Frame().DovrManager());
  return schedule ? schedule->FindEvent(type, status) : TKelRecord();
}

// The event type an action asks about: the first letter of its own TYPE.
static QChar EventTypeOf(const TKelContextAction* action)
{
  return action ? FirstOf(action->Params().AsString(QStringLiteral("TYPE"))) : QChar();
}

void TAuctionActions::AdminStartDAUpdate(TKelContextAction* sender)
{
  sender->setEnabled(!DiscreteAuctionInProgress() &&
                     !FindTradeTimeEvent(EventTypeOf(sender), QLatin1Char('U')).IsValid());
}

void TAuctionActions::AdminConfirmDAUpdate(TKelContextAction* sender)
{
  sender->setEnabled(!DiscreteAuctionInProgress() &&
                     FindTradeTimeEvent(EventTypeOf(sender), QLatin1Char('U')).IsValid());
}

void TAuctionActions::AdminConfirmDAPrepare(TKelContextAction*, IKelContext* context)
{
  TKelParams* p = context ? context->Params() : nullptr;
  if (!p)
    return;
  // With no 'U' event of this type, TIME keeps whatever it held.
  const TKelRecord event = FindTradeTimeEvent(FirstOf(p->AsString(QStringLiteral("TYPE"))), QLatin1Char('U'));
  if (event.IsValid())
    p->Put(QStringLiteral("TIME"), event.Value(QStringLiteral("TIME")).toTime().toString(Qt::ISODate));
}

void TAuctionActions::TimeConfirmPrepare(IKelContext* context)
{
  TKelParams* p = context ? context->Params() : nullptr;
  TKelParam* time = p ? p->Find(QStringLiteral("TIME")) : nullptr;
  const TKelContextAction* confirm = Frame().FindAction(QStringLiteral("AdminConfirmDA"));
  if (!time || !confirm)
    return;
  // Other actions with a TIME parameter keep its user mark, as their TYPE differs.
  if (p->AsString(QStringLiteral("TYPE")) == confirm->Params().AsString(QStringLiteral("TYPE")))
    time->SetUserValue(false);
}

void TAuctionActions::OnTradeTimeRowChanged(TKelRecord& row, int reason, int moment)
{
  if (reason != 1 || moment != 0)
    return;
  const TTradeTimeTable* schedule = TTradeTimeTable::Of(Frame().DovrManager());
  // A missing schedule, a row of another table and a missing column all end as a null pointer, so
  // one test below covers them.
  const TKelColumn* cType = schedule && schedule->Table() == row.Table() ? schedule->cType : nullptr;
  const TKelColumn* cStatus = cType ? schedule->cStatus : nullptr;
  // The old status limits the message to the change itself: 'U' to 'C' is told, a later update
  // from 'C' to 'C' is not.
  if (!cType || !cStatus || FirstOf(row.AsString(cType->Index())) != QLatin1Char('Y') ||
      FirstOf(row.AsString(cStatus->Index())) != QLatin1Char('C') ||
      FirstOf(VarToStr(row.OldValue(cStatus->Index()))) == QLatin1Char('C') ||
      !Frame().ActionAccessible(QStringLiteral("AdminConfirmDA")))
    return;
  // Told after the change is through, never from inside the row notification.
  QMetaObject::invokeMethod(this, &TAuctionActions::DiscreteAuctionCancelled, Qt::QueuedConnection);
}

void TAuctionActions::DiscreteAuctionCancelled()
{
  MessageDlg(&Frame(), TranslateConst(QStringLiteral("DAutionCancelled")), mtError, {mrClose});
}
