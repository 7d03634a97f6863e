// The calculators' figures in the real terminal on the demo market, opened
// through their actions, against the closed-form evaluator fed from the rows
// the terminal's store holds.

#include "cuBrowsePosBySettleFrame.h"
#include "cuCalculatorDialogs.h"
#include "krBaseMainForm.h"
#include "krDefaultAccount.h"
#include "krDialogService.h"
#include "krDovrManager.h"
#include "krRiskStoreReference.h"
#include "krScreenshot.h"
#include "krTestPackage.h"
#include "krTestPaths.h"
#include "krTestPrint.h"
#include "krTestPrompts.h"
#include "krTestSession.h"
#include "krTransElemFirmFrame.h"

#include <QApplication>
#include <QFile>
#include <QLocale>
#include <QStyle>
#include <QTableView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <cstdio>

namespace {

const QString kDemo = krtest::SourcePath("/tradesim/markets/demo.xml");
const QString kFirm = QStringLiteral("MB0001");
const QString kBankAcc = QStringLiteral("MB0001BA1");

// Cells of a grid whose text is wider than its column leaves room for (shown cut).
QStringList CutCells(const QTableView* grid)
{
  QStringList out;
  const QAbstractItemModel* m = grid->model();
  const int margins = (grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1) * 2;
  for (int c = 0; c < m->columnCount(); ++c) {
    if (grid->isColumnHidden(c))
      continue;
    for (int r = 0; r < m->rowCount(); ++r) {
      const QModelIndex i = m->index(r, c);
      const QString text = i.data().toString();
      const QVariant font = i.data(Qt::FontRole);
      const QFontMetrics fm(font.isValid() ? font.value<QFont>() : grid->font());
      if (fm.horizontalAdvance(text) + margins > grid->columnWidth(c))
        out << QStringLiteral("%1 \"%2\" in %3 px")
                   .arg(m->headerData(c, Qt::Horizontal).toString(), text)
                   .arg(grid->columnWidth(c));
    }
  }
  return out;
}

// A figure as the dialog shows it; NaN when the text is no number.
double ShownFigure(const QString& text)
{
  bool ok = false;
  const double v = QLocale().toDouble(text.trimmed(), &ok);
  return ok ? v : std::nan("");
}

// Calculate as the user presses it: once the action is on.
void Press(QAction* calculate)
{
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return calculate->isEnabled(); }));
  calculate->trigger();
}

void Shot(QWidget* w, const QString& name)
{
  const QString png = SaveScreenshot(w, name);
  EXPECT_FALSE(png.isEmpty());
  std::printf("screenshot: %s\n", qPrintable(png));
}

// Lowers the largest file the process may write while it lives (also for
// root, whom no file mode stops).
class TFileSizeLimit
{
public:
  explicit TFileSizeLimit(rlim_t bytes)
  {
    std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead
    getrlimit(RLIMIT_FSIZE, &fWas);
    rlimit l = fWas;
    l.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &l);
  }
  ~TFileSizeLimit() { setrlimit(RLIMIT_FSIZE, &fWas); }

private:
  rlimit fWas{};
};

// What the evaluator answers for the rows the store holds now.
struct StoreReference
{
  TKelStore& store;
  QDate today;

  RiskStore::TAccount Account() const
  {
    return RiskStore::ReadAccount(store, RiskStore::ReadMarket(store, today), kFirm, kBankAcc, today);
  }
  double Limit() const { return RiskStore::Limit(Account()); }
  // The display's figure: the limit of the holdings, active orders left out.
  double HoldingsLimit() const
  {
    RiskStore::TAccount a = Account();
    a.book.transactions.clear();
    return RiskStore::Limit(a);
  }
  // Without the deposits, counting what settles from the next day on.
  double TOM() const
  {
    RiskStore::TAccount a = Account();
    a.book.collateral.clear();
    std::erase_if(a.book.trades, [](const auto& t) { return t.shift < 1; });
    return RiskStore::Limit(a);
  }
  // Deposits and dated holdings of a currency, netted.
  double Netto(const QString& asset) const
  {
    const RiskStore::TAccount a = Account();
    double n = 0;
    for (const auto& [key, units] : a.book.collateral)
      if (key.second == asset)
        n += units;
    for (const auto& t : a.book.trades)
      if (t.asset == asset)
        n += t.units;
    return n;
  }
  double Cell(const char* table, const QVariantList& key, const char* column) const
  {
    TKelTable* t = store.FindTable(QLatin1String(table));
    const TKelRecord r = t ? t->FindKey(key) : TKelRecord();
    return r.IsValid() ? VarToDouble(r.Value(QLatin1String(column))) : std::nan("");
  }
  double MaxLimit() const { return Cell("POSITIONS", {kFirm, "RUB", "UTSL", kBankAcc}, "MAXLIMIT"); }
  // What the account holds of a currency today: the planned deposit, and
  // with it what settles today when that is more.
  double Held(const QString& asset) const
  {
    const RiskStore::TAccount a = Account();
    double deposit = 0, today0 = 0;
    store.FindTable(QStringLiteral("POSITIONS"))->ForEachRow([&](const TKelRecord& r) {
      if (r.AsString(QStringLiteral("FIRMID")) == kFirm && r.AsString(QStringLiteral("BANKACCID")) == kBankAcc &&
          r.AsString(QStringLiteral("CURRCODE")) == asset &&
          r.AsString(QStringLiteral("POSNGROUP")) == QLatin1String("D"))
        deposit += VarToDouble(r.Value(QStringLiteral("PLANNEDPOS")));
    });
    for (const auto& t : a.book.trades)
      if (t.asset == asset && t.shift == 0)
        today0 += t.units;
    return std::max(deposit, deposit + today0);
  }
  // The full-covered cap of a currency (none: +inf): the smallest planned
  // covered amount from today on above the account's limit for the asset.
  double Cap(const QString& asset) const
  {
    const double limit = Cell("BANKACC_FULLCOVERED_LIMITS", {kFirm, kBankAcc, asset}, "LIMIT1");
    if (std::isnan(limit))
      return INFINITY;
    double covered = INFINITY;
    store.FindTable(QStringLiteral("RM_POSN"))->ForEachRow([&](const TKelRecord& r) {
      if (r.AsString(QStringLiteral("FIRMID")) == kFirm && r.AsString(QStringLiteral("BANKACCID")) == kBankAcc &&
          r.AsString(QStringLiteral("ASSET")) == asset && r.Value(QStringLiteral("DATE")).toDate() >= today)
        covered = std::min(covered, VarToDouble(r.Value(QStringLiteral("PLANNEDCOVERED"))));
    });
    return std::max(0.0, covered - limit);
  }
  // The largest amount of the currency that may leave the account (its
  // deposit less the amounts taken out before) with the limit kept at the
  // maximal limit: the smallest change of the deposit, in cents between
  // minus what is held and 0, that keeps it there.
  double Withdrawable(RiskStore::TAccount a, const QString& asset, double held) const
  {
    const double target = MaxLimit();
    auto fits = [&](qint64 cents) {
      RiskStore::TAccount probe = a;
      probe.book.collateral[{QStringLiteral("DEFAULT"), asset}] += cents / 100.0;
      return RiskStore::Limit(probe) >= target;
    };
    qint64 lo = -qint64(std::llround(held * 100)), hi = 0;
    if (!fits(hi))
      return std::nan("");  // a margin call: nothing may leave
    while (lo < hi) {
      const qint64 mid = lo + (hi - lo) / 2;
      fits(mid) ? hi = mid : lo = mid + 1;
    }
    return -lo / 100.0;
  }
};

class CalcFigures : public ::testing::TestWithParam<const char*>
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(app.Started());
    ASSERT_TRUE(app.Login(QLatin1String(GetParam())));
  }
  StoreReference Ref() const
  {
    TfmBaseMain* main = app.Main();
    return StoreReference{*main->GetMainStore(), main->DovrManager()->SystemDateTime().date()};
  }
  bool Admin() const { return QLatin1String(GetParam()) == QLatin1String("CLEARADMIN"); }
  // The firm as the user has it: an administrator picks it, anybody else
  // has the own one with the lookup hidden.
  void Choose(TfrmTransElemFirmBankAcc* f, QWidget* dialog)
  {
    EXPECT_EQ(f->lcFirm()->isVisibleTo(dialog), Admin());
    if (Admin())
      f->SetFirmID(kFirm);
    EXPECT_EQ(f->FirmID(), kFirm);
    ASSERT_TRUE(TTestPackage::WaitFor([&] { return f->IsReady(true); }, 15000))
        << "the selector never got ready for " << f->BankAccID().toStdString() << " futures "
        << (f->Futures() ? int(f->Futures()->Ready()) : -1) << " list " << f->lcBankAcc()->count();
    EXPECT_EQ(f->BankAccID(), kBankAcc);  // the first of the firm's accounts
    // The dialog hears of the account once the choice has rested.
    ASSERT_TRUE(TTestPackage::WaitFor([&] { return !f->ChangePending(); }, 2000));
    QCoreApplication::processEvents();
  }
  QString ShotName(const char* name) const
  {
    return QStringLiteral("calc-%1-%2").arg(QLatin1String(name), QString::fromLatin1(GetParam()).toLower());
  }

  ScriptedPrompts s;
  mutable TTestPackage app;
};

// Guards the calculators on the demo market: each opened through its action
// gets its selector ready on the user's firm and the first settlement account,
// and its figures are the evaluator's on the store's rows: the display's
// total, the TOM figure (apart from the limit), the positions by currency,
// the single-currency maxima (one under its full-covered cap), the
// multiple-currency available amount and the collateral after a change of
// discounts. A trade made by another session then moves the display's total
// on Calculate.
TEST_P(CalcFigures, EqualTheEvaluatorOnTheStoresRows)
{
  // ---- the unified-limit display
  auto* display = app.OpenDialog<TdlgDisplayUTL>(QStringLiteral("DisplayUTL"));
  ASSERT_NE(display, nullptr);
  Choose(display->frmFirmBankAcc(), display);
  int runs = display->CalculationCount();
  Press(display->Calculate());
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return display->CalculationCount() > runs && display->DisplaySet(); }));
  const double limit = Ref().HoldingsLimit();
  EXPECT_NEAR(ShownFigure(display->edTotal()->text()), limit, 0.011);
  EXPECT_GT(display->grAssets()->model()->rowCount(), 0);
  for (const QTableView* g : {display->grAssets(), display->grGroups(), display->grExtras()})
    EXPECT_EQ(CutCells(g).join(QLatin1Char('\n')), QString()) << g->objectName().toStdString();
  Shot(display, ShotName("limit-display"));
  {
    // Saved as the user asks for it: UTF-8 with a byte-order mark, the asset
    // names of the trading system.
    QTemporaryDir dir;
    const QString saved = dir.filePath(QStringLiteral("limit.csv"));
    s.prompts.AnswerFile(saved, 1);
    display->SaveToFile()->trigger();
    QFile f(saved);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(text.contains("US dollar")) << text.left(300).toStdString();
    f.close();
    // A file that cannot be written whole (the size limit of the process
    // stops it): the error is shown and the old file stays as it was.
    const QString old = dir.filePath(QStringLiteral("old.csv"));
    QFile o(old);
    ASSERT_TRUE(o.open(QIODevice::WriteOnly));
    o.write("old content");
    o.close();
    const int prompts = int(s.prompts.Prompts().size());
    s.prompts.AnswerFile(old, 1);
    {
      TFileSizeLimit cap(64);
      display->SaveToFile()->trigger();
    }
    ASSERT_EQ(int(s.prompts.Prompts().size()), prompts + 1);
    EXPECT_FALSE(s.prompts.Prompts().last().Text.isEmpty());
    ASSERT_TRUE(o.open(QIODevice::ReadOnly));
    EXPECT_EQ(o.readAll(), QByteArray("old content"));
  }

  // ---- the TOM provision
  auto* tom = app.OpenDialog<TdlgTOMProvision>(QStringLiteral("CalcTOMProvision"));
  ASSERT_NE(tom, nullptr);
  Choose(tom->frmFirmBankAcc(), tom);
  runs = tom->CalculationCount();
  Press(tom->Calculate());
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return tom->CalculationCount() > runs; }));
  const double tomFigure = ShownFigure(tom->lbTOM()->toPlainText());
  EXPECT_NEAR(tomFigure, Ref().TOM(), 0.011);
  EXPECT_GT(std::abs(tomFigure - Ref().Limit()), 1.0);
  Shot(tom, ShotName("tom-provision"));
  tom->close();

  // ---- positions by currencies
  auto* pos = app.OpenDialog<TdlgPosByCurr>(QStringLiteral("CalcPosByCurr"));
  ASSERT_NE(pos, nullptr);
  Choose(pos->frmFirmBankAcc(), pos);
  Press(pos->Calculate());
  TVirtualStringTree* tree = pos->vtPos();
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return tree->RootNodeCount() > 0; }));
  QStringList shown;
  for (int i = 0; i < tree->RootNodeCount(); ++i) {
    const QString asset = tree->Text(i, 0);
    SCOPED_TRACE(asset.toStdString());
    shown << asset;
    EXPECT_NEAR(ShownFigure(tree->Text(i, 1)), Ref().Netto(asset), 0.011);
  }
  for (const char* c : {"RUB", "USD", "EUR", "CNY"}) {
    EXPECT_TRUE(shown.contains(QLatin1String(c))) << c;
  }
  // A netto just above -0.005 keeps the normal colour, one below is red.
  pos->SetNetto({{QStringLiteral("USD"), -0.004}, {QStringLiteral("EUR"), -0.006}});
  for (int i = 0; i < tree->RootNodeCount(); ++i) {
    const QString asset = tree->Text(i, 0);
    if (asset != QLatin1String("USD") && asset != QLatin1String("EUR"))
      continue;
    SCOPED_TRACE(asset.toStdString());
    TColor c = clWindowText;
    tree->OnPaintText(tree, i, 1, c);
    EXPECT_EQ(c, asset == QLatin1String("EUR") ? clRed : clWindowText);
  }
  pos->Calculate()->trigger();
  Shot(pos, ShotName("positions-by-currencies"));
  pos->close();

  // ---- withdrawal in one currency
  auto* single = app.OpenDialog<TdlgWdAssetsSingleCurr>(QStringLiteral("CalcWdAssetsSingleCurr"));
  ASSERT_NE(single, nullptr);
  Choose(single->frmFirmBankAcc(), single);
  runs = single->CalculationCount();
  Press(single->Calculate());
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return single->CalculationCount() > runs; }));
  bool capped = false;
  for (int i = 0; i < single->Currencies().Count(); ++i) {
    const QString asset = single->Currencies().GetItem(i)->Asset();
    SCOPED_TRACE(asset.toStdString());
    const StoreReference r = Ref();
    const double free = r.Withdrawable(r.Account(), asset, r.Held(asset));
    const double cap = r.Cap(asset);
    capped = capped || cap < free;
    EXPECT_NEAR(ShownFigure(single->vtCurrs()->Text(i, 1)), std::min(free, cap), 0.011);
  }
  EXPECT_TRUE(capped) << "no currency of the account is capped as full-covered";
  Shot(single, ShotName("withdrawal-single"));
  single->close();

  // ---- withdrawal in several currencies: every currency but the rouble at
  // its maximum, the rouble's available amount computed
  auto* multi = app.OpenDialog<TdlgWdAssetsMultipleCurrs>(QStringLiteral("CalcWdAssetsMultipleCurrs"));
  ASSERT_NE(multi, nullptr);
  Choose(multi->frmFirmBankAcc(), multi);
  TCurrencies& currs = multi->Currencies();
  ASSERT_TRUE(TTestPackage::WaitFor([&] {
    for (int i = 0; i < currs.Count(); ++i)
      if (currs.GetItem(i)->Asset() != BASE_CURR && !currs.GetItem(i)->Specified())
        return false;
    return currs.Count() > 1;
  }));
  Press(multi->Calculate());
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return multi->Calculated(); }));
  {
    const StoreReference r = Ref();
    RiskStore::TAccount a = r.Account();
    int rub = -1;
    for (int i = 0; i < currs.Count(); ++i) {
      const TCurrency* c = currs.GetItem(i);
      SCOPED_TRACE(c->Asset().toStdString());
      EXPECT_NEAR(c->Maximum(), std::min(r.Held(c->Asset()), r.Cap(c->Asset())), 0.011);
      if (c->Asset() == BASE_CURR) {
        rub = i;
        continue;
      }
      a.book.collateral[{QStringLiteral("DEFAULT"), c->Asset()}] -= c->Required();
    }
    ASSERT_GE(rub, 0);
    const double expected = std::min(currs.GetItem(rub)->Maximum(), r.Withdrawable(a, BASE_CURR, r.Held(BASE_CURR)));
    EXPECT_NEAR(ShownFigure(multi->vtCurrs()->Text(rub, 3)), expected, 0.011);
  }
  Shot(multi, ShotName("withdrawal-multiple"));
  multi->close();

  // ---- collateral after a change of discounts
  auto* risk = app.OpenDialog<TdlgRiskChangeProvision>(QStringLiteral("CalcRiskChangeProvision"));
  ASSERT_NE(risk, nullptr);
  Choose(risk->frmFirmBankAcc(), risk);
  QTemporaryDir dir;
  const struct
  {
    const char* name;
    const char* content;
    std::vector<double> usd;  // the new discounts of USD's first levels, %
  } files[] = {
      {"unknown assets change nothing", "ASSET,DISCOUNT1,DISCOUNT2,DISCOUNT3\nNOSUCH,10,15,20\n", {}},
      {"wider USD discounts", "ASSET,DISCOUNT1,DISCOUNT2,DISCOUNT3\nUSD,10,15,20\n", {10, 15, 20}},
  };
  for (const auto& c : files) {
    SCOPED_TRACE(c.name);
    const QString path = dir.filePath(QStringLiteral("%1.csv").arg(&c - files));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(c.content);
    f.close();
    ASSERT_TRUE(risk->LoadFromFile(path));
    runs = risk->CalculationCount();
    ASSERT_TRUE(TTestPackage::WaitFor([&] { return risk->Calculate()->isEnabled(); }));
    Press(risk->Calculate());
    ASSERT_TRUE(TTestPackage::WaitFor([&] { return risk->CalculationCount() > runs; }));
    RiskStore::TAccount a = Ref().Account();
    for (auto& x : a.market.assets)
      if (x.code == QLatin1String("USD"))
        for (size_t l = 0; l < c.usd.size() && l < x.price.size(); ++l) {
          x.price[l].low = x.price[l].central * (1 - c.usd[l] / 100);
          x.price[l].high = x.price[l].central * (1 + c.usd[l] / 100);
        }
    EXPECT_NEAR(ShownFigure(risk->lbProvision()->toPlainText()), RiskStore::Limit(a), 0.011);
    // The loaded rows name their assets through the trading system's assets.
    ASSERT_TRUE(TTestPackage::WaitFor([&] {
      return !risk->CustomRiskParams()
                  ->Table()
                  ->DefaultView()
                  ->Record(0)
                  .AsString(QStringLiteral("ASSET.TEXT"))
                  .isEmpty() ||
             c.usd.empty();
    }));
    const TKelRecord row = risk->CustomRiskParams()->Table()->DefaultView()->Record(0);
    EXPECT_EQ(row.AsString(QStringLiteral("ASSET.TEXT")), c.usd.empty() ? QString() : QStringLiteral("USD"));
  }
  Shot(risk, ShotName("risk-change"));
  risk->close();

  // ---- positions for settlement start the load of the firm's risk positions
  auto* settle = qobject_cast<TfrBrowsePosBySettle*>(app.Open(QStringLiteral("PosBySettle")));
  ASSERT_NE(settle, nullptr);
  ASSERT_NE(settle->RmPosnFuture(), nullptr);
  EXPECT_TRUE(TTestPackage::WaitFor([&] { return settle->RmPosnFuture()->Ready(); }));
  EXPECT_FALSE(settle->RmPosnFuture()->Failed());

  // ---- a trade of the firm's trader moves the display's total on Calculate
  TTestSession trader(TTestSession::TBesideTerminal{kDemo});
  ASSERT_TRUE(trader.Connect(QStringLiteral("ALPHA_TR1"), TTestPackage::DemoPassword(QStringLiteral("ALPHA_TR1"))));
  ASSERT_TRUE(trader.Settle());
  TVexalJobPtr job = trader.ExecuteAndSettle(
      QStringLiteral("ORDER"), TestBuyOrder(QStringLiteral("MB0001TA1"), QStringLiteral("USD000UTSTOM"), 91.505, 3));
  ASSERT_TRUE(job->Success()) << job->ResultText().toStdString();
  // The terminal's rows follow the trade; the figure is the new rows'.
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return std::abs(Ref().HoldingsLimit() - limit) > 1.0; }, 60000));
  app.Settle();
  runs = display->CalculationCount();
  Press(display->Calculate());
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return display->CalculationCount() > runs && display->DisplaySet(); }));
  EXPECT_NEAR(ShownFigure(display->edTotal()->text()), Ref().HoldingsLimit(), 0.011);
  display->close();
}

INSTANTIATE_TEST_SUITE_P(Users, CalcFigures, ::testing::Values("ALPHA_CLEAR", "CLEARADMIN"));

// Guards the default account of a dialog that chose a settlement account:
// it is that account's first trading account, whatever the main window's
// handler found for the firm; without a chosen account the handler's rule
// holds (a firm with several settlement accounts has none); a new firm
// forgets the chosen account.
TEST(CalcDefaultAccount, FollowsTheChosenSettlementAccount)
{
  TTestPackage app;
  ASSERT_TRUE(app.Started());
  ASSERT_TRUE(app.Login(QStringLiteral("CLEARADMIN")));
  TDefaultAccount a(nullptr, app.Main()->DovrManager());
  ASSERT_TRUE(app.Settle());
  const struct
  {
    const char *name, *firm, *bankAcc, *account;
  } cases[] = {
      {"one settlement account: the handler's answer", "MB0002", "", "MB0002TA1"},
      {"two settlement accounts, none chosen", "MB0001", "", ""},
      {"chosen account with two trading accounts", "MB0001", "MB0001BA1", "MB0001TA1"},
      {"chosen account without trading accounts", "MB0001", "MB0001BA2", ""},
      {"chosen account the handler's answer belongs to", "MB0002", "MB0002BA1", "MB0002TA1"},
      {"chosen account of another firm", "MB0002", "MB0001BA1", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    a.SetFirmID(QString());
    a.SetFirmID(QLatin1String(c.firm));
    if (*c.bankAcc)
      a.SetBankAccID(QLatin1String(c.bankAcc));
    EXPECT_EQ(a.Account(), QLatin1String(c.account));
    EXPECT_EQ(a.IsValid(), *c.account != 0);
  }
  a.SetFirmID(QStringLiteral("MB0001"));
  a.SetBankAccID(QStringLiteral("MB0001BA1"));
  a.SetFirmID(QStringLiteral("MB0002"));
  EXPECT_EQ(a.BankAccID(), QString());
  EXPECT_EQ(a.Account(), QStringLiteral("MB0002TA1"));
}

}  // namespace

namespace {

// Guards the selector's parameters for a firm's clearing manager: FIRMID of
// another firm is ignored (the own firm stands), a requested settlement
// account of the firm is chosen once the list is built, an unknown one gives
// the first in BANKACCID order.
TEST(CalcSelector, ParametersOfAClearingManager)
{
  ScriptedPrompts s;
  TTestPackage app;
  ASSERT_TRUE(app.Started());
  ASSERT_TRUE(app.Login(QStringLiteral("ALPHA_CLEAR")));
  const struct
  {
    const char *name, *firm, *bankAcc, *chosen;
  } cases[] = {
      {"the requested account", "", "MB0001BA2", "MB0001BA2"},
      {"an unknown account gives the first", "", "NOSUCH", "MB0001BA1"},
      {"another firm is ignored", "MB0002", "MB0002BA1", "MB0001BA1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TKelParams p;
    if (*c.firm)
      p.Put(QStringLiteral("FIRMID"), QLatin1String(c.firm));
    p.Put(QStringLiteral("BANKACCID"), QLatin1String(c.bankAcc));
    ASSERT_TRUE(app.Main()->ShowDialog(QStringLiteral("TdlgTOMProvision"), p, 0));
    TdlgTOMProvision* d = nullptr;
    ASSERT_TRUE(TTestPackage::WaitFor([&] {
      for (TdlgBaseTransaction* x : TdlgBaseTransaction::OpenDialogs())
        if (auto* t = qobject_cast<TdlgTOMProvision*>(x); t && t->isVisible())
          d = t;
      return d && !d->frmFirmBankAcc()->BankAccID().isEmpty();
    }));
    EXPECT_EQ(d->frmFirmBankAcc()->FirmID(), QStringLiteral("MB0001"));
    EXPECT_EQ(d->frmFirmBankAcc()->BankAccID(), QLatin1String(c.chosen));
    d->close();  // hidden at once, deleted later: the next opening makes a new one
    d = nullptr;
  }
}

}  // namespace
