#pragma once

// The dialogs that report one unsettled trade: a rejection (with an optional
// compensation), an early settlement, an open-date REPO finalization and a
// confirmation-trade settlement. The base shows the trade and gathers its
// identity; the trade is the USTRADES row handed over as "$ROWPTR$", checked
// on every read: a row gone from the store is no row, and OK stays off.

#include "krBaseTransaction.h"
#include "qwData.h"

#include <QHash>

class QGridLayout;
class QLabel;
class QRadioButton;
class QWidget;
class TVexalNumberEdit;
class TfrmTransElemMember;
class TfrmTransElemRmCheck;

class TdlgTransBaseUsTrade : public TdlgBaseTE
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTransBaseUsTrade(QObject* owner = nullptr);

  // The reported row; invalid when none was given or it is gone.
  TKelRecord UsTradesRow() const;
  bool HadRow() const { return fUsTradesRow.RowId != kInvalidRowId; }
  // The value label of a pair ("lbTradeNo", ...); empty when none.
  QString ValueText(const QString& label) const;
  QString CaptionText(const QString& label) const;
  TfrmTransElemMember* MemberFrame() const { return frmMember; }

protected:
  void FormCreate() override;
  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;
  bool InputAccepted() const override;
  void InitiateAction() override;
  // A caption / value pair below the trade's own.
  QLabel* AddPair(const QString& name, const QString& caption);
  void SetPair(const QString& name, const QString& caption, const QString& value);
  QString RowText(const QString& column) const;

  TKelRowHandle fUsTradesRow;
  QString cFirmID;
  TfrmTransElemMember* frmMember = nullptr;

private:
  QGridLayout* fPairs = nullptr;
  QHash<QString, QLabel*> fCaptions, fValues;
  bool fToldGone = false;
};

class TdlgTransCancelUsTrade : public TdlgTransBaseUsTrade
{
  Q_OBJECT
public:
  enum TCompensationMode
  {
    cmAllowed,
    cmDisabled,
    cmHidden
  };
  Q_INVOKABLE explicit TdlgTransCancelUsTrade(QObject* owner = nullptr);
  void SetCompensationMode(TCompensationMode mode);
  TCompensationMode CompensationMode() const { return fCompensationMode; }
  QWidget* CompensationPanel() const { return pnCompensation; }
  QRadioButton* PayButton() const { return fPay; }
  QRadioButton* GetButton() const { return fGet; }
  TVexalNumberEdit* CompensationEdit() const { return neComp; }
  QString ConfirmPrompt() const override;

protected:
  void FormCreate() override;
  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;
  bool InputAccepted() const override;

private:
  void UpdateEnableState();
  QWidget* pnCompensation = nullptr;
  QRadioButton *fPay = nullptr, *fGet = nullptr;
  TVexalNumberEdit* neComp = nullptr;
  TCompensationMode fCompensationMode = cmAllowed;
  int fOriginalHeight = 0;
};

class TdlgTransEarlySettleUsTrade : public TdlgTransBaseUsTrade
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTransEarlySettleUsTrade(QObject* owner = nullptr);
  QString DefaultTransName() const override;
  QString ConfirmPrompt() const override;

protected:
  void FormCreate() override;
  void DisplayParams(const TKelParams& params) override;
};

class TdlgTransOpenRepoSettleUsTrade : public TdlgTransBaseUsTrade
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTransOpenRepoSettleUsTrade(QObject* owner = nullptr);
  QString DefaultTransName() const override;
  QString ConfirmPrompt() const override;
  TfrmTransElemRmCheck* RmCheckFrame() const { return frmRmCheck; }

protected:
  void FormCreate() override;
  void DisplayParams(const TKelParams& params) override;

private:
  TfrmTransElemRmCheck* frmRmCheck = nullptr;
};

class TdlgTransTransferSettleUsTrade : public TdlgTransBaseUsTrade
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgTransTransferSettleUsTrade(QObject* owner = nullptr);
  QString DefaultTransName() const override;
  QString ConfirmPrompt() const override;

protected:
  void FormCreate() override;
};

namespace krBaseUsTradeDialog {
void Initialization();
void Finalization();
}  // namespace krBaseUsTradeDialog
