#pragma once

class QDialog;

// A dialog with a fixed frame: once it is first shown at the size its contents and its own
// choice give it, that size is its only one, so the window manager offers no resizing, no
// maximising and no resize handle along the bottom edge.
void FixSizeWhenShown(QDialog* dialog);
