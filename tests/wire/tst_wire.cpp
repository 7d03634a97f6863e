// The wire form of values and frames: what goes in comes out with its type
// and nullness, and bad input is refused with a reason, never read past.

#include "krTestPrint.h"
#include "wire/tsWire.h"

#include <QBuffer>
#include <QCborStreamWriter>
#include <QSize>

#include <gtest/gtest.h>

#include <functional>

using namespace tradesim;

namespace {

// Encodes a value to CBOR bytes and decodes them again, giving the result to ExpectSame for the
// comparison. The checks are EXPECT because a googletest ASSERT returns without a value, which a
// function returning QVariant cannot do, so after a failure the call still goes on and returns
// what it has.
QVariant RoundTrip(const QVariant& v)
{
  QByteArray cbor;
  QString error;
  EXPECT_TRUE(wire::EncodeValue(v, &cbor, &error)) << error.toStdString();
  // A marker no case uses: a decoder that reports success without writing its output leaves this
  // text behind, and the comparison with the input then fails.
  QVariant out(QStringLiteral("unset"));
  EXPECT_TRUE(wire::DecodeValue(cbor, &out, &error)) << error.toStdString();
  return out;
}

// Same type, same nullness, same value, all the way down a list.
void ExpectSame(const QVariant& a, const QVariant& b)
{
  // An ASSERT here leaves only the current call, so a mismatch inside a nested list is recorded
  // while the outer loop goes on to its next element.
  ASSERT_EQ(a.isValid(), b.isValid());
  // Type and nullness are compared before the value because QVariant equality converts between
  // number types: an int 2 equals a double 2.0, and that alone would hide a changed type.
  ASSERT_EQ(a.metaType().id(), b.metaType().id()) << a.typeName() << " / " << b.typeName();
  ASSERT_EQ(a.isNull(), b.isNull());
  // Lists are walked element by element for the same reason: comparing them whole would accept an
  // element whose number type had changed.
  if (a.metaType().id() == QMetaType::QVariantList) {
    const QVariantList x = a.toList(), y = b.toList();
    ASSERT_EQ(x.size(), y.size());
    for (qsizetype i = 0; i < x.size(); ++i)
      ExpectSame(x[i], y[i]);
    return;
  }
  // QDateTime equality compares the moment only: 10:30 at an offset of three hours equals 07:30
  // UTC. The time spec and the offset therefore need checks of their own.
  if (a.metaType().id() == QMetaType::QDateTime) {
    EXPECT_EQ(a.toDateTime().timeSpec(), b.toDateTime().timeSpec());
    EXPECT_EQ(a.toDateTime().offsetFromUtc(), b.toDateTime().offsetFromUtc());
  }
  EXPECT_EQ(a, b) << a.toString().toStdString() << " / " << b.toString().toStdString();
}

// Builds the bytes of a hand-written CBOR item, so a test can make items the encoder itself would
// not. The result has no length header, which is the form DecodeFrame takes.
QByteArray Cbor(const std::function<void(QCborStreamWriter&)>& write)
{
  QByteArray out;
  QCborStreamWriter w(&out);
  write(w);
  return out;
}

}  // namespace

// Guards against a value changing type, nullness or content on the way.
TEST(WireValues, KeepTypeAndNullness)
{
  // QVariant(QMetaType(T)) is a null that still has its type, unlike the unassigned QVariant() and
  // unlike a variant holding an empty QString. The numbers sit at the edges of their types:
  // 4000000000 fits uint but not int, 1 << 40 needs 64 bits, and the lowest int is written as a
  // subtraction because 2147483648 is no int literal.
  const QVariant cases[] = {
      QVariant(),  // Unassigned
      QVariant::fromValue(nullptr),
      QVariant(QMetaType(QMetaType::QString)),
      QVariant(QMetaType(QMetaType::Int)),
      QVariant(QMetaType(QMetaType::Double)),
      QVariant(QMetaType(QMetaType::QDate)),
      QVariant(QMetaType(QMetaType::QDateTime)),
      QVariant(QMetaType(QMetaType::LongLong)),
      QVariant(QString()),
      QVariant(QStringLiteral("")),
      QVariant(QStringLiteral(" ")),
      QVariant(QStringLiteral("USD000UTSTOM \u0414")),
      QVariant(0),
      QVariant(-2147483647 - 1),
      QVariant(qlonglong(1) << 40),
      QVariant(qlonglong(-5)),
      QVariant(qulonglong(~0ull)),
      QVariant(uint(4000000000u)),
      QVariant::fromValue(short(-7)),
      QVariant(91.25),
      QVariant(-0.0),
      QVariant(1e300),
      QVariant(float(1.5f)),
      QVariant(true),
      QVariant(false),
      QVariant(QChar(u'B')),
      QVariant(QDate(2026, 12, 16)),
      QVariant(QDate()),
      QVariant(QTime(10, 0, 1, 250)),
      QVariant(QDateTime(QDate(2026, 12, 16), QTime(10, 30, 0, 5))),
      QVariant(QDateTime(QDate(2026, 12, 16), QTime(10, 30), Qt::UTC)),
      QVariant(QDateTime(QDate(2026, 12, 16), QTime(10, 30), Qt::OffsetFromUTC, 3 * 3600)),
      QVariant(QByteArray("\x00\x01", 2)),
      QVariant(QVariantList{}),
      QVariant(QVariantList{QStringLiteral("A"), QVariant(), QVariant(QMetaType(QMetaType::Int)), 2,
                            QVariantList{QStringLiteral(""), QStringLiteral(" ")}}),
  };
  for (const QVariant& v : cases) {
    // The type name can be a null pointer for an unassigned variant, and std::string must not be
    // built from one.
    SCOPED_TRACE(std::string(v.typeName() ? v.typeName() : "Unassigned") + " " + v.toString().toStdString());
    ExpectSame(v, RoundTrip(v));
  }
  // A map (a transaction's parameters) keeps its keys and each value.
  const QVariantMap params{{QStringLiteral("QUANTITY"), QVariant(QMetaType(QMetaType::LongLong))},
                           {QStringLiteral("BROKERREF"), QStringLiteral(" ")},
                           {QStringLiteral("ORDERNO"), QVariantList{qlonglong(1), qlonglong(2)}}};
  const QVariantMap back = RoundTrip(params).toMap();
  // The keys must agree before the loop: reading a missing key from a const map gives an
  // unassigned value rather than an error. A result that is not a map fails here too, since
  // toMap() then gives an empty one.
  ASSERT_EQ(back.keys(), params.keys());
  for (const QString& k : params.keys())
    ExpectSame(params[k], back[k]);
}

// Guards against a frame losing its kind, number or fields between the ends.
TEST(WireFrames, ThroughEncodeAndReader)
{
  // The frames are joined into one stream, so the reader must stop exactly at the end of each: a
  // byte too many or too few spoils the frame after it.
  QByteArray stream;
  const wire::Frame sent[] = {
      {wire::kind::Hello, 1, {{QStringLiteral("version"), QVariantList{1, 0}}}},
      {wire::kind::Changes,
       2,
       {{QStringLiteral("changes"),
         QVariantList{wire::EncodeChange({QStringLiteral("ORDERS"),
                                          ChangeKind::Update,
                                          {qlonglong(7)},
                                          {qlonglong(7), QVariant(QMetaType(QMetaType::QString))},
                                          {},
                                          0})}}}},
      {wire::kind::Ping, 3, {}},
  };
  for (const wire::Frame& f : sent)
    stream += wire::EncodeFrame(f);
  QBuffer device(&stream);
  device.open(QIODevice::ReadOnly);
  for (const wire::Frame& f : sent) {
    QByteArray item;
    QString error;
    ASSERT_EQ(wire::FrameReader::take(device, &item, &error), wire::FrameReader::Result::Frame);
    wire::Frame got;
    ASSERT_TRUE(wire::DecodeFrame(item, &got, &error)) << error.toStdString();
    EXPECT_EQ(got.kind, f.kind);
    EXPECT_EQ(got.seq, f.seq);
    // Only the field names are compared for every frame; the change carried by the second one is
    // decoded and looked into below.
    EXPECT_EQ(got.fields.keys(), f.fields.keys());
  }
  RowChange c;
  QString error;
  // EncodeFrame puts a four-byte length before the CBOR item. FrameReader takes it off in the loop
  // above; here mid(4) does so by hand.
  QByteArray again = wire::EncodeFrame(sent[1]);
  wire::Frame back;
  ASSERT_TRUE(wire::DecodeFrame(again.mid(4), &back, &error));
  ASSERT_TRUE(wire::DecodeChange(back.fields.value(QStringLiteral("changes")).toList().value(0), &c, &error));
  EXPECT_EQ(c.table, QStringLiteral("ORDERS"));
  EXPECT_EQ(c.kind, ChangeKind::Update);
  // The null string inside the row must still be a null of type QString after passing through both
  // the change and the frame.
  ExpectSame(c.values.value(1), QVariant(QMetaType(QMetaType::QString)));
}

// Guards the changes a server encodes once for many sessions: a list of items already encoded makes the very bytes
// the list of the same values makes, so a client cannot tell them apart.
TEST(WireFrames, EncodedListsWriteAsTheirValues)
{
  const RowChange changes[] = {
      {QStringLiteral("ORDERS"),
       ChangeKind::Insert,
       {qlonglong(7)},
       {qlonglong(7), QStringLiteral(" "), QVariant(QMetaType(QMetaType::Double)), 91.25, QVariant()},
       {},
       1},
      {QStringLiteral("SECURITIES"),
       ChangeKind::Update,
       {QStringLiteral("CETS"), QStringLiteral("USD000UTSTOM")},
       {QStringLiteral("CETS"), QStringLiteral("USD000UTSTOM"), QDate(2026, 12, 17)},
       {},
       2},
  };
  // CBOR keeps an array length up to 23 in the head byte and a longer one in the bytes after it,
  // so 30 covers the longer form and 0 the empty list.
  for (const int count : {0, 1, 2, 30}) {
    SCOPED_TRACE(count);
    QVariantList values;
    wire::EncodedList items;
    for (int i = 0; i < count; ++i) {
      values.append(wire::EncodeChange(changes[i % 2]));
      items.append(wire::EncodeChangeItem(changes[i % 2]));
    }
    // The map is sorted by key, so "t" follows "changes": a list written with a wrong count would
    // also upset the field after it.
    const QDateTime t(QDate(2026, 12, 17), QTime(10, 0));
    const QByteArray plain =
        wire::EncodeFrame({wire::kind::Reply, 5, {{QStringLiteral("changes"), values}, {QStringLiteral("t"), t}}});
    const QByteArray encoded = wire::EncodeFrame(
        {wire::kind::Reply, 5, {{QStringLiteral("changes"), QVariant::fromValue(items)}, {QStringLiteral("t"), t}}});
    // EncodeFrame gives empty bytes on failure, and two failures would compare as equal, so the
    // plain form is checked first.
    ASSERT_FALSE(plain.isEmpty());
    EXPECT_EQ(encoded.toHex(), plain.toHex());
  }
}

// Guards against a length past the limit being allocated, and a part-frame
// being read as whole.
TEST(WireFrames, LengthCheckedBeforeTheBody)
{
  // The header is a big-endian length. 01000000 is 16777216, the largest accepted, so it waits for
  // its body; 01000001 is one more and is refused from the header alone. The truncated body
  // promises 5 bytes and has 3, which is a wait for more and not an error.
  const struct
  {
    const char* name;
    QByteArray bytes;
    wire::FrameReader::Result result;
    const char* reason;
  } cases[] = {
      {"over the limit", QByteArray::fromHex("01000001"), wire::FrameReader::Result::Bad, "passes the limit"},
      {"largest length", QByteArray::fromHex("ffffffff"), wire::FrameReader::Result::Bad, "passes the limit"},
      {"empty frame", QByteArray::fromHex("00000000"), wire::FrameReader::Result::Bad, "empty frame"},
      {"header only", QByteArray::fromHex("000010"), wire::FrameReader::Result::NeedMore, ""},
      {"truncated body", QByteArray::fromHex("00000005a1616b"), wire::FrameReader::Result::NeedMore, ""},
      {"limit itself", QByteArray::fromHex("01000000"), wire::FrameReader::Result::NeedMore, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QByteArray data = c.bytes;
    QBuffer device(&data);
    device.open(QIODevice::ReadOnly);
    QByteArray item;
    QString error;
    EXPECT_EQ(wire::FrameReader::take(device, &item, &error), c.result);
    // Every text contains the empty one, so for the NeedMore cases this line checks nothing about
    // the error.
    EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << error.toStdString();
    EXPECT_TRUE(item.isEmpty());
  }
}

// Guards against malformed items being taken as frames (each is refused with
// its reason).
TEST(WireFrames, BadItemsRefusedWithTheirReason)
{
  // Each item is broken in one way, so the reason shows which check refused it: the unknown kind
  // still has its sequence number, and the item without a number has a valid kind. In the deep
  // one, 0x81 opens an array of one element, 200 times over, around a single 0.
  const struct
  {
    const char* name;
    QByteArray item;
    const char* reason;
  } cases[] = {
      {"not CBOR", QByteArray("\xff\xff\xff", 3), "not CBOR"},
      {"truncated CBOR", QByteArray::fromHex("a2616b"), "not CBOR"},
      {"not a map", Cbor([](QCborStreamWriter& w) { w.append(QLatin1String("hello")); }), "not a map"},
      {"no kind", Cbor([](QCborStreamWriter& w) {
         w.startMap(1);
         w.append(QLatin1String("s"));
         w.append(1);
         w.endMap();
       }),
       "without its kind"},
      {"unknown kind", Cbor([](QCborStreamWriter& w) {
         w.startMap(2);
         w.append(QLatin1String("k"));
         w.append(QLatin1String("shutdown"));
         w.append(QLatin1String("s"));
         w.append(1);
         w.endMap();
       }),
       "unknown frame kind"},
      {"no sequence number", Cbor([](QCborStreamWriter& w) {
         w.startMap(1);
         w.append(QLatin1String("k"));
         w.append(QLatin1String("ping"));
         w.endMap();
       }),
       "sequence number"},
      {"unknown tag", Cbor([](QCborStreamWriter& w) {
         w.append(QCborTag(1));
         w.append(0);
       }),
       "unknown tag"},
      {"unknown type", Cbor([](QCborStreamWriter& w) {
         // Tag 6000 here holds a pair of type id and value. QObjectStar is a real Qt type id, so
         // being known to Qt is not enough for the decoder.
         w.append(QCborTag(6000));
         w.startArray(2);
         w.append(QMetaType::QObjectStar);
         w.append(0);
         w.endArray();
       }),
       "unknown type"},
      {"nested too deep", QByteArray(200, '\x81') + QByteArray(1, '\x00'), "too deep"},
      {"data after the item", Cbor([](QCborStreamWriter& w) { w.append(1); }) + QByteArray(1, '\x01'),
       "after the CBOR item"},
      {"map key not text", Cbor([](QCborStreamWriter& w) {
         w.startMap(1);
         w.append(1);
         w.append(1);
         w.endMap();
       }),
       "not text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    wire::Frame f;
    QString error;
    EXPECT_FALSE(wire::DecodeFrame(c.item, &f, &error));
    EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << error.toStdString();
  }
}

// Guards against a value without a wire form going out as something else.
TEST(WireValues, TypesWithoutAWireFormRefused)
{
  QByteArray out;
  QString error;
  // QStringList is refused although QVariantList is accepted: the encoder does not turn one into
  // the other.
  EXPECT_FALSE(wire::EncodeValue(QVariant(QStringList{QStringLiteral("A")}), &out, &error));
  EXPECT_TRUE(error.contains(QLatin1String("no wire form"))) << error.toStdString();
  // One field without a wire form fails the whole frame; it is not sent with that field left out.
  EXPECT_TRUE(
      wire::EncodeFrame({wire::kind::Exec, 1, {{QStringLiteral("x"), QVariant(QSize(1, 1))}}}, &error).isEmpty());
}

// Guards against a session description whose field or parameter names a type no value can have: it is refused,
// and without a warning per frame (a peer could fill the log with them).
TEST(WireSessions, UnknownTypeIdsRefusedQuietly)
{
  wire::SessionInfo info;
  info.session = 7;
  info.tradeDate = QDate(2024, 3, 15);
  TableDesc t;
  t.name = QStringLiteral("ORDERS");
  FieldDesc f;
  f.name = QStringLiteral("ORDERNO");
  f.type = QMetaType::LongLong;
  t.fields.append(f);
  info.tables.append(t);
  TransactionDesc x;
  x.name = QStringLiteral("ORDER");
  ParamDesc p;
  p.name = QStringLiteral("PRICE");
  p.type = QMetaType::Double;
  x.params.append(p);
  info.transactions.append(x);
  wire::SessionInfo back;
  QString error;
  // The unchanged description must decode first, so that the refusals below can come only from the
  // replaced type id.
  ASSERT_TRUE(wire::DecodeSession(wire::EncodeSession(info), &back, &error)) << error.toStdString();
  EXPECT_EQ(back.tables.value(0).fields.value(0).type, QMetaType::LongLong);

  // A message handler is a plain function pointer, so its lambda can capture nothing; a static
  // list can be used without a capture. It is cleared because it outlives a run of the test when
  // tests are repeated in one process.
  static QStringList warnings;
  warnings.clear();
  // Until the handler is put back, the checks are EXPECT only: an ASSERT would return early and
  // leave this handler in place for later tests.
  const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) { warnings << m; });
  for (const int id : {-2, 0, int(QMetaType::QObjectStar), 999999}) {
    SCOPED_TRACE(id);
    for (const char* part : {"tables", "transactions"}) {
      // Encoded afresh for each case, so exactly one type id is wrong at a time.
      QVariantMap m = wire::EncodeSession(info).toMap();
      QVariantList outer = m.value(QLatin1String(part)).toList();
      QVariantList entry = outer[0].toList();
      // The position of the nested list within an entry: the fields of a table are at 4, the
      // parameters of a transaction at 1. In both, element 1 of an item is its type id.
      const int listAt = part == std::string("tables") ? 4 : 1;
      QVariantList items = entry[listAt].toList();
      QVariantList item = items[0].toList();
      item[1] = id;
      // toList() gives copies, so the changed item has to be put back level by level, from the
      // innermost list out to the map.
      items[0] = item;
      entry[listAt] = items;
      outer[0] = entry;
      m.insert(QLatin1String(part), outer);
      EXPECT_FALSE(wire::DecodeSession(m, &back, &error)) << part;
    }
  }
  qInstallMessageHandler(previous);
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

// Guards against a fixed-point number reaching the trading system changed: a program without the terminal's
// fixed-point type (the server) reads a decimal fraction as its exact text, decimals kept, past 64 bits too;
// more decimals than the type keeps are refused.
TEST(WireValues, DecimalsReadAsTheirExactTextWithoutTheFixedPointType)
{
  // CBOR tag 4 is a pair of exponent and mantissa: 21 is -2 and 190096 is 150, giving 1.50 with
  // its last zero kept. In the third case 2f is -16 and the mantissa 10^34 needs tag 2, being past
  // 64 bits; the same bytes without that tag are refused. 32 is -19, one of the refused exponents.
  const struct
  {
    const char* hex;
    const char* text;  // empty: refused
  } cases[] = {
      {"c48221190096", "1.50"},                        // 4([-2, 150])
      {"c4822f4f01ed09bead87c0378d8e6400000000", ""},  // a bignum's bytes without tag 2
      {"c4822fc24f01ed09bead87c0378d8e6400000000", "1000000000000000000.0000000000000000"},  // 10^34, 16 decimals
      {"c4823201", ""},                                                                      // 19 decimals
  };
  for (const auto& c : cases) {
    QVariant v;
    QString error;
    const bool ok = wire::DecodeValue(QByteArray::fromHex(c.hex), &v, &error);
    if (!*c.text) {
      EXPECT_FALSE(ok) << c.hex;
      continue;
    }
    ASSERT_TRUE(ok) << c.hex << ": " << error.toStdString();
    // The result must be text: a double would lose the closing zeros and could not hold every long
    // mantissa exactly.
    EXPECT_EQ(v.metaType().id(), QMetaType::QString) << c.hex;
    EXPECT_EQ(v.toString(), QString::fromUtf8(c.text)) << c.hex;
  }
}
