#pragma once

// The demo market with changes a test asks for, written to a folder of the
// test's own: a market that lacks the risk transfer or the amount of
// transfers, a member clearing through MB0001 whose accounts MB0001 sees,
// price-move limits stored per settle code instead of the simulator's band,
// and a market without the request-for-stream service.

#include <QString>

class QTemporaryDir;

struct TDemoVariant
{
  bool NoRiskTransfer = false;
  bool NoTransferValue = false;
  bool ClearedMember = false;
  bool NoRfsService = false;       // the market offers no request-for-stream service
  bool NoAlgoService = false;      // the market offers no algorithmic trading service
  bool NoTradingAccounts = false;  // the market's flag says it has none (TRDACC stays)
  // Unsettled trades for reports: that many CNGD trades Alpha buys from Beta (7001 on); Alpha's
  // trades with Gamma (7901-7903) and with itself (7911, both legs); USTRADES with BANKACCID.
  int ExtraUsTrades = 0;
  bool ReportCounterparties = false;
  bool EnhancedReports = false;
  // For a positions preview: that many trades Alpha sells to Beta (7501 on) through the settlement
  // bank, each on a settlement account of its own (MB0001P01 on) whose money position (group 'Y',
  // planned 1,000 RUB) the sale overdraws.
  int PreviewTrades = 0;
  // That many more trades Alpha buys from Beta, 20001 on (for the limits of one report).
  int BulkUsTrades = 0;
  // With ReportCounterparties: both legs of Alpha's trade with itself (7911) wait for the custodian.
  bool CustodianSelfTrade = false;
  // For the RFS frames: the service's SECURITIES carry MINSTEP, BASEPRICE, MINPRICE and MAXPRICE;
  // USD000000TOD has LOTSIZE 1000, MINQTY 0, MINSTEP 0.0025 and limits 85-105 (wider than the main market's band), and
  // the main market's XOMB row of it a BID of 91.4925; KZTRUB_TOM (not on XOMB) MINSTEP 0.00005 and limits 0.19-0.21.
  bool RfsFrames = false;
};

// The path of the written market file (empty when it could not be written).
QString DemoVariant(QTemporaryDir& dir, const TDemoVariant& v);
