/*
 * Keeps committed changes on disk between two saves of the market state, and brings them back at a
 * restart. Changes and user edits gather in memory as tagged entries; a commit closes them with
 * the clock and the pending OTC deals, puts a length and checksum in front, and syncs the record
 * before returning. Replay reads records in order until the first that is not whole, and applies
 * each to a loaded market. Since opening a journal empties it, resumeMarket has to replay the old
 * one first. Services share the journal of the topmost server, which writes one record for all of
 * them.
 */
#include "tradesim/tsJournal.h"

#include "tsServer_p.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tradesim {

namespace {

constexpr quint8 kVersion = 1;
enum : quint8
{
  kTagChange = 1,
  kTagUser = 2,
  kTagEnd = 3,
};
constexpr int kHeaderBytes = 4 + 32;  // length, SHA-256 of the body
// A record is one commit; even a packet of every order of a busy market stays far below this.
constexpr quint32 kMaxRecordBytes = 256u * 1024 * 1024;

QByteArray checksum(const QByteArray& body) { return QCryptographicHash::hash(body, QCryptographicHash::Sha256); }

QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

// An empty interface name stands for the root market, any other for one of its services.
Market* marketOf(Market* root, const QString& interface)
{
  if (interface.isEmpty())
    return root;
  for (Market& svc : root->services)
    if (svc.settings.interface == interface)
      return &svc;
  return nullptr;
}

Table* tableOf(Market* m, const QString& name)
{
  for (Table& t : m->tables)
    if (t.desc().name == name)
      return &t;
  return nullptr;
}

// One change as the journal holds it: the row is set to its values, or (a delete) removed.
bool applyChange(Market* root, const QString& interface, const QString& tableName, quint8 kind, const Row& values,
                 QString* error)
{
  Market* m = marketOf(root, interface);
  Table* t = m ? tableOf(m, tableName) : nullptr;
  // The checks come before any write, so a change made for another table layout is refused instead
  // of shifting values into the wrong columns.
  if (!t || t->desc().kind != TableKind::Data || values.size() != t->desc().fields.size()) {
    *error = QStringLiteral("a change of table %1%2 does not fit the market")
                 .arg(tableName, interface.isEmpty() ? QString() : QStringLiteral(" of ") + interface);
    return false;
  }
  Row row(values.size());
  for (int f = 0; f < values.size(); ++f)
    if (!convertValue(values[f], t->desc().fields[f].type, &row[f])) {
      *error = QStringLiteral("a value of %1.%2 does not fit the market").arg(tableName, t->desc().fields[f].name);
      return false;
    }
  // The row is found by key and not by position. Setting whole rows and ignoring the delete of an
  // absent one makes a second replay of the same records end in the same rows.
  const int at = t->find(t->keyOf(row));
  if (kind == quint8(ChangeKind::Delete)) {
    if (at >= 0)
      t->remove(at);
  } else if (at >= 0) {
    t->replace(at, row);
  } else {
    t->insert(row);
  }
  return true;
}

// A user may be listed in the root market and in its services, so every copy with this id is
// updated.
void applyUser(Market* root, const QString& id, const QString& hash, bool enabled)
{
  auto set = [&](Market& m) {
    for (UserDesc& u : m.users)
      if (u.id == id) {
        u.passwordHash = hash;
        u.enabled = enabled;
      }
  };
  set(*root);
  for (Market& svc : root->services)
    set(svc);
}

// The body of one record applied; false (and nothing more read) when it does not decode or fit.
bool applyRecord(const QByteArray& body, Market* market, QString* error)
{
  QDataStream in(body);
  quint8 version = 0;
  in >> version;
  if (version != kVersion) {
    *error = QStringLiteral("a record of version %1 is not known").arg(version);
    return false;
  }
  for (;;) {
    quint8 tag = 0;
    in >> tag;
    // A body that runs out before its end tag counts as undecodable, since only the end tag leads
    // to success.
    if (in.status() != QDataStream::Ok)
      break;
    if (tag == kTagChange) {
      QString interface, table;
      quint8 kind = 0;
      Row values;
      in >> interface >> table >> kind >> values;
      if (in.status() != QDataStream::Ok || !applyChange(market, interface, table, kind, values, error))
        break;
    } else if (tag == kTagUser) {
      QString id, hash;
      bool enabled = true;
      in >> id >> hash >> enabled;
      if (in.status() != QDataStream::Ok)
        break;
      applyUser(market, id, hash, enabled);
    } else if (tag == kTagEnd) {
      QDateTime reached;
      QList<qlonglong> otc;
      in >> reached >> otc;
      if (in.status() != QDataStream::Ok)
        break;
      // As a state written then: the clock goes on from the time reached within the trade date.
      const QTime open = reached.date() == market->settings.tradeDate ? reached.time() : QTime(23, 59, 59, 999);
      // If the time reached is 14:05:10 on the trade date, the market opens again at 14:05:10; if
      // it falls on another date, the clock opens at the day's last millisecond.
      market->settings.openTime = open;
      for (Market& svc : market->services)
        svc.settings.openTime = open;
      // Each record carries the full list, so the last one replayed decides which deals are
      // pending.
      market->settings.otcPending = otc;
      return true;
    } else {
      break;
    }
  }
  // A reason already given by applyChange is kept; the general text covers only the failures that
  // set none.
  if (error->isEmpty())
    *error = QStringLiteral("a record does not decode");
  return false;
}

// Loops because pwrite may write fewer bytes than asked or be interrupted by a signal. The
// position is explicit, so the descriptor's own file offset plays no part.
bool writeAll(int fd, const char* data, qsizetype size, qint64 at)
{
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, data, size_t(size), off_t(at));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    data += n;
    size -= n;
    at += n;
  }
  return true;
}

// The journal is written into space already on disk (zeros): a record then changes no file size or extent, so
// its sync writes the record alone, without the file system's own journal. Zeros read as the end.
constexpr qint64 kChunkBytes = 1024 * 1024;

bool writeZeros(int fd, qint64 from, qint64 bytes)
{
  static const QByteArray zeros(1024 * 1024, '\0');
  for (qint64 done = 0; done < bytes;) {
    const qint64 n = std::min<qint64>(zeros.size(), bytes - done);
    if (!writeAll(fd, zeros.constData(), n, from + done))
      return false;
    done += n;
  }
  // The larger file size and its blocks must be on disk before records rely on them, hence a full
  // fsync here and only fdatasync for each record.
  return ::fsync(fd) == 0;
}

}  // namespace

Journal::~Journal()
{
  if (m_fd >= 0)
    ::close(m_fd);
}

QString Journal::pathFor(const QString& statePath) { return statePath + QStringLiteral(".journal"); }

// Counts the records applied. A missing file is an empty journal and succeeds; a cut or damaged
// tail ends the replay without an error. A whole record that does not fit the market is an error,
// and changes applied up to that point stay in the market, so the caller must not go on with it.
bool Journal::replay(const QString& path, Market* market, int* records, QString* error)
{
  *records = 0;
  QFile f(path);
  if (!f.exists())
    return true;
  if (!f.open(QIODevice::ReadOnly)) {
    *error = QStringLiteral("cannot read the journal %1: %2").arg(path, f.errorString());
    return false;
  }
  for (;;) {
    const QByteArray header = f.read(kHeaderBytes);
    if (header.size() < kHeaderBytes)
      break;  // the end, or a header cut short: that record was never answered
    const quint32 length = qFromBigEndian<quint32>(header.constData());
    // The zeroed space after the last record reads as length 0. The upper bound keeps a damaged
    // length from asking for a huge read.
    if (length == 0 || length > kMaxRecordBytes)
      break;
    const QByteArray body = f.read(length);
    // A record only partly written when the process stopped fails here, by its size or its
    // checksum.
    if (body.size() != qsizetype(length) || checksum(body) != header.mid(4))
      break;
    QString why;
    if (!applyRecord(body, market, &why)) {
      *error =
          QStringLiteral("the journal %1 does not fit the market (record %2): %3").arg(path).arg(*records + 1).arg(why);
      return false;
    }
    ++*records;
  }
  return true;
}

// Starts an empty journal; whatever the file held is lost.
bool Journal::open(const QString& path, QString* error)
{
  if (m_fd >= 0)
    ::close(m_fd);
  m_path = path;
  const QByteArray name = QFile::encodeName(path);
  m_fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  m_offset = 0;
  m_allocated = kChunkBytes;
  // The mode given at opening applies only to a file created then, so fchmod also restricts one
  // that was there before.
  if (m_fd < 0 || ::fchmod(m_fd, 0600) != 0 || !writeZeros(m_fd, 0, m_allocated)) {
    *error = QStringLiteral("cannot open the journal %1: %2").arg(path, systemError());
    if (m_fd >= 0)
      ::close(m_fd);
    m_fd = -1;
    return false;
  }
  m_pending.clear();
  m_pendingChanges = 0;
  m_records = 0;
  return true;
}

void Journal::noteChange(const QString& interface, const RowChange& change)
{
  QDataStream out(&m_pending, QIODevice::WriteOnly | QIODevice::Append);
  // The version goes once at the head of each record, before its first entry, whether that is a
  // change or a user.
  if (m_pending.isEmpty())
    out << kVersion;
  out << quint8(kTagChange) << interface << change.table << quint8(change.kind) << change.values;
  ++m_pendingChanges;
}

void Journal::noteUsers(const QVector<UserDesc>& users)
{
  // The first call only takes the users as the baseline that later calls compare with.
  if (!m_usersKnown) {
    m_users = users;
    m_usersKnown = true;
    return;
  }
  QDataStream out(&m_pending, QIODevice::WriteOnly | QIODevice::Append);
  for (qsizetype i = 0; i < users.size(); ++i) {
    const UserDesc& u = users[i];
    // The users keep their order: the one noted at the same place, else a search.
    const UserDesc* was = i < m_users.size() && m_users[i].id == u.id ? &m_users[i] : nullptr;
    for (qsizetype k = 0; !was && k < m_users.size(); ++k)
      if (m_users[k].id == u.id)
        was = &m_users[k];
    // Only the password hash and the enabled flag are compared, being the two things a user entry
    // carries.
    if (was && was->passwordHash == u.passwordHash && was->enabled == u.enabled)
      continue;
    if (m_pending.isEmpty())
      out << kVersion;
    out << quint8(kTagUser) << u.id << u.passwordHash << u.enabled;
    ++m_pendingChanges;
  }
  if (m_pendingChanges > 0)
    m_users = users;
}

bool Journal::commit(const QDateTime& systemTime, const QList<qlonglong>& otcPending, QString* error)
{
  // With no changes nothing is written, so the passing of time alone makes no record.
  if (m_pending.isEmpty())
    return true;
  {
    QDataStream out(&m_pending, QIODevice::WriteOnly | QIODevice::Append);
    out << quint8(kTagEnd) << systemTime << otcPending;
  }
  // The record is built whole and written in one go. A body of 200 bytes gives 236: the length in
  // bytes 0 to 3, big-endian, the checksum in 4 to 35, then the body.
  QByteArray record(kHeaderBytes, Qt::Uninitialized);
  qToBigEndian<quint32>(quint32(m_pending.size()), record.data());
  const QByteArray sum = checksum(m_pending);
  std::memcpy(record.data() + 4, sum.constData(), size_t(sum.size()));
  record += m_pending;
  // Cleared before the write is tried, so a commit that returns false cannot be repeated.
  m_pending.clear();
  m_pendingChanges = 0;
  bool room = true;
  if (m_fd >= 0 && m_offset + record.size() > m_allocated) {
    // Growing by at least the record's size always makes enough room, because the write offset
    // never passes the allocated end. With 1048576 bytes allocated and the offset at 1048500, a
    // record of 236 adds another 1048576.
    const qint64 more = std::max<qint64>(kChunkBytes, record.size());
    room = writeZeros(m_fd, m_allocated, more);
    m_allocated += more;
  }
  if (m_fd < 0 || !room || !writeAll(m_fd, record.constData(), record.size(), m_offset) || ::fdatasync(m_fd) != 0) {
    *error = QStringLiteral("cannot write the journal %1: %2")
                 .arg(m_path, m_fd < 0 ? QStringLiteral("not open") : systemError());
    return false;
  }
  // Moved on only after the sync, so the offset always points just past the last record known to
  // be on disk.
  m_offset += record.size();
  ++m_records;
  return true;
}

// Truncating, and not just rewinding, matters: old records left behind a shorter new one could
// otherwise still be in the file. With nothing allocated, the next commit zeroes fresh space from
// the start.
bool Journal::reset(QString* error)
{
  if (m_fd < 0)
    return open(m_path, error);
  m_offset = 0;
  m_allocated = 0;
  if (::ftruncate(m_fd, 0) != 0 || ::fsync(m_fd) != 0) {
    *error = QStringLiteral("cannot empty the journal %1: %2").arg(m_path, systemError());
    return false;
  }
  m_pending.clear();
  m_pendingChanges = 0;
  m_records = 0;
  return true;
}

void Server::setJournal(Journal* journal, std::function<void(const QString&)> onFailure)
{
  m_journal = journal;
  m_journalFailed = std::move(onFailure);
  if (m_journal)
    m_journal->noteUsers(m_market.users);  // the users as they stand: only later changes are recorded
}

Journal* Server::journalOf() const { return m_parent ? m_parent->journalOf() : m_journal; }

// Called on any server of the tree, it commits for the root. It returns only when there is nothing
// to write, an outer call will commit, or the record is on disk.
void Server::commitJournal()
{
  Server* root = this;
  while (root->m_parent)
    root = root->m_parent;
  Journal* j = root->m_journal;
  if (!j)
    return;
  // Inside another call (a service's order into the market): the outer call commits the whole.
  if (root->m_busy)
    return;
  for (const auto& s : root->m_services)
    if (s->m_busy)
      return;
  // User edits are found by comparison just before the commit, so nothing has to report them when
  // they happen.
  j->noteUsers(root->m_market.users);
  if (!j->hasPending())
    return;
  QList<qlonglong> otc;
  for (const Pending& p : std::as_const(root->m_pendingOtc))
    otc.append(p.dealNo);
  QString why;
  if (j->commit(root->systemDateTime(), otc, &why))
    return;
  if (root->m_journalFailed)
    root->m_journalFailed(why);
  std::fprintf(stderr, "tradesim: %s\n", why.toLocal8Bit().constData());
  // Memory now holds changes the disk lacks, so the process ends even after the failure handler
  // has been told, unless that handler does not return.
  std::abort();
}

// Loads the saved state if there is one, else the market file, and replays the journal on top.
// With no state path there is no journal either.
bool resumeMarket(const QString& marketFile, const QString& statePath, Market* out, int* replayed, QString* error)
{
  *replayed = 0;
  const bool fromState = !statePath.isEmpty() && QFileInfo::exists(statePath);
  *out = Market::load(fromState ? statePath : marketFile);
  if (statePath.isEmpty())
    return true;
  const QString journal = Journal::pathFor(statePath);
  if (!Journal::replay(journal, out, replayed, error))
    return false;
  // Without a replayed record the market equals what was loaded, so saving it again would add
  // nothing.
  if (*replayed == 0)
    return true;
  // The state takes what the journal held; a stop before the journal is emptied replays it again, to the same rows.
  if (!out->save(statePath, error))
    return false;
  QFile::remove(journal);
  return true;
}

}  // namespace tradesim
