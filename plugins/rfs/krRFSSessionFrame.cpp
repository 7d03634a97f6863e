/*
 * Shows the countdown strip of one auction and passes that auction's row on to the owning frame.
 * Setting an id builds a view on the matching row, requests the table and links the view. From
 * then on row events and timer ticks both end in UpdateAuctionInfo, which refreshes the duration,
 * the bar and the best prices before it calls the owner. Row events are queued and merged, ticks
 * run directly. Id zero drops the view, stops the timer and hides the strip.
 */
#include "krRFSSessionFrame.h"

#include "krQorClient.h"
#include "krRFSHelpers.h"
#include "krRFSModule.h"
#include "qwVariant.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QTime>
#include <QTimerEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kTickMs = 200;

}  // namespace

// With a maximum of 60 and 12600 ms left, n is 12 + 1 = 13 and the bar stands at 47. Exactly 500
// ms over is not rounded up, and more time left than the maximum gives 0, not a negative position.
int RfsProgressPosition(int maximum, qint64 leftMs)
{
  if (leftMs < 0)
    leftMs = 0;
  const qint64 n = leftMs / 1000 + (leftMs % 1000 > 500 ? 1 : 0);
  return maximum - int(qMin<qint64>(maximum, n));
}

TfrRfsSession::TfrRfsSession(QWidget* parent)
    : QFrame(parent), fAuctionLink({}, 1), fTimeLeft(new QLabel(QStringLiteral("0:00:00"), this)),
      fProgress(new QProgressBar(this))
{
  setObjectName(QStringLiteral("RfsSession"));
  fTimeLeft->setObjectName(QStringLiteral("TimeLeft"));
  fTimeLeft->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  fProgress->setObjectName(QStringLiteral("pbTimeLeft"));
  fProgress->setTextVisible(false);
  fProgress->setMaximum(0);
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(2, 0, 2, 0);
  box->setSpacing(0);
  box->addWidget(fTimeLeft);
  box->addWidget(fProgress);
  setMinimumHeight(25);
  setMaximumHeight(25);
  fProgress->setMaximumHeight(8);
  // The row's change reaches the owner once the store has finished it.
  QPointer<TfrRfsSession> self(this);
  // Several changes before the queued call runs are merged into one by fQueued. fChanging is
  // cleared before UpdateAuctionInfo, so the owner's callback already sees Changing() as false.
  // The QPointer covers a frame destroyed while the call is still waiting.
  fAuctionLink.SetOnEvent([self](TKelView*, const TKelViewEvent& e) {
    if (!self || (e.Kind != 0 && e.Kind != 1) || self->fQueued)
      return;
    self->fQueued = true;
    QMetaObject::invokeMethod(
        self.data(),
        [self] {
          if (!self)
            return;
          self->fQueued = false;
          self->fChanging = false;
          self->UpdateAuctionInfo(self->CurrentAuctionRow());
        },
        Qt::QueuedConnection);
  });
  hide();
}

TfrRfsSession::~TfrRfsSession()
{
  // The owner may be half destroyed by now, and SetAuctionID(0) ends in its callback, so the
  // callback goes first.
  OnUpdateAuctionInfo = {};
  SetAuctionID(0);
  fAuctionLink.Unlink();
}

void TfrRfsSession::CreateAuctionView()
{
  // The link is taken off the old view before that view is destroyed.
  fAuctionLink.Unlink();
  fView.reset();
  TRfsAuctionsTable* auctions = mdlRFS ? mdlRFS->AuctionsTable() : nullptr;
  if (!fAuctionID || !auctions || !auctions->HasTable())
    return;
  TKelTable* table = auctions->Table();
  fView = std::make_unique<TKelView>(table, QString());
  fView->SetCriteria(auctions->cAuctionID->Index(), {QVariant(fAuctionID)});
  mdlRFS->LoadTable(QStringLiteral("AUCTIONS"));
  // The status plate shows the statuses' descriptions; nothing else loads them.
  if (TKelTable* statuses = auctions->cStatus->LookupTable(); statuses && statuses->RecordCount() == 0)
    mdlRFS->LoadTable(statuses->Name());
  fAuctionLink.SetView(fView.get());
}

void TfrRfsSession::InitializeControls() { CreateAuctionView(); }

TKelRecord TfrRfsSession::CurrentAuctionRow() const
{
  return fView && fView->Count() > 0 ? fView->Record(0) : TKelRecord();
}

void TfrRfsSession::SetAuctionID(qint64 id)
{
  if (id == fAuctionID)
    return;
  fAuctionID = id;
  CreateAuctionView();
  if (!id) {
    fTimer.stop();
    SetDuration(0);
    SetHasBid(false);
    SetHasOffer(false);
  }
  UpdateControls(id != 0);
  UpdateAuctionInfo(CurrentAuctionRow());
}

// An unchanged value returns at once: UpdateAuctionInfo calls this on each tick, and a restart
// would set the bar back to 0. Zero does not stop the timer here; SetAuctionID(0) does that
// itself.
void TfrRfsSession::SetDuration(int seconds)
{
  if (seconds == fDuration)
    return;
  fDuration = seconds;
  fProgress->setMaximum(seconds);
  fProgress->setValue(0);
  fTimeLeft->setText(RfsDurationText(qint64(seconds) * 1000));
  if (seconds != 0)
    fTimer.start(kTickMs, this);
}

void TfrRfsSession::SetHasBid(bool flag)
{
  if (flag == fHasBid)
    return;
  fHasBid = flag;
  if (!flag)
    fBestBid = TFixed();
}

void TfrRfsSession::SetHasOffer(bool flag)
{
  if (flag == fHasOffer)
    return;
  fHasOffer = flag;
  if (!flag)
    fBestOffer = TFixed();
}

// The caller has already checked the module, its client and the table. Times of day are compared
// on the service's clock; with nothing left the bar is full.
void TfrRfsSession::ShowProgress(const TKelRecord& row)
{
  TRfsAuctionsTable* auctions = mdlRFS->AuctionsTable();
  const QTime end = row.Value(auctions->cEndTime).toDateTime().time();
  const QTime now = mdlRFS->Client()->SystemDateTime().time();
  const qint64 left = end.isValid() && now.isValid() && end >= now ? now.msecsTo(end) : 0;
  fTimeLeft->setText(RfsDurationText(left));
  fProgress->setValue(RfsProgressPosition(fProgress->maximum(), left));
}

void TfrRfsSession::UpdateAuctionInfo(const TKelRecord& row)
{
  TRfsAuctionsTable* auctions = mdlRFS ? mdlRFS->AuctionsTable() : nullptr;
  if (row.IsValid() && fAuctionID && auctions && mdlRFS->Connected() && mdlRFS->Client()) {
    const QDateTime start = row.Value(auctions->cStartTime).toDateTime();
    const QDateTime end = row.Value(auctions->cEndTime).toDateTime();
    SetDuration(start.isValid() && end.isValid() ? int(start.secsTo(end)) : 0);
    ShowProgress(row);
    const QVariant bid = row.Value(auctions->cBestBid), offer = row.Value(auctions->cBestOffer);
    // The flag goes before the price, because clearing the flag also resets the stored price to an
    // empty TFixed.
    SetHasBid(!VarIsClear(bid));
    SetHasOffer(!VarIsClear(offer));
    if (fHasBid)
      fBestBid = TFixed::FromVariant(bid);
    if (fHasOffer)
      fBestOffer = TFixed::FromVariant(offer);
  }
  // The owner is called for an invalid row too, so it has to test the row itself.
  if (OnUpdateAuctionInfo)
    OnUpdateAuctionInfo(this, row);
}

void TfrRfsSession::Tick()
{
  if (const TKelRecord row = CurrentAuctionRow(); row.IsValid())
    UpdateAuctionInfo(row);
}

void TfrRfsSession::timerEvent(QTimerEvent* event)
{
  QFrame::timerEvent(event);
  if (event->timerId() == fTimer.timerId())
    Tick();
}

// Does nothing when the row already has this status: no change event would follow to clear
// fChanging.
void TfrRfsSession::SetActionStatus(QChar status)
{
  TKelRecord row = CurrentAuctionRow();
  TRfsAuctionsTable* auctions = mdlRFS ? mdlRFS->AuctionsTable() : nullptr;
  if (!row.IsValid() || !auctions || row.AsString(auctions->cStatus->Index()) == QString(status))
    return;
  fChanging = true;
  TKelRecord edit = auctions->Table()->Edit(row.RowId());
  try {
    edit.SetValue(auctions->cStatus->Index(), QString(status));
  } catch (...) {
  }
  edit.Post();
}
