#pragma once

// The grid menu and double-click of a browse window: its action's context
// group, with the row's actions where a row has focus, then "Properties...";
// a double-click runs the group's default action on the window.

class QMenu;
class TfrBaseBrowse;

void FillBrowseContextMenu(TfrBaseBrowse* browse, QMenu* menu);
// False when the group has no default action or it did not run.
bool RunBrowseDefaultAction(TfrBaseBrowse* browse);
