/*
 * Turns a registered class name into a running modal dialog and hands back how it ended;
 * transaction dialogs also get their session, store, mode and params first.
 */
#include "krDialogShow.h"

#include "krBaseMainForm.h"
#include "krBaseTransaction.h"
#include "krClassRegistry.h"
#include "krConsts.h"
#include "krErrors.h"
#include "krTranslateConst.h"

#include <QDialog>

#include <memory>

std::function<int(QDialog*)> OnShowDialogModal;

int ShowDialogModal(const QString& dialogClass, const TKelParams& params, int mode, const QString& title)
{
  TMetaClass* meta = TClassRegistry::Instance().Find(dialogClass);
  TfmBaseMain* main = TfmBaseMain::MainForm();
  QObject* o = meta ? meta->Create(main) : nullptr;
  auto* dlg = qobject_cast<QDialog*>(o);
  // An unknown class leaves o null; an object that is no dialog is deleted here, since the throw
  // would lose it.
  if (!dlg) {
    delete o;
    throw EKrError(Format(TranslateConst(QStringLiteral("UnknownDialogClass")), {dialogClass}));
  }
  // From here on an exception in the setup or the modal run still destroys the dialog.
  std::unique_ptr<QDialog> owned(dlg);
  if (auto* t = qobject_cast<TdlgBaseTransaction*>(dlg)) {
    t->Initialize(main ? main->DovrManager() : nullptr, main ? main->GetMainStore() : nullptr, mode);
    t->RestoreParams(params);
  }
  if (!title.isEmpty())
    dlg->setWindowTitle(title);
  const int r = OnShowDialogModal ? OnShowDialogModal(dlg) : dlg->exec();
  // exec() tells a plain close as Rejected (0), which is no modal result.
  return r == QDialog::Rejected ? mrCancel : r;
}
