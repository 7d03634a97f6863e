/*
 * Fills a combo box with one item per row of a view, each carrying the row's id, and turns the
 * current item back into a key value. Changes of source, of fields or of the view's rows all end
 * in UpdateList, which rebuilds the items and looks the old or the awaited key up again. Choices,
 * typing, program calls and rebuilds then pass through Emit, which compares KeyValue with the key
 * last told and signals only a difference. The size hints are computed here too, from text widths
 * shared between combos.
 */
#include "qwLookup.h"

#include "qwVariant.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHash>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleOptionComboBox>

#include <cmath>

namespace {

constexpr qsizetype kKeptTextWidths = 1 << 16;

// The widths the combo gives the items' texts in one font, kept for every lookup; dropped whole when full.
QHash<QString, int>& TextWidths(const QFont& font)
{
  static QHash<QString, QHash<QString, int>> kept;
  QHash<QString, int>& widths = kept[font.key()];
  // The limit is per font and tested only here, before a measurement starts, so one long list can
  // still grow past 65536 entries.
  if (widths.size() >= kKeptTextWidths)
    widths.clear();
  return widths;
}

int TextWidth(QHash<QString, int>& widths, const QFontMetrics& fm, const QString& text)
{
  if (const auto it = widths.constFind(text); it != widths.constEnd())
    return *it;
  const int width = fm.boundingRect(text).width();
  widths.insert(text, width);
  return width;
}

}  // namespace

TKelLookupCombo::TKelLookupCombo(QWidget* parent) : QComboBox(parent)
{
  setEditable(false);
  setInsertPolicy(QComboBox::NoInsert);
  // The rows of a batch (a load, a store's unlock) rebuild the list once, at its end: once a row, a load of n rows
  // would rebuild it n times.
  fLink.SetOnEvent([this](TKelView* view, const TKelViewEvent& e) {
    if (e.Kind == vekBatchBegin || (view && view->InBatch()))
      return;
    UpdateList();
  });
  // Typing mode needs ShowKey before Emit: the combo has just put the item's whole text into the
  // edit, and KeyValue would take it for a typed key.
  connect(this, qOverload<int>(&QComboBox::activated), this, [this](int) {
    fPending = QVariant();
    ShowKey();
    Emit();
  });
}

void TKelLookupCombo::SetTypingAllowed(bool allowed)
{
  if (fTyping == allowed)
    return;
  // Read before the switch, because setEditable creates or removes the edit that KeyValue depends
  // on; SetKeyValue below then shows the key in the new mode.
  const QVariant key = KeyValue();
  fTyping = allowed;
  setEditable(allowed);
  if (allowed) {
    // The combo's default completer would complete to whole item texts, not keys. It can only be
    // removed once the edit exists.
    setCompleter(nullptr);
    // The combo writes the item's whole text into the edit on every change of row: the key goes there instead.
    connect(this, &QComboBox::currentIndexChanged, this, [this] { ShowKey(); });
    // textEdited comes from the user's typing alone, so the setText in ShowKey does not return
    // here.
    connect(lineEdit(), &QLineEdit::textEdited, this, [this] {
      fPending = QVariant();
      Emit();
    });
  }
  SetKeyValue(key);
}

void TKelLookupCombo::ShowKey()
{
  if (!fTyping || !lineEdit())
    return;
  const TKelRecord r = CurrentRecord();
  if (r.IsValid() && fKeyColumn >= 0)
    lineEdit()->setText(r.AsString(fKeyColumn));
}

TKelLookupCombo::~TKelLookupCombo() { fLink.Unlink(); }

void TKelLookupCombo::SetListSource(TKelView* view, bool owned)
{
  // Unlinked before the old owned view may be freed. fPending is left alone, so a key still
  // awaited can be found in the new source.
  fLink.Unlink();
  if (fOwned && fOwned.get() != view)
    fOwned.reset();
  fView = view;
  if (owned && view)
    fOwned.reset(view);
  fLink.SetView(view);
  fKeyColumn = -1;
  fListColumns.clear();
  if (view && view->Table()) {
    TKelTable* t = view->Table();
    fKeyColumn = t->ColumnIndex(fKeyField);
    for (const QString& f : fListFields.split(QRegularExpression(QStringLiteral("[;,]")), Qt::SkipEmptyParts))
      if (int c = t->ColumnIndex(f.trimmed()); c >= 0)
        fListColumns << c;
    // Unknown display fields are skipped; with none left, the items show the key itself.
    if (fListColumns.isEmpty() && fKeyColumn >= 0)
      fListColumns << fKeyColumn;
  }
  UpdateList();
}

void TKelLookupCombo::SetKeyField(const QString& field)
{
  fKeyField = field;
  if (fView) {
    // An owned view is released first, since resetting fOwned to the pointer it already holds
    // would delete the view in use. Without a view the field is only stored, so setting the fields
    // before the source builds the list once.
    const bool owned = fOwned != nullptr;
    TKelView* v = owned ? fOwned.release() : fView.data();
    SetListSource(v, owned);
  }
}

void TKelLookupCombo::SetListFields(const QString& fields)
{
  fListFields = fields;
  if (fView) {
    const bool owned = fOwned != nullptr;
    TKelView* v = owned ? fOwned.release() : fView.data();
    SetListSource(v, owned);
  }
}

void TKelLookupCombo::SetDropDownCount(int n)
{
  fDropDownCount = n;
  // With n = 0, 3 rows give 8 lines and 40 rows give 40; UpdateList repeats this as the count
  // changes.
  setMaxVisibleItems(n > 0 ? n : qMax(8, count()));
}

QString TKelLookupCombo::ItemText(const TKelRecord& r) const
{
  QStringList parts;
  // An empty field (a row without a name) adds no dangling dash.
  for (int c : fListColumns)
    if (const QString part = r.AsString(c); !part.trimmed().isEmpty())
      parts << part;
  return parts.join(QStringLiteral(" - "));
}

void TKelLookupCombo::UpdateList()
{
  if (fRebuilding)
    return;
  fRebuilding = true;
  // Taken before clear(), which empties both the items and the edit.
  const QVariant before = KeyValue();
  {
    QSignalBlocker block(this);
    clear();
    if (fView && fView->Table() && fKeyColumn >= 0) {
      // The items in one insertion: one by one, the combo and its list take every row as a change of their own.
      auto* items = qobject_cast<QStandardItemModel*>(model());
      QList<QStandardItem*> made;
      made.reserve(items ? fView->Count() : 0);
      for (int i = 0; i < fView->Count(); ++i) {
        const TKelRecord r = fView->Record(i);
        if (!items) {
          addItem(ItemText(r), QVariant::fromValue(r.RowId()));
          continue;
        }
        auto* item = new QStandardItem(ItemText(r));
        // UserRole is the role itemData reads by default. The id is stored because a row's
        // position in the view can change.
        item->setData(QVariant::fromValue(r.RowId()), Qt::UserRole);
        made << item;
      }
      if (items && !made.isEmpty())
        items->invisibleRootItem()->appendRows(made);
    }
    int index = -1;
    // The key shown now goes before the awaited one, and the first matching row wins. A chosen key
    // whose row has gone is not moved to fPending, so without typing it is forgotten.
    const QVariant wanted = before.isValid() ? before : fPending;
    if (wanted.isValid())
      for (int i = 0; i < count() && index < 0; ++i)
        if (VarEqual(fView->Table()->Record(itemData(i).toUInt()).Value(fKeyColumn), wanted))
          index = i;
    if (index >= 0 && !before.isValid())
      fPending = QVariant();
    // Set even when -1, as a combo may select its first row by itself when an empty list is
    // filled.
    setCurrentIndex(index);
    if (fTyping) {
      if (index >= 0)
        ShowKey();
      else
        setEditText(wanted.isValid() ? VarToStr(wanted) : QString());
    }
  }
  if (fDropDownCount == 0)
    setMaxVisibleItems(qMax(8, count()));
  if (sizeAdjustPolicy() == QComboBox::AdjustToContents) {
    fHint = THint();
    updateGeometry();
  }
  // Cleared before Emit, so that a KeyChanged handler can cause another rebuild.
  fRebuilding = false;
  Emit();
}

QVariant TKelLookupCombo::KeyValue() const
{
  const TKelRecord r = CurrentRecord();
  if (!fTyping || !lineEdit())
    return r.IsValid() && fKeyColumn >= 0 ? r.Value(fKeyColumn) : QVariant();
  // The edit decides: the chosen row while it shows that row's key, else what was typed.
  const QString text = lineEdit()->text().trimmed();
  if (text.isEmpty())
    return QVariant();
  // With the current row's key 12, an edit showing 12 gives the row's value in its own type, while
  // 123 gives the text "123".
  if (r.IsValid() && fKeyColumn >= 0 && r.AsString(fKeyColumn) == text)
    return r.Value(fKeyColumn);
  return text;
}

TKelRecord TKelLookupCombo::CurrentRecord() const
{
  if (!fView || !fView->Table() || currentIndex() < 0)
    return TKelRecord();
  const quint32 id = itemData(currentIndex()).toUInt();
  // A row can die before the list is rebuilt, for instance inside a batch, so its id is tested
  // first.
  return fView->Table()->IsAlive(id) ? fView->Table()->Record(id) : TKelRecord();
}

bool TKelLookupCombo::SetKeyValue(const QVariant& key)
{
  int index = -1;
  if (key.isValid() && !key.isNull() && fView && fView->Table() && fKeyColumn >= 0)
    for (int i = 0; i < count() && index < 0; ++i)
      if (VarEqual(fView->Table()->Record(itemData(i).toUInt()).Value(fKeyColumn), key))
        index = i;
  // Key 7 asked of an empty list waits here and the call returns false without typing; when a
  // rebuild finds row 7, UpdateList selects it, clears fPending and KeyChanged follows.
  fPending = index < 0 && key.isValid() && !key.isNull() ? key : QVariant();
  {
    QSignalBlocker block(this);
    setCurrentIndex(index);
    if (fTyping) {
      if (index >= 0)
        ShowKey();
      else
        setEditText(fPending.isValid() ? VarToStr(fPending) : QString());
    }
  }
  // Outside the blocked scope: inside it, fKey would be updated and the signal lost.
  Emit();
  return index >= 0 || (fTyping && fPending.isValid());
}

void TKelLookupCombo::Emit()
{
  const QVariant now = KeyValue();
  if (fKey.isValid() == now.isValid() && (!now.isValid() || VarEqual(fKey, now)))
    return;
  fKey = now;
  // A blocked combo (a frame being filled) tells nobody, but remembers what it shows.
  emit KeyChanged();
}

// As the combo computes its hint when it measures the items (the lookup's items carry no icons).
QSize TKelLookupCombo::Hint(THint& kept) const
{
  const int policy = sizeAdjustPolicy();
  // The minimum hint ignores a change of editability; the normal hint is made again for it.
  if (kept.Size.isValid() && kept.Policy == policy && kept.MinimumLength == minimumContentsLength() &&
      (&kept == &fMinimumHint || kept.Editable == isEditable()))
    return kept.Size;
  const QFontMetrics fm = fontMetrics();
  QSize sh(0, 0);
  if (count() == 0)
    sh.setWidth(7 * fm.horizontalAdvance(QLatin1Char('x')));
  if (count() > 0) {
    QHash<QString, int>& widths = TextWidths(font());
    for (int i = 0; i < count(); ++i)
      sh.setWidth(qMax(sh.width(), TextWidth(widths, fm, itemText(i))));
  }
  // Multiplied in 64 bits and capped, so a huge minimum length cannot overflow. At 9 pixels per X,
  // a length of 10 asks for 90, and a widest item of 120 still wins.
  if (minimumContentsLength() > 0)
    sh.setWidth(qMax(
        sh.width(),
        int(qMin<qint64>(qint64(minimumContentsLength()) * fm.horizontalAdvance(QLatin1Char('X')), QWIDGETSIZE_MAX))));
  sh.setHeight(qMax(int(std::ceil(QFontMetricsF(fm).height())), 14) + 2);
  QStyleOptionComboBox opt;
  initStyleOption(&opt);
  kept.Size = style()->sizeFromContents(QStyle::CT_ComboBox, &opt, sh, this);
  kept.Policy = policy;
  kept.MinimumLength = minimumContentsLength();
  kept.Editable = isEditable();
  return kept.Size;
}

QSize TKelLookupCombo::sizeHint() const
{
  if (sizeAdjustPolicy() == QComboBox::AdjustToMinimumContentsLengthWithIcon)
    return QComboBox::sizeHint();
  return Hint(fHint);
}

QSize TKelLookupCombo::minimumSizeHint() const
{
  // With a minimum length the combo measures no item for its minimum.
  if (sizeAdjustPolicy() == QComboBox::AdjustToMinimumContentsLengthWithIcon || minimumContentsLength() > 0)
    return QComboBox::minimumSizeHint();
  return Hint(fMinimumHint);
}

void TKelLookupCombo::changeEvent(QEvent* e)
{
  if (e->type() == QEvent::StyleChange || e->type() == QEvent::FontChange) {
    // Dropped before the base class handles the event, so no size asked for meanwhile comes from
    // the old font or style.
    fHint = THint();
    fMinimumHint = THint();
  }
  QComboBox::changeEvent(e);
}

void TKelLookupCombo::showEvent(QShowEvent* e)
{
  // Under this policy the rows present at the first showing set the width; later rebuilds leave
  // the hint as it is.
  if (!fShownOnce && sizeAdjustPolicy() == QComboBox::AdjustToContentsOnFirstShow) {
    fHint = THint();
    updateGeometry();
  }
  fShownOnce = true;
  QComboBox::showEvent(e);
}

void FreeKelLookup(TKelLookupCombo* combo)
{
  // KeyChanged follows if this takes away a chosen key.
  if (combo)
    combo->SetListSource(nullptr);
}
