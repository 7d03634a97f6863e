#include "krTransport.h"
#include "krTransportEmbedded.h"

#include <QHash>

namespace {
QHash<QString, TTransport::TFactory>& Registry()
{
  static QHash<QString, TTransport::TFactory> r;
  // Built-in kinds join on first use, never through static initialisation order.
  static const bool builtins = [] {
    r.insert(kConnKindEmbedded, [] { return std::unique_ptr<TTransport>(new TTransportEmbedded); });
    return true;
  }();
  (void)builtins;
  return r;
}
}

void TTransport::RegisterKind(const QString& kind, TFactory factory)
{
  Registry().insert(kind.toLower(), std::move(factory));
}

std::unique_ptr<TTransport> TTransport::Create(const QString& kind)
{
  const auto it = Registry().constFind(kind.toLower());
  if (it == Registry().constEnd())
    return nullptr;
  return (*it)();
}

QStringList TTransport::Kinds()
{
  return Registry().keys();
}
