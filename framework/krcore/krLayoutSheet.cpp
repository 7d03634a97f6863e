/*
 * Turns a layout XML document into a TLayoutSheet and back, fills one from the windows open in an
 * MDI area, and opens one through the actions its codes name. Reader and writer share element and
 * attribute names, so a rename must be made in both. On opening, child windows are made and placed
 * at once, while tables and charts are only requested and queued in fPending. The area's
 * activation signal later brings each new window to Arrange, which takes the first queued entry
 * with its code and applies it.
 */
#include "krLayoutSheet.h"
#include "krDomElements.h"
#include "krXmlDepth.h"

#include "krActions.h"
#include "krBaseBrowse.h"
#include "krBaseChild.h"
#include "krErrors.h"

#include "qwVariant.h"

#include <QDomDocument>
#include <QHeaderView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QRegularExpression>
#include <QTableView>

namespace {

// A missing or non-numeric attribute reads as 0, since toInt answers 0 on failure. A window
// without <Position> therefore gets an empty rectangle, which the loader does not apply.
int Number(const QDomElement& e, const char* name) { return e.attribute(QLatin1String(name)).toInt(); }
bool Flag(const QDomElement& e, const char* name) { return e.attribute(QLatin1String(name)) == QLatin1String("1"); }

TKelParams ReadParams(const QDomElement& parent)
{
  TKelParams params;
  for (const QDomElement& p : ChildElements(parent, QStringLiteral("Param"))) {
    TKelParam param(p.attribute(QStringLiteral("Name")));
    // A missing Value leaves the parameter as constructed, while Value="" sets an empty string.
    if (p.hasAttribute(QStringLiteral("Value")))
      param.SetValue(p.attribute(QStringLiteral("Value")));
    if (p.attribute(QStringLiteral("Visible")).compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
      param.SetVisible(false);
    QVariantList items;
    for (const QDomElement& it : ChildElements(p.firstChildElement(QStringLiteral("Items")), QStringLiteral("Item")))
      items << (it.hasAttribute(QStringLiteral("Value")) ? it.attribute(QStringLiteral("Value")) : it.text());
    if (!items.isEmpty())
      param.SetItems(items);
    if (!param.Name().isEmpty())
      params.Add(param);
  }
  return params;
}

}  // namespace

TLayoutSheet ReadLayoutSheet(const QByteArray& xml, const QString& source)
{
  QDomDocument doc;
  QString error;
  int line = 0;
  int column = 0;
  // Checked on the raw bytes before setContent, so that a document nested too deep is refused
  // before a tree is built from it.
  if (XmlNestsTooDeep(xml, kMaxXmlDepth, &line, &column))
    throw EKrError(
        QStringLiteral("%1:%2: elements nested more than %3 levels deep").arg(source).arg(line).arg(kMaxXmlDepth));
  if (!doc.setContent(xml, &error, &line, &column))
    throw EKrError(QStringLiteral("%1:%2: %3").arg(source).arg(line).arg(error));
  const QDomElement root = doc.documentElement();
  if (root.tagName() != QLatin1String("Layout"))
    throw EKrError(QStringLiteral("%1:%2: the root element is <%3>, not <Layout>")
                       .arg(source)
                       .arg(root.lineNumber())
                       .arg(root.tagName()));
  QDomElement sheets = root.firstChildElement(QStringLiteral("Sheets"));
  if (sheets.isNull())
    sheets = root.firstChildElement(QStringLiteral("Board")).firstChildElement(QStringLiteral("Sheets"));
  const QDomElement sheetEl = sheets.firstChildElement(QStringLiteral("Sheet"));
  // Asking a null QDomElement for a child gives another null element, so this one test covers a
  // missing Board, Sheets or Sheet.
  if (sheetEl.isNull())
    throw EKrError(QStringLiteral("%1:%2: the layout holds no <Sheet>").arg(source).arg(root.lineNumber()));
  TLayoutSheet sheet;
  if (const QDomElement main = root.firstChildElement(QStringLiteral("Main")); !main.isNull()) {
    sheet.MainGeometry = QRect(Number(main, "x"), Number(main, "y"), Number(main, "w"), Number(main, "h"));
    sheet.MainMaximized = Flag(main, "maximized");
  }
  sheet.Name = sheetEl.attribute(QStringLiteral("Name"));
  sheet.Icon = sheetEl.attribute(QStringLiteral("Icon"));
  sheet.ID = sheetEl.attribute(QStringLiteral("ID"));
  for (QDomElement w = sheetEl.firstChildElement(); !w.isNull(); w = w.nextSiblingElement()) {
    TLayoutWindow win;
    win.Element = w.tagName();
    // Another element is a child window when it names the action that opens it.
    if (win.IsChild() && !w.hasAttribute(QStringLiteral("Code")))
      continue;
    win.Code = w.attribute(QStringLiteral("Code"));
    win.Line = w.lineNumber();
    // Reached by a Table or Chart without the attribute and by any element whose Code is empty.
    // One such window fails the whole read.
    if (win.Code.isEmpty())
      throw EKrError(QStringLiteral("%1:%2: a window without Code").arg(source).arg(w.lineNumber()));
    const QDomElement pos = w.firstChildElement(QStringLiteral("Position"));
    win.Geometry = QRect(Number(pos, "x"), Number(pos, "y"), Number(pos, "w"), Number(pos, "h"));
    win.Minimized = Flag(pos, "minimized");
    win.SnapBottom = Flag(pos, "snapbottom");
    win.SnapRight = Flag(pos, "snapright");
    win.Params = ReadParams(w.firstChildElement(QStringLiteral("Params")));
    // A child window's template and filter are not read; those fields keep their defaults.
    if (win.IsChild()) {
      win.Closed = TfrBaseBrowse::LayoutValueTrue(w, QStringLiteral("Closed"));
      sheet.Windows << win;
      continue;
    }
    const QDomElement tpl = w.firstChildElement(QStringLiteral("Template"));
    win.Mode = tpl.attribute(QStringLiteral("Mode"));
    for (const QDomElement& c :
         ChildElements(tpl.firstChildElement(QStringLiteral("Columns")), QStringLiteral("Column")))
      win.Columns.append({c.attribute(QStringLiteral("Name")), c.attribute(QStringLiteral("Width")).toInt()});
    // A chart's own values are its whole template (options and indicators).
    win.Extra = win.Element == QLatin1String("Chart") ? tpl : tpl.firstChildElement(QStringLiteral("SecInfos"));
    // Copies of a QDomDocument share one tree, so this keeps the parsed document alive for Extra
    // without duplicating it.
    win.ExtraDocument = doc;
    // The element's text wins and its Name attribute is the fallback: <Order>A,B DESC</Order>
    // gives "A,B DESC", <Order Name="A"/> gives "A".
    win.Order = tpl.firstChildElement(QStringLiteral("Order")).text().trimmed();
    if (win.Order.isEmpty())
      win.Order = tpl.firstChildElement(QStringLiteral("Order")).attribute(QStringLiteral("Name"));
    const QDomElement filter = w.firstChildElement(QStringLiteral("Filter"));
    win.FilterActive = filter.attribute(QStringLiteral("Active")) == QLatin1String("1");
    win.Filter = ReadParams(filter);
    sheet.Windows << win;
  }
  return sheet;
}

namespace {

void WriteParams(QDomDocument& doc, QDomElement parent, const TKelParams& params)
{
  for (int i = 0; i < params.Count(); ++i) {
    const TKelParam& p = params[i];
    // ReadParams would drop a nameless parameter anyway. One with neither value nor items is left
    // out, so that opening the sheet leaves the action's own value in place.
    if (p.Name().isEmpty() || (VarIsClear(p.Value()) && p.Items().isEmpty()))
      continue;
    QDomElement e = doc.createElement(QStringLiteral("Param"));
    e.setAttribute(QStringLiteral("Name"), p.Name());
    if (!VarIsClear(p.Value()))
      e.setAttribute(QStringLiteral("Value"), VarToStr(p.Value()));
    if (!p.Visible())
      e.setAttribute(QStringLiteral("Visible"), QStringLiteral("False"));
    if (!p.Items().isEmpty()) {
      QDomElement items = doc.createElement(QStringLiteral("Items"));
      for (const QVariant& v : p.Items()) {
        QDomElement it = doc.createElement(QStringLiteral("Item"));
        it.setAttribute(QStringLiteral("Value"), VarToStr(v));
        items.appendChild(it);
      }
      e.appendChild(items);
    }
    // parent is a handle passed by value; its copies share the node, so the append lands in the
    // caller's tree.
    parent.appendChild(e);
  }
}

void SetRect(QDomElement& e, const QRect& r)
{
  e.setAttribute(QStringLiteral("x"), r.x());
  e.setAttribute(QStringLiteral("y"), r.y());
  e.setAttribute(QStringLiteral("w"), r.width());
  e.setAttribute(QStringLiteral("h"), r.height());
}

}  // namespace

QByteArray WriteLayoutSheet(const TLayoutSheet& sheet)
{
  QDomDocument doc;
  doc.appendChild(
      doc.createProcessingInstruction(QStringLiteral("xml"), QStringLiteral("version=\"1.0\" encoding=\"UTF-8\"")));
  QDomElement root = doc.createElement(QStringLiteral("Layout"));
  doc.appendChild(root);
  // A rectangle without positive width and height counts as not kept. A sheet from
  // CaptureLayoutSheet has none, so it gets no <Main> unless the caller fills in MainGeometry.
  if (!sheet.MainGeometry.isEmpty()) {
    QDomElement main = doc.createElement(QStringLiteral("Main"));
    SetRect(main, sheet.MainGeometry);
    if (sheet.MainMaximized)
      main.setAttribute(QStringLiteral("maximized"), 1);
    root.appendChild(main);
  }
  QDomElement sheets = doc.createElement(QStringLiteral("Sheets"));
  root.appendChild(sheets);
  QDomElement sheetEl = doc.createElement(QStringLiteral("Sheet"));
  sheets.appendChild(sheetEl);
  sheetEl.setAttribute(QStringLiteral("Name"), sheet.Name);
  if (!sheet.Icon.isEmpty())
    sheetEl.setAttribute(QStringLiteral("Icon"), sheet.Icon);
  if (!sheet.ID.isEmpty())
    sheetEl.setAttribute(QStringLiteral("ID"), sheet.ID);
  for (const TLayoutWindow& win : sheet.Windows) {
    // An empty Element is written as Table, in line with IsChild, which does not take an empty
    // name for a child window.
    QDomElement w = doc.createElement(win.Element.isEmpty() ? QStringLiteral("Table") : win.Element);
    w.setAttribute(QStringLiteral("Code"), win.Code);
    QDomElement pos = doc.createElement(QStringLiteral("Position"));
    SetRect(pos, win.Geometry);
    // Only flags that are on are written: Flag takes a missing attribute as false and just the
    // text "1" as true.
    for (const auto& [flag, on] : {std::pair{"minimized", win.Minimized}, std::pair{"snapbottom", win.SnapBottom},
                                   std::pair{"snapright", win.SnapRight}})
      if (on)
        pos.setAttribute(QLatin1String(flag), 1);
    w.appendChild(pos);
    QDomElement params = doc.createElement(QStringLiteral("Params"));
    WriteParams(doc, params, win.Params);
    w.appendChild(params);
    if (win.IsChild()) {
      if (win.Closed)
        w.setAttribute(QStringLiteral("Closed"), QStringLiteral("true"));
      sheetEl.appendChild(w);
      continue;
    }
    QDomElement tpl = doc.createElement(QStringLiteral("Template"));
    if (!win.Mode.isEmpty())
      tpl.setAttribute(QStringLiteral("Mode"), win.Mode);
    QDomElement columns = doc.createElement(QStringLiteral("Columns"));
    for (const auto& [name, width] : win.Columns) {
      QDomElement c = doc.createElement(QStringLiteral("Column"));
      c.setAttribute(QStringLiteral("Name"), name);
      // A width of 0 is left out and reads back as 0, because toInt of a missing attribute answers
      // 0.
      if (width > 0)
        c.setAttribute(QStringLiteral("Width"), width);
      columns.appendChild(c);
    }
    tpl.appendChild(columns);
    // Extra belongs to another document. importNode makes a deep copy owned by doc, whereas
    // appending the element itself would take it out of its own tree and so change the caller's
    // sheet.
    if (!win.Extra.isNull())
      tpl.appendChild(doc.importNode(win.Extra, true));
    if (!win.Order.isEmpty()) {
      QDomElement order = doc.createElement(QStringLiteral("Order"));
      order.appendChild(doc.createTextNode(win.Order));
      tpl.appendChild(order);
    }
    w.appendChild(tpl);
    sheetEl.appendChild(w);
  }
  return doc.toByteArray(1);
}

TLayoutSheet CaptureLayoutSheet(QMdiArea* area)
{
  TLayoutSheet sheet;
  if (!area)
    return sheet;
  // Bottom first, so that opening the list in order asks for the front window last.
  for (QMdiSubWindow* window : area->subWindowList(QMdiArea::StackingOrder)) {
    if (auto* child = qobject_cast<TfrBaseChild*>(window->widget()); child && !child->Source().isEmpty()) {
      child->SaveLayout();
      TLayoutWindow win;
      win.Element = child->LayoutName();
      win.Code = child->Source();
      win.Minimized = window->isMinimized();
      win.Geometry = win.Minimized ? window->normalGeometry() : window->geometry();
      win.Params = child->ContextParams();
      win.Closed = child->LateBinding();
      sheet.Windows << win;
      continue;
    }
    auto* browse = qobject_cast<TfrBaseBrowse*>(window->widget());
    if (!browse || browse->Source().isEmpty())
      continue;
    TLayoutWindow win;
    win.Element = qobject_cast<TfrBaseChart*>(browse) ? QStringLiteral("Chart") : QStringLiteral("Table");
    win.Code = browse->Source();
    win.Minimized = window->isMinimized();
    win.Geometry = window->geometry();
    win.Params = browse->Config().Params;
    if (TKelGridModel* model = browse->Model()) {
      QHeaderView* header = browse->Grid()->horizontalHeader();
      // Walks the visual positions, so the columns come out as the user arranged them, not in
      // model order. With logical columns shown as 2, 0, 1 and column 0 hidden, the list holds 2
      // and then 1.
      for (int v = 0; v < header->count(); ++v) {
        const int c = header->logicalIndex(v);
        if (c >= 0 && c < model->GridColumnCount() && !browse->Grid()->isColumnHidden(c))
          win.Columns.append({model->GridColumn(c).FieldName, browse->Grid()->columnWidth(c)});
      }
    }
    if (TKelView* view = browse->View(); view && browse->Table()) {
      QStringList keys;
      // Builds the text that Arrange later hands to SetSort: A ascending, then B descending, gives
      // "A,B DESC". A key whose column the table does not give is dropped.
      for (const TKelView::TSortKey& k : view->Sort())
        if (TKelColumn* column = browse->Table()->Column(k.Column))
          keys << column->Name() + (k.Descending ? QStringLiteral(" DESC") : QString());
      win.Order = keys.join(QLatin1Char(','));
    }
    // The template stands in a document of the window's own: an element outside any document tree is freed
    // with its last handle, and its saved values would point into it.
    QDomDocument own;
    QDomElement tpl = own.createElement(QStringLiteral("Template"));
    own.appendChild(tpl);
    QDomElement extra = LayoutExtraNode(tpl);
    browse->DoSaveExtra(extra);
    // LayoutExtraNode has already made the node, so its mere presence says nothing. Only one that
    // DoSaveExtra put something into is kept; otherwise Extra stays null.
    if (extra.hasChildNodes() || extra.hasAttributes()) {
      win.Extra = extra;
      win.ExtraDocument = own;
    }
    sheet.Windows << win;
  }
  return sheet;
}

QDomElement LayoutExtraNode(QDomElement& templateElement)
{
  QDomElement node = templateElement.firstChildElement(QStringLiteral("SecInfos"));
  if (node.isNull()) {
    // The element must come from the template's own document to be part of the same tree. A second
    // call finds this node and adds no other.
    node = templateElement.ownerDocument().createElement(QStringLiteral("SecInfos"));
    templateElement.appendChild(node);
  }
  return node;
}

TLayoutSheetLoader::TLayoutSheetLoader(QMdiArea* area, TFindAction find, IKelBrowseOpener* opener, QObject* parent)
    : QObject(parent), fArea(area), fFind(std::move(find)), fOpener(opener)
{
  // The signal also comes with a null window when the area loses its active one, hence the test.
  // With this as the context object, the connection ends when the loader is destroyed.
  if (area)
    connect(area, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* w) {
      if (w)
        Arrange(w);
    });
}

int TLayoutSheetLoader::Open(const TLayoutSheet& sheet)
{
  int asked = 0;
  for (const TLayoutWindow& win : sheet.Windows) {
    TKelContextAction* found = fFind ? fFind(win.Code) : nullptr;
    auto* action = qobject_cast<TKelBrowseAction*>(found);
    const bool child = win.IsChild();
    // A child window needs a class registered for its code; a table or chart needs a browse action
    // and an opener. found is tested first because the next condition dereferences it.
    if (!found || !found->IsAvailable() || (child ? !TfrBaseChild::IsRegistered(win.Code) : !action || !fOpener)) {
      fSkipped << win.Code;
      continue;
    }
    // The action's own parameters with their macros filled, the sheet's values over them.
    TKelActionContext context(found, nullptr);
    TKelParams* params = context.Params();
    for (int i = 0; i < win.Params.Count(); ++i) {
      const TKelParam& p = win.Params[i];
      // A parameter the action declares takes only the sheet's value and keeps its other
      // properties; one it does not declare is added whole.
      if (TKelParam* own = params->Find(p.Name()))
        own->SetValue(p.Value());
      else
        params->Add(p);
    }
    if (child) {
      asked += OpenChild(found, win, *params) ? 1 : 0;
      continue;
    }
    if (win.FilterActive)
      for (int i = 0; i < win.Filter.Count(); ++i)
        params->Add(win.Filter[i]);
    // Queued before the opener is called: if the window is activated during that call, Arrange
    // must already find its entry. The count is of requests, so it includes windows that have not
    // appeared yet.
    fPending << win;
    ++asked;
    fOpener->OpenBrowse(action, &context);
  }
  return asked;
}

bool TLayoutSheetLoader::OpenChild(TKelContextAction* action, const TLayoutWindow& win, const TKelParams& params)
{
  TfrBaseChild* child = nullptr;
  // One window that fails to display must not stop the rest of the sheet. The exception is logged
  // and child stays null, so the code goes to fSkipped and Open does not count it.
  try {
    child = TfrBaseChild::AppendChild(action, &params);
  } catch (const std::exception& e) {
    qWarning("Layout window %s not opened: %s", qPrintable(win.Code), e.what());
  }
  QMdiSubWindow* window = child ? child->SubWindow() : nullptr;
  if (!window) {
    fSkipped << win.Code;
    return false;
  }
  window->setProperty("LayoutArranged", true);
  if (!win.Geometry.isEmpty())
    window->setGeometry(win.Geometry);
  // Minimised after the geometry is set, so that the rectangle applies to the normal window and
  // not to its minimised form.
  if (win.Minimized)
    window->showMinimized();
  return true;
}

void TLayoutSheetLoader::Arrange(QMdiSubWindow* window)
{
  auto* browse = qobject_cast<TfrBaseBrowse*>(window->widget());
  // Activation comes again each time the user returns to a window. The property limits the
  // arranging to the first match, so that later moves and column changes by the user are not
  // undone.
  if (!browse || window->property("LayoutArranged").toBool())
    return;
  for (int i = 0; i < fPending.size(); ++i) {
    // The first entry with the code is taken, so two windows of one action receive their entries
    // in sheet order as they are activated, whatever their parameters.
    if (fPending[i].Code.compare(browse->Source(), Qt::CaseInsensitive) != 0)
      continue;
    // Taken off the list and the window marked before anything is applied: should a call below
    // activate a window, Arrange would run again and must not use this entry twice.
    const TLayoutWindow win = fPending.takeAt(i);
    window->setProperty("LayoutArranged", true);
    if (!win.Geometry.isEmpty())
      window->setGeometry(win.Geometry);
    // The sheet's columns are the ones shown, at their widths; a sheet none of
    // whose columns the table has leaves the view's own.
    if (TKelGridModel* model = browse->Model(); model && !win.Columns.isEmpty()) {
      QList<int> shown;
      for (const auto& [name, width] : win.Columns)
        for (int c = 0; c < model->GridColumnCount(); ++c)
          if (model->GridColumn(c).FieldName.compare(name, Qt::CaseInsensitive) == 0) {
            // Collects logical indexes in the sheet's order, not the model's; the loop that moves
            // the sections relies on that. Names the model lacks add nothing.
            shown << c;
            if (width > 0)
              browse->Grid()->setColumnWidth(c, width);
          }
      if (!shown.isEmpty()) {
        for (int c = 0; c < model->GridColumnCount(); ++c)
          browse->Grid()->setColumnHidden(c, !shown.contains(c));
        // In the sheet's order.
        QHeaderView* header = browse->Grid()->horizontalHeader();
        // Fills the positions from the left. Each move shifts other sections, so visualIndex is
        // asked afresh every time. With A, B, C on screen and a sheet of C, A, the first pass
        // moves C from 2 to 0, giving C, A, B; the second finds A already at 1.
        for (int v = 0; v < shown.size(); ++v)
          header->moveSection(header->visualIndex(shown[v]), v);
      }
    }
    // "A,B DESC": sorted when the table has the first column.
    const QString first = win.Order.section(QRegularExpression(QStringLiteral("[,;]")), 0, 0)
                              .trimmed()
                              .section(QLatin1Char(' '), 0, 0)
                              .remove(QRegularExpression(QStringLiteral("^-")));
    // first is the bare name of the leading key: "-A;B" and "A DESC,B" both give "A". Only this
    // column is looked up; SetSort still receives the whole Order text, later keys included.
    if (!first.isEmpty() && browse->View() && browse->Table() && browse->Table()->FindColumn(first)) {
      browse->View()->BeginUpdate();
      browse->View()->SetSort(win.Order);
      browse->View()->EndUpdate();
    }
    // Called even when the sheet kept no values for the window; DoLoadExtra then gets a null
    // element.
    browse->DoLoadExtra(win.Extra);
    if (win.Minimized)
      window->showMinimized();
    return;
  }
}
