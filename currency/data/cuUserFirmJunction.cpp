/*
 * Decides which users and firms can be chosen, and which user acts for a firm. SetStore binds the
 * columns and builds vUsers, the view of users passing the user mask; the firm filter and the user
 * lookups work from that view. Changes in vUsers, the masks or the exchange refresh the firm views
 * handed out, because their filter reads that state at the time it runs. CheckUser sits on top: it
 * goes from user to firm to valid user, then warns or aborts.
 */
#include "cuUserFirmJunction.h"

#include "krConsts.h"
#include "krDialogService.h"
#include "krSettings.h"
#include "krTranslateConst.h"

namespace {

TUserFirmJunction* gJunction = nullptr;

// The framework's default firm order: the row by the profile's sorting by name, the column by its short firm ids;
// FIRMS carries no short code, so both columns order by the firm id.
const char* const sFirmOrder[2][2] = {{"FIRMID", "FIRMID"}, {"FIRMNAME,FIRMID", "FIRMNAME,FIRMID"}};
// The columns shown, by the same options.
const char* const sFirmFields[2][2] = {{"FIRMID;FIRMNAME", "FIRMID;FIRMNAME"}, {"FIRMNAME;FIRMID", "FIRMNAME;FIRMID"}};

// Null when there are no settings or the profile is of another type; callers then list firms by id
// and skip the profile's firm filter.
const TTEProfile* TEProfile()
{
  TVexalSettingsManager* m = GetSettings();
  return m ? dynamic_cast<const TTEProfile*>(m->Profile()) : nullptr;
}

bool RejectAll(const TKelRecord&) { return false; }

}  // namespace

TUserFirmJunction::TUserFirmJunction() { gJunction = this; }

TUserFirmJunction::~TUserFirmJunction()
{
  Dismiss();
  if (gJunction == this)
    gJunction = nullptr;
}

TUserFirmJunction* TUserFirmJunction::Instance() { return gJunction; }

void TUserFirmJunction::SetStore(TKelStore* store)
{
  // fStore turns null by itself when the store is destroyed, so the pointer alone can't tell
  // whether there is work left. Comparing it with vUsers as well lets SetStore(nullptr) still
  // clean up after a dead store, and lets the same store be tried again if Prepare threw before
  // vUsers was made.
  if (store == fStore && (store != nullptr) == (vUsers != nullptr))
    return;
  if (fStore || vUsers)
    Dismiss();
  fStore = store;
  if (store)
    Prepare();
}

void TUserFirmJunction::Prepare()
{
  tUsers = fStore->TableByName(QStringLiteral("USERS"));
  tFirms = fStore->TableByName(QStringLiteral("FIRMS"));
  cUserID = tUsers->ColumnByName(QStringLiteral("USERID"));
  cUserName = tUsers->ColumnByName(QStringLiteral("USERNAME"));
  cUserStat = tUsers->ColumnByName(QStringLiteral("STATUS"));
  cUserType = tUsers->ColumnByName(QStringLiteral("USERTYPE"));
  cUserFirm = tUsers->ColumnByName(QStringLiteral("FIRMID"));
  // TYPE and FIRMNAME are looked up with FindColumn because the junction can work without them;
  // their users test for null first.
  cFirmType = tFirms->FindColumn(QStringLiteral("TYPE"));
  cExchange = tFirms->ColumnByName(QStringLiteral("EXCHANGE"));
  cFirmID = tFirms->ColumnByName(QStringLiteral("FIRMID"));
  cFirmName = tFirms->FindColumn(QStringLiteral("FIRMNAME"));
  // Lookups here go by the leading columns of this order: FirmID alone, or all three. It also
  // keeps a firm's users next to each other, which UserOfFirm needs for its first..last range, so
  // a change of order must keep FirmID in front.
  vUsers = std::make_unique<TKelView>(tUsers, QStringLiteral("FirmID,Status,UserID"),
                                      [this](const TKelRecord& r) { return FilterUsers(r); });
  hUsers = std::make_unique<TKelViewHandler>([this](TKelView* v, const TKelViewEvent& e) { HandleUsers(v, e); });
  hUsers->SetView(vUsers.get());
}

void TUserFirmJunction::Dismiss()
{
  // The handed-out views stay with their holders; they accept nothing once
  // the junction that filtered them is gone.
  for (auto& [key, entry] : lUsers)
    if (entry.first)
      entry.first->SetAccept(RejectAll);
  lUsers.clear();
  for (const QPointer<TKelView>& v : lFirms)
    if (v)
      v->SetAccept(RejectAll);
  lFirms.clear();
  // The handler goes before the view it watches, and both before the column pointers that the
  // filters read are cleared.
  hUsers.reset();
  vUsers.reset();
  fCriteria.reset();
  tUsers = tFirms = nullptr;
  cUserID = cUserName = cUserStat = cUserType = cUserFirm = nullptr;
  cFirmType = cExchange = cFirmID = cFirmName = nullptr;
}

void TUserFirmJunction::SetUserMask(quint32 mask)
{
  if (mask == fUserMask)
    return;
  fUserMask = mask;
  // The users come first, since FilterFirms looks in vUsers for a firm's eligible users and would
  // otherwise judge by the old mask.
  if (vUsers)
    vUsers->Refresh();
  RefreshFirms();
}

void TUserFirmJunction::SetFirmMask(quint32 mask)
{
  if (mask == fFirmMask)
    return;
  fFirmMask = mask;
  RefreshFirms();
}

void TUserFirmJunction::SetExchange(const QString& exchange)
{
  if (exchange == fExchange)
    return;
  fExchange = exchange;
  RefreshFirms();
}

void TUserFirmJunction::RefreshFirms()
{
  for (const QPointer<TKelView>& v : lFirms)
    if (v)
      v->Refresh();
}

QString TUserFirmJunction::FirmListFields()
{
  const TTEProfile* p = TEProfile();
  // The two flags serve as array indexes: the row is 1 when firms go by name, the column is 1 for
  // short ids.
  return QString::fromLatin1(p ? sFirmFields[p->FirmsByName()][p->ShortFirmID()] : sFirmFields[0][0]);
}

QString TUserFirmJunction::FirmListOrder()
{
  const TTEProfile* p = TEProfile();
  return QString::fromLatin1(p ? sFirmOrder[p->FirmsByName()][p->ShortFirmID()] : sFirmOrder[0][0]);
}

TKelView* TUserFirmJunction::SelectFirms(const QString& order, TAcceptFunc accept)
{
  if (!tFirms)
    return nullptr;
  const QString o = !order.isEmpty() ? order : FirmListOrder();
  // The caller's condition can only narrow the junction's own filter. The lambda holds this, which
  // is why Dismiss swaps the filter of views that outlive the junction.
  auto* v =
      new TKelView(tFirms, o, [this, accept](const TKelRecord& r) { return FilterFirms(r) && (!accept || accept(r)); });
  lFirms << v;
  return v;
}

void TUserFirmJunction::RemoveFirms(TKelView*& view)
{
  if (!view)
    return;
  lFirms.removeAll(QPointer<TKelView>(view));
  delete view;
  view = nullptr;
}

TKelView* TUserFirmJunction::SelectUsers(const QString& firmID, const QString& order)
{
  if (!tUsers)
    return nullptr;
  auto filter = std::make_shared<TParamsFilter>(tUsers);
  // The view enters lUsers only after SetAccept. A row filtered before that finds no entry there,
  // and FilterUsersByFirm uses fCriteria instead.
  fCriteria = filter;
  UpdateUsersFilter(*filter, firmID);
  auto* v = new TKelView(tUsers, order);
  v->SetAccept([this, v](const TKelRecord& r) { return FilterUsersByFirm(v, r); });
  lUsers[v] = {QPointer<TKelView>(v), filter};
  return v;
}

void TUserFirmJunction::RemoveUsers(TKelView*& view)
{
  if (!view)
    return;
  // The entry is keyed by the view's address, so it goes before the view is deleted; a new view
  // could get the same address.
  lUsers.erase(view);
  delete view;
  view = nullptr;
}

void TUserFirmJunction::UpdateUsers(TKelView* view, const QString& firmID)
{
  if (!view)
    return;
  const auto it = lUsers.find(view);
  // A view that did not come from SelectUsers has no criteria here and is left as it is.
  if (it == lUsers.end() || !it->second.second)
    return;
  UpdateUsersFilter(*it->second.second, firmID);
  view->Refresh();
}

// Status "A" is always required; an empty firmID leaves out the firm condition and so admits
// active users of all firms.
void TUserFirmJunction::UpdateUsersFilter(TParamsFilter& filter, const QString& firmID)
{
  TKelParams p;
  p.Put(QStringLiteral("Status"), QStringLiteral("A"));
  if (!firmID.isEmpty())
    p.Put(QStringLiteral("FirmID"), firmID);
  filter.Setup(p);
}

bool TUserFirmJunction::FilterUsers(const TKelRecord& row) const
{
  if (fUserMask == 0)
    return true;
  // One common bit suffices: with mask 6 a user of type 4 passes and one of type 1 does not. Mask
  // 0 was handled above, as it would reject everybody.
  return (quint32(row.Value(cUserType).toLongLong()) & fUserMask) != 0;
}

bool TUserFirmJunction::FilterUsersByFirm(TKelView* view, const TKelRecord& row) const
{
  const auto it = lUsers.find(view);
  const TParamsFilter* criteria = it != lUsers.end() && it->second.second ? it->second.second.get() : fCriteria.get();
  if (criteria && !criteria->Match(row))
    return false;
  return FilterUsers(row);
}

bool TUserFirmJunction::FilterFirms(const TKelRecord& row) const
{
  const QString firm = row.AsString(cFirmID->Index());
  if (const TTEProfile* p = TEProfile(); p && p->FirmFilterOn() && !p->FirmFilter().contains(firm))
    return false;
  // With a user mask set, a firm needs at least one user in vUsers, whatever that user's status.
  // Without vUsers no firm passes.
  if (fUserMask != 0 && (!vUsers || vUsers->Locate(QVector<int>{cUserFirm->Index()}, {firm}) < 0))
    return false;
  if (fFirmMask != 0) {
    // The missing column matters only once a firm mask asks for it, so the error is raised here
    // and not in Prepare.
    if (!cFirmType)
      throw EKelError(QStringLiteral("Column TYPE of table FIRMS is missing"));
    if ((quint32(row.Value(cFirmType).toLongLong()) & fFirmMask) == 0)
      return false;
  }
  if (!fExchange.isEmpty() && row.AsString(cExchange->Index()) != fExchange)
    return false;
  return true;
}

void TUserFirmJunction::HandleUsers(TKelView*, const TKelViewEvent& e)
{
  // State and reset events count only when vUsers is ready, so firms are not judged by a
  // half-filled view; single row changes refresh them at once.
  if (((e.Kind == vekState || e.Kind == vekReset) && vUsers && vUsers->IsReady()) || e.Kind == vekRowChanged ||
      e.Kind == vekRowRemoved || e.Kind == vekRowInserted)
    RefreshFirms();
}

// Ranks by status, then by preferred type, then by id. An active U9 beats an inactive U1; of two
// active users the higher Match wins; if that ties too, U1 beats U2. The id makes the choice
// independent of row order.
bool TUserFirmJunction::Better(const TKelRecord& a, const TKelRecord& b) const
{
  // Is a better than b?
  const bool activeA = a.AsString(cUserStat->Index()) == QLatin1String("A");
  const bool activeB = b.AsString(cUserStat->Index()) == QLatin1String("A");
  if (activeA != activeB)
    return activeA;
  if (!fPrefUserType.IsEmpty()) {
    const int ma = fPrefUserType.Match(quint32(a.Value(cUserType).toLongLong()));
    const int mb = fPrefUserType.Match(quint32(b.Value(cUserType).toLongLong()));
    if (ma != mb)
      return ma > mb;
  }
  return a.AsString(cUserID->Index()).compare(b.AsString(cUserID->Index()), Qt::CaseSensitive) < 0;
}

TKelRecord TUserFirmJunction::ChoosePreferredUser(TKelView* view, int first, int last) const
{
  // Locate gives a negative index for a firm without users, and this test turns it into an invalid
  // record.
  if (!view || first > last || first < 0 || last >= view->Count())
    return TKelRecord();
  // One pass keeps the best row so far. Status is a preference, not a condition: a lone inactive
  // user is still chosen.
  TKelRecord best = view->Record(first);
  for (int i = first + 1; i <= last; ++i) {
    const TKelRecord r = view->Record(i);
    if (Better(r, best))
      best = r;
  }
  return best;
}

QString TUserFirmJunction::UserOfFirm(const QString& firmID, bool returnName) const
{
  if (!vUsers || firmID.isEmpty())
    return QString();
  const QVector<int> cols{cUserFirm->Index()};
  const int first = vUsers->Locate(cols, {firmID}, loFirst);
  const int last = vUsers->Locate(cols, {firmID}, loLast);
  const TKelRecord r = ChoosePreferredUser(vUsers.get(), first, last);
  if (!r.IsValid())
    return QString();
  return r.AsString((returnName ? cUserName : cUserID)->Index());
}

QString TUserFirmJunction::FirmOfUser(const QString& userID, bool returnName) const
{
  if (!tUsers || userID.isEmpty())
    return QString();
  TKelRecord u;
  // FindKey fits only when USERID is the table's whole key; otherwise a scan takes the first row
  // with that id.
  if (tUsers->KeyColumns() == QVector<int>{cUserID->Index()})
    u = tUsers->FindKey({userID});
  else
    tUsers->ForEachRow([&](const TKelRecord& r) {
      if (!u.IsValid() && r.AsString(cUserID->Index()) == userID)
        u = r;
    });
  if (!u.IsValid())
    return QString();
  const QString firm = u.AsString(cUserFirm->Index());
  if (!returnName || !tFirms || !cFirmName)
    return firm;
  // The name is looked up only when FIRMID is the whole key of FIRMS; failing that, the caller
  // gets the firm id in place of the name.
  const TKelRecord f = tFirms->KeyColumns() == QVector<int>{cFirmID->Index()} ? tFirms->FindKey({firm}) : TKelRecord();
  return f.IsValid() ? f.AsString(cFirmName->Index()) : firm;
}

QString TUserFirmJunction::GetValidUser(const QString& userID) const
{
  const QString firm = FirmOfUser(userID, false);
  if (!vUsers)
    return QString();
  // vUsers holds only users within the user mask, so an active user outside it is not found here
  // and the firm's preferred user is returned instead.
  const int i = vUsers->Locate(QVector<int>{cUserFirm->Index(), cUserStat->Index(), cUserID->Index()},
                               {firm, QStringLiteral("A"), userID});
  if (i >= 0)
    return vUsers->Record(i).AsString(cUserID->Index());
  return UserOfFirm(firm, false);
}

void TUserFirmJunction::CheckUser(const QString& userID)
{
  const QString valid = GetValidUser(userID);
  if (valid.isEmpty()) {
    MessageDlg(nullptr, Format(TranslateConst(QStringLiteral("UserFirmMissing")), {FirmOfUser(userID, false)}), mtError,
               {mrClose});
    Abort();
  }
  if (valid != userID && !DontAskUserMismatch) {
    TTaskDialogRequest q;
    q.Text = Format(TranslateConst(QStringLiteral("UserFirmMismatch")), {userID, valid});
    q.DlgType = mtCustom;
    q.Buttons = {mrYes, mrAbort};
    // Abort is the default button, so going on with another firm user takes a deliberate choice.
    q.DefaultButton = mrAbort;
    q.VerificationText = QStringLiteral("Do not ask again");
    // The dialog gets the address of the member itself; once it is true, later mismatches pass
    // without a question.
    q.Checked = &DontAskUserMismatch;
    if (TaskDialog(q) != mrYes)
      Abort();
  }
}

void TUserFirmJunction::Assign(const TUserFirmJunction& source)
{
  SetExchange(source.fExchange);
  SetUserMask(source.fUserMask);
  SetFirmMask(source.fFirmMask);
  fPrefUserType.Assign(source.fPrefUserType);
  // The store comes last, so that a vUsers built by Prepare is filtered by the copied mask from
  // the start.
  SetStore(source.fStore);
}

namespace cuUserFirmJunction {

void Initialization()
{
  // CheckUser fills the %s marks by position: the firm here, and in UserFirmMismatch the given
  // user followed by the valid one. A reworded text must keep their number and order.
  RegisterConst(
      QStringLiteral("UserFirmMissing"),
      QStringLiteral("Selected order was introduced by a firm %s with no special user.\r\nAction cancelled."));
  RegisterConst(QStringLiteral("UserFirmMismatch"),
                QStringLiteral("Selected order was introduced by a user %s different from special firm user %s.\r\n"
                               "Continue operation?"));
  RegisterConst(QStringLiteral("UserFirmMismatchPktEnter"),
                QStringLiteral("You can't enter the order into the packet from the user specified. Check \"Calculate "
                               "provision\" options to calculate provision."));
  RegisterConst(QStringLiteral("UserFirmMismatchPktLoad"),
                QStringLiteral("Order entered by a user different from special firm user"));
}

void Finalization() {}

}  // namespace cuUserFirmJunction
