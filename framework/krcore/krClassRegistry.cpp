/*
 * Keeps the process's table of class descriptors by name, through which objects are created and
 * class-level questions answered without an instance. A TClassTable or RegisterClass puts
 * descriptors in; Find returns null for an unknown name, while Get and Create raise. A
 * descriptor's operations look up their hook through Hook, which falls back on registered base
 * classes, so answers can change as bases are registered or removed.
 */
#include "krClassRegistry.h"

#include <QVariant>

template <class F> F TMetaClass::Hook(F TClassHooks::*hook) const
{
  if (fHooks.*hook)
    return fHooks.*hook;
  // A row's class is its nearest base; a class's own entry is itself.
  const QMetaObject* from = MetaObject();
  // The class's own entry was checked above, so the search begins at its base. A row has another
  // name and begins at its class itself. Each hook is sought separately: a base without this one
  // is passed over for the next.
  if (ClassName() == QLatin1String(from->className()))
    from = from->superClass();
  for (const QMetaObject* m = from; m; m = m->superClass())
    if (TMetaClass* base = TClassRegistry::Instance().Find(QString::fromLatin1(m->className())))
      if (base->fHooks.*hook)
        return base->fHooks.*hook;
  return nullptr;
}

bool TMetaClass::Available(TDovrManager* manager) const
{
  auto f = Hook(&TClassHooks::Available);
  // No hook anywhere means available.
  return !f || f(manager);
}

QString TMetaClass::ConfirmPrompt(const TKelParams& params) const
{
  auto f = Hook(&TClassHooks::ConfirmPrompt);
  return f ? f(params) : QString();
}

QString TMetaClass::ConfirmAction(int mode) const
{
  auto f = Hook(&TClassHooks::ConfirmAction);
  return f ? f(mode) : QString();
}

void TMetaClass::BeforeExecute(TKelParams& params) const
{
  if (auto f = Hook(&TClassHooks::BeforeExecute))
    f(params);
}

bool TMetaClass::InheritsFrom(const QString& className) const
{
  for (const QMetaObject* m = MetaObject(); m; m = m->superClass())
    if (className == QLatin1String(m->className()))
      return true;
  return false;
}

TClassRegistry& TClassRegistry::Instance()
{
  static TClassRegistry registry;
  return registry;
}

TMetaClass* TClassRegistry::Register(std::unique_ptr<TMetaClass> meta)
{
  const QString name = meta->ClassName();
  if (fClasses.contains(name))
    throw EClassRegistryError(QStringLiteral("Class \"%1\" is already registered").arg(name));
  // Taken before the move empties meta. The pointer stays valid until the name is unregistered,
  // which destroys the descriptor.
  TMetaClass* raw = meta.get();
  fClasses.insert(name, std::shared_ptr<TMetaClass>(std::move(meta)));
  return raw;
}

void TClassRegistry::Unregister(const QString& className) { fClasses.remove(className); }

TMetaClass* TClassRegistry::Find(const QString& className) const
{
  auto it = fClasses.constFind(className);
  return it == fClasses.constEnd() ? nullptr : it->get();
}

TMetaClass* TClassRegistry::Get(const QString& className) const
{
  TMetaClass* meta = Find(className);
  if (!meta)
    throw EClassRegistryError(QStringLiteral("Class \"%1\" is not registered").arg(className));
  return meta;
}

QObject* TClassRegistry::Create(const QString& className, QObject* owner) const
{
  QObject* obj = Get(className)->Create(owner);
  if (!obj)
    throw EClassRegistryError(QStringLiteral("Class \"%1\" cannot be created by name").arg(className));
  return obj;
}

QStringList TClassRegistry::Names() const
{
  QStringList names = fClasses.keys();
  // QHash keeps no order, so sorting makes the list repeatable.
  names.sort();
  return names;
}

QString ClassNameOf(const QObject* object)
{
  if (!object)
    return QString();
  // TMetaClassRow::Create sets this property after the object is made, so during its constructor a
  // row's object still answers with its class name.
  const QVariant row = object->property(TMetaClassRow<QObject>::kRowNameProperty);
  return row.isValid() ? row.toString() : QString::fromLatin1(object->metaObject()->className());
}

void TClassTable::Register() const
{
  TClassRegistry& registry = TClassRegistry::Instance();
  // Names already known are skipped, as Register would raise on them.
  for (const TEntry& e : fEntries)
    if (!registry.IsRegistered(e.name))
      registry.Register(e.make());
}

void TClassTable::Unregister() const
{
  for (const TEntry& e : fEntries)
    TClassRegistry::Instance().Unregister(e.name);
}

QStringList TClassTable::Names() const
{
  QStringList names;
  for (const TEntry& e : fEntries)
    names << e.name;
  return names;
}

QObject* FindComponent(const QObject* owner, const QString& name)
{
  if (!owner || name.isEmpty())
    return nullptr;
  return owner->findChild<QObject*>(name);
}
