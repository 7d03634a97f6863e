#pragma once

// The frame of one packet sheet: a grid over the kind's "SYS_PKT_" table
// with the entry status (SYS_ENTRYSTATUS, 'Y' once sent) and the reply
// (SYS_REPLY) of each row, and the sheet's work: add and edit a row through
// the kind's dialog in packet mode, delete, load from a file, save to a
// file, send all or the selected rows (one job each), the collateral of the
// current row. A terminal's frame class overrides the virtual steps.

#include "krBaseMainForm.h"
#include "krDovrImporter.h"
#include "krOrderPacket.h"
#include "qwData.h"
#include "qwParams.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <memory>

class QToolButton;
class TKelGrid;
class TKelView;
class TDovrManager;

class TfrmBaseOrderPacket : public QWidget, public IKelTextImporter
{
  Q_OBJECT
public:
  static const QString kEntryStatus;  // "SYS_ENTRYSTATUS"
  static const QString kReply;        // "SYS_REPLY"

  Q_INVOKABLE explicit TfrmBaseOrderPacket(QObject* owner = nullptr);
  ~TfrmBaseOrderPacket() override;

  // Binds the frame to its kind: SetupGrid over the kind's table, then
  // SetupColumns with the kind's column list.
  void Setup(TfmBaseMain* main, const TOrderPacket& packet);

  const TOrderPacket& Packet() const { return fPacket; }
  TfmBaseMain* Main() const { return fMain; }
  TDovrManager* Manager() const;
  TKelTable* Table() const { return fTable; }
  TKelView* View() const { return fView; }
  TKelGrid* Grid() const { return fGrid; }
  // Columns a row must fill before it is sent; columns that may stay empty
  // (these win over the first list).
  QStringList& RequiredColumns() { return fRequired; }
  QStringList& OptionalColumns() { return fOptional; }
  // The required columns a row leaves empty (those of the second list excepted).
  QStringList MissingColumns(const TKelRecord& row) const;

  // ---- Steps a terminal's frame overrides.
  virtual void SetupGrid(TKelTable* table);
  // List 1: the transaction's required fields among the packet's columns;
  // list 2 starts empty.
  virtual void SetupColumns(const QString& fields);
  // The transaction's parameters of a row (the non-null stored values of the
  // transaction's fields).
  virtual void GetParams(TKelParams& params, const TKelRecord& row);
  // The parameters a new row's dialog opens with.
  virtual void InitParams(TKelParams& params);
  // May the rows in scope (all, or the selected ones) be sent? The frame's
  // own rule: at least one of them is not sent yet.
  virtual bool CanExecute(bool selectedOnly);
  // IKelTextImporter: before the rows of a file (its columns) and for each
  // row (raising stops the load).
  void BeforeLoading(const QStringList& columns) override {}
  void RecordLoaded(const TKelRecord& row) override {}

  // ---- The sheet's work (also its buttons).
  // Runs the entry dialog in packet mode; the accepted row is added. True when added.
  bool AddRow();
  bool EditRow();
  void DeleteRows();
  // Loads the file (appended; a failure keeps the rows there were).
  bool LoadFile(const QString& fileName);
  bool SaveFile(const QString& fileName) const;
  // Sends every unsent row in scope, in the grid's order, one job each;
  // answers the number sent. A sent row becomes 'Y' with the reply; a
  // refused or locally incomplete one keeps its state with the refusal.
  int Send(bool selectedOnly);
  void Collateral();
  // Appends a row of the parameters (the table's columns among them).
  TKelRecord AppendRow(const TKelParams& params);
  QList<TKelRowHandle> SelectedRows() const;
  QList<TKelRowHandle> ScopeRows(bool selectedOnly) const;
  // Enables the buttons as the rows and the session allow.
  void UpdateButtons();

private:
  void WriteRow(TKelRecord& row, const TKelParams& params);
  bool RunEntry(TKelParams& params);

  QPointer<TfmBaseMain> fMain;
  TOrderPacket fPacket;
  QPointer<TKelTable> fTable;
  TKelView* fView = nullptr;
  TKelGrid* fGrid = nullptr;
  QStringList fRequired;
  QStringList fOptional;
  QToolButton *fAdd = nullptr, *fEdit = nullptr, *fDelete = nullptr, *fLoad = nullptr, *fSave = nullptr,
              *fSendAll = nullptr, *fSendSelected = nullptr, *fCollateral = nullptr;
};

// The packet window: one sheet per kind the main window offers.
class TfrOrderPacketWindow : public QWidget
{
  Q_OBJECT
public:
  TfrOrderPacketWindow(TfmBaseMain* main, const TOrderPacketManager& packets);
  int SheetCount() const;
  TfrmBaseOrderPacket* Sheet(int index) const;
  TfrmBaseOrderPacket* SheetOf(const QString& transaction) const;
  int CurrentSheet() const;
  void SetCurrentSheet(int index);

private:
  class QTabWidget* fTabs;
};

// Asks whether rows saved into a packet that has rows join them (Yes) or
// replace them (No); Cancel saves nothing.
class TdlgStoreOrdersToPacket
{
public:
  static int Ask(QWidget* parent, const QString& packetCaption);
};

namespace krOrderPacketFrame {
void Initialization();
}
