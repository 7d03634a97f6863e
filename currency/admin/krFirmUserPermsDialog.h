#pragma once

#include "krBaseTransaction.h"

class QListWidget;
class TfrmTransElemId;
class TfrmTransElemIdMBISec;

// A firm's or a user's permission bits on a market, board, instrument or security.
class TdlgFirmUserPerms : public TdlgBaseTE
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgFirmUserPerms(QObject* owner = nullptr);
  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;
  void FrameChanged(TfrmBaseTransElem* frame, QWidget* control) override;
  // The permissions a code grants, by their names in the list.
  QString ConfirmValueText(const QString& param, const QVariant& value) const override;
  // Item i checked exactly when bit i of the code is set.
  void ShowPermsCode(qlonglong code);
  // The row of the chosen id and keys, else every permission a missing row stands for.
  void UpdatePermsCode();
  // The permission width: the described size of PERMISSION, the item count for an integer, else 16.
  int PermsLength() const { return fPermsLength; }
  bool PermsAsInt() const { return fPermsAsInt; }
  TfrmTransElemIdMBISec* frmSec = nullptr;
  TfrmTransElemId* frmId = nullptr;  // the same frame
  QListWidget* clbPerms = nullptr;

protected:
  void FormCreate() override;

private:
  void ColumnsOfPerms();
  void ChooseMode();
  void ComputeWidth();
  int fPermsLength = 0;
  bool fPermsAsInt = false;
};
