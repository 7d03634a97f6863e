/*
 * Keeps the reports module's action names in one X-macro list and expands it twice, once into the
 * named constants and once into the rows of All, so the two cannot drift apart.
 */
#pragma once

// The reports module's actions that code looks up by name (krActionNames.h).

#include "krActionNames.h"

// clang-format off
#define CU_REPORTS_ACTIONS(X) \
  X(mdlReports, SentReports) \
  X(mdlReports, ReceivedReports) \
  X(mdlReports, Reports) \
  X(mdlReports, Report) \
  X(mdlReports, ReportComplex) \
  X(mdlReports, SimpleReport) \
  X(mdlReports, CancelMarginCall) \
  X(mdlReports, CancelUsTrade) \
  X(mdlReports, ReportEdit) \
  X(mdlReports, ReportAccept) \
  X(mdlReports, UsTradesAccept) \
  X(mdlReports, SimpleReportIntermidiate) \
  X(mdlReports, ReportAcceptPkt) \
  X(mdlReports, ReportView) \
  X(mdlReports, ReportViewSent) \
  X(mdlReports, ReportViewRecv) \
  X(mdlReports, ReportWd) \
  X(mdlReports, ReportWdOwn) \
  X(mdlReports, ReportWdAll) \
  X(mdlReports, ReportWdPkt) \
  X(mdlReports, AdminWdFirmReports) \
  X(mdlReports, CustodianConfirm) \
  X(mdlReports, CustodianDecline) \
  X(mdlReports, CustodianConfirmPkt) \
  X(mdlReports, CustodianDeclinePkt)

// clang-format on

namespace ReportsAction {
// Both expansions take the same (module, name) pairs, so a new action needs one added line in the
// list and nothing here.
CU_REPORTS_ACTIONS(KR_ACTION_NAME)
inline constexpr TActionNameRow All[] = {CU_REPORTS_ACTIONS(KR_ACTION_ROW)};
}  // namespace ReportsAction
