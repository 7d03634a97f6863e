#pragma once

// A menu whose items are all hidden (before a login nearly every item is)
// would open as a window of no size, and on X11 without a window manager such
// a window is never mapped again, even once the menu has items. So a menu's
// entry is enabled only while the menu has a visible item, and a submenu's
// entry is hidden meanwhile (an arrow that opens nothing).

class QWidget;

// Guards every menu under root, now and as their items change.
void GuardEmptyMenus(QWidget* root);
