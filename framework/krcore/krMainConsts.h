#pragma once

// Numbers of the main-window base, the transaction dialogs, the input frames
// and the validation manager. Code uses the names; the values are what the
// terminal's overrides and dialogs test by number.

#include <cstdint>

// ---- Dialog modes of the transaction dialogs (TDialogMode).
constexpr int dmNew = 0;     // new entry
constexpr int dmEdit = 1;    // re-entry of something withdrawn for editing
constexpr int dmAccept = 2;  // accept (or view) a counterparty's entry
constexpr int dmView = 3;    // view only; frames that offer input in modes 0-2 also offer it here
constexpr int dmPacket = 4;  // entry into an order packet: nothing is sent, the parameters are kept

// ---- Value modes of input frames (one byte every frame carries).
constexpr uint8_t vmDisabled = 0;  // the frame's value is not entered (the frame is disabled)
constexpr uint8_t vmSigned = 1;    // values may be negative
constexpr uint8_t vmNormal = 2;    // ordinary positive values

// ---- Validation.
constexpr int kValidationAccepted = 6;  // a validator's (and the manager's) answer that lets a transaction go (mrYes)
constexpr unsigned vmdDialog = 0x01;    // validator mode bit: the transaction comes from a dialog
constexpr unsigned vmdNoUI = 0x02;      // validator mode bit: sent without a dialog (one-click, packets, imports)
constexpr unsigned vmdAll = 0x03;       // both

// Value-calculation rules of the order validator.
enum TValueCalcRule : int
{
  vcrPriceByAmount = 0,  // VALUE = PRICE x QUANTITY x lot size; AMOUNT = QUANTITY x lot size
  vcrPriceByQty = 1      // VALUE = PRICE x QUANTITY (the lot size is already in the quantity)
};

// ---- Option word of the main-window base (16 bits; a terminal writes it
// once at form creation). Only the bits the framework itself reads are named.
constexpr uint16_t moDefaultSheet = 0x0100;  // the default-layout-sheet flag (read by the terminal at session open)

// ---- Pacing (milliseconds).
constexpr int kDialogSendTimeoutMs = 10000;  // deadline of a transaction sent from a dialog's OK
