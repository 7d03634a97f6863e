#pragma once

// The main window's order actions: entry, edit, copy and the withdrawals, the order dialog's class, the
// transaction kinds of a security, the quantity warning and the currency pair of each new securities row.

#include "cuMainActions.h"

#include <QString>
#include <QStringList>

class IKelContext;
class QObject;
class TKelContextAction;
class TKelRecord;
class TKelStore;
class TValidationManager;
class TVexalJob;
struct TValidationWarningInfo;

class TOrderActions : public TMainActions
{
  Q_OBJECT
public:
  TOrderActions(IMainActionsHost& host, QObject* owner) : TMainActions(host, QStringLiteral("OrderActions"), owner) {}

  // The order dialog's class for an instrument type ("?" none; "W" the swap dialogs).
  QString GetOrderDialogClass(const QString& instrumentType, bool dual) const;
  // Shows the order dialog of the parameters' security (never the dual one)
  // when its board takes orders; false when nothing was shown.
  bool ShowOrderDialog(const TKelParams& params, int mode);
  void EnumOrderTypes(QStringList& list, const TKelRecord& row, const IKelContext* display);
  int OnParameterValidationWarning(TValidationManager* sender, TValidationWarningInfo& info);
  // PAIR_CODE and PAIR_SUFFIX of a new securities row.
  static QString PairCodeOf(const QString& face, const QString& currency);
  static QString PairSuffixOf(const QString& code, const QString& face, const QString& currency);
  // Close on success from the profile and the quantity warning (store null: removed).
  void InstallOrderHooks(TKelStore* store);
  void OrdersSessionClosed();

  Q_INVOKABLE void OrderExecute(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void OrderBuyUpdate(TKelContextAction* sender);
  Q_INVOKABLE void OrderFromToolbarUpdate(TKelContextAction* sender);
  Q_INVOKABLE void WdOrdersUpdate(TKelContextAction* sender);
  Q_INVOKABLE void WdOrdersPktUpdate(TKelContextAction* sender);
  Q_INVOKABLE void WdOrdersConditionUpdate(TKelContextAction* sender);
  Q_INVOKABLE void WdOrdersOBUpdate(TKelContextAction* sender);
  Q_INVOKABLE void WdOrdersAllUpdate(TKelContextAction* sender);
  Q_INVOKABLE void EditOrderUpdate(TKelContextAction* sender);
  Q_INVOKABLE void CopyOrderUpdate(TKelContextAction* sender);
  Q_INVOKABLE void WdOrdersPrepare(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void WdOrdersExecute(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void WdOrdersPktExecute(TKelContextAction* sender, IKelContext* context);
  // The own-trader preparation of WdOrdersOwn, WdOrdersCondition and WdOrdersOB.
  Q_INVOKABLE void WdOrdersTraderPrepare(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void WdOrdersOwnExecute(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void WdOrdersAllExecute(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void WdOrdersConditionExecute(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void CopyOrderPrepare(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void CopyOrderExecute(TKelContextAction* sender, IKelContext* context);
  Q_INVOKABLE void EditOrderExecute(TKelContextAction* sender, IKelContext* context);

private:
  void OnOrderWithdrawnForEditing(QObject* sender, TVexalJob* job);
  bool QueryOneOrderForEditing(const TKelParams& params);
  void OneOrderLoadedForEditing(QObject* sender, TVexalJob* job);
};
