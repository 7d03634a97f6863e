#pragma once

// The main window's firm filter: its tool window ("FirmFilterToolbar": label, the lookup of the firms the filter
// accepts and the apply toggle), the filter over the firms master, and the FilterByFirm action. The window owns
// one (object "FirmFilter", which its form binds as "FirmFilter.FilterByFirmExecute").

#include <QObject>
#include <QPointer>

class IKelContext;
class QDockWidget;
class QToolButton;
class TFirmGlobalFilter;
class TGlobalFilter;
class TKelLookupCombo;
class TfmBaseMain;

class TMainFormFirmFilter : public QObject
{
  Q_OBJECT
public:
  explicit TMainFormFirmFilter(TfmBaseMain* window);

  TGlobalFilter& Filter();
  TFirmGlobalFilter* GlobalFilter() const { return fFilter; }
  TKelLookupCombo* Lookup() const;
  QToolButton* Toggle() const;
  // Made once, hidden until asked for; the filter over the firms master is made with it.
  QDockWidget* BuildWindow();
  QDockWidget* Window() const;
  // The lookup's firms afresh from the firms window's table, the firm kept.
  void UpdateFirmSource();

  // The focused row's firm becomes the filter; the same firm again clears it.
  Q_INVOKABLE void FilterByFirmExecute(QObject* sender, IKelContext* context);
  Q_INVOKABLE void FilterByFirmUpdate(QObject* sender);

private:
  TfmBaseMain* fMain;
  TFirmGlobalFilter* fFilter = nullptr;
  QPointer<QDockWidget> fWindow;
};
