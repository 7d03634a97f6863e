#include "qwData.h"

#include <gtest/gtest.h>

namespace {

struct TNullCase
{
  const char* Name;
  QVariant Given;
  bool StoredNull;
  QString StoredText;
};

// Guards against a row taken over as the trading system keeps it storing a
// typed or missing value as something other than Null (or leaving the old
// value in place), or turning empty text and a single space into Null.
TEST(ServerRowTest, NullsOfAnyTypeAreStoredAsNull)
{
  const TNullCase cases[] = {
      {"unassigned", QVariant(), true, {}},
      {"typed null text", QVariant(QMetaType::fromType<QString>()), true, {}},
      {"typed null number", QVariant(QMetaType::fromType<double>()), true, {}},
      {"data-layer null", VarNull(), true, {}},
      {"empty text", QString(""), false, QString("")},
      {"space", QString(" "), false, QString(" ")},
  };
  for (const TNullCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TKelStore store("SERVERROW");
    TKelTable* t = store.CreateTable("T", {{"ID", dtString}, {"NAME", dtString}, {"NOTE", dtString}}, {"ID"});
    // Inserted.
    t->ApplyServerRow({"a", c.Given, "x"});
    ASSERT_EQ(t->RecordCount(), 1);
    EXPECT_EQ(t->FindKey({"a"}).IsNull("NAME"), c.StoredNull);
    EXPECT_EQ(t->FindKey({"a"}).AsString("NAME"), c.StoredText);
    // Updated over a value.
    t->ApplyRow({"b", "old", "x"});
    t->ApplyServerRow({"b", c.Given, "y"});
    ASSERT_EQ(t->RecordCount(), 2);
    EXPECT_EQ(t->FindKey({"b"}).IsNull("NAME"), c.StoredNull);
    EXPECT_EQ(t->FindKey({"b"}).AsString("NAME"), c.StoredText);
    EXPECT_EQ(t->FindKey({"b"}).AsString("NOTE"), QString("y"));
  }
}

// Guards against a typed null in a key column finding no row (a second insert)
// where the stored key is Null.
TEST(ServerRowTest, TypedNullKeyFindsTheNullKeyRow)
{
  TKelStore store("SERVERROW");
  TKelTable* t = store.CreateTable("T", {{"ID", dtString}, {"CODE", dtString}, {"V", dtFloat}}, {"ID", "CODE"});
  t->ApplyRow({"a", VarNull(), 1.0});
  t->ApplyServerRow({"a", QVariant(QMetaType::fromType<QString>()), 2.0});
  EXPECT_EQ(t->RecordCount(), 1);
  EXPECT_DOUBLE_EQ(t->FindKey({"a", VarNull()}).Value("V").toDouble(), 2.0);
}

}  // namespace
