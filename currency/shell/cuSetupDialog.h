#pragma once

// The terminal's options dialog, handed to the framework at form creation
// (SetupDialogClass): the profile's order-entry, deal and table options, the
// order book's turbo-mode time-outs and the signal events with their repeats.

#include "krSetupDialog.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QTreeWidget;
class QTreeWidgetItem;

class TdlgSetupCX : public TdlgBaseSetup
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgSetupCX(QObject* owner = nullptr);

  void Init() override;
  void Save() override;

  void DualOrderDialogsClick();
  void cbTurboModeLockChange();
  void cbTurboModeOffChange();
  void vtEventsDblClick();
  // Each event's node from its copy: the check and the repeat text.
  void FillEvents();

  QCheckBox* ShortFirmID = nullptr;
  QCheckBox* CloseOnSuccess = nullptr;
  QGroupBox* DualDialogs = nullptr;
  QCheckBox* DualOrderDialogs = nullptr;
  QCheckBox* ShowQuantityFirst = nullptr;
  QCheckBox* DoNotHideRecvNegdeals = nullptr;
  QCheckBox* SlashInBrokerRef = nullptr;
  QGroupBox* TurboMode = nullptr;
  QComboBox* cbTurboModeLock = nullptr;
  QComboBox* cbTurboModeOff = nullptr;
  QCheckBox* SeparateNegdeals = nullptr;
  QCheckBox* LoadAllPositions = nullptr;
  QGroupBox* Events = nullptr;
  QTreeWidget* vtEvents = nullptr;
  QCheckBox* cbShowVeroNews = nullptr;

private:
  bool fFilling = false;
};
