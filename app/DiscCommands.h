#pragma once

#include "library/ui/MainViewHost.h"

class CMainFrame;
class CWriteList;
class QtUiServices;

// The frame's disc-writing and duplication commands and the write-disc dialog it keeps.
namespace disccommands {

// What the main view may do with the write list: add the Play List's songs to it once the
// write-disc dialog holds one.
WriteListAccess WriteListForView();
// Once the frame is up: builds the write-disc dialog when a writing drive is chosen, counts the
// saved write list, and binds Write Disc. The dialog goes with the frame.
void OnFrameCreated(CMainFrame* frame);
// The program's write-disc and duplicate-disc dialogs, run by the menu commands.
void RegisterDialogs(QtUiServices& services);
// The frame closes: the write-disc dialog goes (it may offer to save its list).
void OnFrameClosing();
// The write list of the frame's write-disc dialog; null while there is none (no writing drive).
CWriteList* WriteList();

}  // namespace disccommands
