/*
 * Checks a transaction's numbers against configured limits and asks whether to go on when one is
 * broken. Validate looks up the registered validators by transaction name; each reads price,
 * quantity and lot size from the parameters and the store, and hands the computed values to
 * CheckValue. That compares them with the manager's conditions and passes a broken one to Warn,
 * which uses the handler or a dialog. The first answer that refuses travels back up and ends the
 * run. Registrations live apart from the manager instance, so resetting one does not touch the
 * other.
 */
#include "krTransValidator.h"

#include "krConsts.h"
#include "krDialogService.h"
#include "krDovrManager.h"
#include "krFrameworkTexts_p.h"
#include "krMarketTables.h"
#include "krTranslateConst.h"
#include <QWidget>
#include <algorithm>

namespace {

// One registration: a single validator under several names. Erasing the entry releases its
// ownership of the validator.
struct TRegistered
{
  QStringList Names;  // upper case
  std::shared_ptr<TTransactionValidator> Validator;
};

std::vector<TRegistered>& Registered()
{
  // Built on the first call, so the list exists however early a registration comes.
  static std::vector<TRegistered> list;
  return list;
}

std::unique_ptr<TValidationManager>& InstanceSlot()
{
  static std::unique_ptr<TValidationManager> instance;
  return instance;
}

// A parameter as a fixed-point number; false when absent, null or not a number.
bool ParamFixed(const TKelParams& params, const QString& name, TFixed& out)
{
  const QVariant v = params.Get(name);
  if (!v.isValid() || v.isNull())
    return false;
  // Text is parsed straight to fixed point, so a string such as 12.6 does not pass through a
  // binary double.
  if (v.typeId() == QMetaType::QString)
    return TFixed::TryParse(v.toString().trimmed(), out);
  bool ok = false;
  // Only the conversion flag is wanted here; the number itself comes from FromVariant below.
  v.toDouble(&ok);
  if (!ok)
    return false;
  out = TFixed::FromVariant(v);
  return true;
}

// A zero lot size counts as 1 here: the check still compares the quantity.
TFixed LotSize(const TKelRecord& security)
{
  // An unknown security also counts as lot size 1, so a quantity of 5 is checked as an amount of 5
  // and the limits still apply.
  if (!security.IsValid())
    return TFixed(1);
  const TFixed lot = TSecuritiesTable::LotSize(security);
  return lot.IsZero() ? TFixed(1) : lot;
}

}  // namespace

// ---- TTransactionValidator ---------------------------------------------------

int TTransactionValidator::Validate(TValidationManager*, const QString&, TKelParams&, unsigned)
{
  return kValidationAccepted;
}

int TTransactionValidator::CheckValue(TValidationManager* manager, const QString& param, const TFixed& value,
                                      const TKelRecord& security, const QString& board)
{
  const qint64 methods = manager->BoardOrderMethods(board);
  // A parameter the manager does not accept skips all conditions, whatever limits are configured
  // for it.
  if (!manager->AcceptParameter(param, methods, board))
    return kValidationAccepted;
  for (const TValidationCondition& c : manager->Conditions()) {
    if (c.Param.compare(param, Qt::CaseInsensitive) != 0)
      continue;
    // An empty board in the condition matches every board. The comparison is exact, unlike the
    // case-insensitive one for the parameter name.
    if (!c.Board.isEmpty() && c.Board != board)
      continue;
    if (!manager->AcceptCondition(param, c.Condition))
      continue;
    bool broken = false;
    QString limits;
    // Limits are inclusive: with MIN 10 a value of 10 passes and 9.99 is broken, and RANGE 10 to
    // 20 accepts both 10 and 20.
    if (c.Condition == QLatin1String("MIN")) {
      broken = value < c.Value1;
      limits = FixedToDisplayStr(c.Value1);
    } else if (c.Condition == QLatin1String("MAX")) {
      broken = value > c.Value1;
      limits = FixedToDisplayStr(c.Value1);
    } else if (c.Condition == QLatin1String("RANGE")) {
      broken = value < c.Value1 || value > c.Value2;
      limits = Format(TranslateConst(QStringLiteral("ValidationRange")),
                      {FixedToDisplayStr(c.Value1), FixedToDisplayStr(c.Value2)});
    } else {
      // Reference-price kinds need the trading system's reference prices,
      // which it checks itself; the terminal does not guess them.
      continue;
    }
    if (!broken)
      continue;
    TValidationWarningInfo info;
    info.ParamName = param;
    info.Value = value;
    info.Security = security;
    info.Buttons = {mrYes, mrNo};
    info.Message = Format(TranslateConst(QStringLiteral("ValidationWarning")),
                          {param, FixedToDisplayStr(value), c.Condition, limits});
    const int answer = manager->Warn(info);
    // A yes moves on to the next condition, so one value can raise several questions. mrNone, an
    // answer without a decision, is returned as mrNo so that the caller gets a plain refusal.
    if (answer != kValidationAccepted && answer != mrYesToAll)
      return answer == mrNone ? mrNo : answer;
  }
  return kValidationAccepted;
}

// ---- TBatchTransactionValidator ----------------------------------------------

int TBatchTransactionValidator::ValidateQuantity(TValidationManager* manager, const TKelParams& params, unsigned mode)
{
  TFixed qty;
  // Outside the validator's modes, or without a usable number, there is nothing to compare and the
  // transaction passes.
  if (!AppliesIn(mode) || !ParamFixed(params, QStringLiteral("QUANTITY"), qty))
    return kValidationAccepted;
  const QString board = params.AsString(QStringLiteral("SECBOARD"));
  const TKelRecord sec = manager->FindSecurity(board, params.AsString(QStringLiteral("SECCODE")));
  // For 3 lots of 10 the QTY conditions see 3 and the AMOUNT conditions see 30. AMOUNT is not
  // checked once QTY has been refused.
  const int r = CheckValue(manager, QStringLiteral("QTY"), qty, sec, board);
  return r != kValidationAccepted ? r : CheckValue(manager, QStringLiteral("AMOUNT"), qty * LotSize(sec), sec, board);
}

int TBatchTransactionValidator::ValidateParam(TValidationManager* manager, const TKelParams& params, unsigned mode,
                                              const QString& field, const QString& rules)
{
  TFixed value;
  if (!AppliesIn(mode) || !ParamFixed(params, field, value))
    return kValidationAccepted;
  const QString board = params.AsString(QStringLiteral("SECBOARD"));
  const TKelRecord sec = manager->FindSecurity(board, params.AsString(QStringLiteral("SECCODE")));
  return CheckValue(manager, rules, value, sec, board);
}

int TBatchTransactionValidator::ValidateOrderValue(TValidationManager* manager, const TKelParams& params, unsigned mode,
                                                   TValueCalcRule rule)
{
  TFixed price, qty;
  if (!AppliesIn(mode) || !ParamFixed(params, QStringLiteral("PRICE"), price) ||
      !ParamFixed(params, QStringLiteral("QUANTITY"), qty) || price.IsZero())
    return kValidationAccepted;
  const QString board = params.AsString(QStringLiteral("SECBOARD"));
  const TKelRecord sec = manager->FindSecurity(board, params.AsString(QStringLiteral("SECCODE")));
  // At price 12.5, quantity 3 and lot size 10, vcrPriceByAmount gives a VALUE of 375; another rule
  // gives 37.5.
  const TFixed amount = rule == vcrPriceByAmount ? qty * LotSize(sec) : qty;
  return CheckValue(manager, QStringLiteral("VALUE"), price * amount, sec, board);
}

// ---- TOrderValidator ---------------------------------------------------------

int TOrderValidator::ValidateOrder(TValidationManager* manager, const TKelParams& params, unsigned mode, bool checkQty,
                                   bool checkValue)
{
  // The checks run in the order price, quantity, value, and each needs the one before it accepted,
  // so the user is not asked again after refusing.
  int r = ValidateParam(manager, params, mode, QStringLiteral("PRICE"), QStringLiteral("PRICE"));
  if (r == kValidationAccepted && checkQty)
    r = ValidateQuantity(manager, params, mode);
  if (r == kValidationAccepted && checkValue)
    r = ValidateOrderValue(manager, params, mode, fRule);
  return r;
}

int TOrderValidator::Validate(TValidationManager* manager, const QString&, TKelParams& params, unsigned mode)
{
  return ValidateOrder(manager, params, mode, true, true);
}

int TNegdealValidator::Validate(TValidationManager* manager, const QString&, TKelParams& params, unsigned mode)
{
  // The switch is read on each call, so a change takes effect at the next validation.
  return ValidateOrder(manager, params, mode, true, TValidationManager::ValidateValueForQuotesAndNegdeals);
}

int TTransferTradeValidator::Validate(TValidationManager* manager, const QString&, TKelParams& params, unsigned mode)
{
  return ValidateOrder(manager, params, mode, TValidationManager::ValidateQtyForTransfers,
                       TValidationManager::ValidateValueForTransfers);
}

// ---- TValidationManager ------------------------------------------------------

bool TValidationManager::ValidateValueForQuotesAndNegdeals = false;
bool TValidationManager::ValidateQtyForTransfers = true;
bool TValidationManager::ValidateValueForTransfers = false;
std::function<std::unique_ptr<TValidationManager>()> TValidationManager::ValidationManagerClass;

TValidationManager::TValidationManager() = default;
TValidationManager::~TValidationManager() = default;

// Takes ownership, so the validator must come from new and be registered only once: a second call
// with the same pointer would create a second, independent owner. A null validator is ignored.
void TValidationManager::Register(const QStringList& transactions, TTransactionValidator* validator)
{
  if (!validator)
    return;
  TRegistered r;
  // Stored in upper case because ValidatorsOf converts the name it looks for in the same way.
  for (const QString& n : transactions)
    r.Names << n.toUpper();
  r.Validator.reset(validator);
  Registered().push_back(std::move(r));
}

void TValidationManager::UnregisterAll() { Registered().clear(); }

void TValidationManager::Unregister(const TTransactionValidator* validator)
{
  auto& r = Registered();
  // Matches by address, so other validators of the same class stay. Erasing the entry destroys the
  // validator, and pointers obtained earlier from ValidatorsOf must not be used afterwards.
  r.erase(std::remove_if(r.begin(), r.end(), [&](const TRegistered& x) { return x.Validator.get() == validator; }),
          r.end());
}

// The pointers are borrowed from the registrations and are valid only while those last. An unknown
// transaction gives an empty list, which Validate treats as accepted.
QList<TTransactionValidator*> TValidationManager::ValidatorsOf(const QString& transaction)
{
  QList<TTransactionValidator*> out;
  const QString name = transaction.toUpper();
  for (const TRegistered& r : Registered())
    if (r.Names.contains(name))
      out << r.Validator.get();
  return out;
}

TValidationManager& TValidationManager::Instance()
{
  auto& slot = InstanceSlot();
  // The factory is consulted only while the slot is empty, so it must be installed before the
  // first use or followed by ResetInstance. If it returns null, the base manager is created
  // instead.
  if (!slot)
    slot = ValidationManagerClass ? ValidationManagerClass() : std::make_unique<TValidationManager>();
  if (!slot)
    slot = std::make_unique<TValidationManager>();
  return *slot;
}

// Destroys the manager with its conditions and handler. References from Instance become invalid,
// and the next call builds a fresh manager that must be set up again.
void TValidationManager::ResetInstance() { InstanceSlot().reset(); }

namespace {
// The check of one value, without a transaction's other parameters.
struct TOneValueCheck : TTransactionValidator
{
  using TTransactionValidator::CheckValue;
};
}  // namespace

int TValidationManager::ValidateParameter(const QString& param, const TFixed& value, const TKelParams& params)
{
  const QString board = params.AsString(QStringLiteral("SECBOARD"));
  // A temporary validator that serves only to reach the protected CheckValue. Modes play no part
  // on this path.
  TOneValueCheck check;
  return check.CheckValue(this, param, value, FindSecurity(board, params.AsString(QStringLiteral("SECCODE"))), board);
}

int TValidationManager::Validate(const QString& transaction, TKelParams& params, unsigned mode)
{
  // Validators run in registration order and share one params object, so a later one sees what an
  // earlier one changed. The list holds bare pointers, so nothing may be unregistered while the
  // loop runs.
  for (TTransactionValidator* v : ValidatorsOf(transaction)) {
    const int r = v->Validate(this, transaction, params, mode);
    if (r != kValidationAccepted)
      return r;
  }
  return kValidationAccepted;
}

// The base version decides by name alone; order methods and board are passed for overrides that
// need them.
bool TValidationManager::AcceptParameter(const QString& param, qint64, const QString&) const
{
  static const QStringList kParams{QStringLiteral("PRICE"), QStringLiteral("QTY"), QStringLiteral("AMOUNT"),
                                   QStringLiteral("VALUE")};
  return kParams.contains(param, Qt::CaseInsensitive);
}

bool TValidationManager::AcceptCondition(const QString& param, const QString& condition) const
{
  // Plain limits make sense for every parameter; reference prices only for prices.
  static const QStringList kLimits{QStringLiteral("MIN"), QStringLiteral("MAX"), QStringLiteral("RANGE")};
  if (kLimits.contains(condition))
    return true;
  // Other kinds pass this filter for PRICE, but CheckValue then skips them because it compares
  // only the three plain limits.
  return param.compare(QLatin1String("PRICE"), Qt::CaseInsensitive) == 0 && !condition.trimmed().isEmpty();
}

int TValidationManager::Warn(TValidationWarningInfo& info)
{
  if (OnParameterValidationWarning) {
    // The handler gets info by reference, so its changes to the message, buttons or ShowDialog
    // carry into the code below.
    const int r = OnParameterValidationWarning(this, info);
    // A handler that shows nothing leaves the decision to the manager's own question.
    if (info.ShowDialog || r != mrNone)
      return r;
  }
  // Reached with ShowDialog off when there is no handler or the handler answered mrNone; the value
  // is then accepted without a question.
  if (!info.ShowDialog)
    return kValidationAccepted;
  TTaskDialogRequest req;
  req.Parent = fParent;
  req.Text = info.Message;
  req.Detail = info.AdditionalText;
  req.DlgType = mtWarning;
  req.Buttons = info.Buttons.isEmpty() ? QList<int>{mrYes, mrNo} : info.Buttons;
  // No is the default button, so confirming the dialog without choosing does not let the
  // transaction go.
  req.DefaultButton = mrNo;
  req.Checked = info.Checked;
  return TaskDialog(req);
}

TKelRecord TValidationManager::FindSecurity(const QString& board, const QString& code) const
{
  if (!fManager || !fManager->GetMainStore())
    return TKelRecord();
  TKelTable* t = fManager->GetMainStore()->FindTable(QStringLiteral("SECURITIES"));
  // The lookup passes board and code as a two-part key, so a table with another key shape is
  // treated as having no match. Callers get an invalid record and go on with lot size 1.
  if (!t || t->KeyColumns().size() != 2)
    return TKelRecord();
  return t->FindKey({board, code});
}

// Returns 0 when the store, table, column or row is not there, so a caller cannot tell an unknown
// board from one without order methods.
qint64 TValidationManager::BoardOrderMethods(const QString& board) const
{
  if (!fManager || !fManager->GetMainStore())
    return 0;
  TKelTable* t = fManager->GetMainStore()->FindTable(QStringLiteral("BOARDS"));
  if (!t || !t->FindColumn(QStringLiteral("ORDERMETHODS")) || t->KeyColumns().size() != 1)
    return 0;
  const TKelRecord r = t->FindKey({board});
  return r.IsValid() ? r.Value(QStringLiteral("ORDERMETHODS")).toLongLong() : 0;
}

namespace krTransValidator {

// Each call adds new entries without looking for existing ones. Running it twice without
// Finalization would run every check, and ask every warning, twice.
void Initialization()
{
  TValidationManager::Register({QStringLiteral("ORDER"), QStringLiteral("ORDER_SWAP")}, new TOrderValidator());
  TValidationManager::Register({QStringLiteral("NEGDEAL"), QStringLiteral("NEGDEAL_SWAP")}, new TNegdealValidator());
  TValidationManager::Register({QStringLiteral("COMPLEX_TRANSFER")}, new TTransferTradeValidator());
}

void Finalization()
{
  // Frees all registered validators, including those added by others, and then the manager.
  TValidationManager::UnregisterAll();
  TValidationManager::ResetInstance();
}

}  // namespace krTransValidator

void krFrameworkTexts::TransValidator()
{
  // The placeholders are filled in the order CheckValue lists them: parameter, value, condition,
  // limits. A quantity of 500 over a maximum of 100 reads as QTY 500: condition MAX is not met
  // (100).
  RegisterConsts(
      {{"ValidationWarning", "%s %s: condition %s is not met (%s).\r\rAre you sure to enter the transaction?"},
       {"ValidationRange", "from %s to %s"}});
}
