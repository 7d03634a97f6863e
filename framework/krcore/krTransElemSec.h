#pragma once

// The board-and-security frame: a board lookup and a security lookup over the
// session's BOARDS and SECURITIES, limited by the boards' order methods and
// by parameter filters, in one of three selection modes.

#include "krBaseTransElem.h"
#include "qwLookup.h"
#include "qwParams.h"

#include <functional>

class QLabel;
class TDovrManager;

// How board and security are chosen.
enum TSecBoardSelectionMode : int
{
  sbmBoardFirst = 0,    // the board, then one of its securities
  sbmFixedBoard = 1,    // the board is the opening one (or the default) and cannot be changed
  sbmSecurityFirst = 2  // the security, then one of the boards it trades on
};

class TfrmTransElemSec : public TfrmBaseTransElem
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmTransElemSec(QObject* owner = nullptr);

  TKelLookupCombo* lcBoard() const { return fBoardCombo; }
  TKelLookupCombo* lcSec() const { return fSecCombo; }

  // A board is offered when its ORDERMETHODS share a bit with one of the
  // masks (every board while there is none) and it passes BoardFilter.
  void AddOrderMethodMask(qint64 mask) { fMasks << mask; }
  const QList<qint64>& OrderMethodMasks() const { return fMasks; }
  // Conditions on BOARDS and on SECURITIES rows (names are columns).
  TKelParams& BoardFilter() { return fBoardFilter; }
  TKelParams& SecurityFilter() { return fSecFilter; }
  QString DefaultBoard() const { return fDefaultBoard; }
  void SetDefaultBoard(const QString& b) { fDefaultBoard = b; }
  TSecBoardSelectionMode SelectionMode() const { return fMode; }
  void SetSelectionMode(TSecBoardSelectionMode m);

  QString Board() const;
  QString SecCode() const;
  TKelRecord BoardRecord() const { return fBoardCombo->CurrentRecord(); }
  // The SECURITIES row of the chosen board and code.
  TKelRecord SecurityRecord() const;
  qint64 OrderMethods() const;

  // Chooses a board for the chosen security: the chosen board when the code
  // trades there, else the only accepted board that has it.
  void TryAssignBoard();
  // The same for an instrument told by trades(board): the chosen board when it trades there, else the only
  // offered board that does (none when there are several).
  void TryAssignBoard(const std::function<bool(const QString& board)>& trades);
  // Tells the dialog (and through it every frame) the board and security.
  void Announce();

  // A further condition on the securities offered, whatever the frame's class (none: every row the filters pass).
  void SetSecurityAccept(std::function<bool(const TKelRecord&)> accept) { fAccept = std::move(accept); }

  virtual bool BoardAccepted(const TKelRecord& board) const;
  // A board the board list offers: an accepted one by default (a further restriction of the list alone, which
  // leaves the securities offered as they are).
  virtual bool BoardOffered(const TKelRecord& board) const { return BoardAccepted(board); }
  virtual bool SecurityAccepted(const TKelRecord& security) const;
  bool SecurityFilterMatches(const TKelRecord& security) const;

  void InitializeControls() override;
  void FinalizeControls() override;
  void DisplayParams(const TKelParams& params) override;
  void GatherParams(TKelParams& params) override;
  bool InputAccepted() const override;
  // A security asked for (by the user or the opening parameters) that the chosen board does not trade.
  QString Refusal() const override;
  void UpdateEnabledState() override;

private:
  void BoardPicked();
  void SecurityPicked();
  void PickSingle(TKelLookupCombo* combo);
  bool BoardIdAccepted(const QString& board) const;

  TKelLookupCombo* fBoardCombo;
  TKelLookupCombo* fSecCombo;
  QLabel* fBoardLabel;
  QLabel* fSecLabel;
  QList<qint64> fMasks;
  TKelParams fBoardFilter;
  TKelParams fSecFilter;
  QString fDefaultBoard;
  TSecBoardSelectionMode fMode = sbmBoardFirst;
  TKelTable* fBoards = nullptr;
  TKelTable* fSecs = nullptr;
  // Their columns the security filter reads for every row (-1: by name).
  int fSecBoardCol = -1, fSecCodeCol = -1, fBoardIdCol = -1;
  bool fPicking = false;
  QString fWantedCode;  // the security last asked for
  std::function<bool(const TKelRecord&)> fAccept;
};

// One board of BOARDS, gathered as BOARDID; a board must be chosen.
class TfrmTransElemBoard : public TfrmTransElemLookup
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmTransElemBoard(QObject* owner = nullptr);
  QString Board() const;
  void InitializeControls() override;
};
