// The main window's side of the value sets: the framework's own sets, the
// user's choices in the profile, and the actions of the securities windows.

#include "krBaseBrowse.h"
#include "krBaseMainForm.h"
#include "krSettings.h"
#include "krValueSetsDialog.h"

#include <QMdiArea>
#include <QMdiSubWindow>

namespace {

// Null without settings or when the profile is of another type; the choices then live in the
// window's fValueSetChoices.
TTEProfile* ValueSetProfile()
{
  TVexalSettingsManager* s = GetSettings();
  return s ? dynamic_cast<TTEProfile*>(s->Profile()) : nullptr;
}

const QString kSecurities = QStringLiteral("SECURITIES");

// The securities rows an action of a securities window works on: the marked
// ones, else the focused one.
QList<TKelRecord> ContextSecurities(IKelContext* context)
{
  // An action's context is unwrapped to the one it was started from, since only that can be a
  // browser. Rows of other tables are never returned, so for a window over another table the list
  // is empty and the callers change nothing.
  QList<TKelRecord> out;
  if (auto* action = dynamic_cast<TKelActionContext*>(context))
    context = action->SourceContext();
  auto* browse = dynamic_cast<TfrBaseBrowse*>(context);
  if (browse && browse->Table() && browse->Table()->Name().compare(kSecurities, Qt::CaseInsensitive) == 0) {
    for (const TKelRowHandle& h : browse->MarkedRows())
      if (h.IsValid())
        out << h.Record();
  }
  if (out.isEmpty() && context && context->Record().IsValid() && context->Record().Table() &&
      context->Record().Table()->Name().compare(kSecurities, Qt::CaseInsensitive) == 0)
    out << context->Record();
  return out;
}

}  // namespace

void TfmBaseMain::InstallValueSetFilter()
{
  // The securities windows ask the main window that is up as they filter.
  TfrBaseBrowse::OnExtraAccept = [](const TfrBaseBrowse& b) -> TfrBaseBrowse::TRowAccept {
    // Looked up at each call rather than captured, so the static hook holds no pointer to a window
    // that may be gone. An empty result means no extra filter.
    TfmBaseMain* main = MainForm();
    if (!main || !b.Table() || b.Table()->Name().compare(kSecurities, Qt::CaseInsensitive) != 0)
      return {};
    const TValueSetChoices c = main->ValueSetChoices();
    if (!c.Use() || c.Securities().isEmpty() || !main->FindValueSet(vsSecs))
      return {};
    // The choices are captured by value: a filter already handed out keeps the old ones, so a
    // change has to be followed by ApplyValueSets.
    return [c](const TKelRecord& r) {
      return c.Contains(r.AsString(QStringLiteral("SECBOARD")), r.AsString(QStringLiteral("SECCODE")));
    };
  };
}

void TfmBaseMain::CreateValueSets(TValueSets& sets)
{
  // The sets are appended to whatever the list holds; emptying it is the caller's part. The type
  // given first is what FindValueSet searches by.
  sets.push_back(std::make_unique<TValueSet>(vsSecs, QStringLiteral("Securities"), kSecurities,
                                             QStringLiteral("SECBOARD,SECCODE"), QStringLiteral("SHORTNAME"),
                                             QStringLiteral("SECCODE,SHORTNAME"), QString(), true));
  sets.push_back(std::make_unique<TValueSet>(vsTrdAccs, QStringLiteral("Trading Accounts"), QStringLiteral("TRDACC"),
                                             QStringLiteral("TRDACCID"), QStringLiteral("TRDACCID"),
                                             QStringLiteral("TRDACCID"), QString(), true));
  sets.push_back(std::make_unique<TValueSet>(
      vsClientCodes, QStringLiteral("Client Codes"), QStringLiteral("CLIENTCODES"), QStringLiteral("CLIENTCODE"),
      QStringLiteral("CLIENTCODE"), QStringLiteral("CLIENTCODE"), QString(), true));
}

TValueSet* TfmBaseMain::FindValueSet(int setType) const
{
  for (const auto& s : fValueSets)
    if (s->SetType == setType)
      return s.get();
  return nullptr;
}

// No value when the set does not exist in this session, even if the stored choices still hold a
// default for it.
std::optional<QString> TfmBaseMain::ValueSetDefault(int setType, const QString& board) const
{
  if (!FindValueSet(setType))
    return std::nullopt;
  return ValueSetChoices().Default(setType, board);
}

// Returns a copy, so an edit takes effect only when it is handed back through SetValueSetChoices.
TValueSetChoices TfmBaseMain::ValueSetChoices() const
{
  const TTEProfile* p = ValueSetProfile();
  return p ? p->ValueSets() : fValueSetChoices;
}

// Writes to the same place ValueSetChoices reads from, the profile or else the window's own field,
// then refreshes the open windows.
void TfmBaseMain::SetValueSetChoices(const TValueSetChoices& choices)
{
  if (TTEProfile* p = ValueSetProfile())
    p->SetValueSets(choices);
  else
    fValueSetChoices = choices;
  ApplyValueSets();
}

// Applies the same conditions as the browser filter and must stay in step with it. Restriction
// needs the use flag, a non-empty list and the securities set; if one is missing, or the record is
// invalid, the security is accepted. An empty list therefore lets everything through, not nothing.
bool TfmBaseMain::ValueSetAccepts(const TKelRecord& security) const
{
  const TValueSetChoices c = ValueSetChoices();
  if (!c.Use() || c.Securities().isEmpty() || !FindValueSet(vsSecs) || !security.IsValid())
    return true;
  return c.Contains(security.AsString(QStringLiteral("SECBOARD")), security.AsString(QStringLiteral("SECCODE")));
}

void TfmBaseMain::ApplyValueSets()
{
  FillBrokerRefs(GetMainStore(), ValueSetChoices().BrokerRefs());
  // Reaches only browsers that are themselves the widget of an MDI child; one nested deeper is not
  // refreshed here.
  for (QMdiSubWindow* sub : fMdi->subWindowList())
    if (auto* b = qobject_cast<TfrBaseBrowse*>(sub->widget()))
      if (b->Table() && b->Table()->Name().compare(kSecurities, Qt::CaseInsensitive) == 0)
        b->ApplyParams();
}

void TfmBaseMain::EditValueSetsExecute(QObject*, IKelContext*)
{
  auto* dlg = new TdlgValueSets(this);
  dlg->setAttribute(Qt::WA_DeleteOnClose);
  // The dialog deletes itself on closing, so the handler checks that it still exists before
  // reading its choices. Nothing is stored unless the dialog was accepted.
  QPointer<TdlgValueSets> guard(dlg);
  connect(dlg, &QDialog::accepted, this, [this, guard] {
    if (guard)
      SetValueSetChoices(guard->Choices());
  });
  ExecDialog(dlg, true);
}

void TfmBaseMain::EditValueSetsUpdate(QObject* sender)
{
  if (auto* a = qobject_cast<QAction*>(sender))
    a->setEnabled(!fValueSets.empty());
}

void TfmBaseMain::UseValueSetsExecute(QObject*, IKelContext*)
{
  // Flips only the flag; the chosen securities stay and apply again when it is turned back on.
  TValueSetChoices c = ValueSetChoices();
  c.SetUse(!c.Use());
  SetValueSetChoices(c);
}

void TfmBaseMain::UseValueSetsUpdate(QObject* sender)
{
  if (auto* a = qobject_cast<QAction*>(sender)) {
    a->setCheckable(true);
    a->setChecked(ValueSetChoices().Use());
    a->setEnabled(FindValueSet(vsSecs) != nullptr);
  }
}

void TfmBaseMain::IncludeSecsInValueSetExecute(QObject*, IKelContext* context)
{
  // All rows are added to one local copy that is stored once after the loop, so the open windows
  // refilter once and not for each row.
  TValueSetChoices c = ValueSetChoices();
  for (const TKelRecord& r : ContextSecurities(context ? context : GetActiveBrowser()))
    c.Include(r.AsString(QStringLiteral("SECBOARD")), r.AsString(QStringLiteral("SECCODE")));
  SetValueSetChoices(c);
}

void TfmBaseMain::ExcludeSecsFromValueSetExecute(QObject*, IKelContext* context)
{
  // Works like the include action, with one store after the loop.
  TValueSetChoices c = ValueSetChoices();
  for (const TKelRecord& r : ContextSecurities(context ? context : GetActiveBrowser()))
    c.Exclude(r.AsString(QStringLiteral("SECBOARD")), r.AsString(QStringLiteral("SECCODE")));
  SetValueSetChoices(c);
}

void TfmBaseMain::ValueSetSecsUpdate(QObject* sender)
{
  auto* a = qobject_cast<QAction*>(sender);
  if (!a)
    return;
  // Enabled where it changes the set: Include for a security not in it, Exclude for one in it.
  const bool include = a->objectName() == QLatin1String("IncludeSecsInValueSet");
  // One row that would change is enough. With A in the set and B not, Include is enabled by B
  // (false != true) and Exclude by A (true != false); with A alone, Include stays disabled. No
  // securities set or no rows also leaves the action disabled.
  bool changes = false;
  if (FindValueSet(vsSecs)) {
    const TValueSetChoices c = ValueSetChoices();
    for (const TKelRecord& r : ContextSecurities(GetActiveBrowser()))
      changes = changes ||
                c.Contains(r.AsString(QStringLiteral("SECBOARD")), r.AsString(QStringLiteral("SECCODE"))) != include;
  }
  a->setEnabled(changes);
}
