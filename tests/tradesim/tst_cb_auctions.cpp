// The central bank's auctions on the demo market: the bank reads the deals
// addressed to pseudo firms, and on its board without the central
// counterparty answers the offers made to its pseudo firm "*ЦБ" one by one.

#include "tsTestMarket.h"

using namespace tradesim;
using tstest::deal;
using tstest::DemoMarket;

namespace {

const QString kBank = QString::fromUtf16(kCentralBankPseudoFirm);

QList<qlonglong> LoadedDeals(Server& server, SessionId who, const char* table, const char* key)
{
  const LoadResult l = server.loadTable(who, QLatin1String(table), {});
  EXPECT_TRUE(l.ok) << l.text.toStdString();
  const int k = server.table(QLatin1String(table))->desc().indexOf(QLatin1String(key));
  QList<qlonglong> out;
  for (const Row& r : l.rows)
    out << r.value(k).toLongLong();
  std::sort(out.begin(), out.end());
  return out;
}

struct CbAuctions : DemoMarket
{
  QVariant Cell(const char* table, const QVariantList& key, const char* field) const
  {
    const Table* t = server.table(QLatin1String(table));
    return t->value(t->find(key), QLatin1String(field));
  }
  // The bank's answer to a deal on the auction board: the opposite side on its terms, to the pseudo firm.
  static QVariantMap Answer(qlonglong dealNo, const char* code, double price, qlonglong qty)
  {
    QVariantMap p = deal("ACBT", code, "QF0000TA1", "B", price, qty, kBank);
    p["ACCEPTEDORDERNO"] = dealNo;
    return p;
  }
};

}  // namespace

// Guards who reads the auction bids: the bank sees those addressed to it and
// to its pseudo firm (deals and the deal book); a member sees only its own
// and what is addressed to it, not another member's offer to the bank.
TEST_F(CbAuctions, TheBankReadsWhatIsAddressedToPseudoFirms)
{
  const SessionId bank = login("CB_TRADER"), alpha = login("ALPHA_TR1");
  const QList<qlonglong> bankDeals = LoadedDeals(server, bank, "NEGDEALS", "DEALNO");
  for (qlonglong no = 3; no <= 20; ++no)
    EXPECT_TRUE(bankDeals.contains(no)) << no;
  EXPECT_FALSE(bankDeals.contains(1)) << "Beta's deal to Alpha";
  const QList<qlonglong> alphaDeals = LoadedDeals(server, alpha, "NEGDEALS", "DEALNO");
  EXPECT_TRUE(alphaDeals.contains(15));
  EXPECT_FALSE(alphaDeals.contains(16)) << "Beta's offer to the bank";
  EXPECT_FALSE(alphaDeals.contains(5)) << "Beta's bid to the bank";
  const QList<qlonglong> bankBook = LoadedDeals(server, bank, "NEGDEALBOOK", "ORDERNO");
  EXPECT_EQ(bankBook, QList<qlonglong>({2, 3, 15, 16, 17, 18, 19, 20}));
}

// Guards the bank's answer on the board without the central counterparty:
// named by ACCEPTEDORDERNO and addressed to "*ЦБ", it matches the member's
// offer; a part of it leaves the balance open; both firms get their trade,
// each naming the other.
TEST_F(CbAuctions, TheBanksAnswerToItsPseudoFirmMatchesTheNamedOffer)
{
  const SessionId bank = login("CB_TRADER");
  const Reply r = server.execute(bank, "NEGDEAL", Answer(17, "CNYRUB_TOM", 12.70, 30));
  ASSERT_TRUE(r.ok) << r.text.toStdString();
  EXPECT_EQ(r.params.value("MATCHED").toLongLong(), 30);
  EXPECT_EQ(Cell("NEGDEALS", {17}, "BALANCE").toLongLong(), 20);
  EXPECT_EQ(Cell("NEGDEALS", {17}, "STATUS").toString(), "O");
  const qlonglong own = r.params.value("DEALNO").toLongLong();
  EXPECT_EQ(Cell("NEGDEALS", {own}, "STATUS").toString(), "M");
  EXPECT_EQ(Cell("NEGDEALBOOK", {17}, "QUANTITY").toLongLong(), 20);
  const Table* trades = server.table("TRADES");
  QStringList seen;
  for (int i = 0; i < trades->size(); ++i)
    if (trades->value(i, "SECBOARD").toString() == QLatin1String("ACBT"))
      seen << QStringLiteral("%1 %2 %3 %4")
                  .arg(trades->value(i, "FIRMID").toString(), trades->value(i, "BUYSELL").toString(),
                       trades->value(i, "CPFIRMID").toString())
                  .arg(trades->value(i, "QUANTITY").toLongLong());
  seen.sort();
  EXPECT_EQ(seen, QStringList({"MB0003 S QF0000200000 30", "QF0000200000 B MB0003 30"}));
  // The rest of it is answered too.
  ASSERT_TRUE(server.execute(bank, "NEGDEAL", Answer(17, "CNYRUB_TOM", 12.70, 20)).ok);
  EXPECT_EQ(Cell("NEGDEALS", {17}, "STATUS").toString(), "M");
}

// Guards the pseudo firm's limits: only on the bank's board without the
// central counterparty, the bank's answer only by number and within what is
// left, only on the named offer's terms; members address it freely there.
TEST_F(CbAuctions, ThePseudoFirmIsRefusedOffItsBoardAndOffItsTerms)
{
  const SessionId bank = login("CB_TRADER"), beta = login("BETA_TR");
  QVariantMap unnamed = Answer(17, "CNYRUB_TOM", 12.70, 5);
  unnamed.remove("ACCEPTEDORDERNO");
  QVariantMap onAucb = deal("AUCB", "USD000UTSTOM", "QF0000TA1", "S", 91.55, 3, kBank);
  onAucb["ACCEPTEDORDERNO"] = 4;
  struct TCase
  {
    const char* name;
    SessionId who;
    QVariantMap params;
    int code;
  } cases[] = {
      {"a member's deal to it on the negotiated-deal board", beta,
       deal("CNGD", "USD000UTSTOM", "MB0002TA1", "S", 91.5, 5, kBank), kReplyRefused},
      {"the bank's answer to it on the board with the central counterparty", bank, onAucb, kReplyRefused},
      {"the bank's deal to it naming no offer", bank, unnamed, kReplyMissingParam},
      {"more than is left of the offer", bank, Answer(17, "CNYRUB_TOM", 12.70, 51), kReplyRefused},
      {"another price", bank, Answer(17, "CNYRUB_TOM", 12.69, 5), kReplyRefused},
      {"an offer the bank may not see", bank, Answer(1, "CNYRUB_TOM", 12.70, 5), kReplyNotFound},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Reply r = server.execute(c.who, "NEGDEAL", c.params);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.code, c.code) << r.text.toStdString();
  }
  EXPECT_EQ(Cell("NEGDEALS", {17}, "BALANCE").toLongLong(), 50);
  // A member's new offer to the bank during its auction is taken.
  const Reply offer = server.execute(beta, "NEGDEAL", deal("ACBT", "CNYRUB_TOM", "MB0002TA1", "S", 12.695, 10, kBank));
  ASSERT_TRUE(offer.ok) << offer.text.toStdString();
  EXPECT_EQ(Cell("NEGDEALS", {offer.params.value("DEALNO")}, "CPFIRMID").toString(), kBank);
}

// Guards the board with the central counterparty: the bank accepts a
// member's bid addressed to it by name, as any addressed deal.
TEST_F(CbAuctions, TheBankAcceptsABidAddressedToItByName)
{
  const SessionId bank = login("CB_TRADER");
  QVariantMap accept = deal("AUCB", "USD000UTSTOM", "QF0000TA1", "S", 91.55, 2, "MB0001");
  accept["ACCEPTEDORDERNO"] = 4;
  const Reply r = server.execute(bank, "NEGDEAL", accept);
  ASSERT_TRUE(r.ok) << r.text.toStdString();
  EXPECT_EQ(r.params.value("MATCHED").toLongLong(), 2);
  EXPECT_EQ(Cell("NEGDEALS", {4}, "BALANCE").toLongLong(), 1);
}
