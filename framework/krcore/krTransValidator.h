#pragma once

// Pre-trade validation: the validation manager keeps, per transaction name,
// the validators that look at a transaction's parameters before it is sent,
// and the validation conditions (a parameter, a kind of condition and its
// limits, per board) against which they check. A validator that finds a
// condition broken asks, through the manager's warning event, whether the
// transaction may still go; an answer of 6 lets it go.

#include "krConsts.h"
#include "qwData.h"
#include "qwFixed.h"
#include "qwParams.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

#include <QWidget>
class TDovrManager;
class TValidationManager;

// What a broken condition tells the warning event; the handler may change it.
struct TValidationWarningInfo
{
  QString AdditionalText;    // shown under the message
  QString Message;           // the warning itself
  bool ShowDialog = true;    // false: the manager decided already; answer without asking
  bool CutLastLine = false;  // the message's last line (the question) is to be cut off
  QString ParamName;         // the validation parameter that raised it ("PRICE", "QTY", ...)
  TFixed Value;              // its value as the validator computed it
  TKelRecord Security;       // the security row (invalid when unknown)
  QList<int> Buttons;        // modal results offered
  bool* Checked = nullptr;   // the "do not ask again" box, when offered
};

// One validation condition: the parameter, its kind ("MIN", "MAX", "RANGE",
// or a reference price kind) and its limits, on one board (empty: all).
struct TValidationCondition
{
  QString Board;
  QString Param;
  QString Condition;
  TFixed Value1;
  TFixed Value2;
};

// A validator of one kind of transaction. It applies in the modes of its set
// (vmdDialog, vmdNoUI).
class TTransactionValidator
{
public:
  explicit TTransactionValidator(unsigned modes = vmdAll) : fModes(modes) {}
  virtual ~TTransactionValidator() = default;
  unsigned Modes() const { return fModes; }
  bool AppliesIn(unsigned mode) const { return (fModes & mode) != 0; }
  // The answer: kValidationAccepted lets the transaction go; anything else stops it.
  virtual int Validate(TValidationManager* manager, const QString& transaction, TKelParams& params, unsigned mode);

protected:
  // Checks one computed value against the manager's conditions for the
  // parameter; asks the warning event for each broken one.
  int CheckValue(TValidationManager* manager, const QString& param, const TFixed& value, const TKelRecord& security,
                 const QString& board);

private:
  unsigned fModes;
};

// The checks a validator is put together from, each on the board and
// security of params, each accepted outside the validator's modes.
class TBatchTransactionValidator : public TTransactionValidator
{
public:
  using TTransactionValidator::TTransactionValidator;

protected:
  // QTY (QUANTITY in lots) and AMOUNT (lots x the security's lot size); accepted without a quantity.
  int ValidateQuantity(TValidationManager* manager, const TKelParams& params, unsigned mode);
  // The value of params' field under the conditions of the parameter rules ("PRICE" for BUYPRICE); accepted
  // when the field is absent or no number.
  int ValidateParam(TValidationManager* manager, const TKelParams& params, unsigned mode, const QString& field,
                    const QString& rules);
  // VALUE: PRICE x QUANTITY, x the lot size under vcrPriceByAmount; accepted without either or at price 0 (a
  // market order's value is not known here).
  int ValidateOrderValue(TValidationManager* manager, const TKelParams& params, unsigned mode, TValueCalcRule rule);
};

// Orders: PRICE, QTY, AMOUNT and VALUE, the value computed by the rule.
class TOrderValidator : public TBatchTransactionValidator
{
public:
  explicit TOrderValidator(TValueCalcRule rule = vcrPriceByAmount, unsigned modes = vmdAll)
      : TBatchTransactionValidator(modes), fRule(rule)
  {
  }
  TValueCalcRule Rule() const { return fRule; }
  int Validate(TValidationManager* manager, const QString& transaction, TKelParams& params, unsigned mode) override;

protected:
  // PRICE always, QTY and AMOUNT while checkQty, VALUE while checkValue: the
  // whole check of each kind of order, in the modes of the set.
  int ValidateOrder(TValidationManager* manager, const TKelParams& params, unsigned mode, bool checkQty,
                    bool checkValue);

private:
  TValueCalcRule fRule;
};

// Negotiated deals and quotes: as orders, VALUE only while the layer options'
// ValidateValueForQuotesAndNegdeals is set.
class TNegdealValidator : public TOrderValidator
{
public:
  explicit TNegdealValidator(unsigned modes = vmdAll) : TOrderValidator(vcrPriceByAmount, modes) {}
  int Validate(TValidationManager* manager, const QString& transaction, TKelParams& params, unsigned mode) override;
};

// Transfers: QTY and AMOUNT while the layer options' ValidateQtyForTransfers, VALUE while
// their ValidateValueForTransfers.
class TTransferTradeValidator : public TOrderValidator
{
public:
  explicit TTransferTradeValidator(unsigned modes = vmdAll) : TOrderValidator(vcrPriceByAmount, modes) {}
  int Validate(TValidationManager* manager, const QString& transaction, TKelParams& params, unsigned mode) override;
};

class TValidationManager
{
public:
  TValidationManager();
  virtual ~TValidationManager();

  // ---- Class-level set-up (before the manager exists; its switches are the layer options').
  // The validator serves every name given; the manager keeps it.
  static void Register(const QStringList& transactions, TTransactionValidator* validator);
  static void UnregisterAll();
  // Frees the validator and takes it off every name (a plug-in undoing its registration).
  static void Unregister(const TTransactionValidator* validator);
  // The validators of a transaction (names compared without case), in registration order.
  static QList<TTransactionValidator*> ValidatorsOf(const QString& transaction);
  // What the session's manager is made of; a terminal installs its subclass.
  static std::function<std::unique_ptr<TValidationManager>()> ValidationManagerClass;
  // The session's manager, made on first use from ValidationManagerClass.
  static TValidationManager& Instance();
  static void ResetInstance();

  // ---- The session's validation.
  // Runs every validator of the transaction; the first answer other than
  // accepted is the answer. A copy of params may be handed in: validators
  // only read it (and may add computed values).
  int Validate(const QString& transaction, TKelParams& params, unsigned mode = vmdDialog);
  // One computed value against the conditions for its parameter alone, on
  // the board and security of params (the warning asked for each broken one).
  int ValidateParameter(const QString& param, const TFixed& value, const TKelParams& params);

  // Which validation parameters and condition kinds apply where.
  virtual bool AcceptParameter(const QString& param, qint64 orderMethods, const QString& board) const;
  virtual bool AcceptCondition(const QString& param, const QString& condition) const;

  void SetConditions(const QList<TValidationCondition>& conditions) { fConditions = conditions; }
  void AddCondition(const TValidationCondition& c) { fConditions.append(c); }
  const QList<TValidationCondition>& Conditions() const { return fConditions; }

  // The market the validators read securities and boards from (null: none).
  void SetDovrManager(TDovrManager* manager) { fManager = manager; }
  TDovrManager* DovrManager() const { return fManager; }
  // The form warnings are shown over.
  void SetParentForm(QWidget* form) { fParent = form; }
  QWidget* ParentForm() const { return fParent; }

  // The parameter-validation warning event; without one the manager asks
  // through the dialog service itself.
  using TWarningEvent = std::function<int(TValidationManager* sender, TValidationWarningInfo& info)>;
  TWarningEvent OnParameterValidationWarning;
  int Warn(TValidationWarningInfo& info);

  // Helpers of the validators.
  TKelRecord FindSecurity(const QString& board, const QString& code) const;
  qint64 BoardOrderMethods(const QString& board) const;

private:
  QList<TValidationCondition> fConditions;
  TDovrManager* fManager = nullptr;
  QPointer<QWidget> fParent;
};

inline TValidationManager& ValidationManager() { return TValidationManager::Instance(); }

namespace krTransValidator {
// Registers the framework's own validators of the user transactions
// ("ORDER", "ORDER_SWAP", "NEGDEAL", "NEGDEAL_SWAP", "COMPLEX_TRANSFER").
void Initialization();
void Finalization();
}  // namespace krTransValidator
