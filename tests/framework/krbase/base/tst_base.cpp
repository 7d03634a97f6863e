/*
 * Each test drives one of the base helpers through its calls and compares the results with fixed
 * values; nothing is shared between tests. The mask and list tests build a small object and query
 * it after each change. The XML tests save values into a document, turn it into bytes, parse those
 * into a second document and read from that one, so a value counts as kept only if it survives as
 * text. Most checks also cover the edge answers: no match, a missing name, an unreadable value.
 */
#include "krMasks.h"
#include "krStringLists.h"
#include "krXmlValues.h"

#include <QDomDocument>
#include <gtest/gtest.h>

namespace {

// Guards the rank of preferred user types: the highest mode of the masks a
// type meets, 0 for none (the junction's set-up: $200000 -> 1, $2000000 -> 2).
TEST(Masks, MatchAnswersTheHighestModeMet)
{
  TMasks m;
  EXPECT_EQ(m.Match(0xFFFFFFFF), 0);
  m.Add(0x200000, 1);
  m.Add(0x2000000, 2);
  // 0x2200000 holds both registered bits, so mode 2 wins over 1; in 0x200001 the extra low bit
  // meets no mask and changes nothing.
  const std::pair<quint32, int> cases[] = {
      {0x200000, 1}, {0x2000000, 2}, {0x2200000, 2}, {0x200001, 1}, {0x1, 0}, {0, 0},
  };
  for (const auto& [value, mode] : cases) {
    SCOPED_TRACE(value);
    EXPECT_EQ(m.Match(value), mode);
  }
  TMasks copy;
  copy.Assign(m);
  EXPECT_EQ(copy, m);
  // A first argument of 0 accepts 0x40 though they share no bit. 129 is 0x81, which contains 0x80
  // but not 0x2.
  EXPECT_TRUE(MaskAccepts(0, 0x40));
  EXPECT_TRUE(MaskAccepts(129, 0x80));
  EXPECT_FALSE(MaskAccepts(129, 0x2));
}

// Guards sorted lists: order, lookups and the duplicate rule of each kind.
TEST(StringLists, SortedListsOrderAndRefuseDuplicates)
{
  TSortedStringList ordinal;  // case-sensitive, duplicates ignored
  for (const char* s : {"b", "B", "a", "b", "C"})
    ordinal.Add(QString::fromLatin1(s));
  // Ordinal order puts capitals first (B is 66, C 67, a 97, b 98), and the second "b" is gone, so
  // "a" stands at 2.
  EXPECT_EQ(ordinal.ToStringList(), (QStringList{"B", "C", "a", "b"}));
  EXPECT_EQ(ordinal.IndexOf(QStringLiteral("a")), 2);
  EXPECT_EQ(ordinal.IndexOf(QStringLiteral("A")), -1);

  TSortedStringList names(Qt::CaseInsensitive, TDuplicates::Error);
  names.Add(QStringLiteral("usd"));
  names.Add(QStringLiteral("EUR"));
  EXPECT_THROW(names.Add(QStringLiteral("USD")), EStringListError);
  EXPECT_EQ(names.ToStringList(), (QStringList{"EUR", "usd"}));
  int at = -1;
  EXPECT_FALSE(names.Find(QStringLiteral("GBP"), at));
  // A failed Find still sets the position where the text would be inserted: EUR < GBP < usd gives
  // 1.
  EXPECT_EQ(at, 1);

  TFastStringList plain;  // unsorted keeps insertion order
  int obj1 = 1, obj2 = 2;
  plain.Add(QStringLiteral("FIRMID=B"), &obj1);
  plain.Add(QStringLiteral("FIRMID=A"), &obj2);
  EXPECT_EQ(plain.ObjectAs<int>(plain.IndexOf(QStringLiteral("firmid=a"))), &obj2);
  EXPECT_EQ(plain.IndexOfObject(&obj1), 0);
  plain.Sort();
  EXPECT_EQ(plain.Strings(0), QStringLiteral("FIRMID=A"));
}

// Guards owned objects leaking or being freed twice.
TEST(StringLists, OwnedObjectsFreedOnce)
{
  // Static because member functions of a local struct cannot use the enclosing function's
  // automatic variables.
  static int alive = 0;
  struct TCounted
  {
    TCounted() { ++alive; }
    ~TCounted() { --alive; }
  };
  {
    TSortedStringList list;
    list.OwnObjects<TCounted>();
    list.Add(QStringLiteral("a"), new TCounted);
    list.Add(QStringLiteral("b"), new TCounted);
    list.Add(QStringLiteral("c"), new TCounted);
    list.Delete(0);
    EXPECT_EQ(alive, 2);
    // The new object raises the count to 3 and freeing the replaced one brings it back to 2.
    list.SetObject(0, new TCounted);
    EXPECT_EQ(alive, 2);
  }
  // Checked after the inner scope, since the list's destructor has to free the last two objects.
  EXPECT_EQ(alive, 0);
}

// Guards name=value lines: lookup without case, empty value removes.
TEST(StringLists, NameValueLines)
{
  QStringList lines;
  SetStrListValue(lines, QStringLiteral("XOMBUSD000UTSTOM"), QStringLiteral("1"));
  SetStrListValue(lines, QStringLiteral("CETS__EUR"), QStringLiteral("2"));
  SetStrListValue(lines, QStringLiteral("xombusd000utstom"), QStringLiteral("2"));
  // The third write matched the first line without case: it kept its place but took the new
  // spelling and value.
  EXPECT_EQ(lines, (QStringList{"xombusd000utstom=2", "CETS__EUR=2"}));
  EXPECT_EQ(StrListValue(lines, QStringLiteral("CETS__EUR")), QStringLiteral("2"));
  SetStrListValue(lines, QStringLiteral("CETS__EUR"), QString());
  EXPECT_EQ(lines.size(), 1);
  EXPECT_EQ(StrListValue(lines, QStringLiteral("NONE")), QString());
}

// Guards XML values lost or altered by a save and load through text, blanks included.
TEST(XmlValues, SaveThenLoadGivesTheSameValues)
{
  QDomDocument doc;
  QDomElement root = doc.createElement(QStringLiteral("options"));
  doc.appendChild(root);
  SaveBoolean(root, QStringLiteral("CloseOnSuccess"), true);
  SaveBoolean(root, QStringLiteral("DualOrderDialogs"), false);
  SaveInteger(root, QStringLiteral("TurboModeOffTimeout"), 300);
  SaveDouble(root, QStringLiteral("Rate"), 0.1);
  SaveString(root, QStringLiteral("OfflineDir"), QStringLiteral("C:\\offline <dir> & more"));
  // Qt's DOM parser drops text nodes of white space alone by default, so a blank needs a form that
  // survives parsing.
  SaveString(root, QStringLiteral("Blank"), QStringLiteral(" "));
  SaveStrings(root, {QStringLiteral("XOMBA=1"), QString(), QStringLiteral(" "), QStringLiteral("Б=2")},
              QStringLiteral("ConfirmOverrides"), QStringLiteral("Sec"));
  SaveInteger(root, QStringLiteral("TurboModeOffTimeout"), 600);  // rewrite, not a second element
  SaveBooleanAttr(root, QStringLiteral("active"), true);

  QDomDocument back;
  ASSERT_TRUE(back.setContent(doc.toByteArray(2)));
  const QDomElement r = back.documentElement();
  EXPECT_TRUE(LoadBoolean(r, QStringLiteral("CloseOnSuccess"), false));
  EXPECT_FALSE(LoadBoolean(r, QStringLiteral("DualOrderDialogs"), true));
  EXPECT_EQ(LoadInteger(r, QStringLiteral("TurboModeOffTimeout"), 0), 600);
  EXPECT_EQ(r.elementsByTagName(QStringLiteral("TurboModeOffTimeout")).size(), 1);
  EXPECT_EQ(LoadDouble(r, QStringLiteral("Rate"), 0), 0.1);
  EXPECT_EQ(LoadString(r, QStringLiteral("OfflineDir"), QString()), QStringLiteral("C:\\offline <dir> & more"));
  EXPECT_EQ(LoadString(r, QStringLiteral("Blank"), QStringLiteral("x")), QStringLiteral(" "));
  // The old entry shows that loading replaces the list's content instead of appending to it.
  QStringList lines{QStringLiteral("stale")};
  LoadStrings(r, lines, QStringLiteral("ConfirmOverrides"), QStringLiteral("Sec"));
  EXPECT_EQ(lines, (QStringList{"XOMBA=1", "", " ", "Б=2"}));
  EXPECT_TRUE(LoadBooleanAttr(r, QStringLiteral("active"), false));

  // Missing or unreadable values give the defaults.
  EXPECT_EQ(LoadInteger(r, QStringLiteral("Missing"), 42), 42);
  // This overload reads the element's own text; a path is no number, so the default 7 comes back.
  EXPECT_EQ(LoadInteger(FindChild(r, QStringLiteral("OfflineDir")), 7), 7);
  EXPECT_TRUE(LoadBoolean(FindChild(r, QStringLiteral("OfflineDir")), true));
  LoadStrings(r, lines, QStringLiteral("NoList"), QStringLiteral("Sec"));
  EXPECT_TRUE(lines.isEmpty());

  ClearNode(root);
  EXPECT_FALSE(root.hasChildNodes());
  EXPECT_TRUE(root.hasAttribute(QStringLiteral("active")));
}

// Guards the Boolean spellings read from hand-edited files.
TEST(XmlValues, BooleanSpellings)
{
  const std::pair<const char*, int> cases[] = {
      {"True", 1}, {"true", 1}, {"TRUE", 1},   {"1", 1}, {"Yes", 1}, {"False", 0},
      {"0", 0},    {"no", 0},   {" true ", 1}, {"", -1}, {"2", -1},  {"maybe", -1},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    const int def = -1;
    // A recognised spelling ignores the default, so both calls agree: "no" gives false twice,
    // hence 0. An unrecognised one echoes it: "maybe" gives true, then false, hence -1.
    const bool asTrue = TextToBoolean(QString::fromLatin1(text), true);
    const bool asFalse = TextToBoolean(QString::fromLatin1(text), false);
    const int got = asTrue == asFalse ? int(asTrue) : def;
    EXPECT_EQ(got, expected);
  }
}

}  // namespace
