#include "krTransport.h"
#include "krTransportEmbedded.h"
#include "krTransportNetwork.h"

#include "qwVariant.h"

#include <QHash>

namespace {
QHash<QString, TTransport::TFactory>& Registry()
{
  static QHash<QString, TTransport::TFactory> r;
  // Built-in kinds join on first use, never through static initialisation order.
  static const bool builtins = [] {
    r.insert(kConnKindEmbedded, [] { return std::unique_ptr<TTransport>(new TTransportEmbedded); });
    r.insert(kConnKindNetwork, [] { return std::unique_ptr<TTransport>(new TTransportNetwork); });
    return true;
  }();
  (void)builtins;
  return r;
}
}  // namespace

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

QStringList TTransport::Kinds() { return Registry().keys(); }

void TransportNullsToData(QVariantList& values)
{
  // Reads through a const view, so a row with nothing to change stays shared.
  static const QVariant null = VarNull();
  for (qsizetype i = 0, n = values.size(); i < n; ++i) {
    const QVariant& v = std::as_const(values)[i];
    if ((!v.isValid() || v.isNull()) && v.metaType() != null.metaType())
      values[i] = null;
  }
}
