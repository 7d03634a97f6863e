/*
 * Drives recovery after a network session drops. SessionClosed keeps the connection parameters and
 * starts a loop: Schedule arms a one-shot timer, Attempt probes the transport, and the answer
 * leads either to a longer pause and Schedule again or to Back, which offers the login. A second
 * timer only refreshes the seconds shown. Stop ends the loop in any phase and advances the
 * generation.
 */
#include "krReconnect.h"

#include "krBaseMainForm.h"
#include "krConsts.h"
#include "krDovrManager.h"
#include "krQorClient.h"
#include "krTranslateConst.h"
#include "krTransportNetwork.h"

#include <QDateTime>
#include <QLabel>
#include <QPointer>

namespace {

// Copied into the object when a session is lost, so SetPauses does not alter a series of attempts
// already running.
int gFirstPauseMs = 1000;
int gMaxPauseMs = 30000;
constexpr char kObjectName[] = "Reconnect";

qint64 NowMs() { return QDateTime::currentMSecsSinceEpoch(); }

}  // namespace

TReconnect::TReconnect(TfmBaseMain* main) : QObject(main), fMain(main)
{
  setObjectName(QLatin1String(kObjectName));
  RegisterConsts({{"StatusConnectionLost", "Connection lost: %s. Trying again in %s s"},
                  {"StatusConnectionTrying", "Connection lost: %s. Trying the trading system again..."},
                  {"StatusConnectionBack", "The trading system answers again: log in to go on"}});
  fTimer.setSingleShot(true);
  connect(&fTimer, &QTimer::timeout, this, [this] { Attempt(); });
  fCountdown.setInterval(1000);
  connect(&fCountdown, &QTimer::timeout, this, [this] { ShowStatus(); });
}

TReconnect* TReconnect::Of(const TfmBaseMain* main)
{
  return main ? main->findChild<TReconnect*>(QLatin1String(kObjectName), Qt::FindDirectChildrenOnly) : nullptr;
}

void TReconnect::SetPauses(int firstMs, int maxMs)
{
  // At least 1 ms, since a pause of zero would stay zero when doubled; the longest pause is never
  // below the first.
  gFirstPauseMs = qMax(1, firstMs);
  gMaxPauseMs = qMax(gFirstPauseMs, maxMs);
}

void TReconnect::SessionOpened()
{
  Stop();
  fHadSession = true;
}

void TReconnect::SessionClosed(bool byUser)
{
  // A second close in a row finds the flag cleared: it stops the attempts under way and starts
  // none.
  const bool hadSession = fHadSession;
  Stop();
  fHadSession = false;
  TQorClient* client = fMain->DovrManager() ? fMain->DovrManager()->Client() : nullptr;
  if (byUser || !hadSession || !client)
    return;
  fParams = client->ConnectParams();
  // Only a line to another process can come back by itself.
  if (fParams.value(kConnKind).toString() != kConnKindNetwork)
    return;
  fParams.remove(kConnPassword);
  fUser = fParams.value(kConnUser).toString();
  fReason = client->LastError();
  fWaiting = true;
  fAttempts = 0;
  fPauseMs = gFirstPauseMs;
  fMaxPauseMs = gMaxPauseMs;
  Schedule();
}

void TReconnect::Stop()
{
  ++fGeneration;
  fWaiting = false;
  fProbing = false;
  fBack = false;
  fTimer.stop();
  fCountdown.stop();
}

void TReconnect::Schedule()
{
  fDueMs = NowMs() + fPauseMs;
  fTimer.start(fPauseMs);
  fCountdown.start();
  ShowStatus();
}

void TReconnect::Attempt()
{
  if (!fWaiting)
    return;
  ++fAttempts;
  fProbing = true;
  // No seconds are shown during a probe; Schedule starts the countdown again.
  fCountdown.stop();
  ShowStatus();
  const quint64 generation = fGeneration;
  QPointer<TReconnect> self(this);
  TTransportNetwork::Probe(fParams, this, [self, generation](bool answered) {
    // After a stop and a new loss fWaiting is true again, so only the generation tells an old
    // probe's answer from a current one.
    if (!self || generation != self->fGeneration || !self->fWaiting)
      return;
    self->fProbing = false;
    if (answered)
      return self->Back();
    // With the default pauses the waits run 1, 2, 4, 8, 16 and then 30 s each time.
    self->fPauseMs = qMin(self->fPauseMs * 2, self->fMaxPauseMs);
    self->Schedule();
  });
}

void TReconnect::Back()
{
  fWaiting = false;
  fBack = true;
  ShowStatus();
  // The same user logs in again; a login that fails or is cancelled leaves the terminal as any failed login does.
  fMain->ConnectInteractive(fUser);
}

QString TReconnect::StatusText() const
{
  if (!fWaiting)
    return TranslateConst(QStringLiteral("StatusConnectionBack"));
  if (fProbing)
    return Format(TranslateConst(QStringLiteral("StatusConnectionTrying")), {fReason});
  const qint64 left = qMax<qint64>(0, fDueMs - NowMs());
  // Rounded up, so 2400 ms left reads 3 and 0 appears only once the attempt is due.
  return Format(TranslateConst(QStringLiteral("StatusConnectionLost")),
                {fReason, QString::number((left + 999) / 1000)});
}

void TReconnect::ShowStatus()
{
  if ((!fWaiting && !fBack) || (fMain->DovrManager() && fMain->DovrManager()->GetState() != csDisconnected))
    return;
  if (auto* status = fMain->findChild<QLabel*>(QStringLiteral("StatusText"), Qt::FindChildrenRecursively))
    status->setText(StatusText());
}
