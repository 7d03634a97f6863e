/*
 * Builds accepting rows from source deals and hands them either to the order packet window or to a
 * text file. Both ways out run ScanRows anew, so they work from the deals, the subclass hooks and
 * the gathered parameters as they stand at that moment. The deal table has to be known first,
 * through SetDeals or RestoreParams: without it the scan is empty and OK does nothing.
 */
#include "krBaseAcceptPacket.h"

#include "krBaseMainForm.h"
#include "krDialogService.h"
#include "krFrameworkTexts_p.h"
#include "krMainFormPackets.h"
#include "krOrderPacketFrame.h"
#include "krTranslateConst.h"
#include "qwVariant.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QPushButton>
#include <QTextStream>

namespace {
// The deal's columns the accepting row takes as they are.
const char* const kTaken[] = {"SECBOARD", "SECCODE", "PRICE", "BASEPRICE", "SETTLECODE", "MATCHREF"};
}  // namespace

TdlgBaseAcceptPacket::TdlgBaseAcceptPacket(QObject* owner) : TdlgBaseTE(owner) {}

void TdlgBaseAcceptPacket::FormCreate()
{
  fSaveToFile =
      Buttons()->addButton(TranslateConst(QStringLiteral("AcceptPacketSaveToFile")), QDialogButtonBox::ActionRole);
  fSaveToFile->setObjectName(QStringLiteral("SaveToFile"));
  connect(fSaveToFile, &QPushButton::clicked, this, [this] {
    TFileDialogRequest r;
    r.Parent = this;
    r.Save = true;
    r.DefaultExt = QStringLiteral("txt");
    r.Filter = TranslateConst(QStringLiteral("PktFileFilter"));
    // The dialog stays open when either call answers false. After a save it closes as rejected,
    // since no row went into the packet.
    if (FileDialog(r) && SaveToFile(r.FileName))
      reject();
  });
}

void TdlgBaseAcceptPacket::SetDeals(TKelTable* table, const QList<quint32>& rows)
{
  fDealTable = table;
  fDeals = rows;
}

// Changing to another table empties the deal list, because row ids mean nothing outside the table
// they came from. Naming the table already set keeps its deals.
void TdlgBaseAcceptPacket::RestoreParams(const TKelParams& params)
{
  // A subclass names its deal table; the list it sets follows.
  if (const TKelParam* id = params.Find(QStringLiteral("$TableId")); id && Store())
    if (TKelTable* t = Store()->FindTable(id->AsString()); t && t != fDealTable)
      SetDeals(t, {});
  TKelParams rest = params;
  rest.Delete(QStringLiteral("$TableId"));
  rest.Delete(QStringLiteral("$TableName"));
  TdlgBaseTE::RestoreParams(rest);
}

qint64 TdlgBaseAcceptPacket::DealQuantity(const TKelRecord& deal)
{
  TKelTable* t = deal.Table();
  if (!t)
    return 0;
  const int balance = t->ColumnIndex(QStringLiteral("BALANCE"));
  const int quantity = t->ColumnIndex(QStringLiteral("QUANTITY"));
  // A clear BALANCE falls back to QUANTITY: with BALANCE clear and QUANTITY 50 the scan starts
  // from 50.
  const int from = balance >= 0 && !VarIsClear(deal.Value(balance)) ? balance : quantity;
  return from >= 0 ? deal.Value(from).toLongLong() : 0;
}

QList<TKelParams> TdlgBaseAcceptPacket::ScanRows()
{
  QList<TKelParams> out;
  if (!fDealTable)
    return out;
  TKelParams gathered = InitialParams();
  GatherParams(gathered);
  TKelTable* target = fPacket.Table(Store());
  BeginScanning();
  for (const quint32 id : std::as_const(fDeals)) {
    const TKelRowHandle h = fDealTable->Handle(id);
    if (!h.IsValid())
      continue;
    const TKelRecord deal = h.Record();
    if (!AcceptFilter(deal))
      continue;
    qint64 q = DealQuantity(deal);
    // The hook may change the quantity either way; a result of 0 or less drops the deal.
    GetQuantity(deal, q);
    if (q <= 0)
      continue;
    TKelParams row;
    row.Put(QStringLiteral("ACCEPTEDORDERNO"), deal.Value(QStringLiteral("DEALNO")));
    // The accepting row takes the opposite side: a value starting with S gives B, and anything
    // else, an empty one included, gives S.
    row.Put(QStringLiteral("BUYSELL"), deal.AsString(QStringLiteral("BUYSELL")).startsWith(QLatin1Char('S'))
                                           ? QStringLiteral("B")
                                           : QStringLiteral("S"));
    for (const char* c : kTaken)
      if (fDealTable->FindColumn(QLatin1String(c)))
        row.Put(QLatin1String(c), deal.Value(QLatin1String(c)));
    row.Put(QStringLiteral("CPFIRMID"), deal.Value(QStringLiteral("FIRMID")));
    row.Put(QStringLiteral("QUANTITY"), q);
    for (int i = 0; i < gathered.Count(); ++i) {
      const TKelParam& p = gathered[i];
      // Gathered values only fill gaps. A column already taken from the deal wins, names starting
      // with $ stay out, and when the target table is known so do names it has no column for.
      if (!p.Name().startsWith(QLatin1Char('$')) && !row.Find(p.Name()) && (!target || target->FindColumn(p.Name())))
        row.Put(p.Name(), p.Value());
    }
    CompleteRow(deal, row);
    out << row;
  }
  return out;
}

int TdlgBaseAcceptPacket::WriteToPacket()
{
  TfmBaseMain* main = TfmBaseMain::MainForm();
  if (!main)
    return 0;
  const QList<TKelParams> rows = ScanRows();
  TOrderPacketManager packets(Store());
  main->Packets().GetOrderPackets(&packets);
  OrderPacketActiveSheetIndex = std::max(packets.Index(fPacket.Transaction), 0);
  TfrOrderPacketWindow* window = main->Packets().OpenOrderPacketWindow();
  TfrmBaseOrderPacket* sheet = window ? window->SheetOf(fPacket.Transaction) : nullptr;
  // Nothing has been written at this point, so the 0 makes accept keep the dialog open.
  if (!sheet || !sheet->Table())
    return 0;
  for (const TKelParams& r : rows)
    sheet->AppendRow(r);
  return int(rows.size());
}

bool TdlgBaseAcceptPacket::SaveToFile(const QString& fileName)
{
  const QList<TKelParams> rows = ScanRows();
  const QStringList cols = fPacket.ColumnList();
  QFile f(fileName);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
    MessageDlg(this, QStringLiteral("%1: %2").arg(fileName, f.errorString()), mtError, {mrOk});
    return false;
  }
  auto quote = [](QString s) {
    // Only a field with a semicolon or a quote is wrapped, its inner quotes doubled: a"b is
    // written as "a""b".
    if (s.contains(QLatin1Char(';')) || s.contains(QLatin1Char('"')))
      s = QLatin1Char('"') + s.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
    return s;
  };
  QTextStream out(&f);
  out << cols.join(QLatin1Char(';')) << '\n';
  for (const TKelParams& r : rows) {
    QStringList fields;
    for (const QString& c : cols)
      fields << quote(r.AsString(c));
    out << fields.join(QLatin1Char(';')) << '\n';
  }
  return true;
}

bool TdlgBaseAcceptPacket::InputAccepted() const { return TdlgBaseTE::InputAccepted() && fDealTable; }

void TdlgBaseAcceptPacket::accept()
{
  if (!InputAccepted())
    return;
  // When no deal yields a row the dialog stays open, so the input can still be changed.
  if (WriteToPacket() > 0)
    QDialog::accept();
}

void krFrameworkTexts::BaseAcceptPacket()
{
  RegisterConsts({{"AcceptPacketSaveToFile", "Save to File..."},
                  {"AcceptPacketMissing", "No negdeal packet is available to accept orders into."}});
}
