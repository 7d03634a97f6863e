#pragma once

#include <deque>

#include "krClock.h"
#include "tradesim/tsMarket.h"

#include <functional>
#include <map>
#include <memory>
#include <set>

namespace tradesim {

class Journal;

struct ServerOptions
{
  // true: the system clock follows real time (plus advanceClock); false: only advanceClock moves it,
  // which keeps tests deterministic.
  bool realClock = true;
  // The clock the system time is read from, shared with whoever else runs on it (a test's manual clock, moved
  // by advanceClock); not owned, it must outlive the server. nullptr: the server's own, as realClock says.
  IKrClock* clock = nullptr;
  // Keep every transaction received (received()); a long-running server turns it off, as it grows for ever.
  bool keepReceived = true;
};

using ChangeSink = std::function<void(const RowChange&)>;
using DisconnectSink = std::function<void(const QString& reason)>;

// The exchange's side of the protocol: sessions, table loads, transactions and
// the row changes they cause. Synchronous and single-threaded: every call
// returns its answer at once, and row changes reach the sinks before the call
// returns, each with a sequence number shared with replies, so a transport can
// queue both through the event loop in their true order. Sinks must not call
// back into the server (such a call is refused).
class Server
{
public:
  explicit Server(Market market, ServerOptions options = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // What a login states besides its user and password.
  struct LoginRequest
  {
    // The address the login comes from (dotted IPv4, or IPv6): checked against the user's address ranges. An
    // in-process login comes from the machine itself.
    QString peerAddress = QStringLiteral("127.0.0.1");
    // The user's new password, set once the login is good; a user told to change the password needs one.
    QString newPassword;
  };
  // 0 and a text on failure. An unknown user and a wrong password get the same text.
  SessionId login(const QString& userId, const QString& password, QString* error);
  SessionId login(const QString& userId, const QString& password, QString* error, const LoginRequest& request);
  // The start of every refusal of a login whose user must set a new password first.
  static QString passwordChangeRefusal();
  void logout(SessionId session);
  bool isConnected(SessionId session) const;
  const UserDesc* sessionUser(SessionId session) const;

  const Market& market() const { return m_market; }
  // What the trading system holds now, as a market file describes it (Market::save): its rows, users, services,
  // the system time reached as the opening time and the OTC deals still to settle. A server made from it goes on
  // from there: numbers follow the rows', open deals settle.
  Market state() const;
  // The service a login names by its interface ("IFC_RFSCUR"): a trading system of its own on this one's
  // clock, users and roles; nullptr when the market offers none. Empty: this trading system itself.
  Server* service(const QString& interface);
  QStringList serviceInterfaces() const;
  QVector<TableDesc> tables() const;
  QVector<TransactionDesc> transactions() const;

  // Loads the rows of a table the session may see. Parameters naming a column
  // filter by equality (a list value: any of them); others are ignored. Request
  // tables compute their answer from the parameters; info tables (ONEORDER,
  // ONENEGDEAL) answer one row by number.
  LoadResult loadTable(SessionId session, const QString& table, const QVariantMap& params);
  Reply execute(SessionId session, const QString& transaction, const QVariantMap& params);

  void setChangeSink(SessionId session, ChangeSink sink);
  void setDisconnectSink(SessionId session, DisconnectSink sink);

  // Runs work that has fallen due (OTC settlement); loads, transactions and
  // clock advances run it too. A transport may call it from a timer.
  void poll();

  // Test controls. The next reply (of a load or a transaction) is delayed,
  // dropped after the work is done, or failed before anything changes.
  void delayNextReply(int ms);
  void dropNextReply();
  void failNextReply(int code, const QString& text);
  // The next load of this one table is refused; other loads and transactions go on.
  void failNextLoadOf(const QString& table, int code, const QString& text);
  void cutConnection(SessionId session);
  void advanceClock(int seconds);
  // The day change: the trade date rolls to the next working day (the time of day goes on) and tomorrow's risk
  // parameters become today's. The exchange's staff do it with OPR_CHANGE_TRADEDATE.
  void changeDay();
  void advanceClockMs(qint64 ms);
  // From now on the system time is read from clock (not owned, it must outlive its use; nullptr: the server's own,
  // as the options said), going on from the time reached; the services follow. A test gives a server made
  // elsewhere its manual clock so.
  void setClock(IKrClock* clock);
  // The time on the clock (its NowMs) at which poll() next has timed work (an OTC deal to settle, an outside
  // answer, an auction's start or end, the statistics period), of this system or a service; -1: none.
  qint64 nextDueMs() const;
  QDateTime systemDateTime() const;
  QDate tradeDate() const { return m_market.settings.tradeDate; }
  // Sets columns of the stored row with this key (values by field name, converted to the fields' types) and
  // streams the change as the trading system would. False, and nothing changes, when the table is not a data
  // table, the key finds no row, a field is unknown or a key field, or a value does not convert.
  bool setRowValues(const QString& table, const QVariantList& key, const QVariantMap& values, QString* error = nullptr);

  // From now on every commit (a transaction, load, poll or clock advance that changed rows or users, here or in a
  // service) is written to the journal and synced before the call returns, so before its answer can leave. When
  // the journal cannot be written, onFailure is called with the reason; it must not return into serving (without
  // one the process aborts). Not owned; nullptr: none.
  void setJournal(Journal* journal, std::function<void(const QString&)> onFailure = {});

  // The server's current rows of a data table (tests and tools).
  const Table* table(const QString& name) const;

  // Every transaction the server received, in order, with its parameters as
  // they arrived (before any check); kept until cleared.
  struct Received
  {
    QString user;
    QString name;
    QVariantMap params;
  };
  const QVector<Received>& received() const { return m_received; }
  void clearReceived() { m_received.clear(); }

  // Every login asked of this trading system (a service keeps its own), in order: the user named and whether it
  // was let in.
  struct LoginRecord
  {
    QString user;
    bool accepted = false;
  };
  const QVector<LoginRecord>& logins() const { return m_logins; }

private:
  struct Session;
  struct Ctx;
  class RowEdit;
  using Handler = Reply (Server::*)(Ctx&);

  // A service of the parent's market: shares its clock.
  Server(Market market, ServerOptions options, Server* parent);

  Session* session(SessionId id) const;
  const RoleDesc* roleOf(const Session& s) const;
  bool rowVisible(const Session& s, const TableDesc& desc, const Row& row) const;
  // The row as the session is shown it: adminOnly fields null unless its role sees every firm.
  Row shownRow(const Session& s, const TableDesc& desc, const Row& row) const;
  // Values (by field name) a new row of the table would hold: refused with the field when one does not fit.
  bool fitsColumns(const QString& table, const QVariantMap& values, Reply* error) const;
  bool firmMatches(const QVariant& value, const QString& firm) const;
  // The firm itself, or a pseudo firm when the firm is the market's central bank.
  bool addressedTo(const QString& cpFirm, const QString& firm) const;
  bool isPseudoFirm(const QString& firm) const;
  Table* mutableTable(const QString& name);

  // Mutation path: every stored change goes through here and is streamed.
  int insertRow(const QString& table, const Row& row);
  void updateRow(const QString& table, int index, const Row& row);
  void deleteRow(const QString& table, int index);
  void emitChange(const Table& table, ChangeKind kind, const Row& values, const Row& oldValues);
  // An edit of a stored row; its first write reuses a spare row of the table.
  RowEdit editRow(const Table& table, int index);
  Row takeSpare(const Table& table);
  // Orders and deals share the withdrawn state and its time stamp.
  void markWithdrawn(const QString& table, int index);

  Reply refuse(int code, const QString& text) const;
  void applyFault(Reply* r);
  void applyFault(LoadResult* r);
  void takeFault(Delivery* delivery, int* delayMs);  // a delayed or dropped answer set up for the next call
  qint64 clockMs() const;

  bool checkParams(const TransactionDesc& desc, const QVariantMap& in, QVariantMap* out, Reply* error) const;
  // What every transaction's parameters meet once converted (tsParamRules.cpp): coded parameters hold letters the
  // trading system knows, a service's numbers fit the columns of their name, and an entry's CLIENTCODE is one of
  // the firm it is entered for.
  bool checkParamRules(const Ctx& c, Reply* error) const;
  bool serviceNumbersFit(const Ctx& c, Reply* error) const;
  bool clientCodeOfOwner(const Ctx& c, Reply* error) const;

  // Orders
  Reply doOrder(Ctx& c);
  Reply doWdOrderByNumber(Ctx& c);
  Reply doWdOrders(Ctx& c);
  Reply doWdOrdersPkt(Ctx& c);
  bool resolveOwner(Ctx& c, Reply* error);
  // A numeric column of the user's USERS row (0 when the market has none).
  qlonglong userNumber(const QString& user, const QString& column) const;
  // The rights behind RMCHECKFLAGS and CCPTRADETYPE.
  bool checkEntryRights(const Ctx& c, Reply* error) const;
  // False for orders that take the market's price (market, weighted-average, fixing): they stay out of the book.
  bool orderHasOwnPrice(const QString& board, const QString& code, const QString& mktLimit,
                        const QString& entryType) const;
  // What orders and negotiated deals check alike: the owner, the security on its board, the board's entry
  // methods (a mask of ORDERMETHODS), swap or not, the side and the quantity.
  struct Entry
  {
    QString board, code, bs;
    qlonglong qty = 0;
    bool isSwap = false;
    Row sec;  // the security's row
  };
  bool checkEntry(Ctx& c, int methods, const QString& noMethods, const QString& swapKind, Entry* out, Reply* error);
  // The entry's quantity, price and value fit the columns of the table its row goes to.
  bool fitsEntry(const QString& table, const Entry& entry, double price, Reply* error) const;
  // The unified limit (tsLimits.cpp): what an order, deal or transfer would leave of the single limit of the
  // settlement account it books on, as the terminal's engine computes it from this market's tables. Refused (code 1)
  // when that is below zero and below what it was; a user with the right to skip risk checks is not checked.
  struct LimitProbe
  {
    LimitProbe(QString aNoun, bool aTrade, const Row* aSec, QString aBs, qlonglong aQty, double aPrice)
        : noun(std::move(aNoun)), trade(aTrade), sec(aSec), bs(std::move(aBs)), qty(aQty), price(aPrice)
    {
    }
    LimitProbe(QString aNoun, QString aAsset, double aAmount)
        : noun(std::move(aNoun)), asset(std::move(aAsset)), amount(aAmount)
    {
    }
    QString noun;              // "order", "deal", "transfer": the refusal's word
    bool trade = false;        // booked as a trade at once (a risk transfer), else as an active order
    const Row* sec = nullptr;  // the security; null: a collateral change (asset, amount)
    QString bs;
    qlonglong qty = 0;
    double price = 0;
    QString asset;  // a transfer: the asset and the units it takes out of the account
    double amount = 0;
    // An order's or deal's commission, as the trade would charge it: taken from the limit when it is charged to the
    // settlement account checked (its commission account, with a COMT row), as the terminal's dialogs reserve it.
    double commission = 0;
  };
  bool withinUnifiedLimit(const Ctx& c, const QString& firm, const QString& bankAcc, const LimitProbe& probe,
                          Reply* error) const;
  // The active entries with a balance (ORDERS, NEGDEALS, SECTRANSFERS) of each settlement account, by row: the ones
  // the check books, found without passing over the rest of a busy market. Kept by insertRow, updateRow and
  // deleteRow.
  using LimitEntries = std::map<std::pair<QString, QString>, std::set<int>>;  // (firm, bank account) -> rows
  QHash<QString, LimitEntries> m_limitEntries;
  static bool booksLimitEntries(const QString& table);
  void indexLimitEntry(const QString& table, int index, const Row* oldRow, const Row* row);
  void reindexLimitEntries(const QString& table);
  // The engine's objects of a checked account with its active entries booked, kept from one check to the next:
  // an entry that comes, changes or goes is booked or withdrawn alone (the engine's sums are exact, so the figure
  // equals one built afresh), and anything else the check reads from the tables builds the account's book again.
  struct LimitBook;
  mutable std::map<std::pair<QString, QString>, std::shared_ptr<LimitBook>> m_limitBooks;
  // A change of what books are built from besides the entries (reference data, holdings, a security's booking
  // fields) drops them.
  void noteLimitInput(const QString& table, const Row* oldRow, const Row* row);
  std::shared_ptr<LimitBook> buildLimitBook(const QString& firm, const QString& bankAcc) const;
  // The book's entries brought up to the tables; the engine's ELackOfData goes out to the caller, which drops it.
  void syncLimitBook(LimitBook& book) const;
  // The security's current price: the first positive of LAST, WAPRICE, PREVWAPRICE, PREVPRICE, BASEPRICE; 0 when none.
  double marketPrice(const Row& sec) const;
  // The sending user's right to skip risk checks (ACCESSFLAGS 0x10000000).
  bool maySkipRiskChecks(const QString& user) const;
  // How a transaction uses a trading account it names.
  enum class AccountUse
  {
    Trade,        // its own side (ACCOUNT): an account of the firm acted for that the user is linked to
    Counterpart,  // the other side of a deal or transfer one firm enters alone (CPACCOUNT): also a firm related by
                  // clearing (its account clears through the firm acted for, or the firm's ACCOUNT through it)
    Manage        // an account a firm's manager changes: the firm's own, whatever the user's links
  };
  // The one check of every trading account a transaction names: it belongs to a firm the sender may act for (the
  // owner of the order or deal, else the sender's firm). *firm (may be null): for a counterpart the firm named,
  // empty for any; set to the account's firm. *bankAcc (may be null): its bank account. Another firm's account and
  // an unknown one are refused alike.
  bool mayUseAccount(const Ctx& c, const QString& account, AccountUse use, QString* firm, QString* bankAcc,
                     Reply* error) const;
  // False when the market links the user to trading accounts (USER_TRDACC) and not to this one.
  bool userLinkedTo(const QString& user, const QString& account) const;
  // Logged in users and users acted for must be enabled and not former users (USERS.STATUS 'I').
  bool userActive(const QString& user) const;
  // A positive price (unless signed), not nearer zero than one step, and (wholeSteps) a multiple of the step.
  bool checkPrice(const Row& secRow, double price, bool signedPrice, bool wholeSteps, Reply* error) const;
  bool mayTouchOrder(const Ctx& c, int row) const;
  void refreshQuotes(const QString& board, const QString& code);
  void addTradeToSecurity(const QString& board, const QString& code, double price, qlonglong qty, double value);

  // Negotiated deals
  Reply doNegdeal(Ctx& c);
  Reply doWdNegdealByNumber(Ctx& c);
  Reply doWdNegdeal(Ctx& c);
  Reply doWdNegdealPkt(Ctx& c);
  bool mayTouchDeal(const Ctx& c, int row, const QString& sentRecv) const;
  void settleDue();
  qlonglong settleOtcDeal(qlonglong dealNo);
  void matchDeals(int aRow, int bRow, qlonglong qty);
  Reply doComplexNegdeal(Ctx& c);
  // A new active deal of the entry's security; extra: the optional fields copied from the parameters.
  struct DealTerms
  {
    QString firm, user, account, bankAcc, cpFirm, buySell, settleCode;
    double price = 0;
    qlonglong qty = 0;
    QVariantMap extra;
  };
  int insertDeal(const Entry& entry, const DealTerms& terms, qlonglong* dealNo);
  // NEGDEALBOOK follows the deals of the boards that show their offers to every firm.
  void syncDealBook(const Row& deal);
  bool hasBookBoard(const QString& board) const;

  // Transfers between trading accounts and risk transfers to another firm
  Reply doComplexTransfer(Ctx& c);
  Reply doRiskTransfer(Ctx& c);
  Reply doWdTransfer(Ctx& c);
  struct TransferPlan;
  // Moves a transfer's amount after its checks and writes its pair of orders (or matches a waiting pair) and trades.
  Reply moveTransfer(Ctx& c, const TransferPlan& plan);
  // A transfer to another member's account not clearing through the sender waits for that member's mirror transfer.
  Reply waitOrMatchTransfer(Ctx& c, TransferPlan& plan);
  bool mirrorsWaitingTransfer(const RowEdit& ours, const RowEdit& theirs, const TransferPlan& plan) const;
  // The TRDACC row of the account of the firm (null when none), its bank account in *bankAcc.
  const Row* tradingAccount(const QString& account, const QString& firm, QString* bankAcc) const;
  // The planned balance of an asset on a trading account (ACCOUNT_BALANCE; 0 without a row).
  double accountBalance(const QString& firm, const QString& account, const QString& asset) const;
  void changeAccountBalance(const QString& firm, const QString& account, const QString& bankAcc, const QString& asset,
                            double delta);
  // The planned position of an asset on a bank account (POSITIONS of the market's tag).
  double bankAccountPosition(const QString& firm, const QString& bankAcc, const QString& asset) const;

  // What the withdrawals of orders and of deals share: the table, its number
  // field, the words of the replies and who may touch a row.
  struct Withdrawal
  {
    QString table, numberField;
    QString noun, plural;  // "Order", "orders"
    std::function<bool(int row)> mayTouch;
    std::function<QString(qlonglong no)> noRights;  // the refusal of a row that may not be touched
  };
  // The active row of the number asked for (refused: no number, not found or not
  // visible, not the user's to touch, not active).
  Withdrawal orderWithdrawal(const Ctx& c);
  Withdrawal dealWithdrawal(const Ctx& c, const QString& sentRecv);
  int rowToWithdraw(Ctx& c, const Withdrawal& w, qlonglong* no, Reply* error);
  // A packet of numbers, checked whole before anything changes.
  Reply withdrawPacket(Ctx& c, const Withdrawal& w);
  // Every active, visible row the user may touch and pick accepts.
  Reply withdrawWhere(Ctx& c, const Withdrawal& w, const std::function<bool(const RowEdit&)>& pick);
  // Marks the rows withdrawn; the books of withdrawn orders get their quotes again.
  void withdrawRows(const QString& table, const QVector<int>& rows);

  // Trades and positions shared by orders and deals
  struct Side
  {
    QString firm, user, account, bankAcc, clientCode, brokerRef, extRef, cpFirm;
    char buySell = 'B';
    qlonglong orderNo = 0;  // or the deal number
  };
  // takerSide: the side (B or S) of the order or deal that made the trade, as the market-wide tape shows it.
  // basePrice: a swap's near-leg price; 0 takes the security's BASEPRICE.
  void bookTrade(const QString& board, const QString& code, double price, qlonglong qty, const Side& buyer,
                 const Side& seller, bool negdeal, char takerSide, double basePrice = 0);
  void changePosition(const QString& firm, const QString& bankAcc, const QString& currency, double delta);
  // What a trade does to the holdings of one side (tsHoldings.cpp): the risk rows of each asset at each leg's
  // settle date, the deposit rows' planned amounts, and the commission into the commission account's COMT row.
  struct HoldingLeg
  {
    QDate date;
    double base = 0, quote = 0;  // the buyer's amounts; the seller's are the opposite
  };
  void moveHoldings(const Side& side, int sign, const RowEdit& sec, const QVector<HoldingLeg>& legs, double commission);
  // The buyer's legs of a trade of amount (lots times lot size) at price; nearPrice: a swap's near-leg price.
  QVector<HoldingLeg> tradeLegs(const RowEdit& sec, double amount, double price, double value, double nearPrice) const;
  void moveRiskRow(const QString& table, const Side& side, const QString& asset, const QDate& date, double delta);
  void chargeCommission(const Side& side, const QString& currency, double commission);
  // The commission of a trade of qty lots at price (a swap on its amount at basePrice, else the security's
  // BASEPRICE), at the market's rate for orders or negotiated deals.
  double commissionOf(const RowEdit& sec, qlonglong qty, double price, bool negdeal, double basePrice = 0) const;
  // The settlement account a settlement account's commission is charged to (BANKACC.COMMBANKACCID, else itself).
  QString commissionAccount(const QString& bankAcc) const;
  QString assetOfCurrency(const QString& currency) const;

  // Settlement reports (tsReports.cpp): unsettled trades of the report-settled boards, margin calls, REPORTS.
  void initReports();
  void addUsTrade(const Row& trade);
  void followMarginCall(const Row& position);
  Reply doReport(Ctx& c);
  Reply doWdReport(Ctx& c);
  Reply doConfirmTrade(Ctx& c);
  struct ReportDraft;
  bool reportRows(Ctx& c, char type, ReportDraft* out, Reply* error);
  void matchReport(const ReportDraft& d, qlonglong reportNo);
  void freeReportRows(qlonglong reportNo, char type);
  // Administration (tsAdmin.cpp)
  void addAdminHandlers();
  // The exchange's cancellation of a trade: both rows marked, the holdings moved back.
  Reply doCancelTrade(Ctx& c);
  // Parameters whose values are secrets (passwords): logged masked.
  static bool isPasswordParam(const QString& name);
  static QVariantMap maskedParams(const QVariantMap& params);
  // The transaction's rights (its role rule and access flag), before the parameters are read.
  bool checkRole(const Ctx& c, Reply* error) const;
  // Below an administrator, a manager's transaction touches the own firm only: FIRMID and the firms of
  // BANKACCID, TRDACCID and USERID.
  bool checkFirmTouched(const Ctx& c, Reply* error) const;
  // Rows whose fields equal the texts given (none when a field is missing).
  QVector<int> rowsWhere(const QString& table, const QVariantMap& match) const;
  void writeColumns(const QString& table, int index, const QVariantMap& values);
  // Changes the row of that key, or inserts it with the key and the values.
  int upsertRow(const QString& table, const QVariantMap& key, const QVariantMap& values);
  bool flagParam(const Ctx& c, const QString& name, QString* value, Reply* error) const;
  bool findBankAcc(const Ctx& c, int* row, Reply* error) const;
  void writeBankAcc(const QString& bankAcc, const QVariantMap& values);
  bool findUser(const Ctx& c, const UserDesc** user, Reply* error) const;
  void writeUser(const QString& user, const QVariantMap& values);
  Reply done(const QString& text) const;
  // Orders and deals are refused on a suspended or blocked security, a closed session or a suspended board.
  bool entryOpen(const QString& board, const Row& secRow, Reply* error) const;
  bool userTradeSuspended(const QString& user) const;
  Reply doBankAccSusp(Ctx& c);
  Reply doBankAccRmCheck(Ctx& c);
  Reply doBankAccMode(Ctx& c);
  Reply doCheckSingleLimit(Ctx& c);
  Reply doSecStatus(Ctx& c);
  Reply doBoardSusp(Ctx& c);
  Reply doPerms(Ctx& c);
  Reply doTrdAccChange(Ctx& c);
  Reply doBankAccFcLimit(Ctx& c);
  Reply doHoldLimit(Ctx& c);
  Reply doPositionLimit(Ctx& c);
  Reply doUserLogoff(Ctx& c);
  Reply doUserPassword(Ctx& c);
  Reply doUserFlag(Ctx& c);
  Reply doIpAddr(Ctx& c);
  Reply doUserTradeSusp(Ctx& c);
  // Individual risk parameters (tsAdmin.cpp): the row key (FIRMID, ACCOUNT: the trading account or empty for the
  // whole settlement account, ASSET) and the settlement account, checked against the firm. With a table named,
  // the settlement account's row of that table, where there is one, is the one keyed.
  bool riskParamKey(const Ctx& c, const QString& wholeAccountFirst, QVariantMap* key, QString* bankAcc,
                    Reply* error) const;
  Reply doRmParam(Ctx& c);
  Reply doRmTrdAccPriceRange(Ctx& c);
  double assetRate(const QString& asset) const;  // the asset's price in roubles (0: none)
  // One 'Y'/'N' flag of a settlement account or a firm.
  Reply doFullCoveredFlag(Ctx& c);
  // SET_FIRMRELATION, DEL_FIRMRELATION: the sender's firm's partners.
  Reply doFirmRelation(Ctx& c);

  // Request and info tables
  // The price-move band of a security (request table PRICEMOVELIMIT).
  bool priceMoveLimit(const TableDesc& desc, const QVariantMap& params, LoadResult* out);
  bool computeRequest(const Session& s, const TableDesc& desc, const QVariantMap& params, LoadResult* out);

  const Row* security(const QString& board, const QString& code, int* index = nullptr) const;
  bool isOtcBoard(const QString& board) const;
  static bool hidesQuotes(const QString& board, const QString& code);

  // Request-for-stream service (tsRfs.cpp): auctions, quotes and their administration.
  static QHash<QString, Handler> serviceHandlers(const QString& interface);
  void initRfs();
  Reply doAuctionStart(Ctx& c);
  Reply doAuctionCancel(Ctx& c);
  Reply doAuctionTake(Ctx& c);
  Reply doQuotePlace(Ctx& c);
  Reply doQuotesWd(Ctx& c);
  Reply doRfsSuspend(Ctx& c);
  Reply doTradeTimeSet(Ctx& c);
  Reply doTradeTimeReset(Ctx& c);
  Reply doRfsPerm(Ctx& c);
  Reply doSetLiquidityProvider(Ctx& c);
  bool rfsStaff(const Ctx& c, Reply* error) const;
  // The firm, user and security of an entry may act: not suspended, and (taker) permitted.
  bool rfsMayAct(const Ctx& c, const QString& board, const QString& code, bool taker, Reply* error) const;
  int rfsAuction(const Ctx& c, qlonglong* id, Reply* error) const;
  // The active auction of the sender (or, staffToo, any for the staff); -1 with the refusal otherwise.
  int rfsOwnActiveAuction(const Ctx& c, const QString& verb, bool staffToo, qlonglong* id, Reply* error) const;
  // Sets the auction's status; one that ends unmatched (cancelled, finished) takes its open quotes with it.
  void rfsSetAuctionStatus(int row, char status);
  // Closes the open quotes of an auction (status), but the one taken; its quote book goes.
  void rfsCloseQuotes(qlonglong auction, char status, qlonglong keepQuote = 0);
  // Sets the status of both rows of a quote (maker's and taker's), and EXTMATCHRESULT when given.
  void rfsSetQuoteStatus(qlonglong quoteNo, char status, const QString& result = QString());
  void rfsDropBook(qlonglong quoteNo);
  void rfsBestPrices(qlonglong auction);
  void rfsCompleteTake(qlonglong auction, qlonglong quoteNo, char takerSide);
  void rfsDue();
  struct RfsPending
  {
    enum Kind
    {
      Reject,  // a quote outside the main market's band
      Confirm  // an outside maker's confirmation of a take
    } kind;
    qlonglong auction = 0, quote = 0;
    char side = 'B';
    qint64 dueMs = 0;
    QString text;
  };
  QVector<RfsPending> m_rfsPending;
  qlonglong m_nextAuctionId = 1;
  qlonglong m_nextQuoteNo = 1;

  // Algorithmic trading service (tsAlgo.cpp): TWAP packets worked as child orders in the parent market.
  static QHash<QString, Handler> algoHandlers(const QString& interface);
  struct AlgoRun
  {
    qlonglong no = 0;
    QDateTime start, stop;
    QVector<QDateTime> fireAt;   // each child's time
    int count = 0, next = 0;     // children, and the index of the next to fire
    quint64 seed = 0;            // the generator of the child sizes
    qlonglong restingOrder = 0;  // the last child's order in the parent market
  };
  void initAlgo();
  void algoDue();
  Reply doAlgoOrderTwap(Ctx& c);
  Reply doWdAlgoOrders(Ctx& c);
  bool algoSuspended(const QString& firm, const QString& user) const;
  SessionId algoSessionOf(const QString& user);
  // The packet's balance after its children's trades are taken in.
  qlonglong algoFollow(const AlgoRun& run);
  qlonglong algoFire(AlgoRun& run);
  void algoWithdrawResting(AlgoRun& run);
  void algoFinish(qlonglong no, char status);
  double algoChildPrice(const RowEdit& pkt, const Row& mainSec, bool* ok, QString* why) const;
  QVector<AlgoRun> m_algoRuns;
  QHash<QString, SessionId> m_algoSessions;  // the service's line to the parent market per user
  qlonglong m_nextAlgoOrderNo = 1;

  // Market-maker statistics (tsStats.cpp): MM_STATS and EXT_MMSTATS follow the makers' own best quotes.
  struct MakerQuotes
  {
    bool hasBid = false, hasOffer = false;
    double bid = 0, offer = 0, bidVolume = 0, offerVolume = 0;
  };
  MakerQuotes makerQuotes(const QString& firm, const QString& board, const QString& code) const;
  void statsDue();
  void statsTick(qint64 elapsedMs);
  qint64 m_statsLastMs = 0;
  QHash<QString, qint64> m_statsKeptMs;  // time each row's quotes were kept, by table and key
  // Sponsored-access restrictions (tsSma.cpp): the owner (FIRMID, SMALIMITSOWNERTYPE, USERID) checked against the
  // sender's rights, the ids a row names checked against their tables, and the rows written.
  void addSmaHandlers();
  bool smaOwner(const Ctx& c, QVariantMap* key, Reply* error) const;
  bool smaKnown(const QString& firm, const QString& column, const QString& value, Reply* error) const;
  void smaWriteOwner(const QVariantMap& owner, const QVariantMap& values);
  Reply doSmaGeneral(Ctx& c);
  Reply doSmaRow(Ctx& c);
  Reply doSmaList(Ctx& c);
  // Messages between users (tsMessages.cpp).
  Reply doMessageSend(Ctx& c);
  // The discrete auction's start (tsDiscreteAuction.cpp): OPR_TIME_SET, then the auction at the announced time.
  Reply doOprTimeSet(Ctx& c);
  // The day change (tsDayChange.cpp) and what a login must pass besides its password (tsLoginRules.cpp).
  Reply doChangeTradeDate(Ctx& c);
  void rollTradeDate(const QDate& date);
  bool admittedFrom(const UserDesc& user, const QString& address, QString* error) const;
  bool passwordChangeDone(const UserDesc& user, const QString& password, const QString& newPassword, QString* error);
  int daEventRow(QString* status) const;
  void setDiscreteSecurity(char tradingStatus);
  void discreteAuctionDue();
  qint64 m_daDueMs = -1, m_daEndMs = -1;  // the announced start and the auction's end (clockMs), -1: none

  // The journal of the market's root server; a commit waits until no server of the market is inside a call.
  Journal* journalOf() const;
  void commitJournal();
  Journal* m_journal = nullptr;
  std::function<void(const QString&)> m_journalFailed;

  Server* m_parent = nullptr;
  std::vector<std::unique_ptr<Server>> m_services;

  Market m_market;
  ServerOptions m_options;
  QVector<Received> m_received;
  QHash<QString, int> m_tableIndex;  // name -> index in m_market.tables
  QHash<QString, Handler> m_handlers;
  std::vector<std::unique_ptr<Session>> m_sessions;
  QVector<LoginRecord> m_logins;
  SessionId m_nextSession = 1;
  quint64 m_seq = 0;
  qlonglong m_nextOrderNo = 1;
  qlonglong m_nextTradeNo = 1;
  qlonglong m_nextDealNo = 1;
  qlonglong m_nextTransferNo = 1;
  qlonglong m_nextReportNo = 1;
  qlonglong m_nextMarginCallNo = 900000001;  // apart from the trades' numbers
  std::unique_ptr<IKrClock> m_ownClock;
  IKrClock* m_clock = nullptr;
  qint64 m_clockStartMs = 0;  // the clock when the server was made: the market's opening time
  bool m_busy = false;
  struct Now
  {
    bool valid = false;
    qint64 ms = 0;
    QDate date;
    QTime open;
    QDateTime value;
  };
  mutable Now m_now;  // the last systemDateTime() and what it was made of

  struct Pending
  {
    qlonglong dealNo;
    qint64 dueMs;
  };
  QVector<Pending> m_pendingOtc;

  // Active orders of each book by side and price level, each level in
  // order-number (time) order, kept current by insertRow/updateRow. Matching
  // walks the opposite side from its best level and stops at the first level
  // that does not cross, and quotes read the best levels and the running
  // figures, so neither ever scans the ORDERS table or the whole book.
  struct BookQuotes
  {
    using Level = std::map<qlonglong, int>;  // order number -> row in ORDERS
    // Sums of balances are kept wider than a balance: many orders of the largest quantity must not overflow.
    using Sum = __int128;
    std::map<double, Level> bids, offers;
    std::map<double, Sum> bidVolumes, offerVolumes;  // the balances resting at each level
    qlonglong numBids = 0, numOffers = 0;
    Sum bidDepth = 0, offerDepth = 0;
  };
  // A sum as a column gets it: held at the largest 64-bit number.
  static qlonglong clampSum(BookQuotes::Sum v);
  QHash<QString, BookQuotes> m_quotes;
  // Rows a table let go of, oldest first. Once the change that carried one
  // has been taken by every session it is no longer shared, and an edit
  // writes over it instead of allocating a row.
  QHash<const TableDesc*, std::deque<Row>> m_spareRows;
  static QString bookKey(const QString& board, const QString& code);
  void indexOrder(int index, const Row* oldRow, const Row& row);
  // EXT_ORDERBOOK shows each level of the books: one row per side and price,
  // written (inserted, updated, deleted when the level empties) as it changes.
  // The over-the-counter boards keep the market file's rows: the central
  // counterparty's quotes.
  void writeLevel(const QString& board, const QString& code, bool bid, double price);
  void dropStaleLevels();

  // What administrators set, enforced on every new order, deal and transfer (tsRules.cpp): permissions and
  // suspensions of firms and users, the accounts' state, short sales, covered buys, money limits, order types
  // and partners. The settings' tables are read through an index of their own by firm, user and account, made
  // again after a change of one of them.
  struct RuleEntry
  {
    QString noun;  // "order", "deal", "transfer": the refusal's word
    QString firm, user, account, bankAcc;
    QString board, code;
    const Row* sec = nullptr;  // null: a transfer, checked for its accounts and owners alone
    QString bs;
    qlonglong qty = 0;
    double price = 0;
    QString cpFirm;  // a negotiated deal's other firm, where known
    QString clientCode;
    bool skipRisk = false;  // the sender may skip risk checks: holdings and money are not checked
  };
  bool checkRules(const RuleEntry& e, Reply* error) const;
  // The order's trading account takes withdrawals (its order types).
  bool accountTakesWithdrawals(int orderRow) const;
  // An order's, deal's or risk transfer's entry for the rules, on the trading account sent (ACCOUNT).
  RuleEntry ruleEntry(const QString& noun, const Ctx& c, const Entry& entry, const QString& bankAcc, double price,
                      const QString& cpFirm = {}) const;
  // The partners a firm chose on a board admit the other firm (no active partner row: every firm).
  bool partnersAdmit(const QString& firm, const QString& other, const QString& board) const;
  // Refused at login: the user suspended on a whole market.
  bool suspendedFromMarket(const QString& user) const;
  // The firm or the user is suspended on a whole market (refused with the reason).
  bool suspendedOnMarket(const QString& firm, const QString& user, Reply* error) const;
  // The settlement account may go below its single limit (ALLOWUTSLBREACH).
  bool mayBreachUnifiedLimit(const QString& bankAcc) const;
  struct RuleIndex;
  const RuleIndex& ruleIndex() const;
  void noteRuleInput(const QString& table);
  mutable std::shared_ptr<const RuleIndex> m_ruleIndex;
  // The sponsored-access restrictions of the entry's user and of its group, where they are on.
  bool checkSma(const RuleEntry& e, Reply* error) const;
  mutable QHash<QString, std::deque<qint64>> m_smaRate;  // a user's recent entries (clock ms), for its rate limit

  enum class Fault
  {
    None,
    Delay,
    Drop,
    Fail
  };
  Fault m_fault = Fault::None;
  int m_faultMs = 0;
  int m_faultCode = 0;
  QString m_faultText;
  QString m_failLoadTable;
  int m_failLoadCode = 0;
  QString m_failLoadText;
};

}  // namespace tradesim
