/*
 * Decides which boards are improper for a kind of deal and a kind of instrument, and turns the
 * same lists into BOARDID filters. Two selectors each pick at most one list, and a board in either
 * list is improper, so the test and the filter agree. Separately, it settles a deal's counterparty
 * and registers the shared texts.
 */
#include "cuConsts.h"

#include "cuBoards_p.h"
#include "cuOTCT.h"
#include "krConsts.h"
#include "krDovrManager.h"
#include "krTranslateConst.h"
#include "qwVariant.h"

namespace {

// This is stored in the parameter as its value, so it is data and not a caption to translate.
const QString kAllCounterparties = QString::fromUtf16(u"*Всем");
const QString kCentralCounterparty = QStringLiteral("WPL000100000");
const char* const kOrderImproper[] = {"OTCT", "OTCF"};
const char* const kNegdealImproper[] = {"WAPS", "RFSM", "FIXS"};
const char* const kOutrightImproper[] = {"CPCL", "OTCL"};
// This list shares OTCT and OTCF with the order list and CPCL and OTCL with the outright one;
// AppendBoardFilterValue drops the repeats when a filter is built.
const char* const kSwapImproper[] = {"OTCT", "OTCF", "FIXS", "FIXN", "FIXT", "WAPS",
                                     "WAPN", "SPEC", "SDBP", "CPCL", "OTCL", "SETL"};

// A view of one of the constant arrays above, owning nothing. The default, with a count of 0, is
// the empty list that abAny gives.
struct TBoardList
{
  const char* const* Items = nullptr;
  int Count = 0;
};

// The count comes from the array type, so a board added to an array is picked up without further
// change.
template <int N> TBoardList ListOf(const char* const (&a)[N]) { return {a, N}; }

TBoardList DealList(TAnyBoolean negdeal)
{
  switch (negdeal) {
  case abNo:
    return ListOf(kOrderImproper);
  case abYes:
    return ListOf(kNegdealImproper);
  default:
    return {};
  }
}

TBoardList InstrumentList(TAnyBoolean swap)
{
  switch (swap) {
  case abNo:
    return ListOf(kOutrightImproper);
  case abYes:
    return ListOf(kSwapImproper);
  default:
    return {};
  }
}

bool InList(const QString& board, const TBoardList& list)
{
  for (int i = 0; i < list.Count; ++i)
    if (board == QLatin1String(list.Items[i]))
      return true;
  return false;
}

void AppendList(TKelParam& param, const TBoardList& list)
{
  for (int i = 0; i < list.Count; ++i)
    AppendBoardFilterValue(param, QLatin1String(list.Items[i]));
}

}  // namespace

bool IsImproperBoard(const QString& board, TAnyBoolean negdeal, TAnyBoolean swap)
{
  // For example, FIXS is improper for a swap order (abNo, abYes) through the swap list, but not
  // for an outright order (abNo, abNo), whose lists hold only OTCT, OTCF, CPCL and OTCL.
  return InList(board, DealList(negdeal)) || InList(board, InstrumentList(swap));
}

bool IsImproperBoard(const TKelParams* params, TAnyBoolean negdeal, TAnyBoolean swap)
{
  return IsImproperBoard(Internal::ParamsBoard(params), negdeal, swap);
}

bool IsImproperBoard(const TKelRecord& row, TAnyBoolean negdeal, TAnyBoolean swap)
{
  bool found = false;
  const QString board = Internal::RowBoard(row, &found);
  // A row with neither board column is not improper, whatever the selectors.
  return found && IsImproperBoard(board, negdeal, swap);
}

bool IsImproperBoard(IKelContext* display, TAnyBoolean negdeal, TAnyBoolean swap)
{
  return Internal::DisplayTest(
      display, true, [=](const TKelRecord& r) { return IsImproperBoard(r, negdeal, swap); },
      [=](const TKelParams* p) { return IsImproperBoard(p, negdeal, swap); });
}

TKelParam& AppendBoardFilterParam(TKelParams& params, TKelRelation relation)
{
  TKelParam& p = params.Need(QStringLiteral("BOARDID"));
  // The relation belongs to the whole parameter, so it also governs the values that were there
  // before.
  p.SetRelation(relation);
  return p;
}

void AppendBoardFilterValue(TKelParam& param, const QString& board)
{
  if (board.isEmpty())
    return;
  for (const QVariant& v : param.Items())
    if (VarEqual(v, QVariant(board)))
      return;
  param.AddItem(board);
}

TKelParam& FilterOutImproperBoards(TKelParams& params, TAnyBoolean negdeal, TAnyBoolean swap)
{
  // With abAny for both selectors BOARDID is still added with prNE, only without new values. With
  // abNo and abYes an empty parameter gets 12 boards: two from the order list, then the ten of the
  // swap list that are not there yet.
  TKelParam& p = AppendBoardFilterParam(params, prNE);
  AppendList(p, DealList(negdeal));
  AppendList(p, InstrumentList(swap));
  return p;
}

TKelParam& FilterOutBoards(TKelParams& params, TKelRelation relation, const QStringList& boards)
{
  TKelParam& p = AppendBoardFilterParam(params, relation);
  for (const QString& b : boards)
    AppendBoardFilterValue(p, b);
  return p;
}

void EnsureCounterPartyFirm(TKelParams& params, const QString& name, bool force)
{
  const QVariant v = params.Get(name);
  // A blank value is filled before the OTC test, so this holds on every board.
  if (VarIsClear(v) || VarToStr(v).trimmed().isEmpty()) {
    params.Put(name, kAllCounterparties);
    return;
  }
  // Without force only the central counterparty's exact code may be replaced; a firm chosen by the
  // user stays.
  if (!force && VarToStr(v) != kCentralCounterparty)
    return;
  if (IsOTCT(&params))
    return;
  TDovrManager* m = TDovrManager::Instance();
  // Without a manager no method bit is set, and the value stays as it is.
  const qint64 methods = m ? m->GetBoardOrderMethods(params.AsString(QStringLiteral("SECBOARD"))) : 0;
  if (methods & omBookToAll)
    params.Put(name, kAllCounterparties);
}

namespace cuConsts {

void Initialization()
{
  // Keys and texts are read as Latin-1, so other characters would come out garbled. Placeholders
  // such as %s, %d and %[one;many] are part of each text: keep their number, kind and order.
  static const std::pair<const char*, const char*> kTexts[] = {
      {"ConfirmOrderSWAP", "SWAP order"},
      {"ConfirmNegdeal", "negdeal / OTC negdeal"},
      {"ConfirmNegdealSWAP", "SWAP negdeal"},
      {"ConfirmWdNegdeal", "withdraw negdeal #%s"},
      {"ConfirmWdNegdeals", "withdraw negdeals"},
      {"ConfirmWdOwnNegdeals", "withdraw all own negdeals"},
      {"ConfirmWdSecNegdeals", "withdraw negdeals by security"},
      {"ConfirmWdSentNegdeals", "WITHDRAW NEGDEALS OF ALL USERS OF THE FIRM"},
      {"ConfirmWdRecvNegdeals", "reject all received negdeals"},
      {"ConfirmWdNegdealPkt", "withdraw %d %[negdeal;negdeals]"},
      {"ConfirmNegdealReject", "reject negdeal #%s"},
      {"ConfirmNegdealsReject", "reject negdeals"},
      {"ConfirmNegdealRejectPkt", "reject %d %[negdeal;negdeals]"},
      {"ConfirmSetFirmLimitExternal", "change external firm limit by money"},
      {"ConfirmNegdealComplex", "complex negdeal"},
      {"ConfirmNegdealSWAPComplex", "SWAP complex negdeal"},
      {"ConfirmRiskTransfer", "risk transfer order"},
      {"ConfirmTransfer", "transfer order"},
      {"ConfirmTransferComplex", "complex transfer order"},
      {"ConfirmTransferWd", "withdraw transfer order #%s"},
      {"ConfirmWdAllTEOrders", "WITHDRAW ALL ORDERS ON THE MARKET"},
      {"ConfirmWdAllTENegdeals", "WITHDRAW ALL NEGDEALS ON THE MARKET"},
      {"PktSwapOrders", "SWAP Orders"},
      {"PktNegdeals", "Negdeals / OTC Negdeals"},
      {"PktSwapNegdeals", "SWAP Negdeals"},
      {"PktTransfers", "Transfers"},
      {"DAutionCancelled", "The beginning of the Discrete Auction has not been confirmed. Event has been cancelled."},
      {"ValidationQuantityError", "You enter REGULAR order with quantity %s %s\r\rAre you sure to enter order?"},
      {"UsdRubTdbValWarnCaption",
       "Are you sure to enter an order with the remainder processing mode \"Put in the queue\"?"},
      {"UsdRubTdbValWarnDetails",
       "A commission for %s trades is taken from the maker if an order is fully or partially put into the queue. "
       "It is recommended to use the remainder processing modes \"Withdraw\" or \"Immediately or cancel\"."},
      {"PriceOutOfRiskRange", "Order price is out of risk range: %.4f - %.4f"},
      {"OneNegdealFailedMsg", "Can't get info for negdeal #%s"},
      {"OneNegdealFailedText", "Perhaps, you've been excluded from partner list by the negdeal owner"},
  };
  for (const auto& [key, text] : kTexts)
    RegisterConst(QString::fromLatin1(key), QString::fromLatin1(text));
}

void Finalization() {}

}  // namespace cuConsts
