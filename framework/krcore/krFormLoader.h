#pragma once

// The form loader: XML form resources (docs/forms-format.md) that declare the
// catalogue of actions, action groups, multi-actions, menus and toolbars of
// a main window or action module. Classes are created by name through the
// class registry, properties set by name, "module.action" references
// resolved and handlers bound to Q_INVOKABLE methods of the owner (or of a
// handler object it declares) by name.

#include <QDomElement>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

#include "krErrors.h"

class QMenu;
class QToolBar;
class QWidget;
class TKelContextAction;

// A load failure: names the file, the line and the element.
class EFormLoadError : public EKrError
{
public:
  EFormLoadError(const QString& file, int line, const QString& element, const QString& message);
  QString File;
  int Line;
  QString Element;
  QString Reason;
};

class TFormLoader
{
public:
  // Resolves the module part of "module.action"; null when unknown.
  using TModuleResolver = std::function<QObject*(const QString& module)>;

  TFormLoader();

  // Loads the form into owner. On failure the objects this load created are
  // freed again and EFormLoadError is raised.
  void Load(QObject* owner, const QString& path);
  void LoadData(QObject* owner, const QByteArray& xml, const QString& fileName);
  // Loads the base form its Inherits names first (from the same resource
  // directory, once per owner), then the form.
  void LoadWithBases(QObject* owner, const QString& path);

  // By default modules are found by name among the broadcast manager's
  // modules and the components of the owner's owner.
  void SetModuleResolver(TModuleResolver resolver) { fResolver = std::move(resolver); }
  // Handlers are checked against this class instead of being bound to the
  // owner (catalogue checks without an instance of the form's class).
  void SetHandlerClass(const QMetaObject* meta) { fHandlerMeta = meta; }
  // The owner's class when the owner is still being constructed (its metaObject() is its base's then):
  // the form's Class is checked and its handlers are looked up there, and bound to the owner.
  void SetOwnerClass(const QMetaObject* meta) { fOwnerMeta = meta; }

  // The value of a named constant of forms ("boRowHilight", "apTrader").
  static bool NamedConstant(const QString& name, qint64* value);

private:
  struct TPending;
  void LoadElement(QObject* owner, const QDomElement& root);
  TKelContextAction* Resolve(QObject* owner, const QString& ref, const QDomElement& at);
  void SetProperties(QObject* target, const QDomElement& e, const QStringList& skip);
  void BindHandler(QObject* owner, TKelContextAction* action, const QString& event, const QString& ref,
                   const QDomElement& at);
  void FillParams(TKelContextAction* action, const QDomElement& e);
  void FillItems(QObject* owner, QObject* target, const QDomElement& e);
  void FillMenu(QObject* owner, QMenu* menu, const QDomElement& e);
  void FillToolBar(QObject* owner, QToolBar* bar, const QDomElement& e);
  qint64 ParseNumber(const QString& text, const QDomElement& at, const QString& what);
  [[noreturn]] void Fail(const QDomElement& at, const QString& message) const;

  QString fFile;
  TModuleResolver fResolver;
  const QMetaObject* fHandlerMeta = nullptr;
  const QMetaObject* fOwnerMeta = nullptr;
  const QMetaObject* OwnerMeta(const QObject* owner) const { return fOwnerMeta ? fOwnerMeta : owner->metaObject(); }
  QList<QPointer<QObject>> fCreated;
};

// Dynamic properties the loader leaves: a popup menu of the form, the names
// of the forms loaded into an owner, and the owner's language section.
inline constexpr char kFormPopupProperty[] = "FormPopup";
inline constexpr char kFormsLoadedProperty[] = "FormsLoaded";
inline constexpr char kFormSectionProperty[] = "FormSection";  // the language section its form named
// The owner's class declares each handler object a form may name ("Orders.OrderExecute"):
// Q_CLASSINFO("HandlerObject.Orders", "TOrderActions"); the object is the owner's direct child of that name.
inline constexpr char kHandlerObjectInfo[] = "HandlerObject.";

// Menus and toolbars of a form, found by name on their owner.
QMenu* FindFormMenu(QObject* owner, const QString& name);
QToolBar* FindFormToolBar(QObject* owner, const QString& name);

// Loads every form resource under prefix in check mode: each form into a
// scratch owner, handlers checked against the class its Class attribute
// names (registered in the class registry), "module.action" references
// against the other forms of the catalogue. Answers one text per failure.
QStringList CheckAllFormResources(const QString& prefix = QStringLiteral(":/forms"));
