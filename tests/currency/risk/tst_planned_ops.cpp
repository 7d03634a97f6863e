// The collateral calculator of the packet rows on the demo market: which rows
// it counts, when it calculates (on the session's clock), how it shows the
// lack and the excess, and how the packet window opens it.

#include "cuPlannedOpsExDialog.h"
#include "krDialogShow.h"
#include "krEnglishCaptions.h"
#include "krMainFormPackets.h"
#include "krOrderPacket.h"
#include "krOrderPacketFrame.h"
#include "krRiskStoreReference.h"
#include "krScreenshot.h"
#include "krTestPackage.h"
#include "krTestPrint.h"
#include "mainWindowFixture.h"
#include "qwNumberEdit.h"

#include <QApplication>
#include <QClipboard>
#include <QLocale>

namespace {

struct PlannedOps : TMainWindowTest
{
  // The packet window gives the packet tables their entry status.
  TKelTable* PacketTable(const char* name)
  {
    if (!packetsOpen) {
      packetsOpen = true;
      if (TKelContextAction* a = w->FindAction(QStringLiteral("OrderPacket")))
        a->ExecuteAction(nullptr);
      session.Settle();
    }
    return w->GetMainStore()->FindTable(QLatin1String(name));
  }
  bool packetsOpen = false;
  // A packet row of the orders kind.
  void AddOrder(const QString& board, const QString& code, const QVariant& price, const QString& account,
                const QString& status = QString(), TKelTable* table = nullptr)
  {
    TKelTable* t = table ? table : PacketTable("SYS_PKT_ORDER");
    ASSERT_NE(t, nullptr);
    TKelRecord r = t->Append();
    r.SetValue(QStringLiteral("SECBOARD"), board);
    r.SetValue(QStringLiteral("SECCODE"), code);
    r.SetValue(QStringLiteral("BUYSELL"), QStringLiteral("B"));
    r.SetValue(QStringLiteral("PRICE"), price);
    r.SetValue(QStringLiteral("QUANTITY"), 1);
    r.SetValue(QStringLiteral("MKTLIMIT"), QStringLiteral("L"));
    r.SetValue(QStringLiteral("ACCOUNT"), account);
    if (!status.isEmpty())
      r.SetValue(QStringLiteral("SYS_ENTRYSTATUS"), status);
    r.Post();
  }
  TdlgPlannedOpsEx* Open(const QString& firm = QStringLiteral("MB0001"),
                         const QString& bankAcc = QStringLiteral("MB0001BA1"))
  {
    TKelParams p;
    p.Put(QStringLiteral("FIRMID"), firm);
    p.Put(QStringLiteral("BANKACCID"), bankAcc);
    w->ShowDialog(QStringLiteral("TdlgPlannedOpsEx"), p, 0);
    TdlgPlannedOpsEx* d = nullptr;
    for (TdlgBaseTransaction* o : TdlgBaseTransaction::OpenDialogs())
      if (auto* x = qobject_cast<TdlgPlannedOpsEx*>(o))
        d = x;
    if (d) {
      session.Settle();
      TTestPackage::WaitFor([&] { return !d->Accounts().isEmpty() && d->frmFirmBankAcc()->IsReady(true); });
    }
    return d;
  }
  // Runs the event loop and the idle updates until nothing is due.
  void Idle(TdlgPlannedOpsEx* d)
  {
    TTestPackage::WaitFor([&] {
      QCoreApplication::processEvents();
      TIdleService::Instance().Tick();
      return !d->CalculationDue();
    });
  }
  double Figure(const QPlainTextEdit* memo) const
  {
    return QLocale().toDouble(TdlgPlannedOpsEx::CopyText(memo->toPlainText()));
  }
};

}  // namespace

// Guards the rows a kind counts: a sent row, a zero price on a security that
// is no fixing and another firm's account are left out of the caption and of
// the calculation; a zero price on a fixing counts.
TEST_F(PlannedOps, CountsOnlyTheRowsStillToSendOfTheChosenAccount)
{
  Start(QStringLiteral("ALPHA_TR1"));
  AddOrder(QStringLiteral("CETS"), QStringLiteral("USD000UTSTOM"), 91.4, QStringLiteral("MB0001TA1"));
  AddOrder(QStringLiteral("CETS"), QStringLiteral("USD000UTSTOM"), 91.4, QStringLiteral("MB0001TA2"));
  AddOrder(QStringLiteral("CETS"), QStringLiteral("USD000UTSTOM"), 91.4, QStringLiteral("MB0001TA1"),
           QStringLiteral("Y"));
  AddOrder(QStringLiteral("CETS"), QStringLiteral("USD000UTSTOM"), 0.0, QStringLiteral("MB0001TA1"));
  AddOrder(QStringLiteral("CETS"), QStringLiteral("USD000UTSTOM"), 91.4, QStringLiteral("MB0002TA1"));
  AddOrder(QStringLiteral("FIXS"), QStringLiteral("USDRUB_FIX"), 0.0, QStringLiteral("MB0001TA1"));
  TdlgPlannedOpsEx* d = Open();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Accounts(), QStringList({"MB0001TA1", "MB0001TA2"}));
  const TdlgPlannedOpsEx::TPlannedPacket& orders = d->Packet(0);
  ASSERT_NE(orders.View, nullptr);
  EXPECT_EQ(orders.View->Count(), 3);
  EXPECT_EQ(orders.CheckBox->text(), QStringLiteral("Orders  (3 pcs)"));
  EXPECT_TRUE(orders.CheckBox->font().bold());
  EXPECT_EQ(d->Packet(1).CheckBox->text(), QStringLiteral("SWAP orders  (0 pcs)"));
  EXPECT_FALSE(d->Packet(1).CheckBox->font().bold());
  // A row sent meanwhile leaves the count.
  TKelRecord first = orders.View->Record(0);
  first.Edit();
  first.SetValue(QStringLiteral("SYS_ENTRYSTATUS"), QStringLiteral("Y"));
  first.Post();
  EXPECT_EQ(orders.CheckBox->text(), QStringLiteral("Orders  (2 pcs)"));
  d->close();
}

// Guards the scheduling on the session's clock: a change of the user's
// calculates 200 ms later, data changes every 100 ms hold the calculation
// back until one comes more than 5000 ms after the first, and in manual
// mode a change only greys the figures.
TEST_F(PlannedOps, CalculatesOnTheSessionClock)
{
  Start(QStringLiteral("ALPHA_TR1"));
  AddOrder(QStringLiteral("CETS"), QStringLiteral("USD000UTSTOM"), 91.4, QStringLiteral("MB0001TA1"));
  TdlgPlannedOpsEx* d = Open();
  ASSERT_NE(d, nullptr);
  ASSERT_FALSE(d->ManualMode());
  market.AdvanceClock(200);
  Idle(d);
  const int start = d->CalculationCount();
  ASSERT_GT(start, 0) << d->frmFirmBankAcc()->IsReady(true) << " " << d->Accounts().join(',').toStdString();

  d->Calculate(true);
  market.AdvanceClock(199);
  QCoreApplication::processEvents();
  EXPECT_FALSE(d->CalculationDue());
  market.AdvanceClock(1);
  ASSERT_TRUE(TTestPackage::WaitFor([&] {
    TIdleService::Instance().Tick();
    return d->CalculationCount() == start + 1;
  }));

  // 50 data changes 100 ms apart: each restarts the 200 ms wait.
  const int before = d->CalculationCount();
  for (int i = 0; i <= 50; ++i) {
    d->Calculate(false);
    QCoreApplication::processEvents();
    if (i < 50)
      market.AdvanceClock(100);
  }
  Idle(d);
  EXPECT_EQ(d->CalculationCount(), before);
  market.AdvanceClock(100);
  d->Calculate(false);
  EXPECT_TRUE(d->CalculationDue());
  Idle(d);
  EXPECT_EQ(d->CalculationCount(), before + 1);

  d->SetManualMode(true);
  const QString shown = d->lbUnifiedLimitAfter()->toPlainText();
  d->Calculate(true);
  market.AdvanceClock(1000);
  Idle(d);
  EXPECT_EQ(d->CalculationCount(), before + 1);
  EXPECT_EQ(d->lbUnifiedLimitAfter()->toPlainText(), shown);
  EXPECT_TRUE(d->lbUnifiedLimitAfter()->styleSheet().contains(QStringLiteral("gray")));
  d->close();
}

// Guards the figures after the collateral: base-currency collateral moves
// the result one for one, a lack shows positive in maroon, an exact zero is
// an excess of 0.00 in the text colour, a text that is no number is kept as
// typed and left out, and Copy takes the figure without group separators.
TEST_F(PlannedOps, CollateralTurnsTheLackIntoAnExcess)
{
  Start(QStringLiteral("ALPHA_TR1"));
  AddOrder(QStringLiteral("CETS"), QStringLiteral("USD000UTSTOM"), 91.4, QStringLiteral("MB0001TA1"));
  TdlgPlannedOpsEx* d = Open();
  ASSERT_NE(d, nullptr);
  TVexalNumberEdit* rub = d->AssetEdit(QStringLiteral("RUB"));
  ASSERT_NE(rub, nullptr);
  auto calculate = [&](const QString& text) {
    rub->setText(text);
    d->Calculate(true);
    market.AdvanceClock(200);
    const int n = d->CalculationCount();
    TTestPackage::WaitFor([&] {
      TIdleService::Instance().Tick();
      return d->CalculationCount() > n;
    });
  };
  calculate(QStringLiteral("+0.00"));
  ASSERT_NE(d->lbUnifiedLimitAfter()->toPlainText(), QStringLiteral("not calculated"))
      << (prompts.Prompts().isEmpty()
              ? std::string()
              : prompts.Prompts().last().Text.toStdString() + " :: " + prompts.Prompts().last().Detail.toStdString() +
                    " :: " + prompts.Prompts().last().Memo.toStdString());
  const bool lack = d->UnifiedLimitAfter()->text().startsWith(QStringLiteral("Lack"));
  const double v0 = (lack ? -1 : 1) * Figure(d->lbUnifiedLimitAfter());

  // A collateral that leaves 1.00 missing, then one that covers it exactly.
  const QLocale c = QLocale::c();
  calculate(c.toString(-v0 - 1, 'f', 2).prepend(-v0 - 1 >= 0 ? QStringLiteral("+") : QString()));
  EXPECT_TRUE(d->UnifiedLimitAfter()->text().startsWith(QStringLiteral("Lack")))
      << d->UnifiedLimitAfter()->text().toStdString();
  EXPECT_NEAR(Figure(d->lbUnifiedLimitAfter()), 1.0, 0.005);
  EXPECT_TRUE(d->lbUnifiedLimitAfter()->styleSheet().contains(QStringLiteral("#800000")))
      << d->lbUnifiedLimitAfter()->styleSheet().toStdString();
  calculate(c.toString(-v0, 'f', 2).prepend(-v0 >= 0 ? QStringLiteral("+") : QString()));
  EXPECT_TRUE(d->UnifiedLimitAfter()->text().startsWith(QStringLiteral("Excess")));
  EXPECT_EQ(Figure(d->lbUnifiedLimitAfter()), 0.0) << d->lbUnifiedLimitAfter()->toPlainText().toStdString();
  EXPECT_FALSE(d->lbUnifiedLimitAfter()->styleSheet().contains(QStringLiteral("#800000")));
  SaveScreenshot(d, QStringLiteral("planned-ops"));

  auto after = [&] {
    return (d->UnifiedLimitAfter()->text().startsWith(QStringLiteral("Lack")) ? -1 : 1) *
           Figure(d->lbUnifiedLimitAfter());
  };
  // No number: left out while typed (the first figure again), and 0 once the edit is left.
  calculate(QStringLiteral("12abc"));
  EXPECT_EQ(rub->text(), QStringLiteral("12abc"));
  EXPECT_NEAR(after(), v0, 0.005);
  emit rub->editingFinished();
  EXPECT_TRUE(rub->Valid()) << rub->text().toStdString();
  EXPECT_EQ(rub->AsFixed(), TFixed());

  // Past the field's digits, pasted: kept whole and refused with the reason, never cut to fit; left out of the figure.
  for (const QString& text : {QString(20, QLatin1Char('9')), QStringLiteral("1e30")}) {
    SCOPED_TRACE(text.toStdString());
    rub->setFocus();
    rub->selectAll();
    rub->insert(text);
    EXPECT_EQ(rub->text(), text);
    EXPECT_FALSE(rub->Valid());
    EXPECT_FALSE(rub->Problem().isEmpty());
  }
  calculate(rub->text());
  EXPECT_NEAR(after(), v0, 0.005);

  // More than two decimals: taken, and rounded half away from zero before it is added.
  for (const auto& [typed, cents] : {std::pair{"+1000.005", "+1000.01"}, std::pair{"-1000.005", "-1000.01"}}) {
    SCOPED_TRACE(typed);
    // Typed as the other figures are, with a point (the edit reads the general number format).
    calculate(QString::fromLatin1(cents));
    const double rounded = after();
    calculate(QString::fromLatin1(typed));
    EXPECT_TRUE(rub->Valid());
    EXPECT_NEAR(after(), rounded, 0.001);
    EXPECT_NEAR(rounded - v0, QString::fromLatin1(cents).toDouble(), 0.005);
  }

  d->lbUnifiedLimitAfter()->setFocus();
  d->lbUnifiedLimitAfter()->setPlainText(QLocale().toString(1234567.89, 'f', 2));
  d->actCopy()->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), TdlgPlannedOpsEx::CopyText(QLocale().toString(1234567.89, 'f', 2)));
  EXPECT_FALSE(QApplication::clipboard()->text().contains(QLocale().groupSeparator()));
  d->close();
}

namespace {

struct TCollateralCase
{
  const char* name;
  const char* user;
  const char* table;
  const char* userFirmId;  // the row's USERFIRMID (administrators' packets)
  const char* filter;      // the firm filter
  const char* firm;
  const char* bankAcc;
};

struct PacketCollateral : PlannedOps, ::testing::WithParamInterface<TCollateralCase>
{
};

}  // namespace

// Guards the collateral of a packet row: the firm is the filter's, else the
// row's user's (administrators) or the own one, the settlement account the
// row's trading account's; the calculator is shown modally and freed.
TEST_P(PacketCollateral, OpensTheCalculatorOfTheRowsFirmAndAccount)
{
  const TCollateralCase& c = GetParam();
  Start(QLatin1String(c.user));
  TKelTable* t = PacketTable(c.table);
  ASSERT_NE(t, nullptr);
  AddOrder(QStringLiteral("CETS"), QStringLiteral("USD000UTSTOM"), 91.4, QStringLiteral("MB0001TA1"), QString(), t);
  TKelRecord row = t->DefaultView()->Record(0);
  if (c.userFirmId) {
    row.Edit();
    row.SetValue(QStringLiteral("USERFIRMID"), QLatin1String(c.userFirmId));
    row.Post();
  }
  if (c.filter) {
    w->FirmFilter().Param.SetValue(QLatin1String(c.filter));
    w->FirmFilter().Active = true;
  }
  QString firm, bankAcc;
  int shown = 0;
  QPointer<QDialog> dialog;
  OnShowDialogModal = [&](QDialog* dlg) {
    ++shown;
    dialog = dlg;
    if (auto* p = qobject_cast<TdlgPlannedOpsEx*>(dlg)) {
      p->show();
      // The frame takes its firm and account once their rows are in.
      TTestPackage::WaitFor(
          [&] {
            return p->frmFirmBankAcc()->FirmID() == QLatin1String(c.firm) &&
                   p->frmFirmBankAcc()->BankAccID() == QLatin1String(c.bankAcc);
          },
          5000);
      firm = p->frmFirmBankAcc()->FirmID();
      bankAcc = p->frmFirmBankAcc()->BankAccID();
    }
    return int(mrCancel);
  };
  TIdleService::Instance().Tick();
  w->Packets().CalculateOrderPacketProvision(t->DefaultView()->Record(0));
  TTestPackage::WaitFor([&] { return shown > 0; });
  OnShowDialogModal = nullptr;
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(firm, QLatin1String(c.firm));
  EXPECT_EQ(bankAcc, QLatin1String(c.bankAcc));
  EXPECT_TRUE(dialog.isNull());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PacketCollateral,
    ::testing::Values(TCollateralCase{"trader", "ALPHA_TR1", "SYS_PKT_ORDER", nullptr, nullptr, "MB0001", "MB0001BA1"},
                      TCollateralCase{"administrator", "ADMIN", "SYS_PKT_OPR_ORDER", "ALPHA_TR2", nullptr, "MB0001",
                                      "MB0001BA1"},
                      TCollateralCase{"filter", "ADMIN", "SYS_PKT_OPR_ORDER", "ALPHA_TR2", "MB0003", "MB0003", ""}),
    [](const ::testing::TestParamInfo<TCollateralCase>& p) { return std::string(p.param.name); });

// Guards the wait for the settle codes: however many rows of one security
// ask while its codes load, the calculation runs once more when the last
// security's codes are in (not at the deadline), and not again after it.
TEST_F(PlannedOps, RecalculatesOnceAfterTheLastAnswer)
{
  Start(QStringLiteral("ALPHA_TR1"));
  AddOrder(QStringLiteral("CETS"), QStringLiteral("USD000UTSTOM"), 91.4, QStringLiteral("MB0001TA1"));
  AddOrder(QStringLiteral("CETS"), QStringLiteral("USD000UTSTOM"), 91.2, QStringLiteral("MB0001TA1"));
  AddOrder(QStringLiteral("CETS"), QStringLiteral("EUR_RUB__TOM"), 99.5, QStringLiteral("MB0001TA1"));
  TdlgPlannedOpsEx* d = Open();
  ASSERT_NE(d, nullptr);
  ASSERT_FALSE(d->ManualMode());
  market.AdvanceClock(200);
  ASSERT_TRUE(TTestPackage::WaitFor([&] {
    TIdleService::Instance().Tick();
    return d->CalculationCount() > 0;
  }));
  const int first = d->CalculationCount();
  // Two securities' codes are loading: two questions, whatever the rows.
  ASSERT_EQ(d->PendingRequests(), 2);
  ASSERT_TRUE(TTestPackage::WaitFor([&] {
    session.Settle();
    TIdleService::Instance().Tick();
    return d->PendingRequests() == 0 && !d->CalculationDue();
  }));
  EXPECT_EQ(d->CalculationCount(), first + 1);
  EXPECT_EQ(d->PendingRequests(), 0);
  market.AdvanceClock(TdlgPlannedOpsEx::kRequestDeadlineMs);
  Idle(d);
  EXPECT_EQ(d->CalculationCount(), first + 1);
  d->close();
}

// Guards the calculator in Russian: its captions, the kinds' counted
// captions and the lack or excess half of its caption are those of the
// language resources, taken after they replaced the English ones.
TEST_F(PlannedOps, SpeaksTheChosenLanguage)
{
  const TChosenLanguage russian(QStringLiteral("Russian"));
  ASSERT_EQ(russian.Loaded, 4);
  Start(QStringLiteral("ALPHA_TR1"));
  Translator().SetLanguage(QStringLiteral("Russian"));
  AddOrder(QStringLiteral("CETS"), QStringLiteral("USD000UTSTOM"), 91.4, QStringLiteral("MB0001TA1"));
  TdlgPlannedOpsEx* d = Open();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->windowTitle(), QString::fromUtf8("Расчет обеспечения для операций"));
  EXPECT_EQ(d->Packet(0).CheckBox->text(), QString::fromUtf8("Заявки  (1 шт.)"));
  EXPECT_EQ(d->lbUnifiedLimitAfter()->toPlainText(), QString::fromUtf8("не рассчитано"));
  market.AdvanceClock(200);
  ASSERT_TRUE(TTestPackage::WaitFor([&] {
    session.Settle();
    TIdleService::Instance().Tick();
    return d->CalculationCount() > 0 && d->PendingRequests() == 0 && !d->CalculationDue();
  }));
  const QString half = d->UnifiedLimitAfter()->text();
  EXPECT_TRUE(half == QString::fromUtf8("Недостаток дополнительного обеспечения в RUB:") ||
              half == QString::fromUtf8("Избыток обеспечения в торговой системе в RUB:"))
      << half.toStdString();
  const QStringList english = EnglishCaptions(d, QStringLiteral("TdlgPlannedOpsEx"));
  EXPECT_EQ(english.join(QLatin1Char('\n')), QString());
  SaveScreenshot(d, QStringLiteral("planned-ops-russian"));
  d->close();
}

namespace {

struct PlannedOpsReference : PlannedOps
{
  // The signed figure after the collateral: the excess, or minus the lack.
  double After(TdlgPlannedOpsEx* d) const
  {
    const bool lack = d->UnifiedLimitAfter()->text().startsWith(QStringLiteral("Lack"));
    return (lack ? -1 : 1) * Figure(d->lbUnifiedLimitAfter());
  }
  // Recalculates and waits until nothing more is asked or due.
  void Recalculate(TdlgPlannedOpsEx* d)
  {
    const int n = d->CalculationCount();
    d->Calculate(true);
    market.AdvanceClock(200);
    ASSERT_TRUE(TTestPackage::WaitFor([&] {
      session.Settle();
      TIdleService::Instance().Tick();
      return d->CalculationCount() > n && d->PendingRequests() == 0 && !d->CalculationDue();
    }));
  }
  QDate Today() const { return w->DovrManager()->SystemDateTime().date(); }
  RiskStore::TAccount Account() const
  {
    TKelStore& store = *w->GetMainStore();
    return RiskStore::ReadAccount(store, RiskStore::ReadMarket(store, Today()), QStringLiteral("MB0001"),
                                  QStringLiteral("MB0001BA1"), Today());
  }
  // The level the limit must keep: the account's largest unified limit.
  double MaxLimit() const
  {
    double out = 0;
    w->GetMainStore()->FindTable(QStringLiteral("POSITIONS"))->ForEachRow([&](const TKelRecord& r) {
      if (r.AsString(QStringLiteral("FIRMID")) == QLatin1String("MB0001") &&
          r.AsString(QStringLiteral("BANKACCID")) == QLatin1String("MB0001BA1") &&
          r.AsString(QStringLiteral("TAG")) == QLatin1String("UTSL") &&
          r.AsString(QStringLiteral("CURRCODE")) == BASE_CURR)
        out = VarToDouble(r.Value(QStringLiteral("MAXLIMIT")), 0);
    });
    return out;
  }
  int ActiveOrders() const
  {
    int n = 0;
    w->GetMainStore()->FindTable(QStringLiteral("ORDERS"))->ForEachRow([&](const TKelRecord& r) {
      n += r.AsString(QStringLiteral("STATUS")) == QLatin1String("O") &&
           r.AsString(QStringLiteral("BANKACCID")) == QLatin1String("MB0001BA1");
    });
    return n;
  }
};

}  // namespace

// Guards the calculator's figure against the closed-form evaluator of the
// unified limit: the packet rows fed as orders give what the evaluator gives
// with those orders booked; once the packet is sent, the trading system's
// orders give the same figure, and the calculator counts them there.
TEST_F(PlannedOpsReference, FigureIsTheReferenceLimitBeforeAndAfterSending)
{
  Start(QStringLiteral("ALPHA_TR1"));
  struct TRow
  {
    const char* code;
    char buySell;
    double price;
    int lots;
  };
  const TRow rows[] = {{"USD000UTSTOM", 'B', 91.4, 3}, {"EUR_RUB__TOM", 'S', 99.5, 2}};
  TKelTable* t = PacketTable("SYS_PKT_ORDER");
  ASSERT_NE(t, nullptr);
  for (const TRow& r : rows) {
    AddOrder(QStringLiteral("CETS"), QLatin1String(r.code), r.price, QStringLiteral("MB0001TA1"));
    TKelRecord row = t->DefaultView()->Record(t->DefaultView()->Count() - 1);
    row.Edit();
    row.SetValue(QStringLiteral("BUYSELL"), QString(QLatin1Char(r.buySell)));
    row.SetValue(QStringLiteral("QUANTITY"), r.lots);
    row.Post();
  }
  TdlgPlannedOpsEx* d = Open();
  ASSERT_NE(d, nullptr);
  ASSERT_NO_FATAL_FAILURE(Recalculate(d));
  const int before = ActiveOrders();
  EXPECT_EQ(d->lblOrderCount()->text(), QLocale().toString(before));
  RiskStore::TAccount planned = Account();
  for (const TRow& r : rows)
    planned.book.transactions.push_back(RiskStore::OrderLegs(
        *w->GetMainStore(), QStringLiteral("CETS"), QLatin1String(r.code), r.buySell, r.lots, r.price, 0, Today()));
  const double expected = RiskStore::Limit(planned) - MaxLimit();
  EXPECT_NEAR(After(d), expected, 0.011);
  // The orders change the limit: a calculator that left them out would differ.
  EXPECT_GT(std::abs(RiskStore::Limit(Account()) - RiskStore::Limit(planned)), 1.0);

  // Sent, the rows leave the packet and come back as the firm's orders.
  TfrOrderPacketWindow* win = NewestChild<TfrOrderPacketWindow>(w);
  ASSERT_NE(win, nullptr);
  TfrmBaseOrderPacket* sheet = win->SheetOf(QStringLiteral("ORDER"));
  ASSERT_NE(sheet, nullptr);
  prompts.Answer(mrOk);
  ASSERT_EQ(sheet->Send(false), 2);
  session.Settle();
  ASSERT_TRUE(TTestPackage::WaitFor([&] { return ActiveOrders() == before + 2; }));
  ASSERT_NO_FATAL_FAILURE(Recalculate(d));
  EXPECT_EQ(d->Packet(0).View->Count(), 0);
  EXPECT_EQ(d->lblOrderCount()->text(), QLocale().toString(before + 2));
  EXPECT_NEAR(After(d), RiskStore::Limit(Account()) - MaxLimit(), 0.011);
  EXPECT_NEAR(After(d), expected, 0.011);
  d->close();
}
