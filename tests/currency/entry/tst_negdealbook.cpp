#include "cuBrowseNegdealbookCXFrame.h"
#include "cuBrowseNegdealbookFrame.h"
#include "cuSettings.h"
#include "cuSetupNegdealbookFrame.h"
#include "cuStorage.h"
#include "krTestSession.h"
#include "krVexalJob.h"
#include "qwLookup.h"

#include "tradesim/tsServer.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

// A store with the book's table, the settle codes of two securities and the firms.
struct NegdealbookTest : ::testing::Test
{
  TKelStore store{"NDBOOK"};
  TKelTable* book = store.CreateTable("NEGDEALBOOK",
                                      {{"ORDERNO", dtInteger},
                                       {"SECBOARD", dtString},
                                       {"SECCODE", dtString},
                                       {"BUYSELL", dtChar},
                                       {"PRICE", dtFloat},
                                       {"QUANTITY", dtInteger},
                                       {"FIRMID", dtString},
                                       {"SETTLECODE", dtString},
                                       {"SETTLEDATE", dtDate}},
                                      {"ORDERNO"});
  TKelTable* codes = store.CreateTable(
      "SEC_SETTLECODE",
      {{"SECBOARD", dtString}, {"SECCODE", dtString}, {"SETTLECODE", dtString}, {"SETTLEDATE", dtDate}},
      {"SECBOARD", "SECCODE", "SETTLECODE"});
  TKelTable* firms =
      store.CreateTable("FIRMS", {{"FIRMID", dtString}, {"FIRMNAME", dtString}, {"TYPE", dtInteger}}, {"FIRMID"});

  void Deal(int no, const char* bs, double price, const char* firm, const char* code, QDate date,
            const char* sec = "USD000UTSTOM")
  {
    book->ApplyRow({no, QString("CNGD"), QString(sec), QString(bs), price, 100, QString(firm), QString(code), date});
  }
  void Code(const char* sec, const char* code, QDate date)
  {
    codes->ApplyRow({QString("CNGD"), QString(sec), QString(code), date});
  }
  static TKelParams Params(const char* sec = "USD000UTSTOM")
  {
    TKelParams p;
    p.Put("SECBOARD", QString("CNGD"));
    p.Put("SECCODE", QString(sec));
    return p;
  }
  TBrowseConfig Config(const TKelParams& params) const
  {
    TBrowseConfig c;
    c.Code = "Negdealbook";
    c.Table = "NEGDEALBOOK";
    c.Params = params;
    return c;
  }
  static QList<int> Shown(TfrBaseBrowse& b)
  {
    QList<int> r;
    for (int i = 0; i < b.View()->Count(); ++i)
      r << b.View()->Record(i).Value("ORDERNO").toInt();
    return r;
  }
  static QStringList Listed(TKelLookupCombo* lookup)
  {
    QStringList r;
    for (int i = 0; i < lookup->count(); ++i)
      r << lookup->itemText(i);
    return r;
  }
};

}  // namespace

// Guards the book's order: best prices on top, and within one price the
// earlier settle date, then the lower deal number, first.
TEST_F(NegdealbookTest, SortsByPriceThenSettleDateThenDealNumber)
{
  const QDate tom(2024, 3, 18), tod(2024, 3, 15);
  Deal(5, "S", 91.5, "MB0002", "TOM", tom);
  Deal(3, "S", 91.5, "MB0002", "TOM", tom);
  Deal(4, "S", 91.5, "MB0003", "TODTOM", tod);
  Deal(1, "B", 91.2, "MB0003", "TOM", tom);
  Deal(2, "S", 91.6, "MB0002", "TOM", tom);
  Deal(6, "S", 91.5, "MB0002", "TOM", tom, "CNYRUB_TOM");
  TfrBrowseNegdealbookCX b;
  ASSERT_TRUE(b.Open(Config(Params()), &store));
  EXPECT_EQ(Shown(b), QList<int>({2, 4, 3, 5, 1}));
  ASSERT_NE(b.SettleDateColumn(), nullptr);
  ASSERT_NE(b.OrderNoColumn(), nullptr);
}

// Guards the settle-code list and the book's filter against filter text
// built from parameters: a board or code holding a quote matches only
// itself, never every row.
TEST_F(NegdealbookTest, AQuoteInAParameterMatchesLiterally)
{
  const QDate d(2024, 3, 18);
  Code("USD000UTSTOM", "TOM", d);
  Code("A'B", "Q1", d);
  Code("CNYRUB_TOM", "TOM2", d);
  Deal(1, "S", 91.5, "MB0002", "TOM", d);
  Deal(2, "S", 91.5, "MB0002", "T'M", d);
  struct Case
  {
    const char* name;
    const char* sec;
    const char* settle;  // the book's SETTLECODE (null: none)
    QStringList codes;   // listed on the sheet
    QList<int> rows;
  };
  const Case cases[] = {
      {"plain security", "USD000UTSTOM", nullptr, {"TOM 18.03.2024"}, {1, 2}},
      {"quoted security", "A'B", nullptr, {"Q1 18.03.2024"}, {}},
      {"injected security", "X') or ('1'='1", nullptr, {}, {}},
      {"quoted settle code", "USD000UTSTOM", "T'M", {"TOM 18.03.2024"}, {2}},
      {"injected settle code", "USD000UTSTOM", "X') or ('1'='1", {"TOM 18.03.2024"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TKelParams p = Params(c.sec);
    if (c.settle)
      p.Put("SETTLECODE", QString(c.settle));
    TfrBrowseNegdealbookCX b;
    ASSERT_TRUE(b.Open(Config(p), &store));
    EXPECT_EQ(Shown(b), c.rows);
    TdlgPropertySheet dlg(&b);
    auto* sheet = qobject_cast<TfrSetupNegdealbook*>(dlg.Sheet());
    ASSERT_NE(sheet, nullptr);
    QStringList listed = Listed(sheet->lcSettleCode());
    for (QString& s : listed)
      s = s.simplified();
    EXPECT_EQ(listed.size(), c.codes.size()) << listed.join('|').toStdString();
    for (int i = 0; i < std::min(listed.size(), c.codes.size()); ++i) {
      EXPECT_TRUE(listed[i].startsWith(c.codes[i].section(' ', 0, 0))) << listed[i].toStdString();
    }
  }
}

// Guards the sheet's save: nothing changed keeps the query, a check with a
// choice sets both parameters, an uncheck removes both, a changed choice
// replaces its parameter; the last choice is offered again.
TEST_F(NegdealbookTest, SavingTheSheetChangesTheQueryOnlyWhenSomethingChanged)
{
  const QDate d(2024, 3, 18);
  Code("USD000UTSTOM", "TOM", d);
  Code("USD000UTSTOM", "TODTOM", QDate(2024, 3, 15));
  firms->ApplyRow({QString("MB0002"), QString("Beta"), 0});
  firms->ApplyRow({QString("MB0003"), QString("Gamma"), 0});
  Deal(1, "S", 91.5, "MB0002", "TOM", d);
  Deal(2, "S", 91.5, "MB0003", "TOM", d);
  Deal(3, "B", 91.4, "MB0002", "TODTOM", QDate(2024, 3, 15));
  struct Case
  {
    const char* name;
    const char* code;  // the book's parameters before (null: none)
    const char* firm;
    int check;             // -1 leave the box, 0 uncheck, 1 check
    const char* pickCode;  // null: leave the lookup
    const char* pickFirm;
    bool requery;
    const char* codeAfter;  // null: no parameter
    const char* firmAfter;
    QList<int> rows;
  };
  const Case cases[] = {
      {"none, untouched", nullptr, nullptr, -1, nullptr, nullptr, false, nullptr, nullptr, {1, 2, 3}},
      {"none, choices without the box", nullptr, nullptr, -1, "TOM", "MB0002", false, nullptr, nullptr, {1, 2, 3}},
      {"none, checked and chosen", nullptr, nullptr, 1, "TOM", "MB0002", true, "TOM", "MB0002", {1}},
      {"checked with a code only", nullptr, nullptr, 1, "TODTOM", nullptr, true, "TODTOM", nullptr, {3}},
      {"set, untouched", "TOM", "MB0003", -1, nullptr, nullptr, false, "TOM", "MB0003", {2}},
      {"set, the same chosen again", "TOM", "MB0003", -1, "TOM", "MB0003", false, "TOM", "MB0003", {2}},
      {"set, firm changed", "TOM", "MB0003", -1, nullptr, "MB0002", true, "TOM", "MB0002", {1}},
      {"set, unchecked", "TOM", "MB0003", 0, nullptr, nullptr, true, nullptr, nullptr, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TKelParams p = Params();
    if (c.code)
      p.Put("SETTLECODE", QString(c.code));
    if (c.firm)
      p.Put("FIRMID", QString(c.firm));
    TfrBrowseNegdealbookCX b;
    ASSERT_TRUE(b.Open(Config(p), &store));
    {
      TdlgPropertySheet dlg(&b);
      auto* sheet = qobject_cast<TfrSetupNegdealbook*>(dlg.Sheet());
      ASSERT_NE(sheet, nullptr);
      // Offline: the query group is disabled, the choices still read back.
      EXPECT_FALSE(sheet->Filter()->isEnabled());
      EXPECT_EQ(sheet->ExtraParams()->isChecked(), c.code || c.firm);
      if (c.check >= 0)
        sheet->ExtraParams()->setChecked(c.check == 1);
      if (c.pickCode)
        sheet->lcSettleCode()->SetKeyValue(QString(c.pickCode));
      if (c.pickFirm)
        sheet->lcFirm()->SetKeyValue(QString(c.pickFirm));
      dlg.OkButton()->click();
    }
    EXPECT_EQ(b.InputParamsChanges(), c.requery ? 1 : 0);
    EXPECT_EQ(b.Params()->Exists("SETTLECODE"), c.codeAfter != nullptr);
    if (c.codeAfter) {
      EXPECT_EQ(b.Params()->AsString("SETTLECODE"), QString(c.codeAfter));
    }
    EXPECT_EQ(b.Params()->Exists("FIRMID"), c.firmAfter != nullptr);
    if (c.firmAfter) {
      EXPECT_EQ(b.Params()->AsString("FIRMID"), QString(c.firmAfter));
    }
    EXPECT_EQ(b.Params()->AsString("SECCODE"), QString("USD000UTSTOM"));
    QList<int> shown = Shown(b);
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, c.rows);
  }
}

// Guards the last choice: after an uncheck the sheet opens unchecked and
// offers the code and firm chosen before.
TEST_F(NegdealbookTest, UncheckedSheetOffersTheLastChoiceAgain)
{
  Code("USD000UTSTOM", "TOM", QDate(2024, 3, 18));
  firms->ApplyRow({QString("MB0002"), QString("Beta"), 0});
  TKelParams p = Params();
  p.Put("SETTLECODE", QString("TOM"));
  p.Put("FIRMID", QString("MB0002"));
  TfrBrowseNegdealbookCX b;
  ASSERT_TRUE(b.Open(Config(p), &store));
  {
    TdlgPropertySheet dlg(&b);
    auto* sheet = qobject_cast<TfrSetupNegdealbook*>(dlg.Sheet());
    sheet->ExtraParams()->setChecked(false);
    dlg.OkButton()->click();
  }
  ASSERT_FALSE(b.HasCustomParams());
  TdlgPropertySheet dlg(&b);
  auto* sheet = qobject_cast<TfrSetupNegdealbook*>(dlg.Sheet());
  EXPECT_FALSE(sheet->ExtraParams()->isChecked());
  EXPECT_FALSE(sheet->lcSettleCode()->isEnabled());
  EXPECT_EQ(sheet->lcSettleCode()->KeyValue().toString(), QString("TOM"));
  EXPECT_EQ(sheet->lcFirm()->KeyValue().toString(), QString("MB0002"));
}

// Guards the late settle code: a book opened with a code before the
// security's codes arrived selects it when they do, unless the user chose
// another meanwhile.
TEST_F(NegdealbookTest, LateSettleCodeIsChosenWhenTheCodesArrive)
{
  struct Case
  {
    const char* name;
    const char* userPick;  // chosen before the codes arrive (null: none)
    const char* expected;
  };
  const Case cases[] = {
      {"nothing chosen meanwhile", nullptr, "TODTOM"},
      {"the user chose another", "TOM", "TOM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QList<quint32> old;
    codes->ForEachRow([&](const TKelRecord& r) { old << r.RowId(); });
    for (quint32 id : old)
      codes->Delete(id);
    Code("USD000UTSTOM", "TOM", QDate(2024, 3, 18));
    TKelParams p = Params();
    p.Put("SETTLECODE", QString("TODTOM"));
    TfrBrowseNegdealbookCX b;
    ASSERT_TRUE(b.Open(Config(p), &store));
    TdlgPropertySheet dlg(&b);
    auto* sheet = qobject_cast<TfrSetupNegdealbook*>(dlg.Sheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->ExtraParams()->isChecked());
    EXPECT_FALSE(sheet->lcSettleCode()->HasCurrent());
    if (c.userPick)
      sheet->lcSettleCode()->SetKeyValue(QString(c.userPick));
    Code("USD000UTSTOM", "TODTOM", QDate(2024, 3, 15));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(sheet->lcSettleCode()->KeyValue().toString(), QString(c.expected));
    // Saved as it stands: a later arrival changes nothing.
    dlg.OkButton()->click();
    EXPECT_EQ(b.Params()->AsString("SETTLECODE"), QString(c.expected));
  }
}

// Guards the firm list: pseudo firms (a TYPE bit of DefaultCpFirmTypeNotMask) are not offered, and the
// firms are listed and ordered as the profile's firm-order option asks (ids first by id, else names first).
TEST_F(NegdealbookTest, FirmListFollowsTheProfileAndLeavesOutPseudoFirms)
{
  firms->ApplyRow({QString("MB0002"), QString("Zeta"), 0});
  firms->ApplyRow({QString("CCP"), QString("Central counterparty"), int(0x2000)});
  firms->ApplyRow({QString("ALL"), QString("All firms"), int(0x4000 | 1)});
  firms->ApplyRow({QString("MB0003"), QString("Gamma"), 1});
  QTemporaryDir dir;
  TCXSettingsManager settings(nullptr, false);
  settings.SetFolder(dir.path());
  const auto before = OnGetSettings;
  OnGetSettings = [&settings]() -> TVexalSettingsManager* { return &settings; };
  struct TRestore
  {
    std::function<TVexalSettingsManager*()> Hook;
    ~TRestore() { OnGetSettings = Hook; }
  } restore{before};
  TCXProfile* p = settings.GetProfile();
  ASSERT_NE(p, nullptr);
  const struct
  {
    bool byName;
    const char* first;
    const char* second;
  } cases[] = {{false, "MB0002", "MB0003"}, {true, "Gamma", "Zeta"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.byName ? "by name" : "by id");
    p->SetFirmsByName(c.byName);
    TfrBrowseNegdealbookCX b;
    ASSERT_TRUE(b.Open(Config(Params()), &store));
    TdlgPropertySheet dlg(&b);
    auto* sheet = qobject_cast<TfrSetupNegdealbook*>(dlg.Sheet());
    const QStringList listed = Listed(sheet->lcFirm());
    ASSERT_EQ(listed.size(), 2) << listed.join('|').toStdString();
    EXPECT_TRUE(listed[0].startsWith(c.first)) << listed.join('|').toStdString();
    EXPECT_TRUE(listed[1].startsWith(c.second)) << listed.join('|').toStdString();
  }
}

// Guards the parameters a saved layout brings back: the book takes its
// settle code and firm (any case), the firm as the firm it is bound to.
TEST(NegdealbookParams, StoredParametersTheBookTakesBack)
{
  struct Case
  {
    const char* name;
    bool accepted;
    unsigned options;
  };
  const Case cases[] = {{"SETTLECODE", true, 0},
                        {"settlecode", true, 0},
                        {"FIRMID", true, poFirmId},
                        {"FirmId", true, poFirmId},
                        {"SECCODE", false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TKelParam p(c.name, QString("X"));
    EXPECT_EQ(TfrBrowseNegdealbook::ParamLoaded(p), c.accepted);
    EXPECT_EQ(p.Options(), c.options);
  }
}

// ---- through the real client and the simulator

namespace {
QList<qlonglong> Sorted(QList<qlonglong> v)
{
  std::sort(v.begin(), v.end());
  return v;
}
}  // namespace

// Guards the book against the trading system's: after deals are entered,
// partly accepted and withdrawn, the book shows exactly the security's
// active deals the simulator lets the firm see.
TEST(NegdealbookHarness, RowsFollowTheSimulatorsDeals)
{
  TTestMarket market(QStringLiteral("demo.xml"));
  TTestSession alpha(market);
  ASSERT_TRUE(alpha.Connect(QStringLiteral("ALPHA_TR1"), QStringLiteral("alpha_tr1-demo")));
  alpha.Manager().LoadTable(QStringLiteral("NEGDEALBOOK"), {}, true);
  ASSERT_TRUE(alpha.Settle());
  TBrowseConfig config;
  config.Code = QStringLiteral("Negdealbook");
  config.Table = QStringLiteral("NEGDEALBOOK");
  config.Params.Put(QStringLiteral("SECBOARD"), QStringLiteral("CNGD"));
  config.Params.Put(QStringLiteral("SECCODE"), QStringLiteral("USD000UTSTOM"));
  TfrBrowseNegdealbookCX b;
  b.SetManager(&alpha.Manager());
  ASSERT_TRUE(b.Open(config, &alpha.Store()));

  auto expected = [&] {
    const tradesim::LoadResult l =
        market.Server().loadTable(market.SessionOf(&alpha.Client()), QStringLiteral("NEGDEALBOOK"),
                                  {{QStringLiteral("SECBOARD"), QStringLiteral("CNGD")},
                                   {QStringLiteral("SECCODE"), QStringLiteral("USD000UTSTOM")}});
    const int c = market.Server().table(QStringLiteral("NEGDEALBOOK"))->desc().indexOf(QStringLiteral("ORDERNO"));
    QList<qlonglong> r;
    for (const tradesim::Row& row : l.rows)
      r << row.value(c).toLongLong();
    return Sorted(r);
  };
  auto shown = [&] {
    QList<qlonglong> r;
    for (int i = 0; i < b.View()->Count(); ++i)
      r << b.View()->Record(i).Value(QStringLiteral("ORDERNO")).toLongLong();
    return Sorted(r);
  };
  auto deal = [&](const char* bs, double price, qint64 qty) {
    TKelParams p;
    p.Put(QStringLiteral("SECBOARD"), QStringLiteral("CNGD"));
    p.Put(QStringLiteral("SECCODE"), QStringLiteral("USD000UTSTOM"));
    p.Put(QStringLiteral("BUYSELL"), QString::fromLatin1(bs));
    p.Put(QStringLiteral("PRICE"), price);
    p.Put(QStringLiteral("QUANTITY"), qty);
    p.Put(QStringLiteral("ACCOUNT"), QStringLiteral("MB0001TA1"));
    TVexalJobPtr job = alpha.ExecuteAndSettle(QStringLiteral("NEGDEAL"), p);
    EXPECT_TRUE(job && job->Success());
    auto* sent = dynamic_cast<TVexalExecuteJob*>(job.get());
    return sent ? sent->Reply().GetParam(QStringLiteral("DEALNO")).toLongLong() : 0;
  };
  EXPECT_EQ(shown(), expected());
  EXPECT_EQ(shown(), QList<qlonglong>({1}));
  const qlonglong a = deal("S", 91.70, 40);
  const qlonglong c = deal("B", 91.30, 25);
  ASSERT_GT(a, 0);
  ASSERT_GT(c, 0);
  EXPECT_EQ(shown(), expected());
  EXPECT_EQ(shown(), Sorted(QList<qlonglong>{1, a, c}));
  // The withdrawn deal leaves the book.
  TKelParams wd;
  wd.Put(QStringLiteral("DEALNO"), a);
  wd.Put(QStringLiteral("SENTRECV"), QStringLiteral("S"));
  TVexalJobPtr job = alpha.ExecuteAndSettle(QStringLiteral("WD_NEGDEAL_BY_NUMBER"), wd);
  ASSERT_TRUE(job && job->Success());
  EXPECT_EQ(shown(), expected());
  EXPECT_EQ(shown(), Sorted(QList<qlonglong>{1, c}));
  // A saved firm narrows the book to that firm's deals.
  TKelParams narrowed = *b.Params();
  TfrBaseBrowse::SaveParam(narrowed, QStringLiteral("FIRMID"), QStringLiteral("MB0002"), poStorable | poFirmId);
  b.ChangeInputParams(narrowed);
  EXPECT_EQ(shown(), QList<qlonglong>({1}));
}

// Guards the late settle code through the real client: the sheet of a book
// opened with a code asks for the security's codes, and chooses the code
// once they have arrived; the firm list leaves out no member.
TEST(NegdealbookHarness, SheetChoosesTheBooksCodeOnceTheCodesArrive)
{
  TTestMarket market(QStringLiteral("demo.xml"));
  TTestSession alpha(market);
  ASSERT_TRUE(alpha.Connect(QStringLiteral("ALPHA_TR1"), QStringLiteral("alpha_tr1-demo")));
  TKelTable* codes = alpha.Store().FindTable(QStringLiteral("SEC_SETTLECODE"));
  ASSERT_NE(codes, nullptr);
  ASSERT_EQ(codes->RecordCount(), 0);
  TBrowseConfig config;
  config.Code = QStringLiteral("Negdealbook");
  config.Table = QStringLiteral("NEGDEALBOOK");
  config.Params.Put(QStringLiteral("SECBOARD"), QStringLiteral("CNGD"));
  config.Params.Put(QStringLiteral("SECCODE"), QStringLiteral("USD000TODTOM"));
  config.Params.Put(QStringLiteral("SETTLECODE"), QStringLiteral("TODTOM"));
  TfrBrowseNegdealbookCX b;
  b.SetManager(&alpha.Manager());
  ASSERT_TRUE(b.Open(config, &alpha.Store()));
  TdlgPropertySheet dlg(&b);
  auto* sheet = qobject_cast<TfrSetupNegdealbook*>(dlg.Sheet());
  ASSERT_NE(sheet, nullptr);
  EXPECT_TRUE(sheet->Filter()->isEnabled());
  EXPECT_TRUE(sheet->ExtraParams()->isChecked());
  EXPECT_FALSE(sheet->lcSettleCode()->HasCurrent());
  ASSERT_TRUE(alpha.Settle());
  QCoreApplication::processEvents();
  EXPECT_GT(codes->RecordCount(), 0);
  EXPECT_EQ(sheet->lcSettleCode()->RowCount(), 1);
  EXPECT_EQ(sheet->lcSettleCode()->KeyValue().toString(), QStringLiteral("TODTOM"));
  EXPECT_GT(sheet->lcFirm()->RowCount(), 1);
  dlg.OkButton()->click();
  EXPECT_EQ(b.InputParamsChanges(), 0);
}
