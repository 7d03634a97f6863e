#pragma once

// Connections of the terminal: the default values offered per product key,
// one connection (a trading-engine and a risk-engine part plus the transport
// of this implementation) and the list of connections kept in config.xml.

#include <QDomElement>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <vector>

class TVexalGlobals;

// Product keys of the default values.
inline const QString kProductTE = QStringLiteral("TE");  // trading engine
inline const QString kProductRE = QStringLiteral("RE");  // risk engine

// The demo market file: $KR_DEMO_MARKET, else the first of the places the
// package registered (paths relative to the program's folder) that exists;
// empty when none does.
QString DemoMarketFile();
void SetDemoMarketPlaces(const QStringList& relativeToProgram);
// Sends an embedded connection (or one of no kind) that names neither a
// server nor a market to the demo market: sets its kind and market file.
// Other connection parameters are left alone.
void UseDemoMarketWhereNone(QVariantMap& params);

// Whether this is a test build of the terminal (chooses the test defaults).
bool TestVersionTerminal();
void SetTestVersionTerminal(bool test);

// Default message-routing and bridge servers of one product key.
struct TDefaultTEConfig
{
  QString PexaDefaultServerProd;
  QString PexaDefaultServiceProd;
  QString PexaDefaultServerTest;
  QString PexaDefaultServiceTest;
  QString BridgeDefaultServerProd;
  QString BridgeDefaultServerTest;
};

// Per product key default values; a key never registered answers empty values.
class TDefaultTEConfigManager
{
public:
  static TDefaultTEConfig Get(const QString& key);
  static void SetProd(const QString& key, const QString& server, const QString& service);
  static void SetTest(const QString& key, const QString& server, const QString& service);
  static void SetBridgeServerProd(const QString& key, const QString& server);
  static void SetBridgeServerTest(const QString& key, const QString& server);
  static void Clear();
};

// Comma-separated broadcast address lists of the message-routing service.
class TPexaBroadcastManager
{
public:
  static QString Prod(const QString& key);
  static QString Test(const QString& key);
  static void SetProd(const QString& key, const QString& list);
  static void SetTest(const QString& key, const QString& list);
  static void Clear();
};

// Comma-separated host:port lists of the bridge.
class TBridgeHostsManager
{
public:
  static QString Prod(const QString& key);
  static QString Test(const QString& key);
  static void SetProd(const QString& key, const QString& hosts);
  static void SetTest(const QString& key, const QString& hosts);
  static void Clear();
};

// The defaults of a plug-in's own connection (product key "RFS", "ALGO"): its servers are its own; the
// routing service's broadcast lists, the bridge's host lists and the bridge's test server are copied from
// "TE", which the terminal fills at start-up, so register after that.
struct TProductDefaults
{
  QString ServerProd, ServiceProd, ServerTest, ServiceTest;
  QString BridgeServerProd;
};
void RegisterProductDefaults(const QString& key, const TProductDefaults& own);

// Message-routing part of one engine. Marked: the user set this part himself;
// an unmarked part is derived and may be overwritten by the derivation.
class TVexalPexaConfig
{
public:
  const QString& Server() const { return fServer; }
  void SetServer(const QString& s) { fServer = s; }
  const QString& Service() const { return fService; }
  void SetService(const QString& s) { fService = s; }
  bool Marked() const { return fMarked; }
  void SetMarked(bool m) { fMarked = m; }

  void Load(const QDomElement& node);  // throws ESettingsError on a bad mark
  void Save(QDomElement node) const;
  bool operator==(const TVexalPexaConfig&) const = default;

private:
  QString fServer;
  QString fService;
  bool fMarked = false;
};

// Bridge part of one engine: comma-separated host:port entries.
class TVexalBridgeConfig
{
public:
  const QString& Hosts() const { return fHosts; }
  void SetHosts(const QString& h) { fHosts = h; }
  bool Marked() const { return fMarked; }
  void SetMarked(bool m) { fMarked = m; }

  void Load(const QDomElement& node);
  void Save(QDomElement node) const;
  bool operator==(const TVexalBridgeConfig&) const = default;

private:
  QString fHosts;
  bool fMarked = false;
};

struct TEngineConfig
{
  TVexalPexaConfig Pexa;
  TVexalBridgeConfig Bridge;
  bool operator==(const TEngineConfig&) const = default;
};

// One connection. The transport kind and market file say where the session
// goes: "embedded" with an empty market file is the built-in demo market.
// Only the user id is kept; a password never is.
class TTEConnection
{
public:
  TTEConnection() = default;
  virtual ~TTEConnection() = default;

  const QString& Name() const { return fName; }
  void SetName(const QString& n) { fName = n; }
  const QString& Transport() const { return fTransport; }
  void SetTransport(const QString& t) { fTransport = t; }
  const QString& MarketFile() const { return fMarketFile; }
  void SetMarketFile(const QString& f) { fMarketFile = f; }
  const QString& User() const { return fUser; }
  // network: the server's pinned certificate (a file or its SHA-256 fingerprint).
  const QString& Certificate() const { return fCertificate; }
  void SetCertificate(const QString& c) { fCertificate = c; }

  TEngineConfig& TradeEngine() { return fTE; }
  const TEngineConfig& TradeEngine() const { return fTE; }
  TEngineConfig& RiskEngine() { return fRE; }
  const TEngineConfig& RiskEngine() const { return fRE; }

  virtual void SetUser(const QString& userID) { fUser = userID; }
  virtual void DeleteUser(const QString& userID);

  // Fills the unmarked risk-engine parts from the "RE" defaults (test or
  // production by TestVersionTerminal); marked parts stay as the user set them.
  virtual void DeriveRiskConfigFromDovr();

  // Reads the connection's elements; throws ESettingsError when the element
  // is not a usable connection (no name, bad transport kind, bad mark).
  virtual void Load(const QDomElement& node);
  virtual void Save(QDomElement node) const;

  // Connection parameters for the gateway client (no password).
  QVariantMap ConnectParams() const;

private:
  QString fName;
  QString fTransport = QStringLiteral("embedded");
  QString fMarketFile;
  QString fUser;
  QString fCertificate;
  TEngineConfig fTE;
  TEngineConfig fRE;
};

// The list of connections with its active index; stored under "Connections"
// with one "connection" element an item.
class TVexalConnections
{
public:
  TVexalConnections() = default;
  virtual ~TVexalConnections() = default;
  TVexalConnections(const TVexalConnections&) = delete;
  TVexalConnections& operator=(const TVexalConnections&) = delete;

  int Count() const { return int(fItems.size()); }
  TTEConnection* GetItem(int index) const;
  // The item at the active index, nullptr for an empty list.
  TTEConnection* GetCurrent() const { return GetItem(fActive); }
  TTEConnection* Add();
  TTEConnection* Find(const QString& name) const;
  void Delete(int index);
  void Clear();

  int ActiveIndex() const { return fActive; }
  void SetActive(int index);

  // Adds the default connection: embedded transport, demo market, "TE" defaults.
  TTEConnection* InitDefaultConnectionItem();
  // Re-derives each connection's risk parts before the list is written.
  virtual void Reload();
  void DeleteUser(const QString& userID);

  virtual void Load(const QDomElement& node);
  virtual void Save(QDomElement node) const;

  TVexalGlobals* Globals() const { return fGlobals; }
  void SetGlobals(TVexalGlobals* g) { fGlobals = g; }

  // Begin/end of a batch of changes (loads); nested pairs allowed.
  void BeginUpdate() { ++fUpdateCount; }
  void EndUpdate() { --fUpdateCount; }
  bool Updating() const { return fUpdateCount > 0; }

protected:
  virtual std::unique_ptr<TTEConnection> CreateItem() const { return std::make_unique<TTEConnection>(); }
  // Appends an item made outside (loads that may refuse it before it joins).
  TTEConnection* Append(std::unique_ptr<TTEConnection> item);
  void Changed();

private:
  std::vector<std::unique_ptr<TTEConnection>> fItems;
  int fActive = 0;
  int fUpdateCount = 0;
  TVexalGlobals* fGlobals = nullptr;
};

// A list whose items are of the connection class T, with typed accessors.
template <class T, class TBase = TVexalConnections> class TVexalConnectionsOf : public TBase
{
public:
  T* GetItem(int index) const { return static_cast<T*>(TBase::GetItem(index)); }
  T* GetCurrent() const { return static_cast<T*>(TBase::GetCurrent()); }
  T* Add() { return static_cast<T*>(TBase::Add()); }
  T* Find(const QString& name) const { return static_cast<T*>(TBase::Find(name)); }

protected:
  std::unique_ptr<TTEConnection> CreateItem() const override { return std::make_unique<T>(); }
};
