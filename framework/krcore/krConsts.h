#pragma once

// Numbers of the session layer (gateway client, jobs, table messages). Code
// uses the names; the values are what callers of the terminal test by number.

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

// ---- Market types (TDovrManager::SetMarketType); the terminal passes its supported types.
constexpr unsigned mtCurrency = 0x0008;  // the currency market of the trading interface
constexpr unsigned mtRisk = 0x0200;      // the risk (clearing) interface

// ---- Deadlines and pacing (milliseconds).
constexpr int kDefaultJobTimeoutMs = 15000;   // a job without a reply fails after this long
constexpr int kDefaultWaitTimeoutMs = 10000;  // ExecuteAndWait without an explicit deadline
constexpr int kLargeRefreshRows =
    5000;  // a refresh of more rows than this is applied in chunks (LargeRefresh is true meanwhile)
constexpr int kRefreshChunkRows = 2000;  // rows applied per event-loop turn during a large refresh

// ---- Row-changed flags the session adds to the store's flags for message observers.
constexpr unsigned mfReconcile = 0x0100;  // the change comes from reconciling a table after a reconnect
