// The error box's dialog for the programs that show errors to a user (the plug-in and the
// command-line importer): installed in the runtime when the program or library is loaded, it
// loads the dialog module (errordialog.cpp) beside that program or library at the first box
// only. Without the module, or when it cannot be loaded, the box's text goes to standard error
// as it does without a display.
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "runtime/dialog/errordialog.h"
#include "runtime/memory.h"

namespace {

using ShowProc = bool (*)(const char* text);

// The folder of the object this code is linked into, found when it is loaded (a plug-in loaded
// by a relative path could no longer be found once the working folder changed). Empty when it
// cannot be told.
char s_folder[PATH_MAX] = {};

void FindFolder() {
  Dl_info info{};
  link_map* map = nullptr;
  if (dladdr1(reinterpret_cast<void*>(&FindFolder), &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0)
    return;
  char path[PATH_MAX];
  if (map != nullptr && map->l_name != nullptr && map->l_name[0] != 0) {
    if (realpath(map->l_name, path) == nullptr) return;
  } else {
    // The program itself: its link map carries no name.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return;
    path[n] = 0;
  }
  char* slash = std::strrchr(path, '/');
  if (slash == nullptr) return;
  *slash = 0;
  std::memcpy(s_folder, path, std::strlen(path) + 1);
}

ShowProc LoadDialog() {
  if (s_folder[0] == 0) return nullptr;
  char path[PATH_MAX + sizeof U3D_ERROR_DIALOG_MODULE + 1];
  std::strcpy(path, s_folder);
  std::strcat(path, "/" U3D_ERROR_DIALOG_MODULE);
  // The toolkit keeps what it set up for the process: the module is never unloaded.
  void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (module == nullptr) {
    dlerror();
    return nullptr;
  }
  return reinterpret_cast<ShowProc>(dlsym(module, U3D_ERROR_DIALOG_ENTRY));
}

bool ShowDialog(const char* text) {
  static const ShowProc show = LoadDialog();
  return show != nullptr && show(text);
}

[[maybe_unused]] const bool s_installed = (FindFolder(), zqSetErrorDialog(ShowDialog), true);

}  // namespace
