#include "cuReports.h"

namespace cuReports {
void Initialization() { mdlReportsClass = &TmdlReportsCur::staticMetaObject; }
void Finalization() { mdlReportsClass = &TmdlReports::staticMetaObject; }
}  // namespace cuReports
