/*
 * Links messages to their observers and keeps the messages in a list searched by name or id. An
 * observer joins through Attach, then receives row changes, refresh questions and refresh notices,
 * and is told when the message goes. The message merges the row calls its observers want and
 * reports the result through fRowCallsChanged, so this has to be worked out again whenever an
 * observer comes or goes. The list owns its messages, but observers are held as plain pointers and
 * must detach before they die.
 */
#include "krVexalMessage.h"

#include <algorithm>

// ---- TMessageObserver

TMessageObserver::~TMessageObserver() { Attach(nullptr); }

// The old message is left before the new one is joined, so an observer is on one message at a
// time; null only detaches.
void TMessageObserver::Attach(TVexalMessage* message)
{
  if (fMessage == message)
    return;
  if (fMessage)
    fMessage->RemoveObserver(this);
  fMessage = message;
  if (fMessage)
    fMessage->AppendObserver(this);
}

void TMessageObserver::RowChanged(TVexalMessage* m, TKelRecord& r, int reason, int moment, unsigned flags)
{
  if (OnRowChanged)
    OnRowChanged(m, r, reason, moment, flags);
}

void TMessageObserver::RefreshRequired(TVexalMessage* m, quint64 handle, bool& required)
{
  if (OnRefresh)
    OnRefresh(m, handle, required);
}

void TMessageObserver::Refreshed(TVexalMessage* m)
{
  if (OnRefreshed)
    OnRefreshed(m);
}

// Just forgets the pointer: the message has already cleared its observers, and detaching in the
// usual way would call into an object being destroyed.
void TMessageObserver::MessageGone(TVexalMessage* m)
{
  if (fMessage == m)
    fMessage = nullptr;
}

// ---- TVexalMessage

TVexalMessage::TVexalMessage(int id, const QString& name, int tableKind) : fId(id), fName(name), fTableKind(tableKind)
{
}

TVexalMessage::~TVexalMessage()
{
  // Observers may detach themselves while told; work on a copy.
  std::vector<IMessageObserver*> observers;
  fObservers.ForEach([&](const auto& e) { observers.push_back(e.Func); });
  // Cleared before anyone is told, so an observer that removes itself in MessageGone finds nothing
  // left to remove.
  fObservers.Clear();
  for (IMessageObserver* o : observers)
    o->MessageGone(this);
}

int TVexalMessage::FieldIndex(const QString& name) const
{
  for (int i = 0; i < fFields.size(); ++i)
    if (fFields[i].Name().compare(name, Qt::CaseInsensitive) == 0)
      return i;
  return -1;
}

TVexalField* TVexalMessage::FindField(const QString& name)
{
  const int i = FieldIndex(name);
  // Points into fFields, so it must not be kept across a change of the field list.
  return i < 0 ? nullptr : &fFields[i];
}

QStringList TVexalMessage::KeyFields() const
{
  QStringList keys;
  for (const TVexalField& f : fFields)
    if (f.IsKey())
      keys << f.Name();
  return keys;
}

// Runs in the same field order as KeyFields, so entries at one index in both lists belong to the
// same field.
QStringList TVexalMessage::StoreKeyFields() const
{
  QStringList keys;
  for (const TVexalField& f : fFields)
    if (f.IsKey())
      keys << f.StoreName();
  return keys;
}

void TVexalMessage::AppendObserver(IMessageObserver* o)
{
  // A second append of the same observer is ignored. Its wanted row calls are read once, here, so
  // a later change of them has no effect until it is removed and appended again.
  if (o && !HasObserver(o)) {
    // Told of the row calls it wants, and of every other call.
    fObservers.Add(o, o->RowCalls() | kOtherCalls);
    NoteRowCalls();
  }
}

void TVexalMessage::NoteRowCalls()
{
  unsigned calls = 0;
  bool noOld = true;
  fObservers.ForEach([&](const auto& e) {
    // An observer without row calls has no say about old values; counted below, its missing flag
    // would make the table keep them for nobody.
    if (!(e.Calls & TKelTable::kAllRowCalls))
      return;
    calls |= e.Calls & TKelTable::kAllRowCalls;
    noOld = noOld && (e.Calls & TKelTable::kNoOldValues);
  });
  // The table keeps no old values only when none of the observers reads them.
  if (calls && noOld)
    calls |= TKelTable::kNoOldValues;
  // The callback runs only when the union really differs, not at each append or removal.
  if (calls == fRowCalls)
    return;
  fRowCalls = calls;
  if (fRowCallsChanged)
    fRowCallsChanged(calls);
}

void TVexalMessage::RemoveObserver(IMessageObserver* o)
{
  fObservers.RemoveIf([o](const auto& e) { return e.Func == o; });
  NoteRowCalls();
}

bool TVexalMessage::HasObserver(IMessageObserver* o) const
{
  return o && fObservers.Count([o](const auto& e) { return e.Func == o; });
}

int TVexalMessage::ObserverCount() const { return fObservers.Count(); }

template <class F> void TVexalMessage::ForEachObserver(F&& f, unsigned call)
{
  // Observers appended during the loop wait for the next notification.
  fObservers.ForEach([&](const auto& e) { f(e.Func); }, call);
}

void TVexalMessage::NotifyRowChanged(TKelRecord& record, int reason, int moment, unsigned flags)
{
  if (fObservers.Empty())
    return;
  // Only the observers that want this call: the table is asked for their
  // union, so another observer's calls reach one that did not ask for them.
  ForEachObserver([&](IMessageObserver* o) { o->RowChanged(this, record, reason, moment, flags); },
                  TKelTable::RowCall(reason, moment));
}

bool TVexalMessage::AskRefreshRequired(quint64 handle)
{
  bool any = false;
  ForEachObserver([&](IMessageObserver* o) {
    // Starts at false for each observer, so silence counts as no and cannot undo another's yes.
    // All are asked, even after the first yes.
    bool required = false;
    o->RefreshRequired(this, handle, required);
    any = any || required;
  });
  return any;
}

void TVexalMessage::NotifyRefreshed()
{
  if (fObservers.Empty())
    return;
  ForEachObserver([&](IMessageObserver* o) { o->Refreshed(this); });
}

// ---- TVexalMessageEx

QString TVexalMessageEx::FormatValue(const QString& param, const QVariant& value) const
{
  // The first formatter to report the value as handled decides, even with an empty text, so their
  // order is their priority.
  for (const TValueFormatter& f : fFormatters) {
    bool handled = false;
    const QString text = f(param, value, handled);
    if (handled)
      return text;
  }
  return VarToStr(value);
}

// ---- TVexalList

TVexalMessage* TVexalList::Find(const QString& name) const
{
  // Names mostly come as the trading system spells them (upper case): try
  // that before making an upper-case copy.
  if (auto it = fByName.constFind(name); it != fByName.cend())
    return it.value();
  // The keys are stored in upper case, so "Orders" misses above and is found here as "ORDERS".
  return fByName.value(name.toUpper(), nullptr);
}

TVexalMessage* TVexalList::FindId(int id) const
{
  for (const auto& m : fItems)
    if (m->Id() == id)
      return m.get();
  return nullptr;
}

TVexalMessage* TVexalList::Add(std::unique_ptr<TVexalMessage> m)
{
  // Taken before the move below, which leaves m empty.
  TVexalMessage* p = m.get();
  // A later message with the same name takes over the name for Find, while the earlier one stays
  // owned and can still be reached by its id.
  fByName.insert(p->Name().toUpper(), p);
  fItems.push_back(std::move(m));
  return p;
}

void TVexalList::Clear()
{
  // The names go first, so an observer that calls Find while the messages are being destroyed gets
  // null and not a dying message.
  fByName.clear();
  fItems.clear();
}

QStringList TVexalList::Names() const
{
  QStringList names;
  for (const auto& m : fItems)
    names << m->Name();
  return names;
}
