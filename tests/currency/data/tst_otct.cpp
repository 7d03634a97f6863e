#include "cuOTCT.h"
#include "krConsts.h"
#include "krTestSession.h"
#include "krTranslateConst.h"
#include "tradesim/tsServer.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <optional>

namespace {

TKelParams OtcDeal(const QString& board, const QString& account, const QString& bs, qlonglong qty,
                   const QString& code = QStringLiteral("USDRUB_OTC"))
{
  TKelParams p;
  p.Put(QStringLiteral("SECBOARD"), board);
  p.Put(QStringLiteral("SECCODE"), code);
  p.Put(QStringLiteral("BUYSELL"), bs);
  p.Put(QStringLiteral("PRICE"), 91.8);
  p.Put(QStringLiteral("QUANTITY"), qty);
  p.Put(QStringLiteral("ACCOUNT"), account);
  return p;
}

// What reached the sender of a deal, as the main window's path delivers it: offered to the follow-up first.
struct TOutcome
{
  bool Success = false;
  int Code = 0;
  QString Text;
  qint64 DealNo = 0;
};

class OtcFollowUp : public ::testing::Test
{
protected:
  explicit OtcFollowUp(const QString& unmatchedStatus = QString())
      : market(QStringLiteral("test-small.xml"),
               [unmatchedStatus](tradesim::Market& m) { m.settings.otcUnmatchedStatus = unmatchedStatus; }),
        session(market)
  {
  }
  void SetUp() override
  {
    ASSERT_TRUE(session.Connect(QStringLiteral("T1A")));
    session.Manager().LoadTableAndRefresh(QStringLiteral("NEGDEALS"));
    ASSERT_TRUE(session.Settle());
    QString error;
    other = market.Server().login(QStringLiteral("T2"), TTestMarket::PasswordOf(QStringLiteral("T2")), &error);
    ASSERT_NE(other, 0) << error.toStdString();
  }
  void TearDown() override { OtctResponseManager().Clear(); }

  // Sends as T1A; the completion is offered to the follow-up like the main window does.
  std::shared_ptr<std::optional<TOutcome>> Send(const TKelParams& p, unsigned options = 0)
  {
    auto out = std::make_shared<std::optional<TOutcome>>();
    session.Manager().Execute(
        QStringLiteral("NEGDEAL"), p,
        [out](QObject*, TVexalJob* job) {
          if (OtctResponseManager().Handle(job))
            return;
          auto* ex = dynamic_cast<TVexalExecuteJob*>(job);
          *out = TOutcome{job->Success(), job->ResultCode(), job->ResultText(),
                          ex ? ex->Reply().GetParam(QStringLiteral("ON")).toLongLong() : 0};
        },
        0, options);
    session.Settle();
    QCoreApplication::processEvents();
    return out;
  }
  void Offer(const QString& bs, qlonglong qty)
  {
    QVariantMap p{{"SECBOARD", "OTCT"}, {"SECCODE", "USDRUB_OTC"}, {"BUYSELL", bs},
                  {"PRICE", 91.8},      {"QUANTITY", qty},         {"ACCOUNT", "MB0002TA1"}};
    ASSERT_TRUE(market.Server().execute(other, "NEGDEAL", p).ok);
  }
  // Moves the clock one follow-up tick at a time until done says so (or a cap of ticks).
  int StepUntil(const std::function<bool()>& done, int maxTicks = 40)
  {
    int ticks = 0;
    while (!done() && ticks < maxTicks) {
      market.AdvanceClock(TOtctResponseManager::cTickMs);
      session.Settle();
      QCoreApplication::processEvents();
      ++ticks;
    }
    return ticks;
  }

  TTestMarket market;
  TTestSession session;
  tradesim::SessionId other = 0;
};

// Guards the matched outcome: a partly matched deal is delivered as success with the matched quantity, and the
// provisional reply is never passed on first.
TEST_F(OtcFollowUp, PartlyMatchedDealIsDeliveredWithTheMatchedQuantity)
{
  Offer(QStringLiteral("S"), 6);
  auto out = Send(OtcDeal(QStringLiteral("OTCT"), QStringLiteral("MB0001TA1"), QStringLiteral("B"), 10));
  EXPECT_FALSE(out->has_value());
  EXPECT_EQ(OtctResponseManager().Count(), 1);
  StepUntil([&] { return out->has_value(); });
  ASSERT_TRUE(out->has_value());
  const qint64 no = (*out)->DealNo;
  EXPECT_GT(no, 0);
  EXPECT_TRUE((*out)->Success);
  EXPECT_EQ((*out)->Code, 0);
  EXPECT_EQ((*out)->Text, QStringLiteral("(124) Deal #%1 accepted (6 matched)").arg(no));
  EXPECT_TRUE(OtctResponseManager().Idle());
}

class OtcFollowUpReleased : public OtcFollowUp
{
protected:
  OtcFollowUpReleased() : OtcFollowUp(QStringLiteral("W")) {}
};

// Guards the unmatched outcome: a deal the trading system released unmatched is a failure, code -18.
TEST_F(OtcFollowUpReleased, UnmatchedDealIsDeliveredAsRejected)
{
  auto out = Send(OtcDeal(QStringLiteral("OTCT"), QStringLiteral("MB0001TA1"), QStringLiteral("B"), 10));
  StepUntil([&] { return out->has_value(); });
  ASSERT_TRUE(out->has_value());
  EXPECT_FALSE((*out)->Success);
  EXPECT_EQ((*out)->Code, TOtctResponseManager::cRejectedCode);
  EXPECT_EQ((*out)->Text, QStringLiteral("(156) Deal #%1 is currently unmatched").arg((*out)->DealNo));
}

// Guards against a deal that stays open being reported as accepted once the follow-up gives up; the give-up
// comes after the wait and not before.
TEST_F(OtcFollowUp, DealThatStaysOpenIsAFailureAfterTheWait)
{
  auto out = Send(OtcDeal(QStringLiteral("OTCT"), QStringLiteral("MB0001TA1"), QStringLiteral("B"), 10));
  const int ticks = StepUntil([&] { return out->has_value(); });
  ASSERT_TRUE(out->has_value());
  EXPECT_GE(ticks * TOtctResponseManager::cTickMs, TOtctResponseManager::cGiveUpMs);
  EXPECT_FALSE((*out)->Success);
  EXPECT_EQ((*out)->Code, TOtctResponseManager::cRejectedCode);
  EXPECT_EQ((*out)->Text, QStringLiteral("(156) Deal #%1 is currently unmatched").arg((*out)->DealNo));
}

// Guards two deals in flight: each gets its own outcome at its own time, and the follow-up keeps going until both
// have one.
TEST_F(OtcFollowUp, TwoDealsAreFollowedIndependently)
{
  Offer(QStringLiteral("S"), 3);
  auto first = Send(OtcDeal(QStringLiteral("OTCT"), QStringLiteral("MB0001TA1"), QStringLiteral("B"), 10));
  auto second = Send(OtcDeal(QStringLiteral("OTCT"), QStringLiteral("MB0001TA1"), QStringLiteral("B"), 5));
  EXPECT_EQ(OtctResponseManager().Count(), 2);
  StepUntil([&] { return first->has_value(); });
  ASSERT_TRUE(first->has_value());
  EXPECT_EQ((*first)->Text, QStringLiteral("(124) Deal #%1 accepted (3 matched)").arg((*first)->DealNo));
  EXPECT_FALSE(second->has_value());
  EXPECT_EQ(OtctResponseManager().Count(), 1);
  StepUntil([&] { return second->has_value(); });
  ASSERT_TRUE(second->has_value());
  EXPECT_EQ((*second)->Code, TOtctResponseManager::cRejectedCode);
  EXPECT_EQ((*second)->Text, QStringLiteral("(156) Deal #%1 is currently unmatched").arg((*second)->DealNo));
  EXPECT_TRUE(OtctResponseManager().Idle());
}

// Guards against a followed deal vanishing when the session goes down: the sender learns the outcome is unknown.
TEST_F(OtcFollowUp, CutSessionDeliversOutcomeUnknown)
{
  auto out = Send(OtcDeal(QStringLiteral("OTCT"), QStringLiteral("MB0001TA1"), QStringLiteral("B"), 10));
  ASSERT_FALSE(out->has_value());
  session.Cut();
  session.Settle();
  StepUntil([&] { return out->has_value(); });
  ASSERT_TRUE(out->has_value());
  EXPECT_FALSE((*out)->Success);
  EXPECT_EQ((*out)->Code, rcConnectionLost);
  EXPECT_EQ((*out)->Text, Format(TranslateConst(QStringLiteral("OtctNegdealUnknown")), {(*out)->DealNo}));
  EXPECT_TRUE(OtctResponseManager().Idle());
}

// Guards what is taken over: only OTC replies 123 of senders that leave the result to others; a sender that
// handles it itself may still ask to be told the final result.
TEST_F(OtcFollowUp, OnlyOtcRepliesOfOthersAreTakenOver)
{
  Offer(QStringLiteral("S"), 10);
  TVexalJobPtr job = session.ExecuteAndSettle(
      QStringLiteral("NEGDEAL"), OtcDeal(QStringLiteral("OTCT"), QStringLiteral("MB0001TA1"), QStringLiteral("B"), 2));
  std::optional<QString> final;
  ASSERT_TRUE(OtctResponseManager().Follow(job.get(), [&](QObject*, TVexalJob* j) { final = j->ResultText(); }));
  StepUntil([&] { return final.has_value(); });
  ASSERT_TRUE(final.has_value());
  EXPECT_EQ(*final,
            QStringLiteral("(124) Deal #%1 accepted (2 matched)")
                .arg(dynamic_cast<TVexalExecuteJob*>(job.get())->Reply().GetParam(QStringLiteral("ON")).toLongLong()));
  auto cngd = Send(OtcDeal(QStringLiteral("CNGD"), QStringLiteral("MB0001TA1"), QStringLiteral("B"), 10,
                           QStringLiteral("USD000UTSTOM")));
  ASSERT_TRUE(cngd->has_value());
  EXPECT_EQ((*cngd)->Code, 0);
  EXPECT_TRUE(OtctResponseManager().Idle());

  auto own = Send(OtcDeal(QStringLiteral("OTCT"), QStringLiteral("MB0001TA1"), QStringLiteral("B"), 10), joOwnResult);
  ASSERT_TRUE(own->has_value());
  EXPECT_EQ((*own)->Code, TOtctResponseManager::cReplyCode);
  EXPECT_TRUE(OtctResponseManager().Idle());
}

}  // namespace
