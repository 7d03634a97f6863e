/*
 * Shows the fields of one order or negotiated deal in read-only edits, with names in place of
 * identifiers where the main store has them. The constructor lays out named edits and labels, and
 * Fill finds them again by those object names, so the names tie the two together. Show fills the
 * controls before it opens the dialog. Fill can also be used alone, and without a session it still
 * works, showing plain identifiers.
 */
#include "cuOrderInfoDialog.h"

#include "cuTerminalWindow.h"
#include "krBaseMainForm.h"
#include "krBaseTransaction.h"
#include "krDialogService.h"
#include "krDovrManager.h"
#include "krTEConfigApply.h"
#include "krTranslateConst.h"
#include "krTranslator.h"
#include "qwVariant.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The form's own texts, in its section of the language resources.
const QString kOrderInfoSection = QStringLiteral("OrderInfo");

QString Text(const TKelParams& p, const char* name) { return p.AsString(QLatin1String(name)); }

// "name (id)" from the row of the table keyed by the id, else the id.
QString Named(TKelStore* store, const QString& table, const QString& id, const QString& nameColumn)
{
  // The lookup passes a single value, so it is tried only on a table with exactly one key column
  // and with the name column present. Any other case returns the id unchanged, so the user still
  // sees something to go by.
  TKelTable* t = store ? store->FindTable(table) : nullptr;
  if (!t || id.isEmpty() || t->KeyColumns().size() != 1 || t->ColumnIndex(nameColumn) < 0)
    return id;
  const TKelRecord r = t->FindKey({id});
  // Id "F1" with the name "Alpha" reads "Alpha (F1)". Giving arg() both values at once replaces
  // the markers in one pass, so a percent sign inside a name does no harm.
  return r.IsValid() ? QStringLiteral("%1 (%2)").arg(r.AsString(nameColumn), id) : id;
}

// The text of a code in one of the market's enumerations (empty when unknown).
QString EnumText(TKelStore* store, const QString& enumName, const QString& code)
{
  // Each step may come back null: no store, no catalogue, no such enumeration or no such code. The
  // long name is preferred, and the short one stands in when it is empty.
  const TTEStoreCatalog* c = store ? TTEStoreCatalog::Of(store, false) : nullptr;
  const TTEEnumType* e = c ? c->FindEnum(enumName) : nullptr;
  const TTEEnumValue* v = e ? e->FindValue(code) : nullptr;
  if (!v)
    return QString();
  return !v->LongName.Text.isEmpty() ? v->LongName.Text : v->ShortName.Text;
}

}  // namespace

TdlgOrderInfo::TdlgOrderInfo(QObject* owner) : TdlgBase(owner)
{
  // Kept as a member because Fill uses it as the window title for a negotiated deal. A different
  // text must be set through the property before Fill or Show runs.
  fNegdeal = Translator().Text(kOrderInfoSection, QStringLiteral("Negdeal"), QStringLiteral("Negotiated Deal"));
  setObjectName(QStringLiteral("dlgOrderInfo"));
  setWindowTitle(Translator().Text(kOrderInfoSection, QStringLiteral("Caption"), QStringLiteral("Order Information")));
  auto* main = new QVBoxLayout(this);
  fBuySell = new QGroupBox(this);
  fBuySell->setObjectName(QStringLiteral("BuySell"));
  auto* g = new QGridLayout(fBuySell);
  // The position in this table is the row in the grid. Adding or moving an entry shifts the ones
  // below it, and the row number given to the hidden quantity further down has to follow.
  const struct
  {
    const char* name;
    const char* caption;
  } rows[] = {
      {"edNumber", "Number:"},
      {"edEntered", "Enter time:"},
      {"edUserID", "User:"},
      {"edFirmID", "Firm:"},
      {"edSecBoard", "Board:"},
      {"edSecCode", "Security:"},
      {"edAccount", "Account:"},
      {"edCpFirm", "CpFirm:"},
      {"edPrice", "Price:"},
      {"edValue", "Value:"},
      {"edQuantity", "Quantity / Hidden:"},
      {"edBalance", "Balance:"},
      {"edMktLimit", "Type:"},
      {"edImmCancel", "Balance mode:"},
      {"edSplit", "Price mode:"},
      {"edEntryType", "Entry type:"},
  };
  int row = 0;
  for (const auto& r : rows) {
    AddEdit(g, row, QLatin1String(r.name), QLatin1String(r.caption), fBuySell);
    // Quantity and hidden share one line.
    if (QLatin1String(r.name) == QLatin1String("edQuantity"))
      g->addWidget(Edit(QStringLiteral("edQuantity")), row, 1);
    ++row;
  }
  auto* hidden = new QLineEdit(fBuySell);
  hidden->setObjectName(QStringLiteral("edHidden"));
  hidden->setReadOnly(true);
  // Row 10 is the place of edQuantity in the table, counted from 0; column 2 puts this edit to the
  // right of it.
  g->addWidget(hidden, 10, 2);
  main->addWidget(fBuySell);
  auto* outer = new QGridLayout;
  AddEdit(outer, 0, QStringLiteral("edBrokerRef"), QStringLiteral("Comments:"), this);
  AddEdit(outer, 1, QStringLiteral("edMatchRef"), QStringLiteral("Match ref.:"), this);
  main->addLayout(outer);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  QPushButton* close = buttons->button(QDialogButtonBox::Close);
  close->setObjectName(QStringLiteral("Close"));
  close->setDefault(true);
  // The Close button has the reject role, so it is heard through rejected. Calling done(1) ends
  // the dialog with result 1, where reject() would give 0.
  connect(buttons, &QDialogButtonBox::rejected, this, [this] { done(1); });
  main->addWidget(buttons);
}

QLineEdit* TdlgOrderInfo::AddEdit(QGridLayout* grid, int row, const QString& name, const QString& caption,
                                  QWidget* parent)
{
  // Fill looks up the labels by this shortened name to enable or disable them, so "edCpFirm" has
  // to yield "CpFirm". Renaming an edit means changing the lookups in Fill as well.
  auto* label = new QLabel(caption, parent);
  // The label is named after its edit without the "ed" prefix (MktLimit, CpFirm, ...).
  label->setObjectName(name.mid(2));
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  e->setReadOnly(true);
  e->setMinimumWidth(260);
  label->setBuddy(e);
  grid->addWidget(label, row, 0);
  grid->addWidget(e, row, 1);
  return e;
}

// Null for an unknown name. Fill uses the result without a test, so each name it passes must be
// one the constructor created.
QLineEdit* TdlgOrderInfo::Edit(const QString& name) const { return findChild<QLineEdit*>(name); }

void TdlgOrderInfo::Fill(const TKelParams& p)
{
  TDovrManager* m = TDovrManager::Instance();
  TKelStore* store = m ? m->GetMainStore() : nullptr;
  auto set = [this](const char* edit, const QString& text) { Edit(QLatin1String(edit))->setText(text); };
  set("edNumber", p.Exists(QStringLiteral("ORDERNO")) ? Text(p, "ORDERNO") : Text(p, "DEALNO"));
  set("edEntered", p.Exists(QStringLiteral("ORDERTIME")) ? Text(p, "ORDERTIME") : Text(p, "DEALTIME"));
  set("edUserID", Named(store, QStringLiteral("USERS"), Text(p, "USERID"), QStringLiteral("USERNAME")));
  set("edFirmID", Named(store, QStringLiteral("FIRMS"), Text(p, "FIRMID"), QStringLiteral("FIRMNAME")));
  set("edSecBoard", Named(store, QStringLiteral("BOARDS"), Text(p, "SECBOARD"), QStringLiteral("BOARDNAME")));
  // Securities are keyed by board and code together, so Named cannot serve here. The code stays as
  // the text unless a row with a short name is found, and then the short name is shown alone.
  QString sec = Text(p, "SECCODE");
  if (TKelTable* secs = store ? store->FindTable(QStringLiteral("SECURITIES")) : nullptr)
    if (secs->KeyColumns().size() == 2 && secs->ColumnIndex(QStringLiteral("SHORTNAME")) >= 0) {
      const TKelRecord r = secs->FindKey({Text(p, "SECBOARD"), Text(p, "SECCODE")});
      if (r.IsValid())
        sec = r.AsString(QStringLiteral("SHORTNAME"));
    }
  set("edSecCode", sec);
  set("edAccount", Text(p, "ACCOUNT"));

  // A counterparty firm makes it a negotiated deal.
  const QString cp = Text(p, "CPFIRMID");
  TKelTable* firms = store ? store->FindTable(QStringLiteral("FIRMS")) : nullptr;
  // The id must be found in the firms table, not merely be filled in. An unknown counterparty
  // leaves its line disabled and does not turn the title into that of a negotiated deal.
  const bool cpKnown = firms && !cp.isEmpty() && firms->KeyColumns().size() == 1 && firms->FindKey({cp}).IsValid();
  if (cpKnown) {
    setWindowTitle(fNegdeal);
    set("edCpFirm", Named(store, QStringLiteral("FIRMS"), cp, QStringLiteral("FIRMNAME")));
  }
  findChild<QLabel*>(QStringLiteral("CpFirm"))->setEnabled(cpKnown);
  Edit(QStringLiteral("edCpFirm"))->setEnabled(cpKnown);

  const QString bs = Text(p, "BUYSELL");
  TfmBaseMain* main = ITerminalWindow::Window();
  // Decides which enumeration names the side: the same BUYSELL code is read from TSwapOperation
  // for instrument type W and from TBuySell for everything else.
  const bool swap = main && main->GetInstrumentType(p) == QLatin1String("W");
  fBuySell->setTitle(QStringLiteral(" %1 ").arg(
      EnumText(store, swap ? QStringLiteral("TSwapOperation") : QStringLiteral("TBuySell"), bs)));
  // The side wears the main window's colour of its kind of entry, the dialog's own where none is set.
  QPalette pal = fBuySell->palette();
  const QColor own = palette().color(QPalette::Window);
  const TfmBaseMain* base = TfmBaseMain::MainForm();
  // An empty side has no first character to ask a colour for, so it takes the dialog's own colour,
  // as does a missing main form.
  pal.setColor(QPalette::Window, base && !bs.isEmpty() ? base->GetEntryColor(bs.at(0), own) : own);
  fBuySell->setPalette(pal);
  fBuySell->setAutoFillBackground(true);

  // A price that cannot be shown leaves the edit empty.
  QString price;
  Guarded([&] { price = FormatPrice(m, p, p.Get(QStringLiteral("PRICE"))); });
  set("edPrice", price);
  set("edValue", Text(p, "VALUE"));
  set("edQuantity", Text(p, "QUANTITY"));
  set("edHidden", Text(p, "HIDDEN"));
  set("edBalance", Text(p, "BALANCE"));

  // Told by the presence of DEALNO, separately from the counterparty test above. The four fields
  // below describe orders only, so for a deal they are emptied and disabled.
  const bool deal = p.Exists(QStringLiteral("DEALNO"));
  const struct
  {
    const char* label;
    const char* edit;
    const char* param;
    const char* enumName;
  } kinds[] = {{"MktLimit", "edMktLimit", "MKTLIMIT", "TMktLimit"},
               {"ImmCancel", "edImmCancel", "IMMCANCEL", "TImmCancel"},
               {"Split", "edSplit", "SPLITFLAG", "TSplitFlag"},
               {"EntryType", "edEntryType", "ENTRYTYPE", "TEntryType"}};
  // Label, edit, parameter and enumeration go together in each entry. For an order, MKTLIMIT is
  // looked up in TMktLimit and its text goes to edMktLimit; a code the market does not know shows
  // as empty.
  for (const auto& k : kinds) {
    findChild<QLabel*>(QLatin1String(k.label))->setEnabled(!deal);
    Edit(QLatin1String(k.edit))->setEnabled(!deal);
    Edit(QLatin1String(k.edit))
        ->setText(deal ? QString() : EnumText(store, QLatin1String(k.enumName), Text(p, k.param)));
  }
  set("edBrokerRef", Text(p, "BROKERREF"));
  set("edMatchRef", Text(p, "MATCHREF"));
}

int TdlgOrderInfo::Show(const TKelParams& params)
{
  Fill(params);
  return ExecModal();
}
