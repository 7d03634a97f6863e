#pragma once

// The administration dialogs of the RFS service (time events, firm and user permissions) and their lookup
// element: a labelled list over one table of the RFS store that puts the chosen row's key into one parameter.
// They work on the RFS store and send "RFS:" transactions through the RFS connection.

#include "krBaseTransaction.h"
#include "krTransElemLookupFrame.h"

class QTimeEdit;

class TfrmRFSTransElemLookup : public TfrmTransElemLookup
{
  Q_OBJECT
public:
  using TAcceptRow = std::function<bool(const TKelRecord& row)>;
  Q_INVOKABLE explicit TfrmRFSTransElemLookup(QObject* owner = nullptr);

  // The table of the RFS store, the parameter, the key field and the listed fields ("TEXT;ID": ordered by the
  // first).
  void Bind(const QString& table, const QString& param, const QString& keyField, const QString& listFields,
            bool required);
  QString TableName() const { return fTableName; }
  TAcceptRow LookupAccept;

  void InitializeControls() override;

private:
  void PopulateLookup();
  QString fTableName;
  QString fListFields;
};

// "New RFS Time Event": TRDTIME_SET for a board or a security (at least one) at a time of day.
class TdlgRfsTimeSet : public TdlgBaseTE
{
  Q_OBJECT
  Q_CLASSINFO("Store", "RFS")
public:
  Q_INVOKABLE explicit TdlgRfsTimeSet(QObject* owner = nullptr);
  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;
  bool InputAccepted() const override;

  TfrmRFSTransElemLookup* frmBoard = nullptr;
  TfrmRFSTransElemLookup* frmSec = nullptr;
  TfrmRFSTransElemLookup* frmEvent = nullptr;
  QTimeEdit* dtTime = nullptr;

protected:
  void FormCreate() override;
};

// The firm or user permission dialogs: the owner (required), a security (optional) and the access (required);
// a success reloads the permissions of that owner only.
class TdlgRfsPerms : public TdlgBaseTE
{
  Q_OBJECT
public:
  void OnTransactionExecuted(QObject* sender, TVexalJob* job) override;

  TfrmRFSTransElemLookup* frmOwner = nullptr;
  TfrmRFSTransElemLookup* frmSec = nullptr;
  TfrmRFSTransElemLookup* frmAccess = nullptr;

protected:
  TdlgRfsPerms(QObject* owner, const QString& caption, const QString& transaction, const QString& permsTable);
  void BuildFrames(const QString& ownerTable, const QString& ownerKey, const QString& ownerList,
                   const QString& ownerCaption);

private:
  QString fPermsTable;
  QString fOwnerKey;
};

class TdlgFirmPerms : public TdlgRfsPerms
{
  Q_OBJECT
  Q_CLASSINFO("Store", "RFS")
public:
  Q_INVOKABLE explicit TdlgFirmPerms(QObject* owner = nullptr);

protected:
  void FormCreate() override;
};

class TdlgUserPerms : public TdlgRfsPerms
{
  Q_OBJECT
  Q_CLASSINFO("Store", "RFS")
public:
  Q_INVOKABLE explicit TdlgUserPerms(QObject* owner = nullptr);

protected:
  void FormCreate() override;
};

namespace krRFSDialogs {
// Registers the dialogs by class name; Finalization takes them back.
void Initialization();
void Finalization();
}  // namespace krRFSDialogs
