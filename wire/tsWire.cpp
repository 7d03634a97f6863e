/*
 * Turns values, frames, session descriptions and row changes into CBOR bytes and back. On the way
 * out Write walks a QVariant recursively while Out appends the bytes to one buffer; on the way in
 * Reader pulls items from a QCborStreamReader and rebuilds the QVariants. Types without a CBOR
 * form of their own travel under tags with their Qt metatype id, so Write, IsTyped, IsNullable and
 * Reader::tagged must agree on the set. Sessions and changes are positional lists, whose encoders
 * and decoders must keep one order. FrameReader::take cuts a frame's bytes from a device for
 * DecodeFrame to read. The public decoders fill their result only once the whole input has passed.
 */
#include "wire/tsWire.h"

#include <QCborStreamReader>
#include <QIODevice>
#include <QtEndian>

#include <cstring>

#include <limits>

namespace tradesim::wire {

namespace {

// A value of a type CBOR has no word for: [metatype, payload...].
constexpr QCborTag kTypedTag = QCborTag(6000);
// A null of a type: the metatype.
constexpr QCborTag kTypedNullTag = QCborTag(6001);
// Nesting deeper than this is refused (lists in lists, maps in lists).
constexpr int kMaxDepth = 32;
// CBOR's own decimal fraction [exponent, mantissa] and the bignums of a mantissa past 64 bits.
constexpr QCborTag kDecimalTag = QCborTag(4);
constexpr QCborTag kBignumTag = QCborTag(2);
constexpr QCborTag kNegBignumTag = QCborTag(3);
// The framework's fixed-point number: it converts to and from its exact text, so the codec needs no link to it.
constexpr char kDecimalTypeName[] = "TFixed";
// Holds in both directions: ParseDecimal refuses a text with 19 digits after the point, and
// Reader::decimal an exponent below -18.
constexpr int kMaxDecimals = 18;
using Int128 = __int128;

// Matched by name because the type is not linked in, so there is no compile-time id to compare
// with.
bool IsDecimal(QMetaType t) { return t.isValid() && qstrcmp(t.name(), kDecimalTypeName) == 0; }

// "-12.3400" -> mantissa -123400, 4 decimals; false on anything else.
bool ParseDecimal(const QString& text, Int128* mantissa, int* decimals)
{
  constexpr Int128 kTop = Int128(1) << 126;  // well inside the mantissa's range
  Int128 m = 0;
  int scale = 0, digits = 0, i = 0;
  bool point = false;
  const bool negative = text.startsWith(QLatin1Char('-'));
  if (negative || text.startsWith(QLatin1Char('+')))
    ++i;
  for (; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (c == QLatin1Char('.') && !point) {
      point = true;
      continue;
    }
    // The limit is tested before the multiplication, so m * 10 plus a digit cannot overflow
    // Int128. A second point also ends here, since the branch above takes only the first.
    if (c < QLatin1Char('0') || c > QLatin1Char('9') || m > kTop / 10)
      return false;
    m = m * 10 + (c.unicode() - '0');
    ++digits;
    // Adds 1 for each digit after the point and 0 before it, so trailing zeros count: "12.3400"
    // has scale 4, not 2.
    scale += point;
  }
  // Without a digit, "", "-" and "." would otherwise pass as zero.
  if (!digits || scale > kMaxDecimals)
    return false;
  *mantissa = negative ? -m : m;
  *decimals = scale;
  return true;
}

// The reverse of ParseDecimal: -123400 with 4 decimals gives "-12.3400". Zeros in the scale are
// kept, so the text has exactly the given number of decimals.
QString DecimalText(Int128 mantissa, int decimals)
{
  const bool negative = mantissa < 0;
  // Negated as unsigned, because the lowest Int128 has no positive counterpart and negating it
  // signed would overflow.
  unsigned __int128 u = negative ? 0 - static_cast<unsigned __int128>(mantissa) : mantissa;
  QString digits;
  do {
    digits.prepend(QLatin1Char(char('0' + int(u % 10))));
    u /= 10;
  } while (u);
  if (decimals > 0) {
    // Pads so that one digit is left before the point: 5 with 3 decimals becomes "0005", then
    // "0.005".
    if (digits.size() <= decimals)
      digits.prepend(QString(decimals - digits.size() + 1, QLatin1Char('0')));
    digits.insert(digits.size() - decimals, QLatin1Char('.'));
  }
  return negative ? QLatin1Char('-') + digits : digits;
}

// Types sent as a kTypedTag list with their metatype id, so that a LongLong 5 does not come back
// as an int. A type added here goes through the integer default in Write unless it gets its own
// case there, and it needs a case in Reader::tagged too.
bool IsTyped(int id)
{
  switch (id) {
  case QMetaType::LongLong:
  case QMetaType::ULongLong:
  case QMetaType::UInt:
  case QMetaType::Short:
  case QMetaType::UShort:
  case QMetaType::Float:
  case QMetaType::QChar:
  case QMetaType::QDate:
  case QMetaType::QTime:
  case QMetaType::QDateTime:
    return true;
  default:
    return false;
  }
}

// Types whose null can be sent under kTypedNullTag: those with a plain CBOR form and the typed
// ones. TypeOf also uses this set to accept the column and parameter types of a session
// description.
bool IsNullable(int id)
{
  switch (id) {
  case QMetaType::QString:
  case QMetaType::Int:
  case QMetaType::Double:
  case QMetaType::Bool:
  case QMetaType::QByteArray:
  case QMetaType::QVariantList:
  case QMetaType::QVariantMap:
    return true;
  default:
    return IsTyped(id);
  }
}

// Returns false so that a caller can report and leave in one statement; a null error pointer just
// drops the text.
bool Fail(QString* error, const QString& text)
{
  if (error)
    *error = text;
  return false;
}

// CBOR written straight into the frame's bytes, item by item as QCborStreamWriter writes it (the shortest head,
// doubles in eight bytes, text in UTF-8), without a device under it: streamed changes are most of what the server
// writes.
class Out
{
public:
  explicit Out(QByteArray& bytes) : b(bytes) {}
  // Writes an item's first byte, major type in the top three bits, and its number n. Below 24 the
  // number sits in the byte itself; otherwise 24 to 27 say that 1, 2, 4 or 8 big-endian bytes
  // follow. For major 0, n = 500 gives 19 01 F4.
  void head(quint8 major, quint64 n)
  {
    char buf[9];
    const char m = char(major << 5);
    if (n < 24) {
      b.append(char(m | char(n)));
      return;
    }
    const int bytes = n <= 0xff ? 1 : n <= 0xffff ? 2 : n <= 0xffffffffu ? 4 : 8;
    buf[0] = char(m | char(bytes == 1 ? 24 : bytes == 2 ? 25 : bytes == 4 ? 26 : 27));
    for (int i = 0; i < bytes; ++i)
      buf[1 + i] = char((n >> (8 * (bytes - 1 - i))) & 0xff);
    b.append(buf, 1 + bytes);
  }
  // CBOR stores a negative n as -1 - n, so -1 is sent as 0, and the lowest qint64 becomes the
  // highest without overflow.
  void integer(qint64 n) { n >= 0 ? head(0, quint64(n)) : head(1, quint64(-1 - n)); }
  void uinteger(quint64 n) { head(0, n); }
  void text(const QString& s)
  {
    const qsizetype n = s.size();
    const QChar* p = s.constData();
    qsizetype i = 0;
    // The head needs the length in UTF-8 bytes before the text. Pure ASCII has one byte per
    // character, so its length is known and the characters are copied straight in; anything else
    // is converted first, as "é" is one character but two bytes.
    while (i < n && p[i].unicode() < 0x80)
      ++i;
    if (i < n) {
      const QByteArray u = s.toUtf8();
      head(3, quint64(u.size()));
      b.append(u);
      return;
    }
    head(3, quint64(n));
    const qsizetype at = b.size();
    b.resize(at + n);
    char* d = b.data() + at;
    for (i = 0; i < n; ++i)
      d[i] = char(p[i].unicode());
  }
  void text(QLatin1String s)
  {
    head(3, quint64(s.size()));
    b.append(s.data(), s.size());
  }
  void bytes(const QByteArray& x)
  {
    head(2, quint64(x.size()));
    b.append(x);
  }
  void tag(QCborTag t) { head(6, quint64(t)); }
  void real(double d)
  {
    quint64 u = 0;
    // Copies the double's bits unchanged, so the far side gets exactly the same number; 0xfb
    // announces an eight-byte float.
    std::memcpy(&u, &d, sizeof u);
    char buf[9];
    buf[0] = char(0xfb);
    qToBigEndian(u, buf + 1);
    b.append(buf, 9);
  }
  void simple(quint8 v) { b.append(char(0xe0 | v)); }  // false 20, true 21, null 22, undefined 23
  void raw(const QByteArray& x) { b.append(x); }

private:
  QByteArray& b;
};

bool WriteDecimal(Out& w, const QVariant& v, QString* error);

// Writes one value and, for lists and maps, everything in them. Depth is the number of containers
// around the value. On false, part of the item may already be in the buffer, so the caller has to
// cut it off or drop the buffer, as EncodeValue and EncodeFrame do.
bool Write(Out& w, const QVariant& v, QString* error, int depth)
{
  if (depth > kMaxDepth)
    return Fail(error, QStringLiteral("values nested too deep"));
  // Three kinds of nothing stay distinct: an invalid QVariant goes as undefined, a nullptr as CBOR
  // null, and a null of a known type as that type's id under a tag. The order matters, as isNull()
  // is also true for the first two.
  if (!v.isValid()) {
    w.simple(23);
    return true;
  }
  const int id = v.metaType().id();
  if (id == QMetaType::Nullptr) {
    w.simple(22);
    return true;
  }
  if (v.isNull()) {
    if (!IsNullable(id))
      return Fail(error, QStringLiteral("a null of type %1 has no wire form").arg(QString::fromLatin1(v.typeName())));
    w.tag(kTypedNullTag);
    w.integer(id);
    return true;
  }
  switch (id) {
  case QMetaType::QString:
    w.text(v.toString());
    return true;
  case QMetaType::Int:
    w.integer(v.toInt());
    return true;
  case QMetaType::Double:
    w.real(v.toDouble());
    return true;
  case QMetaType::Bool:
    w.simple(v.toBool() ? 21 : 20);
    return true;
  case QMetaType::QByteArray:
    w.bytes(v.toByteArray());
    return true;
  case QMetaType::QVariantList: {
    const QVariantList list = v.toList();
    w.head(4, quint64(list.size()));
    for (const QVariant& x : list)
      if (!Write(w, x, error, depth + 1))
        return false;
    return true;
  }
  case QMetaType::QVariantMap: {
    const QVariantMap map = v.toMap();
    w.head(5, quint64(map.size()));
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
      w.text(it.key());
      if (!Write(w, it.value(), error, depth + 1))
        return false;
    }
    return true;
  }
  default:
    break;
  }
  // Checked after the switch because the fixed-point type gets its id at run time and cannot be a
  // case label. A null one never comes this far: IsNullable does not know it, so it was refused
  // above.
  if (IsDecimal(v.metaType()))
    return WriteDecimal(w, v, error);
  if (!IsTyped(id))
    return Fail(error, QStringLiteral("a value of type %1 has no wire form").arg(QString::fromLatin1(v.typeName())));
  w.tag(kTypedTag);
  switch (id) {
  case QMetaType::QDate: {
    const QDate d = v.toDate();
    // An invalid date is not a null variant, so it gets its own form: a list with only the type
    // id. Reader::tagged turns that back into an invalid date, and times and stamps work alike.
    w.head(4, d.isValid() ? 2 : 1);
    w.integer(id);
    if (d.isValid())
      w.integer(d.toJulianDay());
    break;
  }
  case QMetaType::QTime: {
    const QTime t = v.toTime();
    w.head(4, t.isValid() ? 2 : 1);
    w.integer(id);
    if (t.isValid())
      w.integer(t.msecsSinceStartOfDay());
    break;
  }
  case QMetaType::QDateTime: {
    const QDateTime t = v.toDateTime();
    if (!t.isValid()) {
      w.head(4, 1);
      w.integer(id);
      break;
    }
    // Local time stays local: the far side reads it in its own zone.
    w.head(4, 4);
    w.integer(id);
    w.integer(t.toMSecsSinceEpoch());
    w.integer(t.timeSpec());
    w.integer(t.offsetFromUtc());
    break;
  }
  case QMetaType::ULongLong:
    w.head(4, 2);
    w.integer(id);
    // Not through integer(), as values above the qint64 range would turn negative.
    w.uinteger(v.toULongLong());
    break;
  case QMetaType::Float:
    w.head(4, 2);
    w.integer(id);
    w.real(double(v.toFloat()));
    break;
  case QMetaType::QChar:
    w.head(4, 2);
    w.integer(id);
    w.integer(v.toChar().unicode());
    break;
  default:  // the integers
    w.head(4, 2);
    w.integer(id);
    w.integer(v.toLongLong());
    break;
  }
  return true;
}

// Writes [exponent, mantissa] under the decimal tag, by way of the value's text: "-12.3400" goes
// as -4 and -123400. No double is involved, so no digit is lost.
bool WriteDecimal(Out& w, const QVariant& v, QString* error)
{
  Int128 m = 0;
  int decimals = 0;
  if (!ParseDecimal(v.toString(), &m, &decimals))
    return Fail(error, QStringLiteral("a decimal \"%1\" has no wire form").arg(v.toString().left(60)));
  w.tag(kDecimalTag);
  w.head(4, 2);
  w.integer(-decimals);
  // A mantissa that fits 64 bits goes as a plain integer; only a larger one needs the bignum form
  // below.
  if (m >= std::numeric_limits<qint64>::min() && m <= std::numeric_limits<qint64>::max()) {
    w.integer(qint64(m));
  } else {
    // A bignum: the magnitude (-1 - m for a negative one), big-endian, without leading zeros.
    unsigned __int128 u = m < 0 ? static_cast<unsigned __int128>(-1 - m) : static_cast<unsigned __int128>(m);
    QByteArray bytes;
    // Stops at the last non-zero byte, hence no leading zeros. 2^64 gives 01 and eight zero bytes;
    // -2^64 is stored as 2^64 - 1, which is eight FF bytes.
    for (; u; u >>= 8)
      bytes.prepend(char(u & 0xff));
    w.tag(m < 0 ? kNegBignumTag : kBignumTag);
    w.bytes(bytes);
  }
  return true;
}

// Reads one CBOR item into a QVariant: call value() once, then finish() to make sure nothing
// follows it. Each reading method leaves the stream just past what it read, or returns false with
// the reason in error, after which the reader is of no more use.
class Reader
{
public:
  explicit Reader(const QByteArray& data) : r(data) {}

  bool value(QVariant* out, int depth)
  {
    if (depth > kMaxDepth)
      return bad(QStringLiteral("values nested too deep"));
    switch (r.type()) {
    case QCborStreamReader::UnsignedInteger:
    case QCborStreamReader::NegativeInteger: {
      qint64 n = 0;
      if (!integer(&n))
        return false;
      // Integers of other widths travel tagged; a bare one past int reads as
      // the widest.
      if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
        *out = QVariant(qlonglong(n));
      else
        *out = QVariant(int(n));
      return true;
    }
    case QCborStreamReader::ByteArray: {
      QByteArray b;
      if (!bytes(&b))
        return false;
      *out = QVariant(b);
      return true;
    }
    case QCborStreamReader::String: {
      QString s;
      if (!text(&s))
        return false;
      *out = QVariant(s);
      return true;
    }
    case QCborStreamReader::Array: {
      QVariantList list;
      if (!r.enterContainer())
        return bad();
      while (r.hasNext()) {
        QVariant x;
        if (!value(&x, depth + 1))
          return false;
        list.append(std::move(x));
      }
      if (!leave())
        return false;
      *out = QVariant(std::move(list));
      return true;
    }
    case QCborStreamReader::Map: {
      QVariantMap map;
      if (!r.enterContainer())
        return bad();
      while (r.hasNext()) {
        // The result is a QVariantMap, which has text keys only, so an integer or other key cannot
        // be kept.
        if (!r.isString())
          return bad(QStringLiteral("a map key that is not text"));
        QString key;
        if (!text(&key))
          return false;
        QVariant x;
        if (!value(&x, depth + 1))
          return false;
        map.insert(key, std::move(x));
      }
      if (!leave())
        return false;
      *out = QVariant(std::move(map));
      return true;
    }
    // No depth is passed, because a tagged item holds only numbers and bytes and never calls
    // value() again.
    case QCborStreamReader::Tag:
      return tagged(out);
    case QCborStreamReader::SimpleType:
      switch (r.toSimpleType()) {
      case QCborSimpleType::False:
        *out = QVariant(false);
        break;
      case QCborSimpleType::True:
        *out = QVariant(true);
        break;
      case QCborSimpleType::Null:
        *out = QVariant::fromValue(nullptr);
        break;
      case QCborSimpleType::Undefined:
        *out = QVariant();
        break;
      default:
        return bad(QStringLiteral("an unknown simple value"));
      }
      // Simple values and doubles are read without moving the stream, so next() steps over them.
      // Texts, byte strings and containers move it themselves.
      return r.next() || bad();
    case QCborStreamReader::Double:
      *out = QVariant(r.toDouble());
      return r.next() || bad();
    case QCborStreamReader::Invalid:
      return bad();
    // Half and single precision floats end here: the writer sends eight-byte doubles only, also
    // for a tagged float.
    default:
      return bad(QStringLiteral("an unknown CBOR type"));
    }
  }

  bool finish(qint64 size)
  {
    if (r.lastError() != QCborError::NoError)
      return bad();
    // An item that ends before the input does is refused, so bytes appended to a whole frame do
    // not go unnoticed.
    if (r.currentOffset() != size)
      return bad(QStringLiteral("data after the CBOR item"));
    return true;
  }

  QString error;

private:
  bool bad(const QString& text = QString())
  {
    // Keeps the first reason, which is the most exact. When integer() reports "an integer out of
    // range", the wider message its caller then passes is ignored.
    if (error.isEmpty())
      error = !text.isEmpty()                        ? text
              : r.lastError() != QCborError::NoError ? QStringLiteral("not CBOR: %1").arg(r.lastError().toString())
                                                     : QStringLiteral("not CBOR");
    return false;
  }

  bool leave()
  {
    // Looked at before the container is closed, so that a broken stream is reported as such and
    // not taken for the container's end.
    if (r.lastError() != QCborError::NoError)
      return bad();
    return r.leaveContainer() || bad();
  }

  bool integer(qint64* out)
  {
    if (r.isUnsignedInteger()) {
      const quint64 u = r.toUnsignedInteger();
      if (u > quint64(std::numeric_limits<qint64>::max()))
        return bad(QStringLiteral("an integer out of range"));
      *out = qint64(u);
    } else if (r.isNegativeInteger()) {
      const quint64 u = quint64(r.toNegativeInteger());  // -1 - u
      // Qt hands over the magnitude: -5 arrives as 5. Zero stands for -2^64, one step past what 64
      // bits of magnitude can hold, and is refused like anything above 2^63. Exactly 2^63 passes
      // and becomes the lowest qint64.
      if (u == 0 || u > quint64(std::numeric_limits<qint64>::max()) + 1)
        return bad(QStringLiteral("an integer out of range"));
      *out = qint64(0 - u);
    } else {
      return bad(QStringLiteral("a number expected"));
    }
    return r.next() || bad();
  }

  bool text(QString* out)
  {
    // Nearly every text is one chunk: it is taken as read, not copied.
    QString s;
    auto chunk = r.readString();
    // A CBOR text may come in several chunks, so reading goes on until the status is no longer Ok.
    // The end status has already moved the stream to the next item, so no next() follows.
    while (chunk.status == QCborStreamReader::Ok) {
      if (s.isEmpty())
        s = std::move(chunk.data);
      else
        s += chunk.data;
      chunk = r.readString();
    }
    if (chunk.status == QCborStreamReader::Error)
      return bad();
    // An empty text must come back empty but not null, since a null string has its own tagged
    // form.
    if (s.isNull())
      s = QLatin1String("");
    *out = std::move(s);
    return true;
  }

  bool bytes(QByteArray* out)
  {
    QByteArray b;
    auto chunk = r.readByteArray();
    while (chunk.status == QCborStreamReader::Ok) {
      if (b.isEmpty())
        b = std::move(chunk.data);
      else
        b += chunk.data;
      chunk = r.readByteArray();
    }
    if (chunk.status == QCborStreamReader::Error)
      return bad();
    if (b.isNull())
      b = QByteArray("");
    *out = std::move(b);
    return true;
  }

  // Reads what follows a tag: a typed null, a decimal or a typed value [id, payload...]. Ids come
  // from the far side, so each is checked for range before the cast to int and then against the
  // known types before a value is built.
  bool tagged(QVariant* out)
  {
    const QCborTag tag = r.toTag();
    if (!r.next())
      return bad();
    if (tag == kTypedNullTag) {
      qint64 id = 0;
      if (!integer(&id))
        return false;
      if (id < 0 || id > std::numeric_limits<int>::max() || !IsNullable(int(id)))
        return bad(QStringLiteral("a null of an unknown type"));
      *out = QVariant(QMetaType(int(id)));
      return true;
    }
    if (tag == kDecimalTag)
      return decimal(out);
    if (tag != kTypedTag)
      return bad(QStringLiteral("an unknown tag %1").arg(quint64(tag)));
    if (!r.isArray() || !r.enterContainer())
      return bad(QStringLiteral("a typed value that is not a list"));
    qint64 id = 0;
    if (!r.hasNext() || !integer(&id))
      return bad(QStringLiteral("a typed value without its type"));
    if (id < 0 || id > std::numeric_limits<int>::max() || !IsTyped(int(id)))
      return bad(QStringLiteral("a value of an unknown type"));
    // Only the three types that can be invalid may come without a payload; for them, the bare id
    // is how Write sends an invalid value.
    if (!r.hasNext()) {  // an invalid date, time or stamp
      if (id != QMetaType::QDate && id != QMetaType::QTime && id != QMetaType::QDateTime)
        return bad(QStringLiteral("a typed value without its value"));
      *out = id == QMetaType::QDate   ? QVariant(QDate())
             : id == QMetaType::QTime ? QVariant(QTime())
                                      : QVariant(QDateTime());
      return leave();
    }
    switch (id) {
    case QMetaType::Float: {
      if (!r.isDouble())
        return bad(QStringLiteral("a float that is not a number"));
      *out = QVariant(float(r.toDouble()));
      if (!r.next())
        return bad();
      break;
    }
    case QMetaType::ULongLong: {
      // Read directly because integer() refuses anything above the highest qint64, which this type
      // may hold.
      if (!r.isUnsignedInteger())
        return bad(QStringLiteral("an unsigned integer expected"));
      *out = QVariant(qulonglong(r.toUnsignedInteger()));
      if (!r.next())
        return bad();
      break;
    }
    case QMetaType::QDateTime: {
      qint64 ms = 0, spec = 0, offset = 0;
      if (!integer(&ms) || !r.hasNext() || !integer(&spec) || !r.hasNext() || !integer(&offset))
        return bad(QStringLiteral("a bad time stamp"));
      QDateTime t;
      // The milliseconds alone fix the moment for UTC and local stamps. The offset counts only for
      // OffsetFromUTC, where it is held to one day either way before the cast to int.
      if (spec == Qt::UTC)
        t = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
      else if (spec == Qt::OffsetFromUTC && offset >= -86400 && offset <= 86400)
        t = QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, int(offset));
      else if (spec == Qt::LocalTime)
        t = QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
      else
        return bad(QStringLiteral("a bad time stamp"));
      *out = QVariant(t);
      break;
    }
    default: {
      // The remaining types are all sent as one integer. Each case checks its own range before the
      // cast, so 70000 tagged as a Short is refused and not cut to another number.
      qint64 n = 0;
      if (!integer(&n))
        return false;
      switch (id) {
      case QMetaType::LongLong:
        *out = QVariant(qlonglong(n));
        break;
      case QMetaType::UInt:
        if (n < 0 || n > std::numeric_limits<uint>::max())
          return bad(QStringLiteral("an integer out of range"));
        *out = QVariant(uint(n));
        break;
      case QMetaType::Short:
        if (n < std::numeric_limits<short>::min() || n > std::numeric_limits<short>::max())
          return bad(QStringLiteral("an integer out of range"));
        *out = QVariant::fromValue(short(n));
        break;
      case QMetaType::UShort:
        if (n < 0 || n > std::numeric_limits<ushort>::max())
          return bad(QStringLiteral("an integer out of range"));
        *out = QVariant::fromValue(ushort(n));
        break;
      case QMetaType::QChar:
        if (n < 0 || n > 0xFFFF)
          return bad(QStringLiteral("a character out of range"));
        *out = QVariant(QChar(char16_t(n)));
        break;
      case QMetaType::QDate: {
        const QDate d = QDate::fromJulianDay(n);
        if (!d.isValid())
          return bad(QStringLiteral("a bad date"));
        *out = QVariant(d);
        break;
      }
      case QMetaType::QTime:
        // A day has 86400000 ms, so the last accepted value is 86399999, or 23:59:59.999.
        if (n < 0 || n >= 86400000)
          return bad(QStringLiteral("a bad time"));
        *out = QVariant(QTime::fromMSecsSinceStartOfDay(int(n)));
        break;
      default:
        return bad(QStringLiteral("a value of an unknown type"));
      }
    }
    }
    // Every type has a fixed number of parts; one more means the far side wrote another layout.
    if (r.hasNext())
      return bad(QStringLiteral("a typed value with too many parts"));
    return leave();
  }

  // A decimal fraction as the program's fixed-point number, or as its exact text where the program has none
  // (the trading system reads a number sent as text strictly).
  bool decimal(QVariant* out)
  {
    if (!r.isArray() || !r.enterContainer())
      return bad(QStringLiteral("a decimal that is not a list"));
    qint64 exponent = 0;
    // The exponent is minus the number of decimals, so only 0 down to -18 is valid. A positive one
    // would mean a scaled-up integer, which the writer never sends.
    if (!r.hasNext() || !integer(&exponent) || exponent > 0 || exponent < -kMaxDecimals || !r.hasNext())
      return bad(QStringLiteral("a decimal out of range"));
    Int128 m = 0;
    if (r.isInteger()) {
      qint64 n = 0;
      if (!integer(&n))
        return false;
      m = n;
    } else if (r.isTag() && (r.toTag() == kBignumTag || r.toTag() == kNegBignumTag)) {
      const bool negative = r.toTag() == kNegBignumTag;
      QByteArray b;
      if (!r.next() || !r.isByteArray() || !bytes(&b))
        return bad(QStringLiteral("a bad decimal"));
      // Up to 126 bits of magnitude, as the writer's mantissas have.
      if (b.size() > 16 || (b.size() == 16 && quint8(b.at(0)) >= 0x40))
        return bad(QStringLiteral("a decimal out of range"));
      // The first byte is the highest: 01 00 gives 1, then 256. The size check above keeps m below
      // 2^126, so the shifts cannot reach the sign bit.
      for (const char c : b)
        m = (m << 8) | quint8(c);
      // Undoes the writer's -1 - m, so a stored 2^64 - 1 is -2^64 again.
      if (negative)
        m = -1 - m;
    } else {
      return bad(QStringLiteral("a bad decimal"));
    }
    if (r.hasNext())
      return bad(QStringLiteral("a decimal with too many parts"));
    if (!leave())
      return false;
    // The value starts as exact text. It is converted only if the program has registered the
    // fixed-point type and a conversion from text; otherwise the text itself is the result. A
    // conversion that exists but fails is an error.
    QVariant v(DecimalText(m, int(-exponent)));
    const QMetaType fixed = QMetaType::fromName(kDecimalTypeName);
    if (fixed.isValid() && QMetaType::canConvert(v.metaType(), fixed) && !v.convert(fixed))
      return bad(QStringLiteral("a bad decimal"));
    *out = std::move(v);
    return true;
  }

  QCborStreamReader r;
};

QVariantList Strings(const QStringList& list)
{
  QVariantList out;
  for (const QString& s : list)
    out.append(s);
  return out;
}

// Shape checks of a decoded description.
bool ListOf(const QVariant& v, qsizetype minSize, QVariantList* out)
{
  if (v.metaType().id() != QMetaType::QVariantList)
    return false;
  *out = v.toList();
  // A longer list passes too, and the session and change decoders ignore the items past those they
  // read.
  return out->size() >= minSize;
}
bool IsText(const QVariant& v) { return v.metaType().id() == QMetaType::QString; }
// Matches a plain Int only: a number past the int range, or one tagged with another width, is not
// accepted.
bool IsInt(const QVariant& v) { return v.metaType().id() == QMetaType::Int; }
bool IsBool(const QVariant& v) { return v.metaType().id() == QMetaType::Bool; }

bool TypeOf(const QVariant& v, QMetaType::Type* out)
{
  // Only a type a value can have on the wire: an unknown id is refused without asking Qt (which warns on each).
  if (!IsInt(v) || !IsNullable(v.toInt()))
    return false;
  *out = QMetaType::Type(v.toInt());
  return true;
}

}  // namespace

// DecodeFrame refuses a frame whose kind is not listed here, so a new kind must be added to this
// list as well as to the header.
bool IsKnownKind(const QString& k)
{
  for (const QString* known : {&kind::Hello, &kind::Login, &kind::Load, &kind::Rows, &kind::Loaded, &kind::Exec,
                               &kind::Reply, &kind::Changes, &kind::Ping, &kind::Bye})
    if (k == *known)
      return true;
  return false;
}

bool EncodeValue(const QVariant& v, QByteArray* out, QString* error)
{
  // Nothing of a value that fails is left behind.
  const qsizetype at = out->size();
  Out w(*out);
  if (!Write(w, v, error, 0)) {
    out->truncate(at);
    return false;
  }
  return true;
}

bool DecodeValue(const QByteArray& cbor, QVariant* out, QString* error)
{
  Reader r(cbor);
  QVariant v;
  // finish() runs only after a good value; either failure leaves its reason in r.error, and out
  // stays as it was.
  if (!r.value(&v, 0) || !r.finish(cbor.size()))
    return Fail(error, r.error);
  *out = std::move(v);
  return true;
}

QByteArray EncodeFrame(const Frame& f, QString* error)
{
  // One buffer, the length's room first; pre-encoded lists go in as they stand.
  QByteArray out(kHeaderSize, Qt::Uninitialized);
  out.reserve(256);
  Out w(out);
  // The map's head must state the number of pairs in advance: the fields plus "k" and "s".
  w.head(5, quint64(f.fields.size() + 2));
  w.text(QLatin1String("k"));
  w.text(f.kind);
  w.text(QLatin1String("s"));
  w.uinteger(f.seq);
  for (auto it = f.fields.cbegin(); it != f.fields.cend(); ++it) {
    w.text(it.key());
    // Has to come before Write, which knows no such type and would refuse it.
    if (it.value().metaType() == QMetaType::fromType<EncodedList>()) {
      const auto& list = *static_cast<const EncodedList*>(it.value().constData());
      // The head promises list.count items and the bytes follow unchecked. With a wrong count the
      // reader would take the rest of the frame for list items, or list items for map keys.
      w.head(4, quint64(list.count));
      w.raw(list.items);
    } else if (!Write(w, it.value(), error, 1)) {
      return QByteArray();
    }
  }
  const qint64 size = out.size() - kHeaderSize;
  if (size > qint64(kMaxFrame)) {
    Fail(error, QStringLiteral("a frame of %1 bytes passes the limit of %2").arg(size).arg(kMaxFrame));
    return QByteArray();
  }
  // The length is known only now and goes into the four bytes kept free at the start; it does not
  // count those four.
  qToBigEndian(quint32(size), out.data());
  return out;
}

bool DecodeFrame(const QByteArray& item, Frame* out, QString* error)
{
  QVariant v;
  if (!DecodeValue(item, &v, error))
    return false;
  if (v.metaType().id() != QMetaType::QVariantMap)
    return Fail(error, QStringLiteral("a frame that is not a map"));
  QVariantMap fields = v.toMap();
  // take() also removes the entry, so fields ends up without "k" and "s". A missing key gives an
  // invalid value, which the checks below refuse.
  const QVariant k = fields.take(QStringLiteral("k"));
  const QVariant s = fields.take(QStringLiteral("s"));
  if (!IsText(k))
    return Fail(error, QStringLiteral("a frame without its kind"));
  if (!IsKnownKind(k.toString()))
    return Fail(error, QStringLiteral("an unknown frame kind \"%1\"").arg(k.toString().left(40)));
  // EncodeFrame writes the number without a type, so it reads back as an Int up to 2147483647 and
  // as a LongLong beyond; both must be accepted. Numbering starts at 1, so 0 is refused.
  if ((!IsInt(s) && s.metaType().id() != QMetaType::LongLong) || s.toLongLong() <= 0)
    return Fail(error, QStringLiteral("a frame without its sequence number"));
  out->kind = k.toString();
  out->seq = quint64(s.toLongLong());
  out->fields = std::move(fields);
  return true;
}

// Takes at most one frame per call, so a caller repeats it until NeedMore. Nothing is consumed
// before the whole frame is there: on NeedMore and Bad the length stays in the device, and the
// next call starts from it again.
FrameReader::Result FrameReader::take(QIODevice& device, QByteArray* item, QString* error)
{
  if (device.bytesAvailable() < kHeaderSize)
    return Result::NeedMore;
  char header[kHeaderSize];
  if (device.peek(header, kHeaderSize) != kHeaderSize)
    return Result::NeedMore;
  const quint32 size = qFromBigEndian<quint32>(header);
  // Checked from the four length bytes alone, before waiting for the rest, so an oversized length
  // is refused at once.
  if (size > kMaxFrame) {
    Fail(error, QStringLiteral("a frame of %1 bytes passes the limit of %2").arg(size).arg(kMaxFrame));
    return Result::Bad;
  }
  if (size == 0) {
    Fail(error, QStringLiteral("an empty frame"));
    return Result::Bad;
  }
  // A length of 300 needs 304 bytes in the device. The sum is done in 64 bits.
  if (device.bytesAvailable() < qint64(kHeaderSize) + size)
    return Result::NeedMore;
  device.skip(kHeaderSize);
  *item = device.read(size);
  return Result::Frame;
}

// Describes tables, fields, transactions and parameters as lists without names, so the position is
// the meaning: DecodeSession reads them by index, and a change of order here needs the same change
// there. Of the user, only id, name, firm and role are sent.
QVariant EncodeSession(const SessionInfo& s)
{
  QVariantList tables;
  for (const TableDesc& t : s.tables) {
    QVariantList fields;
    for (const FieldDesc& f : t.fields)
      fields.append(QVariant(QVariantList{f.name, int(f.type), f.length, f.key, f.flags}));
    // The inner list is wrapped in a QVariant because append() of a bare QVariantList would add
    // its items one by one instead of as a single nested list.
    tables.append(QVariant(QVariantList{t.name, int(t.kind), Strings(t.firmColumns), t.source, fields}));
  }
  QVariantList transactions;
  for (const TransactionDesc& t : s.transactions) {
    QVariantList params;
    for (const ParamDesc& p : t.params)
      params.append(QVariant(QVariantList{p.name, int(p.type), p.required, p.multi, p.length}));
    transactions.append(QVariant(QVariantList{t.name, params}));
  }
  QVariantMap m;
  m.insert(QStringLiteral("session"), s.session);
  m.insert(QStringLiteral("user"), QVariantList{s.user.id, s.user.name, s.user.firm, s.user.role});
  m.insert(QStringLiteral("tradeDate"), s.tradeDate);
  m.insert(QStringLiteral("tradingAccounts"), s.tradingAccounts);
  m.insert(QStringLiteral("tables"), tables);
  m.insert(QStringLiteral("transactions"), transactions);
  return m;
}

bool DecodeSession(const QVariant& v, SessionInfo* out, QString* error)
{
  const auto bad = [error] { return Fail(error, QStringLiteral("a bad session description")); };
  if (v.metaType().id() != QMetaType::QVariantMap)
    return bad();
  const QVariantMap m = v.toMap();
  SessionInfo s;
  QVariantList user, tables, transactions;
  // The date and the accounts flag are not checked here: if absent, they read as an invalid date
  // and false.
  if (!IsInt(m.value(QStringLiteral("session"))) || !ListOf(m.value(QStringLiteral("user")), 4, &user) ||
      !ListOf(m.value(QStringLiteral("tables")), 0, &tables) ||
      !ListOf(m.value(QStringLiteral("transactions")), 0, &transactions))
    return bad();
  s.session = m.value(QStringLiteral("session")).toInt();
  s.user.id = user[0].toString();
  s.user.name = user[1].toString();
  s.user.firm = user[2].toString();
  s.user.role = user[3].toString();
  s.tradeDate = m.value(QStringLiteral("tradeDate")).toDate();
  s.tradingAccounts = m.value(QStringLiteral("tradingAccounts")).toBool();
  for (const QVariant& tv : tables) {
    QVariantList t, firms, fields;
    if (!ListOf(tv, 5, &t) || !IsText(t[0]) || !IsInt(t[1]) || !ListOf(t[2], 0, &firms) || !ListOf(t[4], 0, &fields))
      return bad();
    TableDesc d;
    d.name = t[0].toString();
    const int kind = t[1].toInt();
    // The number is checked before the cast to the enum. This relies on Data being the lowest kind
    // and Info the highest, so a new kind outside them needs a wider range.
    if (kind < int(TableKind::Data) || kind > int(TableKind::Info))
      return bad();
    d.kind = TableKind(kind);
    for (const QVariant& f : firms)
      d.firmColumns.append(f.toString());
    d.source = t[3].toString();
    for (const QVariant& fv : fields) {
      QVariantList f;
      FieldDesc fd;
      // The size is checked first, as the indexes after it rely on five items. TypeOf also fills
      // fd.type on the way, so only the other members are set below.
      if (!ListOf(fv, 5, &f) || !IsText(f[0]) || !TypeOf(f[1], &fd.type) || !IsInt(f[2]) || !IsBool(f[3]))
        return bad();
      fd.name = f[0].toString();
      fd.length = f[2].toInt();
      fd.key = f[3].toBool();
      fd.flags = f[4].toString();
      d.fields.append(fd);
    }
    s.tables.append(d);
  }
  for (const QVariant& tv : transactions) {
    QVariantList t, params;
    if (!ListOf(tv, 2, &t) || !IsText(t[0]) || !ListOf(t[1], 0, &params))
      return bad();
    TransactionDesc d;
    d.name = t[0].toString();
    for (const QVariant& pv : params) {
      QVariantList p;
      ParamDesc pd;
      if (!ListOf(pv, 5, &p) || !IsText(p[0]) || !TypeOf(p[1], &pd.type) || !IsBool(p[2]) || !IsBool(p[3]) ||
          !IsInt(p[4]))
        return bad();
      pd.name = p[0].toString();
      pd.required = p[2].toBool();
      pd.multi = p[3].toBool();
      pd.length = p[4].toInt();
      d.params.append(pd);
    }
    s.transactions.append(d);
  }
  *out = std::move(s);
  return true;
}

QVariant EncodeChange(const RowChange& c) { return QVariantList{c.table, int(c.kind), c.key, c.values}; }

// Writes the four items of EncodeChange in the same order but without building the outer
// QVariantList, so the two must be changed together.
QByteArray EncodeChangeItem(const RowChange& c, QString* error)
{
  QByteArray out;
  // Only an estimate to spare reallocations, 272 bytes for 20 values; a longer item still grows
  // the buffer.
  out.reserve(32 + 12 * c.values.size());
  Out w(out);
  w.head(4, 4);
  w.text(c.table);
  w.integer(qint64(c.kind));
  // Depth 2 is where these values stand: the change is the outer list at 0, and key and values are
  // lists at 1.
  for (const QVariantList* list : {&c.key, &c.values}) {
    w.head(4, quint64(list->size()));
    for (const QVariant& x : *list)
      if (!Write(w, x, error, 2))
        return QByteArray();
  }
  return out;
}

bool DecodeChange(const QVariant& v, RowChange* out, QString* error)
{
  QVariantList c;
  // The kind is held to 0 to 2 before it becomes a ChangeKind, and nothing in out is touched until
  // all four items have passed.
  if (!ListOf(v, 4, &c) || !IsText(c[0]) || !IsInt(c[1]) || c[1].toInt() < 0 || c[1].toInt() > 2 ||
      c[2].metaType().id() != QMetaType::QVariantList || c[3].metaType().id() != QMetaType::QVariantList)
    return Fail(error, QStringLiteral("a bad row change"));
  out->table = c[0].toString();
  out->kind = ChangeKind(c[1].toInt());
  out->key = c[2].toList();
  out->values = c[3].toList();
  return true;
}

}  // namespace tradesim::wire
