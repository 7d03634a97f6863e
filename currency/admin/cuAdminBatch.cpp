/*
 * Turns a browser's rows into one counted question and then a batch of transactions. A caller
 * takes the rows from OperationRows or MarkFocusedRow, gives their number to ConfirmRows, and
 * passes the same rows to SendForRows once the user has agreed. No state is kept here between
 * these calls.
 */
#include "cuAdminBatch.h"

#include "krActions.h"
#include "krBaseBrowse.h"
#include "krBaseTransaction.h"
#include "krDovrManager.h"
#include "krMultipleExecute.h"
#include "krTableLoads.h"
#include "krTranslateConst.h"
#include "krTranslator.h"

QList<TKelRowHandle> OperationRows(IKelContext* browser)
{
  // A null context and one that is not a TfrBaseBrowse both give null here, hence an empty list.
  auto* b = dynamic_cast<TfrBaseBrowse*>(browser);
  if (!b)
    return {};
  QList<TKelRowHandle> rows = b->MarkedRows();
  if (rows.isEmpty() && b->FocusedHandle().IsValid())
    rows.append(b->FocusedHandle());
  return rows;
}

QList<TKelRowHandle> MarkFocusedRow(IKelContext* browser)
{
  auto* b = dynamic_cast<TfrBaseBrowse*>(browser);
  if (!b)
    return {};
  if (b->FocusedHandle().IsValid())
    b->Mark(b->FocusedHandle());
  return b->MarkedRows();
}

QString CountedPrompt(const TKelExecuteAction* action, int count)
{
  return Format(Pluralize(Translator().Expand(action->Confirmation()), count), {count});
}

bool ConfirmRows(const TKelExecuteAction* action, int count, const TKelParams* shown, const QString& checkText,
                 bool* checked)
{
  const QString prompt = CountedPrompt(action, count);
  const unsigned options = unsigned(action->Options());
  const unsigned flags = (options & eoForceConfirm) ? kConfirmForce : 0u;
  if (options & eoHideParams)
    shown = nullptr;
  if (!ConfirmTransactionEx(nullptr, prompt, action->Transaction(), shown, flags, checkText, checked))
    return false;
  // The second question comes only after the first was accepted, and it is forced whatever the
  // first one's flags were.
  return !(options & eoDoubleConfirm) ||
         ConfirmTransaction(nullptr, prompt, action->Transaction(), shown, flags | kConfirmForce);
}

int SendForRows(QObject* owner, TDovrManager* manager, const QString& transaction, const TKelParams& tmpl,
                const QList<TKelRowHandle>& rows)
{
  TdlgMultipleExecute batch(owner, manager);
  batch.Add(tmpl, rows);
  // With no rows added nothing is executed and the answer is 0.
  return batch.Count() ? batch.Execute(transaction, true) : 0;
}

void LoadSessionMarkets(TDovrManager* manager)
{
  if (manager && manager->GetMainStore() && manager->GetMainStore()->FindTable(QStringLiteral("MARKETS")))
    EnsureLoaded(manager, {QStringLiteral("MARKETS")});
}
