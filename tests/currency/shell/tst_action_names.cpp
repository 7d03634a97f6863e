// The action names the terminal's code looks up against the forms the main window loads.

#include "cuAdminActionNames.h"
#include "cuReportsActionNames.h"
#include "cuShellActionNames.h"
#include "krBaseActions.h"
#include "krModules.h"
#include "krTestPrint.h"
#include "mainWindowFixture.h"

#include <gtest/gtest.h>

#include <span>

namespace {

struct ActionNames : TMainWindowTest
{
  // The form that declared the action: the first module or main window above it.
  static QString FormOf(const QObject* action)
  {
    for (const QObject* o = action ? action->parent() : nullptr; o; o = o->parent())
      if (qobject_cast<const TmdlBaseActions*>(o) || qobject_cast<const TfmBaseMain*>(o))
        return o->objectName();
    return {};
  }
};

// Guards a name the code looks up (and skips when no action answers) that its form does not declare, or declares
// in another module than the list says: each failure names the form and the action.
TEST_F(ActionNames, EveryConstantNamesAnActionOfItsForm)
{
  Start(QStringLiteral("ADMIN"));
  const std::span<const TActionNameRow> lists[] = {AdminAction::All, ReportsAction::All, ShellAction::All};
  for (const auto& list : lists)
    for (const TActionNameRow& row : list) {
      const QString form = QLatin1String(row.Form), name = QLatin1String(row.Name);
      const TKelContextAction* a = nullptr;
      if (TmdlBaseActions* m = BroadcastManager().FindModule(form))
        a = m->LookupAction(name);
      else if (form == w->objectName())
        a = w->findChild<TKelContextAction*>(name);
      EXPECT_NE(a, nullptr) << row.Form << "." << row.Name;
      EXPECT_EQ(FormOf(a), row.Form) << row.Name;
    }
}

}  // namespace
