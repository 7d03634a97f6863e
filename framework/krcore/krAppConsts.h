#pragma once

// Numbers of the application layer (actions, modules, broadcasts, access,
// dialogs). Code uses the names; the values are what forms and callers test.

#include <cstdint>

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
