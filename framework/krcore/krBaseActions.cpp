/*
 * Gives an action module its life cycle: it listens to broadcasts from construction to
 * destruction, and HandleBroadcast turns the kinds it knows into calls of the phase hooks. The
 * actions come from the form resource with the module as owner, which is why Localize and the
 * lookups find them by searching its children. Translations go by the module's class name without
 * its prefix.
 */
#include "krBaseActions.h"

#include "krAccessManager.h"
#include "krActions.h"
#include "krCheck.h"
#include "krConsts.h"
#include "krFormLoader.h"
#include "krModules.h"
#include "krTranslator.h"

TmdlBaseActions::TmdlBaseActions(QObject* owner) : QObject(owner) { BroadcastManager().Register(this); }

TmdlBaseActions::~TmdlBaseActions() { BroadcastManager().Unregister(this); }

void TmdlBaseActions::LoadForm(const QString& resourcePath, const QMetaObject* ownerClass)
{
  TFormLoader loader;
  loader.SetOwnerClass(ownerClass);
  loader.Load(this, resourcePath);
}

void TmdlBaseActions::Localize()
{
  // The form was read before the languages: its own captions take their variables ("${Bankacc}") now.
  for (TKelContextAction* a : findChildren<TKelContextAction*>(QString(), Qt::FindDirectChildrenOnly))
    if (a->Caption().contains(QLatin1String("${")))
      a->SetCaption(a->Caption());
  Translator().TranslateComponents(this, StripPrefix(QString::fromLatin1(metaObject()->className())));
}

bool TmdlBaseActions::ActionEnabled(TKelContextAction*, bool& handled)
{
  handled = false;
  return false;
}

// metaObject() is virtual, so a derived module with Q_OBJECT answers with its own class name, not
// this one's.
QString TmdlBaseActions::GetModuleName() const { return StripPrefix(QString::fromLatin1(metaObject()->className())); }

void TmdlBaseActions::HandleBroadcast(TBroadcast& broadcast)
{
  switch (broadcast.Kind()) {
  case bkStart:
    // Translating comes first, so ModuleStarted already sees the final captions and may still
    // change them.
    Localize();
    ModuleStarted();
    break;
  case bkDataHandlers:
    DataHandlersReady(broadcast);
    break;
  case bkConnected:
    SessionOpened();
    break;
  case bkDisconnected:
    SessionClosing();
    break;
  case bkEnd:
    ModuleEnding();
    break;
  default:
    break;
  }
}

bool TmdlBaseActions::IsAdministrator() const { return AccessManager().IsAdministrator(); }

// This search goes down the whole object tree, while Localize refreshes the captions of direct
// children only.
QList<TKelContextAction*> TmdlBaseActions::Actions() const { return findChildren<TKelContextAction*>(); }

TKelContextAction* TmdlBaseActions::FindAction(const QString& name) const
{
  TKelContextAction* a = LookupAction(name);
  KR_CHECK(a, QStringLiteral("%1 has no action %2").arg(objectName(), name));
  return a;
}

TKelContextAction* TmdlBaseActions::LookupAction(const QString& name) const
{
  return findChild<TKelContextAction*>(name);
}
