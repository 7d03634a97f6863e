#pragma once

// The main window's order packets: the kinds the window offers, the packet window, the entry of a packet row,
// the rows saved into packets and the accept-packet dialog. The window owns one (object "Packets", which its
// form binds as "Packets.OrderPacketExecute"); a terminal puts in its own subclass to offer its kinds.

#include <QObject>

class IKelContext;
class TKelParams;
class TKelRecord;
class TOrderPacket;
class TOrderPacketManager;
class TdlgBaseAcceptPacket;
class TfmBaseMain;
class TfrOrderPacketWindow;

class TMainFormPackets : public QObject
{
  Q_OBJECT
public:
  explicit TMainFormPackets(TfmBaseMain* window);

  // The packet kinds of the session's user (the framework has none of its own).
  virtual void GetOrderPackets(TOrderPacketManager* manager);
  // The kind a row of a browser goes to (its copy action among the browser's
  // actions, first such kind); null: the row is not saved.
  virtual TOrderPacket* PacketForRow(TOrderPacketManager& packets, IKelContext* browser, const TKelRecord& row);
  // The kind whose accept dialog answers a marked row (default: the first kind with an accept dialog).
  virtual TOrderPacket* AcceptPacketFor(TOrderPacketManager& packets, const TKelRecord& row);
  // The collateral a packet's rows need (the framework shows none).
  virtual void CalculateOrderPacketProvision(const TKelRecord& row);

  // Runs the entry dialog of a packet row (mode 4, modal): true when the
  // user accepted; entered then holds the gathered parameters.
  bool RunPacketEntry(const QString& dialogClass, const TKelParams& params, TKelParams& entered);
  // The packet window (one MDI child), opened on OrderPacketActiveSheetIndex;
  // null when the user has no packet kind.
  TfrOrderPacketWindow* OpenOrderPacketWindow();
  // An accept-packet dialog set up with its kind and deals: the parameters
  // restored, then shown modally (through OnShowDialogModal when a host
  // answers it) unless CanShow refuses.
  void ShowAcceptPacket(TdlgBaseAcceptPacket* dialog, const TKelParams& params);

  Q_INVOKABLE void OrderPacketExecute(QObject* sender, IKelContext* context);
  Q_INVOKABLE void OrderPacketUpdate(QObject* sender);
  // The framework's step of SaveToPacket, after the terminal's prepare: the
  // marked rows of the browser, each through its kind's copy action, into
  // that kind's sheet (append or replace asked when it has rows).
  Q_INVOKABLE void SaveToPacketExecute(QObject* sender, IKelContext* context);
  // AcceptPacket: the kind's accept dialog (TdlgBaseAcceptPacket) over the
  // browser's marked rows, shown modally and freed when it closes.
  Q_INVOKABLE void AcceptPacketExecute(QObject* sender, IKelContext* context);

protected:
  TfmBaseMain& Window() const { return *fWindow; }

private:
  TfmBaseMain* fWindow;
};
