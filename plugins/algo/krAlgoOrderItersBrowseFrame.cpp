/*
 * Builds the window caption from the packet's row in the algo storage, found by the ALGOORDERNO
 * parameter. FormatCaption reads four columns of that row through ColumnText, which swaps
 * enumeration keys for their descriptions, and puts them before the caption and number.
 */
#include "krAlgoOrderItersBrowseFrame.h"

#include "krAlgoHelpers.h"
#include "qwVariant.h"

QString TfrAlgoOrderItersBrowse::ColumnText(const TKelRecord& row, const QString& column)
{
  TKelTable* table = row.IsValid() ? row.Table() : nullptr;
  const TKelColumn* source = table ? table->FindColumn(column) : nullptr;
  if (!source)
    return QString();
  const QString value = row.AsString(source->Index());
  // The column's enumeration is the lookup of its ".TEXT" companion, or its own.
  const TKelColumn* candidates[] = {table->FindColumn(column + QStringLiteral(".TEXT")), source};
  // A candidate without a usable ENUM_ lookup, or whose rows lack the value, passes the turn to
  // the next; if both fail, the raw value is returned.
  for (const TKelColumn* c : candidates) {
    if (!c || !c->HasLookup() || !c->LookupTableName().startsWith(QLatin1String("ENUM_"), Qt::CaseInsensitive))
      continue;
    TKelTable* enums = c->LookupTable();
    const TKelColumn* key = enums ? enums->FindColumn(c->LookupKeyField()) : nullptr;
    const TKelColumn* text = enums ? enums->FindColumn(QStringLiteral("DESCRIPTION")) : nullptr;
    if (!key || !text)
      continue;
    for (quint32 id : enums->RowIds()) {
      const TKelRecord e = enums->Record(id);
      if (e.AsString(key->Index()) == value)
        return e.AsString(text->Index());
    }
  }
  return value;
}

QString TfrAlgoOrderItersBrowse::FormatCaption(bool full)
{
  if (full) {
    bool ok = false;
    const qint64 no = Config().Params.AsString(QStringLiteral("ALGOORDERNO")).toLongLong(&ok);
    const QString caption = Config().Caption.isEmpty() ? Config().Code : Config().Caption;
    // An unreadable or negative number leaves the caption bare and skips the packet search.
    QString text = !ok || no < 0 ? caption : QStringLiteral("%1 #%2").arg(caption).arg(no);
    TAlgoStorage* storage = AlgoStorage();
    const TKelRecord packet =
        ok && no >= 0 && storage && storage->AlgoOrders() ? storage->AlgoOrders()->FindOrder(no) : TKelRecord();
    if (packet.IsValid()) {
      QStringList parts;
      for (const char* column : {"SECCODE", "SECBOARD", "BUYSELL", "MKTLIMIT"})
        if (const QString t = ColumnText(packet, QLatin1String(column)); !t.isEmpty())
          parts << t;
      // Empty columns were left out, so texts A and B with caption C and number 15 give "A, B: C
      // #15".
      text = parts.join(QStringLiteral(", ")) + QStringLiteral(": ") + text;
    }
    SetCaptionText(text);
  }
  return TfrBaseBrowse::FormatCaption(false);
}
