#pragma once

#include "krBaseTransElem.h"

class QCheckBox;
class QLabel;
class TVexalNumberEdit;

// The limits of a row: the external limit (LIMIT1) and the limit (LIMIT2),
// the set flag and the permission to break the limit (ALLOWBREACH). One of the
// two limits is the dialog's (SetExternalLimit); the other is shown read-only.
// The dialog names the parameter of the set flag ("LIMIT1SET", "LIMIT2SET");
// the limit's parameter is that name without "SET".
class TfrmTransElemSetLimit : public TfrmBaseTransElem
{
  Q_OBJECT
  Q_PROPERTY(QString SetFlagName READ SetFlagName WRITE SetSetFlagName)
public:
  Q_INVOKABLE explicit TfrmTransElemSetLimit(QObject* owner = nullptr);

  QLabel* Limit() const { return fLimitLabel; }
  QLabel* ExtLimit() const { return fExtLimitLabel; }
  TVexalNumberEdit* edLimit() const { return fLimit; }
  TVexalNumberEdit* edExtLimit() const { return fExtLimit; }
  QCheckBox* Check() const { return fCheck; }
  QCheckBox* AllowBreach() const { return fAllowBreach; }

  bool ExternalLimit() const { return fExternal; }
  void SetExternalLimit(bool external);
  QString SetFlagName() const { return fSetFlag; }
  void SetSetFlagName(const QString& name) { fSetFlag = name; }
  // Whether ALLOWBREACH is shown and gathered.
  void ShowAllowBreach(bool shown);
  // The edit the dialog sets.
  TVexalNumberEdit* Editor() const;

  // Shows the limit columns of the row; an invalid row empties the element.
  void DisplayRow(const TKelRecord& row);

  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;
  // A set limit needs a valid number; an unset one an empty edit or a valid number.
  bool InputAccepted() const override;

private:
  QString LimitParam() const;
  void Show(const QVariant& limit1, const QVariant& limit2, const QVariant& setFlag, const QVariant& allowBreach);
  QLabel* fLimitLabel;
  QLabel* fExtLimitLabel;
  TVexalNumberEdit* fLimit;
  TVexalNumberEdit* fExtLimit;
  QCheckBox* fCheck;
  QCheckBox* fAllowBreach;
  QString fSetFlag = QStringLiteral("LIMIT2SET");
  bool fExternal = false;
  bool fAllowBreachShown = true;
};
