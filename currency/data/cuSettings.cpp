/*
 * Holds the currency terminal's settings and moves them between memory and XML. Settings() makes
 * one manager under the application object, and the manager makes the global options and the
 * profile when they are first asked for. Loading tolerates odd input: time-outs snap to the
 * dialog's choices, and a connection that cannot be read is kept as XML and written back.
 * Initialization connects the manager to the framework and registers the default connection
 * values, with the risk engine's partly copied from the trade engine's.
 */
#include "cuSettings.h"

#include "krStringLists.h"
#include "krTranslator.h"
#include "krXmlValues.h"
#include "qwParams.h"

#include <QCoreApplication>
#include <QPointer>

namespace {

// Deployment values of the exchange's network are not ours to know; these
// stand in from the documentation address ranges until a deployment sets them.
const QString kBroadcastProd = QStringLiteral("192.0.2.63,192.0.2.127,198.51.100.255,203.0.113.255");
const QString kBroadcastTest = QStringLiteral("192.0.2.10,192.0.2.11");
const QString kBridgeHostsProd = QStringLiteral("192.0.2.20:15000");

const QString kNetwork = QStringLiteral("network");
const QString kActive = QStringLiteral("active");

int gInitCount = 0;
// Becomes null when the manager is destroyed, whether by the application object or by
// FreeSettings, so Settings() does not return a dead pointer.
QPointer<TCXSettingsManager> gSettings;

const std::array<int, 6>& TimeoutTable(TCXProfile::TTurboModeTimeoutType type)
{
  return type == TCXProfile::tmOffTimeout ? TCXProfile::TurboModeOffTimeouts : TCXProfile::TurboModeLockTimeouts;
}

}  // namespace

// ---- Signals.

void TDisabledSignalItemSettings::Reset()
{
  // The base reset runs first so that the off state set here is the one that stays.
  TSignalItemSettings::Reset();
  fEnabled = false;
}

const QList<std::pair<QString, QString>>& TCXSignalSettings::Texts()
{
  // The constructor of TCXSignalSettings picks these entries by position, so reordering them would
  // tie a field to another signal.
  static const QList<std::pair<QString, QString>> texts{
      {QStringLiteral("SignalNegdeals"), QStringLiteral("Received negdeals")},
      {QStringLiteral("SignalMMStats"), QStringLiteral("Breach of market-maker's liabilities")},
      {QStringLiteral("SignalMMStatsExt"), QStringLiteral("Breach of market-maker's liabilities (extended)")},
      {QStringLiteral("SignalSystemTrades"), QStringLiteral("Conclusion of market trades")},
      {QStringLiteral("SignalNegdealTrades"), QStringLiteral("Conclusion of negotiated / OTC trades")},
  };
  return texts;
}

TCXSignalSettings::TCXSignalSettings()
{
  const auto& t = Texts();
  // AddItem receives the item as a unique_ptr and gives back a plain pointer. The fields filled
  // below only refer to the items and must not delete them.
  auto make = [&](int i, bool disabled) {
    const QString description = Translator().Text(QStringLiteral("Signals"), t[i].first, t[i].second);
    if (disabled)
      return AddItem(std::make_unique<TDisabledSignalItemSettings>(t[i].first, description, QString()));
    return AddItem(std::make_unique<TSignalItemSettings>(t[i].first, description, QString()));
  };
  fSignalNegdeals = make(0, false);
  fSignalMMStats = make(1, false);
  fSignalMMStatsExt = make(2, false);
  // True picks the item type that starts switched off, used for the two trade signals.
  fSignalSystemTrades = make(3, true);
  fSignalNegdealTrades = make(4, true);
}

// ---- Profile.

TCXProfile::TCXProfile() = default;

std::unique_ptr<TSignalSettings> TCXProfile::CreateSignalSettings() { return std::make_unique<TCXSignalSettings>(); }

TCXSignalSettings* TCXProfile::GetSignalSettings()
{
  // The cast gives null for missing settings as well as for another type, so both end in the
  // exception.
  auto* s = dynamic_cast<TCXSignalSettings*>(SignalSettings());
  if (!s)
    throw EKrError(QStringLiteral("The profile's signal settings are not the currency terminal's"));
  return s;
}

int TCXProfile::TurboModeTimeoutToIndex(int timeout, TTurboModeTimeoutType type)
{
  const auto& table = TimeoutTable(type);
  // The index of the closing 0, "Never". The loop stops before it and returns the first choice not
  // below the time-out: for tmOffTimeout, 200 gives index 2 (300 seconds), while 7200 finds none
  // and gives 5.
  const int high = int(table.size()) - 1;
  if (timeout <= 0)
    return high;
  for (int i = 0; i < high; ++i)
    if (table[size_t(i)] >= timeout)
      return i;
  return high;
}

int TCXProfile::TurboModeTimeoutFromIndex(int index, TTurboModeTimeoutType type)
{
  const auto& table = TimeoutTable(type);
  // An index outside the table, such as -1 for no selection, yields 0, the same value as "Never".
  if (index < 0 || index >= int(table.size()))
    return 0;
  return table[size_t(index)];
}

int TCXProfile::SnapTurboModeTimeout(int timeout, TTurboModeTimeoutType type)
{
  if (timeout <= 0)
    return 0;
  // For tmOffTimeout, 200 becomes index 2 and so 300, while 7200 becomes index 5, is held at 4 and
  // loads as 1800.
  const int high = int(TimeoutTable(type).size()) - 1;
  // Above the largest finite choice the index would be "Never", which would
  // switch the idle lock off; keep the longest finite time-out instead.
  const int index = qMin(TurboModeTimeoutToIndex(timeout, type), high - 1);
  return TurboModeTimeoutFromIndex(index, type);
}

namespace {

using O = TCXProfileOptions;
// The profile's elements, in the order they are written; a stored time-out loads as a choice of the options dialog.
const TProfileOption<O> kCXOptions[] = {
    {"SeparateNegdeals", &O::SeparateNegdeals},
    {"LoadAllPositions", &O::LoadAllPositions},
    {"DualOrderDialogs", &O::DualOrderDialogs},
    {"CloseOnSuccess", &O::CloseOnSuccess},
    {"ShowQuantityFirst", &O::ShowQuantityFirst},
    {"DoNotHideRecvNegdeals", &O::DoNotHideRecvNegdeals},
    {"DefaultLayoutPageLoaded", nullptr, &O::DefaultLayoutPageLoaded},
    {"TurboModeWarningFired", &O::TurboModeWarningFired},
    {"TurboModeOffTimeout", nullptr, &O::TurboModeOffTimeout,
     [](int v) { return TCXProfile::SnapTurboModeTimeout(v, TCXProfile::tmOffTimeout); }},
    {"TurboModeLockTimeout", nullptr, &O::TurboModeLockTimeout,
     [](int v) { return TCXProfile::SnapTurboModeTimeout(v, TCXProfile::tmLockTimeout); }},
};

}  // namespace

void TCXProfile::LoadOptions(const QDomElement& node)
{
  TTEProfile::LoadOptions(node);
  // Loading and saving share one table, so an option added there travels both ways, and renaming
  // an entry leaves values stored under the old name unread.
  LoadProfileOptions(fOptions, node, kCXOptions);
  LoadStrings(node, fConfirmationOverrides, QStringLiteral("ConfirmOverrides"), QStringLiteral("Sec"));
}

void TCXProfile::SaveOptions(QDomElement node)
{
  // The element is passed by value but still refers to the caller's node, so what is added here
  // lands in the caller's document.
  SaveProfileOptions(fOptions, node, kCXOptions);
  SaveStrings(node, fConfirmationOverrides, QStringLiteral("ConfirmOverrides"), QStringLiteral("Sec"));
  TTEProfile::SaveOptions(node);
}

QString TCXProfile::ParamsToSeccode(const TKelParams& params)
{
  // The board takes exactly four characters, cut or padded with underscores, so that board and
  // code cannot run together: "AB" with "CD1" gives "AB__CD1", while "ABC" with "D1" gives
  // "ABC_D1". Stored overrides use this key, so changing its form would orphan them.
  QString board = params.AsString(QStringLiteral("SECBOARD")).left(4);
  board = board.leftJustified(4, QLatin1Char('_'));
  return board + params.AsString(QStringLiteral("SECCODE"));
}

void TCXProfile::OverrideConfirmation(const TKelParams& params, TConfirmationOverride value)
{
  const QString key = ParamsToSeccode(params);
  // The default is stored as an empty text, which IsConfirmationOverridden reads back as coDefault
  // because it is no number.
  const QString text = value == coDefault ? QString() : QString::number(int(value));
  // An unchanged override does not mark the profile as modified.
  if (StrListValue(fConfirmationOverrides, key) == text)
    return;
  SetStrListValue(fConfirmationOverrides, key, text);
  MarkModified();
}

TCXProfile::TConfirmationOverride TCXProfile::IsConfirmationOverridden(const TKelParams& params) const
{
  bool ok = false;
  int v = StrListValue(fConfirmationOverrides, ParamsToSeccode(params)).trimmed().toInt(&ok);
  if (!ok)
    v = 0;
  // The stored text may hold any number; 7, for example, counts as coDefault instead of being cast
  // to a value outside the enumeration.
  if (v < coDefault || v > coNever)
    return coDefault;
  return TConfirmationOverride(v);
}

// ---- Connections.

void TCXConnection::DeriveRiskConfigFromDovr()
{
  TTEConnection::DeriveRiskConfigFromDovr();
  TEngineConfig& te = TradeEngine();
  TEngineConfig& re = RiskEngine();
  // A risk server that is already marked is left as it is; derivation fills gaps only.
  if (te.Pexa.Marked() && !re.Pexa.Marked()) {
    const QString server = te.Pexa.Server();
    QString risk = server;
    // "CUR_GATEWAY" becomes "CUR_RISKGATEWAY". The 8 and the 7 below are the lengths of the
    // replaced texts and must change with them. A name that already has "_RISKGATEWAY" does not
    // match, since the underscore no longer stands before "GATEWAY".
    int at = risk.indexOf(QLatin1String("_GATEWAY"));
    if (at >= 0)
      risk.replace(at, 8, QStringLiteral("_RISKGATEWAY"));
    at = risk.indexOf(QLatin1String("_ENGINE"));
    if (at >= 0)
      risk.replace(at, 7, QStringLiteral("_RISKENGINE"));
    // A name with neither part gives no risk name, so the risk server stays unset here instead of
    // pointing at the trade engine.
    if (risk != server)
      re.Pexa.SetServer(risk);
    // Only a test terminal with exactly this service pair gets the matching risk pair; otherwise
    // the risk service is not touched.
    if (TestVersionTerminal() && te.Pexa.Service() == QLatin1String("21411/21412"))
      re.Pexa.SetService(QStringLiteral("21413/21414"));
  }
  if (te.Bridge.Marked() && !re.Bridge.Marked())
    re.Bridge.SetHosts(te.Bridge.Hosts());
}

void TCXConnections::Load(const QDomElement& node)
{
  // A null node leaves the present list alone, whereas a node without connections replaces it with
  // the default one.
  if (node.isNull())
    return;
  BeginUpdate();
  Clear();
  // Kept elements of an earlier load are dropped with the list, or the next save would write them
  // again.
  fKept.clear();
  fLoadFailures.clear();
  int ordinal = 0;
  for (QDomElement e = node.firstChildElement(kNetwork); !e.isNull(); e = e.nextSiblingElement(kNetwork), ++ordinal) {
    auto item = CreateItem();
    try {
      item->Load(e);
    } catch (const EKrError& err) {
      // Kept as written so that the next save does not lose a connection the
      // user may still repair by hand.
      const QString line = QStringLiteral("\"network\" element %1 (line %2) not loaded, kept as it is: %3")
                               .arg(ordinal + 1)
                               .arg(e.lineNumber())
                               .arg(err.Message());
      qWarning("Connection settings: %s", qPrintable(line));
      fLoadFailures.append(line);
      // The position is the number of connections loaded so far. If the second of three elements
      // fails, it gets position 1 and Save puts it back between the two that loaded. The deep copy
      // takes its attributes and children along.
      fKept.append({Count(), e.cloneNode(true).toElement()});
      continue;
    }
    Append(std::move(item));
    // The index comes from Count() and not from ordinal, which also counts the elements that
    // failed.
    if (LoadBooleanAttr(e, kActive, false))
      SetActive(Count() - 1);
  }
  // Kept elements do not count, so a list in which every element failed gets the default
  // connection as well; Save then writes the kept ones, all at position 0, ahead of it.
  if (Count() == 0)
    InitDefaultConnectionItem();
  EndUpdate();
}

void TCXConnections::Save(QDomElement node) const
{
  if (node.isNull())
    return;
  for (QDomElement e = node.firstChildElement(kNetwork); !e.isNull();) {
    // The next sibling is fetched before the removal, because a removed element no longer has one.
    // Children with other names stay in place.
    const QDomElement next = e.nextSiblingElement(kNetwork);
    node.removeChild(e);
    e = next;
  }
  QDomDocument doc = node.ownerDocument();
  // The kept element may belong to the document it was loaded from, so it is imported into the
  // target document before being appended.
  auto writeKept = [&](auto pred) {
    for (const TKeptElement& k : fKept)
      if (pred(k.Position))
        node.appendChild(doc.importNode(k.Element, true));
  };
  for (int i = 0; i < Count(); ++i) {
    writeKept([i](int p) { return p == i; });
    QDomElement e = doc.createElement(kNetwork);
    node.appendChild(e);
    GetItem(i)->Save(e);
    if (i == ActiveIndex())
      SaveBooleanAttr(e, kActive, true);
  }
  const int count = Count();
  // Connections may have been removed since loading. An element kept at position 3 of a list that
  // now holds 2 still gets written, at the end.
  writeKept([count](int p) { return p >= count; });
}

// ---- Globals.

TTEGlobals::TTEGlobals() : TVexalGlobals(std::make_unique<TCXConnections>()) {}

void TTEGlobals::LoadOptions(const QDomElement& node)
{
  TVexalGlobals::LoadOptions(node);
  // The current value serves as the default, so a missing element changes nothing.
  fSyncTETime = LoadBoolean(node, QStringLiteral("SyncTETime"), fSyncTETime);
  fOfflineDir = LoadString(node, QStringLiteral("OfflineDir"), fOfflineDir);
  LoadStrings(node, fReminderOff, QStringLiteral("ReminderOff"), QStringLiteral("SessionID"));
  // A file may hold more ids than the limit; the oldest, at the front, go first.
  while (fReminderOff.size() > kMaxReminderOff)
    fReminderOff.removeFirst();
}

void TTEGlobals::SaveOptions(QDomElement node)
{
  TVexalGlobals::SaveOptions(node);
  SaveBoolean(node, QStringLiteral("SyncTETime"), fSyncTETime);
  SaveString(node, QStringLiteral("OfflineDir"), fOfflineDir);
  SaveStrings(node, fReminderOff, QStringLiteral("ReminderOff"), QStringLiteral("SessionID"));
}

bool TTEGlobals::IsReminderOff(qint64 sessionID) const { return fReminderOff.contains(QString::number(sessionID)); }

void TTEGlobals::TurnOffReminder(qint64 sessionID)
{
  const QString key = QString::number(sessionID);
  // Removing the id first avoids duplicates and makes a repeated one the newest. The loop then
  // leaves room for one: with ten other ids stored, the oldest goes and the list is back at ten
  // after the append.
  fReminderOff.removeAll(key);
  while (fReminderOff.size() >= kMaxReminderOff)
    fReminderOff.removeFirst();
  fReminderOff.append(key);
  MarkModified();
}

void TTEGlobals::SetSyncTETime(bool v)
{
  if (fSyncTETime == v)
    return;
  fSyncTETime = v;
  MarkModified();
}

void TTEGlobals::SetOfflineDir(const QString& dir)
{
  if (fOfflineDir == dir)
    return;
  fOfflineDir = dir;
  MarkModified();
}

// ---- Manager.

TCXSettingsManager::TCXSettingsManager(QObject* owner, bool saveOnDestroy) : TVexalSettingsManager(owner, saveOnDestroy)
{
}

// Called here and not left to the base destructor, because by then the globals and the profile are
// destroyed and the overrides that reach them no longer apply.
TCXSettingsManager::~TCXSettingsManager() { SaveOnDestroy(); }

TVexalGlobals* TCXSettingsManager::GetBaseGlobals()
{
  if (!fGlobals) {
    fGlobals = std::make_unique<TTEGlobals>();
    fGlobals->InitFileName(QStringLiteral("config.xml"));
    // The object is already in fGlobals when SetManager runs, so a call back into this method
    // finds it instead of making another. On failure it is dropped, and the next request starts
    // afresh rather than returning a half-connected object.
    try {
      fGlobals->SetManager(this);
    } catch (...) {
      fGlobals.reset();
      throw;
    }
  }
  return fGlobals.get();
}

TVexalProfile* TCXSettingsManager::GetBaseProfile()
{
  if (!fProfile) {
    fProfile = std::make_unique<TCXProfile>();
    fProfile->InitFileName(QStringLiteral("profile.xml"));
    try {
      // The hook sees the new profile before the manager is attached. If either step throws, the
      // profile is discarded as the globals are.
      if (OnAfterCreateSettingsProfile)
        OnAfterCreateSettingsProfile(fProfile.get());
      fProfile->SetManager(this);
    } catch (...) {
      fProfile.reset();
      throw;
    }
  }
  return fProfile.get();
}

void TCXSettingsManager::SetUserID(const QString& userID)
{
  TVexalSettingsManager::SetUserID(userID);
  // An empty id leaves the user name stored with the connection untouched.
  if (userID.isEmpty())
    return;
  TTEGlobals* globals = GetGlobals();
  TCXConnection* current = globals->Connections()->GetCurrent();
  // There may be no current connection, and an unchanged user does not mark the globals as
  // modified.
  if (current && current->User() != userID) {
    current->SetUser(userID);
    globals->MarkModified();
  }
}

TCXSettingsManager* Settings()
{
  if (!gSettings) {
    // The application object becomes the parent and destroys the manager at exit; if it does not
    // exist yet, the manager has no parent and lives until FreeSettings.
    gSettings = new TCXSettingsManager(QCoreApplication::instance(), true);
    gSettings->SetFolder(TVexalSettingsManager::GetAppDataFolder(upRoaming));
  }
  return gSettings;
}

// Deleting the manager runs SaveOnDestroy. With no manager the pointer is null and nothing
// happens.
void FreeSettings() { delete gSettings.data(); }

namespace cuSettings {

void Initialization()
{
  // Calls are counted, and only one that finds the count at zero does the work. After matching
  // Finalization calls the next Initialization registers everything again.
  if (gInitCount++ > 0)
    return;
  OnGetSettings = [] { return static_cast<TVexalSettingsManager*>(Settings()); };

  const QString TE = kProductTE;
  const QString RE = kProductRE;
  TPexaBroadcastManager::SetProd(TE, kBroadcastProd);
  TDefaultTEConfigManager::SetProd(TE, QStringLiteral("CUR_GATEWAY"), QStringLiteral("8111/8112"));
  // Reads back the trade engine's value, so that must be registered first; the same holds for the
  // other risk lines that copy from TE.
  TPexaBroadcastManager::SetProd(RE, TPexaBroadcastManager::Prod(TE));
  TDefaultTEConfigManager::SetProd(RE, QStringLiteral("CUR_RISKGATEWAY"), QStringLiteral("8171/8172"));
  TPexaBroadcastManager::SetTest(TE, kBroadcastTest);
  TDefaultTEConfigManager::SetTest(TE, QStringLiteral("INETCUR_GATEWAY"), QStringLiteral("18111/18112"));
  TPexaBroadcastManager::SetTest(RE, TPexaBroadcastManager::Test(TE));
  TDefaultTEConfigManager::SetTest(RE, QStringLiteral("INETCUR_RISKGATEWAY"), QStringLiteral("28111/28112"));
  TBridgeHostsManager::SetProd(TE, kBridgeHostsProd);
  TDefaultTEConfigManager::SetBridgeServerProd(TE, QStringLiteral("CUR"));
  TBridgeHostsManager::SetProd(RE, TBridgeHostsManager::Prod(TE));
  TDefaultTEConfigManager::SetBridgeServerProd(RE, QStringLiteral("CUR_RISK"));
  TBridgeHostsManager::SetTest(TE, QString());
  TDefaultTEConfigManager::SetBridgeServerTest(TE, QString());
  TBridgeHostsManager::SetTest(RE, TBridgeHostsManager::Test(TE));
  TDefaultTEConfigManager::SetBridgeServerTest(RE, TDefaultTEConfigManager::Get(TE).BridgeDefaultServerTest);
}

void Finalization()
{
  // A surplus call stops at zero; a negative count would let Initialization do its work more than
  // once.
  if (gInitCount > 0)
    --gInitCount;
}

}  // namespace cuSettings
