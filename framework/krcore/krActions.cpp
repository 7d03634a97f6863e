/*
 * Carries actions from trigger to effect and keeps their visible and enabled state current.
 * Executing an action copies its parameters into a context, fills their macros from the row, the
 * caller's parameters and the session, and then runs the handler or the built-in step, which
 * reaches the transaction sender or browse opener through shared pointers. State flows separately:
 * application events start a zero-delay timer, whose tick updates plain actions first, then
 * multi-actions, then idle clients. The shared pointers may be null, and the code that uses them
 * checks for it.
 */
#include "krActions.h"

#include <QApplication>
#include <QEvent>
#include <QKeySequence>
#include <QMenu>

#include <utility>

#include "krAccessManager.h"
#include "krDialogService.h"
#include "krModules.h"
#include "krTranslator.h"
#include "qwParams.h"
#include "qwVariant.h"

// ---- Environment -----------------------------------------------------------

namespace {
// None of these objects is owned here; whoever installs one must take it out again, by setting
// null or by Reset, before it is destroyed.
IKelActiveContext* gActive = nullptr;
IKelSessionValues* gSession = nullptr;
IKelTransactionSender* gSender = nullptr;
IKelBrowseOpener* gOpener = nullptr;
QString gDialogConfirmation;  // of the dialog action executing now, until its dialog takes it
}  // namespace

void TKelActionEnvironment::SetActiveContext(IKelActiveContext* p) { gActive = p; }
void TKelActionEnvironment::SetSessionValues(IKelSessionValues* p) { gSession = p; }
void TKelActionEnvironment::SetTransactionSender(IKelTransactionSender* p) { gSender = p; }
void TKelActionEnvironment::SetBrowseOpener(IKelBrowseOpener* p) { gOpener = p; }
IKelActiveContext* TKelActionEnvironment::ActiveContextProvider() { return gActive; }
IKelContext* TKelActionEnvironment::ActiveContext() { return gActive ? gActive->GetActiveContext() : nullptr; }
IKelSessionValues* TKelActionEnvironment::SessionValues() { return gSession; }
IKelTransactionSender* TKelActionEnvironment::TransactionSender() { return gSender; }
IKelBrowseOpener* TKelActionEnvironment::BrowseOpener() { return gOpener; }
void TKelActionEnvironment::Reset()
{
  gActive = nullptr;
  gSession = nullptr;
  gSender = nullptr;
  gOpener = nullptr;
  gDialogConfirmation.clear();
}

// Taking empties the store, so a confirmation reaches one dialog and a second call gets an empty
// string.
QString TKelActionEnvironment::TakeDialogConfirmation() { return std::exchange(gDialogConfirmation, QString()); }

// ---- Contexts and macros ---------------------------------------------------

QVariant IKelContext::FieldValue(const QString& column, bool* found) const
{
  // The found flag tells a column that exists but holds no value from one the table does not have;
  // callers may pass null for it.
  const TKelRecord rec = Record();
  if (rec.IsValid() && rec.Table()) {
    if (const TKelColumn* col = rec.Table()->FindColumn(column)) {
      if (found)
        *found = true;
      return rec.Value(col);
    }
  }
  if (found)
    *found = false;
  return QVariant();
}

bool MatchSource(const IKelContext* context, const QStringList& sources)
{
  if (!context)
    return false;
  const QString source = context->Source();
  // A context with no source matches nothing, not even an empty string in the list.
  if (source.isEmpty())
    return false;
  for (const QString& s : sources)
    if (source.compare(s, Qt::CaseInsensitive) == 0)
      return true;
  return false;
}

bool MatchSource(const IKelContext* context, const QList<TKelContextAction*>& sources)
{
  QStringList names;
  for (const TKelContextAction* a : sources)
    if (a)
      names << a->GetCode();
  return MatchSource(context, names);
}

bool SingleRecOpEnabled(const IKelContext* context, bool requireRecord)
{
  if (!context)
    return false;
  if (requireRecord && !context->HasRecord())
    return false;
  // No marks or one mark both count as single; two marked rows turn the operation off even when
  // there is a current record.
  return context->MarkedCount() <= 1;
}

bool MultiRecOpEnabled(const IKelContext* context, bool requireRecord)
{
  if (!context)
    return false;
  // Marked rows satisfy requireRecord even when there is no current record.
  return !requireRecord || context->HasRecord() || context->MarkedCount() > 0;
}

// A lone "%" is plain text, because a macro needs at least one character after the sign.
bool IsParamMacro(const QString& text) { return text.size() > 1 && text.at(0) == QLatin1Char('%'); }

namespace {

// The row's value, else the caller's parameter of that name.
QVariant ContextValue(const QString& name, const IKelContext* source, bool* found)
{
  *found = false;
  if (!source)
    return QVariant();
  // A column of the row wins even when its value is null; the parameters are asked only when the
  // row has no such column.
  QVariant v = source->FieldValue(name, found);
  if (*found)
    return v;
  if (auto* params = const_cast<IKelContext*>(source)->Params()) {
    if (const TKelParam* p = params->Find(name)) {
      *found = true;
      return p->Value();
    }
  }
  return QVariant();
}

}  // namespace

// Three forms are known: "%%NAME" asks the session, "%!NAME" gives the opposite side and "%NAME"
// the value from the row or parameters. The two longer prefixes must be tested first, as the plain
// form would accept them as well. Text that is no macro comes back unchanged.
QVariant ResolveParamMacro(const QString& text, const IKelContext* source)
{
  if (!IsParamMacro(text))
    return text;
  if (text.startsWith(QLatin1String("%%"))) {
    const QString name = text.mid(2);
    if (IKelSessionValues* s = TKelActionEnvironment::SessionValues())
      return s->SessionValue(name.toUpper());
    return VarNull();
  }
  bool found = false;
  if (text.startsWith(QLatin1String("%!"))) {
    // The opposite side; anything but a B/S code gives no value rather than a wrong side.
    const QVariant v = ContextValue(text.mid(2), source, &found);
    // Only the first character counts, and in upper case: "BUY" gives "S", while "b" gives null.
    const QString side = VarToStr(v);
    if (!found || VarIsClear(v) || side.isEmpty())
      return VarNull();
    if (side.at(0) == QLatin1Char('B'))
      return QStringLiteral("S");
    if (side.at(0) == QLatin1Char('S'))
      return QStringLiteral("B");
    return VarNull();
  }
  const QVariant v = ContextValue(text.mid(1), source, &found);
  if (!found || VarIsEmpty(v))
    return VarNull();
  return v;
}

// Changes the parameters in place. The active context provider is asked first, and a parameter it
// reports as merged is not touched further.
void FillParamMacros(TKelParams& params, const IKelContext* source)
{
  IKelActiveContext* main = TKelActionEnvironment::ActiveContextProvider();
  for (int i = 0; i < params.Count(); ++i) {
    TKelParam& p = params[i];
    if (main) {
      bool merged = false;
      main->MergeActionParam(p, merged);
      if (merged)
        continue;
    }
    const QVariantList items = p.Items();
    if (!items.isEmpty()) {
      bool allMacros = true;
      for (const QVariant& it : items)
        allMacros = allMacros && it.typeId() == QMetaType::QString && IsParamMacro(it.toString());
      // Items act as alternatives only if all of them are macros and the parameter has no value
      // yet. If "%CLEARINGFIRMID" resolves to nothing and "%FIRMID" to 12, the value becomes 12;
      // if none resolves, it becomes null.
      if (allMacros && VarIsClear(p.Value())) {
        // Alternatives ("%CLEARINGFIRMID", "%FIRMID"): the first the row fills.
        QVariant chosen = VarNull();
        for (const QVariant& it : items) {
          const QVariant v = ResolveParamMacro(it.toString(), source);
          if (!VarIsClear(v)) {
            chosen = v;
            break;
          }
        }
        p.SetValue(chosen);
        continue;
      }
      // Otherwise the items remain a list of the same length and order, in which only the macros
      // are replaced.
      QVariantList filled;
      for (const QVariant& it : items)
        filled << ((it.typeId() == QMetaType::QString && IsParamMacro(it.toString()))
                       ? ResolveParamMacro(it.toString(), source)
                       : it);
      p.SetItems(filled);
    }
    const QVariant& v = p.Value();
    if (v.typeId() == QMetaType::QString && IsParamMacro(v.toString())) {
      // The list is saved and put back, so that setting the value cannot cost the parameter its
      // items.
      const QVariantList keep = p.Items();
      p.SetValue(ResolveParamMacro(v.toString(), source));
      if (!keep.isEmpty())
        p.SetItems(keep);
    }
  }
}

void TKelHandler::Invoke(void** argv) const
{
  // Straight into the generated dispatcher, so an exception thrown by the
  // handler unwinds only through code built with exceptions.
  if (IsBound())
    Target->qt_metacall(QMetaObject::InvokeMetaMethod, MethodIndex, argv);
}

TKelActionContext::TKelActionContext(TKelContextAction* action, IKelContext* source)
    : fAction(action), fSource(source), fParams(std::make_unique<TKelParams>(action->Params()))
{
  // The fill works on the context's own copy, so the action keeps its macros for the next
  // execution. The source may be null; the action may not.
  FillParamMacros(*fParams, source);
  if (auto* browse = qobject_cast<TKelBrowseAction*>(action))
    fFields = browse->Fields();
  if (action->DefaultMarket().isEmpty())
    return;
  // Parameters that name no market take the action's own.
  TKelParam* market = fParams->Find(QStringLiteral("MARKETID"));
  // A market that is still filled after the macros wins over the action's default; a blank one
  // counts as missing.
  if (market && !VarToStr(market->Value()).trimmed().isEmpty())
    return;
  // The default goes through a small parameter set of its own, so that it may be a macro and is
  // resolved by the same rules as the others.
  TKelParams own;
  own.Put(QStringLiteral("MARKETID"), action->DefaultMarket(), false);
  FillParamMacros(own, source);
  if (market)
    market->SetValue(own.Get(QStringLiteral("MARKETID")));
  else
    fParams->Put(QStringLiteral("MARKETID"), own.Get(QStringLiteral("MARKETID")), false);
}

void SetActionDefaultMarket(TKelContextAction* action)
{
  if (action)
    action->SetDefaultMarket(QStringLiteral("%%MARKETID"));
}

TKelActionContext::~TKelActionContext() = default;

// Without a source this and the methods below answer like an empty context: no source text, no
// record, no marks.
QString TKelActionContext::Source() const { return fSource ? fSource->Source() : QString(); }
TKelRecord TKelActionContext::Record() const { return fSource ? fSource->Record() : TKelRecord(); }
bool TKelActionContext::HasRecord() const { return fSource && fSource->HasRecord(); }
QVariant TKelActionContext::FieldValue(const QString& column, bool* found) const
{
  if (fSource)
    return fSource->FieldValue(column, found);
  if (found)
    *found = false;
  return QVariant();
}
int TKelActionContext::MarkedCount() const { return fSource ? fSource->MarkedCount() : 0; }
bool TKelActionContext::MultiSelect() const { return fSource && fSource->MultiSelect(); }

// ---- TKelContextAction -----------------------------------------------------

TKelContextAction::TKelContextAction(QObject* owner) : QAction(owner), fParams(std::make_unique<TKelParams>())
{
  connect(this, &QAction::triggered, this, &TKelContextAction::Triggered);
  // In a constructor virtual calls do not reach a derived class, so this state is provisional; the
  // tick that AddAction schedules calls Update on the finished object.
  RefreshVisibility();
  TIdleService::Instance().AddAction(this);
}

TKelContextAction::~TKelContextAction() { TIdleService::Instance().RemoveAction(this); }

void TKelContextAction::SetCaption(const QString& caption)
{
  // The unexpanded caption is kept, because text() holds the translated form and a multi-action
  // may show an item's text in its place.
  fCaption = caption;
  setText(Translator().Expand(caption));
}

void TKelContextAction::SetHint(const QString& hint)
{
  fHint = hint;
  const QString shown = Translator().Expand(hint);
  setToolTip(shown);
  setStatusTip(shown);
}

// Portable text does not depend on the user's language, so what is read here can be given back to
// SetShortCutText.
QString TKelContextAction::ShortCutText() const { return shortcut().toString(QKeySequence::PortableText); }

void TKelContextAction::SetShortCutText(const QString& text)
{
  setShortcut(QKeySequence::fromString(text, QKeySequence::PortableText));
}

void TKelContextAction::SetAccessible(bool accessible)
{
  fAccessible = accessible;
  RefreshVisibility();
}

void TKelContextAction::SetPresenceMark(uint8_t mark)
{
  fPresenceMark = mark;
  RefreshVisibility();
}

void TKelContextAction::RefreshVisibility()
{
  if (!ShowIfAvailable())
    return;
  // The handler is not run from here, since this is called from setters and the constructor;
  // scheduling a tick also merges several changes into one update.
  if (!OnUpdate)
    setEnabled(DefaultEnabled());
  else
    TIdleService::Instance().Schedule();  // the handler decides on the next tick
}

bool TKelContextAction::ShowIfAvailable()
{
  const bool available = IsAvailable();
  setVisible(available);
  // An unavailable action is disabled as well as hidden, and callers stop on false so that nothing
  // enables it again.
  if (!available)
    setEnabled(false);
  return available;
}

// Availability comes first, then the handler or the default rule, and last the module, which is
// asked only about an action that is still enabled.
void TKelContextAction::Update()
{
  if (!ShowIfAvailable())
    return;
  if (OnUpdate)
    Guarded([&] { OnUpdate(this); });
  else
    setEnabled(DefaultEnabled());
  // The owning module may switch its actions off as a whole (a plug-in while its connection is down).
  if (isEnabled())
    for (QObject* o = parent(); o; o = o->parent())
      if (auto* module = qobject_cast<TmdlBaseActions*>(o)) {
        bool handled = false;
        bool enabled = true;
        Guarded([&] { enabled = module->ActionEnabled(this, handled); });
        // The module can switch off but not on, and an answer without handled set changes nothing.
        // The break below ends the search at the nearest module.
        if (handled && !enabled)
          setEnabled(false);
        break;
      }
}

// A null source makes ExecuteAction take the active context.
void TKelContextAction::Triggered() { ExecuteAction(nullptr); }

bool TKelContextAction::ExecuteAction(IKelContext* source)
{
  // Only availability is checked here, not the enabled state; a caller for whom that matters must
  // test it, as ChooseItem does.
  if (!IsAvailable())
    return false;
  return Guarded([&] {
    IKelContext* src = source ? source : TKelActionEnvironment::ActiveContext();
    TKelActionContext context(this, src);
    // A dialog action's confirmation goes to the dialog it opens, by itself or from its handler.
    struct TDialogConfirmation
    {
      // The former text is put back when the execution ends, also by an exception, so an action
      // run from another's handler leaves the outer confirmation intact. An action without
      // eoDialog sets an empty text, which keeps its dialogs from taking the outer one.
      QString previous;
      explicit TDialogConfirmation(QString text) : previous(std::exchange(gDialogConfirmation, std::move(text))) {}
      ~TDialogConfirmation() { gDialogConfirmation = std::move(previous); }
    };
    const auto* x = qobject_cast<const TKelExecuteAction*>(this);
    TDialogConfirmation confirmation(x && (x->Options() & eoDialog) ? x->Confirmation() : QString());
    // Runs before the handler or built-in step on the same context, so changes it makes to the
    // parameters are what gets executed.
    if (OnPrepare)
      OnPrepare(this, &context);
    if (OnExecute)
      OnExecute(this, &context);
    else
      DoExecute(context);
  });
}

// ---- TKelExecuteAction -----------------------------------------------------

QString TKelExecuteAction::RequiredTransaction() const { return (fOptions & eoDialog) ? QString() : fTransaction; }

// Replaces "<NAME>" by the parameter of that name and leaves unknown names as written: with QTY 5
// and no X, "Sell <QTY> <X>" becomes "Sell 5 <X>". Inserted values are not searched for further
// names, but the translator expands the finished text, values included.
QString ExpandConfirmation(const QString& text, const TKelParams& params)
{
  QString out;
  for (int i = 0; i < text.size(); ++i) {
    if (text.at(i) == QLatin1Char('<')) {
      const int close = text.indexOf(QLatin1Char('>'), i + 1);
      // Fails for a missing ">" as well as for "<>", and the "<" is then copied as an ordinary
      // character.
      if (close > i + 1) {
        const QString name = text.mid(i + 1, close - i - 1);
        if (params.Exists(name)) {
          out += params.AsString(name);
          i = close;
          continue;
        }
      }
    }
    out += text.at(i);
  }
  return Translator().Expand(out);
}

QString TKelExecuteAction::ConfirmationPrompt(const TKelParams& params) const
{
  return ExpandConfirmation(fConfirmation, params);
}

bool TKelExecuteAction::StandardUpdate(const IKelContext* context) const
{
  // With no browsers listed the action is enabled everywhere. Otherwise the first one matching the
  // context's source decides, and a null context matches none.
  if (fBrowsers.isEmpty())
    return true;
  for (const TKelActionBrowser& b : fBrowsers)
    if (MatchSource(context, QStringList{b.Code}))
      return !(b.Options & aoRequireRecord) || context->HasRecord();
  return false;
}

bool TKelExecuteAction::DefaultEnabled() { return StandardUpdate(TKelActionEnvironment::ActiveContext()); }

void TKelExecuteAction::DoExecute(TKelActionContext& context)
{
  IKelTransactionSender* sender = TKelActionEnvironment::TransactionSender();
  if (!sender) {
    qWarning("Action %s: no transaction sender installed; nothing sent", qPrintable(GetCode()));
    return;
  }
  const TKelParams& params = *context.Params();
  // A dialog action asks nothing here; its confirmation text waits in the shared store for the
  // dialog to take it.
  if (fOptions & eoDialog) {
    sender->ShowDialog(fTransaction, params, 0);
    return;
  }
  QWidget* parent = TKelActionEnvironment::ActiveContextProvider()
                        ? TKelActionEnvironment::ActiveContextProvider()->ActionParent()
                        : nullptr;
  const QString prompt = ConfirmationPrompt(params);
  const unsigned flags = (fOptions & eoForceConfirm) ? kConfirmForce : 0u;
  const TKelParams* shown = (fOptions & eoHideParams) ? nullptr : &params;
  if (!sender->ConfirmTransaction(parent, prompt, fTransaction, shown, flags))
    return;
  // The second question is always forced, whatever the first one's flags were; a refusal of either
  // sends nothing.
  if ((fOptions & eoDoubleConfirm) &&
      !sender->ConfirmTransaction(parent, prompt, fTransaction, shown, flags | kConfirmForce))
    return;
  sender->ExecuteTransaction(fTransaction, params);
}

// ---- TKelBrowseAction ------------------------------------------------------

TKelActionGroup* TKelBrowseAction::ActionGroup() const
{
  if (!fActionGroup && !fActionsName.isEmpty()) {
    // Not resolved by a loader: look beside the action.
    for (QObject* o = parent(); o; o = o->parent())
      if (auto* g = o->findChild<TKelActionGroup*>(fActionsName)) {
        const_cast<TKelBrowseAction*>(this)->fActionGroup = g;
        break;
      }
  }
  return fActionGroup;
}

void TKelBrowseAction::SetActionGroup(TKelActionGroup* group)
{
  fActionGroup = group;
  // Passing null keeps the name, so the next ActionGroup call looks the group up again.
  if (group)
    fActionsName = group->objectName();
}

int TKelBrowseAction::ColorIndex(const QString& name) const { return fColors.IndexOf(name); }

void TKelBrowseAction::DoExecute(TKelActionContext& context)
{
  if (IKelBrowseOpener* opener = TKelActionEnvironment::BrowseOpener())
    opener->OpenBrowse(this, &context);
  else
    qWarning("Action %s: no browse opener installed", qPrintable(GetCode()));
}

// ---- TKelMultiAction -------------------------------------------------------

TKelMultiAction::TKelMultiAction(QObject* owner) : TKelContextAction(owner)
{
  // Reachable exactly when one of its items is.
  SetAccessible(true);
}

void TKelMultiAction::AddItem(TKelContextAction* action, unsigned options) { fItems.append({action, options}); }

void TKelMultiAction::InsertItem(int index, TKelContextAction* action, unsigned options)
{
  // An index below zero inserts at the front, one past the end appends.
  fItems.insert(qBound(0, index, int(fItems.size())), {action, options});
}

// A usable default goes first, then the first usable item in list order. With items A, B and C,
// where B is the default but disabled, A is chosen.
TKelContextAction* TKelMultiAction::ChooseItem() const
{
  auto usable = [](const TKelContextAction* a) { return a && a->IsAvailable() && a->isEnabled(); };
  for (const TKelActionItem& it : fItems)
    if (it.Action && (it.Action->GetCode() == fDefaultName || (it.Options & aoDefault)) && usable(it.Action))
      return it.Action;
  for (const TKelActionItem& it : fItems)
    if (usable(it.Action))
      return it.Action;
  return nullptr;
}

bool TKelMultiAction::IsAvailable() const
{
  if (!IsAccessible() || !IsPresent())
    return false;
  for (const TKelActionItem& it : fItems)
    if (it.Action && it.Action->IsAvailable())
      return true;
  return false;
}

void TKelMultiAction::Update()
{
  if (!ShowIfAvailable())
    return;
  // Chosen before the handler runs, so the caption and icon below rest on the items' state as it
  // was then.
  TKelContextAction* chosen = ChooseItem();
  if (OnUpdate)
    Guarded([&] { OnUpdate(this); });
  else
    setEnabled(chosen != nullptr);
  // With none of its items enabled it still reads as the item it would run.
  const TKelContextAction* shown = chosen;
  // If nothing is usable, the caption comes from the first available default, else from the first
  // available item, though the action itself may be disabled.
  for (const TKelActionItem& it : fItems)
    if (!shown && it.Action && it.Action->IsAvailable() &&
        (it.Action->GetCode() == fDefaultName || (it.Options & aoDefault)))
      shown = it.Action;
  for (const TKelActionItem& it : fItems)
    if (!shown && it.Action && it.Action->IsAvailable())
      shown = it.Action;
  if (!(fOptions & maCaption) && shown)
    setText(shown->text());
  else
    setText(Translator().Expand(Caption()));
  // Looks at the chosen item and not the shown one, so with no usable item the icon set last
  // stays.
  if ((fOptions & maBorrowImage) && chosen)
    setIcon(chosen->icon());
}

bool TKelMultiAction::ExecuteAction(IKelContext* source)
{
  if (!IsAvailable())
    return false;
  // A handler of its own makes it run like a plain action; otherwise the chosen item runs with its
  // own parameters on the same source.
  if (OnExecute)
    return TKelContextAction::ExecuteAction(source);
  TKelContextAction* chosen = ChooseItem();
  return chosen ? chosen->ExecuteAction(source) : false;
}

// ---- TKelActionGroup -------------------------------------------------------

void TKelActionGroup::AddItem(TKelContextAction* action, unsigned options) { fItems.append({action, options}); }

void TKelActionGroup::InsertItem(int index, TKelContextAction* action, unsigned options)
{
  fItems.insert(qBound(0, index, int(fItems.size())), {action, options});
}

// An item with a null action stands for a separator.
void TKelActionGroup::AddSeparator() { fItems.append({nullptr, 0}); }

TKelContextAction* TKelActionGroup::DefaultItem() const
{
  // Availability is enough here, so the default returned may be disabled.
  for (const TKelActionItem& it : fItems)
    if (it.Action && (it.Options & aoDefault) && it.Action->IsAvailable())
      return it.Action;
  return nullptr;
}

void TKelActionGroup::FillMenu(QMenu* menu, bool hasRecord) const
{
  bool pendingSeparator = false;
  bool any = false;
  for (const TKelActionItem& it : fItems) {
    if (it.IsSeparator()) {
      // A separator is only remembered, and drawn when a further entry follows one already shown.
      // The list "line, A, line, line, B, line" gives A, one line, B.
      pendingSeparator = any;
      continue;
    }
    if (!it.Action->IsAvailable() || ((it.Options & aoRequireRecord) && !hasRecord))
      continue;
    if (pendingSeparator)
      menu->addSeparator();
    pendingSeparator = false;
    menu->addAction(it.Action);
    any = true;
  }
}

// ---- TIdleService ----------------------------------------------------------

TIdleService& TIdleService::Instance()
{
  // Because it is never deleted, an action destroyed late in shutdown can still call RemoveAction.
  static TIdleService* service = new TIdleService();  // lives until the process ends
  return *service;
}

TIdleService::TIdleService()
{
  // A single shot with no delay fires once when control returns to the event loop, so a burst of
  // events costs one tick. The second timer repeats, for changes that no watched event announces.
  fTimer.setSingleShot(true);
  fTimer.setInterval(0);
  connect(&fTimer, &QTimer::timeout, this, &TIdleService::Tick);
  fFallback.setInterval(kIdleFallbackMs);
  connect(&fFallback, &QTimer::timeout, this, &TIdleService::Tick);
}

void TIdleService::EnsureInstalled()
{
  // Actions may be created before the application object exists; each later Schedule, AddAction or
  // AddClient tries again until the filter is in place.
  if (fInstalled || !QCoreApplication::instance())
    return;
  QCoreApplication::instance()->installEventFilter(this);
  fFallback.start();
  fInstalled = true;
}

void TIdleService::Schedule()
{
  EnsureInstalled();
  if (!fTimer.isActive())
    fTimer.start();
}

bool TIdleService::eventFilter(QObject* watched, QEvent* event)
{
  switch (event->type()) {
  case QEvent::MouseButtonPress:
  case QEvent::MouseButtonRelease:
  case QEvent::KeyPress:
  case QEvent::KeyRelease:
  case QEvent::FocusIn:
  case QEvent::WindowActivate:
  case QEvent::Wheel:
  case QEvent::Show:
  case QEvent::Hide:
  case QEvent::MetaCall:  // queued calls: job completions, posted notices
    // The filter only starts the timer and lets the event pass. Timer events are not among the
    // cases, so the timeout of a tick does not start the next one.
    if (!fTimer.isActive())
      fTimer.start();
    break;
  default:
    break;
  }
  return QObject::eventFilter(watched, event);
}

void TIdleService::Tick()
{
  // An update handler may run a nested event loop, in which the timers can fire again; that inner
  // tick is dropped.
  if (fTicking)
    return;
  fTicking = true;
  fActions.removeAll(nullptr);
  // Plain actions first: multi-actions read their items' states.
  const QList<QPointer<TKelContextAction>> actions = fActions;
  for (const auto& a : actions)
    if (a && !qobject_cast<TKelMultiAction*>(a))
      a->Update();
  for (const auto& a : actions)
    if (a && qobject_cast<TKelMultiAction*>(a))
      a->Update();
  // Also a copy, as a client may add or remove clients; one removed during the run can still be
  // called once.
  const QList<TClient> clients = fClients;
  for (const TClient& c : clients)
    if (c.Owner && c.OnIdle)
      Guarded(c.OnIdle);
  fClients.erase(std::remove_if(fClients.begin(), fClients.end(), [](const TClient& c) { return !c.Owner; }),
                 fClients.end());
  fTicking = false;
}

void TIdleService::AddAction(TKelContextAction* action)
{
  EnsureInstalled();
  fActions.append(action);
  Schedule();
}

void TIdleService::RemoveAction(TKelContextAction* action)
{
  // The entry is set to null, not erased, and the next tick drops it.
  for (auto& a : fActions)
    if (a == action)
      a = nullptr;
}

int TIdleService::AddClient(QObject* owner, std::function<void()> onIdle)
{
  EnsureInstalled();
  // Ids count upward and are not reused, so an old id cannot remove a newer client. A client added
  // without an owner is not called and goes at the next tick.
  const int id = fNextClient++;
  fClients.append({id, owner, std::move(onIdle)});
  return id;
}

void TIdleService::RemoveClient(int id)
{
  fClients.erase(std::remove_if(fClients.begin(), fClients.end(), [id](const TClient& c) { return c.Id == id; }),
                 fClients.end());
}

#include "krClassRegistry.h"

namespace krActions {

// Each class registered here is taken out again in Finalization, so a new action class belongs in
// both lists.
void Initialization()
{
  RegisterClassOnce<TKelContextAction>();
  RegisterClassOnce<TKelSimpleAction>();
  RegisterClassOnce<TKelExecuteAction>();
  RegisterClassOnce<TKelBrowseAction>();
  RegisterClassOnce<TKelChartAction>();
  RegisterClassOnce<TKelMultiAction>();
  RegisterClassOnce<TKelActionGroup>();
}

void Finalization()
{
  UnregisterClass<TKelContextAction>();
  UnregisterClass<TKelSimpleAction>();
  UnregisterClass<TKelExecuteAction>();
  UnregisterClass<TKelBrowseAction>();
  UnregisterClass<TKelChartAction>();
  UnregisterClass<TKelMultiAction>();
  UnregisterClass<TKelActionGroup>();
}

}  // namespace krActions
