#include "cuAuctionCB.h"
#include "cuConsts.h"
#include "cuFixing.h"
#include "cuOTCT.h"
#include "krBaseBrowse.h"
#include "krConsts.h"
#include "krTranslateConst.h"

#include <gtest/gtest.h>

namespace {

QVariantList Items(const TKelParam& p) { return p.Items(); }

QStringList Texts(const QVariantList& v)
{
  QStringList out;
  for (const QVariant& x : v)
    out << x.toString();
  return out;
}

struct TBoardCase
{
  const char* board;
  TAnyBoolean negdeal;
  TAnyBoolean swap;
  bool improper;
};

// Guards the choice of lists by the two selectors: the deal-kind list first,
// then the instrument list, abAny selecting none, codes compared exactly.
TEST(BoardPredicates, ImproperBoardByBothSelectors)
{
  const TBoardCase cases[] = {
      {"CPCL", abYes, abNo, true},  {"CPCL", abYes, abAny, false}, {"SDBP", abNo, abNo, false},
      {"SDBP", abNo, abYes, true},  {"OTCT", abNo, abAny, true},   {"OTCT", abYes, abAny, false},
      {"RFSM", abYes, abAny, true}, {"otct", abNo, abAny, false},  {"SETL", abAny, abYes, true},
      {"", abNo, abYes, false},
  };
  for (const TBoardCase& c : cases) {
    SCOPED_TRACE(std::string(c.board) + " " + std::to_string(c.negdeal) + std::to_string(c.swap));
    EXPECT_EQ(IsImproperBoard(QString::fromLatin1(c.board), c.negdeal, c.swap), c.improper);
  }
}

// Guards the board codes of the single-list predicates and the exact,
// case-sensitive comparison.
TEST(BoardPredicates, CodeForms)
{
  EXPECT_TRUE(IsOTCT(QStringLiteral("OTCF")));
  EXPECT_FALSE(IsOTCT(QStringLiteral("otct")));
  EXPECT_TRUE(IsFixingBoard(QStringLiteral("FIXT")));
  EXPECT_FALSE(IsFixingBoard(QStringLiteral("WAPS")));
  EXPECT_TRUE(IsAuctionCB(QStringLiteral("ACBN")));
  EXPECT_FALSE(IsAuctionCB(QStringLiteral("AUC")));
  EXPECT_TRUE(IsOunce(QStringLiteral("XAU")));
  EXPECT_FALSE(IsOunce(QStringLiteral("xau")));
  EXPECT_TRUE(IsFixingHiddenQuotes(QStringLiteral("WAPS"), QStringLiteral("USDRUB_WAP0")));
  EXPECT_FALSE(IsFixingHiddenQuotes(QStringLiteral("WAPN"), QStringLiteral("USDRUB_WAP0")));
  EXPECT_FALSE(IsFixingHiddenQuotes(QStringLiteral("WAPS"), QStringLiteral("USDRUB_WAP1")));
}

// Guards where a row and a parameter list carry the board: SECBOARD before
// BOARDID on rows (even an empty SECBOARD), BOARDID as a fallback for
// parameters only for the fixing test.
TEST(BoardPredicates, RowAndParameterLookup)
{
  TKelStore store;
  TKelTable* both = store.CreateTable(QStringLiteral("BOTH"), {{"SECBOARD"}, {"BOARDID"}, {"ASSET"}});
  TKelRecord r = both->Append();
  r.SetValue(QStringLiteral("SECBOARD"), QString());
  r.SetValue(QStringLiteral("BOARDID"), QStringLiteral("OTCT"));
  r.SetValue(QStringLiteral("ASSET"), QStringLiteral("XAU"));
  r.Post();
  const TKelRecord row = both->Record(0);
  EXPECT_FALSE(IsOTCT(row));
  EXPECT_TRUE(IsOunce(row));

  TKelTable* onlyBoard = store.CreateTable(QStringLiteral("ONLY"), {{"BOARDID"}});
  TKelRecord o = onlyBoard->Append();
  o.SetValue(0, QStringLiteral("FIXN"));
  o.Post();
  EXPECT_TRUE(IsFixingBoard(onlyBoard->Record(0)));
  EXPECT_TRUE(IsImproperBoard(onlyBoard->Record(0), abAny, abYes));

  TKelTable* nullBoard = store.CreateTable(QStringLiteral("NULLB"), {{"SECBOARD"}});
  TKelRecord n = nullBoard->Append();
  n.Post();
  EXPECT_FALSE(IsFixingBoard(nullBoard->Record(0)));
  TKelTable* none = store.CreateTable(QStringLiteral("NONE"), {{"X"}});
  none->Append().Post();
  EXPECT_FALSE(IsOTCT(none->Record(0)));
  EXPECT_FALSE(IsOunce(none->Record(0)));
  EXPECT_FALSE(IsOTCT(TKelRecord()));

  TKelParams p;
  p.Put(QStringLiteral("SECBOARD"), QString());
  p.Put(QStringLiteral("BOARDID"), QStringLiteral("FIXS"));
  EXPECT_TRUE(IsFixingBoard(&p));
  p.Put(QStringLiteral("BOARDID"), QStringLiteral("OTCT"));
  EXPECT_FALSE(IsOTCT(&p));
  EXPECT_FALSE(IsImproperBoard(&p, abNo, abAny));
  EXPECT_FALSE(IsAuctionCB(static_cast<const TKelParams*>(nullptr)));
}

// Guards the filter builders: one BOARDID parameter, its relation, the order
// of the boards and no repeats, also when called again on the same list.
TEST(BoardPredicates, FilterBuilders)
{
  TKelParams p;
  const TKelParam& f = FilterOutImproperBoards(p, abNo, abYes);
  EXPECT_EQ(f.Relation(), prNE);
  EXPECT_EQ(Texts(Items(f)), QStringList({"OTCT", "OTCF", "FIXS", "FIXN", "FIXT", "WAPS", "WAPN", "SPEC", "SDBP",
                                          "CPCL", "OTCL", "SETL"}));
  FilterOutImproperBoards(p, abYes, abNo);
  EXPECT_EQ(p.Count(), 1);
  EXPECT_EQ(Texts(Items(*p.Find(QStringLiteral("BOARDID")))).mid(12), QStringList({"RFSM"}));
  FilterOutBoards(p, prEqual, CbAuctionBoardList());
  EXPECT_EQ(p.Count(), 1);
  EXPECT_EQ(p.Find(QStringLiteral("BOARDID"))->Relation(), prEqual);
  EXPECT_EQ(Texts(Items(*p.Find(QStringLiteral("BOARDID")))).mid(13), QStringList({"AUCB", "ACBT", "ACBN"}));

  TKelParams q;
  q.Put(QStringLiteral("X"), 1);
  TKelParam& w = FilterOutImproperBoards(q, abYes, abAny);
  EXPECT_EQ(Texts(Items(w)), QStringList({"WAPS", "RFSM", "FIXS"}));
  AppendBoardFilterValue(w, QString());
  EXPECT_EQ(w.Items().size(), 3);
}

// Guards the display rule: one marked row on a matching board decides for
// the bookmark forms, the focused row otherwise, the parameters without a grid.
TEST(BoardPredicates, DisplayRule)
{
  TKelStore store;
  TKelTable* t = store.CreateTable(QStringLiteral("ORDERS"), {{"NO"}, {"SECBOARD"}}, {QStringLiteral("NO")});
  const char* boards[] = {"CETS", "OTCT", "FIXS"};
  for (int i = 0; i < 3; ++i) {
    TKelRecord r = t->Append();
    r.SetValue(0, i);
    r.SetValue(1, QString::fromLatin1(boards[i]));
    r.Post();
  }
  TfrBaseBrowse browse;
  TBrowseConfig cfg;
  cfg.Code = QStringLiteral("Orders");
  cfg.Table = QStringLiteral("ORDERS");
  cfg.Order = QStringLiteral("NO");
  cfg.Options = boMultiSelect;
  ASSERT_TRUE(browse.Open(cfg, &store));
  ASSERT_TRUE(browse.SetFocusedHandle(t->Handle(0)));
  EXPECT_FALSE(IsOTCT(&browse));
  browse.Mark(t->Handle(1));
  browse.Mark(t->Handle(2));
  EXPECT_TRUE(IsOTCT(&browse));
  EXPECT_TRUE(IsImproperBoard(&browse, abNo, abNo));
  // The fixing form reads the focused row only.
  EXPECT_FALSE(IsFixingBoard(&browse));
  EXPECT_FALSE(IsOTCT(static_cast<IKelContext*>(nullptr)));

  // A display without a grid answers from its parameters.
  struct TParamsDisplay : IKelContext
  {
    TKelParams P;
    QString Source() const override { return QStringLiteral("X"); }
    TKelParams* Params() override { return &P; }
  } display;
  display.P.Put(QStringLiteral("SECBOARD"), QStringLiteral("AUCB"));
  EXPECT_TRUE(IsAuctionCB(&display));
  EXPECT_FALSE(IsOTCT(&display));
}

// Guards the shared texts: every key registered with its English default.
TEST(BoardPredicates, SharedTextsRegistered)
{
  cuConsts::Initialization();
  EXPECT_EQ(TranslateConst(QStringLiteral("ConfirmWdNegdealPkt")), QStringLiteral("withdraw %d %[negdeal;negdeals]"));
  EXPECT_EQ(TranslateConst(QStringLiteral("ValidationQuantityError")),
            QStringLiteral("You enter REGULAR order with quantity %s %s\r\rAre you sure to enter order?"));
  EXPECT_EQ(TranslateConst(QStringLiteral("OneNegdealFailedText")),
            QStringLiteral("Perhaps, you've been excluded from partner list by the negdeal owner"));
  EXPECT_EQ(Pluralize(TranslateConst(QStringLiteral("ConfirmNegdealRejectPkt")), 2),
            QStringLiteral("reject %d negdeals"));
}

}  // namespace
