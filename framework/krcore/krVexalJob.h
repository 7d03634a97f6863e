#pragma once

// Jobs of the gateway client: one table load, one transaction, or the
// opening of a connection. A job's completion callback always runs later,
// from the event loop, never inside the call that started the job.

#include "krConsts.h"
#include "krVexalMessage.h"
#include "qwParams.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVarLengthArray>
#include <QVariant>

#include <functional>
#include <memory>

class TQorClient;
class TVexalJob;

using TVexalJobPtr = std::shared_ptr<TVexalJob>;
// (sender, job): the sender is the client (or whoever hands the job on).
using TJobDoneEvent = std::function<void(QObject* sender, TVexalJob* job)>;

class TVexalJob
{
public:
  explicit TVexalJob(int kind);
  virtual ~TVexalJob();
  TVexalJob(const TVexalJob&) = delete;
  TVexalJob& operator=(const TVexalJob&) = delete;

  quint64 Id() const { return fId; }
  int Kind() const { return fKind; }
  TQorClient* Client() const;

  const TKelParams& Params() const
  {
    if (fParamsPending)
      BuildParams();
    return fParams;
  }
  TKelParams& Params()
  {
    if (fParamsPending)
      BuildParams();
    return fParams;
  }
  void SetParams(const TKelParams& p)
  {
    fParams = p;
    DropSentParams();
  }

  unsigned Options() const { return fOptions; }
  void SetOptions(unsigned o) { fOptions = o; }
  bool HasOption(unsigned o) const { return (fOptions & o) != 0; }
  qint64 UserRef() const { return fUserRef; }
  void SetUserRef(qint64 r) { fUserRef = r; }

  const TJobDoneEvent& OnDone() const { return fOnDone; }
  void SetOnDone(TJobDoneEvent f) { fOnDone = std::move(f); }

  // Result.
  bool Done() const { return fDone; }
  bool Success() const { return fSuccess; }
  int ResultCode() const { return fResultCode; }
  const QString& ResultText() const { return fResultText; }
  virtual void SetResult(bool success, int code, const QString& text);
  // Copies the result (and reply, for transactions) of another job.
  virtual void CopyResult(const TVexalJob& source);

  // Milliseconds since the job was started (until it completed), on its
  // client's clock.
  qint64 Elapsed() const;
  // The deadline in ms after the start (0: none).
  int Timeout() const { return fTimeoutMs; }
  void SetTimeout(int ms) { fTimeoutMs = ms; }

  QString KindName() const;

protected:
  friend class TQorClient;
  friend class TQorQueue;

  // The parameters are kept as the wire they were sent as, when that holds
  // them exactly (plain values, no hidden ones), and made into the list on
  // first use: most jobs are never asked for them. False: not kept (the
  // caller copies the list instead).
  bool KeepSentParams(const TKelParams& params, const QVariantMap& wire);
  void BuildParams() const;
  void DropSentParams()
  {
    fParamsPending = false;
    fSentWire = QVariantMap();
    fSentOrder.clear();
  }

  quint64 fId = 0;
  int fKind;
  QPointer<QObject> fClient;  // a TQorClient; QObject so users need not see the client's class
  mutable TKelParams fParams;
  mutable bool fParamsPending = false;
  mutable QVariantMap fSentWire;
  // The wire position of each parameter in the list's order (empty: the
  // list's order is the wire's).
  mutable QVarLengthArray<quint8, 16> fSentOrder;
  unsigned fOptions = 0;
  qint64 fUserRef = 0;
  TJobDoneEvent fOnDone;
  bool fDone = false;
  bool fSuccess = false;
  int fResultCode = 0;
  QString fResultText;
  qint64 fStartedMs = 0;  // client clock
  qint64 fEndedMs = -1;   // client clock at completion
  int fTimeoutMs = 0;
};

// A table load: the table, the parameters it was loaded with and the handle
// (ViewID) of the load.
class TVexalLoadTableJob : public TVexalJob
{
public:
  TVexalLoadTableJob(const QString& tableName, int kind = jkLoadTable) : TVexalJob(kind), fTableName(tableName) {}

  const QString& TableName() const { return fTableName; }
  TVexalMessage* Table() const { return fTable; }
  void SetTable(TVexalMessage* m) { fTable = m; }
  quint64 Handle() const { return Id(); }
  bool Complete() const { return fComplete; }
  void SetComplete(bool c) { fComplete = c; }
  int LoadKind() const { return fLoadKind; }
  void SetLoadKind(int k) { fLoadKind = k; }
  int RowCount() const { return fRowCount; }
  void SetRowCount(int n) { fRowCount = n; }

private:
  QString fTableName;
  TVexalMessage* fTable = nullptr;
  bool fComplete = false;
  int fLoadKind = lkLive;
  int fRowCount = 0;
};

// The trading system's answer to a transaction.
class TVexalReply
{
public:
  int Code() const { return fCode; }
  const QString& Text() const { return fText; }
  const TKelParams& Params() const;
  // Unassigned when the reply has no such parameter (names without regard to case).
  QVariant GetParam(const QString& name) const;

private:
  friend class TVexalExecuteJob;
  int fCode = 0;
  QString fText;
  // The parameters as they came, until someone asks for the list: most
  // callers read one value or none.
  QVariantMap fWire;
  mutable TKelParams fParams;
  mutable bool fBuilt = true;
};

class TVexalExecuteJob : public TVexalJob
{
public:
  explicit TVexalExecuteJob(const QString& transaction) : TVexalJob(jkExecute), fTransaction(transaction) {}
  // A copy of a transaction job that follow-ups keep beyond the original's life:
  // transaction, parameters, options, result, reply, callback and user reference.
  static std::unique_ptr<TVexalExecuteJob> CreateFor(const TVexalExecuteJob& source);

  const QString& Transaction() const { return fTransaction; }
  TVexalMessageEx* Message() const { return fMessage; }
  void SetMessage(TVexalMessageEx* m) { fMessage = m; }

  bool HasReply() const { return fHasReply; }
  const TVexalReply& Reply() const { return fReply; }
  void SetReply(int code, const QString& text, const TKelParams& params);
  void SetReply(int code, const QString& text, TKelParams&& params);
  // The parameters as the transport delivered them (name -> value).
  void SetReply(int code, const QString& text, const QVariantMap& params);
  void CopyResult(const TVexalJob& source) override;

protected:
  // What CreateFor copies, for the copies that descendants make of themselves.
  void CopyJob(const TVexalExecuteJob& source);

private:
  QString fTransaction;
  TVexalMessageEx* fMessage = nullptr;
  bool fHasReply = false;
  TVexalReply fReply;
};

// The job that opens a connection (kind 0).
class TVexalConnectJob : public TVexalJob
{
public:
  TVexalConnectJob() : TVexalJob(jkConnect) {}
};
