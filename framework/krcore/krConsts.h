#pragma once

// Numbers of the session and application layers: gateway client, jobs, table
// descriptions, actions, modules, broadcasts, access, dialogs, the main-window
// base, transaction dialogs, input frames and validation. Code uses the names;
// the values are what callers of the terminal test by number.

#include <cstdint>

// ---- Connection states of a gateway client (TVexalClientState).
constexpr int csDisconnected = 0;  // no connection; jobs are refused
constexpr int csConnecting = 1;    // the transport is being opened
constexpr int csLoggingIn = 2;     // transport up, waiting for the login reply
constexpr int csStarting = 3;      // logged on; the market description and store are being set up
constexpr int csConnected = 4;     // connected and logged on: the session is up
constexpr int csClosing = 5;       // a disconnect was asked for and is being carried out

// ---- Job kinds (TVexalJob::Kind).
constexpr int jkConnect = 0;     // the job that opens the connection
constexpr int jkDisconnect = 1;  // the job that closes it
constexpr int jkLoadTable = 2;   // a table load (live or once)
constexpr int jkExecute = 3;     // a transaction
constexpr int jkRefresh = 4;     // a table load that also forces a refresh of views (LoadTableAndRefresh)
constexpr int jkRequest = 5;     // a request-table or info-table query (load kind 1)

// ---- Job option flags (TVexalJob::Options).
constexpr unsigned joNotify = 0x0001;  // the job has a completion callback (set by the executors when one is given)
constexpr unsigned joOwnResult =
    0x0002;  // the caller handles the result itself: follow-ups (OTC watch) leave the job alone
constexpr unsigned joNoDone = 0x0004;    // the completion callback is suppressed (the job is only watched)
constexpr unsigned joWaited = 0x0008;    // sent by ExecuteAndWait
constexpr unsigned joInternal = 0x0010;  // started by the session itself (reconnect reloads); not reported to handlers

// ---- Load kinds (the load type of LoadTable).
constexpr int lkLive =
    0;  // rows go into the store and the load stays live: streamed changes refresh it, a reconnect reloads it
constexpr int lkOnce = 1;  // request or info query: rows go into the store once; no further refresh, not reloaded
constexpr int lkOnDemand =
    2;  // live only while some observer answers the refresh question "keep refreshing?" with true

// ---- A table's rows are from before a lost connection while its dynamic
// property of this name is true (its reload after the reconnect failed); the
// client sets and clears it, the windows showing the table say so.
constexpr char kTableStaleProperty[] = "krStale";

// ---- Result codes the client itself puts on jobs (the trading system's codes are >= 0).
constexpr int rcOk = 0;
constexpr int rcNotConnected = -1;        // the session was not up when the job was started
constexpr int rcConnectionLost = -2;      // the connection closed while the job was in flight
constexpr int rcTimeout = -3;             // no reply before the job's deadline
constexpr int rcUnknownTable = -4;        // the market has no description of the table
constexpr int rcUnknownTransaction = -5;  // the market has no description of the transaction
constexpr int rcLoginFailed = -6;         // the trading system refused the login
constexpr int rcTransportError = -7;      // the transport could not be opened (bad connection settings)
constexpr int rcException = -8;           // a handler raised while the job was being completed

// ---- Market flags (TDovrManager::GetMarketFlags).
constexpr unsigned mfTradingAccounts = 0x0002;  // the market has trading accounts (TRDACC)
constexpr unsigned mfSettleCodes = 0x0004;      // the market has settlement codes (SETTLECODES / SEC_SETTLECODE)

// ---- Market types (TDovrManager::SetMarketType, SupportedMarketTypes); the terminal passes its supported types.
constexpr unsigned mtCurrency = 0x0008;  // the currency market of the trading interface
constexpr unsigned mtRisk = 0x0200;      // the risk (clearing) interface

// ---- Order methods: the bit set of a board's ORDERMETHODS; actions, frames and
// dialogs keep masks of them (a board qualifies when it has any bit of the mask).
constexpr int64_t omOrders = 0x0003;          // ordinary orders: either of the board's two order methods
constexpr int64_t omNegdeals = 0x0004;        // negotiated deals
constexpr int64_t omTransfers = 0x0008;       // transfers between accounts
constexpr int64_t omBookToAll = 0x40000;      // deals offered to all on the deal book (the demo's CNGD)
constexpr int64_t omCbAuctionBook = 0x80000;  // the central bank's auction deals on the deal book (the demo's ACBT)
constexpr int64_t omDealBooks = omBookToAll | omCbAuctionBook;  // boards whose deals make a deal book
constexpr int64_t omVwapOrders = 0x1000000;                     // weighted-average-price orders

// ---- Security flags of a display (TfmBaseMain::SecuritiesSource).
constexpr unsigned ssSecurities = 0x02;   // the view shows securities (board and code columns)
constexpr unsigned ssSecurityRow = 0x04;  // its focused row names a known security

// ---- Deadlines and pacing (milliseconds).
constexpr int kDefaultJobTimeoutMs = 15000;   // a job without a reply fails after this long
constexpr int kDefaultWaitTimeoutMs = 10000;  // ExecuteAndWait without an explicit deadline
constexpr int kLargeRefreshRows =
    5000;  // a refresh of more rows than this is applied in chunks (LargeRefresh is true meanwhile)
constexpr int kRefreshChunkRows = 2000;  // rows applied per event-loop turn during a large refresh

// ---- Row-changed flags the session adds to the store's flags for message observers.
constexpr unsigned mfReconcile = 0x0100;  // the change comes from reconciling a table after a reconnect

// ---- Field flag bits the terminal sets on described fields (TVexalField::SetFlags).
constexpr unsigned vfKey = 0x0001;       // part of the table's key
constexpr unsigned vfRequired = 0x0002;  // a transaction parameter that must be given
constexpr unsigned vfMulti = 0x0004;     // a transaction parameter that may carry a list
constexpr unsigned vfFirm = 0x0008;      // a firm column the trading system restricts rows by
constexpr unsigned vfLoadAll = 0x0100;   // load the rows of every firm (set by administrators' profile options)

// ---- Kinds of a table description.
constexpr int tkData = 0;     // streamed table with stored rows
constexpr int tkRequest = 1;  // request table: rows answer the load parameters, carrying EXTREF
constexpr int tkInfo = 2;     // one row of another table by its number (ONEORDER, ONENEGDEAL)

// ---- Broadcast kinds handed to every data module's HandleBroadcast.
constexpr int bkStart = 1;             // the main window and its modules exist; register classes, defaults, menus
constexpr int bkEnd = 2;               // the main window is closing; undo what bkStart did
constexpr int bkSetupSignals = 3;      // set up signal items (carries a flag)
constexpr int bkLoadSignalTables = 4;  // load the tables that signals watch
constexpr int bkConnected = 6;         // the session opened
constexpr int bkDisconnected = 7;      // the session closed
constexpr int bkPrepareDrawing = 9;    // cache colour-item indexes and columns for painting
constexpr int bkDataHandlers =
    10;  // tables and transactions known: decide presence, access, table handlers (TInitializeDataHandlersBroadcast)
constexpr int bkRelations = 12;          // register master/peer relations (carries the FIRMID master peer)
constexpr int bkLoadDefaultLayout = 14;  // load default layout sheets
constexpr int bkSessionTick = 16;        // the periodic session tick (carries a flag)
constexpr int cSessionTickMs = 1000;     // the period of bkSessionTick while a session is up (session clock)
constexpr int cSessionTickFlag = 1;      // the flag a timed bkSessionTick carries
constexpr int bkStoreCreated = 19;       // a new table store exists
constexpr int bkStoreReleased = 20;      // the table store is being released
constexpr int bkGrantPermissions = 23;   // grant action permissions (carries a flag)
constexpr int bkRegisterSignals = 24;    // add signal items to the user's profile
constexpr int bkLastKind = 31;           // highest kind modules record in their 32-bit set

// ---- Item options of multi-actions and action groups (bit set).
constexpr unsigned aoDefault = 0x01;        // the item runs when the group is chosen without picking an item
constexpr unsigned aoRequireRecord = 0x02;  // shown only when the context has a focused row
constexpr unsigned aoNoImage = 0x04;        // the menu item shows no image
constexpr unsigned aoBuySell = 0x08;        // the item stands for a buy/sell pair (order book strip)

// ---- Options of multi-actions (bit set).
constexpr unsigned maCaption = 0x01;      // the multi-action shows its own caption, not the running item's
constexpr unsigned maBorrowImage = 0x02;  // the multi-action shows the image of the running item

// ---- Options of execute actions (bit set).
constexpr unsigned eoDialog = 0x01;         // Transaction names a registered dialog class to show
constexpr unsigned eoHideParams = 0x02;     // the confirmation does not list the parameters
constexpr unsigned eoForceConfirm = 0x04;   // ask even where confirmation is switched off
constexpr unsigned eoDoubleConfirm = 0x08;  // ask twice

// ---- Options of browse actions (bit set; reports test 0x10 by number).
constexpr unsigned boRowHilight = 0x0001;
constexpr unsigned boRefreshable = 0x0002;
constexpr unsigned boKeepOnLast = 0x0004;
constexpr unsigned boNoSorting = 0x0008;
constexpr unsigned boMultiSelect = 0x0010;
constexpr unsigned boNoRowCount = 0x0020;
constexpr unsigned boNoFilters = 0x0040;
constexpr unsigned boMaxHeaderSpace = 0x0080;
constexpr unsigned boLateBinding = 0x0100;
constexpr unsigned boNoLoadTable = 0x0200;
constexpr unsigned boNoStore = 0x0400;

// ---- Markets of actions.
constexpr int mktNone = 0;      // the action does not depend on the market
constexpr int mktCurrency = 1;  // the action exists on the currency market

// ---- Action roles: the framework's 16-bit action-role set.
constexpr uint16_t apTechAdmin = 0x0001;
constexpr uint16_t apMakler = 0x0002;
constexpr uint16_t apClearingAdmin = 0x0004;
constexpr uint16_t apRegMakler = 0x0008;
constexpr uint16_t apCentralBank = 0x0010;
constexpr uint16_t apFirmManager = 0x0020;
constexpr uint16_t apTrader = 0x0040;
constexpr uint16_t apInvestor = 0x0080;
constexpr uint16_t apClearingManager = 0x0100;
constexpr uint16_t apFfmsInspector = 0x0200;
constexpr uint16_t apMarketWatch = 0x0800;

// ---- Presence marks left on an action by CheckActionPresence.
constexpr uint8_t pmUnchecked = 0;  // no presence check has run yet
constexpr uint8_t pmPresent = 1;    // the action exists in this session
constexpr uint8_t pmAbsent = 2;     // the action is absent (table/transaction missing or not allowed)

// ---- Modal results.
constexpr int mrNone = 0;
constexpr int mrOk = 1;
constexpr int mrCancel = 2;
constexpr int mrAbort = 3;
constexpr int mrRetry = 4;
constexpr int mrIgnore = 5;
constexpr int mrYes = 6;
constexpr int mrNo = 7;
constexpr int mrClose = 8;
constexpr int mrHelp = 9;
constexpr int mrTryAgain = 10;
constexpr int mrContinue = 11;
constexpr int mrAll = 12;
constexpr int mrNoToAll = 13;
constexpr int mrYesToAll = 14;

// ---- Message dialog types.
constexpr int mtWarning = 0;
constexpr int mtError = 1;
constexpr int mtInformation = 2;
constexpr int mtConfirmation = 3;
constexpr int mtCustom = 4;

// ---- Confirmation flags handed to ConfirmTransaction.
constexpr unsigned kConfirmForce = 0x08;  // ask even where the profile would not
constexpr unsigned kConfirmSkip = 0x10;   // send without asking

// ---- Idle service pacing (milliseconds).
constexpr int kIdleFallbackMs = 500;  // the idle tick also runs this often when no event asked for it

// ---- Dialog modes of the transaction dialogs (TDialogMode).
constexpr int dmNew = 0;     // new entry
constexpr int dmEdit = 1;    // re-entry of something withdrawn for editing
constexpr int dmAccept = 2;  // accept (or view) a counterparty's entry
constexpr int dmView = 3;    // view only; frames that offer input in modes 0-2 also offer it here
constexpr int dmPacket = 4;  // entry into an order packet: nothing is sent, the parameters are kept

// ---- Value modes of input frames (one byte every frame carries).
constexpr uint8_t vmDisabled = 0;  // the frame's value is not entered (the frame is disabled)
constexpr uint8_t vmSigned = 1;    // values may be negative
constexpr uint8_t vmNormal = 2;    // ordinary positive values

// ---- Validation.
constexpr int kValidationAccepted = 6;  // a validator's (and the manager's) answer that lets a transaction go (mrYes)
constexpr unsigned vmdDialog = 0x01;    // validator mode bit: the transaction comes from a dialog
constexpr unsigned vmdNoUI = 0x02;      // validator mode bit: sent without a dialog (one-click, packets, imports)
constexpr unsigned vmdAll = 0x03;       // both

// Value-calculation rules of the order validator.
enum TValueCalcRule : int
{
  vcrPriceByAmount = 0,  // VALUE = PRICE x QUANTITY x lot size; AMOUNT = QUANTITY x lot size
  vcrPriceByQty = 1      // VALUE = PRICE x QUANTITY (the lot size is already in the quantity)
};

// ---- Option word of the main-window base (16 bits; a terminal writes it
// once at form creation). Only the bits the framework itself reads are named.
constexpr uint16_t moDefaultSheet = 0x0100;  // the default-layout-sheet flag (read by the terminal at session open)

// ---- Pacing (milliseconds).
constexpr int kDialogSendTimeoutMs = 10000;  // deadline of a transaction sent from a dialog's OK
