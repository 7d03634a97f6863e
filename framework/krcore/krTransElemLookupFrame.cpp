/*
 * Shows a caption and a lookup over one table of the dialog's store and gathers the chosen row's
 * key. SetSource has to run before InitializeControls, which builds the list from the table and
 * key field stored there.
 */
#include "krTransElemLookupFrame.h"

#include "krBaseTransaction.h"
#include "qwLookup.h"

#include <QHBoxLayout>
#include <QLabel>

namespace {
QLabel* CaptionRow(TfrmBaseTransElem* frame, QWidget* control)
{
  auto* l = new QHBoxLayout(frame);
  l->setContentsMargins(0, 0, 0, 0);
  auto* label = new QLabel(frame);
  label->setObjectName(QStringLiteral("lblCaption"));
  label->setBuddy(control);
  l->addWidget(label);
  l->addWidget(control, 1);
  return label;
}
}  // namespace

TfrmTransElemLookup::TfrmTransElemLookup(QObject* owner) : TfrmBaseTransElem(owner)
{
  fList = new TKelLookupCombo(this);
  fList->setObjectName(QStringLiteral("lcValue"));
  fLabel = CaptionRow(this, fList);
  connect(fList, &TKelLookupCombo::KeyChanged, this, [this] { NotifyChanged(fList); });
}

void TfrmTransElemLookup::SetCaption(const QString& c) { fLabel->setText(c); }

void TfrmTransElemLookup::SetSource(const QString& table, const QString& keyField, const QString& listFields)
{
  fTable = table;
  fList->SetKeyField(keyField);
  fList->SetListFields(listFields);
}

void TfrmTransElemLookup::InitializeControls()
{
  TfrmBaseTransElem::InitializeControls();
  TdlgBaseTransaction* d = Dialog();
  TKelTable* t = d && d->Store() ? d->Store()->FindTable(fTable) : nullptr;
  // A table that is missing or lacks the key field leaves the list unset.
  if (t && t->ColumnIndex(fList->KeyField()) >= 0)
    fList->SetListSource(new TKelView(t, fList->KeyField()), true);
}

void TfrmTransElemLookup::FinalizeControls()
{
  FreeKelLookup(fList);
  TfrmBaseTransElem::FinalizeControls();
}

void TfrmTransElemLookup::DisplayParams(const TKelParams& params)
{
  if (params.Exists(ParamName()))
    fList->SetKeyValue(params.Get(ParamName()));
}

void TfrmTransElemLookup::GatherParams(TKelParams& params)
{
  // Without a parameter name or a current row nothing is put, so a value already in params stays.
  if (!ParamName().isEmpty() && fList->HasCurrent())
    params.Put(ParamName(), fList->KeyValue());
}

// Only a frame marked as required refuses to go on without a chosen row.
bool TfrmTransElemLookup::InputAccepted() const { return !fRequired || fList->HasCurrent(); }
