#pragma once

// The accept dialog with a buy/sell tab bar whose tab gives the packet's
// direction, shown in the main window's entry colour. In modes other than a
// new entry or a packet row only the tab of the given direction stays.
// The base of the central bank's auction packet; not shown by itself.

#include "cuAcceptPacketDialog.h"

#include <array>
#include <memory>

class QTabBar;
class TBuySellTab;

class TdlgBuySellAcceptPacket : public TdlgAcceptPacket
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TdlgBuySellAcceptPacket(QObject* owner = nullptr);
  ~TdlgBuySellAcceptPacket() override;

  QTabBar* BuySell() const { return fBuySell; }
  QWidget* BuySellPanel() const { return fBuySellPanel; }
  TBuySellTab* GetBuySellTab(int index) const;
  // The selected tab's direction and colour code letters; a null character when none.
  QChar GetDirection() const;
  QChar GetDirectionColorCode() const;
  bool HasBuySell() const;
  bool CanToggleBuySell() const;
  void ToggleBuySell();

  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;
  void SettingsChanged() override;

  virtual void IndicateBuySell();
  virtual void InitializeColors() {}

protected:
  void FormCreate() override;

private:
  void TellDirection();

  QTabBar* fBuySell = nullptr;
  QWidget* fBuySellPanel = nullptr;
  std::array<std::unique_ptr<TBuySellTab>, 2> fTabs;
  int fShownIndex = 0;
  bool fReverting = false;
};
