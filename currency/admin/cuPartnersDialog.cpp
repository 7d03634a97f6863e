#include "cuPartnersDialog.h"

TdlgPartners::TdlgPartners(QObject* owner) : QDialog(qobject_cast<QWidget*>(owner)) {}
