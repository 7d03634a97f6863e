/*
 * Applies one value, picked in a lookup, as a filter across the browse windows of the main window.
 * A button click or a lookup change ends in FilterBy, which updates the state and the controls,
 * rewrites the parameters of open windows and then emits Changed. ApplyTo does the same rewrite on
 * a parameter set the caller passes in. The master's relations decide which actions are affected
 * and under which field. The filter window class builds the dock holding the lookup and its toggle
 * buttons.
 */
#include "krGlobalFilter.h"

#include "krActions.h"
#include "krBaseBrowse.h"
#include "krRelations.h"
#include "krTranslator.h"
#include "qwLookup.h"

#include <QAbstractButton>
#include <QDockWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSignalBlocker>
#include <QToolButton>

TPeerGlobalFilter::TPeerGlobalFilter(TfmBaseMain* main, TMasterPeer* master, TKelLookupCombo* lookup,
                                     QAbstractButton* apply, const QString& name, unsigned extraOptions)
    : QObject(main), fMain(main), fMaster(master), fLookup(lookup), fApply(apply), fExtraOptions(extraOptions)
{
  // With a master, its field list names the parameter and the name argument is ignored.
  Param.SetName(master ? master->Fields() : name);
  Param.SetEnabled(false);
  if (fApply) {
    fApply->setCheckable(true);
    fApply->setEnabled(fLookup && fLookup->HasCurrent());
    connect(fApply, &QAbstractButton::clicked, this,
            [this](bool on) { FilterBy(on && fLookup ? fLookup->KeyValue() : QVariant()); });
  }
  if (fLookup)
    connect(fLookup, &TKelLookupCombo::KeyChanged, this, [this] {
      // Another value while applied moves the filter; otherwise only the toggle follows.
      if (Active)
        FilterBy(fLookup->KeyValue());
      else if (fApply)
        fApply->setEnabled(fLookup->HasCurrent());
    });
}

// An invalid, null or empty value switches the filter off; a key of 0 switches it on, since its
// text is "0". Switching off leaves the lookup's selection alone, so the button stays enabled for
// applying it again.
void TPeerGlobalFilter::FilterBy(const QVariant& value)
{
  const bool on = value.isValid() && !value.isNull() && !value.toString().isEmpty();
  BeforeFilterBy();
  if (on && fLookup) {
    // A KeyChanged emitted here while the filter is active would re-enter FilterBy.
    const QSignalBlocker block(fLookup);
    fLookup->SetKeyValue(value);
  }
  Active = on;
  Param.SetValue(on ? value : QVariant());
  Param.SetEnabled(on);
  if (fApply) {
    const QSignalBlocker block(fApply);
    fApply->setEnabled(on || (fLookup && fLookup->HasCurrent()));
    fApply->setChecked(on);
  }
  ApplyToOpenWindows();
  emit Changed();
}

TKelLookupCombo* TPeerGlobalFilter::Lookup() const { return fLookup; }

QAbstractButton* TPeerGlobalFilter::ApplyButton() const { return fApply; }

QVariantList TPeerGlobalFilter::Values() const { return Active ? QVariantList{Param.Value()} : QVariantList(); }

void TPeerGlobalFilter::ApplyTo(const QString& action, TKelParams& params) const { Rewrite(action, params); }

const TMasterRelation* TPeerGlobalFilter::FilteredPeer(const QString& action) const
{
  // A window opened for one master row (rkOpen) already shows its own value.
  const TMasterRelation* relation = fMaster ? fMaster->Find(action) : nullptr;
  return relation && relation->Kind == rkFilter ? relation : nullptr;
}

void TPeerGlobalFilter::Rewrite(const QString& action, TKelParams& params) const
{
  const TMasterRelation* relation = FilteredPeer(action);
  if (!relation)
    return;
  const QString field = relation->Fields;
  // Switched off, the field goes back to the action's own parameter, or is removed when the action
  // has none or holds a macro there.
  if (!Active) {
    const TKelContextAction* a = fMain ? fMain->FindAction(action) : nullptr;
    const TKelParam* own = a ? a->Params().Find(field) : nullptr;
    // A macro of the action was filled when the window opened; its text would match no row.
    if (own && !IsParamMacro(own->AsString()))
      params.Add(*own);
    else
      params.Delete(field);
    return;
  }
  TKelParam& p = params.Need(field);
  const QVariantList values = Values();
  // A single value is set directly; any other count is passed as items with a null value.
  if (values.size() == 1) {
    p.SetValue(values.first());
  } else {
    p.SetValue(QVariant());
    p.SetItems(values);
  }
  p.SetRelation(TKelRelation(relation->Relation));
  // The relation's options are combined with the extra ones given at construction. The parameter
  // is enabled but hidden.
  p.SetOptions(relation->Options | fExtraOptions);
  p.SetEnabled(true);
  p.SetVisible(false);
}

void TPeerGlobalFilter::ApplyToOpenWindows()
{
  QMdiArea* area = fMain ? fMain->MdiArea() : nullptr;
  if (!area || !fMaster)
    return;
  for (QMdiSubWindow* sub : area->subWindowList()) {
    auto* b = qobject_cast<TfrBaseBrowse*>(sub->widget());
    if (!b || !FilteredPeer(b->Source()))
      continue;
    // Works on a copy, so the window's other parameters are carried over unchanged and the whole
    // set is handed back through ChangeInputParams.
    TKelParams p = *b->Params();
    Rewrite(b->Source(), p);
    b->ChangeInputParams(p);
  }
}

void TFirmGlobalFilter::ApplyTo(const QString& action, TKelParams& params) const
{
  // While inactive the passed parameters stay untouched, whereas the base version would restore or
  // delete the field. Open windows are still restored on switching off, because ApplyToOpenWindows
  // calls Rewrite directly.
  if (Active)
    Rewrite(action, params);
}

TFilterWindow::TFilterWindow(QMainWindow* owner, const QString& section, const char* name, const QString& caption,
                             const char* label, const QString& labelText, const char* lookup)
    : fSection(section)
{
  // The key is the object name plus a suffix, so renaming a control also changes its translation
  // key. The temporary QByteArray lives until the full expression ends, which keeps constData()
  // valid during the call.
  fWindow = new QDockWidget(Text(QByteArray(name).append(".Caption").constData(), caption), owner);
  fWindow->setObjectName(QLatin1String(name));
  fWindow->setAllowedAreas(Qt::TopDockWidgetArea | Qt::BottomDockWidgetArea);
  auto* body = new QWidget(fWindow);
  fRow = new QHBoxLayout(body);
  fRow->setContentsMargins(1, 0, 1, 0);
  auto* text = new QLabel(Text(QByteArray(label).append(".Caption").constData(), labelText), body);
  text->setObjectName(QLatin1String(label));
  fLookup = new TKelLookupCombo(body);
  fLookup->setObjectName(QLatin1String(lookup));
  fLookup->setPlaceholderText(
      Text(QByteArray(lookup).append(".Placeholder").constData(), QStringLiteral("< not selected >")));
  fLookup->setMinimumWidth(104);
  fRow->addWidget(text);
  fRow->addWidget(fLookup, 1);
  fWindow->setWidget(body);
  owner->addDockWidget(Qt::BottomDockWidgetArea, fWindow);
  // The dock starts hidden, already placed in the bottom area; the main window owns it as its
  // parent.
  fWindow->hide();
}

QToolButton* TFilterWindow::AddToggle(const char* name, const QString& hint, const QString& glyph)
{
  auto* b = new QToolButton(fWindow->widget());
  b->setObjectName(QLatin1String(name));
  b->setCheckable(true);
  b->setAutoRaise(true);
  b->setText(glyph);
  b->setToolTip(Text(QByteArray(name).append(".Hint").constData(), hint));
  // Stays disabled until a filter that takes this button finds a current lookup value or is
  // switched on. Buttons line up after the lookup in call order.
  b->setEnabled(false);
  fRow->addWidget(b);
  return b;
}

QString TFilterWindow::Text(const char* key, const QString& english) const
{
  return Translator().Text(fSection, QLatin1String(key), Translator().Expand(english));
}
