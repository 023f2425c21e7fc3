// The run's block of buffer memory (platform/buffers.h).
#include "platform/buffers.h"

#include <sys/mman.h>

#include <new>

namespace {

// One huge page on x86-64. The block is aligned to its size, so that it is
// one page-table entry's worth of memory of its own.
constexpr std::size_t BlockBytes = 2 * 1024 * 1024;
constexpr std::size_t PieceAlignment = 64;

struct RunBlockState {
  std::size_t Used = 0;   // bytes handed out, from the block's start
  bool Advised = false;   // the kernel was asked for a huge page
};
alignas(BlockBytes) unsigned char Block[BlockBytes];
RunBlockState RunBlock;

}  // namespace

void* RunBuffer(std::size_t bytes) {
  std::size_t start = (RunBlock.Used + PieceAlignment - 1) / PieceAlignment * PieceAlignment;
  if (start > BlockBytes || bytes > BlockBytes - start)
    return ::operator new(bytes, std::align_val_t{PieceAlignment});
  RunBlock.Used = start + bytes;
  return Block + start;
}

void ExpectFullBuffers() {
  if (RunBlock.Advised) return;
  RunBlock.Advised = true;
  madvise(Block, BlockBytes, MADV_HUGEPAGE);  // a kernel without huge pages refuses; the block is as good
}
