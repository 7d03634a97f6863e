#pragma once

// One registry of classes by name for every library of the process (it lives
// in krCore, a shared library, so the terminal and the plug-ins share it).
// Each entry is a descriptor ("metaclass") that creates instances and answers
// the class-level operations without an instance.

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

#include "krErrors.h"

class TKelParams;
class TDovrManager;

// The descriptor of one registered class. The class-level operations are
// virtual here; TMetaClassOf<T> forwards them to static members of T when T
// declares them, so a subclass inherits its base's answers as class methods do.
class TMetaClass
{
public:
  virtual ~TMetaClass() = default;

  virtual QString ClassName() const = 0;
  virtual const QMetaObject* MetaObject() const = 0;
  // A new instance owned by owner (may be null).
  virtual QObject* Create(QObject* owner) const = 0;

  // Class-level operations of dialogs and actions.
  virtual bool Available(TDovrManager* manager) const { return true; }
  virtual QString ConfirmPrompt(const TKelParams& params) const { return QString(); }
  virtual void BeforeExecute(TKelParams& params) const {}

  // True when this class is className or derives from it.
  bool InheritsFrom(const QString& className) const;
};

template <class T> class TMetaClassOf : public TMetaClass
{
public:
  QString ClassName() const override { return QString::fromLatin1(T::staticMetaObject.className()); }
  const QMetaObject* MetaObject() const override { return &T::staticMetaObject; }
  QObject* Create(QObject* owner) const override
  {
    if constexpr (std::is_constructible_v<T, QObject*>)
      return new T(owner);
    else
      return nullptr;  // abstract or not owner-constructible: registered for its class-level answers only
  }
  bool Available(TDovrManager* manager) const override
  {
    if constexpr (requires { T::Available(manager); })
      return T::Available(manager);
    else
      return true;
  }
  QString ConfirmPrompt(const TKelParams& params) const override
  {
    if constexpr (requires { T::ConfirmPrompt(params); })
      return T::ConfirmPrompt(params);
    else
      return QString();
  }
  void BeforeExecute(TKelParams& params) const override
  {
    if constexpr (requires { T::BeforeExecute(params); })
      T::BeforeExecute(params);
  }
};

class EClassRegistryError : public EKrError
{
public:
  using EKrError::EKrError;
};

class TClassRegistry
{
public:
  static TClassRegistry& Instance();

  // Registering a name twice raises EClassRegistryError naming the class.
  TMetaClass* Register(std::unique_ptr<TMetaClass> meta);
  // Forgetting a name that is not registered does nothing.
  void Unregister(const QString& className);

  // Lookups are case-sensitive, as class names are.
  TMetaClass* Find(const QString& className) const;
  // As Find, but raises EClassRegistryError for an unknown name.
  TMetaClass* Get(const QString& className) const;
  bool IsRegistered(const QString& className) const { return Find(className) != nullptr; }
  // A new instance of the named class; raises for an unknown or abstract one.
  QObject* Create(const QString& className, QObject* owner) const;
  QStringList Names() const;

private:
  TClassRegistry() = default;
  QHash<QString, std::shared_ptr<TMetaClass>> fClasses;
};

template <class T, class Meta = TMetaClassOf<T>> TMetaClass* RegisterClass()
{
  return TClassRegistry::Instance().Register(std::make_unique<Meta>());
}

// Registers T unless a class of its name is registered already (start-up
// that may run more than once in one process).
template <class T> void RegisterClassOnce()
{
  if (!TClassRegistry::Instance().IsRegistered(QString::fromLatin1(T::staticMetaObject.className())))
    RegisterClass<T>();
}

template <class T> void UnregisterClass()
{
  TClassRegistry::Instance().Unregister(QString::fromLatin1(T::staticMetaObject.className()));
}

// The component of owner with that name, searched through the whole
// ownership tree (findChild by objectName); null when none.
QObject* FindComponent(const QObject* owner, const QString& name);

template <class T> T* FindComponent(const QObject* owner, const QString& name)
{
  return qobject_cast<T*>(FindComponent(owner, name));
}
