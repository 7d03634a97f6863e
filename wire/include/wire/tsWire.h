#pragma once

// The network form of the trading system's protocol: a 4-byte big-endian
// length, then one CBOR item, a map with the frame's kind ("k"), its sequence
// number ("s", 1, 2, ... in each direction) and its fields. Values keep their
// type and nullness: see docs/tradesim-format.md.

#include "tradesim/tsTypes.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantMap>

class QIODevice;

namespace tradesim::wire {

inline constexpr quint32 kMaxFrame = 16u * 1024 * 1024;  // bytes after the length
inline constexpr int kHeaderSize = 4;
inline const QString kProtocol = QStringLiteral("tradesim");
inline constexpr int kVersionMajor = 1;
inline constexpr int kVersionMinor = 0;

// Frame kinds. Client: hello, login, load, exec, ping. Server: hello, login,
// rows (a chunk of a load), loaded, reply, changes, ping, bye.
namespace kind {
inline const QString Hello = QStringLiteral("hello");
inline const QString Login = QStringLiteral("login");
inline const QString Load = QStringLiteral("load");
inline const QString Rows = QStringLiteral("rows");
inline const QString Loaded = QStringLiteral("loaded");
inline const QString Exec = QStringLiteral("exec");
inline const QString Reply = QStringLiteral("reply");
inline const QString Changes = QStringLiteral("changes");
inline const QString Ping = QStringLiteral("ping");
inline const QString Bye = QStringLiteral("bye");
}  // namespace kind
bool IsKnownKind(const QString& k);

struct Frame
{
  QString kind;
  quint64 seq = 0;
  QVariantMap fields;  // every field but "k" and "s"
};

// A list whose items are already in their wire form, as a frame's field: a
// change streamed to many sessions is encoded once and its bytes go in each
// one's frame. EncodeFrame writes it as the list of those items would be
// written, byte for byte; it is never decoded as such.
struct EncodedList
{
  qsizetype count = 0;
  QByteArray items;  // count whole CBOR items, one after another
  void append(const QByteArray& item)
  {
    items.append(item);
    ++count;
  }
};

// One value as CBOR into out; false (out unchanged past the error) when its
// type has no wire form.
bool EncodeValue(const QVariant& v, QByteArray* out, QString* error = nullptr);
// The value of one whole CBOR item.
bool DecodeValue(const QByteArray& cbor, QVariant* out, QString* error);

// A whole frame, the length included; empty with an error when a value has no
// wire form or the frame would pass the limit.
QByteArray EncodeFrame(const Frame& f, QString* error = nullptr);
// The CBOR item of a frame (the bytes after the length).
bool DecodeFrame(const QByteArray& item, Frame* out, QString* error);

// Cuts frames out of a byte stream. The length is checked before anything is
// kept for the frame.
class FrameReader
{
public:
  enum class Result
  {
    Frame,     // *item holds one frame's CBOR item
    NeedMore,  // nothing whole yet
    Bad,       // *error says why; the stream is unusable
  };
  // Reads one frame from the device once the whole of it has arrived.
  static Result take(QIODevice& device, QByteArray* item, QString* error);
};

// The session description a login answers with.
struct SessionInfo
{
  int session = 0;
  UserDesc user;  // no password hash on the wire
  QDate tradeDate;
  bool tradingAccounts = false;
  QVector<TableDesc> tables;
  QVector<TransactionDesc> transactions;
};
QVariant EncodeSession(const SessionInfo& s);
bool DecodeSession(const QVariant& v, SessionInfo* out, QString* error);

// A row change: [table, kind (0 insert, 1 update, 2 delete), key, values].
QVariant EncodeChange(const RowChange& c);
// The same as one CBOR item, for an EncodedList; empty (with the reason) when a value has no wire form.
QByteArray EncodeChangeItem(const RowChange& c, QString* error = nullptr);
bool DecodeChange(const QVariant& v, RowChange* out, QString* error);

}  // namespace tradesim::wire

Q_DECLARE_METATYPE(tradesim::wire::EncodedList)
