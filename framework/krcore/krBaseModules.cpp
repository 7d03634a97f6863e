/*
 * Sets up what a main window shares: registers the classes that forms name, loads the package's
 * roles and texts, creates the history and alerts modules, then loads the form and places its
 * menus and toolbars. LoadMainForm runs the whole sequence in that order. Both modules are
 * children of the window, which is how LoadPackageTexts later finds the ones to translate again.
 * ChooseTableMenu ends the sequence and can be called again when the user's roles change.
 */
#include "krBaseModules.h"

#include "krAccessManager.h"
#include "krBaseMainForm.h"
#include "krClassRegistry.h"
#include "krFormLoader.h"
#include "krMainFormFirmFilter.h"
#include "krMainFormPackets.h"
#include "krSettings.h"
#include "krTranslator.h"

#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

TmdlHistory::TmdlHistory(QObject* owner) : TmdlBaseActions(owner)
{
  setObjectName(QStringLiteral("mdlHistory"));
  LoadForm(QStringLiteral(":/forms/mdlHistory.xml"));
}

TmdlAlerts::TmdlAlerts(QObject* owner) : TmdlBaseActions(owner)
{
  setObjectName(QStringLiteral("mdlAlerts"));
  LoadForm(QStringLiteral(":/forms/mdlAlerts.xml"));
}

namespace krBaseModules {

namespace {
template <class T> void RegisterOnce()
{
  // LoadMainForm calls Initialization for each window it loads, so a class already in the registry
  // is passed over.
  if (!TClassRegistry::Instance().IsRegistered(QString::fromLatin1(T::staticMetaObject.className())))
    RegisterClass<T>();
}
}  // namespace

void Initialization()
{
  RegisterOnce<TfmBaseMain>();
  RegisterOnce<TMainFormFirmFilter>();
  RegisterOnce<TMainFormPackets>();
  RegisterOnce<TmdlHistory>();
  RegisterOnce<TmdlAlerts>();
}

void Finalization()
{
  // These names must match the classes in Initialization; a class added there needs its name here
  // too.
  for (const char* name : {"TfmBaseMain", "TMainFormFirmFilter", "TMainFormPackets", "TmdlHistory", "TmdlAlerts"})
    TClassRegistry::Instance().Unregister(QLatin1String(name));
}

void LoadPackageTexts(QMainWindow* window)
{
  if (MainBplInstance.isEmpty())
    return;
  // The language stays empty when there are no settings or globals.
  QString language;
  if (TVexalSettingsManager* settings = GetSettings())
    if (TVexalGlobals* globals = settings->Globals())
      language = globals->Language();
  if (Translator().LoadPackageLanguages(MainBplInstance, language).isEmpty())
    return;
  // The modules made before the texts were there take them now.
  for (TmdlBaseActions* m : BroadcastManager().Modules())
    if (m->parent() == window) {
      const QString section = m->property(kFormSectionProperty).toString();
      Translator().TranslateComponents(
          m, section.isEmpty() ? StripPrefix(QString::fromLatin1(m->metaObject()->className())) : section);
    }
}

void LoadMainForm(QMainWindow* window, const QString& formResource)
{
  Initialization();
  // A malformed roles resource stops the start-up, naming resource and line.
  AccessManager().LoadPackageRoles(MainBplInstance);
  LoadPackageTexts(window);
  if (formResource.isEmpty())
    return;
  // Only direct children count, so a module owned by a nested object does not stop the window from
  // getting its own.
  if (!window->findChild<TmdlHistory*>(QString(), Qt::FindDirectChildrenOnly))
    new TmdlHistory(window);
  if (!window->findChild<TmdlAlerts*>(QString(), Qt::FindDirectChildrenOnly))
    new TmdlAlerts(window);
  TFormLoader loader;
  loader.LoadWithBases(window, formResource);
  for (QMenu* m : window->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly))
    if (!m->property(kFormPopupProperty).toBool())
      window->menuBar()->addMenu(m);
  // A toolbar the form already placed keeps its area; only those without one go to the top.
  for (QToolBar* t : window->findChildren<QToolBar*>(QString(), Qt::FindDirectChildrenOnly))
    if (window->toolBarArea(t) == Qt::NoToolBarArea)
      window->addToolBar(Qt::TopToolBarArea, t);
  ChooseTableMenu(window);
}

void ChooseTableMenu(QMainWindow* window)
{
  QMenu* classic = FindFormMenu(window, QStringLiteral("ClassicTableMenu"));
  QMenu* plain = FindFormMenu(window, QStringLiteral("TableMenu"));
  if (!classic || !plain)
    return;
  const bool useClassic = AccessManager().MemberOf(QStringLiteral("ClassicTableMenu"));
  QAction* shown = (useClassic ? classic : plain)->menuAction();
  QAction* hidden = (useClassic ? plain : classic)->menuAction();
  shown->setVisible(true);
  hidden->setVisible(false);
  // The menu bar grabs the mnemonic of a hidden item too: two "&Table" items make Alt+T ambiguous, and it opens
  // neither. Only the chosen menu stays on the bar, where the two stood.
  QMenuBar* bar = window->menuBar();
  const QList<QAction*> items = bar->actions();
  // On a repeated call the menu now chosen may be off the bar. It goes in before the other one,
  // which still marks the position; with neither on the bar, the null argument appends it.
  if (!items.contains(shown))
    bar->insertAction(items.contains(hidden) ? hidden : nullptr, shown);
  bar->removeAction(hidden);
}

}  // namespace krBaseModules
