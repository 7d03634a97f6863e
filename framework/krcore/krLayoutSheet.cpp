#include "krLayoutSheet.h"

#include "krActions.h"
#include "krBaseBrowse.h"
#include "krErrors.h"

#include <QDomDocument>
#include <QHeaderView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTableView>

namespace {

QList<QDomElement> Children(const QDomElement& e, const QString& tag)
{
  QList<QDomElement> out;
  for (QDomElement c = e.firstChildElement(tag); !c.isNull(); c = c.nextSiblingElement(tag))
    out << c;
  return out;
}

int Number(const QDomElement& e, const char* name) { return e.attribute(QLatin1String(name)).toInt(); }
bool Flag(const QDomElement& e, const char* name) { return e.attribute(QLatin1String(name)) == QLatin1String("1"); }

TKelParams ReadParams(const QDomElement& parent)
{
  TKelParams params;
  for (const QDomElement& p : Children(parent, QStringLiteral("Param"))) {
    TKelParam param(p.attribute(QStringLiteral("Name")));
    if (p.hasAttribute(QStringLiteral("Value")))
      param.SetValue(p.attribute(QStringLiteral("Value")));
    QVariantList items;
    for (const QDomElement& it : Children(p.firstChildElement(QStringLiteral("Items")), QStringLiteral("Item")))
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
  if (sheetEl.isNull())
    throw EKrError(QStringLiteral("%1:%2: the layout holds no <Sheet>").arg(source).arg(root.lineNumber()));
  TLayoutSheet sheet;
  sheet.Name = sheetEl.attribute(QStringLiteral("Name"));
  sheet.Icon = sheetEl.attribute(QStringLiteral("Icon"));
  sheet.ID = sheetEl.attribute(QStringLiteral("ID"));
  for (QDomElement w = sheetEl.firstChildElement(); !w.isNull(); w = w.nextSiblingElement()) {
    if (w.tagName() != QLatin1String("Table") && w.tagName() != QLatin1String("Chart"))
      continue;
    TLayoutWindow win;
    win.Element = w.tagName();
    win.Code = w.attribute(QStringLiteral("Code"));
    win.Line = w.lineNumber();
    if (win.Code.isEmpty())
      throw EKrError(QStringLiteral("%1:%2: a window without Code").arg(source).arg(w.lineNumber()));
    const QDomElement pos = w.firstChildElement(QStringLiteral("Position"));
    win.Geometry = QRect(Number(pos, "x"), Number(pos, "y"), Number(pos, "w"), Number(pos, "h"));
    win.Minimized = Flag(pos, "minimized");
    win.SnapBottom = Flag(pos, "snapbottom");
    win.SnapRight = Flag(pos, "snapright");
    win.Params = ReadParams(w.firstChildElement(QStringLiteral("Params")));
    const QDomElement tpl = w.firstChildElement(QStringLiteral("Template"));
    win.Mode = tpl.attribute(QStringLiteral("Mode"));
    for (const QDomElement& c : Children(tpl.firstChildElement(QStringLiteral("Columns")), QStringLiteral("Column")))
      win.Columns.append({c.attribute(QStringLiteral("Name")), c.attribute(QStringLiteral("Width")).toInt()});
    // A chart's own values are its whole template (options and indicators).
    win.Extra = win.Element == QLatin1String("Chart") ? tpl : tpl.firstChildElement(QStringLiteral("SecInfos"));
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

QDomElement LayoutExtraNode(QDomElement& templateElement)
{
  QDomElement node = templateElement.firstChildElement(QStringLiteral("SecInfos"));
  if (node.isNull()) {
    node = templateElement.ownerDocument().createElement(QStringLiteral("SecInfos"));
    templateElement.appendChild(node);
  }
  return node;
}

TLayoutSheetLoader::TLayoutSheetLoader(QMdiArea* area, TFindAction find, IKelBrowseOpener* opener, QObject* parent)
    : QObject(parent), fArea(area), fFind(std::move(find)), fOpener(opener)
{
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
    TKelBrowseAction* action = fFind ? fFind(win.Code) : nullptr;
    if (!action || !action->IsAvailable() || !fOpener) {
      fSkipped << win.Code;
      continue;
    }
    // The view's own parameters with their macros filled, the sheet's values over them.
    TKelActionContext context(action, nullptr);
    TKelParams* params = context.Params();
    for (int i = 0; i < win.Params.Count(); ++i) {
      const TKelParam& p = win.Params[i];
      if (TKelParam* own = params->Find(p.Name()))
        own->SetValue(p.Value());
      else
        params->Add(p);
    }
    if (win.FilterActive)
      for (int i = 0; i < win.Filter.Count(); ++i)
        params->Add(win.Filter[i]);
    fPending << win;
    ++asked;
    fOpener->OpenBrowse(action, &context);
  }
  return asked;
}

void TLayoutSheetLoader::Arrange(QMdiSubWindow* window)
{
  auto* browse = qobject_cast<TfrBaseBrowse*>(window->widget());
  if (!browse || window->property("LayoutArranged").toBool())
    return;
  for (int i = 0; i < fPending.size(); ++i) {
    if (fPending[i].Code.compare(browse->Source(), Qt::CaseInsensitive) != 0)
      continue;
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
            shown << c;
            if (width > 0)
              browse->Grid()->setColumnWidth(c, width);
          }
      if (!shown.isEmpty())
        for (int c = 0; c < model->GridColumnCount(); ++c)
          browse->Grid()->setColumnHidden(c, !shown.contains(c));
    }
    if (!win.Order.isEmpty() && browse->View() && browse->Table() && browse->Table()->FindColumn(win.Order))
    {
      browse->View()->BeginUpdate();
      browse->View()->SetSort(win.Order);
      browse->View()->EndUpdate();
    }
    browse->DoLoadExtra(win.Extra);
    if (win.Minimized)
      window->showMinimized();
    return;
  }
}
