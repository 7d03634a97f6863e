#pragma once

// Boards on which an order, a negotiated deal or a swap is improper, the
// BOARDID filter parameters that keep such boards out of the entry dialogs'
// security lookups, the texts shared by the main window and the entry
// dialogs, and the counterparty both give a deal.

#include "qwParams.h"

#include <QString>
#include <QStringList>

class IKelContext;
class TKelRecord;

// Two selectors: by kind of deal (abNo an order, abYes a negotiated deal)
// and by instrument (abNo outright, abYes swap); abAny selects no list.
enum TAnyBoolean
{
  abNo,
  abYes,
  abAny
};

bool IsImproperBoard(const QString& board, TAnyBoolean negdeal, TAnyBoolean swap);
bool IsImproperBoard(const TKelParams* params, TAnyBoolean negdeal, TAnyBoolean swap);
bool IsImproperBoard(const TKelRecord& row, TAnyBoolean negdeal, TAnyBoolean swap);
bool IsImproperBoard(IKelContext* display, TAnyBoolean negdeal, TAnyBoolean swap);

// The "BOARDID" parameter of the list (added when absent) with the relation
// set; values already there stay.
TKelParam& AppendBoardFilterParam(TKelParams& params, TKelRelation relation);
// Appends the board as an alternative value unless empty or already there.
void AppendBoardFilterValue(TKelParam& param, const QString& board);
// Keeps the improper boards of both selectors out (relation prNE).
TKelParam& FilterOutImproperBoards(TKelParams& params, TAnyBoolean negdeal, TAnyBoolean swap);
// The boards with the given relation (prEqual keeps only them).
TKelParam& FilterOutBoards(TKelParams& params, TKelRelation relation, const QStringList& boards);

// The counterparty parameter name of a deal: empty becomes "to all"; a set one (the central counterparty, or any
// when force) becomes "to all" on a board that shows deals to every firm ($40000) and is not OTC.
void EnsureCounterPartyFirm(TKelParams& params, const QString& name, bool force);

namespace cuConsts {
// Registers the shared texts.
void Initialization();
void Finalization();
}  // namespace cuConsts
