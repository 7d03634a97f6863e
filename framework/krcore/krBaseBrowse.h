#pragma once

// Browse windows: a grid over a filtered, sorted view of one table, shown in
// an MDI sub-window. Marked rows and the focused row are kept by row id, so
// they follow their rows through updates, moves, resorts and bursts.
// Special windows register a class per action code (RegisterChild); the
// browse opener asks CreateFor which class to build.

#include "krActions.h"
#include "krPropertySheet.h"
#include "qwData.h"
#include "qwGrid.h"
#include "qwParams.h"
#include "qwParamsFilter.h"
#include "qwStyle.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <memory>

class QDomElement;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QTableView;
class QItemSelection;
class TfrBaseBrowse;
class TKelLookupCombo;

// What a browse window shows, as a browse action describes it.
struct TBrowseConfig
{
  QString Code;  // the action's code: the window's source
  QString Caption;
  QString Table;
  QString Order;       // "A,B DESC"; unknown columns are left out
  QStringList Fields;  // visible columns in order (empty: the table's visible ones)
  QStringList HiddenFields;
  unsigned Options = 0;  // bo* of krConsts.h
  TColorItems Colors;
  TKelParams Params;  // filter; "$..." names are for special windows, not conditions

  // From a browse action; its colour items count as specified where set.
  static TBrowseConfig FromAction(TKelBrowseAction* action);
};

using TBrowseFactory = std::function<TfrBaseBrowse*(QWidget* parent)>;

// The column-name mapping of a browse window (its action's code) put on a grid of the window's table: each
// column's caption and header hint from the window's own column texts, then the shared ones, then the
// configuration's caption and description of the column.
void ApplyColumnNameMapping(TKelGridModel* model, const QString& code);

// Classes of special windows by action code (case-insensitive).
class TBrowseChildRegistry
{
public:
  void Register(const QString& code, TBrowseFactory factory);
  template <class T> void Register(const QString& code)
  {
    Register(code, [](QWidget* parent) -> TfrBaseBrowse* { return new T(parent); });
  }
  void Unregister(const QString& code);
  bool Has(const QString& code) const;
  TBrowseFactory Find(const QString& code) const;  // empty when none
  QStringList Codes() const;
  // A window of the class registered for the code; null when none is, or
  // its factory made none.
  TfrBaseBrowse* Create(const QString& code, QWidget* parent) const;

private:
  QHash<QString, TBrowseFactory> fFactories;  // upper-case codes
};

class TfrBaseBrowse : public QWidget, public IKelContext
{
  Q_OBJECT
public:
  explicit TfrBaseBrowse(QWidget* parent = nullptr);
  ~TfrBaseBrowse() override;

  // ---- child window classes
  static void RegisterChild(const QString& code, TBrowseFactory factory);
  template <class T> static void RegisterChild(const QString& code) { Children().Register<T>(code); }
  static void UnregisterChild(const QString& code);
  static TBrowseChildRegistry& Children();
  // A window of the class registered for the code, else a TfrBaseBrowse.
  static TfrBaseBrowse* CreateFor(const QString& code, QWidget* parent = nullptr);
  // Adds the window to the MDI area and shows it.
  static QMdiSubWindow* ShowInMdi(QMdiArea* area, TfrBaseBrowse* browse);

  // ---- opening
  // Shows the table of the store; false (and an empty grid) when the store
  // lacks it. The action's context parameters (macros filled) are the filter;
  // fields, when given, are shown instead of the action's own.
  bool Open(TKelBrowseAction* action, TKelStore* store, const TKelParams& params, const QStringList* fields = nullptr);
  virtual bool Open(const TBrowseConfig& config, TKelStore* store);
  const TBrowseConfig& Config() const { return fConfig; }
  TKelBrowseAction* Action() const { return fAction; }
  // Filters again after the parameters changed (one reset; marks survive).
  void ApplyParams();
  // Rows a window shows beside its parameters' filter (the main window's
  // securities set); asked at every ApplyParams, empty: no further filter.
  using TRowAccept = std::function<bool(const TKelRecord&)>;
  static std::function<TRowAccept(const TfrBaseBrowse&)> OnExtraAccept;

  TKelTable* Table() const { return fTable; }
  TKelView* View() const { return fView.get(); }
  TKelGridModel* Model() const { return fModel; }
  QTableView* Grid() const { return fGrid; }
  // Wide enough for every visible column and tall enough for a screenful of
  // rows (the MDI area bounds it to what it can show).
  QSize sizeHint() const override;
  // The grid's copy of the action's colour items (the user may edit them).
  const TColorItems& Styles() const;
  void SetStyles(const TColorItems& styles);
  // The scope is what the handler reads (see TKelGridModel::TFormatScope).
  void SetOnFormat(TKelGridModel::TFormatHandler handler,
                   TKelGridModel::TFormatScope scope = TKelGridModel::fsAnything);
  void SetOnGetText(TKelGridModel::TTextHandler handler);

  // ---- focused and marked rows
  TKelRowHandle FocusedHandle() const;
  int FocusedLine() const;  // -1 when no row has focus
  bool SetFocusedHandle(const TKelRowHandle& handle);
  QList<TKelRowHandle> MarkedRows() const;  // in line order; rows gone or filtered out are left out
  bool IsMarked(const TKelRowHandle& handle) const;
  void Mark(const TKelRowHandle& handle, bool marked = true);
  void ClearMarks();

  // ---- layout values: a window's own settings, kept as attributes of its
  // element of the window layout (<SecInfos> in the window's template).
  virtual void DoLoadExtra(const QDomElement& node);
  virtual void DoSaveExtra(QDomElement& node) const;
  // "true" or "Y" (any case) or exactly "1" read true; anything else false.
  static bool LayoutValueTrue(const QDomElement& node, const QString& name);
  // Writes "True", or removes the value when off.
  static void SetLayoutValue(QDomElement& node, const QString& name, bool on);

  // ---- property sheet
  // The class of the window's page of settings; none by default.
  virtual TPropertySheetClass GetPropertySheetClass() const { return {}; }
  // Fills the page as the sheet opens; reads it back on OK or Apply.
  virtual void InitPropertySheets(TfrPropertySheet* sheet);
  virtual void SavePropertySheets(TfrPropertySheet* sheet);
  // "Properties..." (Alt+Enter, the grid's menu); enabled when the window has a page.
  QAction* PropertiesAction() const { return fPropertiesAction; }
  // Opens the sheet modally; true when the user confirmed it.
  bool ShowPropertySheets();

  // ---- input parameters (the window's own, which filter its rows)
  // A parameter without a value is dropped (it would filter everything
  // out); one with a value gets the option bits.
  void SyncInputParam(const QString& name, unsigned options);
  // Chooses the parameter's value in the lookup; false when the window's
  // parameters hold no value of that name (the lookup is left alone).
  bool LoadParam(const QString& name, TKelLookupCombo* lookup);
  // Writes value as a plain equality with the option bits; a null or empty
  // value removes the parameter.
  static void SaveParam(TKelParams& params, const QString& name, const QVariant& value, unsigned options = 0);
  // The window's parameter differs from value (a missing one reads as empty).
  bool ParamChanged(const QString& name, const QVariant& value);
  // Replaces the window's parameters and shows the rows they select (marks
  // and focus survive where the rows still pass).
  void ChangeInputParams(const TKelParams& params);
  // How often ChangeInputParams replaced them.
  int InputParamsChanges() const { return fInputChanges; }

  // ---- caption
  // Bits of a window class's behaviour.
  static constexpr unsigned bhCaptionFollowsParams = 0x08;  // the caption is made again when the parameters change
  virtual unsigned Behaviour() const { return 0; }
  // The window's caption. full: the window composes its caption text first (from its parameters, say); the
  // base formats the caption text as it stands.
  virtual QString FormatCaption(bool full);
  QString CaptionText() const { return fCaptionText; }
  void SetCaptionText(const QString& text) { fCaptionText = text; }
  // Shows FormatCaption(true) (and the stale mark) as the window's title.
  void RefreshCaption();

  // ---- rows from before a cut
  // The table's rows are from before a lost connection (kTableStaleProperty):
  // the window says so above its grid and in its caption until a reload
  // brings them in again.
  bool ShowsStale() const;

  // ---- IKelContext
  QString Source() const override { return fConfig.Code; }
  TKelParams* Params() override { return &fConfig.Params; }
  TKelRecord Record() const override;
  int MarkedCount() const override { return MarkedRows().size(); }
  bool MultiSelect() const override { return fConfig.Options & boMultiSelect; }

signals:
  void FocusedRowChanged();
  void MarksChanged();
  void InputParamsChanged();

protected:
  // Special windows build their own view over the table here.
  virtual void SetupGrid();
  // Special windows settle their parameters here, before the grid is built.
  virtual void PrepareParams() {}

private:
  void ConnectGrid();
  void OnSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
  void OnCurrentChanged(const QModelIndex& current);
  void RestoreFromBookmarks();
  void OnRowsInserted(int first, int last);
  void UpdateStale();

  TBrowseConfig fConfig;
  QPointer<TKelBrowseAction> fAction;
  QPointer<TKelTable> fTable;
  std::unique_ptr<TKelView> fView;
  TKelGridModel* fModel = nullptr;
  QTableView* fGrid = nullptr;
  TKelGridDelegate* fDelegate = nullptr;
  QSet<quint32> fMarked;
  quint32 fFocused = kInvalidRowId;
  int fFocusedColumn = 0;
  bool fFocusOnLast = false;
  int fSyncing = 0;
  QAction* fPropertiesAction = nullptr;
  int fInputChanges = 0;
  QLabel* fStaleBanner = nullptr;
  QString fCaptionText;
  QObject* fStaleWatch = nullptr;  // hears the table's property changes
};

// The browse window an action works on: the window an invocation came from, else the context itself; null when
// that is no browse window.
TfrBaseBrowse* BrowserOf(IKelContext* context);

// Chart windows: browse windows with their own class registry.
class TfrBaseChart : public TfrBaseBrowse
{
  Q_OBJECT
public:
  using TfrBaseBrowse::TfrBaseBrowse;

  static void RegisterChild(const QString& code, TBrowseFactory factory);
  template <class T> static void RegisterChild(const QString& code) { Children().Register<T>(code); }
  static void UnregisterChild(const QString& code);
  static TBrowseChildRegistry& Children();
  // A window of the class registered for the code, else a TfrBaseChart.
  static TfrBaseBrowse* CreateFor(const QString& code, QWidget* parent = nullptr);
};
