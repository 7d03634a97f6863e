#pragma once

// The strip under a taker's or maker's frame: follows one auction's row of AUCTIONS, counts its time down every
// 200 ms on the service's clock, keeps its best bid and offer, and calls its owner back after every change.

#include "qwData.h"
#include "qwFixed.h"

#include <QBasicTimer>
#include <QFrame>

#include <functional>
#include <memory>

class QLabel;
class QProgressBar;

// The bar's position for an auction of maximum seconds with leftMs to go: full as the time runs out; a part of a
// second above half counts as a whole one.
int RfsProgressPosition(int maximum, qint64 leftMs);

class TfrRfsSession : public QFrame
{
  Q_OBJECT
public:
  using TUpdateAuctionInfoEvent = std::function<void(TfrRfsSession* sender, const TKelRecord& row)>;

  explicit TfrRfsSession(QWidget* parent = nullptr);
  ~TfrRfsSession() override;

  void InitializeControls();
  void UpdateControls(bool visible) { setVisible(visible); }
  // The followed auction's row; invalid when there is none (yet).
  TKelRecord CurrentAuctionRow() const;
  // Writes a local status into the row (the service's own update follows); Changing() until the row's change
  // has been handled.
  void SetActionStatus(QChar status);

  qint64 AuctionID() const { return fAuctionID; }
  void SetAuctionID(qint64 id);
  int Duration() const { return fDuration; }
  void SetDuration(int seconds);
  bool HasBid() const { return fHasBid; }
  bool HasOffer() const { return fHasOffer; }
  TFixed BestBid() const { return fBestBid; }
  TFixed BestOffer() const { return fBestOffer; }
  bool Changing() const { return fChanging; }
  TUpdateAuctionInfoEvent OnUpdateAuctionInfo;

  QLabel* TimeLeftLabel() const { return fTimeLeft; }
  QProgressBar* ProgressBar() const { return fProgress; }
  // Once now: what the timer does every 200 ms.
  void Tick();

protected:
  void timerEvent(QTimerEvent* event) override;

private:
  void CreateAuctionView();
  void UpdateAuctionInfo(const TKelRecord& row);
  void ShowProgress(const TKelRecord& row);
  void SetHasBid(bool flag);
  void SetHasOffer(bool flag);

  qint64 fAuctionID = 0;
  std::unique_ptr<TKelView> fView;
  TKelViewHandler fAuctionLink;
  int fDuration = 0;
  bool fHasBid = false, fHasOffer = false;
  TFixed fBestOffer, fBestBid;
  bool fChanging = false;
  bool fQueued = false;
  QBasicTimer fTimer;
  QLabel* fTimeLeft;
  QProgressBar* fProgress;
};
