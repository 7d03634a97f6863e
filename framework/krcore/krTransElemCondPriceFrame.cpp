/*
 * Turns the base price field into a price condition by adding a drop-down of comparisons. One
 * table pairs each comparison text with its relation, and both the drop-down and the
 * text-to-relation lookup read it, so a new comparison needs just one new row. Loading passes the
 * price to the base and then picks the stored comparison. Gathering writes price and comparison
 * together or deletes both.
 */
#include "krTransElemCondPriceFrame.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>

namespace {

const QString kRelation = QStringLiteral("RELATION");

struct TComparison
{
  const char* Text;
  TKelRelation Relation;
};
// The comparisons a condition offers, in the order of the drop-down.
const TComparison kComparisons[] = {
    {"=", prEqual}, {"<", prLT}, {">", prGT}, {"<=", prLE}, {">=", prGE},
};

}  // namespace

TfrmTransElemCondPrice::TfrmTransElemCondPrice(QObject* owner) : TfrmTransElemPriceBase(owner)
{
  setObjectName(QStringLiteral("frmCondPrice"));
  SetCaption(QStringLiteral("Price:"));
  fRelation = new QComboBox(this);
  fRelation->setObjectName(QStringLiteral("cbRelation"));
  for (const TComparison& c : kComparisons)
    fRelation->addItem(QLatin1String(c.Text), QLatin1String(c.Text));
  // Between the caption and the edit.
  static_cast<QHBoxLayout*>(layout())->insertWidget(1, fRelation);
  // QComboBox emits activated for a user's choice alone, so SetRelation and DisplayParams change
  // the drop-down without reporting a change.
  connect(fRelation, &QComboBox::activated, this, [this] { NotifyChanged(fRelation); });
}

QString TfrmTransElemCondPrice::Relation() const { return fRelation->currentData().toString(); }

// Outer spaces are ignored, so " >= " selects ">=". An unknown text returns false and leaves the
// current choice standing.
bool TfrmTransElemCondPrice::SetRelation(const QString& relation)
{
  const int i = fRelation->findData(relation.trimmed());
  if (i < 0)
    return false;
  fRelation->setCurrentIndex(i);
  return true;
}

TKelRelation TfrmTransElemCondPrice::RelationOf(const QString& relation)
{
  for (const TComparison& c : kComparisons)
    if (relation.trimmed() == QLatin1String(c.Text))
      return c.Relation;
  return prEqual;
}

void TfrmTransElemCondPrice::DisplayParams(const TKelParams& params)
{
  TfrmTransElemPriceBase::DisplayParams(params);
  if (params.Exists(kRelation))
    SetRelation(params.AsString(kRelation));
}

void TfrmTransElemCondPrice::GatherParams(TKelParams& params)
{
  // Deleting, rather than skipping, keeps a condition gathered earlier from surviving after its
  // price is cleared.
  if (!HasValue()) {
    params.Delete(ParamName());
    params.Delete(kRelation);
    return;
  }
  // A price of 101.5 with ">=" is put as the number 101.5 with relation prGE, and RELATION becomes
  // ">=".
  params.Put(ParamName(), Value()).SetRelation(RelationOf(Relation()));
  params.Put(kRelation, Relation());
}

bool TfrmTransElemCondPrice::InputAccepted() const
{
  // An empty price is no condition; a typed one must be a number.
  if (fEdit->text().trimmed().isEmpty())
    return true;
  return TfrmTransElemPriceBase::InputAccepted();
}
