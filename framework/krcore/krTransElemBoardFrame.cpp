/*
 * Specializes the lookup frame for the BOARDS table, keyed and gathered by kBoardId.
 */
#include "krTransElemBoardFrame.h"

#include "krTableLoads.h"
#include "krTransElemHelpers_p.h"
#include "qwLookup.h"

using krTransElemHelpers::kBoardId;

TfrmTransElemBoard::TfrmTransElemBoard(QObject* owner) : TfrmTransElemLookup(owner)
{
  setObjectName(QStringLiteral("frmBoard"));
  SetParamName(kBoardId);
  SetCaption(QStringLiteral("Board:"));
  SetSource(QStringLiteral("BOARDS"), kBoardId, QStringLiteral("BOARDID;BOARDNAME"));
  SetRequired(true);
}

// Empty unless the list has a current row, so a key without a row is not reported as a board.
QString TfrmTransElemBoard::Board() const { return List()->HasCurrent() ? VarToStr(List()->KeyValue()) : QString(); }

void TfrmTransElemBoard::InitializeControls()
{
  // The table is requested before the inherited initialization runs.
  EnsureLoaded(Dialog() ? Dialog()->DovrManager() : nullptr, {QStringLiteral("BOARDS")});
  TfrmTransElemLookup::InitializeControls();
}
