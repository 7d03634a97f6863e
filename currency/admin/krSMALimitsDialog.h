#pragma once

// The sponsored-access limits editor: the restrictions the trading system keeps
// for one user, or one user group, of one firm. Each kind of restriction (a
// limit element) is one table read and one transaction sent; the dialog keeps a
// working copy of the owner's rows of each element (a local table kept in step
// with the trading system's rows until the first edit), edited through an
// editor strip over its grid, and saves every change in one ordered batch.

#include "krBaseTransaction.h"
#include "qwData.h"
#include "qwParamsFilter.h"

#include <QIcon>
#include <QPointer>
#include <QSet>

#include <array>
#include <memory>

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class TFirmsTable;
class TKelGrid;
class TKelLookupCombo;
class TSynchroKelTable;
class TUsersTable;
class TVexalNumberEdit;
class TfrmGridEdit;
class TfrmTransElemId;

class TdlgTransSMALimits : public TdlgBaseTE
{
  Q_OBJECT
public:
  enum TLimitElem : int
  {
    smaGeneral,
    smaOrders,
    smaHoldings,
    smaPositions,
    smaClients,
    smaBoards,
    smaSecs,
    smaSecBoards,
    smaTrdaccBoard,
    smaCount
  };
  enum TLimitOwner : int
  {
    loUser,
    loGroup
  };

  Q_INVOKABLE explicit TdlgTransSMALimits(QObject* owner = nullptr);
  ~TdlgTransSMALimits() override;

  static QString TableName(TLimitElem elem);
  static QString TransactionName(TLimitElem elem);
  static bool IsList(TLimitElem elem) { return elem >= smaBoards && elem <= smaSecBoards; }
  // The session has the element's table and transaction.
  static bool Available(TLimitElem elem);
  // The general element and at least one other.
  static bool Available();
  // The last firm and user chosen in any copy (cleared with the class).
  static void ClearLastChoice();

  bool MultipleCopiesAllowed() const override { return false; }
  void DisplayParams(const TKelParams& params) override;
  void OnTransactionExecuted(QObject* sender, TVexalJob* job) override;
  void accept() override;
  void reject() override;

  // ---- State, for the module and the tests.
  bool ReadOnlyMode() const { return fReadOnlyMode; }
  bool ElementReadOnly(TLimitElem elem) const { return fControls[elem].ReadOnly; }
  bool ElementAvailable(TLimitElem elem) const { return fControls[elem].Available; }
  QSet<TLimitElem> Changes() const { return fChanges; }
  bool HasChanges() const;
  TLimitOwner LimitOwner() const { return fLimitOwner; }
  QString CurrentFirmID() const;
  QString CurrentOwnerID() const;
  int LoadingCount() const { return fLoadingCount; }
  // The element's grid, made if its page was not shown yet.
  TKelGrid* Grid(TLimitElem elem) const;
  // The element's strip, its editors built if they were not yet.
  TfrmGridEdit* Editor(TLimitElem elem) const;
  QCheckBox* OnOff(TLimitElem elem) const { return fControls[elem].OnOff; }
  QRadioButton* BlackList(TLimitElem elem) const { return fControls[elem].BlackList; }
  QRadioButton* WhiteList(TLimitElem elem) const { return fControls[elem].WhiteList; }
  TKelTable* WorkingCopy(TLimitElem elem) const;
  QCheckBox* RestrictionOn() const { return fRestrictionOn; }
  TVexalNumberEdit* TransRateLimit() const { return fTransRateLimit; }
  QListWidget* LimitsList() const { return fLimitsList; }
  QStackedWidget* Pages() const { return fPages; }
  QPushButton* ApplyButton() const { return fApply; }
  QPushButton* RevertButton() const { return fRevert; }
  QCheckBox* OnlySMAUsers() const { return fOnlySMAUsers; }
  QRadioButton* UsersButton() const { return fUsers; }
  QRadioButton* GroupsButton() const { return fGroups; }
  TfrmTransElemId* FirmFrame() const { return fFirmFrame; }
  TfrmTransElemId* UserFrame() const { return fUserFrame; }
  TKelLookupCombo* GroupLookup() const { return fGroupLookup; }
  TLimitElem CurrentPage() const;
  // The rows flagged as edited in an element's working copy.
  static constexpr int kEditedMark = 1;

  // ---- Operations of the form (public for the module's keys and the tests).
  void SetCurrentFirmID(const QString& firm);
  void SetCurrentUserID(const QString& user);
  void SetCurrentGroupID(const QString& group);
  void SetLimitOwner(TLimitOwner owner);
  void SelectPage(TLimitElem elem);
  void SaveChanges();
  void Revert();
  // The element changed since it was loaded (nothing while the dialog itself fills its controls).
  void Changed(TLimitElem elem);
  // The batch of the pending changes: transaction names and their parameter sets, in element order.
  void BuildBatch(QStringList& names, QList<TKelParams>& sets) const;

protected:
  void FormCreate() override;
  void closeEvent(QCloseEvent* event) override;

private:
  struct TLimitControls
  {
    bool Available = false;
    bool ReadOnly = true;
    QCheckBox* OnOff = nullptr;
    QWidget* Page = nullptr;
    TKelGrid* Grid = nullptr;  // made when its page is first shown
    TfrmGridEdit* Editor = nullptr;
    bool StripPending = false;  // its editors are built when its page is first shown
    bool Loaded = false;        // the first load since the setup completed
    std::unique_ptr<TKelView> SourceView;
    std::unique_ptr<TParamsFilter> SourceFilter;
    std::unique_ptr<TSynchroKelTable> TargetTable;
    QSet<QString> ReadOnlyCols;  // upper-case column names the element's transaction does not take
    bool HasAccessList = false;
    bool HasAccessListTmp = false;
    QRadioButton* BlackList = nullptr;
    QRadioButton* WhiteList = nullptr;
    QLabel* Caption = nullptr;
    QString CaptionText;
    QLabel* Title = nullptr;  // the page's title, also its name in the list
  };

  QWidget* CreatePage(TLimitElem elem);
  void BuildGrid(TLimitElem elem);
  void BuildStrip(TLimitElem elem);
  // The rows of the element's working copy, as its grid shows them once it has one.
  int RestrictionCount(TLimitElem elem) const;
  void UpdateFirm();
  void UpdateLimits();
  void SetupTable(TLimitElem elem, bool reload);
  void SetupColumns(TLimitElem elem);
  void LimitTableLoaded(TVexalJob* job);
  void UpdateControls();
  void UpdateControls(TLimitElem elem);
  void UpdateRestrictionCount(TLimitElem elem);
  void TakeTranslatedCaptions();
  void UpdateListImages();
  void RestrictionOnClick();
  void LimitsOnClick(TLimitElem elem);
  void BlackOrWhiteListClick(TLimitElem elem);
  bool CheckCanSuspend(TLimitElem elem);
  TLimitElem ElementOfGrid(const TKelGrid* grid) const;
  TKelParams CreateGeneralParams() const;
  QList<TKelParams> CreateChangeList(TLimitElem elem) const;
  QList<TKelParams> CreateBWList(TLimitElem elem) const;
  TKelParams RowParams(const TKelRecord& row) const;
  QString OwnerTypeLetter() const { return fLimitOwner == loGroup ? QStringLiteral("G") : QStringLiteral("U"); }
  QString OwnerDisplayName() const;
  QString OwnerPrompt() const;
  // Cancel's answer: true when the dialog may close.
  bool EnsureChangesSaved();
  bool AcceptFirm(const TKelRecord& row) const;
  bool AcceptUser(const TKelRecord& row) const;
  void RefilterLookups();
  void ApplyStripEdits();
  void ShowLoadingCursor();

  std::array<TLimitControls, smaCount> fControls;
  QSet<TLimitElem> fChanges;
  TKelRowHandle fCurrentFirm, fCurrentUser, fCurrentGroup;
  TLimitOwner fLimitOwner = loUser;
  int fChanging = 0;
  bool fSelecting = false;
  bool fInitFailed = false;
  int fLimitsUpdates = 0;       // UpdateLimits runs so far
  bool fCaptionsTaken = false;  // the switches' texts are the language's (once the dialog is translated)
  // The list's marks, read once from the style (which keeps them for every copy of the dialog).
  QIcon fActiveIcon, fInactiveIcon;
  bool fReadOnlyMode = false;
  bool fAdministrator = false;
  int fLoadingCount = 0;
  int fDisplayCount = 0;
  QList<QPair<QString, TLimitElem>> fLimitNames;
  std::unique_ptr<TFirmsTable> fFirmsTable;
  std::unique_ptr<TUsersTable> fUsersTable;
  std::unique_ptr<TParamsFilter> fTrdAccFilter, fClientFilter;
  QPointer<TKelTable> fUserGroupsTable;

  TfrmTransElemId* fFirmFrame = nullptr;
  TfrmTransElemId* fUserFrame = nullptr;
  QCheckBox* fOnlySMAUsers = nullptr;
  QRadioButton* fUsers = nullptr;
  QRadioButton* fGroups = nullptr;
  TKelLookupCombo* fGroupLookup = nullptr;
  QCheckBox* fRestrictionOn = nullptr;
  QLabel* fRateLabel = nullptr;
  TVexalNumberEdit* fTransRateLimit = nullptr;
  QListWidget* fLimitsList = nullptr;
  QStackedWidget* fPages = nullptr;
  QPushButton* fApply = nullptr;
  QPushButton* fRevert = nullptr;
};
