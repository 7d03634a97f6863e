/*
 * Keeps the ids of a table's accepted rows in sort order and tells linked listeners how that list
 * changes. A rebuild filters the rows, packs the leading sort cells of each into 64-bit words that
 * sort like the cells, sorts by those words and falls back to comparing the rows where the words
 * leave a pair open. Later inserts, updates and removals touch one entry, using the same encoding.
 * The encoders and CompareRows must agree on the order, since both place rows in one index. Events
 * go to the links at once, or are queued while the store is frozen and replayed by Unfreeze.
 */
#include "qwData.h"
#include "qwData_p.h"

#include <QtEndian>

#include <cmath>
#include <cstring>

using Internal::KelCellValue;
using Internal::KelCompare;
using Internal::KelRankOfType;
using enum Internal::TKelRank;
using Internal::TKelCells;

namespace {

bool BothText(const QVariant& a, const QVariant& b) { return VarIsText(a) && VarIsText(b); }

// Criteria values and Locate keys pass through here, so an invalid variant is searched for as
// Null.
QVariant Normalized(const QVariant& v) { return v.isValid() ? v : VarNull(); }

constexpr double kExactInt = 9007199254740992.0;     // 2^53: every integer up to it is a double
constexpr quint64 kNanWord = 0xFFF0000000000001ull;  // just above +inf

// A double's bits in the order of its value, -0 as 0 (not NaN).
inline quint64 DoubleWord(double d)
{
  // -0.0 equals 0 here and is replaced by +0. Without it, -0 would get 0x7FFFFFFFFFFFFFFF, one
  // below the 0x8000000000000000 of +0, and equal numbers would sort apart.
  if (d == 0)
    d = 0;
  quint64 bits;
  std::memcpy(&bits, &d, sizeof bits);
  // Positive numbers get the top bit set to lie above the negative ones, whose bits are all
  // inverted because a larger magnitude must sort lower. 1.0 (0x3FF0000000000000) becomes
  // 0xBFF0000000000000, -1.0 becomes 0x400FFFFFFFFFFFFF and -2.0 becomes 0x3FFFFFFFFFFFFFFF.
  return (bits >> 63) ? ~bits : bits | (quint64(1) << 63);
}

// A number as an unsigned word in the order of its value (-0 = 0); exact when
// no other number of the same word compares different. Every number lands in
// [0x000FFFFFFFFFFFFF, 0xFFF0000000000000] (-inf .. +inf), NaN just above:
// the words below and above are free for the other ranks.
quint64 NumberWord(const QVariant& v, int t, bool& exact)
{
  const void* p = v.constData();
  double d;
  // The value is read through a pointer of its stored type, so t must be of rank rkNumber; with
  // the other number types listed, the default is left with UChar alone.
  switch (t) {
  case QMetaType::Double:
    d = *static_cast<const double*>(p);
    break;
  case QMetaType::Float:
    d = *static_cast<const float*>(p);
    break;
  case QMetaType::ULongLong:
    d = double(*static_cast<const qulonglong*>(p));
    break;
  case QMetaType::ULong:
    // Read as signed first, the way KelVarIntOf reads this type: where long has 64 bits, a value
    // from 2^63 up counts as negative, unlike a ULongLong.
    d = double(qint64(*static_cast<const ulong*>(p)));
    break;
  case QMetaType::Int:
    d = *static_cast<const int*>(p);
    break;
  case QMetaType::UInt:
    d = *static_cast<const uint*>(p);
    break;
  case QMetaType::LongLong:
    d = double(*static_cast<const qlonglong*>(p));
    break;
  case QMetaType::Long:
    d = double(*static_cast<const long*>(p));
    break;
  case QMetaType::Short:
    d = *static_cast<const short*>(p);
    break;
  case QMetaType::UShort:
    d = *static_cast<const ushort*>(p);
    break;
  case QMetaType::Char:
    d = *static_cast<const char*>(p);
    break;
  case QMetaType::SChar:
    d = *static_cast<const signed char*>(p);
    break;
  default:
    d = *static_cast<const uchar*>(p);
    break;
  }
  exact = t == QMetaType::Double || t == QMetaType::Float || std::fabs(d) <= kExactInt;
  // A NaN may carry a sign and payload bits that would scatter it over the range, even below -inf.
  // One word for every NaN makes them equal, as in KelCompareDoubles.
  if (std::isnan(d))
    return kNanWord;
  return DoubleWord(d);
}

// The field of a numeric column: Unassigned 0, Null 1, false 2, true 3, the
// numbers, NaN, then one word per later rank (inexact).
quint64 NumberField(const QVariant& v, bool& exact)
{
  const int t = Internal::KelType(v);
  // Doubles skip the rank lookup and the type switch; the result is the one NumberWord would give.
  if (t == QMetaType::Double) {
    exact = true;
    double d = *static_cast<const double*>(v.constData());
    if (d != d)
      return kNanWord;
    return DoubleWord(d);
  }
  const unsigned rank = KelRankOfType(t);
  exact = true;
  switch (rank) {
  // The enum values 0 and 1 serve as the words themselves, so the order of TKelRank is part of the
  // key format.
  case rkUnassigned:
  case rkNull:
    return rank;
  case rkBool:
    return *static_cast<const bool*>(v.constData()) ? 3 : 2;
  case rkNumber:
    return NumberWord(v, t, exact);
  default:
    // Text gets kNanWord + 1, a date kNanWord + 2 and so on up to kNanWord + 5 for rkOther. Two
    // texts share one word, so an equal word proves nothing and the rows must be compared.
    exact = false;
    return kNanWord + 1 + (rank - rkText);
  }
}

// Order-keeping byte code of a text's UTF-16 units: below 0x80 one byte,
// below 0x4000 two (0x80 | high, low), else three (0xC0, high, low). No
// unit's code starts with 0, so zero padding sorts a text before its longer
// continuations; a NUL unit ends what can be kept.
// Writes up to size bytes at out; answers the code's length, or size + 1
// when it does not fit (or holds a NUL).
int TextCode(const QChar* u, qsizetype n, unsigned char* out, int size)
{
  // The lead bytes fall into rising ranges, 0x01-0x7F, 0x80-0xBF and 0xC0, so comparing bytes
  // compares units. 'A' (0x0041) gives 41, U+00E9 gives 80 E9, U+20AC gives A0 AC and U+4E2D gives
  // C0 4E 2D.
  int k = 0;
  for (qsizetype i = 0; i < n; ++i) {
    const unsigned x = u[i].unicode();
    unsigned char b[3];
    int len;
    // A zero byte would look like padding, and the text would seem equal to its own beginning. The
    // bytes written so far stay in out as a usable prefix.
    if (x == 0)
      return size + 1;
    if (x < 0x80) {
      b[0] = static_cast<unsigned char>(x);
      len = 1;
    } else if (x < 0x4000) {
      b[0] = static_cast<unsigned char>(0x80 | (x >> 8));
      b[1] = static_cast<unsigned char>(x);
      len = 2;
    } else {
      b[0] = 0xC0;
      b[1] = static_cast<unsigned char>(x >> 8);
      b[2] = static_cast<unsigned char>(x);
      len = 3;
    }
    for (int j = 0; j < len; ++j) {
      // The code may be cut in the middle of a unit. What is already in out still sorts correctly
      // as a prefix; the answer size + 1 tells the caller that it is not the whole text.
      if (k == size)
        return size + 1;
      out[k++] = b[j];
    }
  }
  return k;
}

// Len words of a text field's bytes.
inline void TextWords(const unsigned char* buf, int len, quint64* p)
{
  // Read as big-endian, the first byte becomes the most significant, so comparing the words as
  // unsigned numbers equals comparing the bytes. Rank 4 followed by "AB" gives 0x0441420000000000.
  for (int w = 0; w < len; ++w) {
    quint64 x;
    std::memcpy(&x, buf + 8 * w, sizeof x);
    p[w] = qFromBigEndian(x);
  }
}

// The field of any other column, Len words: the rank byte, then for
// case-sensitive text its byte code (exact when all of it fits), for false
// and true 0 and 1, for a number the top of its word (inexact).
void TextField(const QVariant& v, int len, bool caseInsensitive, quint64* p, bool& exact)
{
  const int t = Internal::KelType(v);
  const unsigned rank = KelRankOfType(t);
  // The zero fill is the padding TextCode relies on: a short text ends in zeros and so sorts
  // before its continuations.
  unsigned char buf[8 * Internal::TKelKeyLayout::kMaxWords] = {};
  const int size = 8 * len;
  buf[0] = static_cast<unsigned char>(rank);
  exact = true;
  switch (rank) {
  case rkUnassigned:
  case rkNull:
    break;
  case rkBool:
    buf[1] = *static_cast<const bool*>(v.constData()) ? 1 : 0;
    break;
  case rkNumber: {
    bool unused;
    // Seven bytes are left after the rank byte, so the lowest 8 of the 64 bits are dropped. Near
    // neighbours can then share a field, hence inexact.
    const quint64 w = NumberWord(v, t, unused) >> 8;
    for (int k = 0; k < 7; ++k)
      buf[1 + k] = static_cast<unsigned char>(w >> (48 - 8 * k));
    exact = false;
    break;
  }
  case rkText:
    // The code has size - 1 bytes of room beside the rank byte. With one word that is 7: a fitting
    // text answers at most 7, a longer one 8, which is not below size and marks the field inexact.
    if (!caseInsensitive) {
      if (t == QMetaType::QString) {
        const QString& s = *static_cast<const QString*>(v.constData());
        exact = TextCode(s.constData(), s.size(), buf + 1, size - 1) < size;
      } else {
        const QString s = VarToStr(v);
        exact = TextCode(s.constData(), s.size(), buf + 1, size - 1) < size;
      }
    } else {
      // The byte code follows the raw units and would separate "a" from "A", so the field holds
      // just the rank and CompareRows decides between texts.
      exact = false;
    }
    break;
  default:
    exact = false;  // only the rank; the row compare decides within it
    break;
  }
  TextWords(buf, len, p);
}

// Bytes of a value's text field beyond the rank byte (one more than fits
// anywhere when it can never be exact).
int TextFieldBytes(const QVariant& v, bool caseInsensitive)
{
  // The widest field has kNever - 1 bytes beside its rank byte, so a text too long for it, or one
  // with a NUL, answers kNever.
  constexpr int kNever = 8 * Internal::TKelKeyLayout::kMaxWords;
  const int t = Internal::KelType(v);
  switch (KelRankOfType(t)) {
  case rkUnassigned:
  case rkNull:
    return 0;
  case rkBool:
    return 1;
  case rkText: {
    // No width makes such a field exact, so it must not ask for a second word.
    if (caseInsensitive)
      return 0;
    unsigned char buf[kNever];
    const QString s = VarToStr(v);
    return TextCode(s.constData(), s.size(), buf, kNever - 1);
  }
  default:
    return 0;  // never exact, whatever the width
  }
}

// Column c's field of a key for the layout.
void EncodeColumn(const Internal::TKelKeyLayout& l, int c, const QVariant& v, Internal::TKelKey& out)
{
  // Fills l.Len[c] words starting at l.Off[c]. Here c counts the layout's columns, not the
  // table's, and the same number picks the bit in Inexact.
  quint64* p = out.W + l.Off[c];
  bool exact;
  if (l.Kind[c] == Internal::TKelKeyLayout::kNumber)
    p[0] = NumberField(v, exact);
  else
    TextField(v, l.Len[c], l.CaseInsensitive[c], p, exact);
  // Inverting every word of the field reverses its unsigned order, so descending columns compare
  // like ascending ones. The whole field must be inverted, not just its first word.
  if (l.Desc[c])
    for (int w = 0; w < l.Len[c]; ++w)
      p[w] = ~p[w];
  if (!exact)
    out.Inexact |= 1u << c;
}

// EncodeColumn of a row's cell: numbers and case-sensitive texts read in
// place, the same words as for the cell's value.
void EncodeCell(const Internal::TKelKeyLayout& l, int c, const TKelCells& row, Internal::TKelKey& out)
{
  // c is a column of the layout, col the table column it stands for. The shortcuts below must give
  // the same words and the same exactness as EncodeColumn, because keys from both ways are
  // compared with each other.
  const int col = l.Column[c];
  const unsigned char k = row.Kind(col);
  quint64* p = out.W + l.Off[c];
  if (l.Kind[c] == Internal::TKelKeyLayout::kNumber && (k == Internal::kcDouble || k == Internal::kcInt)) {
    const double d = k == Internal::kcDouble ? row.Get<double>(col) : double(row.Get<int>(col));
    p[0] = d != d ? kNanWord : DoubleWord(d);
    if (l.Desc[c])
      p[0] = ~p[0];
    return;  // exact: a double, or an int well within 2^53
  }
  if (l.Kind[c] == Internal::TKelKeyLayout::kText && k == Internal::kcString && !l.CaseInsensitive[c]) {
    const QString& s = row.Str(col);
    unsigned char buf[8 * Internal::TKelKeyLayout::kMaxWords] = {};
    const int size = 8 * l.Len[c];
    // The rank byte comes first as in TextField, so texts keep their place beside nulls and other
    // kinds in the column.
    buf[0] = static_cast<unsigned char>(KelRankOfType(QMetaType::QString));
    const bool exact = TextCode(s.constData(), s.size(), buf + 1, size - 1) < size;
    TextWords(buf, l.Len[c], p);
    if (l.Desc[c])
      for (int w = 0; w < l.Len[c]; ++w)
        p[w] = ~p[w];
    if (!exact)
      out.Inexact |= 1u << c;
    return;
  }
  // Whatever the shortcuts do not take goes through a variant: nulls, booleans, case-insensitive
  // text, or text in a numeric column.
  EncodeColumn(l, c, KelCellValue(row, col), out);
}

// Key words of a row for the layout.
void EncodeKey(const Internal::TKelKeyLayout& l, const TKelCells& row, Internal::TKelKey& out)
{
  // EncodeCell just sets bits in the mask, so it must start at zero. The words need no clearing,
  // since each column writes its whole field.
  out.Inexact = 0;
  for (int c = 0; c < l.Cols; ++c)
    EncodeCell(l, c, row, out);
}

// The same after a change: the fields of unchanged columns are the old
// entry's (the copy is renewed on every change of a sort column).
void EncodeChanged(const Internal::TKelKeyLayout& l, const TKelCells& row, const unsigned char* changed,
                   const quint64* oldWords, unsigned oldMask, Internal::TKelKey& out)
{
  out.Inexact = 0;
  for (int c = 0; c < l.Cols; ++c) {
    // changed is indexed by table column, while oldMask and the offsets follow the layout. A kept
    // field needs both its words and its inexact bit; without the bit, a text that was cut short
    // would pass for fully compared.
    if (changed[l.Column[c]]) {
      EncodeCell(l, c, row, out);
    } else {
      std::copy_n(oldWords + l.Off[c], l.Len[c], out.W + l.Off[c]);
      out.Inexact |= oldMask & (1u << c);
    }
  }
}

}  // namespace

// ---------------------------------------------------------------- view

TKelView::TKelView(TKelTable* table, QObject* parent)
    : QObject(parent), fTable(table), fOrder(std::make_unique<Internal::TKelOrderIndex>())
{
  // Without a table the view stays empty. The first build sends no events, as no link can be
  // attached yet.
  if (fTable) {
    fTable->RegisterView(this);
    Rebuild(false);
  }
}

TKelView::TKelView(TKelTable* table, const QString& sort, TAcceptFunc accept, QObject* parent) : TKelView(table, parent)
{
  // The delegated constructor has already built the view once. The lock keeps SetSort and
  // SetAccept from rebuilding in between, so one build at the end covers both. If SetSort throws,
  // the destructor still runs, because the delegated constructor had finished, and unregisters the
  // view.
  BeginUpdate();
  if (!sort.isEmpty())
    SetSort(sort);
  if (accept)
    SetAccept(std::move(accept));
  fDirty = true;
  // Lowered by hand, since EndUpdate would rebuild with notifications.
  fUpdateLock--;
  Rebuild(false);
}

// Told by the view's destructor that the view is gone; restores the chain
// of running Emit calls otherwise (also when a handler throws).
struct TKelView::TEmitGuard
{
  TKelView* View;
  TEmitGuard* Outer;
  bool Alive = true;
  // Guards live on the stack of their Emit call and form a chain from the innermost outwards,
  // headed by fEmitGuard.
  explicit TEmitGuard(TKelView* v) : View(v), Outer(v->fEmitGuard) { v->fEmitGuard = this; }
  ~TEmitGuard()
  {
    // When Alive is false, View points to a destroyed object and must not be touched.
    if (Alive)
      View->fEmitGuard = Outer;
  }
  TEmitGuard(const TEmitGuard&) = delete;
  TEmitGuard& operator=(const TEmitGuard&) = delete;
};

// May run inside one of the view's own handlers: each Emit still on the stack is told through its
// guard to return without touching a member. Links are not owned, so they just lose their pointer
// to the view; null entries are links removed during an Emit.
TKelView::~TKelView()
{
  for (TEmitGuard* g = fEmitGuard; g; g = g->Outer)
    g->Alive = false;
  if (fTable)
    fTable->UnregisterView(this);
  for (TKelViewLink* l : fLinks)
    if (l)
      l->fView = nullptr;
}

void TKelView::SetAccept(TAcceptFunc f)
{
  fAccept = std::move(f);
  fDirty = true;
  if (!fUpdateLock)
    Rebuild(true);
}

// Keeps one criterion per column, a second call replacing the first. The values of a column are
// alternatives, while different columns must all match; an empty list therefore lets no row
// through.
void TKelView::SetCriteria(int column, const QVariantList& values)
{
  if (!fTable || column < 0 || column >= fTable->ColumnCount())
    throw EKelError(QStringLiteral("Criteria on an unknown column"));
  QVariantList vals;
  for (const QVariant& v : values)
    vals << Normalized(v);
  bool found = false;
  for (TCriterion& c : fCriteria)
    if (c.Column == column) {
      c.Values = vals;
      found = true;
    }
  if (!found)
    fCriteria.push_back({column, vals});
  fDirty = true;
  if (!fUpdateLock)
    Rebuild(true);
}

void TKelView::SetCriteria(const QString& column, const QVariantList& values)
{
  if (!fTable)
    throw EKelError(QStringLiteral("View has no table"));
  SetCriteria(fTable->ColumnByName(column)->Index(), values);
}

void TKelView::ClearCriteria()
{
  fCriteria.clear();
  fDirty = true;
  if (!fUpdateLock)
    Rebuild(true);
}

void TKelView::SetSort(const QVector<TSortKey>& keys)
{
  // All keys are checked before fSort is touched, so a throw leaves the old sort in force.
  for (const TSortKey& k : keys)
    if (!fTable || k.Column < 0 || k.Column >= fTable->ColumnCount())
      throw EKelError(QStringLiteral("Sort on an unknown column"));
  fSort = keys;
  fDirty = true;
  if (!fUpdateLock)
    Rebuild(true);
}

// Parses parts separated by commas or semicolons: "Name CI; -Age" sorts by Name ascending ignoring
// case, then by Age descending. The first word of a part is the column name, so a name with a
// space cannot be given here. ASC is accepted but changes nothing, so "-Age ASC" stays descending.
void TKelView::SetSort(const QString& sort)
{
  if (!fTable)
    throw EKelError(QStringLiteral("View has no table"));
  QVector<TSortKey> keys;
  const QStringList parts =
      QString(sort).replace(QLatin1Char(';'), QLatin1Char(',')).split(QLatin1Char(','), Qt::SkipEmptyParts);
  for (QString p : parts) {
    p = p.trimmed();
    TSortKey k{-1, false, false};
    if (p.startsWith(QLatin1Char('-'))) {
      k.Descending = true;
      p = p.mid(1).trimmed();
    }
    QStringList words = p.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
      continue;
    for (int i = 1; i < words.size(); ++i) {
      const QString w = words[i].toUpper();
      if (w == QLatin1String("DESC"))
        k.Descending = true;
      else if (w == QLatin1String("CI"))
        k.CaseInsensitive = true;
      else if (w != QLatin1String("ASC"))
        throw EKelError(QStringLiteral("Bad sort order '%1'").arg(sort));
    }
    k.Column = fTable->ColumnByName(words[0])->Index();
    keys.push_back(k);
  }
  SetSort(keys);
}

void TKelView::BeginUpdate() { ++fUpdateLock; }

// Calls nest, and just the outermost one rebuilds, if something changed meanwhile. A surplus call
// does nothing, as the counter is not taken below zero.
void TKelView::EndUpdate()
{
  if (fUpdateLock > 0 && --fUpdateLock == 0 && fDirty)
    Rebuild(true);
}

// Needed when the accept callback would answer differently although neither the table nor the
// view's settings changed.
void TKelView::Refresh()
{
  fDirty = true;
  if (!fUpdateLock)
    Rebuild(true);
}

static int CompareCells(const TKelCells& ra, const TKelCells& rb, int c, bool caseInsensitive);

// Derives the watched columns, collects the accepted rows, chooses the key layout, sorts and hands
// the result to fOrder. The watch lists built here decide in RowUpdated which changes matter, so a
// change of sort, criteria or callback must come through here.
void TKelView::Rebuild(bool notify)
{
  if (!fTable)
    return;
  fDirty = false;
  // Sent while fOrder still holds the old rows, so listeners can read the state that is about to
  // go.
  if (notify)
    Emit(TKelViewEvent{vekBeforeReset, -1, -1, kInvalidRowId});
  // A callback may read any column of the record, so no change can be ruled out as irrelevant.
  fWatchAll = bool(fAccept);
  fWatch.assign(size_t(fTable->ColumnCount()), 0);
  auto watch = [&](int c) {
    fWatch[size_t(c)] = 1;
    const TKelColumn* col = fTable->Column(c);
    // The value of a lookup field follows its source column, so a change there must count as well.
    if (col->IsLookupField())
      fWatch[size_t(col->LookupSource()->Index())] = 1;
  };
  for (const TCriterion& c : fCriteria)
    watch(c.Column);
  // Without an accept callback or a lookup field among the criteria, a row's
  // membership follows the criteria columns alone.
  fFilterWatch = fWatch;
  fFilterByColumns = !fAccept;
  for (const TCriterion& c : fCriteria)
    if (fTable->Column(c.Column)->IsLookupField())
      fFilterByColumns = false;
  fFilterCols.clear();
  for (size_t c = 0; c < fFilterWatch.size(); ++c)
    if (fFilterWatch[c])
      fFilterCols.push_back(int(c));
  // Sort columns are added after the filter's copy was taken: fFilterCols holds the criteria
  // columns, fWatchCols those and the sort columns.
  for (const TSortKey& k : fSort)
    watch(k.Column);
  fWatchCols.clear();
  for (size_t c = 0; c < fWatch.size(); ++c)
    if (fWatch[c])
      fWatchCols.push_back(int(c));
  // A change in one of these columns can move a row; the source of a lookup field is listed beside
  // it for that reason.
  fSortCols.clear();
  for (const TSortKey& k : fSort) {
    fSortCols.push_back(k.Column);
    const TKelColumn* col = fTable->Column(k.Column);
    if (col->IsLookupField())
      fSortCols.push_back(col->LookupSource()->Index());
  }
  // Collected in ascending row id, the order that also breaks ties. Without sort keys the list is
  // therefore already in final order.
  std::vector<quint32> ids;
  ids.reserve(size_t(fTable->RecordCount()));
  for (quint32 i = 0; i < fTable->RowIdLimit(); ++i)
    if (fTable->IsAlive(i) && Accepts(i))
      ids.push_back(i);
  // The leading sort columns of a list (indexes into fSort) whose keys fit in
  // a layout (lookup fields are read through another table and stay with the
  // row compare). A text field takes one word when every row's value fits in
  // it, else two.
  using TLayout = Internal::TKelKeyLayout;
  // Remembers the width found for each sort key, so the second layout does not read the rows
  // again.
  std::vector<int> textLen(size_t(fSort.size()), 0);
  const auto layoutOf = [&](const std::vector<int>& cols) {
    TLayout l;
    int words = 0;
    for (const int s : cols) {
      const TSortKey& k = fSort[s];
      const TKelColumn* col = fTable->Column(k.Column);
      // The layout must be an unbroken run of leading columns. Skipping one and going on would let
      // a later column decide before it, so the first lookup field or field without room ends it.
      if (l.Cols == l.kMaxCols || col->IsLookupField())
        break;
      const bool number = col->IsNumeric();
      int& len = textLen[size_t(s)];
      if (number) {
        len = 1;
      } else if (!len) {
        // With no rows to measure, two words are taken. Otherwise the scan ends at the first value
        // needing more than the 7 bytes one word has beside the rank byte.
        len = ids.empty() ? 2 : 1;
        for (size_t i = 0; i < ids.size() && len == 1; ++i)
          if (TextFieldBytes(KelCellValue(fTable->RowValues(ids[i]), k.Column), k.CaseInsensitive) > 7)
            len = 2;
      }
      if (words + len > l.kMaxWords)
        break;
      l.Column[l.Cols] = k.Column;
      l.Desc[l.Cols] = k.Descending;
      l.CaseInsensitive[l.Cols] = k.CaseInsensitive;
      l.Kind[l.Cols] = number ? TLayout::kNumber : TLayout::kText;
      l.Off[l.Cols] = static_cast<unsigned char>(words);
      l.Len[l.Cols] = static_cast<unsigned char>(len);
      words += len;
      ++l.Cols;
    }
    // True when each column of the given list got a field.
    l.Covers = l.Cols == int(cols.size());
    l.Words = words;
    l.Finish();
    return l;
  };
  // Stores the keys flat, row i starting at i * w, with one mask byte per row; the layout's
  // columns must therefore not outnumber the bits of that byte.
  const auto keysOf = [&](const TLayout& l, std::vector<quint64>& keys, std::vector<unsigned char>& masks) {
    const size_t w = size_t(l.Words);
    keys.assign(ids.size() * w, 0);
    masks.assign(ids.size(), 0);
    for (size_t i = 0; i < ids.size() && l.Cols; ++i) {
      Internal::TKelKey key;
      EncodeKey(l, fTable->RowValues(ids[i]), key);
      std::copy_n(key.W, w, keys.begin() + long(i * w));
      masks[i] = static_cast<unsigned char>(key.Inexact);
    }
  };
  std::vector<int> all(size_t(fSort.size()));
  for (size_t s = 0; s < all.size(); ++s)
    all[s] = int(s);
  const TLayout l = layoutOf(all);
  // Set before Assign, as RowInserted and RowUpdated later encode their keys by the layout read
  // back from fOrder.
  fOrder->SetLayout(l);
  std::vector<quint64> keys;
  std::vector<unsigned char> masks;
  keysOf(l, keys, masks);
  // A column holding one value in every row decides nothing: the rows are
  // ordered by the columns that differ, through key copies of their own (the
  // order keeps the whole order's), and kept as they are when already in order.
  std::vector<int> differ;
  if (ids.size() > 1) {
    // Comparing each row with the first is enough, because equality to the same row makes them
    // equal to each other. Lookup fields count as differing without a look.
    const TKelCells first = fTable->RowValues(ids[0]);
    for (const int s : all) {
      const TSortKey& k = fSort[s];
      bool same = !fTable->Column(k.Column)->IsLookupField();
      for (size_t i = 1; same && i < ids.size(); ++i)
        same = CompareCells(first, fTable->RowValues(ids[i]), k.Column, k.CaseInsensitive) == 0;
      if (!same)
        differ.push_back(s);
    }
  }
  const TLayout sl = differ == all ? l : layoutOf(differ);
  std::vector<quint64> sortKeys;
  std::vector<unsigned char> sortMasks;
  // sl, sk and sm serve the sort alone; l, keys and masks go to fOrder. They are the same data
  // when every column differs.
  if (differ != all)
    keysOf(sl, sortKeys, sortMasks);
  const std::vector<quint64>& sk = differ == all ? keys : sortKeys;
  const std::vector<unsigned char>& sm = differ == all ? masks : sortMasks;
  const size_t w = size_t(l.Words);
  const size_t sw = size_t(sl.Words);
  // With no sort keys, or none that differ, the ascending ids are the result. A leading lookup
  // field gives a layout without columns, yet the rows still need sorting by CompareRows.
  if (ids.size() > 1 && (sl.Cols || (!fSort.isEmpty() && !differ.empty()))) {
    // Sorted by the key copies, the rows read only on what they leave open.
    std::vector<quint32> pos(ids.size());
    // Positions are sorted instead of ids, so that ids, keys and masks can afterwards be
    // rearranged alike.
    for (size_t i = 0; i < pos.size(); ++i)
      pos[i] = quint32(i);
    const auto before = [&](quint32 a, quint32 b) {
      // 2 stands for undecided and sends the pair to CompareRows, as does a layout without
      // columns. On 0 the row id decides, so two different rows never tie.
      const int r = sl.Cols ? Internal::KelKeyCompare(sl, sk.data() + a * sw, sm[a], sk.data() + b * sw, sm[b]) : 2;
      if (r == 2)
        return CompareRows(ids[a], ids[b]) < 0;
      return r ? r < 0 : ids[a] < ids[b];
    };
    if (!std::is_sorted(pos.begin(), pos.end(), before)) {
      std::sort(pos.begin(), pos.end(), before);
      std::vector<quint32> sortedIds(ids.size());
      std::vector<quint64> sortedKeys(keys.size());
      std::vector<unsigned char> sortedMasks(ids.size());
      for (size_t i = 0; i < pos.size(); ++i) {
        sortedIds[i] = ids[pos[i]];
        std::copy_n(keys.begin() + long(pos[i] * w), w, sortedKeys.begin() + long(i * w));
        sortedMasks[i] = masks[pos[i]];
      }
      ids.swap(sortedIds);
      keys.swap(sortedKeys);
      masks.swap(sortedMasks);
    }
  }
  fOrder->Assign(ids, keys, masks);
  if (notify)
    Emit(TKelViewEvent{vekReset, -1, -1, kInvalidRowId});
}

// The criteria are tested first, and the callback sees just the rows that pass them. With neither,
// every row is accepted.
bool TKelView::Accepts(quint32 rowId) const
{
  for (const TCriterion& c : fCriteria) {
    // Lookup fields are read through their lookup; stored columns in place.
    bool any = false;
    if (fTable->fColumns[size_t(c.Column)]->fLookupSourceIndex >= 0) {
      const QVariant v = fTable->ReadValue(rowId, c.Column);
      for (const QVariant& x : c.Values)
        if (VarEqual(v, x)) {
          any = true;
          break;
        }
    } else {
      const TKelCells row = fTable->RowValues(rowId);
      for (const QVariant& x : c.Values)
        if (Internal::KelCellEqual(row, c.Column, x)) {
          any = true;
          break;
        }
    }
    if (!any)
      return false;
  }
  if (fAccept) {
    TKelRecord r;
    r.fTable = fTable;
    r.fRowId = rowId;
    return fAccept(r);
  }
  return true;
}

// KelCompare of two rows' cells of column c, the same-kind cases in place.
static int CompareCells(const TKelCells& ra, const TKelCells& rb, int c, bool caseInsensitive)
{
  // Integers are compared rather than subtracted, as a difference could overflow. Cells of
  // different kinds, remaining kinds and case-insensitive text go through variants to KelCompare.
  const unsigned char k = ra.Kind(c);
  if (k == rb.Kind(c)) {
    switch (k) {
    case Internal::kcDouble:
      return KelCompareDoubles(ra.Get<double>(c), rb.Get<double>(c));
    case Internal::kcInt: {
      const int x = ra.Get<int>(c), y = rb.Get<int>(c);
      return x < y ? -1 : (x > y ? 1 : 0);
    }
    case Internal::kcLongLong: {
      const qint64 x = ra.Get<qint64>(c), y = rb.Get<qint64>(c);
      return x < y ? -1 : (x > y ? 1 : 0);
    }
    case Internal::kcString:
      if (!caseInsensitive)
        return Internal::KelCompareUnits(ra.Str(c), rb.Str(c));
      break;
    default:
      break;
    }
  }
  return KelCompare(KelCellValue(ra, c), KelCellValue(rb, c), caseInsensitive);
}

// The full order that key copies abbreviate. The row id breaks ties upwards even under descending
// keys, so the answer is 0 just for a row and itself and each row has one definite position.
int TKelView::CompareRows(quint32 a, quint32 b) const
{
  const TKelCells ra = fTable->RowValues(a);
  const TKelCells rb = fTable->RowValues(b);
  for (const TSortKey& k : fSort) {
    const TKelColumn* col = fTable->Column(k.Column);
    int c;
    if (col->IsLookupField())
      c = VarCompareText(fTable->ReadValue(a, k.Column), fTable->ReadValue(b, k.Column), k.CaseInsensitive);
    else
      c = CompareCells(ra, rb, k.Column, k.CaseInsensitive);
    if (c)
      return k.Descending ? -c : c;
  }
  return a < b ? -1 : (a > b ? 1 : 0);
}

int TKelView::CompareOldToRow(const QVariant* oldValues, quint32 oldId, quint32 b) const
{
  // Kept for callers that position by values before a change.
  const TKelCells rb = fTable->RowValues(b);
  // oldValues is indexed by table column, not by position in the sort.
  for (const TSortKey& k : fSort) {
    const int c0 = VarCompareText(oldValues[k.Column], KelCellValue(rb, k.Column), k.CaseInsensitive);
    if (c0)
      return k.Descending ? -c0 : c0;
  }
  return oldId < b ? -1 : (oldId > b ? 1 : 0);
}

// Lets RowUpdated skip the search for an index nobody would receive.
bool TKelView::HasListeners() const
{
  for (const TKelViewLink* l : fLinks)
    if (l && l->fCall != vcOff)
      return true;
  return false;
}

void TKelView::RowInserted(quint32 rowId)
{
  if (!Accepts(rowId))
    return;
  Internal::TKelKey key;
  // The key is read from the table, so the row's values must already be stored. CompareRows is
  // passed along for what the key leaves open.
  EncodeKey(fOrder->Layout(), fTable->RowValues(rowId), key);
  const int idx = fOrder->InsertKeyed(rowId, key, [this](quint32 a, quint32 b) { return CompareRows(a, b); });
  Emit(TKelViewEvent{vekRowInserted, idx, -1, rowId});
}

// Runs after the table holds the new values: was comes from the order, now from the filter, and
// the pair selects insert, remove, move or plain change. changed has one flag per table column.
void TKelView::RowUpdated(quint32 rowId, const QVariant* oldValues, const unsigned char* changed)
{
  const bool was = fOrder->Contains(rowId);
  bool relevant = fWatchAll;
  if (!relevant)
    for (const int c : fWatchCols)
      if (changed[c]) {
        relevant = true;
        break;
      }
  if (!relevant) {
    if (was && HasListeners()) {
      const int idx = fOrder->IndexOf(rowId);
      Emit(TKelViewEvent{vekRowChanged, idx, idx, rowId});
    }
    return;
  }
  // Membership is tested again just when a criteria column changed, unless a callback or lookup
  // field makes it depend on more.
  bool now = was;
  if (fFilterByColumns) {
    for (const int c : fFilterCols)
      if (changed[c]) {
        now = Accepts(rowId);
        break;
      }
  } else {
    now = Accepts(rowId);
  }
  if (!was && !now)
    return;
  if (was && !now) {
    // Removal goes by row id, since the table no longer has the values the row was sorted by.
    const int idx = fOrder->Remove(rowId);
    Emit(TKelViewEvent{vekRowRemoved, idx, idx, rowId});
    return;
  }
  auto full = [this](quint32 a, quint32 b) { return CompareRows(a, b); };
  Internal::TKelKey key;
  if (!was) {
    EncodeKey(fOrder->Layout(), fTable->RowValues(rowId), key);
    const int idx = fOrder->InsertKeyed(rowId, key, full);
    Emit(TKelViewEvent{vekRowInserted, idx, -1, rowId});
    return;
  }
  bool sortChanged = false;
  for (const int c : fSortCols)
    if (changed[c]) {
      sortChanged = true;
      break;
    }
  Q_UNUSED(oldValues);
  if (sortChanged) {
    // Stays put when still between its neighbours; its key copy is renewed.
    const TKelCells row = fTable->RowValues(rowId);
    const auto [oi, ni] = fOrder->Reposition(
        rowId,
        [&](Internal::TKelKey& k, const quint64* oldWords, unsigned oldMask) {
          EncodeChanged(fOrder->Layout(), row, changed, oldWords, oldMask, k);
        },
        full);
    // The new index comes first, then the old one; they are equal when the row stayed put.
    Emit(TKelViewEvent{vekRowChanged, ni, oi, rowId});
    return;
  }
  const int idx = fOrder->IndexOf(rowId);
  Emit(TKelViewEvent{vekRowChanged, idx, idx, rowId});
}

void TKelView::PrefetchRow(quint32 rowId) const { fOrder->PrefetchWhereAndChunk(rowId); }

void TKelView::RowRemoved(quint32 rowId)
{
  const int idx = fOrder->Remove(rowId);
  // A negative index means the row was not in this view, so there is nothing to report.
  if (idx >= 0)
    Emit(TKelViewEvent{vekRowRemoved, idx, idx, rowId});
}

void TKelView::TableEmptied()
{
  Emit(TKelViewEvent{vekBeforeReset, -1, -1, kInvalidRowId});
  fOrder->Clear();
  Emit(TKelViewEvent{vekReset, -1, -1, kInvalidRowId});
}

// With fTable cleared, the view's destructor will not unregister from the table. Queued events are
// dropped, as their row ids belong to it.
void TKelView::TableGone()
{
  fOrder->Clear();
  fTable = nullptr;
  fQueued.clear();
  QPointer<TKelView> self(this);
  const TKelViewEvent e{vekState, -1, -1, kInvalidRowId};
  for (size_t i = 0; i < fLinks.size() && self; ++i)
    if (fLinks[i] && fLinks[i]->fCall != vcOff)
      fLinks[i]->HandleEvent(this, e);
}

// Callers change fOrder first, except for vekBeforeReset, so a queued row event carries the
// indexes of its own moment, which may not match the order when it is replayed.
void TKelView::Emit(const TKelViewEvent& e)
{
  if (fLinks.empty())
    return;
  TKelStore* store = fTable ? fTable->Store() : nullptr;
  if (store && store->IsFrozen()) {
    // The store is told about this view once per freeze, at its first event.
    if (!fQueuedAny) {
      fQueuedAny = true;
      store->NoteFrozenView(this);
    }
    // Not queued, because Unfreeze produces its own pair of reset events.
    if (e.Kind == vekBeforeReset)
      return;
    // A reset makes single row events pointless, and so does a queue at its limit. The flag stays
    // set until Unfreeze, so later events are dropped too.
    if (e.Kind == vekReset || fQueueOverflow || int(fQueued.size()) >= kFreezeReplayLimit) {
      fQueueOverflow = true;
      fQueued.clear();
      return;
    }
    fQueued.push_back(e);
    return;
  }
  TEmitGuard guard(this);
  ++fEmitDepth;
  // Goes by index and rereads the size, since a handler may add a link and make the vector
  // reallocate, which would invalidate iterators. A link added meanwhile receives this event too.
  for (size_t i = 0; i < fLinks.size(); ++i) {
    TKelViewLink* l = fLinks[i];
    if (l && l->fCall != vcOff) {
      l->HandleEvent(this, e);
      // The handler destroyed the view, so not even fEmitDepth may be touched any more.
      if (!guard.Alive)
        return;
    }
  }
  // Null entries are erased by the outermost call alone; doing it in a nested one would shift
  // entries under the outer loop's index.
  if (--fEmitDepth == 0 && fLinksDirty) {
    fLinks.erase(std::remove(fLinks.begin(), fLinks.end(), nullptr), fLinks.end());
    fLinksDirty = false;
  }
}

void TKelView::Unfreeze()
{
  if (!fQueuedAny)
    return;
  // Flags and queue are emptied before anything is sent, so events arising in a handler during a
  // new freeze start a fresh queue.
  fQueuedAny = false;
  std::vector<TKelViewEvent> q;
  q.swap(fQueued);
  const bool overflow = fQueueOverflow;
  fQueueOverflow = false;
  // Handlers may delete the view; the pointer then turns null and is checked before members are
  // used again.
  QPointer<TKelView> self(this);
  if (overflow) {
    Emit(TKelViewEvent{vekBeforeReset, -1, -1, kInvalidRowId});
    if (self)
      Emit(TKelViewEvent{vekReset, -1, -1, kInvalidRowId});
    return;
  }
  if (q.empty())
    return;
  fInBatch = true;
  Emit(TKelViewEvent{vekBatchBegin, -1, -1, kInvalidRowId});
  for (const TKelViewEvent& e : q) {
    if (!self)
      return;
    Emit(e);
  }
  if (!self)
    return;
  fInBatch = false;
  Emit(TKelViewEvent{vekBatchEnd, -1, -1, kInvalidRowId});
}

void TKelView::AddLink(TKelViewLink* l) { fLinks.push_back(l); }

void TKelView::RemoveLink(TKelViewLink* l)
{
  // The slot is just set to null, which keeps the indexes of a running Emit valid; that Emit
  // removes it at its end.
  for (auto& x : fLinks)
    if (x == l)
      x = nullptr;
  if (fEmitDepth == 0)
    fLinks.erase(std::remove(fLinks.begin(), fLinks.end(), nullptr), fLinks.end());
  else
    fLinksDirty = true;
}

int TKelView::Count() const { return fOrder->Count(); }

// Answers kInvalidRowId for an index out of range, where Record throws instead.
quint32 TKelView::Row(int index) const
{
  if (index < 0 || index >= fOrder->Count())
    return kInvalidRowId;
  return fOrder->At(index);
}

TKelRecord TKelView::Record(int index) const
{
  const quint32 id = Row(index);
  if (id == kInvalidRowId || !fTable)
    throw EKelError(QStringLiteral("View index %1 out of range").arg(index));
  return fTable->Record(id);
}

int TKelView::IndexOf(quint32 rowId) const { return fOrder->IndexOf(rowId); }

bool TKelView::Contains(quint32 rowId) const { return fOrder->Contains(rowId); }

// Two texts are compared as strings under the options' case rule, other pairs by VarEqual. A
// partial key applies to the last column alone: "Smith", "Jo" matches "Smith", "John" but not
// "Smithson", "John". cols and values need at least n entries.
int TKelView::MatchKey(quint32 rowId, const QVector<int>& cols, const QVariantList& values, unsigned options,
                       int n) const
{
  const Qt::CaseSensitivity cs = (options & loCaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
  for (int i = 0; i < n; ++i) {
    const QVariant rv = fTable->ReadValue(rowId, cols[i]);
    const QVariant& kv = values[i];
    if (BothText(rv, kv)) {
      const QString a = VarToStr(rv), b = VarToStr(kv);
      const bool ok = ((options & loPartialKey) && i == n - 1) ? a.startsWith(b, cs) : a.compare(b, cs) == 0;
      if (!ok)
        return false;
    } else if (!VarEqual(rv, kv)) {
      return false;
    }
  }
  return true;
}

int TKelView::LocateScan(const QVector<int>& cols, const QVariantList& values, unsigned options) const
{
  const int n = int(cols.size());
  int found = -1, i = 0;
  const bool last = options & loLast;
  bool stop = false;
  // ForEach is not left early; once stop is set, the remaining calls return at once. With loLast
  // the scan goes on, so found ends at the last match.
  fOrder->ForEach([&](quint32 id) {
    if (stop)
      return;
    if (MatchKey(id, cols, values, options, n)) {
      found = i;
      if (!last)
        stop = true;
    }
    ++i;
  });
  return found;
}

int TKelView::Locate(const QVector<int>& columns, const QVariantList& values, unsigned options) const
{
  const int n = int(columns.size());
  // Too few values find nothing; surplus ones are ignored.
  if (!fTable || n == 0 || values.size() < n)
    return -1;
  for (int c : columns)
    if (c < 0 || c >= fTable->ColumnCount())
      throw EKelError(QStringLiteral("Locate on an unknown column"));
  QVariantList key;
  for (int i = 0; i < n; ++i)
    key << Normalized(values[i]);
  const bool ci = options & loCaseInsensitive;
  const bool partial = options & loPartialKey;
  // A binary search needs the key columns to lead the order, and the order's
  // text equivalence to be no finer than the one asked for.
  bool binary = n <= fSort.size();
  // In a case-sensitive order "ADAMS", "Bob", "adams", a search ignoring case has matches that are
  // not adjacent, so it must scan. The reverse works: a case-insensitive order keeps the
  // candidates together and MatchKey picks among them.
  for (int i = 0; binary && i < n; ++i)
    binary = fSort[i].Column == columns[i] && (fSort[i].CaseInsensitive || !ci);
  if (!binary)
    return LocateScan(columns, key, options);

  // Answers how a row lies relative to the key in the view's own direction, hence the sign change
  // for descending columns, as in CompareRows.
  auto cmpKey = [&](quint32 id) {
    for (int i = 0; i < n; ++i) {
      const TSortKey& k = fSort[i];
      QVariant rv = fTable->ReadValue(id, k.Column);
      const QVariant& kv = key[i];
      // Cutting the row's text to the key's length makes all continuations equal to it: for the
      // key "John", "Johnson" is compared as "John" and falls into the range.
      if (partial && i == n - 1 && BothText(rv, kv))
        rv = VarToStr(rv).left(VarToStr(kv).size());
      const int c = VarCompareText(rv, kv, k.CaseInsensitive);
      if (c)
        return k.Descending ? -c : c;
    }
    return 0;
  };
  const int lo = fOrder->LowerBound(cmpKey);
  const int hi = fOrder->UpperBound(cmpKey);
  // Rows from lo up to but not including hi are equal to the key under the sort, which may be
  // looser than the options, so each is still checked by MatchKey. The search runs from the end
  // that meets the wanted match first.
  if (options & loLast) {
    for (int i = hi - 1; i >= lo; --i)
      if (MatchKey(fOrder->At(i), columns, key, options, n))
        return i;
  } else {
    for (int i = lo; i < hi; ++i)
      if (MatchKey(fOrder->At(i), columns, key, options, n))
        return i;
  }
  return -1;
}

int TKelView::Locate(const QString& columns, const QVariantList& values, unsigned options) const
{
  if (!fTable)
    return -1;
  return Locate(fTable->ColumnIndexes(columns), values, options);
}

// ---------------------------------------------------------------- link

TKelViewLink::TKelViewLink(TEventFunc f, int call) : fFunc(std::move(f)), fCall(call) {}

// fView is null if the view went first, as its destructor clears it; otherwise the view must drop
// its pointer to this link.
TKelViewLink::~TKelViewLink()
{
  if (fView)
    fView->RemoveLink(this);
}

void TKelViewLink::SetView(TKelView* view)
{
  // Setting the same view again keeps the link's place in the order of delivery.
  if (fView == view)
    return;
  if (fView)
    fView->RemoveLink(this);
  fView = view;
  if (view)
    view->AddLink(this);
}

void TKelViewLink::HandleEvent(TKelView* view, const TKelViewEvent& e)
{
  // A link without a function receives events and ignores them.
  if (fFunc)
    fFunc(view, e);
}
