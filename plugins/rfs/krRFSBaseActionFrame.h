#pragma once

// The common base of the taker's and the maker's frames: the life cycle through which a host shows one (layout
// parameters first, then an action's context), the parameters last used (kept in the profile under the frame's
// class name), the count of transactions in flight with a busy cursor over the frame, the window that hosts it,
// and a default trading account.

#include "qwParams.h"

#include <QFrame>

#include <functional>
#include <memory>

class TKelLookupCombo;
class TVexalJob;
class TKelView;

class TfrRfsBaseAction : public QFrame
{
  Q_OBJECT
  Q_PROPERTY(QString ConnectionDrop READ ConnectionDrop WRITE SetConnectionDrop)
  Q_PROPERTY(QString BuyDeal READ BuyDeal WRITE SetBuyDeal)
  Q_PROPERTY(QString SellDeal READ SellDeal WRITE SetSellDeal)
public:
  // Kinds of a busy period's first transaction.
  enum
  {
    ktIdle = 0,
    ktStart = 1,  // a request or a quote
    ktStop = 2,   // a cancel or a withdrawal
    ktTake = 3
  };

  explicit TfrRfsBaseAction(QWidget* parent = nullptr);
  ~TfrRfsBaseAction() override;

  void InitializeLayout(const TKelParams& params) { DoInitializeLayout(params); }
  // Shows the context (held, not copied: the host keeps it); the first display applies its parameters.
  void Display(TKelParams* contextParams);
  void SaveParams(TKelParams& params) { DoSaveParams(params); }
  // The host lost the connection: the controls show it.
  void Disconnect() { DoUpdateControls(); }

  // The hosting child window's frame or dialog; raises when there is none.
  QWidget* Container() const;
  // The window replies are shown over; raises when there is none.
  QWidget* ContainerForm() const;
  // A transaction is counted before it is sent and uncounted on its reply, success or failure.
  void BeginTransaction(int kind);
  void EndTransaction();
  int TransCount() const { return fTransCount; }
  int Transaction() const { return fTransaction; }
  int DisplayCount() const { return fDisplayCount; }
  // The first own trading account of the main market (the settlement account's, when the main window filters by
  // one; else of type 'M') that the service knows too; null when none.
  QVariant GetDefaultAccount() const;
  void SaveLastParams(const TKelParams& params);
  // Lists in the combo the service's accounts of the own firm that the main market knows too (the staff: every
  // own account; ownFirm false, the maker's list: every account the main market knows with its firm) and loads
  // both TRDACC tables; loaded runs once both are in, when both loads succeeded.
  void InitializeAccounts(TKelLookupCombo* combo, std::function<void()> loaded, bool ownFirm = true);
  // The client code box: a list of the main market's client codes in which a code may be typed as well.
  static void SetUpClientCode(TKelLookupCombo* combo);
  // Unless the user is the service's staff, lists in the combo the main market's CLIENTCODES (ownFirm: of the own
  // firm only) and loads them; loaded runs once they are in, when the load succeeded.
  void InitializeClientCodes(TKelLookupCombo* combo, bool ownFirm, std::function<void()> loaded);
  // Chooses the account: the given one, else the default, else (when there are rows) the first listed.
  void ChooseAccount(TKelLookupCombo* combo, const QVariant& account);
  // Sends through the RFS connection, counted first; done runs only while the frame lives (it uncounts).
  void SendCounted(const QString& name, const TKelParams& params, int kind, std::function<void(TVexalJob*)> done);
  // A refused transaction's reply, over the hosting form.
  void ShowFailure(TVexalJob* job);
  const TKelParams& SavedParams() const { return fSavedParams; }

  QString ConnectionDrop() const { return fConnectionDrop; }
  void SetConnectionDrop(const QString& s) { fConnectionDrop = s; }
  QString BuyDeal() const { return fBuyDeal; }
  void SetBuyDeal(const QString& s) { fBuyDeal = s; }
  QString SellDeal() const { return fSellDeal; }
  void SetSellDeal(const QString& s) { fSellDeal = s; }

protected:
  virtual void DoInitializeLayout(const TKelParams&) {}
  virtual void DoInitializeColors() {}
  virtual void DoInitializeControls() {}
  virtual void DoUpdateControls() {}
  virtual void DoSaveParams(TKelParams&) {}
  // The key of the profile's parameter set: the class name.
  virtual QString StorageName() const;
  // Texts, then the language resource's section of the frame.
  void Loaded();
  void showEvent(QShowEvent* event) override;

  TKelParams* fContextParams = nullptr;
  TKelParams fSavedParams;
  QRect fOriginalBounds;
  std::unique_ptr<TKelView> fAccountsView;
  std::unique_ptr<TKelView> fClientCodesView;
  TKelViewLink fAccountsWatch;

private:
  int fTransCount = 0;
  int fTransaction = ktIdle;
  int fDisplayCount = 0;
  int fShowCount = 0;
  QString fConnectionDrop, fBuyDeal, fSellDeal;
};
