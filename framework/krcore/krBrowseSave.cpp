/*
 * Turns a browse window's grid into separated text and writes it to a chosen file.
 * SaveBrowseToFile asks for the name and format, then has BrowseFileText build the whole text
 * before writing.
 */
#include "krBrowseSave.h"

#include "krBaseBrowse.h"
#include "krDialogService.h"
#include "krScreenCursor.h"
#include "qwGrid.h"
#include "qwTextExport.h"

#include <QHeaderView>
#include <QTableView>

QString BrowseFileText(const TfrBaseBrowse* browse, QChar separator)
{
  if (!browse || !browse->View() || !browse->Table())
    return QString();
  QStringList columns;
  const QHeaderView* h = browse->Grid()->horizontalHeader();
  const TKelGridModel* model = browse->Model();
  // p is the position on screen and l the model's column: with column 2 dragged to the front, p =
  // 0 gives l = 2.
  for (int p = 0; p < h->count(); ++p) {
    const int l = h->logicalIndex(p);
    if (h->isSectionHidden(l) || l >= model->GridColumnCount())
      continue;
    const TKelGridColumn& c = model->GridColumn(l);
    columns << (c.DataColumn >= 0 ? browse->Table()->Column(c.DataColumn)->Name() : c.FieldName);
  }
  TKelTextExporter ex(browse->View());
  ex.SetSeparator(separator);
  ex.SetPrettyNames(true);
  ex.SetColumns(columns);
  return ex.ExportToString();
}

void SaveBrowseToFile(TfrBaseBrowse* browse)
{
  if (!browse || !browse->View())
    return;
  TFileDialogRequest r;
  r.Parent = browse;
  r.Save = true;
  r.Title = QStringLiteral("Save to File");
  r.FileName = browse->Source();
  r.DefaultExt = QStringLiteral("csv");
  r.Filter = QLatin1String(kTableFileFilter);
  if (!FileDialog(r))
    return;
  TScreenCursorGuard cursor(crHourGlass);
  QString error;
  // The separator follows the filter picked in the dialog, so it is worked out only after the
  // dialog was accepted.
  if (!WriteTableFile(r.FileName, BrowseFileText(browse, TableFileSeparator(r.FilterIndex)), &error))
    MessageDlg(browse, error, mtError, {mrOk});
}
