/*
 * Builds actions, action groups, menus and toolbars on an owner object from a form's XML, and can
 * check all the forms under a prefix without their real owners. LoadWithBases loads the base chain
 * first; LoadData then parses one document and LoadElement goes through it in three passes: create
 * or find, fill and bind, menus and toolbars. Mismatches found on the way go through Fail, which
 * throws, and LoadData then deletes what that load had created. The catalogue check runs the same
 * loader on scratch objects, with a handler class in place of a live target and other forms
 * standing in for modules.
 */
#include "krFormLoader.h"
#include "krDomElements.h"
#include "krXmlDepth.h"

#include <QDirIterator>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QToolBar>

#include "krActions.h"
#include "krBaseModules.h"
#include "krClassRegistry.h"
#include "krConsts.h"
#include "krDialogService.h"
#include "krModules.h"
#include "krTranslator.h"
#include "qwParams.h"

// The text reads like ":/forms/Main.xml:12: <Action Name="acNew">: reason". Element and message go
// into one arg call, so a "%4" inside the element's text is not taken for a place marker.
EFormLoadError::EFormLoadError(const QString& file, int line, const QString& element, const QString& message)
    : EKrError(QStringLiteral("%1:%2: %3: %4").arg(file).arg(line).arg(element, message)), File(file), Line(line),
      Element(element), Reason(message)
{
}

namespace {

// The program's own form resources do not change while it runs, and a window
// loads its form and its bases more than once: each is parsed once and kept.
bool ParseForm(const QByteArray& xml, const QString& fileName, QDomDocument* doc, QString* error = nullptr,
               int* line = nullptr, int* column = nullptr)
{
  // The source bytes are kept beside the tree: a cache hit needs the same content, not just the
  // same name.
  struct TParsed
  {
    QByteArray Xml;
    QDomDocument Doc;
  };
  // Lives as long as the process and has no lock. Loading creates widgets, which ties it to the
  // GUI thread anyway.
  static QHash<QString, TParsed> parsed;
  // Qt resource paths start with a colon. A file on disk may change between two loads, so it is
  // parsed each time.
  const bool resource = fileName.startsWith(QLatin1Char(':'));
  if (resource)
    if (const auto it = parsed.constFind(fileName); it != parsed.constEnd() && it->Xml == xml) {
      *doc = it->Doc;
      // Assigning a QDomDocument shares its tree, so callers hold the cached nodes themselves and
      // must only read them. error, line and column stay untouched on this path.
      return true;
    }
  // Checked on the raw text before the tree is built. It also bounds the later recursive walks,
  // such as nested menus in FillMenu.
  if (XmlNestsTooDeep(xml, kMaxXmlDepth, line, column)) {
    if (error)
      *error = QStringLiteral("elements nested more than %1 levels deep").arg(kMaxXmlDepth);
    return false;
  }
  if (!doc->setContent(xml, error, line, column))
    return false;
  // Reached only after a successful parse, so a broken form is never cached and reports its error
  // again on the next load.
  if (resource)
    parsed.insert(fileName, {xml, *doc});
  return true;
}

// An action whose work is not there yet is absent, never a blank or dead
// item; the presence check of a session keeps it so (krNotBuilt).
void MarkNotBuilt(TKelContextAction* action)
{
  action->setProperty("krNotBuilt", true);
  action->SetPresenceMark(pmAbsent);
}

// Owns the menus and toolbars of a non-widget owner; a widget that was
// re-parented elsewhere (added to a main window) is left to its new parent.
class TFormWidgetHolder : public QObject
{
public:
  // The object name is the only mark Holder can find this object by: without Q_OBJECT, a cast by
  // type could not tell it from a plain QObject.
  explicit TFormWidgetHolder(QObject* owner) : QObject(owner) { setObjectName(QStringLiteral("$FormWidgets")); }
  ~TFormWidgetHolder() override
  {
    for (const auto& w : fWidgets)
      if (w && !w->parent())
        delete w.data();
  }
  void Add(QWidget* w) { fWidgets.append(w); }
  template <class T> T* Find(const QString& name) const
  {
    // Name and type must both match, so a menu and a toolbar may share a name.
    for (const auto& w : fWidgets)
      if (w && w->objectName() == name)
        if (auto* t = qobject_cast<T*>(w.data()))
          return t;
    return nullptr;
  }

private:
  // A QPointer turns null when its widget is deleted elsewhere, which keeps the destructor and
  // Find away from dead widgets.
  QList<QPointer<QWidget>> fWidgets;
};

// With create false, an owner that has no holder yet gives nullptr; a lookup thus never adds a
// child to the owner.
TFormWidgetHolder* Holder(QObject* owner, bool create)
{
  // The cast is unchecked and rests on the name "$FormWidgets" being used for nothing else. Only
  // direct children count, so the holder of an owner nested below this one is not picked up.
  auto* h = static_cast<TFormWidgetHolder*>(
      owner->findChild<QObject*>(QStringLiteral("$FormWidgets"), Qt::FindDirectChildrenOnly));
  if (!h && create)
    h = new TFormWidgetHolder(owner);
  return h;
}

template <class T> T* FindFormWidget(QObject* owner, const QString& name)
{
  if (!owner)
    return nullptr;
  // Widgets of a non-widget owner have no parent, so findChild below cannot see them; the holder
  // has to be asked as well.
  if (auto* h = Holder(owner, false))
    if (T* t = h->Find<T>(name))
      return t;
  return owner->findChild<T*>(name);
}

// Rebuilds a short form of the start tag for error messages from the attributes that identify it,
// for example <Item Action="acNew">; the other attributes are left out.
QString ElementText(const QDomElement& e)
{
  QString s = QLatin1Char('<') + e.tagName();
  for (const char* a : {"Name", "Action", "Class"})
    if (e.hasAttribute(QLatin1String(a)))
      s += QStringLiteral(" %1=\"%2\"").arg(QLatin1String(a), e.attribute(QLatin1String(a)));
  return s + QLatin1Char('>');
}

// Takes "True" and "False" in any case and nothing else, so "1" or "yes" is refused. The result is
// false for a refused text too: only ok tells the two apart.
bool ParseBool(const QString& text, bool* ok)
{
  *ok = true;
  if (text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
    return true;
  if (text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
    return false;
  *ok = false;
  return false;
}

// The element that makes an action binds one of the handlers that give it work (or the update of pending work).
bool HasOwnHandler(const QDomElement& e)
{
  // Other events, such as OnFormat, do not count: they do not make a simple action do anything.
  for (const char* event : {"OnExecute", "OnPrepare", "OnUpdate"})
    if (e.hasAttribute(QLatin1String(event)))
      return true;
  return false;
}

}  // namespace

QMenu* FindFormMenu(QObject* owner, const QString& name) { return FindFormWidget<QMenu>(owner, name); }

QToolBar* FindFormToolBar(QObject* owner, const QString& name) { return FindFormWidget<QToolBar>(owner, name); }

// Looks up a constant by its exact, case-sensitive name. A miss returns false and leaves value as
// it was. A constant that forms are to use by name must be added to this table.
bool TFormLoader::NamedConstant(const QString& name, qint64* value)
{
  static const QHash<QString, qint64> table = {
      {QStringLiteral("aoDefault"), aoDefault},
      {QStringLiteral("aoRequireRecord"), aoRequireRecord},
      {QStringLiteral("aoNoImage"), aoNoImage},
      {QStringLiteral("aoBuySell"), aoBuySell},
      {QStringLiteral("maCaption"), maCaption},
      {QStringLiteral("maBorrowImage"), maBorrowImage},
      {QStringLiteral("eoDialog"), eoDialog},
      {QStringLiteral("eoHideParams"), eoHideParams},
      {QStringLiteral("eoForceConfirm"), eoForceConfirm},
      {QStringLiteral("eoDoubleConfirm"), eoDoubleConfirm},
      {QStringLiteral("boRowHilight"), boRowHilight},
      {QStringLiteral("boRefreshable"), boRefreshable},
      {QStringLiteral("boKeepOnLast"), boKeepOnLast},
      {QStringLiteral("boNoSorting"), boNoSorting},
      {QStringLiteral("boMultiSelect"), boMultiSelect},
      {QStringLiteral("boNoRowCount"), boNoRowCount},
      {QStringLiteral("boNoFilters"), boNoFilters},
      {QStringLiteral("boMaxHeaderSpace"), boMaxHeaderSpace},
      {QStringLiteral("boLateBinding"), boLateBinding},
      {QStringLiteral("boNoLoadTable"), boNoLoadTable},
      {QStringLiteral("boNoStore"), boNoStore},
      {QStringLiteral("mktNone"), mktNone},
      {QStringLiteral("mktCurrency"), mktCurrency},
      {QStringLiteral("apTechAdmin"), apTechAdmin},
      {QStringLiteral("apMakler"), apMakler},
      {QStringLiteral("apClearingAdmin"), apClearingAdmin},
      {QStringLiteral("apRegMakler"), apRegMakler},
      {QStringLiteral("apCentralBank"), apCentralBank},
      {QStringLiteral("apFirmManager"), apFirmManager},
      {QStringLiteral("apTrader"), apTrader},
      {QStringLiteral("apInvestor"), apInvestor},
      {QStringLiteral("apClearingManager"), apClearingManager},
      {QStringLiteral("apFfmsInspector"), apFfmsInspector},
      {QStringLiteral("apMarketWatch"), apMarketWatch},
      {QStringLiteral("poStorable"), poStorable},
      {QStringLiteral("poFirmId"), poFirmId},
      {QStringLiteral("poCriteria"), poCriteria},
      {QStringLiteral("poNoCompare"), poNoCompare},
      {QStringLiteral("poStoreNull"), poStoreNull},
      {QStringLiteral("prEqual"), prEqual},
      {QStringLiteral("prNE"), prNE},
      {QStringLiteral("prGT"), prGT},
      {QStringLiteral("prLT"), prLT},
      {QStringLiteral("prGE"), prGE},
      {QStringLiteral("prLE"), prLE},
      {QStringLiteral("prBetween"), prBetween},
      {QStringLiteral("prLike"), prLike},
      {QStringLiteral("prNN"), prNN},
      {QStringLiteral("prNull"), prNull},
      {QStringLiteral("prEE"), prEE},
      {QStringLiteral("prCS"), prCS},
  };
  auto it = table.constFind(name);
  if (it == table.constEnd())
    return false;
  *value = *it;
  return true;
}

TFormLoader::TFormLoader() { krActions::Initialization(); }

void TFormLoader::Fail(const QDomElement& at, const QString& message) const
{
  throw EFormLoadError(fFile, at.isNull() ? 0 : at.lineNumber(),
                       at.isNull() ? QStringLiteral("<Form>") : ElementText(at), message);
}

// Reads a comma-separated list and joins the parts with a bitwise OR, so repeating a flag changes
// nothing. "$10,0x20,1" gives 16 | 32 | 1 = 49. Without "$" the C prefixes decide the base: "010"
// is octal 8. An empty text gives 0.
qint64 TFormLoader::ParseNumber(const QString& text, const QDomElement& at, const QString& what)
{
  qint64 total = 0;
  for (QString part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    part = part.trimmed();
    bool ok = false;
    qint64 v = part.startsWith(QLatin1Char('$')) ? part.mid(1).toLongLong(&ok, 16) : part.toLongLong(&ok, 0);
    // A number is tried first; the table of names is asked only when that fails, and it then
    // overwrites v.
    if (!ok && !NamedConstant(part, &v))
      Fail(at, QStringLiteral("unknown value \"%1\" of %2").arg(part, what));
    total |= v;
  }
  return total;
}

// Loads this one document and ignores its Inherits attribute: changes to base actions work only if
// the base is already on the owner. The form is not noted in kFormsLoadedProperty either;
// LoadWithBases does both.
void TFormLoader::Load(QObject* owner, const QString& path)
{
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    throw EFormLoadError(path, 0, QStringLiteral("<Form>"), QStringLiteral("cannot read the form resource"));
  LoadData(owner, f.readAll(), path);
}

// Recurses to the root of the Inherits chain and loads downwards from there, so each form finds
// the actions, groups and menus of its base already on the owner and can change them.
void TFormLoader::LoadWithBases(QObject* owner, const QString& path)
{
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    throw EFormLoadError(path, 0, QStringLiteral("<Form>"), QStringLiteral("cannot read the form resource"));
  const QByteArray xml = f.readAll();
  QDomDocument doc;
  // A parse failure is passed over here because LoadData below parses the same text again and
  // throws with the line and the reason.
  if (ParseForm(xml, path, &doc)) {
    const QDomElement root = doc.documentElement();
    const QString base = root.attribute(QStringLiteral("Inherits"));
    // A base already loaded into this owner (by its creator) is not loaded twice.
    QStringList loaded = owner->property(kFormsLoadedProperty).toStringList();
    if (!base.isEmpty() && !loaded.contains(base)) {
      // The base lies beside the form: for ":/forms/Child.xml" with Inherits="Base" it is
      // ":/forms/Base.xml". The list of loaded forms holds Name attributes, so a base is
      // recognised as loaded only when its Name equals its file name without ".xml".
      const QString basePath = QFileInfo(path).path() + QLatin1Char('/') + base + QStringLiteral(".xml");
      if (!QFile::exists(basePath))
        throw EFormLoadError(path, root.lineNumber(), QStringLiteral("<Form>"),
                             QStringLiteral("unknown base form \"%1\"").arg(base));
      LoadWithBases(owner, basePath);
    }
  }
  LoadData(owner, xml, path);
  // Read again, since the recursive call may have added the bases in the meantime. The name is
  // added only after LoadData succeeded.
  QStringList loaded = owner->property(kFormsLoadedProperty).toStringList();
  loaded << doc.documentElement().attribute(QStringLiteral("Name"));
  owner->setProperty(kFormsLoadedProperty, loaded);
}

// Parses and applies one document without looking at bases. fFile and fCreated belong to the
// running load: the first names the file for Fail, the second lists the objects to delete if the
// load throws.
void TFormLoader::LoadData(QObject* owner, const QByteArray& xml, const QString& fileName)
{
  fFile = fileName;
  fCreated.clear();
  QDomDocument doc;
  QString error;
  int line = 0;
  int column = 0;
  if (!ParseForm(xml, fileName, &doc, &error, &line, &column))
    throw EFormLoadError(fileName, line, QStringLiteral("<Form>"), error);
  const QDomElement root = doc.documentElement();
  // Any exception type triggers the clean-up, not only Fail's, and is then passed on. Objects go
  // in reverse order of creation, so menus and toolbars are deleted before the actions they show.
  try {
    if (root.tagName() != QLatin1String("Form"))
      Fail(root, QStringLiteral("the root element must be <Form>"));
    LoadElement(owner, root);
  } catch (...) {
    // Leave the owner as it was before the load.
    for (auto it = fCreated.rbegin(); it != fCreated.rend(); ++it)
      delete it->data();
    fCreated.clear();
    throw;
  }
  // From here on the objects belong to the owner or its widget holder, and the loader keeps no
  // claim on them.
  fCreated.clear();
}

// Finds the action a reference names. Without a dot it is looked up among all descendants of the
// owner; "Orders.acNew" is split at the first dot and means the action acNew of the module Orders.
// It never returns null, as a failed lookup throws.
TKelContextAction* TFormLoader::Resolve(QObject* owner, const QString& ref, const QDomElement& at)
{
  const int dot = ref.indexOf(QLatin1Char('.'));
  if (dot < 0) {
    if (auto* a = owner->findChild<TKelContextAction*>(ref))
      return a;
    Fail(at, QStringLiteral("unknown action \"%1\"").arg(ref));
  }
  const QString moduleName = ref.left(dot);
  const QString actionName = ref.mid(dot + 1);
  QObject* module = nullptr;
  // A resolver that is set replaces the whole search below, and its nullptr is final. The
  // catalogue check uses this to answer with scratch objects.
  if (fResolver) {
    module = fResolver(moduleName);
  } else {
    // Registered modules come first. Only if none has the name are the owner's descendants
    // searched, then those of each parent in turn, so the nearest match wins.
    module = BroadcastManager().FindModule(moduleName);
    for (QObject* o = owner; !module && o; o = o->parent())
      module = o->findChild<QObject*>(moduleName);
  }
  if (!module)
    Fail(at, QStringLiteral("unknown module \"%1\" in \"%2\"").arg(moduleName, ref));
  auto* a = module->findChild<TKelContextAction*>(actionName);
  if (!a)
    Fail(at, QStringLiteral("module \"%1\" has no action \"%2\"").arg(moduleName, actionName));
  return a;
}

// Writes each attribute into the Qt property of the same name, converted by the property's type.
// An attribute without a property is an error, which catches misspelt names. The attribute map
// keeps no particular order, so no setter may count on another property having been written first.
void TFormLoader::SetProperties(QObject* target, const QDomElement& e, const QStringList& skip)
{
  const QDomNamedNodeMap attrs = e.attributes();
  for (int i = 0; i < attrs.count(); ++i) {
    const QDomAttr attr = attrs.item(i).toAttr();
    const QString name = attr.name();
    // Attributes like OnExecute are left to BindHandler. The third letter decides: "OnExecute" is
    // a handler, while a name such as "Only" would be an ordinary property.
    if (skip.contains(name) || (name.startsWith(QLatin1String("On")) && name.size() > 2 && name.at(2).isUpper()))
      continue;
    const int index = target->metaObject()->indexOfProperty(name.toLatin1().constData());
    if (index < 0)
      Fail(e, QStringLiteral("class %1 has no property \"%2\"")
                  .arg(QLatin1String(target->metaObject()->className()), name));
    const QMetaProperty prop = target->metaObject()->property(index);
    const QString text = attr.value();
    QVariant value;
    switch (prop.metaType().id()) {
    case QMetaType::QString:
      value = text;
      break;
    // Numeric properties accept everything ParseNumber does, so a form may write flags by name, as
    // in "aoNoImage,aoBuySell".
    case QMetaType::Int:
    case QMetaType::UInt:
      value = int(ParseNumber(text, e, name));
      break;
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
      value = ParseNumber(text, e, name);
      break;
    case QMetaType::Bool: {
      bool ok = false;
      value = ParseBool(text, &ok);
      if (!ok)
        Fail(e, QStringLiteral("property \"%1\" takes True or False, not \"%2\"").arg(name, text));
      break;
    }
    case QMetaType::QStringList: {
      QStringList list;
      for (const QString& s : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
        list << s.trimmed();
      value = list;
      break;
    }
    // Other types get the plain text, and QMetaProperty::write converts it where it can, such as
    // an enum key to its value. If it cannot, write returns false and the form is refused.
    default:
      value = text;
      break;
    }
    if (!prop.write(target, value))
      Fail(e, QStringLiteral("property \"%1\" cannot be set to \"%2\"").arg(name, text));
  }
}

// Checks that the handler exists and attaches it to the action. The method is looked up on the
// owner's class, or for "Object.Method" on the class of a handler object. Two update names are
// built in and need no method on the owner.
void TFormLoader::BindHandler(QObject* owner, TKelContextAction* action, const QString& event, const QString& ref,
                              const QDomElement& at)
{
  // With a handler class set, only the class is inspected and target stays null: every name is
  // checked, but no method is attached.
  const QMetaObject* meta = fHandlerMeta ? fHandlerMeta : OwnerMeta(owner);
  QObject* target = fHandlerMeta ? nullptr : owner;
  QString method = ref;
  QString holder = QLatin1String(meta->className());  // who is said to lack the method
  if (const int dot = ref.indexOf(QLatin1Char('.')); dot >= 0) {
    // "Object.Method": a handler of the owner's child of that name, of the class the owner declares for it.
    const QString object = ref.left(dot);
    method = ref.mid(dot + 1);
    // The class info named kHandlerObjectInfo plus the object name gives the class of the handler
    // object. Superclasses are searched as well, so a derived owner inherits such declarations.
    const int info = meta->indexOfClassInfo((QLatin1String(kHandlerObjectInfo) + object).toLatin1().constData());
    if (object.isEmpty() || method.isEmpty() || info < 0)
      Fail(at, QStringLiteral("%1: %2 declares no handler object \"%3\" (for %4)")
                   .arg(event, QLatin1String(meta->className()), object, ref));
    const QString cls = QString::fromLatin1(meta->classInfo(info).value());
    // No object exists during a check, so the registry supplies the declared class by name.
    if (fHandlerMeta) {
      TMetaClass* registered = TClassRegistry::Instance().Find(cls);
      if (!registered)
        Fail(at, QStringLiteral("%1: the class %2 of handler object \"%3\" is not registered (for %4)")
                     .arg(event, cls, object, ref));
      meta = registered->MetaObject();
    } else {
      target = nullptr;
      // A child must match both the name and the declared class; if several do, the last one is
      // taken.
      for (QObject* c : owner->findChildren<QObject*>(object, Qt::FindDirectChildrenOnly))
        if (c->inherits(cls.toLatin1().constData()))
          target = c;
      if (!target)
        Fail(at, QStringLiteral("%1: %2 has no handler object \"%3\" of class %4 (for %5)")
                     .arg(event, QLatin1String(OwnerMeta(owner)->className()), object, cls, ref));
      // The method index below must belong to the real object, which may be of a class derived
      // from the declared one.
      meta = target->metaObject();
    }
    holder = QStringLiteral("handler object %1 (%2)").arg(object, QLatin1String(meta->className()));
  }
  const bool update = event == QLatin1String("OnUpdate");
  const bool context = event == QLatin1String("OnPrepare") || event == QLatin1String("OnExecute");
  if (update && method == QLatin1String("KelPendingUpdate")) {
    // Declared before its work exists: absent until the work lands.
    action->OnUpdate = [](TKelContextAction* a) { a->setEnabled(false); };
    MarkNotBuilt(action);
    return;
  }
  // The standard enabling rule of execute actions, worked out for the context that is active at
  // the time of the update.
  if (update && method == QLatin1String("KelExecuteActionUpdate")) {
    auto* exec = qobject_cast<TKelExecuteAction*>(action);
    if (!exec)
      Fail(at, QStringLiteral("KelExecuteActionUpdate is the update handler of execute actions only"));
    // Capturing the bare pointer is enough because the function is stored in that same action and
    // goes away with it.
    action->OnUpdate = [exec](TKelContextAction*) {
      exec->setEnabled(exec->StandardUpdate(TKelActionEnvironment::ActiveContext()));
    };
    return;
  }
  // Looks for the exact signature. The meta-object knows only signals, slots and Q_INVOKABLE
  // methods, so an ordinary member function is not found.
  auto find = [&](const char* args) {
    return meta->indexOfMethod(QMetaObject::normalizedSignature((method + QLatin1String(args)).toLatin1().constData()));
  };
  if (update || context) {
    const char* typed = update ? "(TKelContextAction*)" : "(TKelContextAction*,IKelContext*)";
    const char* plain = update ? "(QObject*)" : "(QObject*,IKelContext*)";
    // A handler may take the sender as TKelContextAction* or as QObject*; if a class has both, the
    // typed one wins. isTyped must stay in step with the index, as it selects the argument passed
    // at the call.
    int index = find(typed);
    const bool isTyped = index >= 0;
    if (!isTyped)
      index = find(plain);
    if (index < 0)
      Fail(at, QStringLiteral("%1: %2 has no invokable method %3%4").arg(event, holder, method, QLatin1String(plain)));
    // In a check the signature has been verified by now and there is nothing to attach it to.
    if (!target)
      return;
    TKelHandler h{target, index, method};
    action->SetHandler(event, h);
    if (update) {
      action->OnUpdate = [h, isTyped](TKelContextAction* sender) {
        // The call takes the address of a pointer of exactly the declared type, hence one variable
        // for each form of the sender. Slot 0 of argv is for the return value and stays null, as
        // it is not used.
        TKelContextAction* typedArg = sender;
        QObject* plainArg = sender;
        void* argv[] = {nullptr, isTyped ? static_cast<void*>(&typedArg) : static_cast<void*>(&plainArg)};
        h.Invoke(argv);
      };
    } else {
      auto fn = [h, isTyped](TKelContextAction* sender, IKelContext* ctx) {
        TKelContextAction* typedArg = sender;
        QObject* plainArg = sender;
        void* argv[] = {nullptr, isTyped ? static_cast<void*>(&typedArg) : static_cast<void*>(&plainArg), &ctx};
        h.Invoke(argv);
      };
      if (event == QLatin1String("OnPrepare"))
        action->OnPrepare = fn;
      else
        action->OnExecute = fn;
    }
    return;
  }
  // Other events (OnFormat, OnGetText...): the signature is the caller's.
  for (int i = 0; i < meta->methodCount(); ++i) {
    const QMetaMethod m = meta->method(i);
    // Only the name is compared, so with overloads the one with the lowest index is taken. The
    // handler is stored under its event name for the caller to fetch and invoke.
    if (m.name() == method.toLatin1()) {
      if (target)
        action->SetHandler(event, TKelHandler{target, i, method});
      return;
    }
  }
  Fail(at, QStringLiteral("%1: %2 has no invokable method %3").arg(event, holder, method));
}

// Adds one parameter for each Param element, in document order. An absent attribute leaves the
// parameter's own default, whereas Value="" does set an empty text.
void TFormLoader::FillParams(TKelContextAction* action, const QDomElement& e)
{
  for (const QDomElement& p : ChildElements(e, QStringLiteral("Param"))) {
    const QString name = p.attribute(QStringLiteral("Name"));
    if (name.isEmpty())
      Fail(p, QStringLiteral("a parameter needs a Name"));
    TKelParam param(name);
    if (p.hasAttribute(QStringLiteral("Value")))
      param.SetValue(p.attribute(QStringLiteral("Value")));
    // Items keep their order and are stored as text; without Item elements the list is set empty.
    QVariantList items;
    for (const QDomElement& it : ChildElements(p, QStringLiteral("Item")))
      items << it.text();
    param.SetItems(items);
    if (p.hasAttribute(QStringLiteral("Relation")))
      param.SetRelation(
          TKelRelation(ParseNumber(p.attribute(QStringLiteral("Relation")), p, QStringLiteral("Relation"))));
    if (p.hasAttribute(QStringLiteral("Options")))
      param.SetOptions(unsigned(ParseNumber(p.attribute(QStringLiteral("Options")), p, QStringLiteral("Options"))));
    for (const char* flag : {"Visible", "Enabled"}) {
      if (!p.hasAttribute(QLatin1String(flag)))
        continue;
      bool ok = false;
      const bool v = ParseBool(p.attribute(QLatin1String(flag)), &ok);
      if (!ok)
        Fail(p, QStringLiteral("%1 takes True or False").arg(QLatin1String(flag)));
      if (qstrcmp(flag, "Visible") == 0)
        param.SetVisible(v);
      else
        param.SetEnabled(v);
    }
    action->Params().Add(param);
  }
}

// Fills a multi-action or an action group, so exactly one of the two casts below is expected to
// succeed; callers make sure of it. Items are appended, and whoever wants them replaced clears the
// target first.
void TFormLoader::FillItems(QObject* owner, QObject* target, const QDomElement& e)
{
  auto* multi = qobject_cast<TKelMultiAction*>(target);
  auto* group = qobject_cast<TKelActionGroup*>(target);
  for (const QDomElement& c : ChildElements(e)) {
    if (c.tagName() == QLatin1String("Separator")) {
      if (!group)
        Fail(c, QStringLiteral("a multi-action holds no separators"));
      group->AddSeparator();
      continue;
    }
    if (c.tagName() != QLatin1String("Item"))
      continue;
    TKelContextAction* a = Resolve(owner, c.attribute(QStringLiteral("Action")), c);
    const unsigned options =
        c.hasAttribute(QStringLiteral("Options"))
            ? unsigned(ParseNumber(c.attribute(QStringLiteral("Options")), c, QStringLiteral("Options")))
            : 0u;
    // Compared as objects, so a self-reference is caught even when it is written with a module
    // prefix.
    if (a == target)
      Fail(c, QStringLiteral("an action cannot be its own item"));
    if (multi)
      multi->AddItem(a, options);
    else
      group->AddItem(a, options);
  }
}

// Adds to whatever the menu already holds. The actions come from Resolve and are only shown by the
// menu, which does not own them.
void TFormLoader::FillMenu(QObject* owner, QMenu* menu, const QDomElement& e)
{
  for (const QDomElement& c : ChildElements(e)) {
    if (c.tagName() == QLatin1String("Separator")) {
      menu->addSeparator();
    } else if (c.tagName() == QLatin1String("Item")) {
      menu->addAction(Resolve(owner, c.attribute(QStringLiteral("Action")), c));
    } else if (c.tagName() == QLatin1String("Menu")) {
      // QMenu::addMenu does not take ownership, so the parent given here does. For the same reason
      // a submenu is not listed in fCreated: it is deleted together with the menu above it.
      auto* sub = new QMenu(menu);
      sub->setObjectName(c.attribute(QStringLiteral("Name")));
      sub->setTitle(Translator().Expand(c.attribute(QStringLiteral("Caption"))));
      menu->addMenu(sub);
      FillMenu(owner, sub, c);
    } else {
      Fail(c, QStringLiteral("a menu holds Item, Separator and Menu elements"));
    }
  }
}

void TFormLoader::FillToolBar(QObject* owner, QToolBar* bar, const QDomElement& e)
{
  for (const QDomElement& c : ChildElements(e)) {
    if (c.tagName() == QLatin1String("Separator"))
      bar->addSeparator();
    else if (c.tagName() == QLatin1String("Item"))
      bar->addAction(Resolve(owner, c.attribute(QStringLiteral("Action")), c));
    else
      Fail(c, QStringLiteral("a toolbar holds Item and Separator elements"));
  }
}

// Applies the parsed form to the owner. The passes must keep their order, because items, menus and
// toolbars refer to actions and groups by name and those must all exist by then.
void TFormLoader::LoadElement(QObject* owner, const QDomElement& root)
{
  if (root.hasAttribute(QStringLiteral("Class")) && !fHandlerMeta) {
    const QString cls = root.attribute(QStringLiteral("Class"));
    // Walks up the owner's class chain, so a form written for a base class also loads into a
    // derived owner. A check skips this test, since its owner is a plain scratch object.
    bool inherits = false;
    for (const QMetaObject* m = OwnerMeta(owner); m; m = m->superClass())
      inherits = inherits || cls == QLatin1String(m->className());
    if (!inherits)
      Fail(root,
           QStringLiteral("the form belongs to %1, not to %2").arg(cls, QLatin1String(OwnerMeta(owner)->className())));
  }

  // Pass 1: create or find every action and group, so references may point forward.
  QList<QPair<QDomElement, TKelContextAction*>> actions;
  QList<QPair<QDomElement, TKelActionGroup*>> groups;
  const QDomElement actionsEl = root.firstChildElement(QStringLiteral("Actions"));
  for (const QDomElement& e : ChildElements(actionsEl)) {
    if (e.tagName() != QLatin1String("Action"))
      Fail(e, QStringLiteral("<Actions> holds <Action> elements"));
    const QString name = e.attribute(QStringLiteral("Name"));
    if (name.isEmpty())
      Fail(e, QStringLiteral("an action needs a Name"));
    // Searches all descendants, so it finds actions of base forms as well as those created earlier
    // in this loop. Two elements with the same Name and both with Class therefore fail at the
    // second.
    TKelContextAction* existing = owner->findChild<TKelContextAction*>(name);
    TKelContextAction* action = nullptr;
    if (e.hasAttribute(QStringLiteral("Class"))) {
      if (existing)
        Fail(e, QStringLiteral("an action \"%1\" already exists").arg(name));
      const QString cls = e.attribute(QStringLiteral("Class"));
      TMetaClass* meta = TClassRegistry::Instance().Find(cls);
      if (!meta)
        Fail(e, QStringLiteral("unknown class \"%1\"").arg(cls));
      if (!meta->InheritsFrom(QStringLiteral("TKelContextAction")))
        Fail(e, QStringLiteral("class \"%1\" is not an action class").arg(cls));
      action = qobject_cast<TKelContextAction*>(meta->Create(owner));
      if (!action)
        Fail(e, QStringLiteral("class \"%1\" cannot be created").arg(cls));
      // Listed before anything else can throw, so that a failure further on removes it again.
      fCreated.append(action);
      action->setObjectName(name);
    } else {
      // Without Class the element changes an action the owner already has (its base form's).
      if (!existing)
        Fail(e, QStringLiteral("unknown action \"%1\" (give Class to create it)").arg(name));
      action = existing;
    }
    actions.append({e, action});
  }
  const QDomElement groupsEl = root.firstChildElement(QStringLiteral("ActionGroups"));
  for (const QDomElement& e : ChildElements(groupsEl)) {
    if (e.tagName() != QLatin1String("ActionGroup"))
      Fail(e, QStringLiteral("<ActionGroups> holds <ActionGroup> elements"));
    const QString name = e.attribute(QStringLiteral("Name"));
    if (name.isEmpty())
      Fail(e, QStringLiteral("an action group needs a Name"));
    auto* group = owner->findChild<TKelActionGroup*>(name);
    if (group) {
      group->ClearItems();  // the form replaces the items of a base group
    } else {
      // Unlike an action, a group needs no Class: when no group of that name exists, a plain
      // TKelActionGroup is made.
      const QString cls = e.attribute(QStringLiteral("Class"), QStringLiteral("TKelActionGroup"));
      TMetaClass* meta = TClassRegistry::Instance().Find(cls);
      if (!meta || !meta->InheritsFrom(QStringLiteral("TKelActionGroup")))
        Fail(e, QStringLiteral("unknown action group class \"%1\"").arg(cls));
      group = qobject_cast<TKelActionGroup*>(meta->Create(owner));
      fCreated.append(group);
      group->setObjectName(name);
    }
    groups.append({e, group});
  }

  // Pass 2: properties, parameters, handlers, items.
  for (const auto& [e, action] : actions) {
    // Name was applied in the first pass, and Class chose the type and is no property.
    SetProperties(action, e, {QStringLiteral("Name"), QStringLiteral("Class")});
    const QDomNamedNodeMap attrs = e.attributes();
    for (int i = 0; i < attrs.count(); ++i) {
      const QDomAttr a = attrs.item(i).toAttr();
      if (a.name().startsWith(QLatin1String("On")) && a.name().size() > 2 && a.name().at(2).isUpper())
        BindHandler(owner, action, a.name(), a.value(), e);
    }
    for (const QDomElement& c : ChildElements(e)) {
      const QString tag = c.tagName();
      if (tag == QLatin1String("Params")) {
        FillParams(action, c);
      } else if (tag == QLatin1String("Items")) {
        // Items is the one list that FillItems would otherwise accept for a wrong target, leaving
        // it with neither a multi-action nor a group.
        if (!qobject_cast<TKelMultiAction*>(action))
          Fail(c, QStringLiteral("only multi-actions have items"));
        FillItems(owner, action, c);
      } else if (tag == QLatin1String("Colors")) {
        auto* browse = qobject_cast<TKelBrowseAction*>(action);
        if (!browse)
          Fail(c, QStringLiteral("only browse actions have colour items"));
        for (const QDomElement& ce : ChildElements(c, QStringLiteral("Color"))) {
          TColorItem item;
          item.Name = ce.attribute(QStringLiteral("Name"));
          item.Caption = ce.attribute(QStringLiteral("Caption"), item.Name);
          // A colour written in the form is a specified one; clDefault is a value too.
          auto colour = [&](const char* attr, TColor& value, bool& specified) {
            // A missing or empty attribute leaves the colour unspecified, which is different from
            // naming clDefault.
            const QString v = ce.attribute(QLatin1String(attr));
            if (v.isEmpty())
              return;
            specified = true;
            value = v == QLatin1String("clDefault") ? clDefault : TColor(ParseNumber(v, ce, QLatin1String(attr)));
          };
          colour("Color", item.Color, item.ColorSpecified);
          colour("FontColor", item.FontColor, item.FontColorSpecified);
          browse->Colors().Add(item);
        }
      } else if (tag == QLatin1String("Browsers")) {
        auto* exec = qobject_cast<TKelExecuteAction*>(action);
        if (!exec)
          Fail(c, QStringLiteral("only execute actions name browsers"));
        for (const QDomElement& b : ChildElements(c, QStringLiteral("Browser")))
          exec->AddBrowser(
              b.attribute(QStringLiteral("Action")),
              b.hasAttribute(QStringLiteral("Options"))
                  ? unsigned(ParseNumber(b.attribute(QStringLiteral("Options")), b, QStringLiteral("Options")))
                  : 0u);
      } else {
        Fail(c, QStringLiteral("unknown element <%1> in an action").arg(tag));
      }
    }
    // A simple action does nothing of its own: without a handler it must say that its work is still to come.
    if (e.hasAttribute(QStringLiteral("Class")) && action->metaObject() == &TKelSimpleAction::staticMetaObject &&
        !action->Pending() && !HasOwnHandler(e))
      Fail(e, QStringLiteral("the simple action \"%1\" has no handler and is not marked Pending")
                  .arg(action->objectName()));
    // Checked after the child elements are read, so the items are complete. Items a base form gave
    // the same multi-action are still there and count too: nothing clears them, unlike those of a
    // group.
    if (auto* multi = qobject_cast<TKelMultiAction*>(action))
      if (!multi->DefaultActionName().isEmpty()) {
        bool found = false;
        for (const TKelActionItem& it : multi->Items())
          found = found || (it.Action && it.Action->GetCode() == multi->DefaultActionName());
        if (!found)
          Fail(e, QStringLiteral("the default action \"%1\" is not an item").arg(multi->DefaultActionName()));
      }
  }
  // A simple action does nothing of its own: without a handler it is not built.
  for (const auto& [e, action] : actions)
    if (qobject_cast<TKelSimpleAction*>(action) && !action->OnExecute && !action->OnPrepare)
      MarkNotBuilt(action);
  for (const auto& [e, group] : groups)
    FillItems(owner, group, e);
  // Context groups of browse actions, now that every group exists.
  for (const auto& [e, action] : actions)
    if (auto* browse = qobject_cast<TKelBrowseAction*>(action))
      if (!browse->ActionsName().isEmpty()) {
        // ActionsName was set as a property earlier in this pass. The group may come from this
        // form or from a base form, as both hang below the owner.
        auto* g = owner->findChild<TKelActionGroup*>(browse->ActionsName());
        if (!g)
          Fail(e, QStringLiteral("unknown action group \"%1\"").arg(browse->ActionsName()));
        browse->SetActionGroup(g);
      }

  // Pass 3: menus and toolbars.
  QWidget* ownerWidget = qobject_cast<QWidget*>(owner);
  for (const QDomElement& e : ChildElements(root.firstChildElement(QStringLiteral("Menus")))) {
    if (e.tagName() != QLatin1String("Menu"))
      Fail(e, QStringLiteral("<Menus> holds <Menu> elements"));
    const QString name = e.attribute(QStringLiteral("Name"));
    // An empty name never matches, so each unnamed menu is a new one.
    QMenu* menu = name.isEmpty() ? nullptr : FindFormMenu(owner, name);
    if (!menu) {
      // A base menu is appended to; a new one is created.
      menu = new QMenu(ownerWidget);
      menu->setObjectName(name);
      fCreated.append(menu);
      // A menu can only have a widget as parent. For any other owner it has none, and the holder
      // sees to its deletion.
      if (!ownerWidget)
        Holder(owner, true)->Add(menu);
    }
    if (e.hasAttribute(QStringLiteral("Caption")))
      menu->setTitle(Translator().Expand(e.attribute(QStringLiteral("Caption"))));
    // A popup menu (context menus of the status bar or the toolbars) stays out of the menu bar.
    if (e.attribute(QStringLiteral("Popup")).compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
      menu->setProperty(kFormPopupProperty, true);
    FillMenu(owner, menu, e);
  }
  for (const QDomElement& e : ChildElements(root.firstChildElement(QStringLiteral("ToolBars")))) {
    if (e.tagName() != QLatin1String("ToolBar"))
      Fail(e, QStringLiteral("<ToolBars> holds <ToolBar> elements"));
    const QString name = e.attribute(QStringLiteral("Name"));
    QToolBar* bar = name.isEmpty() ? nullptr : FindFormToolBar(owner, name);
    if (!bar) {
      bar = new QToolBar(ownerWidget);
      bar->setObjectName(name);
      // A child widget that was never hidden explicitly appears together with its parent. Hiding
      // it keeps the bar from showing up at the owner's corner before it is placed.
      bar->hide();
      fCreated.append(bar);
      if (!ownerWidget)
        Holder(owner, true)->Add(bar);
    }
    if (e.hasAttribute(QStringLiteral("Caption")))
      bar->setWindowTitle(Translator().Expand(e.attribute(QStringLiteral("Caption"))));
    // Kept as text in dynamic properties for the code that places the bar; nothing is positioned
    // here.
    for (const char* p : {"Dock", "Row", "Position"})
      if (e.hasAttribute(QLatin1String(p)))
        bar->setProperty(p, e.attribute(QLatin1String(p)));
    FillToolBar(owner, bar, e);
  }

  // Translations of the form's captions by section and key.
  if (!fHandlerMeta) {
    // The Section attribute wins; otherwise the owner's class name, passed through StripPrefix, is
    // used. This comes last so that all the form's objects exist when they are translated, and a
    // check leaves it out.
    const QString section =
        root.attribute(QStringLiteral("Section"), StripPrefix(QString::fromLatin1(OwnerMeta(owner)->className())));
    owner->setProperty(kFormSectionProperty, section);
    Translator().TranslateComponents(owner, section);
  }
}

// ---- Catalogue check -------------------------------------------------------

namespace {

// State shared by one run of the check. A form whose load failed stays in Loaded with nullptr, so
// it is not tried again. Loading holds the forms in progress, to stop circular references. Root
// owns the scratch owners and frees them when the run ends.
struct TCatalogue
{
  QHash<QString, QString> PathByName;  // form Name -> resource path
  QHash<QString, QObject*> Loaded;     // form Name -> scratch owner
  QSet<QString> Loading;
  QStringList Errors;
  QObject Root;
};

// Reads only the root element. Callers must test error, which is left alone on success, rather
// than the returned element.
QDomElement ReadRoot(const QString& path, QString* error)
{
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    *error = QStringLiteral("%1:0: <Form>: cannot read the form resource").arg(path);
    return {};
  }
  static QList<QDomDocument> keep;  // the element must outlive this call
  QDomDocument doc;
  QString msg;
  int line = 0;
  int col = 0;
  if (!doc.setContent(f.readAll(), &msg, &line, &col)) {
    *error = QStringLiteral("%1:%2: <Form>: %3").arg(path).arg(line).arg(msg);
    return {};
  }
  keep.append(doc);
  return doc.documentElement();
}

// Needed ahead of LoadInto because the two call each other: a form's reference to a module loads
// that module's form.
QObject* LoadChecked(TCatalogue& cat, const QString& name);

// Loads a form and, before it, its bases into one scratch object, as LoadWithBases does for a real
// owner. If a base fails, the derived form is not checked, since its references would fail only as
// a consequence.
bool LoadInto(TCatalogue& cat, QObject* scratch, const QString& path)
{
  QString error;
  const QDomElement root = ReadRoot(path, &error);
  if (!error.isEmpty()) {
    cat.Errors << error;
    return false;
  }
  const QString base = root.attribute(QStringLiteral("Inherits"));
  if (!base.isEmpty()) {
    if (!cat.PathByName.contains(base)) {
      cat.Errors
          << QStringLiteral("%1:%2: <Form>: unknown base form \"%3\"").arg(path).arg(root.lineNumber()).arg(base);
      return false;
    }
    if (!LoadInto(cat, scratch, cat.PathByName.value(base)))
      return false;
  }
  // Each level of the chain is checked against its own Class, so a base form may not bind handlers
  // that only the derived class has. A form without Class is checked against plain QObject.
  const QString cls = root.attribute(QStringLiteral("Class"));
  TMetaClass* meta = cls.isEmpty() ? nullptr : TClassRegistry::Instance().Find(cls);
  if (!cls.isEmpty() && !meta) {
    cat.Errors << QStringLiteral("%1:%2: <Form>: unknown class \"%3\"").arg(path).arg(root.lineNumber()).arg(cls);
    return false;
  }
  TFormLoader loader;
  loader.SetHandlerClass(meta ? meta->MetaObject() : &QObject::staticMetaObject);
  // A module name in a reference is taken as the Name of another form, which is loaded on demand.
  loader.SetModuleResolver([&cat](const QString& module) { return LoadChecked(cat, module); });
  QFile f(path);
  f.open(QIODevice::ReadOnly);
  try {
    loader.LoadData(scratch, f.readAll(), path);
  } catch (const EKrError& e) {
    cat.Errors << e.Message();
    return false;
  }
  return true;
}

// Returns the scratch owner of a form, loading it at the first request. The result is kept,
// failures included, so a module that many forms refer to is loaded only once through here.
QObject* LoadChecked(TCatalogue& cat, const QString& name)
{
  if (cat.Loaded.contains(name))
    return cat.Loaded.value(name);
  // A form that is still loading gives nullptr instead of endless recursion; Resolve then reports
  // the module as unknown.
  if (!cat.PathByName.contains(name) || cat.Loading.contains(name))
    return nullptr;
  cat.Loading.insert(name);
  auto* scratch = new QObject(&cat.Root);
  scratch->setObjectName(name);
  const bool ok = LoadInto(cat, scratch, cat.PathByName.value(name));
  cat.Loading.remove(name);
  cat.Loaded.insert(name, ok ? scratch : nullptr);
  return ok ? scratch : nullptr;
}

}  // namespace

// Returns the error messages for all .xml forms below prefix, an empty list meaning that none was
// found. Names are collected first, because a form may refer to one that is read later. The loads
// create real menus and toolbars, so a QApplication must exist.
QStringList CheckAllFormResources(const QString& prefix)
{
  krBaseModules::Initialization();  // the framework's own forms name these classes
  TCatalogue cat;
  QStringList paths;
  QDirIterator it(prefix, {QStringLiteral("*.xml")}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext())
    paths << it.next();
  // Sorting fixes which of two files with the same form name is reported: it is the later path,
  // which then also replaces the earlier one in the table.
  paths.sort();
  for (const QString& path : paths) {
    QString error;
    const QDomElement root = ReadRoot(path, &error);
    if (!error.isEmpty()) {
      cat.Errors << error;
      continue;
    }
    // A form without a Name is entered under its path, so it is still checked.
    const QString name = root.attribute(QStringLiteral("Name"), path);
    if (cat.PathByName.contains(name))
      cat.Errors << QStringLiteral("%1:%2: <Form>: the form name \"%3\" is used twice")
                        .arg(path)
                        .arg(root.lineNumber())
                        .arg(name);
    cat.PathByName.insert(name, path);
  }
  // Loading does not alter PathByName, so the iterators stay valid. The hash has no fixed order,
  // and the order of the messages may differ from run to run.
  for (auto p = cat.PathByName.constBegin(); p != cat.PathByName.constEnd(); ++p)
    LoadChecked(cat, p.key());
  // A faulty base form is loaded again for each form derived from it and gives the same message
  // each time; one copy is kept.
  cat.Errors.removeDuplicates();
  return cat.Errors;
}
