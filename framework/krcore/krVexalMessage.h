#pragma once

// Descriptions of the trading system's tables and transactions as one
// session's market tells them, with the observers of table rows.

#include "krConsts.h"
#include "krListeners.h"
#include "qwData.h"

#include <QString>
#include <QVector>

#include <functional>
#include <memory>
#include <vector>

class TVexalMessage;

class TVexalField
{
public:
  TVexalField() = default;
  TVexalField(const QString& name, int dataType, int length, unsigned flags, const QString& serverFlags = QString())
      : fName(name), fDataType(dataType), fLength(length), fFlags(flags), fServerFlags(serverFlags)
  {
  }

  const QString& Name() const { return fName; }
  // The column's name in the store: the gateway's name unless the
  // configuration renamed it (SECURITIES.LOTSIZE kept as LOTSIZE_INT).
  const QString& StoreName() const { return fStoreName.isEmpty() ? fName : fStoreName; }
  void SetStoreName(const QString& name) { fStoreName = name; }
  int DataType() const { return fDataType; }
  // Set before the store is built, so its column takes the configured type.
  void SetDataType(int type) { fDataType = type; }
  int Length() const { return fLength; }
  unsigned Flags() const { return fFlags; }
  void SetFlags(unsigned flags, bool on = true) { fFlags = on ? (fFlags | flags) : (fFlags & ~flags); }
  bool IsKey() const { return fFlags & vfKey; }
  bool IsRequired() const { return fFlags & vfRequired; }
  // The trading system's own flag text, handed on unchanged.
  const QString& ServerFlags() const { return fServerFlags; }
  QString Caption() const { return fCaption.isEmpty() ? fName : fCaption; }
  void SetCaption(const QString& c) { fCaption = c; }

private:
  QString fName;
  QString fStoreName;
  int fDataType = dtString;
  int fLength = 0;
  unsigned fFlags = 0;
  QString fServerFlags;
  QString fCaption;
};

// An observer of one table message. Every operation has an empty default, so
// an observer answers only what it cares about.
class IMessageObserver
{
public:
  virtual ~IMessageObserver() = default;
  // A row of the message's table was inserted, updated or deleted; the
  // record's OldValue shows the value before the change.
  virtual void RowChanged(TVexalMessage* message, TKelRecord& record, int reason, int moment, unsigned flags) {}
  // The RowChanged calls it wants (TKelTable::RowCall bits), read when it is
  // appended: it is told of those only, and the table tells the message only
  // what one of its observers wants.
  virtual unsigned RowCalls() const { return TKelTable::kAllRowCalls; }
  // The question asked before a refresh of an on-demand load: must the view
  // with this handle go on being refreshed? Set required to true to keep it.
  virtual void RefreshRequired(TVexalMessage* message, quint64 handle, bool& required) {}
  // A refresh (a batch of the trading system's rows) has been applied to the table.
  virtual void Refreshed(TVexalMessage* message) {}
  // The message is being destroyed; the observer must forget it.
  virtual void MessageGone(TVexalMessage* message) {}
};

// The framework's ready-made observer: handlers as functions, plus one
// Boolean option the attaching code may use as it likes.
class TMessageObserver : public IMessageObserver
{
public:
  using TRowChangedEvent = std::function<void(TVexalMessage*, TKelRecord&, int, int, unsigned)>;
  using TRefreshEvent = std::function<void(TVexalMessage*, quint64, bool&)>;
  using TRefreshedEvent = std::function<void(TVexalMessage*)>;

  TMessageObserver() = default;
  TMessageObserver(TRowChangedEvent onRowChanged, TRefreshEvent onRefresh = {}, bool option = false)
      : OnRowChanged(std::move(onRowChanged)), OnRefresh(std::move(onRefresh)), Option(option)
  {
  }
  ~TMessageObserver() override;
  TMessageObserver(const TMessageObserver&) = delete;
  TMessageObserver& operator=(const TMessageObserver&) = delete;

  // Appends itself to the message (detaching from a previous one); nullptr detaches.
  void Attach(TVexalMessage* message);
  TVexalMessage* Message() const { return fMessage; }

  TRowChangedEvent OnRowChanged;
  TRefreshEvent OnRefresh;
  TRefreshedEvent OnRefreshed;
  bool Option = false;
  // The RowChanged calls OnRowChanged wants (TKelTable::RowCall bits).
  unsigned Calls = TKelTable::kAllRowCalls;

  void RowChanged(TVexalMessage* m, TKelRecord& r, int reason, int moment, unsigned flags) override;
  // Calls (set before Attach), with a row handler; none without one.
  unsigned RowCalls() const override { return OnRowChanged ? Calls : 0u; }
  void RefreshRequired(TVexalMessage* m, quint64 handle, bool& required) override;
  void Refreshed(TVexalMessage* m) override;
  void MessageGone(TVexalMessage* m) override;

private:
  TVexalMessage* fMessage = nullptr;
};

// A table description of the market, with its observers and refresh state.
class TVexalMessage
{
public:
  TVexalMessage(int id, const QString& name, int tableKind = tkData);
  virtual ~TVexalMessage();
  TVexalMessage(const TVexalMessage&) = delete;
  TVexalMessage& operator=(const TVexalMessage&) = delete;

  int Id() const { return fId; }
  const QString& Name() const { return fName; }
  int TableKind() const { return fTableKind; }
  void SetTableKind(int kind) { fTableKind = kind; }
  virtual bool IsTransaction() const { return false; }
  QString Caption() const { return fCaption.isEmpty() ? fName : fCaption; }
  void SetCaption(const QString& c) { fCaption = c; }

  int FieldCount() const { return fFields.size(); }
  TVexalField& Field(int i) { return fFields[i]; }
  const TVexalField& Field(int i) const { return fFields[i]; }
  int FieldIndex(const QString& name) const;  // case-insensitive; -1 when missing
  TVexalField* FindField(const QString& name);
  void AddField(const TVexalField& f) { fFields.append(f); }
  void SetFields(const QVector<TVexalField>& f) { fFields = f; }
  QStringList KeyFields() const;       // gateway names
  QStringList StoreKeyFields() const;  // the same fields by their store names

  // Observers; appending or removing inside a notification is safe (an
  // observer appended then is told from the next notification on).
  void AppendObserver(IMessageObserver* o);
  void RemoveObserver(IMessageObserver* o);
  bool HasObserver(IMessageObserver* o) const;
  int ObserverCount() const;

  // The RowChanged calls its observers want together, and the hook told
  // when they change (the session asks its table for these only).
  unsigned RowCalls() const { return fRowCalls; }
  void SetRowCallsChanged(std::function<void(unsigned)> f) { fRowCallsChanged = std::move(f); }
  void NotifyRowChanged(TKelRecord& record, int reason, int moment, unsigned flags);
  // OR of every observer's answer; false when nobody wants the handle.
  bool AskRefreshRequired(quint64 handle);
  void NotifyRefreshed();

  // Refreshes applied to the table so far, and whether a large one is under way.
  int RefreshCount() const { return fRefreshCount; }
  bool LargeRefresh() const { return fLargeRefresh; }
  void BeginRefresh(bool large) { fLargeRefresh = large; }
  void EndRefresh()
  {
    fLargeRefresh = false;
    ++fRefreshCount;
  }

private:
  // The bit of an observer's entry for every call but the row calls.
  static constexpr unsigned kOtherCalls = 1u << 31;
  static_assert((TKelTable::kAllRowCalls & kOtherCalls) == 0);
  template <class F> void ForEachObserver(F&& f, unsigned call = kOtherCalls);
  void NoteRowCalls();

  int fId;
  QString fName;
  int fTableKind;
  QString fCaption;
  QVector<TVexalField> fFields;
  TKrListeners<IMessageObserver*> fObservers;
  unsigned fRowCalls = 0;
  std::function<void(unsigned)> fRowCallsChanged;
  int fRefreshCount = 0;
  bool fLargeRefresh = false;
};

// A transaction description: its parameters (as fields) and the value
// formatters the terminal adds for showing its parameters.
class TVexalMessageEx : public TVexalMessage
{
public:
  using TValueFormatter = std::function<QString(const QString& param, const QVariant& value, bool& handled)>;

  TVexalMessageEx(int id, const QString& name) : TVexalMessage(id, name) {}
  bool IsTransaction() const override { return true; }

  void AddValueFormatter(TValueFormatter f) { fFormatters.push_back(std::move(f)); }
  int ValueFormatterCount() const { return int(fFormatters.size()); }
  // The first formatter that handles the value wins; else the plain text.
  QString FormatValue(const QString& param, const QVariant& value) const;

private:
  std::vector<TValueFormatter> fFormatters;
};

// The owned list of descriptions of one kind, found by name (case-insensitive).
class TVexalList
{
public:
  TVexalList() = default;
  TVexalList(const TVexalList&) = delete;
  TVexalList& operator=(const TVexalList&) = delete;

  int Count() const { return int(fItems.size()); }
  TVexalMessage* Item(int i) const { return fItems[size_t(i)].get(); }
  TVexalMessage* Find(const QString& name) const;
  TVexalMessage* FindId(int id) const;
  TVexalMessage* Add(std::unique_ptr<TVexalMessage> m);
  void Clear();
  QStringList Names() const;

private:
  std::vector<std::unique_ptr<TVexalMessage>> fItems;
  QHash<QString, TVexalMessage*> fByName;  // upper-case names
};
