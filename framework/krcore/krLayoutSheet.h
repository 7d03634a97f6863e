#pragma once

// Layout sheets: a saved arrangement of browse and chart windows (each by the
// code of the action that opens it, with its geometry, parameters, columns
// and widths, sort order and filter) and of other child windows (by their
// layout name, with geometry and context parameters), read from an XML
// document and opened again in a main window's MDI area.

#include "qwParams.h"

#include <QByteArray>
#include <QDomDocument>
#include <QDomElement>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QRect>
#include <QString>

#include <functional>

class QMdiArea;
class QMdiSubWindow;
class TfmBaseMain;
class IKelBrowseOpener;
class TKelBrowseAction;
class TKelContextAction;

struct TLayoutWindow
{
  QString Element;  // "Table", "Chart" or a child window's layout name ("rfs-taker")
  QString Code;     // the code of the action that opens it
  QRect Geometry;
  bool Minimized = false;
  bool SnapBottom = false;
  bool SnapRight = false;
  TKelParams Params;                   // values for the view's parameters (SECCODE, SECBOARD...)
  QString Mode;                        // the template's mode ("Z-Mode")
  QList<QPair<QString, int>> Columns;  // column, width (0: the view's own)
  QString Order;                       // sort column
  bool FilterActive = false;
  TKelParams Filter;           // the saved filter (applied only when active)
  QDomElement Extra;           // the window's own values (<SecInfos> of its template; null: none)
  QDomDocument ExtraDocument;  // the document Extra belongs to, kept as long as the window
  int Line = 0;                // where the window is written
  bool Closed = false;         // a child window whose context binds late
  bool IsChild() const
  {
    return !Element.isEmpty() && Element != QLatin1String("Table") && Element != QLatin1String("Chart");
  }
};

struct TLayoutSheet
{
  QString Name;
  QString Icon;
  QString ID;
  QRect MainGeometry;  // the main window's (<Main> of the root; empty: not kept)
  bool MainMaximized = false;
  QList<TLayoutWindow> Windows;
};

// Reads the first sheet of a layout document (root <Layout>, then <Sheets>
// or <Board><Sheets>). A malformed document raises EKrError naming source
// and line; elements the sheet does not use are skipped.
TLayoutSheet ReadLayoutSheet(const QByteArray& xml, const QString& source);
// The document ReadLayoutSheet reads back: the sheet and, when kept, the main window's geometry.
QByteArray WriteLayoutSheet(const TLayoutSheet& sheet);
// The browse and chart windows open in the area, bottom of the stack first, each with its geometry,
// parameters, shown columns (in their order, with widths), sort order and own values; and the other child windows
// with their geometry and context parameters (what each keeps there first, TfrBaseChild::SaveLayout).
TLayoutSheet CaptureLayoutSheet(QMdiArea* area);
// The element of a window's template that holds its own values, made when missing.
QDomElement LayoutExtraNode(QDomElement& templateElement);

// Opens the windows of a sheet through the browse opener and, as each window
// appears in the MDI area, gives it its geometry, minimised state, column
// widths and order. A window whose action is unknown or not available to the
// user is skipped; one whose table or security is missing opens empty. Child
// windows open at once (TfrBaseChild::AppendChild) with the action's
// parameters and the sheet's values over them; one whose code has no child
// class, or whose class fails to display it, is skipped.
class TLayoutSheetLoader : public QObject
{
  Q_OBJECT
public:
  using TFindAction = std::function<TKelContextAction*(const QString& code)>;
  TLayoutSheetLoader(QMdiArea* area, TFindAction find, IKelBrowseOpener* opener, QObject* parent = nullptr);

  // Answers the number of windows asked to open.
  int Open(const TLayoutSheet& sheet);
  const QStringList& Skipped() const { return fSkipped; }
  // Windows still waiting for their display.
  int Pending() const { return int(fPending.size()); }
  const QList<TLayoutWindow>& PendingWindows() const { return fPending; }

private:
  void Arrange(QMdiSubWindow* window);
  bool OpenChild(TKelContextAction* action, const TLayoutWindow& win, const TKelParams& params);

  QPointer<QMdiArea> fArea;
  TFindAction fFind;
  IKelBrowseOpener* fOpener;
  QList<TLayoutWindow> fPending;
  QStringList fSkipped;
};

// ---- Layout sheets of a main window.
// Opens the sheet's windows in the main window; a sheet opened later takes over arranging the windows still to
// come. Answers the windows asked to open.
int OpenLayoutSheet(TfmBaseMain* main, const TLayoutSheet& sheet);
// The loader of the sheet opened last (null before any).
TLayoutSheetLoader* LayoutLoader(const TfmBaseMain* main);
// Opens the sheet that a package carries as the Qt resource package + "/" + name (upper case); secondName, when
// given, names the sheet. onRequest false (a session's own load): nothing opens while a window is open or still to
// come (the user's layout opening).
// Answers the windows asked to open.
int LoadPackageLayoutSheet(TfmBaseMain* main, const QString& package, const QString& name, const QString& secondName,
                           bool onRequest);

// The user's own layout: the main window's geometry and its open windows, written to "layout.xml" in the user's
// settings folder as the session ends (while its rows are alive) and at exit while a session's windows are open,
// and opened when a session of that user opens while no window is open. A file that cannot be read is told once
// and left as it is: it is not written over in this run.
QString UserLayoutFile(const QString& user);
// False, and nothing is written, when no user's windows are shown (no session opened them, or they are closed).
bool SaveUserLayout(TfmBaseMain* main);
// At a session's opening: the session's user's layout when no window is open (false when none is kept or it
// could not be read); otherwise the open windows (a lost connection's, resumed) stay the user's.
bool RestoreUserLayout(TfmBaseMain* main);
// The end of the windows' session: the sheet still arranging windows stops, every window of the main window's
// area closes and the windows are no one's (nothing is saved until a session opens again). Answers the windows
// closed.
int CloseUserLayout(TfmBaseMain* main);
// The package's sheet brought up to date: its windows that are not open (by code and parameters) open, the
// others stay as they are. Answers the windows asked to open.
int UpdatePackageLayoutSheet(TfmBaseMain* main, const QString& package, const QString& name,
                             const QString& secondName = QString());
