/*
 * Both overloads fall back to KrNow when the system time is invalid, and a null pointer counts as
 * invalid.
 */
#include "krMarketNow.h"

#include "krDovrManager.h"
#include "krNow.h"
#include "krQorClient.h"

QDateTime MarketNow(const TDovrManager* session)
{
  const QDateTime t = session ? session->SystemDateTime() : QDateTime();
  return t.isValid() ? t : KrNow();
}

QDateTime MarketNow(const TQorClient* client)
{
  const QDateTime t = client ? client->SystemDateTime() : QDateTime();
  return t.isValid() ? t : KrNow();
}
