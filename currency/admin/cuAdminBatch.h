#pragma once

// Operations of the administration modules on a browser's rows: the marked rows, else
// the focused one, asked about once with the count in the question, then one transaction
// per row through the batch executor. Only the users' trading suspension adds the focused
// row to the marks; the other operations never change them.

#include "qwData.h"
#include "qwParams.h"

#include <QList>
#include <QString>

class IKelContext;
class QObject;
class TDovrManager;
class TKelExecuteAction;

// The marked rows of the browser, else its focused row; empty without either.
QList<TKelRowHandle> OperationRows(IKelContext* browser);
// The browser's focused row joins its marks (as a check of the row would); then the marked rows.
QList<TKelRowHandle> MarkFocusedRow(IKelContext* browser);

// The action's confirmation with its plural form chosen for count and the count put in.
QString CountedPrompt(const TKelExecuteAction* action, int count);

// Asks the counted question (a check box when checkText is given, its state in *checked)
// as the action's options say; false when the user declined.
bool ConfirmRows(const TKelExecuteAction* action, int count, const TKelParams* shown,
                 const QString& checkText = QString(), bool* checked = nullptr);

// Sends the action's transaction once per row, the template's macros filled from each row;
// answers the number of successes. The executor shows the outcome.
int SendForRows(QObject* owner, TDovrManager* manager, const QString& transaction, const TKelParams& tmpl,
                const QList<TKelRowHandle>& rows);

// The session's market (the first MARKETS row), the default market of the administration actions, loaded with
// the session where the market has the table.
void LoadSessionMarkets(TDovrManager* manager);
