#pragma once

// The user and firm junction: filtered, ordered views of the firms and of
// the users one may act for, which user acts for a firm, which firm a user
// belongs to, and the check of a user chosen for a transaction. A plain
// object the main window owns from form creation to destruction.

#include "krMasks.h"
#include "qwData.h"
#include "qwParamsFilter.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <memory>

class TUserFirmJunction
{
public:
  using TAcceptFunc = std::function<bool(const TKelRecord&)>;

  TUserFirmJunction();
  ~TUserFirmJunction();
  TUserFirmJunction(const TUserFirmJunction&) = delete;
  TUserFirmJunction& operator=(const TUserFirmJunction&) = delete;

  // The most recently made junction still alive.
  static TUserFirmJunction* Instance();

  // A missing USERS or FIRMS table or required column raises EKelError.
  void SetStore(TKelStore* store);
  TKelStore* Store() const { return fStore; }

  void SetUserMask(quint32 mask);
  quint32 UserMask() const { return fUserMask; }
  void SetFirmMask(quint32 mask);
  quint32 FirmMask() const { return fFirmMask; }
  void SetExchange(const QString& exchange);
  const QString& Exchange() const { return fExchange; }
  TMasks& PrefUserType() { return fPrefUserType; }
  void RefreshFirms();

  // Views handed out belong to the caller, who returns them here.
  TKelView* SelectFirms(const QString& order = QString(), TAcceptFunc accept = {});
  // The columns a firm lookup over SelectFirms shows, the profile's first (names or ids first).
  static QString FirmListFields();
  // The order of those firms by the same option.
  static QString FirmListOrder();
  void RemoveFirms(TKelView*& view);
  TKelView* SelectUsers(const QString& firmID, const QString& order);
  void RemoveUsers(TKelView*& view);
  void UpdateUsers(TKelView* view, const QString& firmID);
  static void UpdateUsersFilter(TParamsFilter& filter, const QString& firmID);

  bool FilterUsers(const TKelRecord& row) const;
  bool FilterFirms(const TKelRecord& row) const;

  // The preferred user among the view's rows first..last; none when first > last.
  TKelRecord ChoosePreferredUser(TKelView* view, int first, int last) const;
  QString UserOfFirm(const QString& firmID, bool returnName) const;
  QString FirmOfUser(const QString& userID, bool returnName) const;
  // The user itself when active in its firm and eligible, else its firm's preferred user.
  QString GetValidUser(const QString& userID) const;
  // Asks before a transaction for another user; ends the calling operation
  // with the silent abort when the user is refused.
  void CheckUser(const QString& userID);
  void Assign(const TUserFirmJunction& source);

  TKelView* UsersView() const { return vUsers.get(); }
  bool DontAskUserMismatch = false;

private:
  void Prepare();
  void Dismiss();
  void HandleUsers(TKelView* view, const TKelViewEvent& e);
  bool FilterUsersByFirm(TKelView* view, const TKelRecord& row) const;
  bool Better(const TKelRecord& a, const TKelRecord& b) const;

  QPointer<TKelStore> fStore;
  QPointer<TKelTable> tUsers, tFirms;
  std::unique_ptr<TKelView> vUsers;
  QList<QPointer<TKelView>> lFirms;
  std::map<TKelView*, std::pair<QPointer<TKelView>, std::shared_ptr<TParamsFilter>>> lUsers;
  std::unique_ptr<TKelViewHandler> hUsers;
  TKelColumn *cUserID = nullptr, *cUserName = nullptr, *cUserStat = nullptr, *cUserType = nullptr;
  TKelColumn* cUserFirm = nullptr;
  TKelColumn *cFirmType = nullptr, *cExchange = nullptr, *cFirmID = nullptr, *cFirmName = nullptr;
  quint32 fUserMask = 0;
  quint32 fFirmMask = 0;
  QString fExchange;
  std::shared_ptr<TParamsFilter> fCriteria;
  TMasks fPrefUserType;
};

namespace cuUserFirmJunction {
// Registers the junction's texts.
void Initialization();
void Finalization();
}  // namespace cuUserFirmJunction
