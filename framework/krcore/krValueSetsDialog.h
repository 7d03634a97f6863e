#pragma once

// "Data Sets": per board the default trading account, client code and
// broker reference of the user's entries, and the securities of the
// securities set. Only the sets the session has are offered.

#include "krValueSets.h"

#include <QDialog>

class QComboBox;
class QLineEdit;
class QListWidget;
class QTableWidget;
class TfmBaseMain;

class TdlgValueSets : public QDialog
{
  Q_OBJECT
public:
  explicit TdlgValueSets(TfmBaseMain* main);

  enum TColumn
  {
    colBoard,
    colAccount,
    colClientCode,
    colBrokerRef
  };
  QTableWidget* Grid() const { return fGrid; }
  QListWidget* Securities() const { return fSecs; }
  // The row of a board ("" every board); -1 when not offered.
  int RowOfBoard(const QString& board) const;
  // The text of one cell of the grid (the combo's text or the edit's).
  QString CellText(int row, TColumn column) const;
  void SetCellText(int row, TColumn column, const QString& text);
  // The choices as the dialog now shows them.
  TValueSetChoices Choices() const;

private:
  QWidget* Editor(int row, TColumn column) const;
  TfmBaseMain* fMain;
  TValueSetChoices fStart;
  QStringList fBoards;
  QTableWidget* fGrid = nullptr;
  QListWidget* fSecs = nullptr;
};
