#include "krVexalJob.h"

#include <gtest/gtest.h>

namespace {

// Guards against the reply of a transaction, kept as it came until asked for,
// answering differently from the parameter list it stands for: names without
// regard to case, absent names Unassigned, and the same values in a copy made
// for a follow-up.
TEST(TransactionReply, ParametersReadTheSameKeptOrListed)
{
  const QVariantMap wire{{"ORDERNO", qlonglong(17)}, {"ON", qlonglong(17)}, {"BALANCE", VarNull()}};
  struct TRead
  {
    const char* Name;
    QVariant Want;
  };
  const TRead reads[] = {{"ORDERNO", qlonglong(17)},
                         {"orderno", qlonglong(17)},
                         {"On", qlonglong(17)},
                         {"BALANCE", VarNull()},
                         {"MISSING", QVariant()}};
  for (bool listedFirst : {false, true}) {
    SCOPED_TRACE(listedFirst ? "after the list was asked for" : "as kept");
    TVexalExecuteJob job("ORDER");
    job.SetReply(0, "Order #17 accepted", wire);
    if (listedFirst) {
      const TKelParams& p = job.Reply().Params();
      ASSERT_EQ(p.Count(), 3);
      EXPECT_EQ(p.Get("on").toLongLong(), 17);
    }
    const std::unique_ptr<TVexalExecuteJob> copy = TVexalExecuteJob::CreateFor(job);
    for (const TVexalExecuteJob* j : {&job, copy.get()})
      for (const TRead& r : reads) {
        SCOPED_TRACE(r.Name);
        const QVariant got = j->Reply().GetParam(r.Name);
        EXPECT_EQ(got.isValid(), r.Want.isValid());
        EXPECT_EQ(VarIsNull(got), VarIsNull(r.Want));
        if (!VarIsClear(r.Want)) {
          EXPECT_EQ(got.toLongLong(), r.Want.toLongLong());
        }
      }
    EXPECT_EQ(copy->Reply().Params().Count(), 3);
    EXPECT_EQ(copy->Reply().Text(), QString("Order #17 accepted"));
  }
}

// Guards against a later reply given as a list keeping values of an earlier one kept as it came.
TEST(TransactionReply, ListReplyReplacesKeptOne)
{
  TVexalExecuteJob job("ORDER");
  job.SetReply(0, "first", QVariantMap{{"ON", 1}});
  TKelParams p;
  p.Put("MATCHED", 2);
  job.SetReply(0, "second", p);
  EXPECT_FALSE(job.Reply().GetParam("ON").isValid());
  EXPECT_EQ(job.Reply().GetParam("matched").toInt(), 2);
  EXPECT_EQ(job.Reply().Params().Count(), 1);
}

}  // namespace
