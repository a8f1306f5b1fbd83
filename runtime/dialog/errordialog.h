// The error dialog module's one entry, and where its loader finds it.
#pragma once

// The module's file name; it lies beside the program or library that shows the box.
#define U3D_ERROR_DIALOG_MODULE "u3d_errordialog.so"
#define U3D_ERROR_DIALOG_ENTRY "u3dShowErrorDialog"

// Shows a box's text (multibyte, at most 255 bytes) in a modal dialog; false when it cannot be
// shown (no display, or the toolkit cannot start).
extern "C" bool u3dShowErrorDialog(const char* text);
