/*
 * Drives a file-type plug-in from registration to a finished import result. LoadPlugin and
 * UsePlugin both go through Register, which sets m_entry and m_import; Import then hands the
 * plug-in a stream, a new scene and a context, and gathers its answer and option values.
 * ImportFile finds the bytes, mapped or read, and passes them to Import. The single HostApi is
 * pointed at the host's own log for registration and at the result's log while an import runs, so
 * imports on one Host must not overlap.
 */
#include "host/host.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "host/json.h"
#include "runtime/memstream.h"

namespace scenovar {

namespace {

// The caller's bytes as the import's stream, read where they lie: the plug-in may read them
// through the stream's memory base, and nothing can write to them.
class ReadOnlyStream final : public ZQ_MEMSTREAM {
 public:
  // The base class takes a writable pointer, hence the cast; the overrides below answer 0 and
  // leave the bytes alone. An empty input is passed as a null base, whatever pointer the caller
  // gave.
  ReadOnlyStream(const uint8_t* bytes, uint64_t size)
      : ZQ_MEMSTREAM(const_cast<uint8_t*>(size != 0 ? bytes : nullptr), static_cast<int64_t>(size)) {}
  int Write(const void*, int) override { return 0; }
  int Truncate() override { return 0; }

 private:
  // Private, so the stream cannot live on the stack or be deleted through this type: Import makes
  // it with new and gives it up with Release.
  ~ReadOnlyStream() override = default;
};

// A file mapped for reading, unmapped when it goes.
class MappedFile {
 public:
  MappedFile() = default;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile() {
    if (m_data != nullptr) munmap(m_data, m_size);
  }
  // Maps the whole of a regular file; false (errno set) when it cannot be mapped.
  bool Map(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return false;
    // An empty regular file is turned away here too, since mmap refuses a length of zero;
    // ImportFile then reads it as a stream and imports zero bytes.
    if (!S_ISREG(st.st_mode) || st.st_size <= 0) {
      errno = EINVAL;
      return false;
    }
    void* p = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    // MAP_FAILED is not null, so it is tested before m_data is set; otherwise the destructor would
    // try to unmap it.
    if (p == MAP_FAILED) return false;
    m_data = p;
    m_size = static_cast<size_t>(st.st_size);
    return true;
  }
  const uint8_t* Data() const { return static_cast<const uint8_t*>(m_data); }
  size_t Size() const { return m_size; }

 private:
  void* m_data = nullptr;
  size_t m_size = 0;
};

// Leaves opened false, so Json writes the short form with a null result, yet still makes a log, so
// r.log can be read on this path as well.
ImportResult Unreadable(const std::string& path, const std::string& why) {
  ImportResult r;
  r.file = path;
  r.log = std::make_unique<HostLog>();
  r.error = why;
  return r;
}

}  // namespace

std::string ExecutableDir() {
  char buf[4096];
  // readlink writes no terminating zero; one byte of the buffer is kept back for it.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  buf[n] = 0;
  std::string path(buf);
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // "/usr/bin/app" gives "/usr/bin", while "/app" gives "/" and not an empty string.
  return slash == 0 ? "/" : path.substr(0, slash);
}

// m_log is declared before m_api, so it is built first and destroyed last, and the pointer given
// to m_api stays good for as long as m_api exists.
Host::Host() : m_api(&m_log) { InitProcess(); }

// The plug-in stays loaded until the process ends, as in the application: objects it made
// may outlive the host object, and reports about them keep its symbols.
Host::~Host() = default;

bool Host::LoadPlugin(const std::string& path, std::string* error) {
  if (m_library != nullptr) {
    *error = "a plug-in is loaded already";
    return false;
  }
  // RTLD_NOW resolves the functions at once, so a missing symbol fails here with a reason and not
  // in the middle of an import; RTLD_LOCAL keeps the plug-in's symbols from serving libraries
  // loaded later.
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    // dlerror may return null, which must not be appended to a string.
    const char* e = dlerror();
    *error = "cannot load the plug-in " + path + ": " + (e != nullptr ? e : "unknown error");
    return false;
  }
  auto entry = reinterpret_cast<zq_DLLPROC>(dlsym(lib, "ZQDLLFunc"));
  auto import = reinterpret_cast<zq_IMPORTPROC>(dlsym(lib, "U3DImportProc"));
  if (entry == nullptr || import == nullptr) {
    *error = "the library " + path + " is not a file-type plug-in (no ZQDLLFunc or U3DImportProc)";
    dlclose(lib);
    return false;
  }
  size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  if (!Register(entry, lib, folder, "the plug-in " + path, error)) {
    dlclose(lib);
    return false;
  }
  m_library = lib;
  // The registered record names the import callback; it is the exported one.
  if (m_import != import) m_log.Note("the registered import callback is not U3DImportProc");
  // A registered callback wins over the exported one; the export is used only when the record left
  // its callback null.
  if (m_import == nullptr) m_import = import;
  return true;
}

bool Host::UsePlugin(zq_DLLPROC entry, std::string* error) {
  if (m_entry != nullptr) {
    *error = "a plug-in is registered already";
    return false;
  }
  if (!Register(entry, nullptr, ExecutableDir(), "the linked plug-in", error)) return false;
  if (m_import == nullptr) {
    *error = "the linked plug-in registered no import callback";
    // Register has set m_entry by now; clearing it makes Loaded false and FileType null again, and
    // lets UsePlugin be called once more.
    m_entry = nullptr;
    return false;
  }
  return true;
}

// Success is judged by the file type list growing, not by the plug-in's answer: an answer other
// than 5 is just noted. The fields are set after that check, so a failed call leaves m_entry and
// m_import as they were.
bool Host::Register(zq_DLLPROC entry, void* module, const std::string& folder, const std::string& what,
                    std::string* error) {
  m_api.SetLog(&m_log);
  m_api.SetPluginsFolder(folder);
  size_t before = m_api.Registered().fileTypes.size();
  // The static_cast comes first so that the integer holds the address of the zq_API base, which
  // need not be the address of the HostApi itself.
  intptr_t answer = entry(ZQ_PM_REGISTER, reinterpret_cast<intptr_t>(static_cast<zq_API*>(&m_api)),
                          reinterpret_cast<intptr_t>(module));
  if (m_api.Registered().fileTypes.size() == before) {
    *error = what + " registered no file type";
    return false;
  }
  if (answer != 5) m_log.Note("registration answered %ld", static_cast<long>(answer));
  m_entry = entry;
  // When one call registers several file types, the last is the one used, here and in FileType.
  m_import = m_api.Registered().fileTypes.back().importProc;
  return true;
}

const zq_FILETYPEINFO* Host::FileType() const {
  if (m_entry == nullptr || m_api.Registered().fileTypes.empty()) return nullptr;
  return &m_api.Registered().fileTypes.back();
}

intptr_t Host::Entry(unsigned message, intptr_t pointer, intptr_t value) {
  return m_entry != nullptr ? m_entry(message, pointer, value) : 0;
}

void Host::SetOption(const std::string& name, int value) {
  const zq_FILETYPEINFO* ft = FileType();
  // Options set before a plug-in is loaded stay under IID_FT_QOVAR; loading one with another file
  // type does not move them.
  m_options.Set(ft != nullptr ? ft->fileType : IID_FT_QOVAR, name, value);
}

ImportResult Host::Import(const std::vector<uint8_t>& bytes, const std::string& name) {
  return Import(bytes.data(), bytes.size(), name);
}

ImportResult Host::Import(const uint8_t* bytes, uint64_t size, const std::string& name) {
  ImportResult r;
  r.file = name;
  // Set before the plug-in check: the bytes were available, so Json writes its full form, with a
  // null scene if there is no plug-in.
  r.opened = true;
  r.log = std::make_unique<HostLog>();
  if (m_import == nullptr) {
    r.error = "no plug-in is loaded";
    return r;
  }
  HostLog* log = r.log.get();
  // The scene keeps a plain pointer to the log, which stays valid when the result is moved because
  // the log is on the heap.
  r.scene.reset(new HostScene(log));
  // The file is held once: the stream reads the caller's bytes, which stay untouched.
  zq_STREAM* stream = new ReadOnlyStream(bytes, size);
  HostContext context(log, &m_options);
  context.OnProgress(m_onProgress);
  m_api.SetLog(log);
  r.answer = m_import(ZQ_IMPORT_READ, stream, r.scene.get(), &context);
  stream->Release();
  r.ok = r.answer == 1;
  if (!r.ok) r.error = "the import failed";

  // The values the import found, through the options extension.
  auto* ext = reinterpret_cast<zq_EXTENSION*>(
      m_entry(ZQ_PM_CREATE_EXTENSION, reinterpret_cast<intptr_t>("U3D_SaveOptions_Reader"), 0));
  if (ext != nullptr) {
    for (int id = 100; id <= 109; ++id) {
      int status = 0;
      int v = ext->GetParam(id, reinterpret_cast<zq_PARAMVALUE>(&status), ZQ_VT_INT);
      // Runs after a failed import too. A status of 1 marks a value as set, so unset ids are left
      // out of the map; a value of -1 is kept as 4294967295.
      if (status == 1) r.readOptions[id] = static_cast<unsigned>(v);
    }
    ext->Release();
  } else {
    log->Note("the plug-in made no options extension");
  }
  // Give the shared API back to the host's log, since the result's log goes with the result.
  m_api.SetLog(&m_log);
  log->NoteFailures();
  return r;
}

ImportResult Host::ImportFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Unreadable(path, "cannot open " + path + ": " + std::strerror(errno));
  // A regular file is imported from its mapping, so that its bytes are never copied; what
  // cannot be mapped (a pipe, a device) is read whole first.
  MappedFile mapped;
  const bool isMapped = mapped.Map(fd);
  // A mapping outlives its descriptor, so the file can be closed before the import; mapped itself
  // stays in scope until Import has returned.
  close(fd);
  if (isMapped) return Import(mapped.Data(), mapped.Size(), path);
  std::ifstream in(path, std::ios::binary);
  if (!in) return Unreadable(path, "cannot open " + path + ": " + std::strerror(errno));
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return Unreadable(path, "cannot read " + path);
  return Import(bytes, path);
}

nlohmann::json ImportResult::Json(bool arrays) const {
  nlohmann::json j;
  j["file"] = file;
  if (!opened) {
    j["result"] = nullptr;
    j["error"] = error;
    return j;
  }
  // A failed import is told by this number: the error text is written only in the short form
  // above.
  j["result"] = answer;
  j["errorState"] = scene && scene->HasErrorState() ? nlohmann::json(scene->ErrorState()) : nlohmann::json(nullptr);
  nlohmann::json ro = nlohmann::json::object();
  for (const auto& [id, v] : readOptions) ro[std::to_string(id)] = v;
  j["readOptions"] = std::move(ro);
  j["messages"] = MessagesJson(*log);
  nlohmann::json status = nlohmann::json::array();
  for (const std::wstring& s : log->status) status.push_back(ToUtf8(s));
  j["status"] = std::move(status);
  j["settings"] = SettingsJson(*log);
  nlohmann::json shown = nlohmann::json::array();
  for (const std::wstring& s : log->shown) shown.push_back(ToUtf8(s));
  j["shownMessages"] = std::move(shown);
  if (!log->unknown.empty()) j["unknown"] = log->unknown;
  if (!log->notes.empty()) j["hostNotes"] = log->notes;
  j["scene"] = scene ? SceneJson(scene.get(), arrays) : nlohmann::json(nullptr);
  return j;
}

}  // namespace scenovar
