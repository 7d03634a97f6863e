#pragma once

// A packet frame that takes the client code out of a combined reference
// ("CLIENT/comment") when the file being loaded has no client-code column.

#include "krOrderPacketFrame.h"

// The client code and the rest of a combined reference (the field widths
// cut them: 12 characters of code, 19 - its length (at most 14) of comment).
void SplitBrokerRef(const QString& combined, QString& clientCode, QString& reference);

class TfrmClientCodeOrderPacket : public TfrmBaseOrderPacket
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmClientCodeOrderPacket(QObject* owner = nullptr);

  void SetupGrid(TKelTable* table) override;
  void BeforeLoading(const QStringList& columns) override;
  void RecordLoaded(const TKelRecord& row) override;
  void GetParams(TKelParams& params, const TKelRecord& row) override;

protected:
  TKelColumn* fBrokerRefColumn = nullptr;
  TKelColumn* fClientCodeColumn = nullptr;
  TKelColumn* fCpBrokerRefColumn = nullptr;
  TKelColumn* fCpClientCodeColumn = nullptr;
  bool fSplitBrokerRef = false;
  bool fCpSplitBrokerRef = false;
};
