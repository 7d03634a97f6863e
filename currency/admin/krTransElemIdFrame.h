#pragma once

#include "krBaseTransElem.h"

#include <functional>

class QLabel;
class TKelLookupCombo;

// A firm of FIRMS or a user of USERS, shown and gathered as FIRMID or USERID.
// Left undecided, the mode follows the parameters the dialog is shown with.
class TfrmTransElemId : public TfrmBaseTransElem
{
  Q_OBJECT
  // The language resources give both captions in one key ("frmId.Captions").
  Q_PROPERTY(QString Captions READ Captions WRITE SetCaptions)
public:
  enum TListMode : int
  {
    lmNone,
    lmFirm,
    lmUser
  };
  using TAccept = std::function<bool(const TKelRecord&)>;

  Q_INVOKABLE explicit TfrmTransElemId(QObject* owner = nullptr);

  TKelLookupCombo* lcId() const { return fId; }
  QLabel* Caption() const { return fLabel; }
  // "Firm caption|User caption".
  void SetCaptions(const QString& captions);
  QString Captions() const { return fCaptions; }
  TListMode ListMode() const { return fListMode; }
  void SetListMode(TListMode mode);
  bool GetUserIdMode() const { return fListMode == lmUser; }
  // The hosting dialog's filter of the listed rows; none lists all.
  void SetOnAccept(TAccept accept) { fOnAccept = std::move(accept); }
  QString KeyParam() const;
  QString Id() const;

  void InitializeControls() override;
  void FinalizeControls() override;
  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;
  // A key that is not empty (a null key is empty).
  bool InputAccepted() const override;

private:
  void SetupList();
  QLabel* fLabel;
  TKelLookupCombo* fId;
  QString fCaptions;
  TListMode fListMode = lmNone;
  TAccept fOnAccept;
};
