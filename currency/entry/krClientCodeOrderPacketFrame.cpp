/*
 * Splits a combined broker reference into a client code and a comment while rows load into an
 * order packet grid. SetupGrid finds the columns, BeforeLoading decides per load whether each side
 * needs the split, RecordLoaded then rewrites each row, and GetParams passes empty codes on
 * explicitly.
 */
#include "krClientCodeOrderPacketFrame.h"

void SplitBrokerRef(const QString& s, QString& clientCode, QString& reference)
{
  // Only the first slash separates: "AB/x/y" gives "AB" and "x/y". Without a slash the text is all
  // client code, and what follows its 12th character is dropped.
  const int slash = s.indexOf(QLatin1Char('/'));
  if (slash < 0) {
    clientCode = s.left(12);
    reference = QString();
    return;
  }
  clientCode = s.left(qMin(12, slash));
  // Code and comment share 19 characters: a 12-character code leaves 7, while a 3-character one
  // would leave 16 and is held to 14.
  reference = s.mid(slash + 1, qMin(19 - int(clientCode.size()), 14));
}

TfrmClientCodeOrderPacket::TfrmClientCodeOrderPacket(QObject* owner) : TfrmBaseOrderPacket(owner) {}

void TfrmClientCodeOrderPacket::SetupGrid(TKelTable* table)
{
  TfrmBaseOrderPacket::SetupGrid(table);
  fBrokerRefColumn = table ? table->FindColumn(QStringLiteral("BROKERREF")) : nullptr;
  fClientCodeColumn = table ? table->FindColumn(QStringLiteral("CLIENTCODE")) : nullptr;
  fCpBrokerRefColumn = table ? table->FindColumn(QStringLiteral("CPBROKERREF")) : nullptr;
  fCpClientCodeColumn = table ? table->FindColumn(QStringLiteral("CPCLIENTCODE")) : nullptr;
}

void TfrmClientCodeOrderPacket::BeforeLoading(const QStringList& columns)
{
  TfrmBaseOrderPacket::BeforeLoading(columns);
  // Needs the columns found by SetupGrid; one that is missing keeps the split off. A file with its
  // own client code column keeps its references whole.
  fSplitBrokerRef =
      fBrokerRefColumn && fClientCodeColumn && !columns.contains(QStringLiteral("CLIENTCODE"), Qt::CaseInsensitive);
  fCpSplitBrokerRef = fCpBrokerRefColumn && fCpClientCodeColumn &&
                      !columns.contains(QStringLiteral("CPCLIENTCODE"), Qt::CaseInsensitive);
}

void TfrmClientCodeOrderPacket::RecordLoaded(const TKelRecord& row)
{
  TfrmBaseOrderPacket::RecordLoaded(row);
  auto split = [&](TKelColumn* ref, TKelColumn* code) {
    QString c, r;
    SplitBrokerRef(row.AsString(ref->Index()), c, r);
    // The row is being loaded (insert state): its buffer takes the values.
    TKelRecord w = row;
    // An empty part is stored as null, which is the state GetParams tests for.
    w.SetValue(code->Index(), c.isEmpty() ? QVariant() : QVariant(c));
    w.SetValue(ref->Index(), r.isEmpty() ? QVariant() : QVariant(r));
  };
  if (fSplitBrokerRef)
    split(fBrokerRefColumn, fClientCodeColumn);
  if (fCpSplitBrokerRef)
    split(fCpBrokerRefColumn, fCpClientCodeColumn);
}

void TfrmClientCodeOrderPacket::GetParams(TKelParams& params, const TKelRecord& row)
{
  TfrmBaseOrderPacket::GetParams(params, row);
  // An empty client code is sent as one, so the default does not fill it in.
  if (fClientCodeColumn && row.IsNull(fClientCodeColumn->Index()))
    params.Put(QStringLiteral("CLIENTCODE"), QVariant());
  if (fCpClientCodeColumn && row.IsNull(fCpClientCodeColumn->Index()))
    params.Put(QStringLiteral("CPCLIENTCODE"), QVariant());
}
