#pragma once

// The main window's start-up registers the framework's two limit shells by name; it finds them here until it
// includes their framework headers itself.

#include "krSetFirmLimitInternalDialog.h"
#include "krSetUserLimitDialog.h"
