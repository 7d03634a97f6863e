#pragma once

#include "krBaseTransaction.h"

class QLineEdit;
class QPushButton;
class QTreeWidget;

// The network address ranges (IPADDR) of a firm or a user: a range added (its
// start not after its end) with OPR_ADD_IPADDR, the selected one deleted with
// OPR_DEL_IPADDR. OK adds.
class TdlgIpAddr : public TdlgBaseTE
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgIpAddr(QObject* owner = nullptr);
  QString DefaultTransName() const override { return QStringLiteral("OPR_ADD_IPADDR"); }
  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;
  // Both ends dotted IPv4 addresses, the start not after the end.
  bool InputAccepted() const override;
  void OnTransactionExecuted(QObject* sender, TVexalJob* job) override;
  // Deletes the selected range; false when none is selected or the trading system refused.
  bool DeleteSelected();
  // The ranges listed, "from-to", in the list's order.
  QStringList Ranges() const;
  QTreeWidget* lvRanges = nullptr;
  QLineEdit* edFrom = nullptr;
  QLineEdit* edTo = nullptr;
  QPushButton* btnDelete = nullptr;

protected:
  void FormCreate() override;
  // The list follows IPADDR as its rows arrive, come and go.
  void InitiateAction() override;

private:
  void FillRanges();
  int fShownCount = -1;
  QString fFirmId;
  QString fUserId;
};
