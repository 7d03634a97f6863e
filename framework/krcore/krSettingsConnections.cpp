/*
 * Holds the list of connections, each with its transport, user and the server parts of its two
 * engines, and moves it to and from the XML document. Default servers and hosts sit in one
 * process-wide table keyed by product, and TestVersionTerminal picks the test or the production
 * values. Unmarked risk engine parts are filled from that table, so the defaults must be
 * registered before a list is loaded or saved. Edits of the list go through Changed, which marks
 * the owning globals modified. ConnectParams and UseDemoMarketWhereNone prepare the parameters for
 * the transport.
 */
#include "krSettingsConnections.h"

#include "krSettings.h"
#include "krSettingsStorage.h"
#include "krTransport.h"
#include "krXmlValues.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

bool gTestVersion = false;

struct TDefaults
{
  QHash<QString, TDefaultTEConfig> Configs;
  QHash<QString, QString> BroadcastProd, BroadcastTest, HostsProd, HostsTest;
};

TDefaults& Defaults()
{
  // Built on first call, so defaults can be registered without depending on the initialization
  // order of other globals.
  static TDefaults d;
  return d;
}

const QString kName = QStringLiteral("Name");
const QString kTransport = QStringLiteral("Transport");
const QString kMarketFile = QStringLiteral("MarketFile");
const QString kUser = QStringLiteral("User");
const QString kCertificate = QStringLiteral("Certificate");
const QString kTradeEngine = QStringLiteral("TradeEngine");
const QString kRiskEngine = QStringLiteral("RiskEngine");
const QString kPexa = QStringLiteral("Pexa");
const QString kBridge = QStringLiteral("Bridge");
const QString kMarked = QStringLiteral("marked");
const QString kActive = QStringLiteral("active");

// A mark that is present must be a Boolean: a garbled one means a garbled element.
bool LoadMark(const QDomElement& node)
{
  if (node.isNull() || !node.hasAttribute(kMarked))
    return false;
  const QString text = node.attribute(kMarked);
  // Parsed twice with opposite fallbacks: a readable Boolean gives the same answer both times,
  // while unreadable text returns each fallback, so the two differ and the element is refused.
  const bool t = TextToBoolean(text, true);
  const bool f = TextToBoolean(text, false);
  if (t != f)
    throw ESettingsError(
        QStringLiteral("bad value \"%1\" of the attribute \"%2\" of \"%3\"").arg(text, kMarked, node.tagName()));
  return t;
}

}  // namespace

bool TestVersionTerminal() { return gTestVersion; }
void SetTestVersionTerminal(bool test) { gTestVersion = test; }

// An unregistered key yields an empty configuration and is not added to the table.
TDefaultTEConfig TDefaultTEConfigManager::Get(const QString& key) { return Defaults().Configs.value(key); }

void TDefaultTEConfigManager::SetProd(const QString& key, const QString& server, const QString& service)
{
  auto& c = Defaults().Configs[key];
  c.PexaDefaultServerProd = server;
  c.PexaDefaultServiceProd = service;
}

void TDefaultTEConfigManager::SetTest(const QString& key, const QString& server, const QString& service)
{
  auto& c = Defaults().Configs[key];
  c.PexaDefaultServerTest = server;
  c.PexaDefaultServiceTest = service;
}

void TDefaultTEConfigManager::SetBridgeServerProd(const QString& key, const QString& server)
{
  Defaults().Configs[key].BridgeDefaultServerProd = server;
}

void TDefaultTEConfigManager::SetBridgeServerTest(const QString& key, const QString& server)
{
  Defaults().Configs[key].BridgeDefaultServerTest = server;
}

void TDefaultTEConfigManager::Clear() { Defaults().Configs.clear(); }

QString TPexaBroadcastManager::Prod(const QString& key) { return Defaults().BroadcastProd.value(key); }
QString TPexaBroadcastManager::Test(const QString& key) { return Defaults().BroadcastTest.value(key); }
void TPexaBroadcastManager::SetProd(const QString& key, const QString& list) { Defaults().BroadcastProd[key] = list; }
void TPexaBroadcastManager::SetTest(const QString& key, const QString& list) { Defaults().BroadcastTest[key] = list; }
void TPexaBroadcastManager::Clear()
{
  Defaults().BroadcastProd.clear();
  Defaults().BroadcastTest.clear();
}

QString TBridgeHostsManager::Prod(const QString& key) { return Defaults().HostsProd.value(key); }
QString TBridgeHostsManager::Test(const QString& key) { return Defaults().HostsTest.value(key); }
void TBridgeHostsManager::SetProd(const QString& key, const QString& hosts) { Defaults().HostsProd[key] = hosts; }
void TBridgeHostsManager::SetTest(const QString& key, const QString& hosts) { Defaults().HostsTest[key] = hosts; }
void TBridgeHostsManager::Clear()
{
  Defaults().HostsProd.clear();
  Defaults().HostsTest.clear();
}

// Mixes two sources: the servers, the services and the production bridge server come from own,
// while the broadcast lists, bridge hosts and test bridge server are copied from kProductTE. They
// are copied by value at this moment, so kProductTE must be registered first, and later changes to
// it do not reach this key.
void RegisterProductDefaults(const QString& key, const TProductDefaults& own)
{
  TPexaBroadcastManager::SetProd(key, TPexaBroadcastManager::Prod(kProductTE));
  TPexaBroadcastManager::SetTest(key, TPexaBroadcastManager::Test(kProductTE));
  TDefaultTEConfigManager::SetProd(key, own.ServerProd, own.ServiceProd);
  TDefaultTEConfigManager::SetTest(key, own.ServerTest, own.ServiceTest);
  TBridgeHostsManager::SetProd(key, TBridgeHostsManager::Prod(kProductTE));
  TBridgeHostsManager::SetTest(key, TBridgeHostsManager::Test(kProductTE));
  TDefaultTEConfigManager::SetBridgeServerProd(key, own.BridgeServerProd);
  TDefaultTEConfigManager::SetBridgeServerTest(key, TDefaultTEConfigManager::Get(kProductTE).BridgeDefaultServerTest);
}

// ---- Parts of an engine.

void TVexalPexaConfig::Load(const QDomElement& node)
{
  fServer = LoadString(node, QStringLiteral("Server"), QString());
  fService = LoadString(node, QStringLiteral("Service"), QString());
  fMarked = LoadMark(node);
}

void TVexalPexaConfig::Save(QDomElement node) const
{
  SaveString(node, QStringLiteral("Server"), fServer);
  SaveString(node, QStringLiteral("Service"), fService);
  SaveBooleanAttr(node, kMarked, fMarked);
}

void TVexalBridgeConfig::Load(const QDomElement& node)
{
  fHosts = LoadString(node, QStringLiteral("Hosts"), QString());
  fMarked = LoadMark(node);
}

void TVexalBridgeConfig::Save(QDomElement node) const
{
  SaveString(node, QStringLiteral("Hosts"), fHosts);
  SaveBooleanAttr(node, kMarked, fMarked);
}

// ---- One connection.

void TTEConnection::DeleteUser(const QString& userID)
{
  // Only a connection that names this very user is touched; the connection itself stays.
  if (fUser == userID)
    fUser.clear();
}

void TTEConnection::DeriveRiskConfigFromDovr()
{
  const bool test = TestVersionTerminal();
  // A mark protects a part from being overwritten, and the two parts are judged separately: with
  // Pexa marked and Bridge not, the server and service stay while the hosts are replaced. With no
  // defaults registered, an unmarked part becomes empty.
  if (!fRE.Pexa.Marked()) {
    const TDefaultTEConfig re = TDefaultTEConfigManager::Get(kProductRE);
    fRE.Pexa.SetServer(test ? re.PexaDefaultServerTest : re.PexaDefaultServerProd);
    fRE.Pexa.SetService(test ? re.PexaDefaultServiceTest : re.PexaDefaultServiceProd);
  }
  if (!fRE.Bridge.Marked())
    fRE.Bridge.SetHosts(test ? TBridgeHostsManager::Test(kProductRE) : TBridgeHostsManager::Prod(kProductRE));
}

void TTEConnection::Load(const QDomElement& node)
{
  const QDomElement nameNode = FindChild(node, kName);
  const QString name = LoadString(nameNode, QString());
  if (name.trimmed().isEmpty())
    throw ESettingsError(QStringLiteral("the connection has no name"));
  // Stays in force only when the element is absent. An empty element fails the pattern below,
  // which wants a lower-case letter first: "network" passes, "Network" does not.
  QString transport = QStringLiteral("embedded");
  const QDomElement transportNode = FindChild(node, kTransport);
  if (!transportNode.isNull()) {
    transport = transportNode.text();
    static const QRegularExpression kKind(QStringLiteral("^[a-z][a-z0-9_-]*$"));
    if (!kKind.match(transport).hasMatch())
      throw ESettingsError(QStringLiteral("bad transport kind \"%1\" of the connection \"%2\"").arg(transport, name));
  }
  // Read into locals because a bad mark throws; the connection then keeps all its former values.
  TEngineConfig te, re;
  te.Pexa.Load(FindChild(FindChild(node, kTradeEngine), kPexa));
  te.Bridge.Load(FindChild(FindChild(node, kTradeEngine), kBridge));
  re.Pexa.Load(FindChild(FindChild(node, kRiskEngine), kPexa));
  re.Bridge.Load(FindChild(FindChild(node, kRiskEngine), kBridge));

  // Taken only once the whole element is known to be good.
  fName = name;
  fTransport = transport;
  fMarketFile = LoadString(node, kMarketFile, QString());
  fUser = LoadString(node, kUser, QString());
  fCertificate = LoadString(node, kCertificate, QString());
  fTE = te;
  fRE = re;
}

void TTEConnection::Save(QDomElement node) const
{
  SaveString(node, kName, fName);
  SaveString(node, kTransport, fTransport);
  SaveString(node, kMarketFile, fMarketFile);
  SaveString(node, kUser, fUser);
  if (!fCertificate.isEmpty())
    SaveString(node, kCertificate, fCertificate);
  QDomElement te = EnsureChild(node, kTradeEngine);
  fTE.Pexa.Save(EnsureChild(te, kPexa));
  fTE.Bridge.Save(EnsureChild(te, kBridge));
  QDomElement re = EnsureChild(node, kRiskEngine);
  fRE.Pexa.Save(EnsureChild(re, kPexa));
  fRE.Bridge.Save(EnsureChild(re, kBridge));
}

QVariantMap TTEConnection::ConnectParams() const
{
  QVariantMap p;
  p.insert(kConnKind, fTransport);
  // An empty market file or user is left out altogether, so the receiver can test for the key.
  if (!fMarketFile.isEmpty())
    p.insert(kConnMarket, fMarketFile);
  if (!fUser.isEmpty())
    p.insert(kConnUser, fUser);
  // A network connection goes to the trading engine's bridge hosts (one
  // server serves both engines).
  if (fTransport == kConnKindNetwork) {
    // Inserted even when empty, unlike the optional values around it.
    p.insert(kConnHosts, fTE.Bridge.Hosts());
    if (!fCertificate.isEmpty())
      p.insert(kConnCertificate, fCertificate);
  }
  return p;
}

// ---- The list.

TTEConnection* TVexalConnections::GetItem(int index) const
{
  if (index < 0 || index >= Count())
    return nullptr;
  return fItems[size_t(index)].get();
}

TTEConnection* TVexalConnections::Append(std::unique_ptr<TTEConnection> item)
{
  // The list holds owning pointers, so the returned address stays valid when the list grows, until
  // that connection is deleted or the list is cleared.
  fItems.push_back(std::move(item));
  Changed();
  return fItems.back().get();
}

TTEConnection* TVexalConnections::Add() { return Append(CreateItem()); }

TTEConnection* TVexalConnections::Find(const QString& name) const
{
  // With duplicate names the first in list order wins; the comparison is case-sensitive.
  for (const auto& item : fItems)
    if (item->Name() == name)
      return item.get();
  return nullptr;
}

void TVexalConnections::Delete(int index)
{
  if (index < 0 || index >= Count())
    return;
  fItems.erase(fItems.begin() + index);
  // Keeps the same connection active when an earlier one goes: with active 2, deleting 0 gives 1.
  // If the active one itself goes, its successor takes over the index, or the new last one when
  // there is none: of three, deleting active 2 gives 1. An emptied list ends at 0.
  if (fActive > index || fActive >= Count())
    fActive = qMax(0, fActive - 1);
  Changed();
}

void TVexalConnections::Clear()
{
  fItems.clear();
  fActive = 0;
  Changed();
}

void TVexalConnections::SetActive(int index)
{
  // Choosing the connection that is already active changes nothing, so the globals are not marked
  // modified.
  if (index < 0 || index >= Count() || index == fActive)
    return;
  fActive = index;
  Changed();
}

TTEConnection* TVexalConnections::InitDefaultConnectionItem()
{
  TTEConnection* c = Add();
  c->SetName(QStringLiteral("Demo"));
  const bool test = TestVersionTerminal();
  const TDefaultTEConfig te = TDefaultTEConfigManager::Get(kProductTE);
  c->TradeEngine().Pexa.SetServer(test ? te.PexaDefaultServerTest : te.PexaDefaultServerProd);
  c->TradeEngine().Pexa.SetService(test ? te.PexaDefaultServiceTest : te.PexaDefaultServiceProd);
  c->TradeEngine().Bridge.SetHosts(test ? TBridgeHostsManager::Test(kProductTE)
                                        : TBridgeHostsManager::Prod(kProductTE));
  // The risk engine parts are unmarked on a new connection, so they are filled from their own
  // product's defaults rather than from the values set above.
  c->DeriveRiskConfigFromDovr();
  return c;
}

void TVexalConnections::Reload()
{
  // Does not call Changed, so refreshing the defaults alone does not mark the globals modified.
  for (const auto& item : fItems)
    item->DeriveRiskConfigFromDovr();
}

void TVexalConnections::DeleteUser(const QString& userID)
{
  for (const auto& item : fItems)
    item->DeleteUser(userID);
  Changed();
}

void TVexalConnections::Changed()
{
  // There may be no globals, as after their destructor has cut the link, and during an update the
  // changes are not reported.
  if (fGlobals && !Updating())
    fGlobals->MarkModified();
}

void TVexalConnections::Load(const QDomElement& node)
{
  // A null node leaves the present list as it is, without even adding the default connection.
  if (node.isNull())
    return;
  // Clear and Append below both call Changed, which stays quiet during an update, so reading the
  // list does not count as an edit.
  BeginUpdate();
  Clear();
  const QDomElement list = FindChild(node, QStringLiteral("Connections"));
  for (QDomElement e = list.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
    std::unique_ptr<TTEConnection> item = CreateItem();
    try {
      item->Load(e);
    } catch (const ESettingsError& err) {
      qWarning("Connection not loaded: %s", qPrintable(err.Message()));
      // One bad element costs only itself; the rest of the list is still read.
      continue;
    }
    Append(std::move(item));
    // Counts the connections taken, not the elements: if the second of three is bad and the third
    // is active, the index is 1. If several are flagged active, the last one wins.
    if (LoadBooleanAttr(e, kActive, false))
      fActive = Count() - 1;
  }
  // Also reached when every element was refused, so a load from a real node leaves at least one
  // connection.
  if (Count() == 0)
    InitDefaultConnectionItem();
  EndUpdate();
}

void TVexalConnections::Save(QDomElement node) const
{
  QDomElement list = EnsureChild(node, QStringLiteral("Connections"));
  // Emptied and rebuilt in list order, so deleted connections and elements refused on load vanish
  // from the document.
  ClearNode(list);
  for (int i = 0; i < Count(); ++i) {
    QDomElement e = node.ownerDocument().createElement(QStringLiteral("connection"));
    list.appendChild(e);
    fItems[size_t(i)]->Save(e);
    // Only the active connection carries the attribute; on the others its absence reads as false.
    if (i == fActive)
      SaveBooleanAttr(e, kActive, true);
  }
}

// ---- The demo market.

namespace {
QStringList& DemoMarketPlaces()
{
  static QStringList places;
  return places;
}
}  // namespace

void SetDemoMarketPlaces(const QStringList& relativeToProgram) { DemoMarketPlaces() = relativeToProgram; }

QString DemoMarketFile()
{
  // The variable wins over the registered places and is returned as given, without a check that
  // the file exists.
  const QString env = qEnvironmentVariable("KR_DEMO_MARKET");
  if (!env.isEmpty())
    return env;
  const QDir app(QCoreApplication::applicationDirPath());
  // The first place that exists wins, so the order given to SetDemoMarketPlaces matters. If none
  // exists the result is an empty string.
  for (const QString& rel : DemoMarketPlaces())
    if (QFileInfo::exists(app.filePath(rel)))
      return QFileInfo(app.filePath(rel)).canonicalFilePath();
  return QString();
}

void UseDemoMarketWhereNone(QVariantMap& params)
{
  const QString kind = params.value(kConnKind).toString();
  // Steps in only for an embedded or unnamed kind with neither market nor server. Empty parameters
  // thus become an embedded connection to the demo market, while a network connection or one with
  // its own market file is left alone.
  if ((kind.isEmpty() || kind == kConnKindEmbedded) && params.value(kConnMarket).toString().isEmpty() &&
      params.value(kConnServer).toString().isEmpty()) {
    params.insert(kConnKind, kConnKindEmbedded);
    params.insert(kConnMarket, DemoMarketFile());
  }
}
