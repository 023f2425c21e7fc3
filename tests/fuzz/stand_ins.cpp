// The in-memory definitions of the platform's system calls (see
// stand_ins.h): files and directories in a vector, descriptors as slots, the
// key script behind the keyboard's descriptor, draws checked byte by byte
// against the sequences the console sends and applied to a screen, and a
// clock that moves by one millisecond a reading and jumps over every wait.
#include "stand_ins.h"

#include <array>
#include <bitset>
#include <cerrno>
#include <cstring>

#include "console_model.h"
#include "system_calls.h"

StandInState StandIns;

namespace {

constexpr int FirstDescriptor = 1000;
constexpr int MostOpen = 16;

struct Handle {
  int File = -1;  // index into StandIns.Files, -1 when the slot is free
  std::int64_t Offset = 0;
  int Flags = 0;
};
Handle Handles[MostOpen];

// One directory listing at a time, as name resolution reads them.
struct Listing {
  std::vector<std::string> Names;
  std::size_t Next = 0;
  dirent Entry{};
};
Listing OpenListing;
bool ListingOpen = false;
// The storage of the files of earlier inputs, used again so that an input
// costs no fresh pages for its files.
std::vector<std::string> Spare;
std::uint64_t NextId = 1;

// The tree in memory is both the root and the current directory, as the
// listing of "/" shows it, so "/NAME" and "NAME" are the same file.
std::string Normal(std::string_view path) {
  while (!path.empty() && (path.front() == '/' || path.substr(0, 2) == "./"))
    path.remove_prefix(path.front() == '/' ? 1 : 2);
  if (path == ".") path = "";
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return std::string(path);
}

int FindIndex(std::string_view normal) {
  for (std::size_t i = 0; i < StandIns.Files.size(); ++i)
    if (StandIns.Files[i].Name == normal) return static_cast<int>(i);
  return -1;
}

// The directory part must exist for a file to be created there.
bool ParentExists(const std::string& normal) {
  std::size_t slash = normal.rfind('/');
  if (slash == std::string::npos) return true;
  int parent = FindIndex(normal.substr(0, slash));
  return parent >= 0 && StandIns.Files[static_cast<std::size_t>(parent)].Directory;
}

Handle* HandleOf(int fd) {
  int slot = fd - FirstDescriptor;
  if (slot < 0 || slot >= MostOpen || Handles[slot].File < 0) return nullptr;
  return &Handles[slot];
}

int Fail(int error) {
  errno = error;
  return -1;
}

bool InjectFailure() {
  if (StandIns.FailAt == 0 || ++StandIns.Writes != StandIns.FailAt) return false;
  ++StandIns.Injected;
  errno = StandIns.FailErrno;
  return true;
}

void FillStat(const MemoryFile& file, struct stat* st) {
  *st = {};
  st->st_mode = file.Directory ? (S_IFDIR | 0755) : (S_IFREG | 0644);
  st->st_size = static_cast<off_t>(file.Bytes.size());
  st->st_dev = 1;
  st->st_ino = static_cast<ino_t>(file.Id);
}

ssize_t ReadAt(MemoryFile& file, void* into, std::size_t length, std::int64_t offset) {
  if (file.Directory) return Fail(EISDIR);
  if (offset > file.FurthestRead) file.FurthestRead = offset;
  std::int64_t size = static_cast<std::int64_t>(file.Bytes.size());
  if (offset >= size) return 0;
  std::size_t n = static_cast<std::size_t>(size - offset) < length ? static_cast<std::size_t>(size - offset) : length;
  std::memcpy(into, file.Bytes.data() + offset, n);
  return static_cast<ssize_t>(n);
}

ssize_t WriteAt(MemoryFile& file, const void* bytes, std::size_t length, std::int64_t offset) {
  if (InjectFailure()) return -1;
  std::size_t at = static_cast<std::size_t>(offset);
  if (file.Bytes.size() < at + length) file.Bytes.resize(at + length, '\0');
  std::memcpy(file.Bytes.data() + at, bytes, length);
  return static_cast<ssize_t>(length);
}

// --- the terminal ---

constexpr int SgrToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void DrawFault(const char* what) {
  if (StandIns.DrawFault.empty()) StandIns.DrawFault = what;
}

// Whether the bytes at a and b (whole 8-byte words) are the same: compared
// here rather than by memcmp, whose sanitizer check of both ranges costs
// more than the comparison of a screen. Both sides are the harness's own
// copy or the console model, always whole.
__attribute__((no_sanitize("address", "undefined"))) bool SameWords(const void* a, const void* b,
                                                                     std::size_t length) {
  const unsigned char* x = static_cast<const unsigned char*>(a);
  const unsigned char* y = static_cast<const unsigned char*>(b);
  std::uint64_t differ = 0;
  for (std::size_t i = 0; i < length; i += 8) {
    std::uint64_t u, v;
    std::memcpy(&u, x + i, 8);
    std::memcpy(&v, y + i, 8);
    differ |= u ^ v;
  }
  return differ == 0;
}

// The rows a draw has touched since the screen was last checked, and the
// model's rows as they were when checked: a row neither touched nor changed
// since is still as checked.
struct CheckedRows {
  bool Touched[ScreenRows];
  bool AnyTouched;
  ScreenCell Model[ScreenRows][ScreenColumns];
  bool Valid = false;
};
CheckedRows Checked;
static_assert(sizeof Checked.Model % 8 == 0 && sizeof Checked.Model[0] % 8 == 0);

void Print(char32_t glyph) {
  if (StandIns.WrapPending) {
    StandIns.WrapPending = false;
    StandIns.Column = 0;
    if (StandIns.Row < ScreenRows - 1) ++StandIns.Row;  // a scroll would show as a difference
  }
  StandIns.Screen[StandIns.Row][StandIns.Column] = DrawnCell{glyph, StandIns.Pen};
  Checked.Touched[StandIns.Row] = Checked.AnyTouched = true;
  if (StandIns.Column < ScreenColumns - 1)
    ++StandIns.Column;
  else if (StandIns.Autowrap)
    StandIns.WrapPending = true;
}

// The numbers of one control sequence, without an allocation per sequence.
struct Parameters {
  int Values[16];
  std::size_t Count = 0;
  int First() const { return Count == 0 ? 0 : Values[0]; }
  void Add(int value) {
    if (Count < 16) Values[Count++] = value;
  }
};

void SelectGraphics(const Parameters& numbers) {
  if (numbers.Count == 0) StandIns.Pen = 0x07;
  for (std::size_t i = 0; i < numbers.Count; ++i) {
    int n = numbers.Values[i];
    if (n == 0) StandIns.Pen = 0x07;
    else if (n == 5) StandIns.Pen |= 0x80;
    else if (n >= 30 && n <= 37) StandIns.Pen = (StandIns.Pen & ~15) | SgrToPc[n - 30];
    else if (n >= 90 && n <= 97) StandIns.Pen = (StandIns.Pen & ~15) | (8 + SgrToPc[n - 90]);
    else if (n >= 40 && n <= 47) StandIns.Pen = (StandIns.Pen & ~0x70) | (SgrToPc[n - 40] << 4);
    else DrawFault("an SGR parameter the console never sends");
  }
}

// Rows are always on the screen here (cursor moves are held to it), so
// this loop over cells, run at every clear, goes without the sanitizers'
// checks of each cell.
__attribute__((no_sanitize("address", "undefined"))) void Erase(int fromRow, int fromColumn, int toRow) {
  const DrawnCell blank{U' ', StandIns.Pen};
  for (int r = fromRow; r <= toRow; ++r) {
    Checked.Touched[r] = Checked.AnyTouched = true;
    for (int c = r == fromRow ? fromColumn : 0; c < ScreenColumns; ++c) StandIns.Screen[r][c] = blank;
  }
}

void ControlSequence(bool privateMarker, const Parameters& numbers, char final) {
  int first = numbers.First();
  if (privateMarker) {
    if ((final == 'l' || final == 'h') && first == 7) StandIns.Autowrap = final == 'h';
    else if ((final == 'l' || final == 'h') && first == 25) {}  // cursor shown or hidden
    else DrawFault("a private mode the console never sets");
    return;
  }
  switch (final) {
    case 'H': {
      int row = numbers.Count > 0 && numbers.Values[0] > 0 ? numbers.Values[0] : 1;
      int column = numbers.Count > 1 && numbers.Values[1] > 0 ? numbers.Values[1] : 1;
      if (row > ScreenRows || column > ScreenColumns) DrawFault("a cursor move off the screen");
      StandIns.Row = (row > ScreenRows ? ScreenRows : row) - 1;
      StandIns.Column = (column > ScreenColumns ? ScreenColumns : column) - 1;
      StandIns.WrapPending = false;
      break;
    }
    case 'J':
      if (first != 2) DrawFault("an erase in display other than the whole screen");
      Erase(0, 0, ScreenRows - 1);
      break;
    case 'K':
      if (first != 0) DrawFault("an erase in line other than to its end");
      Erase(StandIns.Row, StandIns.Column, StandIns.Row);
      break;
    case 'm': SelectGraphics(numbers); break;
    default: DrawFault("a control sequence the console never sends");
  }
}

// Applies one escape sequence starting at bytes[i] (an ESC); returns its end.
std::size_t ApplyEscape(std::string_view bytes, std::size_t i) {
  if (i + 1 >= bytes.size() || bytes[i + 1] != '[') {
    DrawFault("an ESC that does not start a control sequence");
    return i + 1;
  }
  std::size_t k = i + 2;
  bool privateMarker = k < bytes.size() && bytes[k] == '?';
  if (privateMarker) ++k;
  Parameters numbers;
  int number = -1;
  for (; k < bytes.size(); ++k) {
    char c = bytes[k];
    if (c >= '0' && c <= '9') {
      number = (number < 0 ? 0 : number) * 10 + (c - '0');
      if (number > 9999) number = 9999;
    } else if (c == ';') {
      numbers.Add(number < 0 ? 0 : number);
      number = -1;
    } else {
      break;
    }
  }
  if (number >= 0) numbers.Add(number);
  if (k >= bytes.size() || bytes[k] < 0x40 || bytes[k] > 0x7E) {
    DrawFault("a control sequence cut short or malformed");
    return k;
  }
  ControlSequence(privateMarker, numbers, bytes[k]);
  return k + 1;
}

// Decodes one UTF-8 character at bytes[i]; 0 when it is not well formed.
char32_t DecodeUtf8(std::string_view bytes, std::size_t& i) {
  unsigned char lead = static_cast<unsigned char>(bytes[i]);
  std::size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : 0;
  if (length == 0 || i + length > bytes.size()) return 0;
  char32_t code = length == 1 ? lead : lead & (length == 2 ? 0x1F : 0x0F);
  for (std::size_t k = 1; k < length; ++k) {
    unsigned char b = static_cast<unsigned char>(bytes[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    code = (code << 6) | (b & 0x3F);
  }
  i += length;
  return code;
}

// Every glyph of code page 437 lies below U+2700 (a set() beyond would
// throw at once): one bit each, looked up directly at every character a
// draw sends.
constexpr char32_t GlyphsBelow = 0x2700;

bool IsGlyph(char32_t code) {
  static const std::bitset<GlyphsBelow> glyphs = [] {
    std::bitset<GlyphsBelow> all;
    for (int c = 0; c < 256; ++c) all.set(GlyphOf(static_cast<unsigned char>(c)));
    return all;
  }();
  return code < GlyphsBelow && glyphs.test(code);
}

void ApplyDraw(std::string_view bytes) {
  ++StandIns.Draws;
  std::size_t i = 0;
  while (i < bytes.size()) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == 0x1B) {
      i = ApplyEscape(bytes, i);
    } else if (c == 0x07) {
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      DrawFault("a control byte outside the drawing sequences");
      ++i;
    } else if (!StandIns.Utf8) {
      if (c >= 0x80) DrawFault("a byte beyond ASCII on a terminal that is not UTF-8");
      Print(c);
      ++i;
    } else {
      char32_t code = DecodeUtf8(bytes, i);
      if (code == 0) {
        DrawFault("a byte sequence that is not UTF-8");
        ++i;
      } else if (code >= 0x80 && !IsGlyph(code)) {
        DrawFault("a character that is no code page 437 glyph");
      }
      if (code != 0) Print(code);
    }
  }
}

// What the terminal shows for each code page 437 byte, UTF-8 and not.
struct GlyphTables {
  char32_t Utf8[256];
  char32_t Ascii[256];
};

const GlyphTables& Glyphs() {
  static const GlyphTables tables = [] {
    GlyphTables t{};
    for (int c = 0; c < 256; ++c) {
      char32_t glyph = GlyphOf(static_cast<unsigned char>(c));
      t.Utf8[c] = glyph;
      t.Ascii[c] = static_cast<unsigned char>(AsciiOf(static_cast<unsigned char>(c)));
    }
    return t;
  }();
  return tables;
}

// Every cell as never drawn: a loop over the whole screen at every input,
// without the sanitizers' checks of each cell.
__attribute__((no_sanitize("address", "undefined"))) void ForgetDrawnScreen() {
  for (auto& row : StandIns.Screen)
    for (DrawnCell& cell : row) cell = DrawnCell{};
}

// --- the keyboard ---

void OpenNextChunk() {
  std::size_t next = StandIns.Keys.size();
  for (std::size_t gap : StandIns.Gaps)
    if (gap > StandIns.Available) {
      next = gap;
      break;
    }
  StandIns.Available = next;
}

ssize_t ReadKeys(void* into, std::size_t length) {
  std::size_t left = StandIns.Available - StandIns.KeyAt;
  std::size_t n = left < length ? left : length;
  std::memcpy(into, StandIns.Keys.data() + StandIns.KeyAt, n);
  StandIns.KeyAt += n;
  if (n == 0 && StandIns.Available < StandIns.Keys.size()) return Fail(EAGAIN);
  return static_cast<ssize_t>(n);
}

}  // namespace

void ResetStandIns() {
  for (MemoryFile& file : StandIns.Files) Spare.push_back(std::move(file.Bytes));
  StandIns.Files.clear();
  StandIns.StandardOutput.clear();
  StandIns.Keys.clear();
  StandIns.Gaps.clear();
  StandIns.KeyAt = StandIns.Available = 0;
  StandIns.Utf8 = true;
  ForgetDrawnScreen();
  StandIns.Row = StandIns.Column = 0;
  StandIns.Pen = 0x07;
  StandIns.Autowrap = true;
  StandIns.WrapPending = false;
  StandIns.Draws = 0;
  StandIns.DrawFault.clear();
  StandIns.FailAt = StandIns.Writes = StandIns.Injected = 0;
  StandIns.FailErrno = EIO;
  StandIns.BeforePositionedWrite = nullptr;
  StandIns.AfterDraw = nullptr;
  StandIns.ClockNanoseconds = 1000000000LL;
  for (Handle& handle : Handles) handle = Handle{};
  ListingOpen = false;
  Checked.Valid = false;
}

MemoryFile& PutFile(std::string_view name, std::string_view bytes, bool directory) {
  std::string normal = Normal(name);
  int index = FindIndex(normal);
  if (index < 0) {
    StandIns.Files.push_back(MemoryFile{normal, {}, directory, NextId++});
    if (!Spare.empty()) {
      StandIns.Files.back().Bytes = std::move(Spare.back());
      Spare.pop_back();
    }
    index = static_cast<int>(StandIns.Files.size() - 1);
  }
  MemoryFile& file = StandIns.Files[static_cast<std::size_t>(index)];
  file.Bytes.assign(bytes.data(), bytes.size());
  file.Directory = directory;
  file.FurthestRead = -1;
  return file;
}

std::string StandInName(std::string_view path) { return Normal(path); }

const MemoryFile* FindFile(std::string_view name) {
  int index = FindIndex(Normal(name));
  return index < 0 ? nullptr : &StandIns.Files[static_cast<std::size_t>(index)];
}

void SetKeyScript(std::string_view keys, int gap) {
  StandIns.Keys.clear();
  StandIns.Gaps.clear();
  for (char c : keys) {
    if (static_cast<unsigned char>(c) == gap)
      StandIns.Gaps.push_back(StandIns.Keys.size());
    else
      StandIns.Keys += c;
  }
  StandIns.KeyAt = StandIns.Available = 0;
  OpenNextChunk();
}

namespace {

// The first column of a drawn row that does not show the model's row,
// ScreenColumns when none. Whole rows of fixed size and a table of 256
// glyphs: this loop, run for every row a draw touched, goes without the
// sanitizers' checks of each cell.
__attribute__((no_sanitize("address", "undefined"))) int FirstCellNotAsModel(const DrawnCell* drawn,
                                                                              const ScreenCell* model,
                                                                              const char32_t* glyphs) {
  for (int c = 0; c < ScreenColumns; ++c)
    if (drawn[c].Glyph != glyphs[model[c].Char] || drawn[c].Attribute != model[c].Attribute) return c;
  return ScreenColumns;
}

}  // namespace

std::string DrawnScreenDiffers() {
  const char32_t* expected = StandIns.Utf8 ? Glyphs().Utf8 : Glyphs().Ascii;
  // Most often the model is as checked last in every row: one comparison
  // of the whole model says so, and then only the rows drawn are checked.
  bool modelAsChecked = Checked.Valid && SameWords(Checked.Model, ScreenModel.Cells, sizeof Checked.Model);
  for (int r = 0; r < ScreenRows && (Checked.AnyTouched || !modelAsChecked); ++r) {
    const ScreenCell* row = ScreenModel.Cells[r];
    if (Checked.Valid && !Checked.Touched[r] &&
        (modelAsChecked || SameWords(Checked.Model[r], row, sizeof Checked.Model[r])))
      continue;
    if (int c = FirstCellNotAsModel(StandIns.Screen[r], row, expected); c < ScreenColumns) {
      Checked.Valid = false;
      return "row " + std::to_string(r + 1) + " column " + std::to_string(c + 1) + " is not drawn as the model holds it";
    }
    std::memcpy(Checked.Model[r], row, sizeof Checked.Model[r]);
    Checked.Touched[r] = false;
  }
  Checked.AnyTouched = false;
  Checked.Valid = true;
  if (StandIns.Row != ScreenModel.Row || StandIns.Column != ScreenModel.Column) return "the cursor is not where the model has it";
  return {};
}

std::string DrawFaults() {
  if (!StandIns.DrawFault.empty()) return "the terminal received " + StandIns.DrawFault;
  std::string differs = DrawnScreenDiffers();
  return differs.empty() ? differs : "after a draw " + differs;
}

std::string ModelOffScreen() {
  const ConsoleState& m = ScreenModel;
  if (m.Column < 0 || m.Column >= ScreenColumns || m.Row < 0 || m.Row >= ScreenRows) return "the cursor left the screen";
  if (m.Left < 0 || m.Left > m.Right || m.Right >= ScreenColumns || m.Top < 0 || m.Top > m.Bottom ||
      m.Bottom >= ScreenRows)
    return "the window left the screen";
  return {};
}

bool NoFileOpen() {
  for (const Handle& handle : Handles)
    if (handle.File >= 0) return false;
  return true;
}

// --- the system calls ---

int SystemOpen(const char* path, int flags, mode_t) {
  std::string normal = Normal(path);
  int index = FindIndex(normal);
  int access = flags & O_ACCMODE;
  if (index < 0) {
    if ((flags & O_CREAT) == 0) return Fail(ENOENT);
    if (normal.empty() || !ParentExists(normal)) return Fail(normal.empty() ? EISDIR : ENOENT);
    PutFile(normal, {});
    index = static_cast<int>(StandIns.Files.size() - 1);
  }
  MemoryFile& file = StandIns.Files[static_cast<std::size_t>(index)];
  if (file.Directory && access != O_RDONLY) return Fail(EISDIR);
  if ((flags & O_TRUNC) != 0 && access != O_RDONLY) file.Bytes.clear();
  for (int slot = 0; slot < MostOpen; ++slot) {
    if (Handles[slot].File >= 0) continue;
    Handles[slot] = Handle{index, 0, flags};
    return FirstDescriptor + slot;
  }
  return Fail(EMFILE);
}

int SystemClose(int fd) {
  Handle* handle = HandleOf(fd);
  if (handle == nullptr) return Fail(EBADF);
  *handle = Handle{};
  return 0;
}

int SystemFstat(int fd, struct stat* st) {
  Handle* handle = HandleOf(fd);
  if (handle == nullptr) return Fail(EBADF);
  FillStat(StandIns.Files[static_cast<std::size_t>(handle->File)], st);
  return 0;
}

int SystemStat(const char* path, struct stat* st) { return SystemLstat(path, st); }

// The files in memory hold no symbolic links.
ssize_t SystemReadLink(const char*, char*, std::size_t) { return Fail(EINVAL); }

int SystemLstat(const char* path, struct stat* st) {
  std::string normal = Normal(path);
  if (normal.empty() || normal == "/") {
    FillStat(MemoryFile{"", "", true}, st);
    return 0;
  }
  const MemoryFile* file = FindFile(normal);
  if (file == nullptr) return Fail(ENOENT);
  FillStat(*file, st);
  return 0;
}

int SystemUnlink(const char* path) {
  int index = FindIndex(Normal(path));
  if (index < 0) return Fail(ENOENT);
  if (StandIns.Files[static_cast<std::size_t>(index)].Directory) return Fail(EISDIR);
  for (const Handle& handle : Handles)
    if (handle.File == index) return Fail(EBUSY);  // our program never deletes an open file
  StandIns.Files.erase(StandIns.Files.begin() + index);
  for (Handle& handle : Handles)
    if (handle.File > index) --handle.File;
  return 0;
}

int SystemRename(const char* from, const char* to) {
  int index = FindIndex(Normal(from));
  if (index < 0) return Fail(ENOENT);
  std::string target = Normal(to);
  if (!ParentExists(target)) return Fail(ENOENT);
  int existing = FindIndex(target);
  if (existing >= 0 && StandIns.Files[static_cast<std::size_t>(existing)].Directory) return Fail(EISDIR);
  // The file renamed over loses its name; a descriptor still open on it
  // keeps reaching it, as on a real file system.
  if (existing >= 0 && existing != index) StandIns.Files[static_cast<std::size_t>(existing)].Name = "\x01replaced";
  StandIns.Files[static_cast<std::size_t>(index)].Name = target;
  return 0;
}

int SystemMakeTemporary(char* pattern, int flags) {
  std::string name = pattern;
  if (name.size() < 6 || name.compare(name.size() - 6, 6, "XXXXXX") != 0) return Fail(EINVAL);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string unique = std::to_string(100000 + (NextId * 7919 + static_cast<std::uint64_t>(attempt)) % 900000);
    std::memcpy(pattern + name.size() - 6, unique.data(), 6);
    if (FindIndex(Normal(pattern)) < 0) return SystemOpen(pattern, O_RDWR | O_CREAT | flags, 0600);
  }
  return Fail(EEXIST);
}

int SystemChangeMode(int fd, mode_t) { return HandleOf(fd) == nullptr ? Fail(EBADF) : 0; }

int SystemSync(int fd) { return HandleOf(fd) == nullptr ? Fail(EBADF) : 0; }

int SystemControl(int fd, int command, int argument) {
  Handle* handle = HandleOf(fd);
  if (handle == nullptr) return Fail(EBADF);
  if (command == F_GETFL) return handle->Flags;
  if (command != F_SETFL) return Fail(EINVAL);
  handle->Flags = (handle->Flags & O_ACCMODE) | (argument & ~O_ACCMODE);
  return 0;
}

ssize_t SystemRead(int fd, void* into, std::size_t length) {
  if (fd == KeyboardStandIn) return ReadKeys(into, length);
  Handle* handle = HandleOf(fd);
  if (handle == nullptr || (handle->Flags & O_ACCMODE) == O_WRONLY) return Fail(EBADF);
  ssize_t n = ReadAt(StandIns.Files[static_cast<std::size_t>(handle->File)], into, length, handle->Offset);
  if (n > 0) handle->Offset += n;
  return n;
}

ssize_t SystemWrite(int fd, const void* bytes, std::size_t length) {
  if (fd == STDOUT_FILENO) {
    StandIns.StandardOutput.append(static_cast<const char*>(bytes), length);
    return static_cast<ssize_t>(length);
  }
  if (fd == TerminalStandIn) {
    ApplyDraw(std::string_view(static_cast<const char*>(bytes), length));
    if (StandIns.AfterDraw != nullptr) StandIns.AfterDraw();
    return static_cast<ssize_t>(length);
  }
  Handle* handle = HandleOf(fd);
  if (handle == nullptr || (handle->Flags & O_ACCMODE) == O_RDONLY) return Fail(EBADF);
  ssize_t n = WriteAt(StandIns.Files[static_cast<std::size_t>(handle->File)], bytes, length, handle->Offset);
  if (n > 0) handle->Offset += n;
  return n;
}

ssize_t SystemPread(int fd, void* into, std::size_t length, off_t offset) {
  Handle* handle = HandleOf(fd);
  if (handle == nullptr || (handle->Flags & O_ACCMODE) == O_WRONLY) return Fail(EBADF);
  if (offset < 0) return Fail(EINVAL);
  return ReadAt(StandIns.Files[static_cast<std::size_t>(handle->File)], into, length, offset);
}

ssize_t SystemPwrite(int fd, const void* bytes, std::size_t length, off_t offset) {
  Handle* handle = HandleOf(fd);
  if (handle == nullptr || (handle->Flags & O_ACCMODE) == O_RDONLY) return Fail(EBADF);
  if (offset < 0) return Fail(EINVAL);
  MemoryFile& file = StandIns.Files[static_cast<std::size_t>(handle->File)];
  if (StandIns.BeforePositionedWrite != nullptr)
    StandIns.BeforePositionedWrite(file, offset, std::string_view(static_cast<const char*>(bytes), length));
  return WriteAt(file, bytes, length, offset);
}

int SystemAdvise(int fd, off_t, off_t, int) { return HandleOf(fd) == nullptr ? EBADF : 0; }

int SystemPoll(pollfd* fds, nfds_t count, int timeout) {
  int ready = 0;
  for (nfds_t i = 0; i < count; ++i) {
    fds[i].revents = 0;
    if (fds[i].fd != KeyboardStandIn) continue;
    bool waiting = StandIns.KeyAt < StandIns.Available || StandIns.Available == StandIns.Keys.size();
    if (!waiting && timeout != 0) {
      // The next keys come only after the wait has run out.
      if (timeout > 0) {
        StandIns.ClockNanoseconds += static_cast<std::int64_t>(timeout) * 1000000;
        OpenNextChunk();
        continue;
      }
      OpenNextChunk();
      waiting = true;
    }
    if (waiting) {
      fds[i].revents = POLLIN;
      ++ready;
    }
  }
  return ready;
}

DIR* SystemOpenDirectory(const char* path) {
  std::string normal = Normal(path);
  if (!normal.empty() && normal != "/") {
    const MemoryFile* directory = FindFile(normal);
    if (directory == nullptr) return errno = ENOENT, nullptr;
    if (!directory->Directory) return errno = ENOTDIR, nullptr;
  }
  if (ListingOpen) return errno = EMFILE, nullptr;
  std::string prefix = normal.empty() || normal == "/" ? "" : normal + "/";
  OpenListing.Names = {".", ".."};
  OpenListing.Next = 0;
  for (const MemoryFile& file : StandIns.Files) {
    if (file.Name.compare(0, prefix.size(), prefix) != 0 || file.Name.size() == prefix.size()) continue;
    std::string rest = file.Name.substr(prefix.size());
    if (rest.find('/') == std::string::npos) OpenListing.Names.push_back(rest);
  }
  ListingOpen = true;
  return reinterpret_cast<DIR*>(&OpenListing);
}

dirent* SystemReadDirectory(DIR* dir) {
  Listing* listing = reinterpret_cast<Listing*>(dir);
  if (listing->Next >= listing->Names.size()) return nullptr;
  const std::string& name = listing->Names[listing->Next++];
  std::size_t n = name.size() < sizeof listing->Entry.d_name - 1 ? name.size() : sizeof listing->Entry.d_name - 1;
  std::memcpy(listing->Entry.d_name, name.data(), n);
  listing->Entry.d_name[n] = '\0';
  return &listing->Entry;
}

int SystemCloseDirectory(DIR*) {
  ListingOpen = false;
  return 0;
}

int SystemClock(timespec* now) {
  StandIns.ClockNanoseconds += 1000000;
  now->tv_sec = static_cast<time_t>(StandIns.ClockNanoseconds / 1000000000);
  now->tv_nsec = static_cast<long>(StandIns.ClockNanoseconds % 1000000000);
  return 0;
}

int SystemSleepUntil(const timespec* end) {
  std::int64_t until = static_cast<std::int64_t>(end->tv_sec) * 1000000000 + end->tv_nsec;
  if (until > StandIns.ClockNanoseconds) StandIns.ClockNanoseconds = until;
  return 0;
}
