#pragma once

// "Save to File..." of a browse window: the rows it shows, its visible
// columns in the grid's order, written as a table file (qwTextExport.h).

#include <QChar>
#include <QString>

class TfrBaseBrowse;

// The file's text: a header of captions, then one line per row shown.
QString BrowseFileText(const TfrBaseBrowse* browse, QChar separator);
// Asks for a file (CSV or tab-separated) and writes it; a failure is said.
void SaveBrowseToFile(TfrBaseBrowse* browse);
