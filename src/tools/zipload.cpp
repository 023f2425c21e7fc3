// The libzip routines the archivers call, each bound on its first call to
// the library's own, looked up in the library loaded by name (its soname,
// taken from the libzip the build found). Nothing of libzip is linked in,
// so starting an archiver loads none of it.
#include "zipload.h"

#include <dlfcn.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "archiver.h"

namespace {

// Every wrapper in the extern "C" block keeps its library pointer in a function-local static, so
// Bind runs on the wrapper's first call and later calls go straight through. Bind has Load open
// the library, then finds the routine by name with dlsym. All of them share this one handle, which
// is not closed here, so the cached pointers stay valid. LoadLibzip uses the same Load but turns a
// failure into a report and false, while a wrapper that fails to bind ends the process through
// CannotLoad.
void* Library = nullptr;  // libzip, once loaded

// Sets reason only when it returns false. A failed load leaves Library null, so the next call
// tries again.
bool Load(std::string& reason) {
  if (Library != nullptr) return true;
  // RTLD_NOW resolves the library's undefined symbols here, so a missing one fails with a reason
  // instead of in the middle of an archive operation. RTLD_LOCAL keeps libzip's names, which are
  // the same as the wrappers', out of the lookup for libraries loaded later.
  Library = dlopen(ZIB_LIBZIP_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (Library != nullptr) return true;
  // dlerror may return null, and a std::string must not be built from null, so the soname stands
  // in as the reason.
  const char* error = dlerror();
  reason = error != nullptr ? error : ZIB_LIBZIP_SONAME;
  return false;
}

// Ends the run when libzip or one of its routines is not to be had.
[[noreturn]] void CannotLoad(const std::string& reason) {
  std::string line = std::string(ToolName()) + ": cannot load libzip: " + reason + "\r\n";
  WriteAll(2, line.data(), line.size());
  // exit runs the static destructors and atexit handlers but does not unwind the stack, so
  // destructors of the callers' locals do not run.
  std::exit(ExitFailed);
}

// The library's routine of that name, typed as the one declared for it.
template <typename Routine>
Routine* Bind(Routine*, const char* name) {
  // The unnamed first argument serves only to deduce Routine from the declaration in zip.h; its
  // value is never used.
  std::string reason;
  if (!Load(reason)) CannotLoad(reason);
  // The search is tied to the library's handle, so it yields libzip's routine and not the wrapper
  // of the same name in this program.
  void* routine = dlsym(Library, name);
  if (routine == nullptr) CannotLoad(dlerror());
  return reinterpret_cast<Routine*>(routine);
}

}  // namespace

bool LoadLibzip(std::string_view packet) {
  std::string reason;
  if (Load(reason)) return true;
  ReportFailure(packet, "cannot load libzip: " + reason);
  return false;
}

extern "C" {

zip_t* zip_open(const char* path, int flags, int* error) {
  // Here &zip_open is this wrapper's own address, passed for its type alone. Calling it instead of
  // the pointer from dlsym would recurse without end.
  static auto* routine = Bind(&zip_open, "zip_open");
  return routine(path, flags, error);
}

int zip_close(zip_t* archive) {
  static auto* routine = Bind(&zip_close, "zip_close");
  return routine(archive);
}

void zip_discard(zip_t* archive) {
  static auto* routine = Bind(&zip_discard, "zip_discard");
  routine(archive);
}

int zip_delete(zip_t* archive, zip_uint64_t index) {
  static auto* routine = Bind(&zip_delete, "zip_delete");
  return routine(archive, index);
}

zip_int64_t zip_get_num_entries(zip_t* archive, zip_flags_t flags) {
  static auto* routine = Bind(&zip_get_num_entries, "zip_get_num_entries");
  return routine(archive, flags);
}

const char* zip_get_name(zip_t* archive, zip_uint64_t index, zip_flags_t flags) {
  static auto* routine = Bind(&zip_get_name, "zip_get_name");
  return routine(archive, index, flags);
}

void zip_stat_init(zip_stat_t* st) {
  // Even this plain initialiser goes through the library, so preparing a zip_stat_t is enough to
  // load libzip.
  static auto* routine = Bind(&zip_stat_init, "zip_stat_init");
  routine(st);
}

int zip_stat_index(zip_t* archive, zip_uint64_t index, zip_flags_t flags, zip_stat_t* st) {
  static auto* routine = Bind(&zip_stat_index, "zip_stat_index");
  return routine(archive, index, flags, st);
}

zip_file_t* zip_fopen_index(zip_t* archive, zip_uint64_t index, zip_flags_t flags) {
  static auto* routine = Bind(&zip_fopen_index, "zip_fopen_index");
  return routine(archive, index, flags);
}

zip_int64_t zip_fread(zip_file_t* file, void* into, zip_uint64_t length) {
  static auto* routine = Bind(&zip_fread, "zip_fread");
  return routine(file, into, length);
}

int zip_fclose(zip_file_t* file) {
  static auto* routine = Bind(&zip_fclose, "zip_fclose");
  return routine(file);
}

zip_error_t* zip_file_get_error(zip_file_t* file) {
  static auto* routine = Bind(&zip_file_get_error, "zip_file_get_error");
  return routine(file);
}

zip_error_t* zip_get_error(zip_t* archive) {
  static auto* routine = Bind(&zip_get_error, "zip_get_error");
  return routine(archive);
}

int zip_error_code_zip(const zip_error_t* error) {
  static auto* routine = Bind(&zip_error_code_zip, "zip_error_code_zip");
  return routine(error);
}

int zip_error_code_system(const zip_error_t* error) {
  static auto* routine = Bind(&zip_error_code_system, "zip_error_code_system");
  return routine(error);
}

int zip_error_system_type(const zip_error_t* error) {
  static auto* routine = Bind(&zip_error_system_type, "zip_error_system_type");
  return routine(error);
}

const char* zip_error_strerror(zip_error_t* error) {
  static auto* routine = Bind(&zip_error_strerror, "zip_error_strerror");
  return routine(error);
}

void zip_error_init_with_code(zip_error_t* error, int code) {
  static auto* routine = Bind(&zip_error_init_with_code, "zip_error_init_with_code");
  routine(error, code);
}

void zip_error_fini(zip_error_t* error) {
  static auto* routine = Bind(&zip_error_fini, "zip_error_fini");
  routine(error);
}

// On success the archive takes over source; on failure the caller still owns it and must release
// it with zip_source_free.
zip_int64_t zip_file_add(zip_t* archive, const char* name, zip_source_t* source, zip_flags_t flags) {
  static auto* routine = Bind(&zip_file_add, "zip_file_add");
  return routine(archive, name, source, flags);
}

int zip_file_replace(zip_t* archive, zip_uint64_t index, zip_source_t* source, zip_flags_t flags) {
  static auto* routine = Bind(&zip_file_replace, "zip_file_replace");
  return routine(archive, index, source, flags);
}

int zip_file_rename(zip_t* archive, zip_uint64_t index, const char* name, zip_flags_t flags) {
  static auto* routine = Bind(&zip_file_rename, "zip_file_rename");
  return routine(archive, index, name, flags);
}

zip_source_t* zip_source_filep(zip_t* archive, FILE* file, zip_uint64_t start, zip_int64_t length) {
  static auto* routine = Bind(&zip_source_filep, "zip_source_filep");
  return routine(archive, file, start, length);
}

void zip_source_free(zip_source_t* source) {
  static auto* routine = Bind(&zip_source_free, "zip_source_free");
  routine(source);
}

}  // extern "C"
