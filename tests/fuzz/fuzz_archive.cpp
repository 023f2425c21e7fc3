// Fuzzes the archivers on arbitrary bytes as a packet (ZIP, or whatever
// format its first bytes tell): pkxarc's extraction, pkarc's delete and add,
// and the delete-then-add that puts a reply packet back, each through the
// program's own main (built here as a routine) on real files in a private
// directory. Whatever the bytes: an archiver ends with 0 or 1; nothing is
// written outside the directory (nor in the current one) and no temporary
// file is left in it; on every failure the packet is byte for byte as it
// was, and so is the file an extraction would have replaced; a file of
// other contents where the member goes is never replaced; an add that
// succeeds can be extracted again byte for byte. For a ZIP packet libzip
// reads the packet too: a successful extraction wrote exactly the member it
// reads for that name, and a successful delete left a packet without the
// member and with every other member. Where pkxarc reads the packet's
// directory itself (FindPlainMember takes it), libzip must open the packet
// and find the same member first, and the extraction must succeed exactly
// when libzip reads the member whole.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "platform/platform.h"
#include "programs.h"
#include "zipdirectory.h"

namespace {

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz_archive: %s\n", what.c_str());
  std::abort();
}

// The sandbox: Parent holds only Work, where the archivers run.
struct Sandbox {
  std::string Parent;
  std::string Work;
};

void RemoveTree(const std::string& path) {
  if (DIR* dir = opendir(path.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      std::string child = path + "/" + name;
      struct stat st;
      if (lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        RemoveTree(child);
      else
        unlink(child.c_str());
    }
    closedir(dir);
  }
  rmdir(path.c_str());
}

void RemoveSandbox();

// Made on first use and removed at exit; kept on the heap so that it
// outlives the static destructors the exit runs first.
const Sandbox& Box() {
  static const Sandbox* box = [] {
    const char* shm = "/dev/shm";
    std::string base = access(shm, W_OK) == 0 ? shm : "/tmp";
    if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr && *tmp != '\0') base = tmp;
    std::string pattern = base + "/zib-fuzz-archive-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) Fail("no private directory");
    auto* s = new Sandbox{pattern, pattern + "/work"};
    if (mkdir(s->Work.c_str(), 0700) != 0) Fail("no work directory");
    return s;
  }();
  static const bool removedAtExit = std::atexit(RemoveSandbox) == 0;
  (void)removedAtExit;
  return *box;
}

void RemoveSandbox() { RemoveTree(Box().Parent); }

std::vector<std::string> Listing(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(path.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  return names;
}

// A file's bytes, or nothing when there is no such file.
using Bytes = std::optional<std::string>;

Bytes Contents(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteWhole(const std::string& path, std::string_view bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file) Fail("cannot write " + path);
}

// --- the packet as libzip reads it ---

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (UpperChar(a[i]) != UpperChar(b[i])) return false;
  return true;
}

struct Packet {
  bool Opened = false;
  std::vector<std::string> Names;  // every member, in order
};

zip_t* OpenBytes(const std::string& bytes) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* archive = source == nullptr ? nullptr : zip_open_from_source(source, ZIP_CHECKCONS | ZIP_RDONLY, &error);
  if (archive == nullptr && source != nullptr) zip_source_free(source);
  zip_error_fini(&error);
  return archive;
}

Packet Members(const std::string& bytes) {
  Packet packet;
  zip_t* archive = OpenBytes(bytes);
  if (archive == nullptr) return packet;
  packet.Opened = true;
  zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    packet.Names.emplace_back(name == nullptr ? "" : name);
  }
  zip_discard(archive);
  return packet;
}

// The index libzip gives the first member named name ignoring case; -1
// when there is none or libzip cannot open the packet.
zip_int64_t FirstMatch(const std::string& bytes, std::string_view name) {
  zip_t* archive = OpenBytes(bytes);
  if (archive == nullptr) return -1;
  zip_int64_t found = -1;
  zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count && found < 0; ++i) {
    const char* stored = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (stored != nullptr && SameIgnoringCase(stored, name)) found = i;
  }
  zip_discard(archive);
  return found;
}

// The first member named name ignoring case, read whole with its CRC
// checked; false when there is none or it cannot be read.
bool ReadMember(const std::string& bytes, std::string_view name, std::string& contents) {
  zip_t* archive = OpenBytes(bytes);
  if (archive == nullptr) return false;
  bool ok = false;
  zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* stored = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (stored == nullptr || !SameIgnoringCase(stored, name)) continue;
    if (zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0)) {
      contents.clear();
      char buffer[8192];
      zip_int64_t n;
      while ((n = zip_fread(file, buffer, sizeof buffer)) > 0) contents.append(buffer, static_cast<std::size_t>(n));
      ok = zip_fclose(file) == 0 && n == 0;
    }
    break;
  }
  zip_discard(archive);
  return ok;
}

// --- the runs ---

constexpr const char* MemberNames[] = {"MESSAGES.DAT", "messages.dat", "VISION3.MSG", "A.MSG", "a.msg"};

struct Case {
  std::string Packet;  // path of the packet
  std::string Member;  // path of the member file (extracted to, added from)
  std::string Name;    // the member's name
  std::string Copy;    // path an added member is extracted to again
};

int Run(int (*program)(int, char**), const char* name, const char* option, const std::string& packet,
        const std::string& member) {
  std::string args[] = {name, option, packet, member};
  char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(), nullptr};
  int code = program(4, argv);
  if (code != 0 && code != 1) Fail(std::string(name) + " ended with " + std::to_string(code));
  return code;
}

bool IsZip(const Bytes& packet) { return packet && packet->size() >= 2 && packet->compare(0, 2, "PK") == 0; }

void CheckDirectories(const Case& c, const std::vector<std::string>& current) {
  if (Listing(".") != current) Fail("a file was written in the current directory");
  std::vector<std::string> outside = Listing(Box().Parent);
  if (outside.size() != 1 || outside[0] != "work") Fail("a file was written outside the private directory");
  for (const std::string& name : Listing(Box().Work))
    if (name != "PKT.REP" && name != c.Name && name != "copy") Fail("a file was left behind: " + name);
  for (const std::string& name : Listing(Box().Work + "/copy"))
    if (name != c.Name) Fail("a file was left behind in copy/: " + name);
}

// Whether pkxarc reads the packet's directory itself for that name.
bool PlainReadingTakes(const Case& c, PlainMember& member) {
  int fd = open(c.Packet.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool taken = FindPlainMember(fd, c.Name, member);
  close(fd);
  return taken;
}

// A packet the plain reading takes is one libzip opens, with the same
// member first of that name; the extraction ends as libzip's reading does
// (unless a file of other contents was in the way).
void CheckPlainReading(const Case& c, const std::string& packet, const Bytes& old, int code) {
  PlainMember member;
  if (!PlainReadingTakes(c, member)) return;
  zip_int64_t index = FirstMatch(packet, c.Name);
  if (index < 0) Fail("the plain reading took a packet in which libzip finds no such member");
  if (static_cast<std::size_t>(index) != member.Index) Fail("the plain reading took another member than libzip");
  std::string expected;
  bool readable = ReadMember(packet, c.Name, expected);
  if (code == 0 && !readable) Fail("the plain reading extracted a member libzip cannot read");
  if (code != 0 && readable && !old) Fail("the plain reading failed on a member libzip reads");
}

void Extract(const Case& c, const Bytes& packet, const Bytes& old) {
  int code = Run(PkxarcMain, "pkxarc", "/R", c.Packet, c.Member);
  if (IsZip(packet)) CheckPlainReading(c, *packet, old, code);
  if (Contents(c.Packet) != packet) Fail("an extraction changed the packet");
  Bytes written = Contents(c.Member);
  if (code != 0) {
    if (written != old) Fail("a failed extraction changed the member file");
    return;
  }
  if (old && written != old) Fail("an extraction replaced a file of other contents");
  if (!IsZip(packet)) return;
  std::string expected;
  if (!ReadMember(*packet, c.Name, expected)) Fail("pkxarc extracted a member libzip cannot read");
  if (written != expected) Fail("pkxarc wrote other bytes than the member holds");
}

bool Delete(const Case& c, const Bytes& packet) {
  int code = Run(PkarcMain, "pkarc", "/D", c.Packet, c.Member);
  Bytes now = Contents(c.Packet);
  if (code != 0) {
    if (now != packet) Fail("a failed delete changed the packet");
    return false;
  }
  if (!packet || !now) Fail("a delete succeeded without a packet");
  if (!IsZip(packet)) return true;
  Packet before = Members(*packet), after = Members(*now);
  if (!before.Opened || !after.Opened) Fail("a delete succeeded on or left a packet libzip cannot read");
  std::vector<std::string> kept;
  for (const std::string& name : before.Names)
    if (!SameIgnoringCase(name, c.Name)) kept.push_back(name);
  if (after.Names != kept) Fail("a delete did not leave exactly the other members");
  return true;
}

void Add(const Case& c, const Bytes& packet, const std::string& contents) {
  int code = Run(PkarcMain, "pkarc", "/A", c.Packet, c.Member);
  if (code != 0) {
    if (Contents(c.Packet) != packet) Fail("a failed add changed the packet");
    return;
  }
  mkdir((Box().Work + "/copy").c_str(), 0700);
  if (Run(PkxarcMain, "pkxarc", "/R", c.Packet, c.Copy) != 0) Fail("an added member cannot be extracted again");
  if (Contents(c.Copy) != contents) Fail("an added member came back with other bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  int operation = static_cast<int>(in.Number(0, 3));
  std::string name = MemberNames[in.Number(0, std::size(MemberNames) - 1)];
  bool memberExists = in.Flag();
  std::string contents(in.Bytes(4096));
  std::string_view rest = in.Rest();
  Bytes packet;  // no bytes: no packet at all
  if (!rest.empty()) packet = std::string(rest);

  const Sandbox& box = Box();
  static const std::vector<std::string> current = Listing(".");
  Case c{box.Work + "/PKT.REP", box.Work + "/" + name, name, box.Work + "/copy/" + name};
  if (packet) WriteWhole(c.Packet, *packet);
  Bytes old;
  if (operation >= 1) old = contents;
  else if (memberExists) old = std::string("the file an extraction would replace");
  if (old) WriteWhole(c.Member, *old);

  switch (operation) {
    case 0: Extract(c, packet, old); break;
    case 1: Delete(c, packet); break;
    case 2: Add(c, packet, contents); break;
    case 3:
      Delete(c, packet);
      Add(c, Contents(c.Packet), contents);
      break;
  }
  CheckDirectories(c, current);
  RemoveTree(box.Work + "/copy");
  unlink(c.Member.c_str());
  unlink(c.Packet.c_str());
  return 0;
}
