// The error box's dialog: a modal GTK+ 2 message box with one OK button. It is a module of its
// own (u3d_errordialog.so), loaded by the programs that show errors to a user only when they
// first show one (see loader.cpp), so that an import that raises no error box never maps the
// toolkit and the many libraries it brings.
#include <glib.h>
#include <gtk/gtk.h>

#include <cstdlib>

#include "runtime/dialog/errordialog.h"

namespace {

bool DisplayAvailable() {
  static int available = -1;
  if (available < 0) {
    const char* display = getenv("DISPLAY");
    available = (display && *display && gtk_init_check(nullptr, nullptr)) ? 1 : 0;
  }
  return available == 1;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) bool u3dShowErrorDialog(const char* text) {
  if (!DisplayAvailable()) return false;
  gchar* utf8 = g_locale_to_utf8(text, -1, nullptr, nullptr, nullptr);
  if (!utf8) utf8 = g_utf8_make_valid(text, -1);
  // The text is passed as an argument, never used as a format.
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", utf8);
  g_free(utf8);
  gtk_window_set_title(GTK_WINDOW(dialog), "Scenovar code error");
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  return true;
}
