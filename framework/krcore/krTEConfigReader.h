#pragma once

// Reader of the trading-engine configuration dialect into a TTEConfig.
// Never throws on bad input: every fault becomes a diagnostic carrying the
// resource name, the element and the line/position, and everything outside
// the faulty entry still loads.

#include "krTEConfig.h"

#include <QByteArray>

class TTEConfigReader
{
public:
  // lookup resolves "$" keys; without one (or when it knows no key) the
  // framework's own texts are tried.
  explicit TTEConfigReader(TTETextLookup lookup = {});

  TTEConfig Read(const QByteArray& content, const QString& resourceName) const;
  // Reads a file or a Qt resource path (":/krCurrency/TECONFIGURATION10.xml").
  TTEConfig ReadFile(const QString& path, const QString& resourceName = QString()) const;

private:
  TTETextLookup fLookup;
};
