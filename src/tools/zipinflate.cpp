// The raw-data path of ZIP extraction. A deflated member's data is read as
// stored in the packet (from libzip's ZIP_FL_COMPRESSED reading, or from
// the packet's file itself) in large pieces and inflated by ISA-L's
// streaming inflate, which keeps the CRC-32 of what it produces; a stored
// member's data is copied with ISA-L's CRC-32. Both sources hand over the
// data in the same pieces, so a damaged member ends the same way whichever
// one read it. The output buffer is filled before it is written, so every
// write but the last is a whole 256 KiB buffer at an offset that is a
// multiple of it. The length is counted as the data goes: nothing past the declared size is ever
// written, so a member that inflates to more than its directory says stops
// at that point instead of filling the disk.
#include "zipinflate.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <array>
#include <cerrno>
#include <new>

#include "archiver.h"
#include "platform/buffers.h"

namespace {

constexpr std::size_t InputChunk = 128 * 1024;
constexpr std::size_t OutputChunk = 256 * 1024;

// One member is extracted per run: the buffers and the inflate state (about
// 100 KB of tables) are fixed, taken from the run's buffer block at the
// first copy.
struct RawCopyState {
  alignas(64) std::array<unsigned char, InputChunk> Input;
  alignas(64) std::array<unsigned char, OutputChunk> Output;
  inflate_state Inflate;
};
RawCopyState* Copy = nullptr;

RawCopyResult Fail(RawCopyOutcome outcome, int error = 0) { return RawCopyResult{outcome, error}; }

// A failed read of the raw data. libzip checks the CRC of a stored member
// itself as the last of it is read; that is a CRC error like ours.
RawCopyResult ReadFailure(zip_file_t* raw) {
  int code = zip_error_code_zip(zip_file_get_error(raw));
  return Fail(code == ZIP_ER_CRC ? RawCopyOutcome::WrongCrc : RawCopyOutcome::ReadFailed, code);
}

// Reads the next piece of raw data, up to length bytes: from libzip, or
// from the file, as much as is asked and left (libzip's reading of a
// member from a file hands over pieces of the same size). The count read,
// 0 at the end of the data, or -1 with failed set.
std::int64_t ReadRaw(RawSource& source, unsigned char* into, std::size_t length, RawCopyResult& failed) {
  if (source.Raw != nullptr) {
    zip_int64_t n = zip_fread(source.Raw, into, length);
    if (n < 0) failed = ReadFailure(source.Raw);
    return n;
  }
  std::size_t wanted = source.Left < length ? static_cast<std::size_t>(source.Left) : length;
  ssize_t n = ReadFull(source.Fd, into, wanted);
  if (n < 0 || static_cast<std::size_t>(n) != wanted) {
    failed = Fail(RawCopyOutcome::FileFailed, n < 0 ? errno : 0);
    return -1;
  }
  source.Left -= wanted;
  return n;
}

// The output buffer: Filled bytes of it wait to be written; Written counts
// what has gone out.
struct Pending {
  std::size_t Filled = 0;
  zip_uint64_t Written = 0;
};

// Writes the filled part of the output buffer, unless that would take the
// output past the declared size.
RawCopyResult Flush(int fd, Pending& out, zip_uint64_t declared) {
  if (out.Filled > declared - out.Written) return Fail(RawCopyOutcome::TooLong);
  if (!WriteAll(fd, Copy->Output.data(), out.Filled)) return Fail(RawCopyOutcome::WriteFailed, errno);
  out.Written += out.Filled;
  out.Filled = 0;
  return {};
}

// Flushes the buffer once it is full. Past the declared size is refused as
// soon as the buffered bytes reach it, before anything more is written.
RawCopyResult FlushIfFull(int fd, Pending& out, zip_uint64_t declared) {
  if (out.Filled > declared - out.Written) return Fail(RawCopyOutcome::TooLong);
  return out.Filled == Copy->Output.size() ? Flush(fd, out, declared) : RawCopyResult{};
}

// The end of a copy: the length and then the CRC against the directory.
RawCopyResult Verdict(zip_uint64_t written, std::uint32_t crc, const RawMember& member) {
  if (written != member.Size) return Fail(RawCopyOutcome::WrongLength);
  if (crc != member.Crc) return Fail(RawCopyOutcome::WrongCrc);
  return {};
}

// A stored member's CRC is checked once the last of its data has been
// read, before the last piece is written, as libzip does when it reads it.
RawCopyResult CopyStored(RawSource& source, const RawMember& member, int fd) {
  Pending out;
  std::uint32_t crc = 0;
  for (;;) {
    unsigned char* at = Copy->Output.data() + out.Filled;
    RawCopyResult failed;
    std::int64_t n = ReadRaw(source, at, Copy->Output.size() - out.Filled, failed);
    if (n < 0) return failed;
    if (n == 0) break;
    std::size_t length = static_cast<std::size_t>(n);
    crc = crc32_gzip_refl(crc, at, length);
    out.Filled += length;
    RawCopyResult wrote = FlushIfFull(fd, out, member.Size);
    if (wrote.Outcome != RawCopyOutcome::Done) return wrote;
  }
  if (crc != member.Crc) return Fail(RawCopyOutcome::WrongCrc);
  RawCopyResult wrote = Flush(fd, out, member.Size);
  if (wrote.Outcome != RawCopyOutcome::Done) return wrote;
  return Verdict(out.Written, crc, member);
}

RawCopyResult CopyDeflated(RawSource& source, const RawMember& member, int fd) {
  inflate_state& state = Copy->Inflate;
  isal_inflate_init(&state);
  state.crc_flag = ISAL_GZIP_NO_HDR;  // keep the CRC-32 of the output
  Pending out;
  bool inputEnded = false;
  while (state.block_state != ISAL_BLOCK_FINISH) {
    if (state.avail_in == 0 && !inputEnded) {
      RawCopyResult failed;
      std::int64_t n = ReadRaw(source, Copy->Input.data(), Copy->Input.size(), failed);
      if (n < 0) return failed;
      inputEnded = n == 0;
      state.next_in = Copy->Input.data();
      state.avail_in = static_cast<std::uint32_t>(n);
    }
    state.next_out = Copy->Output.data() + out.Filled;
    state.avail_out = static_cast<std::uint32_t>(Copy->Output.size() - out.Filled);
    if (isal_inflate(&state) != ISAL_DECOMP_OK) return Fail(RawCopyOutcome::Damaged);
    std::size_t produced = Copy->Output.size() - out.Filled - state.avail_out;
    if (produced == 0 && inputEnded && state.block_state != ISAL_BLOCK_FINISH)
      return Fail(RawCopyOutcome::CutShort);
    out.Filled += produced;
    RawCopyResult wrote = FlushIfFull(fd, out, member.Size);
    if (wrote.Outcome != RawCopyOutcome::Done) return wrote;
  }
  RawCopyResult wrote = Flush(fd, out, member.Size);
  if (wrote.Outcome != RawCopyOutcome::Done) return wrote;
  return Verdict(out.Written, state.crc, member);
}

}  // namespace

std::string ZipCodeReason(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string reason = zip_error_strerror(&error);
  zip_error_fini(&error);
  return reason;
}

bool CanCopyRaw(const zip_stat_t& member) {
  constexpr zip_uint64_t needed = ZIP_STAT_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
  if ((member.valid & needed) != needed || member.encryption_method != ZIP_EM_NONE) return false;
  return member.comp_method == ZIP_CM_STORE || member.comp_method == ZIP_CM_DEFLATE;
}

RawMember RawMemberOf(const zip_stat_t& member) {
  return RawMember{member.comp_method == ZIP_CM_DEFLATE, member.size, member.crc};
}

RawCopyResult CopyRawMember(RawSource& source, const RawMember& member, int fd) {
  if (Copy == nullptr) {
    if (member.Size >= OutputChunk) ExpectFullBuffers();
    Copy = new (RunBuffer(sizeof(RawCopyState))) RawCopyState;
  }
  return member.Deflated ? CopyDeflated(source, member, fd) : CopyStored(source, member, fd);
}

std::string RawCopyReason(const RawCopyResult& result, const std::string& member, const std::string& path,
                          std::uint64_t declared) {
  switch (result.Outcome) {
    case RawCopyOutcome::Done: break;
    case RawCopyOutcome::ReadFailed: return "cannot read member " + member + ": " + ZipCodeReason(result.Error);
    case RawCopyOutcome::FileFailed:
      // In the words libzip uses for a failed read of its file.
      return "cannot read member " + member + ": " +
             (result.Error == 0 ? std::string("Premature end of file") : "Read error: " + SystemReason(result.Error));
    case RawCopyOutcome::Damaged: return "damaged member " + member + ": invalid compressed data";
    case RawCopyOutcome::CutShort: return "damaged member " + member + ": compressed data cut short";
    case RawCopyOutcome::TooLong:
      return "damaged member " + member + ": more data than its declared " + std::to_string(declared) + " bytes";
    case RawCopyOutcome::WrongLength: return "damaged member " + member + ": wrong length";
    case RawCopyOutcome::WrongCrc: return "damaged member " + member + ": CRC error";
    case RawCopyOutcome::WriteFailed: return "cannot write " + path + ": " + SystemReason(result.Error);
  }
  return "";
}
