// The raw-data path of ZIP extraction. A deflated member's data is read as
// stored in the packet (libzip's ZIP_FL_COMPRESSED) in large pieces and
// inflated by ISA-L's streaming inflate, which keeps the CRC-32 of what it
// produces; a stored member's data is copied with ISA-L's CRC-32. Output
// goes out in whole buffers at buffer-aligned offsets. The length is
// counted as the data goes: nothing past the declared size is ever
// written, so a member that inflates to more than its directory says stops
// at that point instead of filling the disk.
#include "zipinflate.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <array>
#include <cerrno>

#include "ziparchive.h"

namespace {

constexpr std::size_t InputChunk = 128 * 1024;
constexpr std::size_t OutputChunk = 256 * 1024;

// One member is extracted per run: the buffers and the inflate state (about
// 100 KB of tables) are fixed.
struct RawCopyState {
  alignas(64) std::array<unsigned char, InputChunk> Input;
  alignas(64) std::array<unsigned char, OutputChunk> Output;
  inflate_state Inflate;
};
RawCopyState Copy;

RawCopyResult Fail(RawCopyOutcome outcome, int error = 0) { return RawCopyResult{outcome, error}; }

// A failed read of the raw data. libzip checks the CRC of a stored member
// itself as the last of it is read; that is a CRC error like ours.
RawCopyResult ReadFailure(zip_file_t* raw) {
  int code = zip_error_code_zip(zip_file_get_error(raw));
  return Fail(code == ZIP_ER_CRC ? RawCopyOutcome::WrongCrc : RawCopyOutcome::ReadFailed, code);
}

// Reads the next piece of raw data into Copy.Input; -1 on a libzip error.
zip_int64_t ReadRaw(zip_file_t* raw) {
  return zip_fread(raw, Copy.Input.data(), Copy.Input.size());
}

// Writes length bytes of the member that starts at from, unless that would
// take the output past the declared size.
RawCopyResult WriteData(int fd, const unsigned char* from, std::size_t length, zip_uint64_t& written,
                        zip_uint64_t declared) {
  if (length > declared - written) return Fail(RawCopyOutcome::TooLong);
  if (!WriteAll(fd, reinterpret_cast<const char*>(from), length)) return Fail(RawCopyOutcome::WriteFailed, errno);
  written += length;
  return {};
}

// The end of a copy: the length and then the CRC against the directory.
RawCopyResult Verdict(zip_uint64_t written, std::uint32_t crc, const zip_stat_t& member) {
  if (written != member.size) return Fail(RawCopyOutcome::WrongLength);
  if (crc != member.crc) return Fail(RawCopyOutcome::WrongCrc);
  return {};
}

RawCopyResult CopyStored(zip_file_t* raw, const zip_stat_t& member, int fd) {
  zip_uint64_t written = 0;
  std::uint32_t crc = 0;
  for (;;) {
    zip_int64_t n = ReadRaw(raw);
    if (n < 0) return ReadFailure(raw);
    if (n == 0) break;
    std::size_t length = static_cast<std::size_t>(n);
    RawCopyResult wrote = WriteData(fd, Copy.Input.data(), length, written, member.size);
    if (wrote.Outcome != RawCopyOutcome::Done) return wrote;
    crc = crc32_gzip_refl(crc, Copy.Input.data(), length);
  }
  return Verdict(written, crc, member);
}

RawCopyResult CopyDeflated(zip_file_t* raw, const zip_stat_t& member, int fd) {
  inflate_state& state = Copy.Inflate;
  isal_inflate_init(&state);
  state.crc_flag = ISAL_GZIP_NO_HDR;  // keep the CRC-32 of the output
  zip_uint64_t written = 0;
  bool inputEnded = false;
  while (state.block_state != ISAL_BLOCK_FINISH) {
    if (state.avail_in == 0 && !inputEnded) {
      zip_int64_t n = ReadRaw(raw);
      if (n < 0) return ReadFailure(raw);
      inputEnded = n == 0;
      state.next_in = Copy.Input.data();
      state.avail_in = static_cast<std::uint32_t>(n);
    }
    state.next_out = Copy.Output.data();
    state.avail_out = static_cast<std::uint32_t>(Copy.Output.size());
    if (isal_inflate(&state) != ISAL_DECOMP_OK) return Fail(RawCopyOutcome::Damaged);
    std::size_t produced = Copy.Output.size() - state.avail_out;
    if (produced == 0 && inputEnded && state.block_state != ISAL_BLOCK_FINISH)
      return Fail(RawCopyOutcome::CutShort);
    RawCopyResult wrote = WriteData(fd, Copy.Output.data(), produced, written, member.size);
    if (wrote.Outcome != RawCopyOutcome::Done) return wrote;
  }
  return Verdict(written, state.crc, member);
}

}  // namespace

bool CanCopyRaw(const zip_stat_t& member) {
  constexpr zip_uint64_t needed = ZIP_STAT_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
  if ((member.valid & needed) != needed || member.encryption_method != ZIP_EM_NONE) return false;
  return member.comp_method == ZIP_CM_STORE || member.comp_method == ZIP_CM_DEFLATE;
}

RawCopyResult CopyRawMember(zip_file_t* raw, const zip_stat_t& member, int fd) {
  return member.comp_method == ZIP_CM_DEFLATE ? CopyDeflated(raw, member, fd) : CopyStored(raw, member, fd);
}
