#include <gtest/gtest.h>

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QTabBar>
#include <QWidget>

#include "krActions.h"
#include "krTestPrint.h"
#include "krTranslateConst.h"
#include "krTranslator.h"
#include "qwNumberEdit.h"

namespace {

const char* kRussian = "\xEF\xBB\xBF"
                       "[Variables]\r\n"
                       "curr_sname = руб.\r\n"
                       "bankacc=расчетн\r\n"
                       "; a comment\r\n"
                       "**************\r\n"
                       "[Consts]\r\n"
                       "ConfirmOrderSWAP = заявку SWAP в ${CURR_SNAME}\r\n"
                       "Quoted = ' padded '\r\n"
                       "Lines = first\\r\\nsecond\r\n"
                       "-=-=-=-\r\n"
                       "[Main]\r\n"
                       "OrderPacket.Caption = Ввести пакет...\r\n"
                       "BankAcc.Caption = ${Bankacc}ые счета\r\n"
                       "Orders.Colors.Own.Caption = Свои\r\n"
                       "Unknown.Caption = nobody\r\n";

const char* kRussianLater = "[Main]\r\nOrderPacket.Caption=Пакет\r\n";
const char* kEnglish = "[Variables]\ncurr_sname=rub.\nbankacc=bank\n";

struct TTranslatorFixture : ::testing::Test
{
  void SetUp() override
  {
    RegisterConst("ConfirmOrderSWAP", "SWAP order");
    Translator().AddResource("Russian", kRussian, "RUSSIAN");
    Translator().AddResource("English", kEnglish, "ENGLISH");
  }
  void TearDown() override { Translator().Clear(); }
};

}  // namespace

// Guards: sections keyed wrongly from class names.
TEST(Translator, StripPrefix)
{
  struct Case
  {
    const char* cls;
    const char* section;
  };
  const Case cases[] = {{"TdlgTransReport", "TransReport"},
                        {"TmdlReports", "Reports"},
                        {"TfmMain", "Main"},
                        {"TfrmTransElemQtyC", "TransElemQtyC"},
                        {"TKelParams", "KelParams"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cls);
    EXPECT_EQ(StripPrefix(c.cls), QString::fromUtf8(c.section));
  }
}

// Guards: variables not expanded (case of names; a capital starts the value
// with one), quotes and escapes, the chosen language not deciding.
TEST_F(TTranslatorFixture, VariablesSectionsAndLanguage)
{
  Translator().SetLanguage("Russian");
  EXPECT_EQ(Translator().Expand("${Bankacc} / ${bankacc} / ${curr_sname} / ${nope}"),
            QString::fromUtf8("Расчетн / расчетн / руб. / ${nope}"));
  EXPECT_EQ(Translator().Text("consts", "quoted"), " padded ");
  EXPECT_EQ(Translator().Text("Consts", "Lines"), "first\r\nsecond");
  EXPECT_EQ(Translator().Text("Main", "Missing", "dflt"), "dflt");
  Translator().SetLanguage("English");
  EXPECT_EQ(Translator().Expand("${BANKACC} Accounts"), "bank Accounts");
  EXPECT_EQ(Translator().Expand("Firm ${bankacc} accounts"), "Firm bank accounts");
  EXPECT_FALSE(Translator().HasText("Main", "OrderPacket.Caption"));
}

// Guards the trading system's texts in the user's language: a text matched only in part, parts put back in the
// wrong order or untranslated where they are texts of their own, a text no key names changed, English touched.
TEST_F(TTranslatorFixture, SystemMessagesByPattern)
{
  Translator().AddResource("Russian",
                           "[SystemMessages]\r\n"
                           "Invalid user id or password = Неверный пароль\r\n"
                           "The password must be changed = Пароль нужно сменить\r\n"
                           "%s: user %s must change it = %s: пользователь %s\r\n"
                           "User %s may not log in from %s = С адреса %s входа для %s нет\r\n"
                           "%s = всё\r\n",
                           "RUSSIAN_MESSAGES");
  Translator().SetLanguage("Russian");
  struct Case
  {
    const char* text;
    const char* shown;
  };
  const Case cases[] = {
      {"Invalid user id or password", "Неверный пароль"},
      {"invalid user id or password", "Неверный пароль"},
      {"Invalid user id or password!", "Invalid user id or password!"},
      {"The password must be changed: user T1 must change it", "Пароль нужно сменить: пользователь T1"},
      {"User T1 may not log in from 10.0.0.1", "С адреса T1 входа для 10.0.0.1 нет"},
      {"Something else", "Something else"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Translator().Message("SystemMessages", QString::fromUtf8(c.text)), QString::fromUtf8(c.shown));
  }
  EXPECT_EQ(Translator().Message("NoSuchSection", "Invalid user id or password"), "Invalid user id or password");
  Translator().SetLanguage("English");
  EXPECT_EQ(Translator().Message("SystemMessages", "Invalid user id or password"), "Invalid user id or password");
}

// Guards: constants not overridden, or overrides surviving a change of language.
TEST_F(TTranslatorFixture, ConstantOverrides)
{
  EXPECT_EQ(TranslateConst("ConfirmOrderSWAP"), "SWAP order");
  Translator().SetLanguage("Russian");
  EXPECT_EQ(TranslateConst("ConfirmOrderSWAP"), QString::fromUtf8("заявку SWAP в руб."));
  Translator().SetLanguage("English");
  EXPECT_EQ(TranslateConst("ConfirmOrderSWAP"), "SWAP order");
}

// Guards: the number edit's range hint and refusals (made with tr() below this layer) left in English when
// another language is chosen.
TEST_F(TTranslatorFixture, NumberEditTextsFollowTheLanguage)
{
  Translator().AddResource("Russian", "[Consts]\r\nNumberEditRange = От %1 до %2\r\n"
                                      "NumberEditWhole = Только целые числа\r\n");
  TVexalNumberEdit edit;
  edit.SetFormat(nefInteger);
  edit.SetRange(TFixed(0), TFixed(100));
  edit.setText(QStringLiteral("1.5"));
  Translator().SetLanguage("Russian");
  EXPECT_EQ(edit.RangeText(), "От 0 до 100");
  EXPECT_EQ(edit.Problem(), "Только целые числа");
  Translator().SetLanguage("English");
  EXPECT_EQ(edit.RangeText(), "From 0 to 100");
  EXPECT_EQ(edit.Problem(), "Whole numbers only");
}

// Guards: captions of a form not replaced by section and key, or the later resource not winning.
TEST_F(TTranslatorFixture, ComponentCaptions)
{
  Translator().AddResource("Russian", kRussianLater, "RUSSIAN_LATER");
  Translator().SetLanguage("Russian");
  QObject form;
  auto* packet = new TKelSimpleAction(&form);
  packet->setObjectName("OrderPacket");
  packet->SetCaption("Enter Packet...");
  auto* bank = new TKelBrowseAction(&form);
  bank->setObjectName("BankAcc");
  auto* orders = new TKelBrowseAction(&form);
  orders->setObjectName("Orders");
  orders->Colors().Add({"Own", "Own orders"});
  EXPECT_EQ(Translator().TranslateComponents(&form, StripPrefix("TfmMain")), 3);
  EXPECT_EQ(packet->text(), QString::fromUtf8("Пакет"));
  EXPECT_EQ(bank->text(), QString::fromUtf8("Расчетные счета"));
  EXPECT_EQ(orders->Colors().Item(0)->Caption, QString::fromUtf8("Свои"));
}

// Guards captions a form row made without a name: "Field.Label" is the text of the label whose buddy the field is,
// the other rows' labels untouched.
TEST_F(TTranslatorFixture, FormRowLabelsByTheirField)
{
  Translator().AddResource("Russian", "[Form]\r\nedAsset.Label = Актив:\r\n");
  Translator().SetLanguage("Russian");
  QWidget form;
  auto* rows = new QFormLayout(&form);
  auto* asset = new QLineEdit(&form);
  asset->setObjectName("edAsset");
  auto* other = new QLineEdit(&form);
  other->setObjectName("edOther");
  rows->addRow("Asset:", asset);
  rows->addRow("Other:", other);
  EXPECT_EQ(Translator().TranslateComponents(&form, "Form"), 1);
  EXPECT_EQ(qobject_cast<QLabel*>(rows->labelForField(asset))->text(), QString::fromUtf8("Актив:"));
  EXPECT_EQ(qobject_cast<QLabel*>(rows->labelForField(other))->text(), QStringLiteral("Other:"));
}

namespace {

// An input element as the frames make it: a published caption shown by its unnamed-in-resources label.
class TTestElement : public QWidget
{
  Q_OBJECT
  Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
public:
  explicit TTestElement(QWidget* parent) : QWidget(parent), Label(new QLabel(this)) {}
  QString Caption() const { return Label->text(); }
  void SetCaption(const QString& c) { Label->setText(c); }
  QLabel* Label;
};

}  // namespace

// Guards the key forms the resources hold beside "Name.Caption": an element's caption ("frmBoard.Text.Caption"),
// a part of an element ("frmPrice.Price.Caption"), list items and tabs split at line ends, a placeholder
// ("SecCode.TextHint"), and names written in another case ("Brokerref" for BrokerRef).
TEST_F(TTranslatorFixture, ElementPartsItemsTabsAndPlaceholders)
{
  Translator().AddResource("Russian", "[Dlg]\r\n"
                                      "frmBoard.Text.Caption = Режим:\r\n"
                                      "frmPrice.Price.Caption = Цена-лимит:\r\n"
                                      "cbShiftType.Items.Strings = Процент\\r\\nДенежное значение\r\n"
                                      "IntervalType.Items.Strings = Количество заявок\\r\\nВремя между заявками\r\n"
                                      "BuySell.Tabs.Strings = Продажа/Покупка\\r\\nПокупка/Продажа\r\n"
                                      "SecCode.TextHint = Инструмент\r\n"
                                      "Brokerref.TextHint = Примечание\r\n"
                                      "Brokerref.Hint = Примечание к заявке\r\n");
  Translator().SetLanguage("Russian");
  QWidget form;
  auto* board = new TTestElement(&form);
  board->setObjectName("frmBoard");
  board->SetCaption("Board:");
  auto* price = new QWidget(&form);
  price->setObjectName("frmPrice");
  auto* priceLabel = new QLabel("Price limit:", price);
  priceLabel->setObjectName("Price");
  auto* shift = new QComboBox(&form);
  shift->setObjectName("cbShiftType");
  shift->addItems({"Percent", "Money value"});
  auto* interval = new QWidget(&form);
  interval->setObjectName("IntervalType");
  auto* byCount = new QRadioButton("Number of orders", interval);
  auto* byTime = new QRadioButton("Time between orders", interval);
  auto* tabs = new QTabBar(&form);
  tabs->setObjectName("BuySell");
  tabs->addTab("Sell/Buy");
  tabs->addTab("Buy/Sell");
  auto* sec = new QComboBox(&form);
  sec->setObjectName("SecCode");
  sec->setEditable(true);
  auto* ref = new QLineEdit(&form);
  ref->setObjectName("BrokerRef");
  EXPECT_EQ(Translator().TranslateComponents(&form, "Dlg"), 8);
  EXPECT_EQ(board->Caption(), QString::fromUtf8("Режим:"));
  EXPECT_EQ(priceLabel->text(), QString::fromUtf8("Цена-лимит:"));
  EXPECT_EQ(shift->itemText(0), QString::fromUtf8("Процент"));
  EXPECT_EQ(shift->itemText(1), QString::fromUtf8("Денежное значение"));
  EXPECT_EQ(byCount->text(), QString::fromUtf8("Количество заявок"));
  EXPECT_EQ(byTime->text(), QString::fromUtf8("Время между заявками"));
  EXPECT_EQ(tabs->tabText(0), QString::fromUtf8("Продажа/Покупка"));
  EXPECT_EQ(tabs->tabText(1), QString::fromUtf8("Покупка/Продажа"));
  EXPECT_EQ(sec->lineEdit()->placeholderText(), QString::fromUtf8("Инструмент"));
  EXPECT_EQ(ref->placeholderText(), QString::fromUtf8("Примечание"));
  EXPECT_EQ(ref->toolTip(), QString::fromUtf8("Примечание к заявке"));
}

// Guards the grid header rule: the browse window's own section first, then
// the shared column texts, then the configured caption, then the bare name;
// each in the chosen language.
TEST_F(TTranslatorFixture, ColumnCaptionOrder)
{
  Translator().AddResource("Russian", "[Orders.Columns]\r\nPRICE = Цена\r\nBuySell.Text = П/П\r\n"
                                      "[Columns]\r\nPRICE = цена (общая)\r\nQUANTITY = Количество\r\n");
  Translator().SetLanguage("Russian");
  struct TCase
  {
    const char* code;
    const char* field;
    const char* configured;
    const char* expected;
  };
  const TCase cases[] = {
      {"Orders", "PRICE", "Price", "Цена"},         {"Orders", "BUYSELL.TEXT", "", "П/П"},  // keys without case
      {"Trades", "PRICE", "Price", "цена (общая)"}, {"Orders", "QUANTITY", "Qty", "Количество"},
      {"Orders", "VALUE", "Value", "Value"},        {"Orders", "ORDERNO", "", "ORDERNO"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.code) + "." + c.field);
    EXPECT_EQ(Translator().ColumnCaption(c.code, c.field, QString::fromUtf8(c.configured)),
              QString::fromUtf8(c.expected));
  }
  Translator().SetLanguage("English");
  EXPECT_EQ(Translator().ColumnCaption("Orders", "PRICE", "Price"), "Price");
}

// Guards: a dropped plug-in's texts left behind, the terminal's texts it had replaced not coming back, a
// constant it overrode staying overridden, or another package's texts going with it.
TEST_F(TTranslatorFixture, RemovingAPackagesTextsRestoresWhatTheyReplaced)
{
  Translator().AddResource("Russian",
                           "[Main]\r\nOrderPacket.Caption = Пакет плагина\r\nPluginOnly.Caption = только\r\n"
                           "[Consts]\r\nConfirmOrderSWAP = плагин\r\n",
                           ":/krPlugin/RUSSIAN_PLUGIN_LNG");
  Translator().AddResource("German", "[Main]\r\nOrderPacket.Caption = Paket\r\n", ":/krPlugin/GERMAN_PLUGIN_LNG");
  Translator().AddResource("Russian", "[Other]\r\nKey = другой\r\n", ":/krPluginTwo/RUSSIAN_TWO_LNG");
  Translator().SetLanguage("Russian");
  ASSERT_EQ(Translator().Text("Main", "OrderPacket.Caption"), QString::fromUtf8("Пакет плагина"));
  ASSERT_EQ(TranslateConst("ConfirmOrderSWAP"), QString::fromUtf8("плагин"));

  EXPECT_EQ(Translator().RemovePackageLanguages(":/krPlugin"), 2);
  EXPECT_EQ(Translator().Text("Main", "OrderPacket.Caption"), QString::fromUtf8("Ввести пакет..."));
  EXPECT_FALSE(Translator().HasText("Main", "PluginOnly.Caption"));
  EXPECT_EQ(TranslateConst("ConfirmOrderSWAP"), QString::fromUtf8("заявку SWAP в руб."));
  EXPECT_EQ(Translator().Text("Other", "Key"), QString::fromUtf8("другой"));
  EXPECT_FALSE(Translator().Languages().contains("German"));
  EXPECT_EQ(Translator().Language(), "Russian");
  EXPECT_EQ(Translator().RemovePackageLanguages(":/krPlugin"), 0);
}

#include "tst_translator.moc"
