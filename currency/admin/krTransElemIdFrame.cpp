/*
 * Offers one lookup that lists either firms or users, depending on the list mode. The mode governs
 * the caption, key field, table, columns and sort order together, so SetupList rebuilds them all
 * whenever it changes. DisplayParams settles an undecided mode from the parameters, rebuilds the
 * list and only then selects the key. GatherParams puts the key under the name that KeyParam gives
 * for the same mode.
 */
#include "krTransElemIdFrame.h"

#include "krBaseTransaction.h"
#include "krQorConsts.h"
#include "krSettings.h"
#include "krTableLoads.h"
#include "krTranslateConst.h"
#include "qwLookup.h"
#include "qwVariant.h"

#include <QHBoxLayout>
#include <QLabel>

namespace {

struct TIdList
{
  // Column names are separated by semicolons here but by commas in order.
  QString fields;
  QString order;
};

// What the id lookup lists and how it sorts, by id or, with the profile's option, by name. The firm's
// name column of USERS is the configuration's; a table without it lists and sorts by the firm's id.
TIdList IdList(bool user, bool byName, const TKelTable* table)
{
  if (!user)
    return byName ? TIdList{QStringLiteral("FIRMNAME;FIRMID"), QStringLiteral("FIRMNAME,FIRMID")}
                  : TIdList{QStringLiteral("FIRMID;FIRMNAME"), kFirmId};
  // A null table counts as one without the firm name column.
  const bool firmName = table && table->ColumnIndex(QStringLiteral("FIRMID.TEXT")) >= 0;
  if (!byName)
    return {firmName ? QStringLiteral("USERID;USERNAME;FIRMID;FIRMID.TEXT") : QStringLiteral("USERID;USERNAME;FIRMID"),
            QStringLiteral("FIRMID,USERID")};
  // By name with FIRMID.TEXT present, users are grouped by firm name, then sorted by their own
  // name, with USERID settling equal names.
  return {firmName ? QStringLiteral("USERNAME;USERID;FIRMID.TEXT;FIRMID") : QStringLiteral("USERNAME;USERID;FIRMID"),
          firmName ? QStringLiteral("FIRMID.TEXT,USERNAME,USERID") : QStringLiteral("FIRMID,USERNAME,USERID")};
}

}  // namespace

TfrmTransElemId::TfrmTransElemId(QObject* owner) : TfrmBaseTransElem(owner)
{
  setObjectName(QStringLiteral("frmId"));
  auto* l = new QHBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  fId = new TKelLookupCombo(this);
  fId->setObjectName(QStringLiteral("lcId"));
  fLabel = new QLabel(this);
  fLabel->setObjectName(QStringLiteral("Id"));
  fLabel->setBuddy(fId);
  l->addWidget(fLabel);
  l->addWidget(fId, 1);
  fCaptions = QStringLiteral("&Firm:|&Trader:");
  // The first half is the firm caption: an undecided mode is treated as a firm until DisplayParams
  // decides.
  fLabel->setText(ExtractStrHalf(fCaptions, true));
  connect(fId, &TKelLookupCombo::KeyChanged, this, [this] { NotifyChanged(fId); });
}

void TfrmTransElemId::SetCaptions(const QString& captions)
{
  fCaptions = captions;
  fLabel->setText(ExtractStrHalf(fCaptions, !GetUserIdMode()));
}

void TfrmTransElemId::SetListMode(TListMode mode)
{
  // An unchanged mode does not rebuild the list, so a filter set since then waits for the next
  // SetupList.
  if (mode == fListMode)
    return;
  fListMode = mode;
  SetupList();
}

QString TfrmTransElemId::KeyParam() const { return GetUserIdMode() ? kUserId : kFirmId; }

QString TfrmTransElemId::Id() const { return VarToStr(fId->KeyValue()); }

void TfrmTransElemId::InitializeControls()
{
  TfrmBaseTransElem::InitializeControls();
  SetupList();
}

void TfrmTransElemId::FinalizeControls()
{
  FreeKelLookup(fId);
  TfrmBaseTransElem::FinalizeControls();
}

void TfrmTransElemId::SetupList()
{
  // The old list is released before the key field changes, as it may belong to the other table.
  FreeKelLookup(fId);
  const bool user = GetUserIdMode();
  fLabel->setText(ExtractStrHalf(fCaptions, !user));
  fId->SetKeyField(KeyParam());
  TdlgBaseTransaction* d = Dialog();
  const QString table = user ? QStringLiteral("USERS") : QStringLiteral("FIRMS");
  EnsureLoaded(d ? d->DovrManager() : nullptr, {table});
  TKelTable* t = d && d->Store() ? d->Store()->FindTable(table) : nullptr;
  const TIdList list = IdList(user, ProfileFirmsByName(), t);
  fId->SetListFields(list.fields);
  // Without the table or its key column the lookup stays empty, though caption and fields are
  // already set.
  if (!t || t->ColumnIndex(KeyParam()) < 0)
    return;
  // The view gets its own copy of the filter, so a later SetOnAccept has no effect on this list
  // until SetupList runs again.
  TAccept accept = fOnAccept;
  fId->SetListSource(new TKelView(t, list.order, [accept](const TKelRecord& r) { return !accept || accept(r); }), true);
}

void TfrmTransElemId::DisplayParams(const TKelParams& params)
{
  TfrmBaseTransElem::DisplayParams(params);
  // Parameters without FIRMID mean a user. The decision is kept, so later calls with other
  // parameters do not change the mode.
  if (fListMode == lmNone)
    fListMode = params.Exists(kFirmId) ? lmFirm : lmUser;
  // Always: a filter the dialog set after the mode takes effect.
  SetupList();
  // Selected last, because SetupList replaces the list the key is looked up in.
  if (params.Exists(KeyParam()))
    fId->SetKeyValue(params.Get(KeyParam()));
}

void TfrmTransElemId::GatherParams(TKelParams& params)
{
  params.Put(KeyParam(), fId->KeyValue());
  TfrmBaseTransElem::GatherParams(params);
}

bool TfrmTransElemId::InputAccepted() const { return TfrmBaseTransElem::InputAccepted() && !Id().isEmpty(); }
