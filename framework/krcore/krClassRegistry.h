#pragma once

// One registry of classes by name for every library of the process (it lives
// in krCore, a shared library, so the terminal and the plug-ins share it).
// Each entry is a descriptor ("metaclass") that creates instances and answers
// the class-level operations without an instance.

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <tuple>
#include <vector>

#include "krErrors.h"

class TKelParams;
class TDovrManager;

// The class-level operations of dialogs and actions a class registers with
// itself (RegisterClass<T>({.BeforeExecute = &T::BeforeExecute})): named
// fields and member pointers, so a misspelt one does not compile. A class
// without its own answer has the nearest registered base class's, as class
// methods are inherited.
struct TClassHooks
{
  bool (*Available)(TDovrManager* manager) = nullptr;
  QString (*ConfirmPrompt)(const TKelParams& params) = nullptr;
  // The words the confirmation puts before the prompt in a dialog mode (ConfirmActionText for an entry
  // dialog whose prompt names what is entered); none: the prompt says the whole deed.
  QString (*ConfirmAction)(int mode) = nullptr;
  void (*BeforeExecute)(TKelParams& params) = nullptr;
};

// The descriptor of one registered class: creates instances and answers the
// class-level operations without an instance.
class TMetaClass
{
public:
  virtual ~TMetaClass() = default;

  virtual QString ClassName() const = 0;
  virtual const QMetaObject* MetaObject() const = 0;
  // A new instance owned by owner (may be null).
  virtual QObject* Create(QObject* owner) const = 0;

  // Class-level operations of dialogs and actions (TClassHooks).
  bool Available(TDovrManager* manager) const;
  QString ConfirmPrompt(const TKelParams& params) const;
  QString ConfirmAction(int mode) const;
  void BeforeExecute(TKelParams& params) const;
  const TClassHooks& Hooks() const { return fHooks; }
  void SetHooks(const TClassHooks& hooks) { fHooks = hooks; }

  // True when this class is className or derives from it.
  bool InheritsFrom(const QString& className) const;

private:
  // The hooks of this class, else of its nearest registered base class that has the one asked for.
  template <class F> F Hook(F TClassHooks::*hook) const;
  TClassHooks fHooks;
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
};

// A name of its own for a registered class made with settings of its own: a dialog that differs from another
// only by data (its transaction, caption, object name) is a row of its class, not a subclass. Its instances
// answer ClassNameOf with the row's name, so what is keyed by class name (class-level answers, the non-modal
// list, a saved layout, the language section) is the row's.
template <class T> class TMetaClassRow : public TMetaClass
{
public:
  using TMake = std::function<T*(QObject* owner)>;
  TMetaClassRow(QString name, TMake make) : fName(std::move(name)), fMake(std::move(make)) {}
  QString ClassName() const override { return fName; }
  const QMetaObject* MetaObject() const override { return &T::staticMetaObject; }
  QObject* Create(QObject* owner) const override
  {
    T* object = fMake(owner);
    if (object)
      object->setProperty(kRowNameProperty, fName);
    return object;
  }
  static constexpr const char* kRowNameProperty = "krClassName";

private:
  QString fName;
  TMake fMake;
};

// The name an object answers to in the registry: its row's when a row made it, else its class's.
QString ClassNameOf(const QObject* object);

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

template <class T, class Meta = TMetaClassOf<T>> TMetaClass* RegisterClass(const TClassHooks& hooks = {})
{
  auto meta = std::make_unique<Meta>();
  meta->SetHooks(hooks);
  return TClassRegistry::Instance().Register(std::move(meta));
}

// Registers T unless a class of its name is registered already (start-up
// that may run more than once in one process).
template <class T> void RegisterClassOnce(const TClassHooks& hooks = {})
{
  if (!TClassRegistry::Instance().IsRegistered(QString::fromLatin1(T::staticMetaObject.className())))
    RegisterClass<T>(hooks);
}

template <class T> void UnregisterClass()
{
  TClassRegistry::Instance().Unregister(QString::fromLatin1(T::staticMetaObject.className()));
}

// The classes a module makes known by name, listed once: the same table registers them when the module starts
// (each unless its name is known already: start-up may run more than once in one process) and forgets them when
// it ends.
class TClassTable
{
public:
  template <class T> TClassTable& Class(const TClassHooks& hooks = {})
  {
    fEntries.push_back({QString::fromLatin1(T::staticMetaObject.className()), [hooks] {
                          std::unique_ptr<TMetaClass> meta = std::make_unique<TMetaClassOf<T>>();
                          meta->SetHooks(hooks);
                          return meta;
                        }});
    return *this;
  }
  // A row of class T under name, made as new T(owner, args...).
  template <class T, class... Args> TClassTable& Row(const QString& name, Args... args)
  {
    fEntries.push_back({name, [name, args = std::make_tuple(args...)] {
                          return std::unique_ptr<TMetaClass>(
                              std::make_unique<TMetaClassRow<T>>(name, [args](QObject* owner) {
                                return std::apply([owner](const auto&... a) { return new T(owner, a...); }, args);
                              }));
                        }});
    return *this;
  }
  void Register() const;
  void Unregister() const;
  QStringList Names() const;

private:
  struct TEntry
  {
    QString name;
    std::function<std::unique_ptr<TMetaClass>()> make;
  };
  std::vector<TEntry> fEntries;
};

// The component of owner with that name, searched through the whole
// ownership tree (findChild by objectName); null when none.
QObject* FindComponent(const QObject* owner, const QString& name);

template <class T> T* FindComponent(const QObject* owner, const QString& name)
{
  return qobject_cast<T*>(FindComponent(owner, name));
}
