// The request-for-stream plug-in's grids as their roles open them, in English and in Russian: every header is a
// text of the chosen language, none the name of the field it shows.

#include "cuSettings.h"
#include "krBaseBrowse.h"
#include "krBaseMainForm.h"
#include "krDialogService.h"
#include "krModules.h"
#include "krTestPackage.h"
#include "krTestPrint.h"
#include "qwKelGrid.h"

#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QRegularExpression>
#include <QTableView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

#ifdef KR_HAVE_RFS
namespace {

TKelContextAction* PluginAction(const QString& name)
{
  for (TmdlBaseActions* m : BroadcastManager().Modules())
    if (TKelContextAction* a = m->LookupAction(name))
      return a;
  return nullptr;
}

}  // namespace

// Guards the service's columns shown by their field names ("AuctionID", "BestBid", "RFSLP") in either language.
TEST(PluginGrids, RequestForStreamHeadersAreTextsInBothLanguages)
{
  struct TLanguage
  {
    const char* Name;
    std::map<std::string, std::string> Headers;  // "<browser>/<field>" → header
  };
  const TLanguage languages[] = {
      {"English",
       {{"RfsAllAuctions/AuctionID", "Auction No."},
        {"RfsAllAuctions/BestBid", "Best Bid"},
        {"RfsAllAuctions/FullAmount", "Full Amount"},
        {"RfsAllAuctions/Duration", "Duration, sec."},
        {"RfsQuotes/BuyPrice", "Buy Price"},
        {"RfsQuotes/ExtMatchResult", "External Check Result"},
        {"RfsUsers/RFSLP", "Liquidity Provider"},
        {"RfsFirms/Inn", "Taxpayer ID"},
        {"RfsUsers/IPGateway", "Gateway IP Address"},
        {"RfsTradeTime/EventType", "Event"},
        {"RfsSecs/EXTMAKER", "External Maker"}}},
      {"Russian",
       {{"RfsAllAuctions/AuctionID", "№ аукциона"},
        {"RfsAllAuctions/BestBid", "Лучшая покупка"},
        {"RfsAllAuctions/FullAmount", "Весь объём"},
        {"RfsAllAuctions/Duration", "Длительность, сек."},
        {"RfsQuotes/BuyPrice", "Цена покупки"},
        {"RfsQuotes/ExtMatchResult", "Результат внешней проверки"},
        {"RfsUsers/RFSLP", "Поставщик ликвидности"},
        {"RfsFirms/Inn", "ИНН"},
        {"RfsUsers/IPGateway", "IP-адрес шлюза"},
        {"RfsTradeTime/EventType", "Событие"},
        {"RfsSecs/EXTMAKER", "Внешний маркет-мейкер"}}},
  };
  const std::pair<const char*, QStringList> steps[] = {
      {"ALPHA_TR1",
       {QStringLiteral("RfsIncomingAuctions"), QStringLiteral("RfsMyAuctions"), QStringLiteral("RfsAllAuctions"),
        QStringLiteral("RfsQuotes"), QStringLiteral("RfsTrades"), QStringLiteral("RfsSecs")}},
      {"MAKLER", {QStringLiteral("RfsFirms"), QStringLiteral("RfsUsers"), QStringLiteral("RfsTradeTime")}},
  };
  TScriptedDialogService prompts;
  SetDialogService(&prompts);
  struct TRestore
  {
    ~TRestore()
    {
      SetDialogService(nullptr);
      FreeSettings();
    }
  } restore;
  for (const TLanguage& language : languages) {
    SCOPED_TRACE(language.Name);
    QTemporaryDir dir;
    QFile config(dir.filePath(QStringLiteral("config.xml")));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    // The plug-ins load from beside the package, as a user's do.
    config.write(QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config><options><Language>") + language.Name +
                 "</Language></options></config>\n");
    config.close();
    FreeSettings();
    TTestPackage app(dir.path());
    ASSERT_TRUE(app.Started());
    ASSERT_NE(PluginAction(QStringLiteral("RfsAllAuctions")), nullptr) << "the plug-ins did not load";
    std::map<std::string, std::string> shown;
    QStringList raw;
    const bool english = QLatin1String(language.Name) == QLatin1String("English");
    const QRegularExpression plainWord(QStringLiteral("^[A-Z][a-z]+$"));
    for (const auto& [user, actions] : steps) {
      ASSERT_TRUE(app.Login(QLatin1String(user)));
      for (const QString& name : actions) {
        SCOPED_TRACE(name.toStdString());
        TKelContextAction* a = PluginAction(name);
        ASSERT_NE(a, nullptr);
        // Open once the plug-in's service is logged in too.
        ASSERT_TRUE(TTestPackage::WaitFor(
            [&] {
              a->Update();
              return a->isEnabled();
            },
            20000));
        TfrBaseBrowse* browse = app.Open(a);
        ASSERT_NE(browse, nullptr);
        TKelGridModel* model = browse->Model();
        for (int i = 0; i < model->GridColumnCount(); ++i) {
          if (browse->Grid()->isColumnHidden(i))
            continue;
          const QString field = model->GridColumn(i).FieldName;
          const QString header = model->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString();
          shown[(name + QLatin1Char('/') + field).toStdString()] = header.toStdString();
          // A field's name stands as its header. In English a field named by one plain word ("Status") may be its
          // own caption, and a caption may spell a field's name in words ("Decimals" for DECIMALS).
          const QString bare = QString(field).remove(QStringLiteral(".Text"), Qt::CaseInsensitive);
          const Qt::CaseSensitivity cs = english ? Qt::CaseSensitive : Qt::CaseInsensitive;
          const bool word = english && plainWord.match(field).hasMatch();
          if (!word && (header.compare(field, cs) == 0 || header.compare(bare, cs) == 0))
            raw << name + QLatin1Char('/') + field;
        }
        for (QMdiSubWindow* w : app.Main()->MdiArea()->subWindowList())
          w->close();
        app.Settle(2000);
      }
      ASSERT_TRUE(app.Logout());
    }
    EXPECT_EQ(raw.join(QLatin1Char(' ')), "");
    for (const auto& [column, header] : language.Headers) {
      ASSERT_TRUE(shown.count(column)) << column;
      EXPECT_EQ(shown[column], header) << column;
    }
  }
}
#endif
