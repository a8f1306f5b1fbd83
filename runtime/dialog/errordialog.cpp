// The error box's dialog: a modal GTK+ 2 message box with one OK button. Only the programs
// that show errors to a user link it (the plug-in and the command-line importer); linked, it
// installs itself in the runtime when the program or library is loaded, so that nothing else
// has to know of the toolkit.
#include <glib.h>
#include <gtk/gtk.h>

#include <cstdlib>

#include "runtime/memory.h"

namespace {

bool DisplayAvailable() {
  static int available = -1;
  if (available < 0) {
    const char* display = getenv("DISPLAY");
    available = (display && *display && gtk_init_check(nullptr, nullptr)) ? 1 : 0;
  }
  return available == 1;
}

bool ShowDialog(const char* text) {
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

[[maybe_unused]] const bool s_installed = (zqSetErrorDialog(ShowDialog), true);

}  // namespace
