// Settlement reports through the real main window on the demo market: the
// terminal as one firm's manager, a session beside it as the counterparty.

#include "cuSettings.h"
#include "krTestPaths.h"
#include "krActions.h"
#include "krBaseBrowse.h"
#include "krBaseMainForm.h"
#include "krBaseTransaction.h"
#include "krBaseUsTradeDialog.h"
#include "krBrowseSave.h"
#include "krDialogService.h"
#include "krReportDialog.h"
#include "krReportsModule.h"
#include "krScreenshot.h"
#include "krTestMarketVariant.h"
#include "krTestPackage.h"
#include "krTestSession.h"
#include "krViewReportDialog.h"
#include "qwKelGrid.h"
#include "qwNumberEdit.h"
#include "qwTextExport.h"
#include "qwVariant.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

const QString kDemo = krtest::SourcePath("/tradesim/markets/demo.xml");

// Answers every question with its first "go on" button and records what was asked.
class TRecordingPrompts : public IDialogService
{
public:
  QStringList Asked;
  QStringList Errors;
  QStringList Captions;  // of the task dialogs
  int Answer = mrYes;    // what a question with Yes gets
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
  void SetUp() override { SetDialogService(&fPrompts); }
  void TearDown() override
  {
    for (TdlgBaseTransaction* d : TdlgBaseTransaction::OpenDialogs())
      d->deleteLater();
    fApp.reset();
    SetDialogService(nullptr);
    SetDefaultCallerFilter(nullptr);
  }
  void Start(const QString& user, const QString& market = kDemo)
  {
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

  TTestSession beta(TTestSession::TBesideTerminal{kDemo});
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
  TfrBaseBrowse* b = FocusTrade(5001, "B");
  ASSERT_NE(b, nullptr);
  ASSERT_TRUE(Main()->FindAction(QStringLiteral("Report"))->ExecuteAction(b));
  TdlgTransReport* dlg = WaitReportDialog();
  ASSERT_NE(dlg, nullptr);
  fApp->Settle();
  const TKelRecord a = UsTrades()->FindKey({qint64(5001), QStringLiteral("B")});
  const TKelRecord c = UsTrades()->FindKey({qint64(5013), QStringLiteral("B")});
  ASSERT_TRUE(a.IsValid() && c.IsValid());
  dlg->Grid()->SetChecked(QVector<quint32>{a.RowId(), c.RowId()}, true);
  ASSERT_EQ(dlg->Grid()->CheckedCount(), 2);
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
  QVector<qint64> hundred;
  for (qint64 no = 7010; no < 7110; ++no)
    hundred << no;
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
  ASSERT_GE(dlg->Grid()->View()->IndexOf(call.RowId()), 0);
  dlg->Grid()->SetChecked(call.RowId(), true);
  SaveScreenshot(dlg, QStringLiteral("report-margin-call"));
  dlg->accept();
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return call.AsString(QStringLiteral("STATUS")) == QLatin1String("P"); }))
      << fPrompts.Errors.join(' ').toStdString();
  const qint64 reportNo = call.Value(QStringLiteral("REPORTNO")).toLongLong();
  ASSERT_GT(reportNo, 0);
  fApp.reset();

  Start(QStringLiteral("CLEARADMIN"));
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
    fApp = std::make_unique<TTestPackage>(QString(), kDemo);
    ASSERT_TRUE(fApp->Started());
    TCXProfile* profile = Settings() ? Settings()->GetProfile() : nullptr;
    ASSERT_NE(profile, nullptr);
    profile->SetSeparateNegdeals(c.Separate);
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
