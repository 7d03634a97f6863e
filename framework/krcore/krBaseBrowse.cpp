/*
 * Shows a store table as a sorted, filtered grid window and keeps focus and marks by row id, so
 * that they survive a model reset. Open takes a configuration, made from a browse action or given
 * directly, finds the table and lets SetupGrid build a view over it. The grid model reads that
 * view, so it has to let go before the view is destroyed. ApplyParams turns the input parameters
 * into the view's row test, on opening and after each ChangeInputParams. Two registries, for
 * browses and for charts, map codes to the factories of derived windows.
 */
#include "krBaseBrowse.h"
#include "krBrowseMenu.h"
#include "krBrowseOpener.h"
#include "krBrowseSave.h"
#include "krConsts.h"
#include "krRenderers.h"
#include "krTEConfigApply.h"
#include "krTranslator.h"
#include "qwLookup.h"

#include <QAction>
#include <QDomElement>
#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMetaClassInfo>
#include <QMetaMethod>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>
#include <QtDebug>

#include <algorithm>

// ---------------------------------------------------------------- config

TBrowseConfig TBrowseConfig::FromAction(TKelBrowseAction* action)
{
  TBrowseConfig c;
  if (!action)
    return c;
  c.Code = action->GetCode();
  // A window's caption is the action's without its mnemonic mark ("&Reports" -> "Reports").
  c.Caption = StripMnemonic(action->text().isEmpty() ? action->Caption() : action->text());
  c.Table = action->Table();
  c.Order = action->Order();
  c.Fields = action->Fields();
  c.HiddenFields = action->HiddenFields();
  c.Options = unsigned(action->Options());
  c.Colors = action->Colors();
  c.Params = action->Params();
  return c;
}

// ---------------------------------------------------------------- registry

void TBrowseChildRegistry::Register(const QString& code, TBrowseFactory factory)
{
  // Codes are kept and looked up in upper case, so their case does not matter. A second
  // registration under the same code replaces the first.
  fFactories.insert(code.toUpper(), std::move(factory));
}

void TBrowseChildRegistry::Unregister(const QString& code) { fFactories.remove(code.toUpper()); }

bool TBrowseChildRegistry::Has(const QString& code) const { return fFactories.contains(code.toUpper()); }

TBrowseFactory TBrowseChildRegistry::Find(const QString& code) const { return fFactories.value(code.toUpper()); }

QStringList TBrowseChildRegistry::Codes() const { return fFactories.keys(); }

TfrBaseBrowse* TBrowseChildRegistry::Create(const QString& code, QWidget* parent) const
{
  // An unregistered code finds an empty factory and gives null, on which the CreateFor methods
  // fall back to their plain window.
  if (const TBrowseFactory f = Find(code))
    return f(parent);
  return nullptr;
}

// ---------------------------------------------------------------- browse

namespace {

// What a window over a stale table adds to its caption, in the chosen language.
QString StaleSuffix()
{
  return QStringLiteral(" (%1)").arg(
      Translator().Text(QStringLiteral("BaseBrowse"), QStringLiteral("NotCurrent"), QStringLiteral("not current")));
}

// Tells its window when the table it watches is marked stale or current again.
class TStaleWatch : public QObject
{
public:
  TStaleWatch(QObject* parent, std::function<void()> changed) : QObject(parent), fChanged(std::move(changed)) {}
  bool eventFilter(QObject* watched, QEvent* event) override
  {
    // Qt sends this event once the dynamic property has changed, so the callback already reads the
    // new value. Changes of other properties are ignored.
    if (event->type() == QEvent::DynamicPropertyChange &&
        static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName() == kTableStaleProperty)
      fChanged();
    // The event is passed on, since the watch only listens and must not keep it from the table.
    return QObject::eventFilter(watched, event);
  }

private:
  std::function<void()> fChanged;
};

}  // namespace

TfrBaseBrowse::TfrBaseBrowse(QWidget* parent) : QWidget(parent)
{
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  fStaleBanner = new QLabel(Translator().Text(QStringLiteral("BaseBrowse"), QStringLiteral("StaleBanner"),
                                              QStringLiteral("These rows are from before the connection to the "
                                                             "trading system was lost and may be out of date: the "
                                                             "table could not be reloaded.")),
                            this);
  fStaleBanner->setObjectName(QStringLiteral("StaleBanner"));
  fStaleBanner->setWordWrap(true);
  fStaleBanner->setFrameShape(QFrame::StyledPanel);
  fStaleBanner->setHidden(true);
  layout->addWidget(fStaleBanner);
  fGrid = new QTableView(this);
  fGrid->setObjectName(QStringLiteral("Grid"));
  fGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  fGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  fGrid->verticalHeader()->setDefaultSectionSize(fGrid->fontMetrics().height() + 6);
  fGrid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  fGrid->verticalHeader()->hide();
  fGrid->horizontalHeader()->setHighlightSections(false);
  fDelegate = new TKelGridDelegate(fGrid);
  fGrid->setItemDelegate(fDelegate);
  layout->addWidget(fGrid);
  fModel = new TKelGridModel(this);
  fGrid->setModel(fModel);
  // Must follow setModel: the grid gets its selection model there, and ConnectGrid connects to
  // that object.
  ConnectGrid();
  fPropertiesAction = new QAction(QStringLiteral("Properties..."), this);
  fPropertiesAction->setObjectName(QStringLiteral("PropertiesAction"));
  fPropertiesAction->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Return));
  // The shortcut answers only while the keyboard focus is in this window or one of its children,
  // so several open browses do not compete for it.
  fPropertiesAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  fPropertiesAction->setEnabled(false);
  addAction(fPropertiesAction);
  connect(fPropertiesAction, &QAction::triggered, this, [this] { ShowPropertySheets(); });
  fGrid->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(fGrid, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    QMenu menu(this);
    FillBrowseContextMenu(this, &menu);
    if (!menu.isEmpty())
      menu.exec(fGrid->viewport()->mapToGlobal(pos));
  });
  connect(fGrid, &QAbstractItemView::doubleClicked, this, [this] { RunBrowseDefaultAction(this); });
}

// Builds the menu from up to three blocks (the action's group, the window's settings, saving),
// with a separator only where a block has something above it.
void FillBrowseContextMenu(TfrBaseBrowse* browse, QMenu* menu)
{
  if (!browse || !menu)
    return;
  if (TKelActionGroup* group = browse->Action() ? browse->Action()->ActionGroup() : nullptr) {
    // The update handlers decide on the row now focused.
    for (const TKelActionItem& it : group->Items())
      if (it.Action)
        it.Action->Update();
    group->FillMenu(menu, browse->Record().IsValid());
  }
  if (browse->PropertiesAction()->isEnabled()) {
    if (!menu->isEmpty())
      menu->addSeparator();
    menu->addAction(browse->PropertiesAction());
  }
  // Saving needs a view, so a window whose table was not found does not offer it.
  if (browse->View()) {
    if (!menu->isEmpty())
      menu->addSeparator();
    QAction* save = menu->addAction(Translator().Text(QStringLiteral("BaseBrowse"), QStringLiteral("SaveToFile"),
                                                      QStringLiteral("Save to File...")));
    save->setObjectName(QStringLiteral("SaveToFile"));
    QObject::connect(save, &QAction::triggered, browse, [browse] { SaveBrowseToFile(browse); });
  }
}

bool RunBrowseDefaultAction(TfrBaseBrowse* browse)
{
  TKelActionGroup* group = browse && browse->Action() ? browse->Action()->ActionGroup() : nullptr;
  TKelContextAction* a = group ? group->DefaultItem() : nullptr;
  if (!a)
    return false;
  // The enabled state may still be that of a row focused earlier, so it is brought up to date
  // before it is tested.
  a->Update();
  return a->isEnabled() && a->ExecuteAction(browse);
}

TfrBaseBrowse::~TfrBaseBrowse()
{
  // Left to Qt, this child would be deleted only after the members of this class are gone, and its
  // callback uses them.
  delete fStaleWatch;  // the table may outlive the window
  // The grid and the model go before the view they read.
  fGrid->setModel(nullptr);
  // Deleted by hand for the same reason: as a child the model would go after the member fView and
  // so outlive the view it reads.
  delete fModel;
  fModel = nullptr;
  fView.reset();
}

TBrowseChildRegistry& TfrBaseBrowse::Children()
{
  // Being local to the function, the registry is made on first use, so registrations during static
  // initialisation find it ready whatever their order.
  static TBrowseChildRegistry registry;
  return registry;
}

void TfrBaseBrowse::RegisterChild(const QString& code, TBrowseFactory factory)
{
  Children().Register(code, std::move(factory));
}

void TfrBaseBrowse::UnregisterChild(const QString& code) { Children().Unregister(code); }

TfrBaseBrowse* TfrBaseBrowse::CreateFor(const QString& code, QWidget* parent)
{
  TfrBaseBrowse* b = Children().Create(code, parent);
  return b ? b : new TfrBaseBrowse(parent);
}

QSize TfrBaseBrowse::sizeHint() const
{
  constexpr int kRows = 15;
  const QSize base = QWidget::sizeHint();
  if (!fGrid)
    return base;
  const int frame = 2 * fGrid->frameWidth();
  const int scroll = fGrid->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, fGrid);
  const int vertical = fGrid->verticalHeader()->isHidden() ? 0 : fGrid->verticalHeader()->width();
  const int width = fGrid->horizontalHeader()->length() + vertical + frame + scroll;
  // Room for 15 lines whatever the row count. With 20-pixel lines and a 24-pixel header that is 24
  // + 300 = 324 pixels, plus the frame and a horizontal scroll bar.
  const int height = fGrid->horizontalHeader()->sizeHint().height() +
                     kRows * fGrid->verticalHeader()->defaultSectionSize() + frame + scroll;
  return base.expandedTo(QSize(width, height));
}

QMdiSubWindow* TfrBaseBrowse::ShowInMdi(QMdiArea* area, TfrBaseBrowse* browse)
{
  if (!area || !browse)
    return nullptr;
  QMdiSubWindow* w = area->addSubWindow(browse);
  // Closing the sub-window deletes it, and the browse inside goes with it.
  w->setAttribute(Qt::WA_DeleteOnClose);
  const QString title = browse->windowTitle();
  // A title set by RefreshCaption already carries the stale mark, so the suffix is added only to
  // the fallback made from the caption or code.
  w->setWindowTitle(!title.isEmpty()
                        ? title
                        : (browse->Config().Caption.isEmpty() ? browse->Config().Code : browse->Config().Caption) +
                              (browse->ShowsStale() ? StaleSuffix() : QString()));
  w->show();
  return w;
}

namespace {

// What a bound format handler reads, as its class declares it beside the
// method: Q_CLASSINFO("FormatScope.<method>", "Row"), "Cell" or "Line".
// Undeclared, it may read anything.
TKelGridModel::TFormatScope DeclaredFormatScope(const TKelHandler& h)
{
  // The handler must be bound, as Target is used without a test; Open checks that before it asks.
  // A method named OnFormatDeals is looked up as "FormatScope.OnFormatDeals", in base classes too,
  // and a value other than the three known ones counts as undeclared.
  const QMetaObject* meta = h.Target->metaObject();
  const QByteArray key = "FormatScope." + meta->method(h.MethodIndex).name();
  const int i = meta->indexOfClassInfo(key.constData());
  const QLatin1String scope(i < 0 ? "" : meta->classInfo(i).value());
  if (scope == QLatin1String("Row"))
    return TKelGridModel::fsRow;
  if (scope == QLatin1String("Cell"))
    return TKelGridModel::fsCell;
  if (scope == QLatin1String("Line"))
    return TKelGridModel::fsLine;
  return TKelGridModel::fsAnything;
}

}  // namespace

bool TfrBaseBrowse::Open(TKelBrowseAction* action, TKelStore* store, const TKelParams& params,
                         const QStringList* fields)
{
  fAction = action;
  TBrowseConfig c = TBrowseConfig::FromAction(action);
  // The caller's parameters replace the action's own instead of being merged with them. A field
  // list does the same, even an empty one; a null pointer keeps the action's fields.
  c.Params = params;
  if (fields)
    c.Fields = *fields;
  // The action's format handler picks the colour item of each cell; it is
  // called as (const TKelGridCell&, const TColorItems&, TKelCellStyle&).
  if (const TKelHandler h = action ? action->Handler(QStringLiteral("OnFormat")) : TKelHandler(); h.IsBound())
    SetOnFormat(
        [h](const TKelGridCell& cell, const TColorItems& styles, TKelCellStyle& style) {
          // The lambda holds a copy of the handler for as long as the model keeps it, so whether
          // it is still bound is asked at every call.
          if (!h.IsBound())
            return;
          // Qt's meta-call layout: the first entry is for a return value, unused here, and the
          // rest point to the arguments in order. The casts only drop const to fit void*; the
          // count and order must match the handler's signature.
          void* argv[] = {nullptr, const_cast<TKelGridCell*>(&cell), const_cast<TColorItems*>(&styles), &style};
          h.Invoke(argv);
        },
        DeclaredFormatScope(h));
  // The action's text handler, called as (const TKelGridCell&, TKelGridColumn&, QString&).
  if (const TKelHandler h = action ? action->Handler(QStringLiteral("OnGetText")) : TKelHandler(); h.IsBound())
    SetOnGetText([h](const TKelGridCell& cell, TKelGridColumn& column, QString& text) {
      if (!h.IsBound())
        return;
      void* argv[] = {nullptr, const_cast<TKelGridCell*>(&cell), &column, &text};
      h.Invoke(argv);
    });
  // Opening comes last, because SetupGrid measures the columns by their contents and by then both
  // handlers should be in place.
  return Open(c, store);
}

bool TfrBaseBrowse::Open(const TBrowseConfig& config, TKelStore* store)
{
  fConfig = config;
  // Row ids belong to the table opened before; kept, they could mark unrelated rows of the new
  // one.
  fMarked.clear();
  fFocused = kInvalidRowId;
  fCaptionText = config.Caption.isEmpty() ? config.Code : config.Caption;
  fTable = store ? store->FindTable(config.Table) : nullptr;
  // On a second Open the old watch still sits on the previous table. Deleting it also removes it
  // as that table's event filter.
  delete fStaleWatch;
  fStaleWatch = nullptr;
  if (fTable) {
    fStaleWatch = new TStaleWatch(this, [this] { UpdateStale(); });
    fTable->installEventFilter(fStaleWatch);
  }
  // Called without a table too: it hides the banner and sets the caption from the new
  // configuration.
  UpdateStale();
  // Has to precede SetupGrid, which filters by the parameters as they stand then.
  PrepareParams();
  SetupGrid();
  // Only a window with a page of settings offers it in the grid's menu.
  const bool sheet = bool(GetPropertySheetClass());
  fPropertiesAction->setEnabled(sheet);
  if (sheet && !fGrid->actions().contains(fPropertiesAction))
    fGrid->addAction(fPropertiesAction);
  return fTable != nullptr;
}

bool TfrBaseBrowse::ShowsStale() const { return fTable && fTable->property(kTableStaleProperty).toBool(); }

void TfrBaseBrowse::UpdateStale()
{
  fStaleBanner->setHidden(!ShowsStale());
  RefreshCaption();
}

QString TfrBaseBrowse::FormatCaption(bool) { return fCaptionText; }

void TfrBaseBrowse::RefreshCaption()
{
  QString title = FormatCaption(true);
  if (ShowsStale())
    title += StaleSuffix();
  setWindowTitle(title);
  // ShowInMdi gives the sub-window a title of its own, so both titles are set together.
  if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
    sub->setWindowTitle(title);
}

void TfrBaseBrowse::DoLoadExtra(const QDomElement&) {}

void TfrBaseBrowse::DoSaveExtra(QDomElement&) const {}

bool TfrBaseBrowse::LayoutValueTrue(const QDomElement& node, const QString& name)
{
  if (node.isNull() || !node.hasAttribute(name))
    return false;
  const QString v = node.attribute(name);
  // True or Y in either case and 1 count as on; any other text reads as off, like a missing
  // attribute.
  return v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 ||
         v.compare(QLatin1String("Y"), Qt::CaseInsensitive) == 0 || v == QLatin1String("1");
}

void TfrBaseBrowse::SetLayoutValue(QDomElement& node, const QString& name, bool on)
{
  if (node.isNull())
    return;
  // Off is stored by leaving the attribute out, which LayoutValueTrue reads as false.
  if (on)
    node.setAttribute(name, QStringLiteral("True"));
  else
    node.removeAttribute(name);
}

// ---- property sheet

void TfrBaseBrowse::InitPropertySheets(TfrPropertySheet*) {}

void TfrBaseBrowse::SavePropertySheets(TfrPropertySheet*) {}

bool TfrBaseBrowse::ShowPropertySheets()
{
  if (!GetPropertySheetClass())
    return false;
  TdlgPropertySheet dlg(this, window());
  return dlg.exec() == QDialog::Accepted;
}

// ---- input parameters

namespace {
// An empty string counts as no value, but the number 0 does not, because its text is "0".
bool NoValue(const QVariant& v) { return !v.isValid() || v.isNull() || v.toString().isEmpty(); }
}  // namespace

void TfrBaseBrowse::SyncInputParam(const QString& name, unsigned options)
{
  TKelParam* p = fConfig.Params.Find(name);
  if (!p)
    return;
  // A parameter that carries a list of items stays even when its single value is empty. One that
  // stays gains the given options on top of those it has.
  if (p->Items().isEmpty() && NoValue(p->Value()))
    fConfig.Params.Delete(name);
  else
    p->SetOptions(p->Options() | options);
}

bool TfrBaseBrowse::LoadParam(const QString& name, TKelLookupCombo* lookup)
{
  const TKelParam* p = fConfig.Params.Find(name);
  if (!p || NoValue(p->Value()))
    return false;
  if (lookup)
    lookup->SetKeyValue(p->Value());
  // True means the parameter has a value, whether or not a lookup was given to show it. On false
  // the lookup keeps what it showed.
  return true;
}

void TfrBaseBrowse::SaveParam(TKelParams& params, const QString& name, const QVariant& value, unsigned options)
{
  if (NoValue(value)) {
    params.Delete(name);
    return;
  }
  TKelParam& p = params.Put(name, value);
  // Put may meet a parameter that held a list or another relation before. It is brought back to
  // one enabled value tested for equality, while its earlier options are kept.
  p.ClearItems();
  p.SetRelation(prEqual);
  p.SetEnabled(true);
  p.SetOptions(p.Options() | options);
}

bool TfrBaseBrowse::ParamChanged(const QString& name, const QVariant& value)
{
  const TKelParam* p = fConfig.Params.Find(name);
  const QVariant now = p ? p->Value() : QVariant();
  // The kinds of nothing are equal to each other: null against "" is no change, null against 5 is
  // one.
  if (NoValue(now) || NoValue(value))
    return NoValue(now) != NoValue(value);
  // Compared as text, so the number 5 and the string "5" count as the same value whatever type the
  // source delivers.
  return now.toString() != value.toString();
}

void TfrBaseBrowse::ChangeInputParams(const TKelParams& params)
{
  fConfig.Params = params;
  ++fInputChanges;
  // The view is filtered before the signal goes out, so receivers already find the new set of
  // rows.
  ApplyParams();
  if (Behaviour() & bhCaptionFollowsParams)
    RefreshCaption();
  emit InputParamsChanged();
}

void ApplyColumnNameMapping(TKelGridModel* model, const QString& code)
{
  const TKelTable* table = model->Table();
  if (!table)
    return;
  const TTEStoreCatalog* catalog = table->Store() ? TTEStoreCatalog::Of(table->Store(), false) : nullptr;
  for (int i = 0; i < model->GridColumnCount(); ++i) {
    TKelGridColumn& gc = model->GridColumn(i);
    const TKelColumn* column = table->Column(gc.DataColumn);
    // A caption that merely repeats the column's name is passed on as empty, so it does not pose
    // as a configured one.
    const QString configured = column->Caption() == column->Name() ? QString() : column->Caption();
    const TTEColumnInfo* info = catalog ? catalog->FindColumn(table->Name(), column->Name()) : nullptr;
    gc.Caption = Translator().ColumnCaption(code, gc.FieldName, configured);
    gc.Hint = Translator().ColumnHint(code, gc.FieldName, info ? info->Description.Text : QString());
  }
  // The captions were written straight into the model's columns, so the header has to be told to
  // read them again. With no columns the range would end at -1, hence the test.
  if (model->GridColumnCount() > 0)
    emit model->headerDataChanged(Qt::Horizontal, 0, model->GridColumnCount() - 1);
}

void TfrBaseBrowse::SetupGrid()
{
  // The model lets go before the old view is destroyed. Without a table the method ends right
  // after that, and the grid stays empty.
  fModel->SetView(nullptr);
  fView.reset();
  if (!fTable)
    return;
  fView = std::make_unique<TKelView>(fTable);
  fView->BeginUpdate();
  QStringList order;
  for (const QString& part :
       QString(fConfig.Order).replace(QLatin1Char(';'), QLatin1Char(',')).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    // The bare name serves only to check the column; the whole part goes into the order. "PRICE
    // DESC; -DEALNO" is checked as PRICE and DEALNO, then sorted by "PRICE DESC,-DEALNO". A part
    // with an unknown column is dropped with a warning, and the others still apply.
    const QString name = part.trimmed().section(QLatin1Char(' '), 0, 0).remove(QLatin1Char('-'));
    if (fTable->FindColumn(name))
      order << part.trimmed();
    else
      qWarning("Browse %s: no column %s to sort on", qPrintable(fConfig.Code), qPrintable(name));
  }
  if (!order.isEmpty())
    fView->SetSort(order.join(QLatin1Char(',')));
  fView->EndUpdate();
  // The row test is set before the model gets the view, so the model does not first take in rows
  // that would be filtered out at once.
  ApplyParams();
  fModel->SetFields(fConfig.Fields, fConfig.HiddenFields);
  InstallColumnImages(fModel, fTable);
  fModel->SetView(fView.get());
  ApplyColumnNameMapping(fModel, fConfig.Code);
  fModel->SetStyles(fConfig.Colors);
  fModel->SetPalette(fGrid->palette());
  for (int i = 0; i < fModel->GridColumnCount(); ++i)
    fGrid->setColumnHidden(i, !fModel->GridColumn(i).Visible);
  fGrid->setSelectionMode(fConfig.Options & boMultiSelect ? QAbstractItemView::ExtendedSelection
                                                          : QAbstractItemView::SingleSelection);
  fGrid->setSortingEnabled(false);  // the view already holds the action's order
  fGrid->horizontalHeader()->setSortIndicatorShown(!(fConfig.Options & boNoSorting));
  fGrid->horizontalHeader()->setSectionsClickable(!(fConfig.Options & boNoSorting));
  // The indicator shows the view's first sort column when the grid has it.
  const QVector<TKelView::TSortKey>& sortKeys = fView->Sort();
  // -1 means no section: it stays when nothing is sorted or the first sort column is not in the
  // grid, and the header then shows no arrow. If the column appears twice, the last one gets the
  // arrow.
  int sortSection = -1;
  for (int i = 0; !sortKeys.isEmpty() && i < fModel->GridColumnCount(); ++i)
    if (fModel->GridColumn(i).DataColumn == sortKeys.first().Column)
      sortSection = i;
  // With the grid's own sorting switched off, this only sets the arrow and does not sort the rows
  // again.
  fGrid->horizontalHeader()->setSortIndicator(
      sortSection, !sortKeys.isEmpty() && sortKeys.first().Descending ? Qt::DescendingOrder : Qt::AscendingOrder);
  fGrid->setMouseTracking(fConfig.Options & boRowHilight);
  // Sized once from what is there; streaming rows never resize columns.
  fGrid->resizeColumnsToContents();
}

// One hook shared by all browse windows. ApplyParams calls it on each run with the window
// concerned; the test it returns must pass in addition to the parameters, and an empty function
// adds no condition.
std::function<TfrBaseBrowse::TRowAccept(const TfrBaseBrowse&)> TfrBaseBrowse::OnExtraAccept;

void TfrBaseBrowse::ApplyParams()
{
  if (!fView)
    return;
  // The filter itself leaves out names that are no conditions.
  auto filter = std::make_shared<TParamsFilter>(fTable, fConfig.Params);
  TRowAccept extra = OnExtraAccept ? OnExtraAccept(*this) : TRowAccept();
  // The lambdas share ownership of the filter, because the view goes on calling them after this
  // method has returned. With neither an active filter nor an extra test an empty function is set,
  // so no earlier test stays behind.
  if (filter->Active() && extra)
    fView->SetAccept([filter, extra](const TKelRecord& r) { return filter->Match(r) && extra(r); });
  else if (filter->Active())
    fView->SetAccept([filter](const TKelRecord& r) { return filter->Match(r); });
  else
    fView->SetAccept(extra);
}

const TColorItems& TfrBaseBrowse::Styles() const { return fModel->Styles(); }

void TfrBaseBrowse::SetStyles(const TColorItems& styles) { fModel->SetStyles(styles); }

void TfrBaseBrowse::SetOnFormat(TKelGridModel::TFormatHandler handler, TKelGridModel::TFormatScope scope)
{
  fModel->SetOnFormat(std::move(handler), scope);
}

void TfrBaseBrowse::SetOnGetText(TKelGridModel::TTextHandler handler) { fModel->SetOnGetText(std::move(handler)); }

// ---- focus and marks

void TfrBaseBrowse::ConnectGrid()
{
  connect(fGrid->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TfrBaseBrowse::OnSelectionChanged);
  connect(fGrid->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current, const QModelIndex&) { OnCurrentChanged(current); });
  // Slots run in the order they were connected. The grid's own reset, connected by setModel,
  // clears the selection first, and the bookmarks are put back after it.
  connect(fModel, &QAbstractItemModel::modelReset, this, &TfrBaseBrowse::RestoreFromBookmarks);
  connect(fModel, &QAbstractItemModel::rowsInserted, this,
          [this](const QModelIndex&, int first, int last) { OnRowsInserted(first, last); });
  connect(fGrid->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
    if (fConfig.Options & boNoSorting)
      return;
    QHeaderView* h = fGrid->horizontalHeader();
    const bool same = h->sortIndicatorSection() == section;
    const Qt::SortOrder order =
        same && h->sortIndicatorOrder() == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    h->setSortIndicator(section, order);
    fModel->sort(section, order);
  });
}

void TfrBaseBrowse::OnSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
  // fSyncing is above 0 while this class itself sets the selection from fMarked; without the test
  // that echo would change the very marks it was made from.
  if (fSyncing)
    return;
  // Rows removed from the model leave the selection too; their marks stay
  // until the row is gone for good (MarkedRows leaves those out).
  for (const QItemSelectionRange& r : deselected)
    for (int row = r.top(); row <= r.bottom(); ++row) {
      const quint32 id = fModel->RowIdAt(row);
      if (id != kInvalidRowId && fTable && fTable->IsAlive(id) && fView && fView->Contains(id))
        fMarked.remove(id);
    }
  for (const QItemSelectionRange& r : selected)
    for (int row = r.top(); row <= r.bottom(); ++row) {
      const quint32 id = fModel->RowIdAt(row);
      if (id != kInvalidRowId)
        fMarked.insert(id);
    }
  emit MarksChanged();
}

void TfrBaseBrowse::OnCurrentChanged(const QModelIndex& current)
{
  if (fSyncing)
    return;
  const quint32 id = current.isValid() ? fModel->RowIdAt(current.row()) : kInvalidRowId;
  // The column is kept when nothing is current, so the next focus set by code returns to it.
  fFocusedColumn = current.isValid() ? current.column() : fFocusedColumn;
  // Noted now, because after an insertion the former last line is no longer last and
  // OnRowsInserted could not tell that the focus had rested there.
  fFocusOnLast = current.isValid() && current.row() == fModel->rowCount() - 1;
  // Moving between the cells of one row keeps the id and so emits nothing.
  if (id != fFocused) {
    fFocused = id;
    emit FocusedRowChanged();
  }
}

void TfrBaseBrowse::OnRowsInserted(int first, int last)
{
  // boKeepOnLast: a window resting on its last line follows new last lines.
  if (!(fConfig.Options & boKeepOnLast) || !fFocusOnLast || last != fModel->rowCount() - 1)
    return;
  Q_UNUSED(first);
  // With the focus on row 9 of 10, the arrival of rows 10 and 11 moves it to row 11. The move
  // comes back through OnCurrentChanged, which sets fFocusOnLast again, so the next arrival is
  // followed as well.
  fGrid->setCurrentIndex(fModel->index(last, std::max(0, fFocusedColumn)));
  fGrid->scrollTo(fGrid->currentIndex());
}

void TfrBaseBrowse::RestoreFromBookmarks()
{
  // A reset forgets Qt's selection; the bookmarks put it back.
  ++fSyncing;
  QItemSelectionModel* sm = fGrid->selectionModel();
  std::vector<int> lines;
  for (quint32 id : std::as_const(fMarked)) {
    // A marked row the model does not show now is passed over, but its id stays in fMarked, so its
    // mark returns if a later reset brings the row back.
    const int row = fModel->RowOf(id);
    if (row >= 0)
      lines.push_back(row);
  }
  std::sort(lines.begin(), lines.end());
  QItemSelection sel;
  for (size_t i = 0; i < lines.size();) {
    size_t j = i;
    while (j + 1 < lines.size() && lines[j + 1] == lines[j] + 1)
      ++j;
    sel.select(fModel->index(lines[i], 0), fModel->index(lines[j], std::max(0, fModel->columnCount() - 1)));
    i = j + 1;
  }
  sm->select(sel, QItemSelectionModel::ClearAndSelect);
  const int focusRow = fModel->RowOf(fFocused);
  // NoUpdate moves the current cell without touching the selection just restored.
  if (focusRow >= 0)
    sm->setCurrentIndex(fModel->index(focusRow, std::max(0, fFocusedColumn)), QItemSelectionModel::NoUpdate);
  --fSyncing;
}

TKelRowHandle TfrBaseBrowse::FocusedHandle() const
{
  // The focused id can outlast its row. If the row is dead or filtered out the answer is an
  // invalid handle, while fFocused itself is kept for the case that the row returns to the view.
  if (!fTable || fFocused == kInvalidRowId || !fTable->IsAlive(fFocused) || !fView || !fView->Contains(fFocused))
    return TKelRowHandle();
  return fTable->Handle(fFocused);
}

int TfrBaseBrowse::FocusedLine() const { return fModel->RowOf(fFocused); }

bool TfrBaseBrowse::SetFocusedHandle(const TKelRowHandle& handle)
{
  const int row = fModel->RowOf(handle);
  if (row < 0)
    return false;
  fGrid->setCurrentIndex(fModel->index(row, std::max(0, fFocusedColumn)));
  // OnCurrentChanged has normally stored the id already; this also covers a cell that was current
  // before, for which Qt sends no signal.
  fFocused = handle.RowId;
  return true;
}

QList<TKelRowHandle> TfrBaseBrowse::MarkedRows() const
{
  // Collected with their lines and sorted, so the handles come in the order of the grid from top
  // to bottom, not in the order of marking.
  std::vector<std::pair<int, quint32>> lines;
  for (quint32 id : fMarked) {
    const int row = fModel->RowOf(id);
    if (row >= 0 && fTable->IsAlive(id))
      lines.emplace_back(row, id);
  }
  std::sort(lines.begin(), lines.end());
  QList<TKelRowHandle> r;
  for (const auto& l : lines)
    r << fTable->Handle(l.second);
  return r;
}

bool TfrBaseBrowse::IsMarked(const TKelRowHandle& handle) const
{
  // Row ids are unique only within a table, so a handle of another table with the same id must not
  // count.
  return handle.Table == fTable && fMarked.contains(handle.RowId) && fModel->RowOf(handle) >= 0;
}

void TfrBaseBrowse::Mark(const TKelRowHandle& handle, bool marked)
{
  // A row the model does not show can be neither marked nor unmarked here; a mark it already has
  // stays.
  const int row = fModel->RowOf(handle);
  if (row < 0)
    return;
  if (!marked) {
    fMarked.remove(handle.RowId);
  } else {
    // With single selection the earlier mark gives way, in step with ClearAndSelect below.
    if (!(fConfig.Options & boMultiSelect))
      fMarked.clear();
    fMarked.insert(handle.RowId);
  }
  // fMarked is already right, so OnSelectionChanged is muted while the grid catches up, and
  // MarksChanged goes out once.
  ++fSyncing;
  fGrid->selectionModel()->select(fModel->index(row, 0), (marked ? (MultiSelect() ? QItemSelectionModel::Select
                                                                                  : QItemSelectionModel::ClearAndSelect)
                                                                 : QItemSelectionModel::Deselect) |
                                                             QItemSelectionModel::Rows);
  --fSyncing;
  emit MarksChanged();
}

void TfrBaseBrowse::ClearMarks()
{
  // This also forgets marks of rows filtered out at present, which clearing the grid's selection
  // alone would leave behind.
  fMarked.clear();
  ++fSyncing;
  fGrid->selectionModel()->clearSelection();
  --fSyncing;
  emit MarksChanged();
}

TKelRecord TfrBaseBrowse::Record() const
{
  const TKelRowHandle h = FocusedHandle();
  return h.IsValid() ? h.Record() : TKelRecord();
}

// ---------------------------------------------------------------- chart

TBrowseChildRegistry& TfrBaseChart::Children()
{
  // Separate from the browse registry, so one code can name both a browse and a chart.
  static TBrowseChildRegistry registry;
  return registry;
}

void TfrBaseChart::RegisterChild(const QString& code, TBrowseFactory factory)
{
  Children().Register(code, std::move(factory));
}

void TfrBaseChart::UnregisterChild(const QString& code) { Children().Unregister(code); }

TfrBaseBrowse* TfrBaseChart::CreateFor(const QString& code, QWidget* parent)
{
  TfrBaseBrowse* b = Children().Create(code, parent);
  return b ? b : new TfrBaseChart(parent);
}

TfrBaseBrowse* BrowserOf(IKelContext* context)
{
  // An action context stands in for the place the action was started from, so its source is
  // examined instead. It is unwrapped once; a null context, or one that is no browse, gives null.
  if (auto* invocation = dynamic_cast<TKelActionContext*>(context))
    context = invocation->SourceContext();
  return dynamic_cast<TfrBaseBrowse*>(context);
}
