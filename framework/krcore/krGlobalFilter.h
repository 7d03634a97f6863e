#pragma once

// A filter of the main window over a master's peers: one value chosen in a
// lookup and applied with a toggle narrows the windows of the master's peers
// (those open at once, later ones as they open) to it. The firm filter is
// one; the settlement-account filter (krBankAccFilter.h) widens it further.

#include "krBaseMainForm.h"

#include <QObject>
#include <QPointer>
#include <QVariant>

class QAbstractButton;
class QDockWidget;
class QHBoxLayout;
class QMainWindow;
class QToolButton;
class TKelLookupCombo;
class TMasterPeer;
struct TMasterRelation;

class TPeerGlobalFilter : public QObject, public TGlobalFilter
{
  Q_OBJECT
public:
  // The parameter takes the master's field name (name when there is no master); lookup and apply stay the main
  // window's. extraOptions are added to each relation's options in a peer's parameter.
  TPeerGlobalFilter(TfmBaseMain* main, TMasterPeer* master, TKelLookupCombo* lookup, QAbstractButton* apply,
                    const QString& name = QString(), unsigned extraOptions = 0);

  // Applies the value (the lookup shows it, the toggle is pressed); a null clears the filter.
  void FilterBy(const QVariant& value);
  // The values a window of a peer shows while applied (the chosen one first).
  virtual QVariantList Values() const;
  TKelLookupCombo* Lookup() const;
  QAbstractButton* ApplyButton() const;

  // Gives the window of the action its condition; cleared, back to what the action itself declares.
  void ApplyTo(const QString& action, TKelParams& params) const override;

signals:
  void Changed();

protected:
  // The master's relation to the action when the action's windows are filtered by it (rkFilter).
  const TMasterRelation* FilteredPeer(const QString& action) const;
  // The peer's field with the filter's values; cleared, back to what the action itself declares for it.
  void Rewrite(const QString& action, TKelParams& params) const;
  // Each change rewrites the open windows of the peers.
  void ApplyToOpenWindows();
  virtual void BeforeFilterBy() {}

  QPointer<TfmBaseMain> fMain;
  TMasterPeer* fMaster;
  QPointer<TKelLookupCombo> fLookup;
  QPointer<QAbstractButton> fApply;
  unsigned fExtraOptions;
};

// The framework's firm filter: a window opening under it takes the firm; cleared, an opening window keeps what
// it was given (a firm handed over by the firms window stays).
class TFirmGlobalFilter : public TPeerGlobalFilter
{
  Q_OBJECT
public:
  using TPeerGlobalFilter::TPeerGlobalFilter;
  void ApplyTo(const QString& action, TKelParams& params) const override;
};

// A filter's tool window: a hidden dock (top or bottom) holding a caption label, the lookup and the toggles
// added to it. Texts come from the language section, English by default; names are the parts' object names
// ("<name>.Caption", "<label>.Caption", "<lookup>.Placeholder", "<toggle>.Hint").
class TFilterWindow
{
public:
  TFilterWindow(QMainWindow* owner, const QString& section, const char* name, const QString& caption, const char* label,
                const QString& labelText, const char* lookup);
  // A checkable, initially disabled toggle after the lookup.
  QToolButton* AddToggle(const char* name, const QString& hint, const QString& glyph);
  QDockWidget* Window() const { return fWindow; }
  TKelLookupCombo* Lookup() const { return fLookup; }

private:
  QString Text(const char* key, const QString& english) const;
  QString fSection;
  QDockWidget* fWindow;
  QHBoxLayout* fRow;
  TKelLookupCombo* fLookup;
};
