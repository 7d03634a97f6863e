#include "qwData.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>

namespace {

class DataTest : public ::testing::Test
{
protected:
  TKelStore store{"DATATEST"};
  TKelTable* users = store.CreateTable(
      "USERS", {{"USERID", dtString}, {"FIRMID", dtString}, {"STATUS", dtChar}, {"BAL", dtFloat}}, {"USERID"});

  void Fill()
  {
    // Firm order: F1 has u1,u2,u3; F2 has u4,u5; FX has x1.
    const QVariantList rows[] = {
        {"u3", "F1", "A", 1.0}, {"u1", "F1", "A", 2.0}, {"u5", "F2", "I", 3.0},
        {"u2", "F1", "I", 4.0}, {"u4", "F2", "A", 5.0}, {"x1", "FX", "A", 6.0},
    };
    for (const QVariantList& r : rows)
      users->ApplyRow(r);
  }
  QString UserAt(const TKelView& v, int i) { return i < 0 ? QString("-") : v.Record(i).AsString("USERID"); }
};

}  // namespace

// Guards against Locate answering a middle row of a run of equal keys, or
// failing on prefix and case-insensitive searches.
TEST_F(DataTest, LocateFirstLastPrefixOnDuplicates)
{
  Fill();
  TKelView v(users, "FIRMID,STATUS,USERID");
  struct TCase
  {
    const char* name;
    QString cols;
    QVariantList key;
    unsigned opts;
    QString expect;
  } cases[] = {
      {"first of firm", "FIRMID", {"F1"}, loFirst, "u1"},
      {"last of firm", "FIRMID", {"F1"}, loFirst | loLast, "u2"},
      {"no options is first", "FIRMID", {"F2"}, 0, "u4"},
      {"three keys", "FIRMID,STATUS,USERID", {"F1", "I", "u2"}, 0, "u2"},
      {"absent firm", "FIRMID", {"F3"}, loFirst, "-"},
      {"prefix first", "FIRMID", {"F"}, loPartialKey, "u1"},
      {"prefix last", "FIRMID", {"F"}, loPartialKey | loLast, "x1"},
      {"prefix empty text matches all", "FIRMID", {""}, loPartialKey | loLast, "x1"},
      {"case-insensitive (scan)", "FIRMID", {"fx"}, loCaseInsensitive, "x1"},
      {"case-sensitive misses", "FIRMID", {"fx"}, 0, "-"},
      {"non-leading column (scan), last", "STATUS", {"A"}, loLast, "x1"},
      {"letter is not a prefix of letter+space", "STATUS", {"A "}, 0, "-"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(UserAt(v, v.Locate(c.cols, c.key, c.opts)), c.expect);
  }
}

// Guards against OldValue showing the new value (or nothing) while observers run.
TEST_F(DataTest, OldValueReadableDuringNotification)
{
  Fill();
  QStringList seen;
  users->AddRowObserver([&](TKelTable&, TKelRecord& r, int reason, int moment, unsigned) {
    seen << QString("%1/%2:%3->%4").arg(reason).arg(moment).arg(r.AsString("FIRMID"), r.OldValue("FIRMID").toString());
  });
  users->AddBeforeObserver([&](TKelTable&, const TKelRecord& r, int reason) {
    seen << QString("before %1:%2").arg(reason).arg(r.AsString("FIRMID"));
  });
  TKelRecord r = users->FindKey({"u1"});
  r.Edit();
  r.SetValue("FIRMID", "F9");
  r.Post();
  EXPECT_EQ(seen, QStringList({"before 1:F1", "1/0:F9->F1", "1/1:F9->F1", "1/2:F9->F1"}));
  // Outside a notification the old value is the current one.
  EXPECT_EQ(r.OldValue("FIRMID").toString(), QString("F9"));
}

// Guards against moments out of order, computed columns missing at moment 0,
// writes at moment 0 not reaching the row, and a write outside edit state.
TEST_F(DataTest, MomentsInOrderAndMomentZeroWrites)
{
  users->AddColumn({"NOTE", dtString});
  users->ColumnByName("BAL")->SetOnCalc([](const TKelRecord& r) { return r.AsString("USERID").size() * 10.0; });
  QStringList order;
  users->AddRowObserver([&](TKelTable&, TKelRecord& r, int reason, int moment, unsigned) {
    order << QString("%1.%2 bal=%3").arg(reason).arg(moment).arg(r.Value("BAL").toDouble());
    if (reason == urInsert && moment == umInside)
      r.SetValue("NOTE", "calc");
    if (moment == umAfter) {
      EXPECT_THROW(r.SetValue("NOTE", "late"), EKelError);
    }
  });
  TKelView byNote(users, "NOTE");
  byNote.SetCriteria("NOTE", {"calc"});
  users->ApplyRow({"abc", "F1", "A", 0.0});
  EXPECT_EQ(order, QStringList({"0.0 bal=30", "0.1 bal=30", "0.2 bal=30"}));
  EXPECT_EQ(users->FindKey({"abc"}).AsString("NOTE"), QString("calc"));
  EXPECT_EQ(byNote.Count(), 1);  // the view saw the moment-0 write
  EXPECT_THROW(users->FindKey({"abc"}).SetValue("NOTE", "x"), EKelError);
}

// Guards against freeze not holding view events and moment-2 calls until the
// outermost unlock, and against replayed events in a wrong order.
TEST_F(DataTest, FreezeBatchesUntilOutermostUnlock)
{
  Fill();
  TKelView v(users, "USERID");
  std::vector<int> kinds;
  TKelViewHandler h([&](TKelView*, const TKelViewEvent& e) { kinds.push_back(e.Kind); });
  h.SetView(&v);
  int last = 0;
  users->AddRowObserver([&](TKelTable&, TKelRecord&, int, int moment, unsigned flags) {
    if (moment == umLast && (flags & ufDeferred))
      ++last;
  });
  store.Freeze();
  store.Freeze();
  users->ApplyRow({"u0", "F0", "A", 0.0});
  users->ApplyRow({"u1", QVariant(), QVariant(), 9.0});
  users->ApplyRow({"u1", QVariant(), QVariant(), 10.0});  // same row twice: one moment-2 call
  users->ApplyDelete({"u5"});  // deletes call moment 2 at once (not counted here: flags lack ufDeferred)
  store.Unlock();
  EXPECT_TRUE(kinds.empty());
  const int lastBefore = last;
  store.Unlock();
  EXPECT_EQ(kinds, std::vector<int>(
                       {vekBatchBegin, vekRowInserted, vekRowChanged, vekRowChanged, vekRowRemoved, vekBatchEnd}));
  EXPECT_EQ(last - lastBefore, 2);
  EXPECT_FALSE(store.IsFrozen());
}

// Guards against a burst under freeze being replayed event by event past the limit.
TEST_F(DataTest, LargeFrozenBurstBecomesOneReset)
{
  TKelView v(users, "USERID");
  std::vector<int> kinds;
  TKelViewHandler h([&](TKelView*, const TKelViewEvent& e) { kinds.push_back(e.Kind); });
  h.SetView(&v);
  {
    TKelFreezeGuard g(users);
    for (int i = 0; i < kFreezeReplayLimit + 10; ++i)
      users->ApplyRow({QString("k%1").arg(i), "F", "A", 1.0});
  }
  EXPECT_EQ(kinds, std::vector<int>({vekBeforeReset, vekReset}));
  EXPECT_EQ(v.Count(), kFreezeReplayLimit + 10);
}

// Guards against stale key index entries after a key change or delete, and
// duplicate keys slipping in.
TEST_F(DataTest, KeyLookupAfterKeyChangeAndDelete)
{
  Fill();
  const quint32 id = users->FindKeyId({"u2"});
  TKelRecord r = users->Edit(id);
  r.SetValue("USERID", "u22");
  r.Post();
  EXPECT_EQ(users->FindKeyId({"u2"}), kInvalidRowId);
  EXPECT_EQ(users->FindKeyId({"u22"}), id);
  TKelRecord dup = users->Edit(id);
  dup.SetValue("USERID", "u1");
  EXPECT_THROW(dup.Post(), EKelError);
  EXPECT_EQ(users->FindKeyId({"u22"}), id);
  EXPECT_EQ(users->Record(id).AsString("USERID"), QString("u22"));
  users->Delete(id);
  EXPECT_EQ(users->FindKeyId({"u22"}), kInvalidRowId);
  // A new row with the freed key gets a new id.
  const quint32 again = users->ApplyRow({"u22", "F1", "A", 0.0});
  EXPECT_NE(again, id);
  TKelRecord ins = users->Append();
  ins.SetValue("USERID", "u22");
  EXPECT_THROW(ins.Post(), EKelError);
}

// Guards against a handle to a deleted row or dropped table reading other data or crashing.
TEST_F(DataTest, RowHandleToDeletedRowFailsCleanly)
{
  Fill();
  TKelRowHandle h = users->FindKey({"u3"}).Handle();
  const QVariant packed = h.ToVariant();
  EXPECT_TRUE(TKelRowHandle::FromVariant(packed).IsValid());
  users->ApplyDelete({"u3"});
  users->ApplyRow({"u3", "F1", "A", 1.0});  // same key, new row
  const TKelRowHandle back = TKelRowHandle::FromVariant(packed);
  EXPECT_FALSE(back.IsValid());
  EXPECT_THROW(back.Record(), EKelError);
  TKelRowHandle other = users->FindKey({"u1"}).Handle();
  store.DropTable("users");
  EXPECT_FALSE(other.IsValid());
  EXPECT_THROW(other.Record(), EKelError);
  EXPECT_FALSE(TKelRowHandle::FromVariant(QVariant(42)).IsValid());
}

// Guards against null, empty text and a space merging when stored, and codes being trimmed.
TEST_F(DataTest, StoredValuesKeepNullEmptyAndSpace)
{
  users->ApplyRow({"n", "F", VarNull(), 0.0});
  users->ApplyRow({"e", "F", QString(""), 0.0});
  users->ApplyRow({"s", "F", QString(" "), 0.0});
  EXPECT_TRUE(users->FindKey({"n"}).IsNull("STATUS"));
  EXPECT_EQ(users->FindKey({"n"}).AsString("STATUS"), QString());
  EXPECT_FALSE(users->FindKey({"e"}).IsNull("STATUS"));
  EXPECT_EQ(users->FindKey({"s"}).AsString("STATUS"), QString(" "));
  TKelView v(users);
  v.SetCriteria("STATUS", {QString(" ")});
  EXPECT_EQ(v.Count(), 1);
}

// Guards against an observer removing itself (or another) mid-notification
// skipping or crashing the rest.
TEST_F(DataTest, ObserverRemovalWhileNotifying)
{
  int a = 0, b = 0;
  int ta = 0;
  ta = users->AddRowObserver([&](TKelTable& t, TKelRecord&, int, int, unsigned) {
    ++a;
    t.RemoveRowObserver(ta);
  });
  users->AddRowObserver([&](TKelTable&, TKelRecord&, int, int, unsigned) { ++b; });
  users->ApplyRow({"z", "F", "A", 0.0});
  users->ApplyRow({"z", "F", "I", 0.0});
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 6);
}

// Guards the shared observer list against mixing up its two walks: a
// before-observer added by a before-observer runs in the same walk, a row
// observer added by a row observer only from the next walk (the next moment)
// on, and a throwing before-observer leaves both lists working.
TEST_F(DataTest, ObserversAddedWhileNotifying)
{
  int before = 0, addedBefore = 0, row = 0, addedRow = 0;
  bool addB = true, addR = true, fail = false;
  users->AddBeforeObserver([&](TKelTable& t, const TKelRecord&, int) {
    ++before;
    if (fail)
      throw EKelError("refused");
    if (addB) {
      addB = false;
      t.AddBeforeObserver([&](TKelTable&, const TKelRecord&, int) { ++addedBefore; });
    }
  });
  users->AddRowObserver([&](TKelTable& t, TKelRecord&, int, int, unsigned) {
    ++row;
    if (addR) {
      addR = false;
      t.AddRowObserver([&](TKelTable&, TKelRecord&, int, int, unsigned) { ++addedRow; });
    }
  });
  users->ApplyRow({"y", "F", "A", 0.0});
  EXPECT_EQ(before, 1);
  EXPECT_EQ(addedBefore, 1);
  EXPECT_EQ(row, 3);       // three moments of one change
  EXPECT_EQ(addedRow, 2);  // the second and third
  fail = true;
  EXPECT_THROW(users->ApplyRow({"y", "F", "I", 0.0}), EKelError);
  EXPECT_EQ(addedBefore, 1);
  fail = false;
  users->ApplyRow({"y", "F", "I", 0.0});
  EXPECT_EQ(before, 3);
  EXPECT_EQ(addedBefore, 2);
  EXPECT_EQ(row, 6);
  EXPECT_EQ(addedRow, 5);
}

// Guards the calls an observer names at registration: each observer is told
// at exactly the reasons and moments it asked for (a deferred last call
// included), in registration order, and one asking for everything (the old
// registration) still sees every call.
TEST_F(DataTest, ObserversToldOnlyTheCallsTheyName)
{
  Fill();
  struct TWatch
  {
    const char* name;
    unsigned calls;
    QStringList expect;
  } watches[] = {
      {"every call",
       TKelTable::kAllRowCalls,
       {"0.0", "0.1", "0.2", "1.0", "1.1", "1.2", "1.0", "1.1", "1.0", "1.1", "1.2d", "2.0", "2.1", "2.2"}},
      {"update after", TKelTable::RowCall(urUpdate, umAfter), {"1.1", "1.1", "1.1"}},
      {"every delete", TKelTable::RowCallsOf(urDelete), {"2.0", "2.1", "2.2"}},
      {"last of all", TKelTable::RowCallsAt(umLast), {"0.2", "1.2", "1.2d", "2.2"}},
      {"insert inside, delete after",
       TKelTable::RowCall(urInsert, umInside) | TKelTable::RowCall(urDelete, umAfter),
       {"0.0", "2.1"}},
      {"nothing", 0, {}},
  };
  std::vector<QStringList> seen(std::size(watches));
  QStringList order;
  for (size_t i = 0; i < std::size(watches); ++i)
    users->AddRowObserver(
        [&, i](TKelTable&, TKelRecord&, int reason, int moment, unsigned flags) {
          seen[i] << QString("%1.%2%3").arg(reason).arg(moment).arg(flags & ufDeferred ? "d" : "");
          if (reason == urDelete && moment == umAfter)
            order << QString::number(i);
        },
        watches[i].calls);
  users->ApplyRow({"n1", "F1", "A", 1.0});  // insert
  users->ApplyRow({"n1", "F1", "I", 1.0});  // update
  {
    TKelFreezeGuard freeze(&store);
    users->ApplyRow({"n1", "F2", "I", 1.0});
    users->ApplyRow({"n1", "F3", "I", 1.0});  // one deferred last call for both
  }
  users->ApplyDelete({"n1"});
  for (size_t i = 0; i < std::size(watches); ++i) {
    SCOPED_TRACE(watches[i].name);
    EXPECT_EQ(seen[i], watches[i].expect);
  }
  EXPECT_EQ(order, QStringList({"0", "2", "4"}));
}

// Guards the walk over observers that name their calls: one added during a
// call is told at its next wanted moment of the same change, one removed by
// an earlier observer of the walk is not told again, and an observer that
// removes itself keeps what it captured until its call is over (released
// once the walk ends).
TEST_F(DataTest, ObserversNamingCallsAddedAndRemovedWhileNotifying)
{
  Fill();
  QStringList log;
  int victim = 0, self = 0;
  auto kept = std::make_shared<int>(0);
  std::weak_ptr<int> watch = kept;
  bool keptDuringCall = false;
  self = users->AddRowObserver(
      [&, kept](TKelTable& t, TKelRecord&, int, int moment, unsigned) {
        log << QString("self %1").arg(moment);
        t.RemoveRowObserver(self);
        t.RemoveRowObserver(victim);
        t.AddRowObserver([&](TKelTable&, TKelRecord&, int, int m, unsigned) { log << QString("added %1").arg(m); },
                         TKelTable::RowCallsAt(umLast));
        keptDuringCall = !watch.expired() && *kept == 0;
      },
      TKelTable::RowCall(urUpdate, umInside));
  victim = users->AddRowObserver(
      [&](TKelTable&, TKelRecord&, int, int moment, unsigned) { log << QString("victim %1").arg(moment); },
      TKelTable::RowCallsOf(urUpdate));
  kept.reset();
  users->ApplyRow({"u1", "F1", "I", 2.0});
  EXPECT_EQ(log, QStringList({"self 0", "added 2"}));
  EXPECT_TRUE(keptDuringCall);
  EXPECT_TRUE(watch.expired());
  log.clear();
  users->ApplyRow({"u1", "F1", "A", 2.0});
  EXPECT_EQ(log, QStringList({"added 2"}));
}

// Guards against lookups not resolving through the store, and lookup keys not reported.
TEST_F(DataTest, LookupThroughStore)
{
  Fill();
  TKelTable* firms = store.CreateTable("FIRMS", {{"FIRMID", dtString}, {"NAME", dtString}}, {"FIRMID"});
  firms->ApplyRow({"F1", "First"});
  TKelTable* orders = store.CreateTable("ORDERS", {{"NO", dtInteger}, {"USERID", dtString}}, {"NO"});
  orders->ColumnByName("USERID")->SetLookup("USERS", "USERID", "FIRMID");
  TKelColumn* name = orders->AddColumn({"FIRMNAME", dtString});
  orders->AddColumn({"USERFIRM", dtString})->SetLookup("USERS", "USERID", "FIRMID", "USERID");
  name->SetLookup("FIRMS", "FIRMID", "NAME", "USERFIRM");
  orders->ApplyRow({1, "u1"});
  orders->ApplyRow({2, "nobody"});
  EXPECT_EQ(orders->FindKey({1}).AsString("USERFIRM"), QString("F1"));
  EXPECT_TRUE(orders->FindKey({2}).IsNull("USERFIRM"));
  EXPECT_EQ(orders->FindKey({1}).LookupRecord(1).AsString("FIRMID"), QString("F1"));
  EXPECT_FALSE(orders->FindKey({2}).LookupRecord(1).IsValid());
  EXPECT_TRUE(orders->ColumnByName("USERID")->IsLookupKey());
  EXPECT_FALSE(orders->ColumnByName("NO")->IsLookupKey());
  EXPECT_EQ(orders->ColumnByName("USERFIRM")->LookupSource()->Name(), QString("USERID"));
}

// Guards against a lookup field answering from what it found earlier: the
// looked-up table created late, dropped and made again with other rows, its
// result column added later, and the field pointed at another table.
TEST_F(DataTest, LookupFollowsTablesMadeDroppedAndRepointed)
{
  TKelTable* orders = store.CreateTable("ORDERS", {{"NO", dtInteger}, {"FIRMID", dtString}}, {"NO"});
  orders->AddColumn({"FIRMNAME", dtString})->SetLookup("FIRMS", "FIRMID", "NAME", "FIRMID");
  orders->ApplyRow({1, "F1"});
  const auto name = [&] { return orders->FindKey({1}).Value("FIRMNAME"); };
  EXPECT_TRUE(VarIsNull(name()));  // no FIRMS yet

  TKelTable* firms = store.CreateTable("FIRMS", {{"FIRMID", dtString}}, {"FIRMID"});
  firms->ApplyRow({"F1"});
  EXPECT_TRUE(VarIsNull(name()));  // no NAME column yet
  firms->AddColumn({"NAME", dtString});
  firms->ApplyRow({"F1", "First"});
  EXPECT_EQ(name(), QVariant(QString("First")));

  store.DropTable("FIRMS");
  EXPECT_TRUE(VarIsNull(name()));
  TKelTable* again = store.CreateTable("FIRMS", {{"NAME", dtString}, {"FIRMID", dtString}}, {"FIRMID"});
  again->ApplyRow({"Second", "F1"});
  TKelTable* banks = store.CreateTable("BANKS", {{"CODE", dtString}, {"TITLE", dtString}}, {"CODE"});
  banks->ApplyRow({"F1", "Bank one"});
  EXPECT_EQ(name(), QVariant(QString("Second")));

  orders->Column(2)->SetLookup("BANKS", "CODE", "TITLE", "FIRMID");
  EXPECT_EQ(name(), QVariant(QString("Bank one")));
}

// Guards against rows stored beside a range of deleted rows losing or mixing
// their values when a column is added, when keys are looked up again, or
// when the ids after them are used (rows live in blocks of ids).
TEST_F(DataTest, RowsKeepValuesAcrossDeletedRangesAndNewColumns)
{
  TKelTable* t = store.CreateTable("WIDE", {{"NO", dtInteger}, {"NAME", dtString}, {"QTY", dtFloat}}, {"NO"});
  for (int i = 0; i < 300; ++i)
    t->ApplyRow({i, QStringLiteral("n%1").arg(i), i * 0.5});
  for (int i = 0; i < 200; ++i) {
    if (i < 70 || (i >= 128 && i < 192)) {
      ASSERT_TRUE(t->ApplyDelete({i}));
    }
  }
  TKelColumn* extra = t->AddColumn({"EXTRA", dtInteger});
  for (int i = 300; i < 330; ++i)
    t->ApplyRow({i, QStringLiteral("n%1").arg(i), i * 0.5, i + 1});
  EXPECT_EQ(t->RecordCount(), 300 - 70 - 64 + 30);
  for (int i = 0; i < 330; ++i) {
    SCOPED_TRACE(i);
    const bool gone = i < 70 || (i >= 128 && i < 192);
    const TKelRecord r = t->FindKey({i});
    ASSERT_EQ(r.IsValid(), !gone);
    if (gone)
      continue;
    EXPECT_EQ(r.AsString("NAME"), QStringLiteral("n%1").arg(i));
    EXPECT_EQ(r.Value("QTY").toDouble(), i * 0.5);
    if (i < 300) {
      EXPECT_TRUE(r.IsNull(extra->Index()));
    } else {
      EXPECT_EQ(r.Value(extra->Index()).toInt(), i + 1);
    }
  }
}

// Guards against the in-place text read answering another value than Value
// does (edit and insert buffers, a text boxed in a number column, empty text
// against Null, a changed row read from its observer), pointing at a text
// that is not there (numbers, lookup fields), or reading outside the table.
TEST_F(DataTest, TextViewReadsWhatValueHoldsWithoutCopy)
{
  Fill();
  users->ApplyRow({"e1", "", "A", "abc"});
  users->ApplyRow({"n1", QVariant::fromValue(nullptr), "A", 1.5});
  struct TCase
  {
    const char* User;
    int Col;
    const char* Want;  // nullptr: a null view
  };
  const TCase cases[] = {
      {"u1", 0, "u1"}, {"u1", 1, "F1"},  {"u1", 2, "A"},     {"u1", 3, nullptr},
      {"e1", 1, ""},   {"e1", 3, "abc"}, {"n1", 1, nullptr}, {"n1", 3, nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(QStringLiteral("%1 column %2").arg(c.User).arg(c.Col).toStdString());
    const QStringView v = users->FindKey({c.User}).TextView(c.Col);
    EXPECT_EQ(v.isNull(), c.Want == nullptr);
    if (c.Want) {
      EXPECT_EQ(v.toString(), QString(c.Want));
    }
  }

  // Edit buffer: written columns from the buffer, the others from the row.
  TKelRecord e = users->FindKey({"u2"});
  e.Edit();
  e.SetValue(1, "F9");
  e.SetValue(2, 7);
  EXPECT_EQ(e.TextView(1).toString(), QString("F9"));
  EXPECT_TRUE(e.TextView(2).isNull());
  EXPECT_EQ(e.TextView(0).toString(), QString("u2"));
  e.Cancel();
  EXPECT_EQ(users->FindKey({"u2"}).TextView(1).toString(), QString("F1"));
  TKelRecord ins = users->Append();
  ins.SetValue(0, "z1");
  EXPECT_EQ(ins.TextView(0).toString(), QString("z1"));
  EXPECT_TRUE(ins.TextView(1).isNull());
  ins.Cancel();

  // An observer reads the new text.
  QString seen;
  const int token = users->AddRowObserver([&](TKelTable&, TKelRecord& r, int, int moment, unsigned) {
    if (moment == umAfter)
      seen = r.TextView(1).toString();
  });
  users->ApplyRow({"u3", "F7"});
  users->RemoveRowObserver(token);
  EXPECT_EQ(seen, QString("F7"));

  // A lookup field has no stored text; bad columns and gone rows raise.
  TKelTable* orders = store.CreateTable("ORDERS", {{"NO", dtInteger}, {"USERID", dtString}}, {"NO"});
  orders->AddColumn({"USERFIRM", dtString})->SetLookup("USERS", "USERID", "FIRMID", "USERID");
  orders->ApplyRow({1, "u1"});
  const TKelRecord o = orders->FindKey({1});
  EXPECT_EQ(o.AsString("USERFIRM"), QString("F1"));
  EXPECT_TRUE(o.TextView(2).isNull());
  EXPECT_THROW(o.TextView(3), EKelError);
  EXPECT_THROW(o.TextView(-1), EKelError);
  orders->ApplyDelete({1});
  EXPECT_THROW(o.TextView(1), EKelError);
}
