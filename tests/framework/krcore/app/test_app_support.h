#pragma once

// Small doubles of the main window's services for the application-layer tests.

#include <QObject>

#include "krActions.h"
#include "qwParams.h"

// A browser-like context: a source name, a parameter list and a focused row
// given as name/value pairs.
class TFakeContext : public IKelContext
{
public:
  QString SourceName;
  TKelParams ContextParams;
  QVariantMap Row;  // upper-case column -> value; empty: no focused row
  int Marked = 0;

  QString Source() const override { return SourceName; }
  TKelParams* Params() override { return &ContextParams; }
  bool HasRecord() const override { return !Row.isEmpty(); }
  QVariant FieldValue(const QString& column, bool* found) const override
  {
    const bool has = Row.contains(column.toUpper());
    if (found)
      *found = has;
    return Row.value(column.toUpper());
  }
  int MarkedCount() const override { return Marked; }
};

class TFakeMain : public IKelActiveContext, public IKelSessionValues, public IKelTransactionSender
{
public:
  TFakeContext* Active = nullptr;
  QVariantMap Session{{"USERID", "TRADER1"}, {"FIRMID", "FIRM01"}, {"MARKETID", "CURR"}};
  bool ConfirmAnswer = true;
  QStringList Confirmations;  // prompts asked
  QStringList Sent;           // transactions sent
  TKelParams LastParams;

  TFakeMain()
  {
    TKelActionEnvironment::SetActiveContext(this);
    TKelActionEnvironment::SetSessionValues(this);
    TKelActionEnvironment::SetTransactionSender(this);
  }
  ~TFakeMain() override { TKelActionEnvironment::Reset(); }

  IKelContext* GetActiveContext() override { return Active; }
  QVariant SessionValue(const QString& name) const override { return Session.value(name); }
  bool ConfirmTransaction(QWidget*, const QString& prompt, const QString&, const TKelParams*, unsigned) override
  {
    Confirmations << prompt;
    return ConfirmAnswer;
  }
  void ExecuteTransaction(const QString& transaction, const TKelParams& params) override
  {
    Sent << transaction;
    LastParams = params;
  }
  bool ShowDialog(const QString& dialogClass, const TKelParams& params, int) override
  {
    Sent << "dialog:" + dialogClass;
    LastParams = params;
    return true;
  }
};
