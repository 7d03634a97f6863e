/*
 * Keeps a price-sorted index of the quotes shown in a grid and prices a requested quantity against
 * it. A row change starts a zero-delay timer, whose timeout runs MakeQuotes: it reads the view,
 * rebuilds the index, finds the best bid and offer, and then hands the index to ReadyQuotes before
 * emitting QuotesReady. WalkQuotes relies on the accumulation order that BuildQuoteIndex sets up.
 * Numeric columns also get computed buy and sell copies, recognised later by their name's last
 * letter for captions and best-quote marks. SetupGrid ties these together and can run again on
 * another table.
 */
#include "krQuotesBrowse.h"
#include "krQorConsts.h"

#include "krMarketTables.h"
#include "krTranslator.h"

#include <QTableView>

#include <algorithm>

// Returns the levels in ascending price; equal prices keep their incoming order. Bids of 10 at 99
// and 5 at 100 with offers of 3 at 101 and 7 at 102 give running volumes 15, 5, 3 and 10. Negative
// volumes count as zero, and levels without a row keep a volume of zero.
TQuoteIndices BuildQuoteIndex(std::vector<TQuoteLevel> levels)
{
  std::stable_sort(levels.begin(), levels.end(),
                   [](const TQuoteLevel& a, const TQuoteLevel& b) { return a.Price < b.Price; });
  TQuoteIndices index(levels.size());
  for (size_t i = 0; i < levels.size(); ++i)
    index[i] = {levels[i].Direction, levels[i].Price, levels[i].Row, 0};
  // Offers accumulate upward from the lowest price, bids downward from the highest.
  qint64 sum = 0;
  for (size_t i = 0; i < levels.size(); ++i)
    if (levels[i].Direction == 'S' && levels[i].Row >= 0)
      index[i].CumVolume = sum += std::max<qint64>(levels[i].Volume, 0);
  sum = 0;
  // The test runs before the decrement, so the unsigned counter visits the last index down to 0
  // and an empty list is skipped.
  for (size_t i = levels.size(); i-- > 0;)
    if (levels[i].Direction == 'B' && levels[i].Row >= 0)
      index[i].CumVolume = sum += std::max<qint64>(levels[i].Volume, 0);
  return index;
}

// Against offers of 3 at 101 and 7 at 102, a request for 5 takes 3 and then 2: Price 102, Quantity
// 10, Average 507 / 5 = 101.4. A request for 20 runs out of quotes and averages over the 10 there
// are. The result stays as constructed when nothing is requested or no level has volume.
TQuoteWalk WalkQuotes(const TQuoteIndices& quotes, char direction, qint64 requested, bool allOrNone)
{
  TQuoteWalk w;
  if (requested <= 0)
    return w;
  double sum = 0;
  qint64 previous = 0, lastLevel = 0, remaining = requested;
  const int n = int(quotes.size());
  for (int k = 0; k < n; ++k) {
    // Offers are read from the lowest price up and bids from the highest down, the same way their
    // volumes were summed.
    const TQuoteIndex& q = quotes[size_t(direction == 'S' ? k : n - 1 - k)];
    if (q.Direction != direction || q.Row < 0)
      continue;
    const qint64 level = q.CumVolume - previous;
    // Moves on even when the level is skipped below; otherwise the next difference would include
    // the skipped volume.
    previous = q.CumVolume;
    // A level without volume prices nothing: taking it would average over no lots.
    if (level <= 0 || (allOrNone && level <= lastLevel))
      continue;
    lastLevel = level;
    w.Price = q.Price;
    sum += double(std::min(level, remaining)) * q.Price;
    remaining -= level;
    w.Quantity = allOrNone ? level : q.CumVolume;
    w.Average = sum / double(std::min(requested, requested - remaining));
    w.Valid = true;
    if (remaining <= 0)
      break;
    // With allOrNone one level must fill the request alone, so a level that is too small is undone
    // and the next starts afresh. For 5 lots against 3 at 101 and 7 at 102 the result is 102 with
    // Quantity 7. If no level is large enough, the largest one seen remains as the result.
    if (allOrNone) {
      sum = 0;
      remaining += level;
    }
  }
  return w;
}

// ---- TfrBrowseQuotes

namespace {

// The side letter of a BUYSELL value, read without making a text (every row
// write and every index rebuild asks it).
char SideOf(const QVariant& v)
{
  // Empty text gives 0, which matches neither side.
  switch (v.typeId()) {
  case QMetaType::QString: {
    const QString* s = static_cast<const QString*>(v.constData());
    return s->isEmpty() ? char(0) : s->at(0).toLatin1();
  }
  case QMetaType::QChar:
    return static_cast<const QChar*>(v.constData())->toLatin1();
  case QMetaType::Char:
    return *static_cast<const char*>(v.constData());
  default: {
    const QString s = VarToStr(v);
    return s.isEmpty() ? char(0) : s.at(0).toLatin1();
  }
  }
}

// PRICEB counts as a side column only if it is computed and PRICE exists as a column that is not,
// so a stored column that merely ends in B or S is not mistaken for one.
bool IsSideColumn(const TKelTable* table, const TKelColumn* c)
{
  const QString& n = c->Name();
  if (n.size() < 2 || !(n.endsWith(QLatin1Char('B')) || n.endsWith(QLatin1Char('S'))) || !c->IsComputed())
    return false;
  const TKelColumn* source = table->FindColumn(n.left(n.size() - 1));
  return source && !source->IsComputed();
}

// Enlarges the best quotes' cells when the book marks them.
class TQuotesDelegate : public TKelGridDelegate
{
public:
  TQuotesDelegate(TfrBrowseQuotes* book, QObject* parent) : TKelGridDelegate(parent), fBook(book) {}

protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
  {
    TKelGridDelegate::initStyleOption(option, index);
    if (fBook && fBook->IsBestQuoteCell(index.row(), index.column())) {
      option->font.setBold(true);
      // Qt reports a point size of -1 for a font sized in pixels, so that kind is enlarged by
      // pixel size.
      if (option->font.pointSizeF() > 0)
        option->font.setPointSizeF(option->font.pointSizeF() + 1);
      else
        option->font.setPixelSize(option->font.pixelSize() + 1);
    }
  }

private:
  // Turns null when the book is destroyed, and the cells are then drawn without marks.
  QPointer<TfrBrowseQuotes> fBook;
};

}  // namespace

// QUANTITY, for example, gets QUANTITYB and QUANTITYS, each holding the value on rows of its own
// side and an empty value on the others. Names that already exist are skipped, so a second call
// adds nothing.
void TfrBrowseQuotes::AddSideColumns(TKelTable* table)
{
  if (!table || !table->FindColumn(kBuySell))
    return;
  const int cSide = table->ColumnIndex(kBuySell);
  bool added = false;
  // Counted before the loop, so the columns added here are not visited themselves.
  const int n = table->ColumnCount();
  for (int i = 0; i < n; ++i) {
    const TKelColumn* source = table->Column(i);
    if (!source->IsNumeric() || source->IsComputed() || source->IsLookupField())
      continue;
    for (const char side : {'B', 'S'}) {
      const QString name = source->Name() + QLatin1Char(side);
      if (table->FindColumn(name))
        continue;
      // The key flag is removed so that the copy does not become part of the table's key.
      TKelColumn* c = table->AddColumn(
          TKelColumnDef(name, source->DataType(), source->Length(), QString(), source->Flags() & ~cfKey));
      const int from = source->Index();
      c->SetOnCalc([cSide, from, side](const TKelRecord& r) {
        return SideOf(r.Value(cSide)) == side ? r.Value(from) : QVariant();
      });
      c->SetFormatter(source->Formatter());
      added = true;
    }
  }
  // Rows already in the table get values for the new columns here.
  if (added)
    table->RecalculateRows();
}

QStringList TfrBrowseQuotes::SideColumns(const TKelTable* table, char side)
{
  QStringList out;
  for (int i = 0; table && i < table->ColumnCount(); ++i) {
    const TKelColumn* c = table->Column(i);
    if (c->Name().endsWith(QLatin1Char(side)) && IsSideColumn(table, c))
      out << c->Name();
  }
  return out;
}

// Gives PRICE for PRICEB, and an empty string without a table or for a column that is not a side
// column.
QString TfrBrowseQuotes::SourceOfSideColumn(const TKelTable* table, const QString& column)
{
  const TKelColumn* c = table ? table->FindColumn(column) : nullptr;
  return c && IsSideColumn(table, c) ? c->Name().left(c->Name().size() - 1) : QString();
}

void TfrBrowseQuotes::SetShortFormats(const QString& buyFormat, const QString& sellFormat)
{
  fBuyFormat = buyFormat;
  fSellFormat = sellFormat;
  RefreshSideCaptions();
}

void TfrBrowseQuotes::RefreshSideCaptions()
{
  TKelGridModel* model = Model();
  TKelTable* t = Table();
  if (!model || !t)
    return;
  bool changed = false;
  for (int i = 0; i < model->GridColumnCount(); ++i) {
    TKelGridColumn& gc = model->GridColumn(i);
    const QString source = SourceOfSideColumn(t, gc.FieldName);
    if (source.isEmpty())
      continue;
    const TKelColumn* src = t->FindColumn(source);
    // A caption equal to the column's name is passed as empty, as if the column had none.
    const QString header =
        Translator().ColumnCaption(Source(), src->Name(), src->Caption() == src->Name() ? QString() : src->Caption());
    // A copy, because replace changes the string in place and the stored format must keep its %s
    // for the next column. The format "%s buy" with the header Price gives "Price buy".
    QString format = gc.FieldName.endsWith(QLatin1Char('B')) ? fBuyFormat : fSellFormat;
    gc.Caption = format.replace(QLatin1String("%s"), header);
    changed = true;
  }
  // One signal covers all the columns instead of one for each caption.
  if (changed)
    emit model->headerDataChanged(Qt::Horizontal, 0, model->GridColumnCount() - 1);
}

void TfrBrowseQuotes::SetMarkBestQuotes(bool on)
{
  if (fMarkBest == on)
    return;
  fMarkBest = on;
  // The delegate asks for the marks while painting, so a repaint is enough to show or remove them.
  if (Grid())
    Grid()->viewport()->update();
}

bool TfrBrowseQuotes::IsBestQuoteCell(int line, int gridColumn) const
{
  TKelGridModel* model = Model();
  if (!fMarkBest || !model || line < 0 || gridColumn < 0 || gridColumn >= model->GridColumnCount())
    return false;
  const quint32 id = model->RowIdAt(line);
  if (id == kInvalidRowId || (id != fBestBidId && id != fBestOfferId))
    return false;
  // A side column is traced back to its source, so PRICEB is marked just like PRICE.
  QString field = model->GridColumn(gridColumn).FieldName.toUpper();
  const QString source = SourceOfSideColumn(Table(), field);
  if (!source.isEmpty())
    field = source.toUpper();
  return field == QLatin1String("PRICE") || field == QLatin1String("QUANTITY");
}

TfrBrowseQuotes::TfrBrowseQuotes(QWidget* parent) : TfrBaseBrowse(parent)
{
  fQuotesTimer.setSingleShot(true);
  // With a zero interval the timeout waits for the event loop, so a burst of row changes leads to
  // one rebuild.
  fQuotesTimer.setInterval(0);
  connect(&fQuotesTimer, &QTimer::timeout, this, &TfrBrowseQuotes::MakeQuotes);
}

// The observer's callback captures this, so it must be removed before the object goes.
TfrBrowseQuotes::~TfrBrowseQuotes() { Unobserve(); }

void TfrBrowseQuotes::Unobserve()
{
  if (fObserved && fObserver)
    fObserved->RemoveRowObserver(fObserver);
  fObserver = 0;
  fObserved = nullptr;
}

QString TfrBrowseQuotes::SecBoard() const
{
  return const_cast<TfrBrowseQuotes*>(this)->Params()->AsString(QStringLiteral("SECBOARD"));
}

QString TfrBrowseQuotes::SecCode() const
{
  return const_cast<TfrBrowseQuotes*>(this)->Params()->AsString(QStringLiteral("SECCODE"));
}

TKelRecord TfrBrowseQuotes::FindSecurity(bool force)
{
  // Only a valid row is reused; while none has been found, each rebuild searches again.
  if (fSecuritySearched && !force && fSecurity.IsValid())
    return fSecurity;
  fSecuritySearched = true;
  fSecurity = TKelRecord();
  TKelTable* secs = Table() && Table()->Store() ? Table()->Store()->FindTable(QStringLiteral("SECURITIES")) : nullptr;
  if (secs) {
    TSecuritiesTable helper(nullptr, secs);
    helper.Initialize();
    fSecurity = helper.Find(SecBoard(), SecCode());
  }
  return fSecurity;
}

QString TfrBrowseQuotes::GetSortEncoder() const { return QStringLiteral("PRICE DESC,BUYSELL"); }

void TfrBrowseQuotes::SetupGrid()
{
  // Works on the remembered fObserved, so the observer leaves the earlier table even if Table()
  // already returns another.
  Unobserve();
  // Opened again on another store (a reconnect, a user change), the old store's row is gone with its table.
  fSecurity = TKelRecord();
  fSecuritySearched = false;
  // Done ahead of the base setup, so the side columns already exist when it runs.
  AddSideColumns(Table());
  TfrBaseBrowse::SetupGrid();
  if (!Table() || !View())
    return;
  // Setup may run repeatedly; a delegate already in place is kept.
  if (!dynamic_cast<TQuotesDelegate*>(Grid()->itemDelegate()))
    Grid()->setItemDelegate(new TQuotesDelegate(this, Grid()));
  RefreshSideCaptions();
  if (Table()->FindColumn(QStringLiteral("PRICE")))
    View()->SetSort(GetSortEncoder());
  fObserved = Table();
  fObserver = Table()->AddRowObserver([this](TKelTable&, TKelRecord&, int, int, unsigned) { ScheduleQuotes(); });
  MakeQuotes();
}

void TfrBrowseQuotes::ScheduleQuotes()
{
  if (!fQuotesTimer.isActive())
    fQuotesTimer.start();
}

void TfrBrowseQuotes::MakeQuotes()
{
  // This rebuild also covers a pending one, so a direct call does not lead to a second run.
  fQuotesTimer.stop();
  FindSecurity(false);
  std::vector<TQuoteLevel> levels;
  TKelView* view = View();
  TKelTable* t = Table();
  const int cDir = t ? t->ColumnIndex(QStringLiteral("BUYSELL")) : -1;
  const int cPrice = t ? t->ColumnIndex(QStringLiteral("PRICE")) : -1;
  const int cQty = t ? t->ColumnIndex(QStringLiteral("QUANTITY")) : -1;
  // If a needed column is missing, the index comes out empty, but the best quotes are still
  // cleared and QuotesReady is still emitted.
  if (view && cDir >= 0 && cPrice >= 0 && cQty >= 0) {
    levels.reserve(size_t(view->Count()));
    for (int i = 0; i < view->Count(); ++i) {
      const TKelRecord r = view->Record(i);
      levels.push_back({SideOf(r.Value(cDir)), r.Value(cPrice).toDouble(), r.Value(cQty).toLongLong(), i});
    }
  }
  fQuotes = BuildQuoteIndex(std::move(levels));
  fBestBid = fBestOffer = -1;
  // Prices ascend, so the first offer from the front is the best one and the first bid from the
  // back is the best bid: with bids at 99 and 100 and offers at 101 and 102, these are 101 and
  // 100.
  for (const TQuoteIndex& q : fQuotes)
    if (q.Direction == 'S' && q.Row >= 0 && fBestOffer < 0)
      fBestOffer = q.Row;
  for (auto it = fQuotes.rbegin(); it != fQuotes.rend(); ++it)
    if (it->Direction == 'B' && it->Row >= 0) {
      fBestBid = it->Row;
      break;
    }
  // The marks follow their rows by id until the next rebuild.
  const quint32 bidId = view && fBestBid >= 0 ? view->Record(fBestBid).RowId() : kInvalidRowId;
  const quint32 offerId = view && fBestOffer >= 0 ? view->Record(fBestOffer).RowId() : kInvalidRowId;
  // Repaints only when a mark moved to another row; must run before the new ids are stored.
  if (fMarkBest && Grid() && (bidId != fBestBidId || offerId != fBestOfferId))
    Grid()->viewport()->update();
  fBestBidId = bidId;
  fBestOfferId = offerId;
  ++fBuilt;
  // Runs before the signal, so whatever it prepares is ready for the signal's receivers.
  ReadyQuotes(fQuotes);
  emit QuotesReady();
}

void TfrBrowseQuotes::ReadyQuotes(const TQuoteIndices&) {}
