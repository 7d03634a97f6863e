#include "krBuySellDialog.h"
#include "krClassRegistry.h"
#include "krRenderers.h"
#include "krScreenshot.h"
#include "krTestInput.h"
#include "krTestPrint.h"
#include "krTestScopes.h"
#include "krTestTerminal.h"
#include "krTransElemAccount.h"
#include "krTransElemOrder.h"
#include "krTransElemSec.h"
#include "krTransElemSettle.h"
#include "qwLookup.h"
#include "qwNumberEdit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Records what the dialog tells its frames, in order.
class TfrmProbe : public TfrmBaseTransElem
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmProbe(QObject* owner = nullptr) : TfrmBaseTransElem(owner) {}
  QStringList Heard;
  void BoardChanged(const TKelRecord& b) override
  {
    Heard << QStringLiteral("Board:") + (b.IsValid() ? b.AsString(QStringLiteral("BOARDID")) : QString());
  }
  void SecurityChanged(const TKelRecord& s, qint64 methods) override
  {
    Heard << QStringLiteral("Sec:%1:%2")
                 .arg(s.IsValid() ? s.AsString(QStringLiteral("SECCODE")) : QString())
                 .arg(methods);
  }
  void BuySellChanged(const QString& side) override { Heard << QStringLiteral("Side:") + side; }
};

TSecBoardSelectionMode gMode = sbmBoardFirst;
QString gDefaultBoard = QStringLiteral("CETS");

// An order dialog of the framework's frames, configured as an order dialog of
// a terminal would be: limit, market and weighted-average orders, no swaps.
class TdlgFramesOrder : public TdlgBaseTEBuySell
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgFramesOrder(QObject* owner = nullptr) : TdlgBaseTEBuySell(owner) {}
  static QString ClassConfirmPrompt(const TKelParams&) { return QStringLiteral("enter order"); }

  TfrmTransElemSec* Sec = nullptr;
  TfrmTransElemPricePML* Price = nullptr;
  TfrmTransElemQtyA* Qty = nullptr;
  TfrmTransElemHidden* Hidden = nullptr;
  TfrmTransElemValue* Value = nullptr;
  TfrmTransElemMktLimitVWAP* MktLimit = nullptr;
  TfrmTransElemImmCancel* ImmCancel = nullptr;
  TfrmTransElemSplitFlag* Split = nullptr;
  TfrmTransElemWaPrice* WaPrice = nullptr;
  TfrmTransElemLifeTime* LifeTime = nullptr;
  TfrmTransElemFirm* Firm = nullptr;
  TfrmTransElemTrdAccGroup* TrdAcc = nullptr;
  TfrmProbe* Probe = nullptr;

  void GatherParams(TKelParams& params) override
  {
    TdlgBaseTEBuySell::GatherParams(params);
    params.Put(QStringLiteral("PRICEYIELDENTERTYPE"), WaPrice->Checked() ? QStringLiteral("W") : QStringLiteral("P"));
  }
  void FrameChanged(TfrmBaseTransElem* f, QWidget* c) override
  {
    TdlgBaseTEBuySell::FrameChanged(f, c);
    if (f == Firm)
      TrdAcc->SetFirmID(Firm->FirmID());
  }

protected:
  template <class T> T* Add() { return static_cast<T*>(AddFrame(new T(this))); }
  void FormCreate() override
  {
    SetTransactionName(QStringLiteral("ORDER"));
    Sec = Add<TfrmTransElemSec>();
    Sec->AddOrderMethodMask(0x1000003);
    Sec->SecurityFilter().Put(QStringLiteral("INSTRTYPE"), QStringLiteral("W")).SetRelation(prNE);
    Sec->SetDefaultBoard(gDefaultBoard);
    Sec->SetSelectionMode(gMode);
    Price = Add<TfrmTransElemPricePML>();
    Price->SetMultipleOfIncrement(true);
    Qty = Add<TfrmTransElemQtyA>();
    Hidden = Add<TfrmTransElemHidden>();
    Value = Add<TfrmTransElemValue>();
    MktLimit = Add<TfrmTransElemMktLimitVWAP>();
    ImmCancel = Add<TfrmTransElemImmCancel>();
    ImmCancel->SetOptions(TfrmTransElemImmCancel::kFollowOrderType);
    Split = Add<TfrmTransElemSplitFlag>();
    WaPrice = Add<TfrmTransElemWaPrice>();
    LifeTime = Add<TfrmTransElemLifeTime>();
    Firm = Add<TfrmTransElemFirm>();
    Firm->SetParamName(QStringLiteral("TRDACCFIRMID"));
    Firm->SetClearingFirmID(DovrManager()->GetFirmID());
    TrdAcc = Add<TfrmTransElemTrdAccGroup>();
    Probe = Add<TfrmProbe>();
  }
};

// A swap dialog: swap instruments only, with the settle code, the settlement
// line, the legs and the yield.
class TdlgFramesSwap : public TdlgBaseTEBuySell
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgFramesSwap(QObject* owner = nullptr) : TdlgBaseTEBuySell(owner) {}
  static inline bool BasePriceEditable = true;
  TfrmTransElemSec* Sec = nullptr;
  TfrmTransElemSettleCode* Settle = nullptr;
  TfrmTransElemSettleInfo* Info = nullptr;
  TfrmTransElemPositionSWAP* Legs = nullptr;
  TfrmTransElemSwapYield* Yield = nullptr;

protected:
  template <class T> T* Add() { return static_cast<T*>(AddFrame(new T(this))); }
  void FormCreate() override
  {
    SetTransactionName(QStringLiteral("ORDER_SWAP"));
    Sec = Add<TfrmTransElemSec>();
    Sec->AddOrderMethodMask(3);
    Sec->SecurityFilter().Put(QStringLiteral("INSTRTYPE"), QStringLiteral("W"));
    Info = Add<TfrmTransElemSettleInfo>();
    Settle = Add<TfrmTransElemSettleCode>();
    Legs = Add<TfrmTransElemPositionSWAP>();
    Legs->SetBasePriceEditable(BasePriceEditable);
    Yield = Add<TfrmTransElemSwapYield>();
  }
};

TKelParams FromRow(const QString& board, const QString& code, const QString& side)
{
  TKelParams p;
  p.Put(QStringLiteral("SECBOARD"), board);
  p.Put(QStringLiteral("SECCODE"), code);
  p.Put(QStringLiteral("BUYSELL"), side);
  p.Put(QStringLiteral("PRICE"), 91.5);
  return p;
}

class FramesTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    if (!TClassRegistry::Instance().IsRegistered(QStringLiteral("TdlgFramesOrder")))
      RegisterClass<TdlgFramesOrder>({.ConfirmPrompt = &TdlgFramesOrder::ClassConfirmPrompt});
    TdlgBaseTransaction::RegisterNonModalDialogs({QStringLiteral("TdlgFramesOrder")});
    // The terminal's default account of a firm (its profile's choice): the client account.
    fOptions.Change([](TLayerOptions& o) {
      o.OnGetDefaultAccount = [](const QString&, const QString& firm, QString& account) {
        if (firm == QLatin1String("MB0001"))
          account = QStringLiteral("MB0001TA2");
      };
    });
    ASSERT_TRUE(t.Connect(QStringLiteral("T1A")));
    // The terminal keeps these tables loaded; a test that wants them late says so.
    if (fPreload)
      for (const char* table : {"BOARDS", "SECURITIES", "FIRMS", "TRDACC", "BANKACC", "SETTLECODES"})
        t.Session().Manager().LoadTable(QLatin1String(table), {}, true);
    t.Settle();
    t.Session().ClearRecords();
  }
  void TearDown() override
  {
    TdlgBaseTransaction::UnregisterNonModalDialogs({QStringLiteral("TdlgFramesOrder")});
    gMode = sbmBoardFirst;
    gDefaultBoard = QStringLiteral("CETS");
  }
  TdlgFramesOrder* Open(const TKelParams& params)
  {
    EXPECT_TRUE(t.Window().ShowDialog(QStringLiteral("TdlgFramesOrder"), params, dmNew));
    auto* d = qobject_cast<TdlgFramesOrder*>(t.LastDialog(QStringLiteral("TdlgFramesOrder")));
    // The lookups' tables arrive after the dialog opened.
    t.Settle();
    t.Idle();
    return d;
  }
  bool OkAvailable(TdlgFramesOrder* d)
  {
    t.Idle();
    return d->OkButton()->isEnabled();
  }
  TScopedLayerOptions fOptions;  // first made, last gone
  TTestTerminal t{QStringLiteral("test-frames.xml")};
  bool fPreload = true;
};

class FramesLateTablesTest : public FramesTest
{
protected:
  FramesLateTablesTest() { fPreload = false; }
};

}  // namespace

// Guards: a dialog opened from a securities row fills every frame from the
// row and the terminal's default account, and each frame learns the board,
// security and side once, in the dialog's order.
TEST_F(FramesTest, OpensFilledFromRowAndProfile)
{
  TdlgFramesOrder* d = Open(FromRow(QStringLiteral("CETS"), QStringLiteral("USD000UTSTOM"), QStringLiteral("S")));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Sec->Board(), QStringLiteral("CETS"));
  EXPECT_EQ(d->Sec->SecCode(), QStringLiteral("USD000UTSTOM"));
  EXPECT_EQ(d->Side(), QStringLiteral("S"));
  EXPECT_EQ(d->BuySell()->currentIndex(), 1);
  EXPECT_EQ(d->Price->Editor()->text(), QStringLiteral("91.5"));
  EXPECT_TRUE(d->Price->QuotesText().contains(QStringLiteral("91.4975"))) << d->Price->QuotesText().toStdString();
  EXPECT_NEAR(d->Qty->LotSize(), 1000.0, 1e-9);
  EXPECT_EQ(d->MktLimit->Codes(), (QStringList{QStringLiteral("L"), QStringLiteral("M"), QStringLiteral("W")}));
  EXPECT_EQ(d->TrdAcc->Account(), QStringLiteral("MB0001TA2"));
  EXPECT_EQ(d->Firm->FirmID(), QStringLiteral("MB0001"));
  EXPECT_EQ(d->CurrentSecCode(), QStringLiteral("USD000UTSTOM"));
  EXPECT_EQ(d->Probe->Heard, (QStringList{QStringLiteral("Board:CETS"), QStringLiteral("Sec:USD000UTSTOM:16777219"),
                                          QStringLiteral("Side:S")}));
  // Swaps are filtered out, and so is the board without order entry.
  QStringList codes;
  for (int i = 0; i < d->Sec->lcSec()->count(); ++i)
    codes << d->Sec->lcSec()->itemText(i).section(QLatin1Char(' '), 0, 0);
  EXPECT_EQ(codes, (QStringList{QStringLiteral("EUR_RUB__TOM"), QStringLiteral("USD000UTSTOM")}));
  EXPECT_EQ(d->Sec->lcBoard()->count(), 2);
  SaveScreenshot(d, QStringLiteral("frames-order-dialog"));
  d->close();
}

// Guards: the user's board, security and side changes reach every frame:
// the lot size, the weighted-average choice and the quotes follow; the code
// survives a board change when the new board trades it.
TEST_F(FramesTest, FramesFollowBoardSecurityAndSide)
{
  TdlgFramesOrder* d = Open(FromRow(QStringLiteral("CETS"), QStringLiteral("USD000UTSTOM"), QStringLiteral("B")));
  ASSERT_NE(d, nullptr);
  d->Probe->Heard.clear();

  PickKey(d->Sec->lcBoard(), QStringLiteral("SPOT"));
  EXPECT_EQ(d->Sec->SecCode(), QStringLiteral("USD000UTSTOM"));
  EXPECT_NEAR(d->Qty->LotSize(), 1.0, 1e-9);
  EXPECT_EQ(d->MktLimit->Codes(), (QStringList{QStringLiteral("L"), QStringLiteral("M")}));
  EXPECT_EQ(d->Probe->Heard, (QStringList{QStringLiteral("Board:SPOT"), QStringLiteral("Sec:USD000UTSTOM:3")}));

  d->Probe->Heard.clear();
  PickKey(d->Sec->lcSec(), QStringLiteral("CNYRUB_TOM"));
  EXPECT_EQ(d->CurrentSecCode(), QStringLiteral("CNYRUB_TOM"));
  EXPECT_EQ(d->Probe->Heard, (QStringList{QStringLiteral("Board:SPOT"), QStringLiteral("Sec:CNYRUB_TOM:3")}));

  // Back on CETS the yuan is not traded: no security, and OK waits for one.
  d->Probe->Heard.clear();
  PickKey(d->Sec->lcBoard(), QStringLiteral("CETS"));
  EXPECT_EQ(d->Sec->SecCode(), QString());
  EXPECT_EQ(d->Probe->Heard, (QStringList{QStringLiteral("Board:CETS"), QStringLiteral("Sec::16777219")}));
  Type(d->Qty->Editor(), QStringLiteral("1"));
  EXPECT_FALSE(OkAvailable(d));

  d->Probe->Heard.clear();
  d->BuySell()->setCurrentIndex(1);
  EXPECT_EQ(d->Probe->Heard, (QStringList{QStringLiteral("Side:S")}));
  d->close();
}

// Guards: what OK sends is what the frames show: security, side, price,
// quantity with the hidden part, order type, remainder, split, entry type,
// account with its firm and the client code; nothing from an empty lifetime.
TEST_F(FramesTest, SaveGivesTheOrderParameters)
{
  TdlgFramesOrder* d = Open(FromRow(QStringLiteral("CETS"), QStringLiteral("USD000UTSTOM"), QStringLiteral("S")));
  ASSERT_NE(d, nullptr);
  Type(d->Qty->Editor(), QStringLiteral("3"));
  Type(d->Hidden->Editor(), QStringLiteral("2"));
  Pick(d->ImmCancel->Combo(), d->ImmCancel->Combo()->findData(QStringLiteral("W")));
  Type(d->TrdAcc->ClientCode(), QStringLiteral("C1"));
  EXPECT_EQ(d->Hidden->BalanceText(), QStringLiteral("Total: 5"));
  double value = 0;
  ASSERT_TRUE(d->Value->Value(value));
  EXPECT_NEAR(value, 91.5 * 3 * 1000, 1e-6);
  ASSERT_TRUE(OkAvailable(d));
  t.Prompts().Answer(mrYes);
  d->OkButton()->click();
  t.Settle();
  ASSERT_EQ(t.Session().Sent.size(), 1);
  const QVariantMap& p = t.Session().Sent[0].Params;
  const QVariantMap expected = {{"SECBOARD", "CETS"},     {"SECCODE", "USD000UTSTOM"},
                                {"BUYSELL", "S"},         {"PRICE", 91.5},
                                {"QUANTITY", 3},          {"HIDDEN", 2},
                                {"MKTLIMIT", "L"},        {"IMMCANCEL", "W"},
                                {"SPLITFLAG", "S"},       {"PRICEYIELDENTERTYPE", "P"},
                                {"ACCOUNT", "MB0001TA2"}, {"TRDACCFIRMID", "MB0001"},
                                {"CLIENTCODE", "C1"}};
  for (auto it = expected.begin(); it != expected.end(); ++it) {
    SCOPED_TRACE(it.key().toStdString());
    EXPECT_EQ(p.value(it.key()).toString(), it.value().toString());
  }
  EXPECT_FALSE(p.contains(QStringLiteral("LIFETIME")));
  EXPECT_FALSE(p.contains(QStringLiteral("BROKERREF")));
  ASSERT_EQ(t.Session().Done.size(), 1);
  EXPECT_TRUE(t.Session().Done[0].Success) << t.Session().Done[0].Text.toStdString();
}

// Guards the order's value against binary floating point: price x lots x lot size is counted in decimal, so the
// largest quantities show their exact figure, not the double's neighbour (1,259,999,999,999,987,200.00).
TEST_F(FramesTest, ValueIsCountedInDecimal)
{
  TdlgFramesOrder* d = Open(FromRow(QStringLiteral("CETS"), QStringLiteral("USD000UTSTOM"), QStringLiteral("B")));
  ASSERT_NE(d, nullptr);
  const struct
  {
    const char *price, *qty, *shown;
  } cases[] = {{"12.6", "99999999999999", "1,259,999,999,999,987,400.00"},
               {"91.5025", "3", "274,507.50"},
               {"0.1", "7", "700.00"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.qty);
    Type(d->Price->Editor(), QLatin1String(c.price));
    Type(d->Qty->Editor(), QLatin1String(c.qty));
    t.Idle();
    EXPECT_EQ(d->Value->Text(), QLatin1String(c.shown));
  }
  d->close();
}

// Guards: a market order has no price of its own and never rests: the price
// frame is switched off and is not sent, and "put in the queue" goes.
TEST_F(FramesTest, MarketOrderDropsPriceAndQueue)
{
  TdlgFramesOrder* d = Open(FromRow(QStringLiteral("CETS"), QStringLiteral("USD000UTSTOM"), QStringLiteral("B")));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->ImmCancel->Codes().first(), QStringLiteral(" "));
  Pick(d->MktLimit->Combo(), d->MktLimit->Combo()->findData(QStringLiteral("M")));
  t.Idle();
  EXPECT_FALSE(d->Price->isEnabled());
  EXPECT_EQ(d->ImmCancel->Codes(), (QStringList{QStringLiteral("W"), QStringLiteral("X")}));
  Type(d->Qty->Editor(), QStringLiteral("1"));
  TKelParams p;
  d->GatherParams(p);
  EXPECT_FALSE(p.Exists(QStringLiteral("PRICE")));
  EXPECT_EQ(p.AsString(QStringLiteral("MKTLIMIT")), QStringLiteral("M"));
  d->close();
}

// Guards: bad input keeps OK unavailable with no word of why, sends nothing
// even when OK is forced, loses what the user typed, or leaves its message
// standing once the input is corrected.
TEST_F(FramesTest, BadInputIsNamedAtItsFieldAndKeepsTheTypedText)
{
  struct TCase
  {
    const char* name;
    QString code;
    QString qty;
    QString price;
    const char* refusedBy;  // the frame that names the fault
    const char* says;
  } cases[] = {
      {"no such security", QStringLiteral("NOSUCH"), QStringLiteral("5"), QStringLiteral("91.5"), "Sec", "NOSUCH"},
      {"quantity zero", QStringLiteral("USD000UTSTOM"), QStringLiteral("0"), QStringLiteral("91.5"), "Qty", "Lots"},
      {"quantity negative", QStringLiteral("USD000UTSTOM"), QStringLiteral("-3"), QStringLiteral("91.5"), "Qty",
       "Lots"},
      {"quantity letters", QStringLiteral("USD000UTSTOM"), QStringLiteral("xyz"), QStringLiteral("91.5"), "Qty",
       "Lots"},
      {"price off the step", QStringLiteral("USD000UTSTOM"), QStringLiteral("5"), QStringLiteral("91.501"), "Price",
       "multiple"},
      {"price not a number", QStringLiteral("USD000UTSTOM"), QStringLiteral("5"), QStringLiteral("abc"), "Price",
       "Price"},
  };
  // The same dialog with good input is accepted: the faults above are what blocks.
  {
    TdlgFramesOrder* d = Open(FromRow(QStringLiteral("CETS"), QStringLiteral("USD000UTSTOM"), QStringLiteral("B")));
    ASSERT_NE(d, nullptr);
    Type(d->Qty->Editor(), QStringLiteral("5"));
    Type(d->Price->Editor(), QStringLiteral("91.5025"));
    EXPECT_TRUE(OkAvailable(d));
    d->close();
  }
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    t.Session().ClearRecords();
    TdlgFramesOrder* d = Open(FromRow(QStringLiteral("CETS"), c.code, QStringLiteral("B")));
    ASSERT_NE(d, nullptr);
    Type(d->Qty->Editor(), c.qty);
    Type(d->Price->Editor(), c.price);
    EXPECT_FALSE(OkAvailable(d));
    const std::pair<const char*, TfrmBaseTransElem*> frames[] = {{"Sec", d->Sec}, {"Qty", d->Qty}, {"Price", d->Price}};
    for (const auto& [name, frame] : frames) {
      SCOPED_TRACE(name);
      const QString shown = frame->RefusalShown();
      if (QLatin1String(name) == QLatin1String(c.refusedBy)) {
        EXPECT_TRUE(shown.contains(QLatin1String(c.says))) << shown.toStdString();
      } else {
        EXPECT_EQ(shown, "");
      }
    }
    d->accept();
    t.Settle();
    EXPECT_EQ(t.Session().Sent.size(), 0);
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->Qty->Editor()->text(), c.qty);
    EXPECT_EQ(d->Price->Editor()->text(), c.price);
    // Corrected, the message goes and OK comes back.
    if (QLatin1String(c.refusedBy) == QLatin1String("Sec"))
      d->Sec->lcSec()->SetKeyValue(QStringLiteral("USD000UTSTOM"));
    Type(d->Qty->Editor(), QStringLiteral("5"));
    Type(d->Price->Editor(), QStringLiteral("91.5025"));
    EXPECT_TRUE(OkAvailable(d));
    for (const auto& [name, frame] : frames)
      EXPECT_EQ(frame->RefusalShown(), "") << name;
    d->close();
  }
}

// Guards against a numeric field that cuts, joins or reads past what it can hold ("1e30" taken as 1e30 or as
// 130, twenty nines cut or sent): typed or pasted, the text stays whole, the field names the reason, OK stays
// unavailable, and the field's hint gives its range.
TEST_F(FramesTest, NumberAFieldCannotHoldIsRefusedWhole)
{
  TdlgFramesOrder* d = Open(FromRow(QStringLiteral("CETS"), QStringLiteral("USD000UTSTOM"), QStringLiteral("B")));
  ASSERT_NE(d, nullptr);
  const auto good = [&] {
    Type(d->Qty->Editor(), QStringLiteral("5"));
    Type(d->Price->Editor(), QStringLiteral("91.5"));
    Type(d->Hidden->Editor(), QString());
    Type(d->LifeTime->Editor(), QString());
  };
  good();
  ASSERT_TRUE(OkAvailable(d));
  const struct
  {
    const char* Name;
    TfrmBaseTransElem* Frame;
    QLineEdit* Edit;
    const char* Range;
  } fields[] = {
      {"Lots", d->Qty, d->Qty->Editor(), "From 1 to 999,999,999,999,999,999"},
      {"Price", d->Price, d->Price->Editor(), "From 0 to 999,999,999,999"},
      {"Hidden lots", d->Hidden, d->Hidden->Editor(), "From 0 to 999,999,999,999,999,999"},
      {"Lifetime, s", d->LifeTime, d->LifeTime->Editor(), "From 0 to 86,400"},
  };
  const QString nines = QString(20, QLatin1Char('9'));
  for (const auto& f : fields) {
    SCOPED_TRACE(f.Name);
    EXPECT_EQ(f.Edit->toolTip(), QLatin1String(f.Range));
    for (const QString& text : {QStringLiteral("1e30"), QStringLiteral("-1"), nines}) {
      SCOPED_TRACE(text.toStdString());
      for (const bool pasted : {false, true}) {
        good();
        if (pasted) {
          f.Edit->setFocus();
          f.Edit->selectAll();
          f.Edit->insert(text);
        } else {
          Type(f.Edit, text);
        }
        EXPECT_EQ(f.Edit->text(), text);
        EXPECT_FALSE(OkAvailable(d));
        EXPECT_TRUE(f.Frame->RefusalShown().startsWith(QLatin1String(f.Name))) << f.Frame->RefusalShown().toStdString();
        if (text == QLatin1String("1e30") && !pasted && f.Frame == d->Price)
          SaveScreenshot(d, QStringLiteral("order-price-refuses-1e30"));
      }
    }
  }
  good();
  EXPECT_TRUE(OkAvailable(d));
  d->close();
}

// Guards against a click meant for one field landing in another: a refusal
// shows in the line kept under the fields, and no field moves when it comes
// or goes.
TEST_F(FramesTest, RefusalMovesNoField)
{
  TdlgFramesOrder* d = Open(FromRow(QStringLiteral("CETS"), QStringLiteral("USD000UTSTOM"), QStringLiteral("B")));
  ASSERT_NE(d, nullptr);
  Type(d->Qty->Editor(), QStringLiteral("5"));
  Type(d->Price->Editor(), QStringLiteral("91.5"));
  ASSERT_TRUE(OkAvailable(d));
  const std::pair<const char*, QWidget*> fields[] = {
      {"Sec", d->Sec}, {"Qty", d->Qty->Editor()}, {"Price", d->Price->Editor()}, {"OK", d->OkButton()}};
  std::vector<QRect> at;
  for (const auto& [name, w] : fields)
    at.push_back(QRect(w->mapTo(d, QPoint()), w->size()));
  for (const char* price : {"abc", "91.501", "91.5"}) {
    SCOPED_TRACE(price);
    Type(d->Price->Editor(), QString::fromLatin1(price));
    t.Idle();
    EXPECT_EQ(d->Price->RefusalShown().isEmpty(), QLatin1String(price) == QLatin1String("91.5"));
    for (std::size_t i = 0; i < std::size(fields); ++i)
      EXPECT_EQ(QRect(fields[i].second->mapTo(d, QPoint()), fields[i].second->size()), at[i]) << fields[i].first;
  }
  d->close();
}

// Guards against an empty limit price reaching the confirmation (and the
// market): OK names the missing price at its field and asks nothing.
TEST_F(FramesTest, EmptyLimitPriceIsRefusedBeforeTheConfirmation)
{
  TKelParams p = FromRow(QStringLiteral("CETS"), QStringLiteral("USD000UTSTOM"), QStringLiteral("B"));
  p.Delete(QStringLiteral("PRICE"));
  TdlgFramesOrder* d = Open(p);
  ASSERT_NE(d, nullptr);
  Type(d->Qty->Editor(), QStringLiteral("5"));
  ASSERT_EQ(d->MktLimit->Code(), QStringLiteral("L"));
  EXPECT_EQ(d->Price->RefusalShown(), "") << "named before the user asked for anything";
  ASSERT_TRUE(OkAvailable(d));
  t.Prompts().Clear();
  t.Prompts().Answer(mrYes);
  d->OkButton()->click();
  t.Settle();
  EXPECT_EQ(t.Prompts().Prompts().size(), 0);
  EXPECT_EQ(t.Session().Sent.size(), 0);
  EXPECT_TRUE(d->Price->RefusalShown().contains(QLatin1String("price"))) << d->Price->RefusalShown().toStdString();
  EXPECT_FALSE(OkAvailable(d));
  Type(d->Price->Editor(), QStringLiteral("91.5"));
  EXPECT_EQ(d->Price->RefusalShown(), "");
  EXPECT_TRUE(OkAvailable(d));
  // A market order has no price of its own: nothing to refuse.
  Type(d->Price->Editor(), QString());
  d->MktLimit->SetCode(QStringLiteral("M"));
  EXPECT_TRUE(OkAvailable(d));
  EXPECT_EQ(d->Price->RefusalShown(), "");
  d->close();
}

// Guards: the quick buttons put whole lots into the quantity, and the total
// with the hidden part follows the quantity.
TEST_F(FramesTest, QuickButtonsFillTheQuantity)
{
  TdlgFramesOrder* d = Open(FromRow(QStringLiteral("CETS"), QStringLiteral("USD000UTSTOM"), QStringLiteral("B")));
  ASSERT_NE(d, nullptr);
  Type(d->Hidden->Editor(), QStringLiteral("2"));
  d->Qty->QuickButton(2)->click();
  EXPECT_EQ(d->Qty->Value(), TfrmTransElemQtyA::kQuickLots[2]);
  EXPECT_EQ(d->Hidden->BalanceText(), QStringLiteral("Total: %1").arg(TfrmTransElemQtyA::kQuickLots[2] + 2));
  d->close();
}

// Guards: choosing the security first assigns the only board that trades
// it; a code on two boards waits for the user's board.
TEST_F(FramesTest, SecurityFirstModeAssignsTheBoard)
{
  gMode = sbmSecurityFirst;
  TKelParams p;
  p.Put(QStringLiteral("SECCODE"), QStringLiteral("CNYRUB_TOM"));
  TdlgFramesOrder* d = Open(p);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Sec->Board(), QStringLiteral("SPOT"));
  EXPECT_EQ(d->CurrentBoardId(), QStringLiteral("SPOT"));
  PickKey(d->Sec->lcSec(), QStringLiteral("USD000UTSTOM"));
  EXPECT_EQ(d->Sec->Board(), QStringLiteral("SPOT"));  // the chosen board trades it too
  d->close();

  // A code on two boards takes the default board; without one it waits for the user's.
  p.Put(QStringLiteral("SECCODE"), QStringLiteral("USD000UTSTOM"));
  d = Open(p);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Sec->Board(), QStringLiteral("CETS"));
  d->close();
  gDefaultBoard.clear();
  d = Open(p);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Sec->Board(), QString());
  EXPECT_FALSE(d->Sec->InputAccepted());
  PickKey(d->Sec->lcBoard(), QStringLiteral("CETS"));
  EXPECT_TRUE(d->Sec->SecurityRecord().IsValid());
  d->close();
}

// Guards: tables the session loads only after the dialog opened still fill
// the lookups with what the parameters asked for, and the frames hear of it.
TEST_F(FramesLateTablesTest, LookupsTakeTheAskedRowsWhenTheyArrive)
{
  EXPECT_TRUE(t.Window().ShowDialog(QStringLiteral("TdlgFramesOrder"),
                                    FromRow(QStringLiteral("SPOT"), QStringLiteral("CNYRUB_TOM"), QStringLiteral("B")),
                                    dmNew));
  auto* d = qobject_cast<TdlgFramesOrder*>(t.LastDialog(QStringLiteral("TdlgFramesOrder")));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Sec->SecCode(), QString());  // nothing loaded yet
  t.Settle();
  EXPECT_EQ(d->Sec->Board(), QStringLiteral("SPOT"));
  EXPECT_EQ(d->Sec->SecCode(), QStringLiteral("CNYRUB_TOM"));
  EXPECT_EQ(d->TrdAcc->Account(), QStringLiteral("MB0001TA2"));
  ASSERT_FALSE(d->Probe->Heard.isEmpty());
  EXPECT_EQ(d->Probe->Heard.last(), QStringLiteral("Sec:CNYRUB_TOM:3"));
  EXPECT_NEAR(d->Qty->LotSize(), 1.0, 1e-9);
  d->close();
}

// Guards: a swap dialog offers swaps only; the settle code starts at the
// security's own, the settlement line follows the chosen code, the legs
// follow the side, and a custom base price and a negative yield are sent.
TEST_F(FramesTest, SwapFramesFollowSettleCodeAndSide)
{
  if (!TClassRegistry::Instance().IsRegistered(QStringLiteral("TdlgFramesSwap")))
    RegisterClass<TdlgFramesSwap>();
  TdlgBaseTransaction::RegisterNonModalDialogs({QStringLiteral("TdlgFramesSwap")});
  ASSERT_TRUE(t.Window().ShowDialog(
      QStringLiteral("TdlgFramesSwap"),
      FromRow(QStringLiteral("CETS"), QStringLiteral("USD000TODTOM"), QStringLiteral("B")), dmNew));
  auto* d = qobject_cast<TdlgFramesSwap*>(t.LastDialog(QStringLiteral("TdlgFramesSwap")));
  TdlgBaseTransaction::UnregisterNonModalDialogs({QStringLiteral("TdlgFramesSwap")});
  ASSERT_NE(d, nullptr);
  t.Settle();
  EXPECT_EQ(d->Sec->lcSec()->count(), 1);
  EXPECT_EQ(d->Sec->SecCode(), QStringLiteral("USD000TODTOM"));
  EXPECT_EQ(d->Legs->LegsText(), QStringLiteral("Sell 15.03, buy 18.03"));
  d->BuySell()->setCurrentIndex(1);
  EXPECT_EQ(d->Legs->LegsText(), QStringLiteral("Buy 15.03, sell 18.03"));
  // The swap's own code is no row of the market's list; the user picks one.
  EXPECT_FALSE(d->Settle->InputAccepted());
  PickKey(d->Settle->lcSettleCode(), QStringLiteral("TOM"));
  EXPECT_EQ(d->Info->Text(), QStringLiteral("Settlement: TOM, 18.03.2024"));
  PickKey(d->Settle->lcSettleCode(), QStringLiteral("TOD"));
  EXPECT_EQ(d->Info->Text(), QStringLiteral("Settlement: TOD, 15.03.2024"));
  d->Info->SetReplaceSettleCodeWithSecurityName(true);
  EXPECT_EQ(d->Info->Text(), QStringLiteral("Settlement: USDRUB_TDTM, 15.03.2024"));
  d->Legs->CustomBox()->click();
  Type(d->Legs->BasePriceEdit(), QStringLiteral("91.25"));
  Type(d->Yield->Editor(), QStringLiteral("-0.5"));
  EXPECT_TRUE(d->Yield->InputAccepted());
  TKelParams p;
  d->GatherParams(p);
  EXPECT_EQ(p.AsString(QStringLiteral("SETTLECODE")), QStringLiteral("TOD"));
  EXPECT_NEAR(p.Get(QStringLiteral("BASEPRICE")).toDouble(), 91.25, 1e-9);
  EXPECT_NEAR(p.Get(QStringLiteral("YIELD")).toDouble(), -0.5, 1e-9);
  EXPECT_EQ(p.AsString(QStringLiteral("BUYSELL")), QStringLiteral("S"));
  d->close();
}

// Guards the legs' base price: where it is not editable the frame offers no
// base price of its own and sends none, not even one the opening parameters
// carry; where it is, the one given is shown and sent.
TEST_F(FramesTest, BasePriceOfItsOwnOnlyWhereEditable)
{
  if (!TClassRegistry::Instance().IsRegistered(QStringLiteral("TdlgFramesSwap")))
    RegisterClass<TdlgFramesSwap>();
  TdlgBaseTransaction::RegisterNonModalDialogs({QStringLiteral("TdlgFramesSwap")});
  for (const bool editable : {false, true}) {
    SCOPED_TRACE(editable ? "editable" : "fixed");
    TdlgFramesSwap::BasePriceEditable = editable;
    TKelParams row = FromRow(QStringLiteral("CETS"), QStringLiteral("USD000TODTOM"), QStringLiteral("B"));
    row.Put(QStringLiteral("BASEPRICE"), 90.5);
    ASSERT_TRUE(t.Window().ShowDialog(QStringLiteral("TdlgFramesSwap"), row, dmNew));
    auto* d = qobject_cast<TdlgFramesSwap*>(t.LastDialog(QStringLiteral("TdlgFramesSwap")));
    ASSERT_NE(d, nullptr);
    t.Settle();
    EXPECT_EQ(d->Legs->CustomBox()->isVisibleTo(d->Legs), editable);
    EXPECT_EQ(d->Legs->BasePriceEdit()->isEnabled(), editable);
    EXPECT_TRUE(d->Legs->InputAccepted());
    TKelParams p;
    d->Legs->GatherParams(p);
    EXPECT_EQ(p.Exists(QStringLiteral("BASEPRICE")), editable);
    if (editable) {
      EXPECT_NEAR(p.Get(QStringLiteral("BASEPRICE")).toDouble(), 90.5, 1e-9);
    }
    d->close();
  }
  TdlgFramesSwap::BasePriceEditable = true;
  TdlgBaseTransaction::UnregisterNonModalDialogs({QStringLiteral("TdlgFramesSwap")});
}

// Guards: the default account takes the terminal's answer, else the firm's
// only account; an account that is no row of TRDACC is not valid.
TEST_F(FramesTest, DefaultAccountOfAFirm)
{
  TDefaultAccount a(nullptr, &t.Session().Manager());
  t.Settle();
  a.SetFirmID(QStringLiteral("MB0001"));
  EXPECT_EQ(a.Account(), QStringLiteral("MB0001TA2"));
  EXPECT_TRUE(a.IsValid());
  fOptions.Change([](TLayerOptions& o) {
    o.OnGetDefaultAccount = [](const QString&, const QString&, QString& account) {
      account = QStringLiteral("NOSUCH");
    };
  });
  a.Update();
  EXPECT_FALSE(a.IsValid());
  // Without an answer a firm with two accounts has no default.
  fOptions.Change([](TLayerOptions& o) { o.OnGetDefaultAccount = {}; });
  a.Update();
  EXPECT_EQ(a.Account(), QString());
  EXPECT_FALSE(a.IsValid());
}

// Guards: the two preparations of the order actions: a blank client code is
// dropped, and a trader withdraws only their own orders.
TEST_F(FramesTest, ParameterPreparations)
{
  struct TCase
  {
    const char* name;
    QVariant client;
    bool kept;
    QString expected;
  } cases[] = {
      {"padded", QStringLiteral(" C1 "), true, QStringLiteral("C1")},
      {"blank", QStringLiteral("  "), false, QString()},
      {"null", QVariant(QMetaType(QMetaType::QString)), false, QString()},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TKelParams p;
    p.Put(QStringLiteral("CLIENTCODE"), c.client);
    PrepareClientCode(p);
    EXPECT_EQ(p.Exists(QStringLiteral("CLIENTCODE")), c.kept);
    EXPECT_EQ(p.AsString(QStringLiteral("CLIENTCODE")), c.expected);
  }
  TKelParams w;
  w.Put(QStringLiteral("TRADERID"), QStringLiteral("T2"));
  PrepareTraderWithdrawParams(w, QStringLiteral("TRADERID"));
  EXPECT_EQ(w.AsString(QStringLiteral("TRADERID")), QStringLiteral("T1A"));
}

// Guards: the lookup keeps its key while the view changes around it, tells
// when the chosen row goes, and offers nothing once released.
TEST(LookupCombo, FollowsItsView)
{
  TKelStore store(QStringLiteral("LOOKUP"));
  TKelTable* t = store.CreateTable(QStringLiteral("T"), {{QStringLiteral("ID")}, {QStringLiteral("NAME")}},
                                   {QStringLiteral("ID")});
  t->ApplyRow({QStringLiteral("B"), QStringLiteral("Bee")});
  t->ApplyRow({QStringLiteral("A"), QStringLiteral("Ay")});
  TKelLookupCombo c;
  c.SetKeyField(QStringLiteral("ID"));
  c.SetListFields(QStringLiteral("ID;NAME"));
  c.SetListSource(new TKelView(t, QStringLiteral("ID")), true);
  QSignalSpy changed(&c, &TKelLookupCombo::KeyChanged);
  EXPECT_EQ(c.count(), 2);
  EXPECT_EQ(c.itemText(0), QStringLiteral("A - Ay"));
  EXPECT_FALSE(c.SetKeyValue(QStringLiteral("Z")));
  EXPECT_EQ(changed.count(), 0);
  EXPECT_TRUE(c.SetKeyValue(QStringLiteral("B")));
  EXPECT_EQ(changed.count(), 1);
  t->ApplyRow({QStringLiteral("0"), QStringLiteral("Zero")});  // sorts first
  EXPECT_EQ(c.KeyValue().toString(), QStringLiteral("B"));
  EXPECT_EQ(c.currentText(), QStringLiteral("B - Bee"));
  EXPECT_EQ(changed.count(), 1);
  t->ApplyDelete({QStringLiteral("B")});
  EXPECT_FALSE(c.HasCurrent());
  EXPECT_EQ(changed.count(), 2);
  FreeKelLookup(&c);
  EXPECT_EQ(c.count(), 0);
  EXPECT_EQ(c.ListSource(), nullptr);
}

// Guards: the buy/sell renderer shows only the two exact codes as sides
// (with their hints), anything else as it stands; the registry finds it by
// name without regard to case and forgets it.
TEST(BuySellRenderer, TextsHintsAndRegistry)
{
  TKelStore store(QStringLiteral("RENDER"));
  TKelTable* t = store.CreateTable(QStringLiteral("T"), {{QStringLiteral("ID")}, {QStringLiteral("BUYSELL")}},
                                   {QStringLiteral("ID")});
  struct TCase
  {
    const char* name;
    QString code;
    QString text;
    TColor color;
    QString hint;
  } cases[] = {
      {"buy", QStringLiteral("B"), QStringLiteral("Buy"), clGreen, QStringLiteral("Buy order")},
      {"sell", QStringLiteral("S"), QStringLiteral("Sell"), clMaroon, QStringLiteral("Sell order")},
      {"padded", QStringLiteral(" B"), QStringLiteral(" B"), clDefault, QString()},
      {"other", QStringLiteral("X"), QStringLiteral("X"), clDefault, QString()},
  };
  TBuySellRenderer r;
  int id = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const quint32 row = t->ApplyRow({QString::number(++id), c.code});
    EXPECT_EQ(r.Text(c.code), c.text);
    EXPECT_EQ(r.Color(c.code), c.color);
    EXPECT_EQ(r.GetHint(t->Column(1), t->Record(row)), c.hint);
  }
  RegisterKelInterface(QStringLiteral("SwapOperation"), std::make_shared<TBuySellRenderer>());
  ASSERT_NE(FindKelInterface(QStringLiteral("SWAPOPERATION")), nullptr);
  EXPECT_EQ(FindKelInterface(QStringLiteral("swapoperation"))->Text(QStringLiteral("S")), QStringLiteral("Sell"));
  UnregisterKelInterface(QStringLiteral("SwapOperation"));
  EXPECT_EQ(FindKelInterface(QStringLiteral("SwapOperation")), nullptr);
}

#include "tst_frames.moc"
