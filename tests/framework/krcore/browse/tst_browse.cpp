#include "krBaseBrowse.h"
#include "krScreenshot.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QFileInfo>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTableView>
#include <gtest/gtest.h>

namespace {

class TfrTestOrderbook : public TfrBaseBrowse
{
  Q_OBJECT
public:
  using TfrBaseBrowse::TfrBaseBrowse;
};

class TfrTestChart : public TfrBaseChart
{
  Q_OBJECT
public:
  using TfrBaseChart::TfrBaseChart;
};

class BrowseTest : public ::testing::Test
{
protected:
  TKelStore store{"BROWSETEST"};
  TKelTable* deals = store.CreateTable(
      "NEGDEALS",
      {{"DEALNO", dtInteger}, {"PRICE", dtFloat}, {"STATUS", dtChar}, {"CPFIRMID", dtString}, {"QTY", dtInteger}},
      {"DEALNO"});

  void Put(int no, double price, const char* status, const char* firm = "F1", int qty = 1)
  {
    deals->ApplyRow({no, price, QString(status), QString(firm), qty});
  }
  TBrowseConfig Config(const QString& order = "PRICE") const
  {
    TBrowseConfig c;
    c.Code = "ReceivedNegdeals";
    c.Caption = "Received Negdeals";
    c.Table = "NEGDEALS";
    c.Order = order;
    c.Fields = {"DEALNO", "PRICE", "STATUS", "QTY"};
    c.HiddenFields = {"CPFIRMID"};
    c.Options = boMultiSelect | boKeepOnLast;
    return c;
  }
  static QList<int> DealNos(const QList<TKelRowHandle>& rows)
  {
    QList<int> r;
    for (const TKelRowHandle& h : rows)
      r << h.Record().Value("DEALNO").toInt();
    return r;
  }
};

}  // namespace

// Guards marks kept by line number: marked rows must stay marked while
// updates move them, rows stream in before them, a burst rearranges the
// grid and a resort resets it; a deleted marked row drops out.
TEST_F(BrowseTest, MarkedRowsFollowTheirRows)
{
  for (int i = 1; i <= 6; ++i)
    Put(i, 10.0 * i, "O");
  TfrBaseBrowse browse;
  ASSERT_TRUE(browse.Open(Config(), &store));
  QAbstractItemModelTester tester(browse.Model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  browse.Mark(deals->FindKey({2}).Handle());
  browse.Mark(deals->FindKey({5}).Handle());
  ASSERT_EQ(DealNos(browse.MarkedRows()), (QList<int>{2, 5}));

  deals->ApplyRow({2, 100.0});  // moves to the end
  Put(7, 1.0, "O");             // a new first line
  EXPECT_EQ(DealNos(browse.MarkedRows()), (QList<int>{5, 2}));
  {
    TKelFreezeGuard freeze(&store);
    deals->ApplyRow({5, 0.5});
    Put(8, 55.0, "O");
  }
  EXPECT_EQ(DealNos(browse.MarkedRows()), (QList<int>{5, 2}));
  browse.Model()->sort(0, Qt::DescendingOrder);  // a reset
  EXPECT_EQ(DealNos(browse.MarkedRows()), (QList<int>{5, 2}));
  // Qt's selection shows the same rows.
  QList<int> selected;
  for (const QModelIndex& i : browse.Grid()->selectionModel()->selectedRows())
    selected << browse.Model()->RecordAt(i.row()).Value("DEALNO").toInt();
  std::sort(selected.begin(), selected.end());
  EXPECT_EQ(selected, (QList<int>{2, 5}));
  deals->ApplyDelete({2});
  EXPECT_EQ(DealNos(browse.MarkedRows()), (QList<int>{5}));
  EXPECT_EQ(browse.MarkedCount(), 1);
}

// Guards a window that goes stale while rows stream: its lines, texts and
// focused row follow the store, and a window resting on its last line
// follows new last lines (boKeepOnLast).
TEST_F(BrowseTest, WindowStaysCurrentWhileRowsStream)
{
  Put(1, 1.0, "O");
  TfrBaseBrowse browse;
  ASSERT_TRUE(browse.Open(Config("DEALNO"), &store));
  browse.resize(400, 300);
  browse.show();
  ASSERT_TRUE(browse.SetFocusedHandle(deals->FindKey({1}).Handle()));
  for (int i = 2; i <= 200; ++i) {
    Put(i, double(i), i % 7 ? "O" : "M", "F1", i);
    if (i % 3 == 0)
      deals->ApplyRow({i - 1, double(i - 1), QString("O"), QString("F1"), 1000 + i});
    if (i % 50 == 0)
      QApplication::processEvents();  // repaints in between
  }
  QApplication::processEvents();
  ASSERT_EQ(browse.Model()->rowCount(), deals->RecordCount());
  EXPECT_EQ(browse.FocusedLine(), browse.Model()->rowCount() - 1);
  EXPECT_EQ(browse.Record().Value("DEALNO").toInt(), 200);
  const int qtyCol = browse.Model()->ColumnOfField("QTY");
  for (int row = 0; row < browse.Model()->rowCount(); ++row) {
    const TKelRecord r = browse.Model()->RecordAt(row);
    ASSERT_EQ(browse.Model()->index(row, qtyCol).data().toString(), r.AsString("QTY")) << row;
  }
}

// Guards the filter from parameters: a hidden single-value condition admits
// only its rows, "$" names never become conditions, and switching a
// parameter off shows every row again.
TEST_F(BrowseTest, FilterFromParameters)
{
  Put(1, 1.0, "O", "F1");
  Put(2, 2.0, "M", "F1");
  Put(3, 3.0, "O", "F2");
  TBrowseConfig c = Config();
  TKelParam& status = c.Params.Put("STATUS", QString("O"));
  status.SetVisible(false);
  c.Params.Put("$PRICE", QString("PRICE"));
  TfrBaseBrowse browse;
  ASSERT_TRUE(browse.Open(c, &store));
  EXPECT_EQ(browse.Model()->rowCount(), 2);
  Put(4, 4.0, "M");
  Put(5, 5.0, "O");
  EXPECT_EQ(browse.Model()->rowCount(), 3);
  browse.Params()->ParamByName("STATUS").SetEnabled(false);
  browse.ApplyParams();
  EXPECT_EQ(browse.Model()->rowCount(), 5);
  EXPECT_TRUE(browse.Grid()->isColumnHidden(browse.Model()->ColumnOfField("CPFIRMID")));
}

// Guards the child-window registry: a class registered for an action code
// is built for that code in any letter case, other codes get the base
// class, and charts keep a registry of their own.
TEST_F(BrowseTest, RegisterChildByActionCode)
{
  TfrBaseBrowse::RegisterChild<TfrTestOrderbook>("Orderbook");
  TfrBaseChart::RegisterChild<TfrTestChart>("AggTradesChart");
  std::unique_ptr<TfrBaseBrowse> a(TfrBaseBrowse::CreateFor("ORDERBOOK"));
  std::unique_ptr<TfrBaseBrowse> b(TfrBaseBrowse::CreateFor("Orders"));
  std::unique_ptr<TfrBaseBrowse> c(TfrBaseChart::CreateFor("AggTradesChart"));
  std::unique_ptr<TfrBaseBrowse> d(TfrBaseBrowse::CreateFor("AggTradesChart"));
  EXPECT_NE(dynamic_cast<TfrTestOrderbook*>(a.get()), nullptr);
  EXPECT_EQ(dynamic_cast<TfrTestOrderbook*>(b.get()), nullptr);
  EXPECT_NE(dynamic_cast<TfrTestChart*>(c.get()), nullptr);
  EXPECT_EQ(dynamic_cast<TfrBaseChart*>(d.get()), nullptr);
  TfrBaseBrowse::UnregisterChild("Orderbook");
  TfrBaseChart::UnregisterChild("AggTradesChart");
  EXPECT_FALSE(TfrBaseBrowse::Children().Has("Orderbook"));
}

// Guards the active-context answers actions rely on: the source is the
// action's code, the record is the focused row (focusing marks it, as a
// click does), and single-row operations are refused while several rows
// are marked.
TEST_F(BrowseTest, ContextAnswers)
{
  Put(1, 1.0, "O");
  Put(2, 2.0, "O");
  TfrBaseBrowse browse;
  ASSERT_TRUE(browse.Open(Config(), &store));
  EXPECT_EQ(browse.Source(), "ReceivedNegdeals");
  EXPECT_FALSE(browse.HasRecord());
  browse.SetFocusedHandle(deals->FindKey({2}).Handle());
  EXPECT_EQ(browse.FieldValue("PRICE").toDouble(), 2.0);
  EXPECT_EQ(browse.MarkedCount(), 1);
  EXPECT_TRUE(SingleRecOpEnabled(&browse, true));
  browse.Mark(deals->FindKey({1}).Handle());
  EXPECT_EQ(browse.MarkedCount(), 2);
  EXPECT_FALSE(SingleRecOpEnabled(&browse, true));
  EXPECT_TRUE(MultiRecOpEnabled(&browse, true));
}

// Guards the screenshot helper: a main window with an MDI browse window
// renders under the offscreen platform to a PNG that holds a real picture.
TEST_F(BrowseTest, ScreenshotOfMainWindowWithBrowse)
{
  for (int i = 1; i <= 8; ++i)
    Put(i, i % 3 ? 10.0 * i : -5.0 * i, "O");
  QMainWindow main;
  auto* mdi = new QMdiArea(&main);
  main.setCentralWidget(mdi);
  main.resize(640, 420);
  auto* browse = new TfrBaseBrowse;
  TBrowseConfig c = Config();
  c.Colors.Add({"Negative", "Negative Values", clDefault, 0x00052BFF, false, true});
  ASSERT_TRUE(browse->Open(c, &store));
  const int negative = browse->Styles().IndexOf("Negative");
  browse->SetOnFormat([negative](const TKelGridCell& cell, const TColorItems& styles, TKelCellStyle& style) {
    if (cell.DataColumn->IsNumeric() && cell.Record.Value(cell.DataColumn).toDouble() < 0)
      ApplyColorItem(style, styles.Item(negative), cell.DrawStates);
  });
  QMdiSubWindow* sub = TfrBaseBrowse::ShowInMdi(mdi, browse);
  sub->resize(500, 300);
  main.show();

  const QString path = SaveScreenshot(&main, "browse-main-window");
  ASSERT_FALSE(path.isEmpty());
  EXPECT_TRUE(QFileInfo(path).size() > 0);
  QImage image(path);
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), main.size() * main.devicePixelRatio());
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); y += 3)
    for (int x = 0; x < image.width(); x += 3)
      colours.insert(image.pixel(x, y));
  EXPECT_GT(colours.size(), 4);
  // The red text of negative prices made it into the picture.
  bool red = false;
  for (int y = 0; y < image.height() && !red; ++y)
    for (int x = 0; x < image.width() && !red; ++x) {
      const QColor p = image.pixelColor(x, y);
      red = p.red() > 200 && p.green() < 120 && p.blue() < 90;
    }
  EXPECT_TRUE(red);
}

#include "tst_browse.moc"
