// Settlement reports through the real main window on the demo market: the
// terminal as one firm's manager, a session beside it as the counterparty.

#include "cuReports.h"
#include "cuSettings.h"
#include "cuTransElemRmCheckFrame.h"
#include "krAccessManager.h"
#include "krActions.h"
#include "krBaseBrowse.h"
#include "krBaseMainForm.h"
#include "krBaseTransaction.h"
#include "krBaseUsTradeDialog.h"
#include "krBrowseSave.h"
#include "krDialogService.h"
#include "krFrameworkServices.h"
#include "krQorClient.h"
#include "krRelations.h"
#include "krReportDialog.h"
#include "krReportPreview.h"
#include "krReportsModule.h"
#include "krScreenshot.h"
#include "krTestMarketVariant.h"
#include "krTestPackage.h"
#include "krTestPaths.h"
#include "krTestSession.h"
#include "krTransportEmbedded.h"
#include "krViewReportDialog.h"
#include "qwKelGrid.h"
#include "qwNumberEdit.h"
#include "qwTextExport.h"
#include "qwVariant.h"
#include "tradesim/tsServer.h"

#include <QBrush>
#include <QCheckBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMap>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Answers every question with its first "go on" button and records what was asked.
class TRecordingPrompts : public IDialogService
{
public:
  QStringList Asked;
  QStringList Errors;
  QStringList Captions;  // of the task dialogs
  int Answer = mrYes;    // what a question with Yes gets
  QString SaveAs;        // the file a save dialog chooses (empty: cancelled)
  bool FileDialog(TFileDialogRequest& r) override
  {
    if (SaveAs.isEmpty())
      return false;
    r.FileName = SaveAs;
    r.FilterIndex = 1;
    return true;
  }
  int MessageDlg(QWidget*, const QString& text, int dlgType, const QList<int>& buttons, int,
                 const QString& detail) override
  {
    Asked << text;
    if (dlgType == mtError)
      Errors << text + QLatin1Char(' ') + detail;
    return buttons.contains(mrYes) ? Answer : buttons.value(0, mrOk);
  }
  int TaskDialog(const TTaskDialogRequest& r) override
  {
    Asked << r.Text;
    Captions << r.Caption;
    if (r.DlgType == mtError)
      Errors << r.Text + QLatin1Char(' ') + r.Detail;
    return r.Buttons.contains(mrYes) ? Answer : r.Buttons.value(0, mrOk);
  }
};

// Whether the grid has the field (visible only: shown to the user).
bool ColumnShown(TKelGrid* grid, const QString& field, bool visibleOnly = true)
{
  TKelGridModel* m = grid->GridModel();
  for (int i = 0; i < m->GridColumnCount(); ++i)
    if (m->GridColumn(i).FieldName.compare(field, Qt::CaseInsensitive) == 0) {
      const int position = grid->horizontalHeader()->visualIndex(i);
      return !visibleOnly || (grid->ColumnOptions(position) & GridColumnOption(gcoVisible)) != 0;
    }
  return false;
}

// The browser of the action focused on the row with the key; null when either is missing.
TfrBaseBrowse* FocusRow(TTestPackage& app, const QString& action, const QVariantList& key)
{
  TfrBaseBrowse* b = app.Open(action);
  if (!b)
    return nullptr;
  TKelRecord row;
  TTestPackage::WaitFor([&] {
    row = b->Table() ? b->Table()->FindKey(key) : TKelRecord();
    return row.IsValid() && b->View() && b->View()->IndexOf(row.RowId()) >= 0;
  });
  if (!row.IsValid() || !b->SetFocusedHandle(row.Handle()))
    return nullptr;
  TIdleService::Instance().Tick();
  return b;
}

class ReportsGui : public ::testing::Test
{
protected:
  void SetUp() override
  {
    SetDialogService(&fPrompts);
    // Each test starts from its market file as written, whatever the tests before it reported.
    TTransportEmbedded::ReleaseMarketServers();
  }
  void TearDown() override
  {
    for (TdlgBaseTransaction* d : TdlgBaseTransaction::OpenDialogs())
      d->deleteLater();
    fApp.reset();
    TTransportEmbedded::ReleaseMarketServers();
    SetDialogService(nullptr);
    SetDefaultCallerFilter(nullptr);
  }
  // A terminal on a fresh trading system of the market file.
  void Start(const QString& user, const QString& market = krtest::DemoMarketPath())
  {
    fApp.reset();
    TTransportEmbedded::ReleaseMarketServers();
    StartOnSameMarket(user, market);
  }
  // The next terminal of a test of two firms' terminals: the trading system stays as the one before left it.
  void StartOnSameMarket(const QString& user, const QString& market = krtest::DemoMarketPath())
  {
    fApp.reset();
    fApp = std::make_unique<TTestPackage>(QString(), market);
    ASSERT_TRUE(fApp->Started());
    ASSERT_TRUE(fApp->Login(user));
  }
  TfmBaseMain* Main() { return fApp->Main(); }
  // The unsettled-trades browser, loaded, focused on the row.
  TfrBaseBrowse* FocusTrade(qint64 tradeNo, const char* side)
  {
    return FocusRow(*fApp, QStringLiteral("UsTrades"), {tradeNo, QLatin1String(side)});
  }
  TdlgTransReport* WaitReportDialog()
  {
    TdlgTransReport* found = nullptr;
    TTestPackage::WaitFor([&] {
      for (TdlgBaseTransaction* d : TdlgBaseTransaction::OpenDialogs())
        if (auto* r = qobject_cast<TdlgTransReport*>(d); r && r->isVisible())
          found = r;
      return found != nullptr;
    });
    return found;
  }
  // The report dialog the Report action opens on the trade, its trades listed; null when none opened.
  TdlgTransReport* OpenReport(qint64 tradeNo, const char* side)
  {
    TfrBaseBrowse* b = FocusTrade(tradeNo, side);
    if (!b || !Main()->FindAction(QStringLiteral("Report"))->ExecuteAction(b))
      return nullptr;
    TdlgTransReport* dlg = WaitReportDialog();
    fApp->Settle();
    return dlg;
  }
  // Checks the buy sides of the trades in the dialog; false when one is missing.
  bool CheckBuys(TdlgTransReport* dlg, const QVector<qint64>& tradeNos)
  {
    QVector<quint32> ids;
    for (qint64 no : tradeNos) {
      const TKelRecord r = UsTrades()->FindKey({no, QStringLiteral("B")});
      if (!r.IsValid())
        return false;
      ids << r.RowId();
    }
    dlg->Grid()->SetChecked(ids, true);
    return dlg->Grid()->CheckedCount() == tradeNos.size();
  }
  TKelTable* UsTrades() { return Main()->GetMainStore()->FindTable(QStringLiteral("USTRADES")); }
  QString Status(qint64 tradeNo, const char* side)
  {
    const TKelRecord r = UsTrades()->FindKey({tradeNo, QLatin1String(side)});
    return r.IsValid() ? r.AsString(QStringLiteral("STATUS")) : QStringLiteral("gone");
  }

  TRecordingPrompts fPrompts;
  std::unique_ptr<TTestPackage> fApp;
};

}  // namespace

// Guards which row actions the unsettled-trades browser offers on each kind
// of row: entry, rejection, early settlement, confirmation-trade settlement,
// accept and withdraw follow the row's type, status and report columns.
TEST_F(ReportsGui, RowActionsFollowTheFocusedTrade)
{
  Start(QStringLiteral("ALPHA_MGR"));
  struct TCase
  {
    qint64 No;
    const char* Side;
    bool Report, Cancel, Early, Transfer, Accept, Wd;
  };
  const TCase cases[] = {
      {5001, "B", true, true, false, false, false, false},  // plain, unreported
      {5005, "B", true, true, false, false, false, false},  // rejectable type X
      {5006, "B", true, false, true, false, true, false},   // early settlement offered by Beta
      {5009, "B", false, false, false, false, false, false},
      {5009, "S", false, false, false, true, false, false},   // confirmation-trade sell leg
      {5012, "S", false, false, false, false, false, false},  // never reported
      {5014, "B", true, true, false, false, true, false},     // Beta's report waits
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.No) + c.Side);
    ASSERT_NE(FocusTrade(c.No, c.Side), nullptr);
    auto on = [&](const char* name) {
      TKelContextAction* a = Main()->FindAction(QLatin1String(name));
      EXPECT_NE(a, nullptr) << name;
      if (!a)
        return false;
      a->Update();
      return a->isEnabled();
    };
    EXPECT_EQ(on("Report"), c.Report);
    EXPECT_EQ(on("CancelUsTrade"), c.Cancel);
    EXPECT_EQ(on("EarlySettleUsTrade"), c.Early);
    EXPECT_EQ(on("TransferSettleUsTrade"), c.Transfer);
    EXPECT_EQ(on("UsTradesAccept"), c.Accept);
    EXPECT_EQ(on("ReportWd"), c.Wd);
  }
}

// Guards the report end to end: the dialog opened on a trade with Beta lists
// it unchecked with OK off; checked, the netto amount is the trade's signed
// amount, OK sends one REPORT of that trade; the simulator's report carries
// the same value and the trade is reported; Beta's own report on its side
// matches both.
TEST_F(ReportsGui, ReportedTradeMatchesTheCounterpartysReport)
{
  Start(QStringLiteral("ALPHA_MGR"));
  TfrBaseBrowse* b = FocusTrade(5004, "S");
  ASSERT_NE(b, nullptr);
  TKelContextAction* report = Main()->FindAction(QStringLiteral("Report"));
  ASSERT_NE(report, nullptr);
  ASSERT_TRUE(report->ExecuteAction(b));
  TdlgTransReport* dlg = WaitReportDialog();
  ASSERT_NE(dlg, nullptr) << Main()->ExceptionLog().join('\n').toStdString();
  fApp->Settle();
  const TKelRecord trade = UsTrades()->FindKey({qint64(5004), QStringLiteral("S")});
  ASSERT_TRUE(trade.IsValid());
  EXPECT_GE(dlg->Grid()->View()->IndexOf(trade.RowId()), 0);
  EXPECT_EQ(dlg->Grid()->CheckedCount(), 0);
  TIdleService::Instance().Tick();
  EXPECT_FALSE(dlg->OkButton()->isEnabled());

  dlg->Grid()->SetChecked(trade.RowId(), true);
  const double amount = VarToDouble(trade.Value(QStringLiteral("AMOUNT")));
  // A currency (instrument type C) nets the other way round: a sell's amount counts negative.
  EXPECT_EQ(dlg->NetAmountText(), QString::number(-amount, 'f', 2));
  EXPECT_EQ(dlg->SelectedText(), QStringLiteral("1"));
  TIdleService::Instance().Tick();
  ASSERT_TRUE(dlg->OkButton()->isEnabled());
  SaveScreenshot(dlg, QStringLiteral("report-entry"));
  QPointer<TdlgTransReport> guard(dlg);
  dlg->OkButton()->click();
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return !guard || !guard->isVisible(); }, 20000))
      << (guard ? guard->LastResultText().toStdString() : std::string()) << fPrompts.Errors.join(' ').toStdString();
  EXPECT_EQ(fPrompts.Errors.join('\n'), QString());

  ASSERT_TRUE(TTestPackage::WaitFor([&] { return Status(5004, "S") == QLatin1String("P"); }));
  const qint64 reportNo =
      UsTrades()->FindKey({qint64(5004), QStringLiteral("S")}).Value(QStringLiteral("REPORTNO")).toLongLong();
  ASSERT_GT(reportNo, 0);
  TKelTable* reports = Main()->GetMainStore()->FindTable(QStringLiteral("REPORTS"));
  ASSERT_NE(reports, nullptr);
  const TKelRecord rep = reports->FindKey({reportNo});
  ASSERT_TRUE(rep.IsValid());
  EXPECT_NEAR(VarToDouble(rep.Value(QStringLiteral("VALUE"))), -amount, 0.005);
  EXPECT_EQ(rep.AsString(QStringLiteral("NUMTRADES")), QStringLiteral("1"));

  TTestSession beta(TTestSession::TBesideTerminal{krtest::DemoMarketPath()});
  ASSERT_TRUE(beta.Connect(QStringLiteral("BETA_MGR"), TTestPackage::DemoPassword(QStringLiteral("BETA_MGR"))));
  TKelParams p;
  p.Put(QStringLiteral("CLEARINGTYPE"), QStringLiteral("M"));
  p.Put(QStringLiteral("NUMTRADES"), 1);
  p.Put(QStringLiteral("TRADENO"), 5004);
  p.Put(QStringLiteral("BUYSELL"), QStringLiteral("B"));
  TVexalJobPtr sent = beta.ExecuteAndSettle(QStringLiteral("REPORT"), p);
  ASSERT_TRUE(sent->Success()) << sent->ResultText().toStdString();
  EXPECT_TRUE(TTestPackage::WaitFor([&] { return Status(5004, "S") == QLatin1String("M"); }));
}

// Guards a batch of ordinary reports: with the ordinary flag and two trades
// checked the user is asked once, and each trade goes as its own report.
TEST_F(ReportsGui, OrdinaryFlagSendsOneReportPerTrade)
{
  Start(QStringLiteral("ALPHA_MGR"));
  TdlgTransReport* dlg = OpenReport(5001, "B");
  ASSERT_NE(dlg, nullptr);
  ASSERT_TRUE(CheckBuys(dlg, {5001, 5013}));
  dlg->OrdinaryReportFlagBox()->setChecked(true);
  fPrompts.Asked.clear();
  QPointer<TdlgTransReport> guard(dlg);
  dlg->accept();
  ASSERT_TRUE(TTestPackage::WaitFor([&] {
    return Status(5001, "B") == QLatin1String("P") && Status(5013, "B") == QLatin1String("P");
  })) << fPrompts.Errors.join(' ').toStdString();
  const qint64 r1 =
      UsTrades()->FindKey({qint64(5001), QStringLiteral("B")}).Value(QStringLiteral("REPORTNO")).toLongLong();
  const qint64 r2 =
      UsTrades()->FindKey({qint64(5013), QStringLiteral("B")}).Value(QStringLiteral("REPORTNO")).toLongLong();
  EXPECT_NE(r1, r2);
  EXPECT_TRUE(fPrompts.Asked.join('\n').contains(QStringLiteral("ordinary report")))
      << fPrompts.Asked.join('\n').toStdString();
}

// Guards the report viewer: a received report lists its trades with the
// signs the report nets, offers accept only, and saves its header and the
// trades as shown.
TEST_F(ReportsGui, ViewerListsAndSavesAReceivedReport)
{
  Start(QStringLiteral("ALPHA_MGR"));
  fApp->Open(QStringLiteral("UsTrades"));
  fApp->Settle();
  TKelParams p;
  p.Put(QStringLiteral("CPREPORTNO"), 2);
  p.Put(QStringLiteral("FIRMID"), QStringLiteral("MB0001"));
  TdlgViewReport view(Main(), false, true, QStringLiteral("S"), Main()->GetMainStore(), Main()->DovrManager(), p);
  fApp->Settle();
  EXPECT_EQ(view.ReportColumn(), QStringLiteral("CPREPORTNO"));
  ASSERT_EQ(view.Grid()->View()->Count(), 2);
  EXPECT_FALSE(view.EditButton()->isEnabled());
  EXPECT_FALSE(view.WithdrawButton()->isEnabled());
  const QString text = view.FileText(QLatin1Char(';'));
  EXPECT_TRUE(text.contains(QStringLiteral("5014"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("5015"))) << text.toStdString();
  // The buy's amount and the sell's quantity carry a minus.
  const QStringList lines = text.split(QStringLiteral("\r\n"));
  int signed_ = 0;
  for (const QString& l : lines)
    if (l.startsWith(QStringLiteral("5014")) || l.startsWith(QStringLiteral("5015")))
      signed_ += l.count(QStringLiteral(";-"));
  EXPECT_EQ(signed_, 2) << text.toStdString();

  // "Save..." writes the same: read back, each trade's line holds its quantity and amount with the report's signs.
  QTemporaryDir dir;
  fPrompts.SaveAs = dir.filePath(QStringLiteral("report.csv"));
  view.SaveClick();
  fPrompts.SaveAs.clear();
  QFile f(dir.filePath(QStringLiteral("report.csv")));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << fPrompts.Errors.join(' ').toStdString();
  QByteArray bytes = f.readAll();
  ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
  const QChar sep = TableFileSeparator(1);
  const QStringList saved = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"));
  struct TTrade
  {
    qint64 No;
    const char* Side;
    int QtySign, AmountSign;  // a currency's buy gets the quantity negative, its sell the amount
  };
  for (const TTrade& t : {TTrade{5014, "B", -1, 1}, TTrade{5015, "S", 1, -1}}) {
    SCOPED_TRACE(t.No);
    const TKelRecord trade = UsTrades()->FindKey({t.No, QLatin1String(t.Side)});
    ASSERT_TRUE(trade.IsValid());
    const double qty = VarToDouble(trade.Value(QStringLiteral("PRECISEBALANCE")));
    const double amount = VarToDouble(trade.Value(QStringLiteral("AMOUNT")));
    QStringList cells;
    for (const QString& l : saved)
      if (l.startsWith(QString::number(t.No) + sep))
        cells = l.split(sep);
    ASSERT_FALSE(cells.isEmpty()) << saved.join('\n').toStdString();
    QList<double> numbers;
    for (QString c : cells) {
      c.remove(QLatin1Char('"'));
      bool ok = false;
      const double d = QLocale::c().toDouble(c, &ok);
      if (ok)
        numbers << d;
    }
    EXPECT_TRUE(numbers.contains(t.QtySign * qty)) << cells.join('|').toStdString();
    EXPECT_TRUE(numbers.contains(t.AmountSign * amount)) << cells.join('|').toStdString();
  }
}

// Guards "Save to File..." of a browser: one header line of captions and one
// line per row shown, in the grid's order, written whole as UTF-8 with a
// byte-order mark and CR LF line ends.
TEST_F(ReportsGui, BrowserSavesTheRowsItShows)
{
  Start(QStringLiteral("ALPHA_MGR"));
  TfrBaseBrowse* b = FocusTrade(5001, "B");
  ASSERT_NE(b, nullptr);
  const QString text = BrowseFileText(b, QLatin1Char(';'));
  const QStringList lines = text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), b->View()->Count() + 1);
  for (int i = 0; i < b->View()->Count(); ++i)
    EXPECT_TRUE(lines[i + 1].contains(b->View()->Record(i).AsString(QStringLiteral("TRADENO")))) << i;
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("ustrades.csv"));
  QString error;
  ASSERT_TRUE(WriteTableFile(file, text, &error)) << error.toStdString();
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = f.readAll();
  EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
  EXPECT_EQ(QString::fromUtf8(bytes.mid(3)), text);
}

namespace {

template <class T> T* WaitDialog()
{
  T* found = nullptr;
  TTestPackage::WaitFor([&] {
    for (TdlgBaseTransaction* d : TdlgBaseTransaction::OpenDialogs())
      if (auto* t = qobject_cast<T*>(d); t && t->isVisible())
        found = t;
    return found != nullptr;
  });
  return found;
}

}  // namespace

// Guards the rejection dialog: a trade of type X has no compensation (the
// panel hidden, none sent), a plain trade needs a valid compensation before
// OK, and the report sent names the trade.
TEST_F(ReportsGui, RejectionCompensationFollowsTheTrade)
{
  Start(QStringLiteral("ALPHA_MGR"));
  TfrBaseBrowse* b = FocusTrade(5005, "B");
  ASSERT_NE(b, nullptr);
  ASSERT_TRUE(Main()->FindAction(QStringLiteral("CancelUsTrade"))->ExecuteAction(b));
  auto* dlg = WaitDialog<TdlgTransCancelUsTrade>();
  ASSERT_NE(dlg, nullptr) << Main()->ExceptionLog().join('\n').toStdString();
  EXPECT_EQ(dlg->CompensationMode(), TdlgTransCancelUsTrade::cmHidden);
  EXPECT_FALSE(dlg->CompensationPanel()->isVisible());
  EXPECT_EQ(dlg->ValueText(QStringLiteral("lbTradeNo")), QStringLiteral("5005"));
  // A buy's amount is paid: it shows with a minus and the currency.
  EXPECT_TRUE(dlg->ValueText(QStringLiteral("lbAmount")).startsWith(QLatin1Char('-')));
  EXPECT_TRUE(dlg->ValueText(QStringLiteral("lbAmount")).endsWith(QStringLiteral(" RUB")))
      << dlg->ValueText(QStringLiteral("lbAmount")).toStdString();
  SaveScreenshot(dlg, QStringLiteral("report-rejection"));
  QPointer<TdlgTransCancelUsTrade> guard(dlg);
  TIdleService::Instance().Tick();
  ASSERT_TRUE(dlg->OkButton()->isEnabled());
  dlg->OkButton()->click();
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return !guard || !guard->isVisible(); }, 20000))
      << (guard ? guard->LastResultText().toStdString() : std::string());
  EXPECT_TRUE(TTestPackage::WaitFor([&] { return Status(5005, "B") == QLatin1String("P"); }));

  b = FocusTrade(5001, "B");
  ASSERT_NE(b, nullptr);
  ASSERT_TRUE(Main()->FindAction(QStringLiteral("CancelUsTrade"))->ExecuteAction(b));
  dlg = WaitDialog<TdlgTransCancelUsTrade>();
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(dlg->CompensationMode(), TdlgTransCancelUsTrade::cmAllowed);
  TIdleService::Instance().Tick();
  EXPECT_FALSE(dlg->OkButton()->isEnabled());
  dlg->CompensationEdit()->setText(QStringLiteral("12.50"));
  TIdleService::Instance().Tick();
  EXPECT_TRUE(dlg->OkButton()->isEnabled());
  dlg->close();
}

// Guards a trade that leaves the store under an open single-trade dialog:
// OK goes off and the dialog says why.
TEST_F(ReportsGui, GoneTradeTurnsOkOff)
{
  Start(QStringLiteral("ALPHA_MGR"));
  TfrBaseBrowse* b = FocusTrade(5007, "S");
  ASSERT_NE(b, nullptr);
  ASSERT_TRUE(Main()->FindAction(QStringLiteral("EarlySettleUsTrade"))->ExecuteAction(b));
  auto* dlg = WaitDialog<TdlgTransEarlySettleUsTrade>();
  ASSERT_NE(dlg, nullptr) << Main()->ExceptionLog().join('\n').toStdString();
  TIdleService::Instance().Tick();
  ASSERT_TRUE(dlg->OkButton()->isEnabled());
  UsTrades()->Delete(UsTrades()->FindKeyId({qint64(5007), QStringLiteral("S")}));
  TIdleService::Instance().Tick();
  EXPECT_FALSE(dlg->OkButton()->isEnabled());
  EXPECT_FALSE(dlg->LastResultText().isEmpty() && dlg->ResultLabel()->text().isEmpty());
  dlg->close();
}

namespace {

// One case of the report dialog's checks: the trades checked, the boxes, the
// answer to the questions, and what must reach the trading system.
struct TEntryCase
{
  bool Enhanced;  // USTRADES has BANKACCID: no account filter, up to 2000 trades, NUMTRADES left out
  const char* Name;
  QVector<qint64> Trades;  // Alpha's buy sides, the first one the dialog opens on; negative: the sell side
  bool AllCps, Ordinary;
  int Answer;         // to every "continue" question
  const char* Asked;  // a text every question holds together (empty: none asked)
  const char* Error;  // a text of the error shown (empty: none)
  int Reports;        // distinct reports entered on the trades (0: nothing sent)
};

}  // namespace

// Guards the checks before a report goes and the batches they lead to: both
// sides of one trade are refused, several counterparties and the ordinary
// flag ask once and send one report per counterparty or per trade, a refusal
// or 100 trades (enhanced mode: 100 pass) send nothing; what the simulator
// holds afterwards says which reports went.
TEST_F(ReportsGui, EntryChecksDecideWhatIsSent)
{
  QVector<qint64> hundred, bulk;
  for (qint64 no = 7010; no < 7110; ++no)
    hundred << no;
  for (qint64 no = 20001; no <= 22001; ++no)
    bulk << no;
  const TEntryCase cases[] = {
      {false, "both sides", {7911, -7911}, false, false, mrYes, "", "Both sides of the trade #7911", 0},
      {false, "ordinary five", {7002, 7003, 7004, 7005, 7006}, false, true, mrYes, "5 reports will be entered", "", 5},
      {false, "100 trades", hundred, false, false, mrYes, "", "is 99", 0},
      {false, "special", {7110, 7111}, false, false, mrYes, "", "", 1},
      {true, "three counterparties", {7001, 7901, -7911}, true, false, mrYes, "3 counterparties", "", 3},
      {true,
       "ordinary and two counterparties",
       {7007, 7902},
       true,
       true,
       mrYes,
       "2 counterparties\n2 reports will be entered",
       "",
       2},
      {true, "refused", {7008, 7903}, true, false, mrCancel, "2 counterparties", "", 0},
      {true, "100 trades", hundred, false, false, mrYes, "", "", 1},
      {true, "2001 trades", bulk, false, false, mrYes, "", "is 2000", 0},
      {true, "special", {7110, 7111}, false, false, mrYes, "", "", 1},
  };
  QTemporaryDir dirs[2];  // a market file of its own for each variant
  bool started = false, enhanced = false;
  for (const TEntryCase& c : cases) {
    SCOPED_TRACE(std::string(c.Enhanced ? "enhanced " : "") + c.Name);
    if (!started || c.Enhanced != enhanced) {
      TDemoVariant v;
      v.ExtraUsTrades = 112;
      v.ReportCounterparties = true;
      v.EnhancedReports = c.Enhanced;
      v.BulkUsTrades = c.Enhanced ? 2001 : 0;
      fApp.reset();
      const QString market = DemoVariant(dirs[c.Enhanced ? 1 : 0], v);
      ASSERT_FALSE(market.isEmpty());
      Start(QStringLiteral("ALPHA_MGR"), market);
      started = true;
      enhanced = c.Enhanced;
    }
    auto side = [](qint64 no) { return no < 0 ? "S" : "B"; };
    TfrBaseBrowse* b = FocusTrade(std::abs(c.Trades.first()), side(c.Trades.first()));
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(Main()->FindAction(QStringLiteral("Report"))->ExecuteAction(b));
    TdlgTransReport* dlg = WaitReportDialog();
    ASSERT_NE(dlg, nullptr);
    fApp->Settle();
    if (c.AllCps)
      dlg->AllCpFirmsBox()->click();
    QVector<quint32> ids;
    QList<TKelRowHandle> rows;
    for (qint64 no : c.Trades) {
      const TKelRecord r = UsTrades()->FindKey({std::abs(no), QLatin1String(side(no))});
      ASSERT_TRUE(r.IsValid()) << no;
      ASSERT_GE(dlg->Grid()->View()->IndexOf(r.RowId()), 0)
          << no << " enhanced " << dlg->EnhancedMode() << " all " << dlg->AllCpFirmsBox()->isChecked() << " filter "
          << dlg->ApplyFilter(r);
      ids << r.RowId();
      rows << r.Handle();
    }
    dlg->Grid()->SetChecked(ids, true);
    ASSERT_EQ(dlg->Grid()->CheckedCount(), c.Trades.size());
    if (dlg->OrdinaryReportFlagBox()->isChecked() != c.Ordinary)
      dlg->OrdinaryReportFlagBox()->click();
    fPrompts.Asked.clear();
    fPrompts.Errors.clear();
    fPrompts.Answer = c.Answer;
    QPointer<TdlgTransReport> guard(dlg);
    dlg->accept();
    auto reportNos = [&] {
      QSet<qint64> nos;
      for (const TKelRowHandle& h : rows)
        if (const qint64 no = h.Record().Value(QStringLiteral("REPORTNO")).toLongLong(); no > 0)
          nos.insert(no);
      return nos;
    };
    if (c.Reports > 0) {
      EXPECT_TRUE(TTestPackage::WaitFor([&] { return reportNos().size() == c.Reports; }))
          << fPrompts.Errors.join(' ').toStdString() << (guard ? guard->LastResultText().toStdString() : "");
      for (const TKelRowHandle& h : rows)
        EXPECT_EQ(h.Record().AsString(QStringLiteral("STATUS")), QStringLiteral("P"));
    } else {
      fApp->Settle();
      EXPECT_EQ(reportNos().size(), 0);
      EXPECT_TRUE(guard && guard->isVisible());
      if (guard) {
        EXPECT_EQ(guard->Grid()->CheckedCount(), c.Trades.size());  // the selection stays
      }
    }
    const QString asked = fPrompts.Asked.join('\n');
    for (const QString& part : QString::fromLatin1(c.Asked).split('\n', Qt::SkipEmptyParts))
      EXPECT_TRUE(asked.contains(part)) << asked.toStdString();
    if (*c.Error) {
      EXPECT_TRUE(fPrompts.Errors.join('\n').contains(QLatin1String(c.Error)))
          << fPrompts.Errors.join('\n').toStdString();
    } else {
      EXPECT_EQ(fPrompts.Errors.join('\n'), QString());
    }
    if (c.Name == std::string("special")) {
      // One report of both trades; its value is the netto amount the dialog showed.
      const TKelRecord rep =
          Main()->GetMainStore()->FindTable(QStringLiteral("REPORTS"))->FindKey({*reportNos().begin()});
      ASSERT_TRUE(rep.IsValid());
      EXPECT_EQ(rep.AsString(QStringLiteral("NUMTRADES")), QStringLiteral("2"));
    }
    if (guard)
      guard->close();
    fPrompts.Answer = mrYes;
  }
}

// Guards editing a sent report: the user is asked before the withdrawal goes,
// the dialog comes back in edit mode with the report's trades checked, and
// closing it without a new report restores the old one on the user's word; a
// report the trading system will not withdraw opens nothing and says "Unable
// to edit report.".
TEST_F(ReportsGui, EditAsksWithdrawsAndRestores)
{
  Start(QStringLiteral("ALPHA_MGR"));
  TfrBaseBrowse* b = FocusTrade(5001, "B");
  ASSERT_NE(b, nullptr);
  ASSERT_TRUE(Main()->FindAction(QStringLiteral("Report"))->ExecuteAction(b));
  TdlgTransReport* dlg = WaitReportDialog();
  ASSERT_NE(dlg, nullptr);
  fApp->Settle();
  const TKelRecord trade = UsTrades()->FindKey({qint64(5001), QStringLiteral("B")});
  dlg->Grid()->SetChecked(trade.RowId(), true);
  dlg->accept();
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return Status(5001, "B") == QLatin1String("P"); }));
  const qint64 reportNo = trade.Value(QStringLiteral("REPORTNO")).toLongLong();
  TTestPackage::WaitFor([&] { return !dlg->isVisible(); });

  b = FocusRow(*fApp, QStringLiteral("SentReports"), {reportNo});
  ASSERT_NE(b, nullptr);
  TKelContextAction* edit = Main()->FindAction(QStringLiteral("ReportEdit"));
  edit->Update();
  ASSERT_TRUE(edit->isEnabled());
  fPrompts.Asked.clear();
  // The edit dialog runs modally: what it shows is looked at from inside its loop, then it is closed.
  struct TSeen
  {
    bool Found = false, Hint = false;
    QVector<quint32> Checked;
    QString Asked, Status;
  } seen;
  const TKelRecord rep = Main()->GetMainStore()->FindTable(QStringLiteral("REPORTS"))->FindKey({reportNo});
  QTimer poll;
  poll.setInterval(50);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    for (TdlgBaseTransaction* d : TdlgBaseTransaction::OpenDialogs()) {
      auto* r = qobject_cast<TdlgTransReport*>(d);
      if (seen.Found || !r || !r->isVisible() || r->DialogMode() != dmEdit || r->Grid()->CheckedCount() == 0)
        continue;
      seen.Found = true;
      seen.Checked = r->Grid()->CheckedRows();
      seen.Hint = r->EditHintBar()->isVisible();
      seen.Asked = fPrompts.Asked.join('\n');
      seen.Status = rep.AsString(QStringLiteral("STATUS"));
      SaveScreenshot(r, QStringLiteral("report-edit"));
      // Closed with nothing new: the old report comes back on the user's word.
      QTimer::singleShot(0, r, [r] { r->reject(); });
    }
  });
  poll.start();
  ASSERT_TRUE(edit->ExecuteAction(b));
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return seen.Found; })) << fPrompts.Errors.join(' ').toStdString();
  poll.stop();
  EXPECT_TRUE(seen.Asked.contains(QStringLiteral("withdraw report #%1").arg(reportNo))) << seen.Asked.toStdString();
  EXPECT_EQ(seen.Status, QStringLiteral("W"));
  EXPECT_EQ(seen.Checked, QVector<quint32>{trade.RowId()});
  EXPECT_TRUE(seen.Hint);
  EXPECT_TRUE(TTestPackage::WaitFor([&] {
    const qint64 no = trade.Value(QStringLiteral("REPORTNO")).toLongLong();
    return Status(5001, "B") == QLatin1String("P") && no > 0 && no != reportNo;
  })) << fPrompts.Errors.join(' ').toStdString();

  // A report the trading system refuses to withdraw.
  fPrompts.Errors.clear();
  TKelParams gone;
  gone.Put(QStringLiteral("REPORTNO"), 999999);
  TKelContextAction* action = Main()->FindAction(QStringLiteral("ReportEdit"));
  TKelParams* params = b->Params();
  ASSERT_NE(params, nullptr);
  const TKelParams kept = *params;
  *params = gone;
  mdlReports->ReportEditExecute(action, b);
  *params = kept;
  EXPECT_TRUE(TTestPackage::WaitFor([&] {
    return fPrompts.Captions.contains(QStringLiteral("Unable to edit report."));
  })) << fPrompts.Captions.join('\n').toStdString();
  EXPECT_TRUE(fPrompts.Errors.join('\n').contains(QStringLiteral("999999")))
      << fPrompts.Errors.join('\n').toStdString();
  for (TdlgBaseTransaction* d : TdlgBaseTransaction::OpenDialogs())
    if (auto* r = qobject_cast<TdlgTransReport*>(d)) {
      EXPECT_FALSE(r->isVisible() && r->DialogMode() == dmEdit);
    }
}

namespace {

// Runs the action on the browser while a modal report dialog it opens is
// handled from inside its own loop: look(dialog) once its trades are listed,
// then the dialog is accepted (OK) or closed.
bool RunWithModalReport(TKelContextAction* action, TfrBaseBrowse* b, bool ok,
                        const std::function<void(TdlgTransReport*)>& look)
{
  bool found = false;
  QTimer poll;
  poll.setInterval(50);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    for (TdlgBaseTransaction* d : TdlgBaseTransaction::OpenDialogs()) {
      auto* r = qobject_cast<TdlgTransReport*>(d);
      if (found || !r || !r->isVisible() || r->Grid()->View()->Count() == 0)
        continue;
      found = true;
      look(r);
      QTimer::singleShot(0, r, [r, ok] { ok ? r->accept() : r->reject(); });
    }
  });
  poll.start();
  if (!action->ExecuteAction(b))
    return false;
  return TTestPackage::WaitFor([&] { return found; });
}

}  // namespace

// Guards accepting a counterparty's report from the trade it covers: the
// dialog opens in accept mode with the report's trades checked and locked,
// and its OK matches the report (both sides 'M').
TEST_F(ReportsGui, AcceptFromTheTradeMatchesTheReport)
{
  Start(QStringLiteral("ALPHA_MGR"));
  TfrBaseBrowse* b = FocusTrade(5015, "S");
  ASSERT_NE(b, nullptr);
  TKelContextAction* accept = Main()->FindAction(QStringLiteral("UsTradesAccept"));
  accept->Update();
  ASSERT_TRUE(accept->isEnabled());
  int mode = -1, checked = -1;
  bool locked = false;
  ASSERT_TRUE(RunWithModalReport(accept, b, true, [&](TdlgTransReport* r) {
    mode = r->DialogMode();
    checked = r->Grid()->CheckedCount();
    // The counterparty's trades stay as reported: the user's toggle is refused.
    locked = !r->Grid()->ToggleCheckByUser(0) && r->Grid()->CheckedCount() == checked;
    SaveScreenshot(r, QStringLiteral("report-accept"));
  })) << fPrompts.Errors.join(' ').toStdString();
  EXPECT_EQ(mode, int(dmAccept));
  EXPECT_EQ(checked, 2);
  EXPECT_TRUE(locked);
  EXPECT_TRUE(TTestPackage::WaitFor([&] {
    return Status(5014, "B") == QLatin1String("M") && Status(5015, "S") == QLatin1String("M");
  })) << Status(5014, "B").toStdString()
      << Status(5015, "S").toStdString() << fPrompts.Errors.join(' ').toStdString();
}

// Guards the margin call: Gamma's manager reports it from the margin-calls
// browser in a complex report (the report dialog lists the call, and
// COMPLEX_REPORT takes it); the clearing administrator then withdraws that
// report from the reports browser and the call is free again.
TEST_F(ReportsGui, MarginCallComplexReportAndAdministratorsWithdrawal)
{
  // The terminals one after the other on one market: what the first sent, the second sees.
  TTestPackage::TSharedMarket shared;
  Start(QStringLiteral("GAMMA_MGR"));
  TfrBaseBrowse* b = fApp->Open(QStringLiteral("MarginCalls"));
  ASSERT_NE(b, nullptr);
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return b->View() && b->View()->Count() > 0; }));
  const TKelRecord call = b->View()->Record(0);
  ASSERT_EQ(call.AsString(QStringLiteral("TYPE")), QStringLiteral("D"));
  ASSERT_TRUE(b->SetFocusedHandle(call.Handle()));
  TIdleService::Instance().Tick();
  TKelContextAction* report = Main()->FindAction(QStringLiteral("Report"));
  report->Update();
  ASSERT_TRUE(report->isEnabled());
  ASSERT_TRUE(report->ExecuteAction(b));
  TdlgTransReport* dlg = WaitReportDialog();
  ASSERT_NE(dlg, nullptr);
  fApp->Settle();
  EXPECT_TRUE(dlg->IsComplexReport());
  EXPECT_TRUE(dlg->UrgentFlagBox()->isHidden());
  // Only the columns the margin-calls browser shows: a margin call has no security or quantity.
  for (const auto& [field, shown] : {std::pair{"TRADENO", true}, std::pair{"AMOUNT", true},
                                     std::pair{"SECCODE.TEXT", false}, std::pair{"BALANCE", false}}) {
    EXPECT_EQ(ColumnShown(dlg->Grid(), QLatin1String(field)), shown) << field;
    EXPECT_EQ(ColumnShown(dlg->Grid(), QLatin1String(field), false), true) << field << " stays in the grid";
  }
  ASSERT_GE(dlg->Grid()->View()->IndexOf(call.RowId()), 0);
  dlg->Grid()->SetChecked(call.RowId(), true);
  SaveScreenshot(dlg, QStringLiteral("report-margin-call"));
  dlg->accept();
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return call.AsString(QStringLiteral("STATUS")) == QLatin1String("P"); }))
      << fPrompts.Errors.join(' ').toStdString();
  const qint64 reportNo = call.Value(QStringLiteral("REPORTNO")).toLongLong();
  ASSERT_GT(reportNo, 0);
  StartOnSameMarket(QStringLiteral("CLEARADMIN"));
  b = FocusRow(*fApp, QStringLiteral("Reports"), {reportNo});
  ASSERT_NE(b, nullptr);
  TKelContextAction* wd = Main()->FindAction(QStringLiteral("ReportWd"));
  wd->Update();
  ASSERT_TRUE(wd->isEnabled());
  fPrompts.Asked.clear();
  ASSERT_TRUE(wd->ExecuteAction(b));
  const TKelRecord rep = b->Table()->FindKey({reportNo});
  EXPECT_TRUE(TTestPackage::WaitFor([&] { return rep.AsString(QStringLiteral("STATUS")) == QLatin1String("W"); }))
      << fPrompts.Errors.join(' ').toStdString();
  EXPECT_TRUE(fPrompts.Asked.join('\n').contains(QStringLiteral("withdraw report #%1").arg(reportNo)));
}

// Guards which report browsers an administrator gets: the market's reports in
// one browser, or sent and received apart when the profile separates them; a
// member always has them apart.
TEST_F(ReportsGui, ReportBrowsersFollowTheRoleAndProfile)
{
  struct TCase
  {
    const char* User;
    bool Separate;  // the profile's option
    bool All, Sent;
  };
  const TCase cases[] = {
      {"CLEARADMIN", false, true, false}, {"CLEARADMIN", true, false, true}, {"ALPHA_MGR", false, false, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.User) + (c.Separate ? " separate" : ""));
    fApp = std::make_unique<TTestPackage>(QString(), krtest::DemoMarketPath());
    ASSERT_TRUE(fApp->Started());
    // The user's own profile holds the option: set in one session, it decides the next one's browsers.
    ASSERT_TRUE(fApp->Login(QLatin1String(c.User)));
    TCXProfile* profile = Settings() ? Settings()->GetProfile() : nullptr;
    ASSERT_NE(profile, nullptr);
    profile->SetSeparateNegdeals(c.Separate);
    ASSERT_TRUE(fApp->Logout());
    ASSERT_TRUE(fApp->Login(QLatin1String(c.User)));
    auto present = [&](const char* name) {
      TKelContextAction* a = Main()->FindAction(QLatin1String(name));
      return a && a->PresenceMark() == pmPresent;
    };
    EXPECT_EQ(present("Reports"), c.All);
    EXPECT_EQ(present("SentReports"), c.Sent);
    EXPECT_EQ(present("ReceivedReports"), c.Sent);
    fApp.reset();
  }
}

// Guards how a received report is told apart when it is accepted from the
// trade it covers: by its type and kind; a report the store does not hold is
// none, and says so.
TEST_F(ReportsGui, ReceivedReportTypeFollowsItsTypeAndKind)
{
  Start(QStringLiteral("ALPHA_MGR"));
  struct TCase
  {
    qint64 TradeNo;
    const char* Side;
    qint64 ReportNo;
    TmdlReports::TReportType Type;
  };
  const TCase cases[] = {
      {5002, "S", 1, TmdlReports::rtSingleTrade},  {5014, "B", 2, TmdlReports::rtMultiTrade},
      {5016, "B", 3, TmdlReports::rtSimple},       {5003, "B", 4, TmdlReports::rtCancelUsTrade},
      {5006, "B", 5, TmdlReports::rtEarlySettle},  {5008, "B", 6, TmdlReports::rtOpenRepo},
      {5001, "B", 999999, TmdlReports::rtInvalid},
  };
  struct TContext : IKelContext
  {
    TKelParams P;
    QString Source() const override { return QStringLiteral("UsTrades"); }
    TKelParams* Params() override { return &P; }
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.TradeNo) + c.Side);
    ASSERT_NE(FocusTrade(c.TradeNo, c.Side), nullptr);
    TContext context;
    context.P.Put(QStringLiteral("CPREPORTNO"), c.ReportNo);
    fPrompts.Errors.clear();
    TKelRecord trade, report;
    EXPECT_EQ(mdlReports->GetReportType(&context, true, trade, report), c.Type);
    if (c.Type == TmdlReports::rtInvalid) {
      EXPECT_FALSE(fPrompts.Errors.isEmpty());
      continue;
    }
    EXPECT_EQ(trade.Value(QStringLiteral("TRADENO")).toLongLong(), c.TradeNo);
    EXPECT_EQ(report.Value(QStringLiteral("REPORTNO")).toLongLong(), c.ReportNo);
  }
}

// Guards the two terminals of one report: Alpha's manager enters a report of
// two trades with Beta, sees it among the sent reports; Beta's manager, in a
// terminal of his own, accepts it from his side of a trade, and both firms'
// rows are matched.
TEST_F(ReportsGui, CounterpartysTerminalAcceptsFromItsTrade)
{
  // The terminals one after the other on one market: what the first sent, the second sees.
  TTestPackage::TSharedMarket shared;
  Start(QStringLiteral("ALPHA_MGR"));
  TdlgTransReport* dlg = OpenReport(5001, "B");
  ASSERT_NE(dlg, nullptr);
  ASSERT_TRUE(CheckBuys(dlg, {5001, 5013}));
  ASSERT_FALSE(dlg->OrdinaryReportFlagBox()->isChecked());
  dlg->accept();
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return Status(5001, "B") == QLatin1String("P"); }))
      << fPrompts.Errors.join(' ').toStdString();
  auto reportOf = [&](qint64 no) {
    return UsTrades()->FindKey({no, QStringLiteral("B")}).Value(QStringLiteral("REPORTNO")).toLongLong();
  };
  const qint64 reportNo = reportOf(5001);
  EXPECT_EQ(reportOf(5013), reportNo);
  ASSERT_NE(FocusRow(*fApp, QStringLiteral("SentReports"), {reportNo}), nullptr);
  StartOnSameMarket(QStringLiteral("BETA_MGR"));
  TfrBaseBrowse* b = FocusTrade(5001, "S");
  ASSERT_NE(b, nullptr);
  TKelContextAction* accept = Main()->FindAction(QStringLiteral("UsTradesAccept"));
  accept->Update();
  ASSERT_TRUE(accept->isEnabled());
  int mode = -1, checked = -1;
  ASSERT_TRUE(RunWithModalReport(accept, b, true, [&](TdlgTransReport* r) {
    mode = r->DialogMode();
    checked = r->Grid()->CheckedCount();
    SaveScreenshot(r, QStringLiteral("report-accept-beta"));
  })) << fPrompts.Errors.join(' ').toStdString();
  EXPECT_EQ(mode, int(dmAccept));
  EXPECT_EQ(checked, 2);
  EXPECT_TRUE(TTestPackage::WaitFor([&] {
    return Status(5001, "S") == QLatin1String("M") && Status(5013, "S") == QLatin1String("M");
  })) << Status(5001, "S").toStdString()
      << fPrompts.Errors.join(' ').toStdString();
  StartOnSameMarket(QStringLiteral("ALPHA_MGR"));
  ASSERT_NE(FocusTrade(5001, "B"), nullptr);
  EXPECT_TRUE(TTestPackage::WaitFor(
      [&] { return Status(5001, "B") == QLatin1String("M") && Status(5013, "B") == QLatin1String("M"); }));
}

// Guards the batches over marked received reports, as the clearing
// administrator's reports browser holds them: reports of two types
// are refused together and nothing goes; reports of one type (an ordinary and
// a simple one, or an early settlement) are each accepted and matched; a
// selection with no open report left says so and sends nothing.
TEST_F(ReportsGui, ReportBatchesAcceptOneTypeAndSkipInactive)
{
  Start(QStringLiteral("CLEARADMIN"));
  fApp->Open(QStringLiteral("UsTrades"));
  fApp->Settle();
  struct TCase
  {
    QVector<qint64> Marked;
    const char* Warning;  // empty: none
    const char* Status;   // of every marked report afterwards
  };
  const TCase cases[] = {
      {{1, 4}, "Select reports of the same type please", "O"},
      {{2, 3}, "", "M"},
      {{5}, "", "M"},
      {{2, 3}, "No active reports in the selection to accept", "M"},
  };
  TfrBaseBrowse* b = FocusRow(*fApp, QStringLiteral("Reports"), {qint64(2)});
  ASSERT_NE(b, nullptr) << Main()->ExceptionLog().join('\n').toStdString();
  // From the received report the trades it covers are found by its number.
  {
    TKelParams* p = b->Params();
    ASSERT_NE(p, nullptr);
    const TKelParams kept = *p;
    p->Put(QStringLiteral("CPREPORTNO"), 2);
    TKelRecord trade, report;
    EXPECT_EQ(mdlReports->GetReportType(b, false, trade, report), TmdlReports::rtMultiTrade);
    EXPECT_EQ(trade.Value(QStringLiteral("CPREPORTNO")).toLongLong(), 2);
    *p = kept;
  }
  // The batch is the module's: the received-reports browsers are the administrators' and the batch
  // action the members', so no role reaches both through the menus (see the roles table).
  TKelContextAction* action = Main()->FindAction(QStringLiteral("ReportAcceptPkt"));
  ASSERT_NE(action, nullptr);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Marked.size());
    for (const TKelRowHandle& h : b->MarkedRows())
      b->Mark(h, false);
    QList<TKelRecord> rows;
    for (qint64 no : c.Marked) {
      const TKelRecord r = b->Table()->FindKey({no});
      ASSERT_TRUE(r.IsValid()) << no;
      rows << r;
    }
    // Focused first: moving the focus starts a new selection.
    ASSERT_TRUE(b->SetFocusedHandle(rows.first().Handle()));
    TIdleService::Instance().Tick();
    for (const TKelRecord& r : rows)
      b->Mark(r.Handle());
    ASSERT_EQ(b->MarkedRows().size(), rows.size());
    fPrompts.Asked.clear();
    fPrompts.Errors.clear();
    mdlReports->ReportAcceptPktExecute(action, b);
    auto all = [&](const char* status) {
      for (const TKelRecord& r : rows)
        if (r.AsString(QStringLiteral("STATUS")) != QLatin1String(status))
          return false;
      return true;
    };
    if (*c.Warning) {
      fApp->Settle();
      EXPECT_TRUE(fPrompts.Asked.join('\n').contains(QLatin1String(c.Warning)))
          << fPrompts.Asked.join('\n').toStdString();
    }
    EXPECT_TRUE(TTestPackage::WaitFor([&] { return all(c.Status); }))
        << fPrompts.Errors.join(' ').toStdString() << rows.first().AsString(QStringLiteral("STATUS")).toStdString();
    EXPECT_EQ(fPrompts.Errors.join('\n'), QString());
  }
  // The early settlement moved the trade's settlement to its trade date.
  const TKelRecord early = UsTrades()->FindKey({qint64(5006), QStringLiteral("B")});
  ASSERT_TRUE(early.IsValid());
  EXPECT_EQ(early.Value(QStringLiteral("SETTLEDATE")).toDate(), early.Value(QStringLiteral("TRADEDATE")).toDate());
}

// Guards the custodian's batch over marked unsettled trades: only trades
// waiting for the custodian go, one confirmation each, in trade order with
// a trade's sell leg before its buy leg.
TEST_F(ReportsGui, CustodianBatchConfirmsMarkedTradesSellLegFirst)
{
  TDemoVariant v;
  v.ReportCounterparties = true;
  v.CustodianSelfTrade = true;
  QTemporaryDir dir;
  const QString market = DemoVariant(dir, v);
  ASSERT_FALSE(market.isEmpty());
  Start(QStringLiteral("ALPHA_MGR"), market);
  TfrBaseBrowse* b = FocusTrade(5001, "B");
  ASSERT_NE(b, nullptr);
  struct TLeg
  {
    qint64 No;
    const char* Side;
  };
  // Alpha's sides of 5001 and 5010 wait for no custodian (5010's mark is on Beta's side).
  for (const TLeg& leg : {TLeg{7911, "B"}, TLeg{5001, "B"}, TLeg{7911, "S"}, TLeg{5010, "B"}}) {
    const TKelRecord r = UsTrades()->FindKey({leg.No, QLatin1String(leg.Side)});
    ASSERT_TRUE(r.IsValid()) << leg.No << leg.Side;
    b->Mark(r.Handle());
  }
  TKelContextAction* action = Main()->FindAction(QStringLiteral("CustodianConfirmPkt"));
  ASSERT_NE(action, nullptr);
  action->Update();
  ASSERT_TRUE(action->isEnabled());
  QStringList sent;
  TQorClient* client = Main()->DovrManager()->Client();
  client->OnSend = [&](TQorClient*, const QString& name, const QVariantMap& p) {
    if (name == QLatin1String("CONFIRM_TRADE"))
      sent << p.value(QStringLiteral("TRADENO")).toString() + p.value(QStringLiteral("BUYSELL")).toString();
  };
  fPrompts.Asked.clear();
  ASSERT_TRUE(action->ExecuteAction(b));
  fApp->Settle();
  client->OnSend = nullptr;
  EXPECT_EQ(sent, (QStringList{"7911S", "7911B"})) << fPrompts.Asked.join('\n').toStdString();
  EXPECT_TRUE(fPrompts.Asked.join('\n').contains(QStringLiteral("confirm 2 trades")))
      << fPrompts.Asked.join('\n').toStdString();
}

namespace {

// The demo market as the variant writes it, with further text replacements (each must apply).
QString MarketWith(QTemporaryDir& dir, const TDemoVariant& v, const QList<QPair<QString, QString>>& changes)
{
  const QString path = DemoVariant(dir, v);
  QFile f(path);
  if (path.isEmpty() || !f.open(QIODevice::ReadOnly))
    return QString();
  QString xml = QString::fromUtf8(f.readAll());
  f.close();
  for (const auto& [from, to] : changes) {
    if (!xml.contains(from))
      return QString();
    xml.replace(from, to);
  }
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
    return QString();
  f.write(xml.toUtf8());
  return path;
}

// Alpha's manager with the access flags given.
QPair<QString, QString> AlphaManagerFlags(const char* flags)
{
  const QString user =
      QStringLiteral("id=\"ALPHA_MGR\" name=\"Alpha firm manager\" firm=\"MB0001\" role=\"FirmManager\"");
  return {user, user + QStringLiteral(" ACCESSFLAGS=\"%1\"").arg(QLatin1String(flags))};
}

// A column of the simulator's row with the key, as text ("<no row>" when missing).
QString SimValue(const QString& market, const char* table, const QVariantList& key, const char* column)
{
  tradesim::Server* server = TTransportEmbedded::ServerForMarket(market);
  const tradesim::Table* t = server ? server->table(QLatin1String(table)) : nullptr;
  const int at = t ? t->find(key) : -1;
  if (at < 0)
    return QStringLiteral("<no row>");
  return t->rows()[at].value(t->desc().indexOf(QLatin1String(column))).toString();
}

}  // namespace

// Guards the counts of an open report dialog while trades come and go: a
// listed trade reported from another terminal leaves the list and "Trades
// total:", its withdrawal brings it back; with only today's trades shown, the
// hint that there are none follows the last one leaving and one coming back.
TEST_F(ReportsGui, CountsFollowTradesComingAndGoing)
{
  Start(QStringLiteral("ALPHA_MGR"));
  TdlgTransReport* dlg = OpenReport(5001, "B");
  ASSERT_NE(dlg, nullptr);
  TKelView* view = dlg->Grid()->View();
  const int all = view->Count();
  ASSERT_GT(all, 2);
  ASSERT_EQ(dlg->TotalText(), QString::number(all));

  TTestSession other(TTestSession::TBesideTerminal{krtest::DemoMarketPath()});
  ASSERT_TRUE(other.Connect(QStringLiteral("ALPHA_CLEAR"), TTestPackage::DemoPassword(QStringLiteral("ALPHA_CLEAR"))));
  auto report = [&](const QList<TKelRecord>& rows) {
    TKelParams p;
    p.Put(QStringLiteral("CLEARINGTYPE"), QStringLiteral("M"));
    p.Put(QStringLiteral("NUMTRADES"), int(rows.size()));
    QVariantList nos, sides;
    for (const TKelRecord& r : rows) {
      nos << r.Value(QStringLiteral("TRADENO"));
      sides << r.Value(QStringLiteral("BUYSELL"));
    }
    p.Need(QStringLiteral("TRADENO")).SetItems(nos);
    p.Need(QStringLiteral("BUYSELL")).SetItems(sides);
    TVexalJobPtr job = other.ExecuteAndSettle(QStringLiteral("REPORT"), p);
    EXPECT_TRUE(job->Success()) << job->ResultText().toStdString();
    auto* e = dynamic_cast<TVexalExecuteJob*>(job.get());
    return e && e->HasReply() ? e->Reply().GetParam(QStringLiteral("REPORTNO")) : QVariant();
  };
  auto withdraw = [&](const QVariant& reportNo) {
    TKelParams p;
    p.Put(QStringLiteral("REPORTNO"), reportNo);
    TVexalJobPtr job = other.ExecuteAndSettle(QStringLiteral("WD_REPORT"), p);
    EXPECT_TRUE(job->Success()) << job->ResultText().toStdString();
  };
  auto totalIs = [&](int n) {
    return TTestPackage::WaitFor([&] { return view->Count() == n; }) && dlg->TotalText() == QString::number(n);
  };

  // A trade the counterparty has not reported: its report stays active, so it can be withdrawn.
  auto unmatched = [](const TKelRecord& r) { return VarToInt64(r.Value(QStringLiteral("CPREPORTNO"))) <= 0; };
  TKelRecord gone;
  for (int i = 0; i < view->Count() && !gone.IsValid(); ++i)
    if (unmatched(view->Record(i)) && view->Record(i).AsString(QStringLiteral("TRADENO")) != QLatin1String("5001"))
      gone = view->Record(i);
  ASSERT_TRUE(gone.IsValid());
  QVariant no = report({gone});
  ASSERT_FALSE(VarIsClear(no));
  EXPECT_TRUE(totalIs(all - 1)) << dlg->TotalText().toStdString();
  withdraw(no);
  EXPECT_TRUE(totalIs(all)) << dlg->TotalText().toStdString();

  dlg->OnlyUrgentBox()->click();
  ASSERT_TRUE(dlg->OnlyUrgentBox()->isChecked());
  const int urgent = view->Count();
  ASSERT_GT(urgent, 0);
  ASSERT_LT(urgent, all);
  EXPECT_EQ(dlg->TotalText(), QString::number(urgent));
  EXPECT_TRUE(dlg->NoUrgentHintBox()->isHidden());
  QList<TKelRecord> rows;
  for (int i = 0; i < urgent; ++i)
    rows << view->Record(i);
  QVariant back;
  for (const TKelRecord& r : rows) {
    const bool free = unmatched(r);
    no = report({r});
    if (free)
      back = no;
  }
  ASSERT_FALSE(VarIsClear(back));
  EXPECT_TRUE(totalIs(0)) << dlg->TotalText().toStdString();
  EXPECT_FALSE(dlg->NoUrgentHintBox()->isHidden());
  withdraw(back);
  EXPECT_TRUE(totalIs(1)) << dlg->TotalText().toStdString();
  EXPECT_TRUE(dlg->NoUrgentHintBox()->isHidden());
}

// Guards the dialog's grid and frame: trades have their own check boxes, in
// enhanced mode they are selected instead (no boxes); once shown, the width
// stays and only the height can change.
TEST_F(ReportsGui, GridChecksOrSelectsAndWidthStays)
{
  for (const bool enhanced : {false, true}) {
    SCOPED_TRACE(enhanced ? "enhanced" : "plain");
    TDemoVariant v;
    v.EnhancedReports = enhanced;
    QTemporaryDir dir;
    const QString market = DemoVariant(dir, v);
    ASSERT_FALSE(market.isEmpty());
    Start(QStringLiteral("ALPHA_MGR"), market);
    TdlgTransReport* dlg = OpenReport(5001, "B");
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->EnhancedMode(), enhanced);
    EXPECT_EQ(dlg->Grid()->RowCheckBoxes(), !enhanced);
    EXPECT_TRUE(ColumnShown(dlg->Grid(), QStringLiteral("SECCODE.TEXT")));
    EXPECT_EQ(dlg->Grid()->MultiSelect(), enhanced);
    EXPECT_EQ(dlg->minimumWidth(), dlg->width());
    EXPECT_EQ(dlg->maximumWidth(), dlg->width());
    EXPECT_LT(dlg->minimumHeight(), dlg->maximumHeight());
    dlg->close();
    fApp.reset();
  }
}

// Guards restoring a report withdrawn for editing: the report entered
// without the single-limit check goes back with the same flags.
TEST_F(ReportsGui, RestoredReportKeepsItsRiskCheckFlags)
{
  QTemporaryDir dir;
  const QString market =
      MarketWith(dir, TDemoVariant{},
                 {AlphaManagerFlags("268435456"),
                  {QStringLiteral("      <field name=\"COMPVAL\" type=\"float\" length=\"16\"/>\n"),
                   QStringLiteral("      <field name=\"COMPVAL\" type=\"float\" length=\"16\"/>\n"
                                  "      <field name=\"RMCHECKFLAGS\" type=\"char\" length=\"1\"/>\n")}});
  ASSERT_FALSE(market.isEmpty());
  Start(QStringLiteral("ALPHA_MGR"), market);
  TdlgTransReport* dlg = OpenReport(5001, "B");
  ASSERT_NE(dlg, nullptr);
  ASSERT_NE(dlg->RmCheckFrame(), nullptr);
  ASSERT_TRUE(dlg->RmCheckFrame()->isVisibleTo(dlg));
  dlg->RmCheckFrame()->RmCheckFlag()->setChecked(true);
  const TKelRecord trade = UsTrades()->FindKey({qint64(5001), QStringLiteral("B")});
  dlg->Grid()->SetChecked(trade.RowId(), true);
  dlg->accept();
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return Status(5001, "B") == QLatin1String("P"); }))
      << fPrompts.Errors.join(' ').toStdString();
  const qint64 first = trade.Value(QStringLiteral("REPORTNO")).toLongLong();
  ASSERT_EQ(SimValue(market, "REPORTS", {first}, "RMCHECKFLAGS"), QStringLiteral("U"));
  TTestPackage::WaitFor([&] { return !dlg->isVisible(); });

  TfrBaseBrowse* b = FocusRow(*fApp, QStringLiteral("SentReports"), {first});
  ASSERT_NE(b, nullptr);
  TKelContextAction* edit = Main()->FindAction(QStringLiteral("ReportEdit"));
  edit->Update();
  ASSERT_TRUE(edit->isEnabled());
  bool restored = false;
  QTimer poll;
  poll.setInterval(50);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    for (TdlgBaseTransaction* d : TdlgBaseTransaction::OpenDialogs()) {
      auto* r = qobject_cast<TdlgTransReport*>(d);
      if (restored || !r || !r->isVisible() || r->DialogMode() != dmEdit || r->Grid()->CheckedCount() == 0)
        continue;
      restored = true;
      QTimer::singleShot(0, r, [r] { r->RestoreButton()->click(); });
    }
  });
  poll.start();
  ASSERT_TRUE(edit->ExecuteAction(b));
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return restored; })) << fPrompts.Errors.join(' ').toStdString();
  poll.stop();
  qint64 again = 0;
  ASSERT_TRUE(TTestPackage::WaitFor([&] {
    again = trade.Value(QStringLiteral("REPORTNO")).toLongLong();
    return Status(5001, "B") == QLatin1String("P") && again > 0 && again != first;
  })) << fPrompts.Errors.join(' ').toStdString();
  EXPECT_EQ(SimValue(market, "REPORTS", {first}, "STATUS"), QStringLiteral("W"));
  EXPECT_EQ(SimValue(market, "REPORTS", {again}, "RMCHECKFLAGS"), QStringLiteral("U"));
}

// Guards the custodian's actions for a firm manager given access bit 0x4:
// they are offered once the user's flags are known, and a trade awaiting
// the custodian is confirmed and its other leg declined at the trading system.
TEST_F(ReportsGui, AccessBitFourMakesTheManagerACustodian)
{
  TDemoVariant v;
  v.ReportCounterparties = true;
  v.CustodianSelfTrade = true;
  QTemporaryDir dir;
  const QString market = MarketWith(dir, v, {AlphaManagerFlags("4")});
  ASSERT_FALSE(market.isEmpty());
  Start(QStringLiteral("ALPHA_MGR"), market);
  ASSERT_EQ(AccessManager().Flags() & 0x4, 0x4u);
  auto present = [&](const char* name) {
    TKelContextAction* a = Main()->FindAction(QLatin1String(name));
    return a && a->PresenceMark() == pmPresent;
  };
  EXPECT_TRUE(present("CustodianConfirm"));
  EXPECT_TRUE(present("CustodianDecline"));
  EXPECT_FALSE(present("CustodianConfirmPkt"));
  EXPECT_FALSE(present("CustodianDeclinePkt"));
  struct TCase
  {
    const char* Action;
    const char* Side;
    const char* Confirmed;
  };
  for (const TCase& c : {TCase{"CustodianConfirm", "B", "Y"}, TCase{"CustodianDecline", "S", "N"}}) {
    SCOPED_TRACE(c.Action);
    ASSERT_EQ(SimValue(market, "USTRADES", {qint64(7911), QLatin1String(c.Side)}, "CUSTODIANCONFIRM"),
              QStringLiteral("W"));
    TfrBaseBrowse* b = FocusTrade(7911, c.Side);
    ASSERT_NE(b, nullptr);
    TKelContextAction* a = Main()->FindAction(QLatin1String(c.Action));
    a->Update();
    ASSERT_TRUE(a->isEnabled());
    ASSERT_TRUE(a->ExecuteAction(b));
    fApp->Settle();
    EXPECT_EQ(SimValue(market, "USTRADES", {qint64(7911), QLatin1String(c.Side)}, "CONFIRMED"),
              QLatin1String(c.Confirmed))
        << fPrompts.Errors.join(' ').toStdString();
    EXPECT_EQ(SimValue(market, "USTRADES", {qint64(7911), QLatin1String(c.Side)}, "CUSTODIANCONFIRM").trimmed(),
              QString());
  }
}

// Guards what the reports module hands the rest of the window: its three
// browsers offered for real-time export, in order, and for an administrator
// the received reports following the firms window with REPORTNO -1, neither
// shown nor stored; a member's link carries no such number.
TEST_F(ReportsGui, ReportBrowsersExportedAndLinkedToFirms)
{
  for (const char* user : {"CLEARADMIN", "ALPHA_MGR"}) {
    SCOPED_TRACE(user);
    mdlRTDE()->Calls.clear();
    Start(QLatin1String(user));
    EXPECT_TRUE(mdlRTDE()->Calls.contains(QStringList{"ReceivedReports", "SentReports", "Reports"}));
    TMasterPeer* firms = Main()->FirmMasterPeer();
    ASSERT_NE(firms, nullptr);
    TMasterRelation* received = firms->Find(QStringLiteral("ReceivedReports"));
    ASSERT_NE(received, nullptr);
    const TKelParam* no = received->Params.Find(QStringLiteral("REPORTNO"));
    if (QLatin1String(user) == QLatin1String("CLEARADMIN")) {
      ASSERT_NE(no, nullptr);
      EXPECT_EQ(no->Value().toInt(), -1);
      EXPECT_FALSE(no->UserValue());
      EXPECT_FALSE(no->HasOption(poStorable));
    } else {
      EXPECT_EQ(no, nullptr);
    }
    fApp.reset();
  }
}

// Guards the report browsers an administrator opens: the prepare step drops
// the own-firm condition and the firm columns; a member's keep both. The
// window opens with the fields its prepare step left.
TEST_F(ReportsGui, AdministratorsReportBrowsersDropTheFirmColumns)
{
  struct TCase
  {
    const char* User;
    bool FirmShown;
  };
  for (const TCase& c : {TCase{"CLEARADMIN", false}, TCase{"ALPHA_MGR", true}}) {
    SCOPED_TRACE(c.User);
    Start(QLatin1String(c.User));
    auto* a = qobject_cast<TKelBrowseAction*>(Main()->FindAction(QStringLiteral("ReceivedReports")));
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(a->Fields().contains(QStringLiteral("FirmId.Text")));
    TKelActionContext opening(a, nullptr);
    ASSERT_TRUE(a->OnPrepare);
    a->OnPrepare(a, &opening);
    EXPECT_EQ(opening.Fields().contains(QStringLiteral("FirmId.Text"), Qt::CaseInsensitive), c.FirmShown);
    EXPECT_EQ(opening.Params()->Exists(QStringLiteral("CPFIRMID")), c.FirmShown);
    fApp.reset();
  }

  Start(QStringLiteral("ALPHA_MGR"));
  TKelContextAction* sent = Main()->FindAction(QStringLiteral("SentReports"));
  ASSERT_NE(sent, nullptr);
  const TKelContextAction::TContextHandler prepare = sent->OnPrepare;
  sent->OnPrepare = [prepare](TKelContextAction* sender, IKelContext* context) {
    if (prepare)
      prepare(sender, context);
    dynamic_cast<TKelActionContext*>(context)->Fields().removeAll(QStringLiteral("CompVal"));
  };
  TfrBaseBrowse* b = fApp->Open(sent);
  sent->OnPrepare = prepare;
  ASSERT_NE(b, nullptr);
  EXPECT_GE(b->Model()->ColumnOfField(QStringLiteral("CPFirmId.Text")), 0);
  EXPECT_GE(b->Model()->ColumnOfField(QStringLiteral("ReportNo")), 0);
  EXPECT_LT(b->Model()->ColumnOfField(QStringLiteral("CompVal")), 0);
}

namespace {

// A market's reports module that names a positions table: the report dialog
// then previews what the checked trades do to positions and holdings.
class TPreviewReports : public TmdlReportsCur
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TPreviewReports(QObject* owner = nullptr) : TmdlReportsCur(owner)
  {
    fHoldings = new TKelBrowseAction(this);
    fHoldings->setText(QStringLiteral("Security Account Positions"));
    fHoldings->SetTable(QStringLiteral("ACCOUNT_BALANCE"));
  }
  TKelBrowseAction* GetPositionsAction() const override
  {
    TfmBaseMain* m = TfmBaseMain::MainForm();
    return m ? qobject_cast<TKelBrowseAction*>(m->FindAction(QStringLiteral("Positions"))) : nullptr;
  }
  TKelBrowseAction* GetSecAccountPosAction() const override { return fHoldings; }

private:
  TKelBrowseAction* fHoldings;
};

}  // namespace

// Guards the preview of enhanced mode: the money positions the checked sales
// draw on are listed with the sales' net outflow and the expected position,
// up to 12 by OR'ed conditions and from the 13th by the key set with the same
// rows; each overdrawn one counts as a breach; a trade through another bank
// touches no money position; a buy of a currency the firm does not hold adds
// an empty holding whose negative expectation is a breach.
TEST_F(ReportsGui, PreviewFollowsTheCheckedTrades)
{
  TDemoVariant v;
  v.ExtraUsTrades = 1;
  v.EnhancedReports = true;
  v.PreviewTrades = 13;
  QTemporaryDir dir;
  const QString market = DemoVariant(dir, v);
  ASSERT_FALSE(market.isEmpty());
  // The main window makes its reports module as it starts.
  mdlReportsClass = &TPreviewReports::staticMetaObject;
  fApp = std::make_unique<TTestPackage>(QString(), market);
  mdlReportsClass = &TmdlReportsCur::staticMetaObject;
  ASSERT_TRUE(fApp->Started());
  ASSERT_TRUE(fApp->Login(QStringLiteral("ALPHA_MGR")));
  ASSERT_NE(qobject_cast<TPreviewReports*>(mdlReports), nullptr);
  TfrBaseBrowse* b = FocusTrade(7501, "S");
  ASSERT_NE(b, nullptr);
  ASSERT_TRUE(Main()->FindAction(QStringLiteral("Report"))->ExecuteAction(b));
  TdlgTransReport* dlg = WaitReportDialog();
  ASSERT_NE(dlg, nullptr) << Main()->ExceptionLog().join('\n').toStdString();
  fApp->Settle();
  TReportPreview* preview = dlg->Preview();
  ASSERT_NE(preview, nullptr);

  auto check = [&](int from, int to, const char* side) {
    QVector<quint32> ids;
    for (int no = from; no <= to; ++no) {
      const TKelRecord r = UsTrades()->FindKey({qint64(no), QLatin1String(side)});
      EXPECT_TRUE(r.IsValid()) << no;
      ids << r.RowId();
    }
    dlg->Grid()->ClearChecks();
    dlg->Grid()->SetChecked(ids, true);
    fApp->Settle();
    return dlg->Grid()->CheckedCount();
  };
  // Each sale's outflow on its own account: planned 1,000 less the amount.
  auto positions = [&] {
    QMap<QString, QPair<double, double>> m;
    preview->Positions()->ForEachRow([&](const TKelRecord& r) {
      m.insert(r.AsString(QStringLiteral("BANKACCID")), {VarToDouble(r.Value(QStringLiteral("BANKACCNETTO"))),
                                                         VarToDouble(r.Value(QStringLiteral("EXPECTEDPOS")))});
    });
    return m;
  };
  struct TStep
  {
    int Checked;
    bool AnyFilters;
  };
  for (const TStep& step : {TStep{12, true}, TStep{13, false}}) {
    SCOPED_TRACE(step.Checked);
    ASSERT_EQ(check(7501, 7500 + step.Checked, "S"), step.Checked);
    ASSERT_NE(preview->PositionsFilter(), nullptr);
    EXPECT_EQ(preview->PositionsFilter()->UsesAnyFilters(), step.AnyFilters);
    EXPECT_EQ(preview->PositionsFilter()->AnyFilterCount(), step.AnyFilters ? step.Checked : 0);
    const auto m = positions();
    ASSERT_EQ(m.size(), step.Checked);
    for (int no = 7501; no < 7501 + step.Checked; ++no) {
      const TKelRecord trade = UsTrades()->FindKey({qint64(no), QStringLiteral("S")});
      const QString account = trade.AsString(QStringLiteral("CLEARINGBANKACCID"));
      const double amount = VarToDouble(trade.Value(QStringLiteral("AMOUNT")));
      ASSERT_TRUE(m.contains(account)) << account.toStdString();
      EXPECT_DOUBLE_EQ(m[account].first, -amount);
      EXPECT_DOUBLE_EQ(m[account].second, 1000 - amount);
    }
    EXPECT_EQ(preview->PositionsBreaches(), step.Checked);
    EXPECT_FALSE(dlg->NetAmountShown());
  }
  // A negative expectation is drawn red; the net balance, negative for every sale, keeps the plain colour.
  {
    TKelGridModel* gm = preview->PositionsGrid()->GridModel();
    const int expected = gm->ColumnOfField(QStringLiteral("EXPECTEDPOS"));
    const int netto = gm->ColumnOfField(QStringLiteral("BANKACCNETTO"));
    ASSERT_GE(expected, 0);
    ASSERT_GE(netto, 0);
    int red = 0;
    for (int r = 0; r < gm->rowCount(); ++r)
      if (VarToDouble(gm->RecordAt(r).Value(QStringLiteral("EXPECTEDPOS"))) < 0) {
        EXPECT_EQ(gm->data(gm->index(r, expected), Qt::ForegroundRole).value<QBrush>().color(), QColor(217, 54, 0));
        EXPECT_NE(gm->data(gm->index(r, netto), Qt::ForegroundRole).value<QBrush>().color(), QColor(217, 54, 0));
        ++red;
      }
    EXPECT_GT(red, 0);
  }
  SaveScreenshot(dlg, QStringLiteral("report-preview"));

  // Alpha's buy of the first trade settles through no bank of the two: no money position; the currency
  // bought counts against a holding the firm lacks.
  ASSERT_EQ(check(7001, 7001, "B"), 1);
  EXPECT_EQ(preview->Positions()->RecordCount(), 0);
  EXPECT_EQ(preview->PositionsBreaches(), 0);
  const TKelRecord buy = UsTrades()->FindKey({qint64(7001), QStringLiteral("B")});
  ASSERT_EQ(preview->Holdings()->RecordCount(), 1);
  preview->Holdings()->ForEachRow([&](const TKelRecord& r) {
    EXPECT_EQ(r.AsString(QStringLiteral("SECCODE")), QStringLiteral("USD000UTSTOM"));
    EXPECT_DOUBLE_EQ(VarToDouble(r.Value(QStringLiteral("EXPECTEDPOS"))),
                     -VarToDouble(buy.Value(QStringLiteral("PRECISEBALANCE"))));
    EXPECT_TRUE(r.IsNull(QStringLiteral("EXPECTEDBAL")));  // no urgent report
  });
  EXPECT_EQ(preview->HoldingsBreaches(), 1);
  EXPECT_TRUE(preview->HoldingsBreachText().contains(QStringLiteral("1 position)")))
      << preview->HoldingsBreachText().toStdString();
  dlg->close();
}

#include "tst_reports_gui.moc"
