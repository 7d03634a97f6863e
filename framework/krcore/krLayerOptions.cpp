/*
 * Keeps the process's one TLayerOptions value behind the session manager's static accessors and
 * compares two such values field by field. Equality and the difference text run their own
 * callbacks over one shared field list, so a field added to the struct but not to that list is
 * ignored by both.
 */
#include "krLayerOptions.h"

#include "krDovrManager.h"

#include <QStringList>

namespace {

TLayerOptions& Current()
{
  // Made on first use, so a reader that comes before any SetLayerOptions gets the header's
  // defaults, such as ConfirmTransactions true.
  static TLayerOptions options;
  return options;
}

// Each field once, with its name: the equality and the differences read the same list.
template <class F> void ForEachField(const TLayerOptions& a, const TLayerOptions& b, F&& f)
{
  // Two different callbacks that are both set count as equal, so swapping one for the other shows
  // in neither result.
  f("OnGetDefaultAccount", bool(a.OnGetDefaultAccount) == bool(b.OnGetDefaultAccount));
  f("LoadOwnTrdAccWithParam", a.LoadOwnTrdAccWithParam == b.LoadOwnTrdAccWithParam);
  f("ShowClearingBankAccID", a.ShowClearingBankAccID == b.ShowClearingBankAccID);
  f("ConfirmTransactions", a.ConfirmTransactions == b.ConfirmTransactions);
  f("SendTimeoutMs", a.SendTimeoutMs == b.SendTimeoutMs);
  f("OnGetCloseOnSuccess", bool(a.OnGetCloseOnSuccess) == bool(b.OnGetCloseOnSuccess));
  f("ValidateValueForQuotesAndNegdeals", a.ValidateValueForQuotesAndNegdeals == b.ValidateValueForQuotesAndNegdeals);
  f("ValidateQtyForTransfers", a.ValidateQtyForTransfers == b.ValidateQtyForTransfers);
  f("ValidateValueForTransfers", a.ValidateValueForTransfers == b.ValidateValueForTransfers);
  f("EnableSingleBoardLookup", a.EnableSingleBoardLookup == b.EnableSingleBoardLookup);
  f("EnableSingleSecLookup", a.EnableSingleSecLookup == b.EnableSingleSecLookup);
  f("SetLimitsViaOprLoadPosn", a.SetLimitsViaOprLoadPosn == b.SetLimitsViaOprLoadPosn);
  f("SetLimitsForCLEARINGSUPV", a.SetLimitsForCLEARINGSUPV == b.SetLimitsForCLEARINGSUPV);
  f("CanSetFirstLevelIndividualRiskParams",
    a.CanSetFirstLevelIndividualRiskParams == b.CanSetFirstLevelIndividualRiskParams);
  f("NoThirdLimitInTrdAccPriceRange", a.NoThirdLimitInTrdAccPriceRange == b.NoThirdLimitInTrdAccPriceRange);
  f("BankAccRequired", a.BankAccRequired == b.BankAccRequired);
  f("AllRmChecksOffAllowed", a.AllRmChecksOffAllowed == b.AllRmChecksOffAllowed);
  f("CentralCounterpartyFirmID", a.CentralCounterpartyFirmID == b.CentralCounterpartyFirmID);
  f("CentralCounterpartyAccount", a.CentralCounterpartyAccount == b.CentralCounterpartyAccount);
  f("EnableCcpRepo2SimpleClearing", a.EnableCcpRepo2SimpleClearing == b.EnableCcpRepo2SimpleClearing);
  f("DisableDefaultReportNetting", a.DisableDefaultReportNetting == b.DisableDefaultReportNetting);
}

}  // namespace

bool TLayerOptions::operator==(const TLayerOptions& o) const
{
  bool same = true;
  // The visit does not stop at the first difference; the && keeps same false from then on.
  ForEachField(*this, o, [&](const char*, bool equal) { same = same && equal; });
  return same;
}

QString TLayerOptions::Differences(const TLayerOptions& o) const
{
  QStringList out;
  ForEachField(*this, o, [&](const char* name, bool equal) {
    if (!equal)
      out << QLatin1String(name);
  });
  // Equal values give an empty string.
  return out.join(QLatin1Char(' '));
}

const TLayerOptions& TDovrManager::LayerOptions() { return Current(); }

// Assigns into the same object, so a reference taken earlier from LayerOptions stays valid and
// shows the new values.
void TDovrManager::SetLayerOptions(TLayerOptions options) { Current() = std::move(options); }
