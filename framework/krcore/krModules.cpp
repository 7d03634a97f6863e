#include "krModules.h"

#include "krAccessManager.h"
#include "krActions.h"
#include "krDialogService.h"
#include "krFormLoader.h"
#include "krTranslator.h"

void TInitializeDataHandlersBroadcast::AddTableHandler(TKelContextAction* action, TRowChanged rowChanged,
                                                       TRefresh refresh)
{
  fHandlers.append({action, action ? action->RequiredTable() : QString(), std::move(rowChanged), std::move(refresh)});
}

void TInitializeDataHandlersBroadcast::AddTableHandler(const QString& table, TRowChanged rowChanged, TRefresh refresh)
{
  fHandlers.append({nullptr, table, std::move(rowChanged), std::move(refresh)});
}

TBroadcastManager& TBroadcastManager::Instance()
{
  static TBroadcastManager manager;
  return manager;
}

void TBroadcastManager::Register(TmdlBaseActions* module)
{
  if (module && !fModules.contains(module))
    fModules.append(module);
}

void TBroadcastManager::Unregister(TmdlBaseActions* module)
{
  fModules.removeAll(module);
  fModules.removeAll(nullptr);
}

QList<TmdlBaseActions*> TBroadcastManager::Modules() const
{
  QList<TmdlBaseActions*> out;
  for (const auto& m : fModules)
    if (m)
      out << m;
  return out;
}

TmdlBaseActions* TBroadcastManager::FindModule(const QString& name) const
{
  for (TmdlBaseActions* m : Modules())
    if (m->objectName() == name)
      return m;
  return nullptr;
}

void TBroadcastManager::Broadcast(TBroadcast& broadcast)
{
  // Modules created or freed by a handler take part from the next broadcast.
  for (TmdlBaseActions* m : Modules()) {
    QPointer<TmdlBaseActions> guard(m);
    if (guard)
      Guarded([&] { guard->HandleBroadcast(broadcast); });
  }
}

void TBroadcastManager::Broadcast(int kind, int flag)
{
  if (kind == bkDataHandlers) {
    TInitializeDataHandlersBroadcast b(flag);
    Broadcast(b);
  } else {
    TBroadcast b(kind, flag);
    Broadcast(b);
  }
}

TKelContextAction* TBroadcastManager::FindContextAction(const QString& name) const
{
  if (fMainForm)
    if (auto* a = fMainForm->findChild<TKelContextAction*>(name))
      return a;
  for (TmdlBaseActions* m : Modules())
    if (auto* a = m->FindAction(name))
      return a;
  return nullptr;
}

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
  Translator().TranslateComponents(this, StripPrefix(QString::fromLatin1(metaObject()->className())));
}

bool TmdlBaseActions::ActionEnabled(TKelContextAction*, bool& handled)
{
  handled = false;
  return false;
}

QString TmdlBaseActions::GetModuleName() const { return StripPrefix(QString::fromLatin1(metaObject()->className())); }

void TmdlBaseActions::HandleBroadcast(TBroadcast& broadcast)
{
  if (broadcast.Kind() == bkStart)
    Localize();
}

bool TmdlBaseActions::IsAdministrator() const { return AccessManager().IsAdministrator(); }

QList<TKelContextAction*> TmdlBaseActions::Actions() const { return findChildren<TKelContextAction*>(); }

TKelContextAction* TmdlBaseActions::FindAction(const QString& name) const
{
  return findChild<TKelContextAction*>(name);
}

namespace {
TDovrManager* gDovrManager = nullptr;
}

void TmdlTEBaseActions::SetDovrManager(TDovrManager* manager) { gDovrManager = manager; }

TDovrManager* TmdlTEBaseActions::DovrManager() const { return gDovrManager; }
