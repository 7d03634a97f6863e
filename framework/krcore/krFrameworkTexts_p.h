#pragma once

// The framework's own translatable texts. Each unit registers its keys in
// its function here; Initialization() calls them all once, when the registry
// is first used (TConsts::Instance), so no text depends on the order of
// static start-up and every window, dialog and test sees them.
namespace krFrameworkTexts {

void Initialization();

void BaseAcceptPacket();
void BaseMainForm();
void BaseTransElem();
void BaseTransaction();
void LoginDialog();
void MainFormSignals();
void MultipleExecute();
void NumberEdit();
void OrderPacketFrame();
void PasswordChangeDialog();
void Renderers();
void SetupDialog();
void TransElemLifeTime();
void TransElemPositionSWAP();
void TransElemPricePML();
void TransElemQtyA();
void TransElemSec();
void TransElemSettleInfo();
void TransValidator();
void Views();

}  // namespace krFrameworkTexts
