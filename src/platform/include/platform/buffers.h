// Memory for the large buffers a run keeps to its end (the message file's
// read-ahead, the output file's buffer, the archivers' inflate buffers):
// pieces of one fixed 2 MiB block, which the kernel can back with a single
// huge page. First touching half a megabyte of buffers in 4 KiB pages
// costs about 130 page faults, each a trip into the kernel (and on a
// virtual machine a slow one): a tenth of a 1 MB packet's whole job. A
// huge page is one fault, but it clears 2 MiB, more than the few small
// pages a small file touches, so it is asked for only when the buffers
// will be filled.
#pragma once

#include <cstddef>

// bytes of the block, aligned to 64 and never given back; past the block's
// end, from the heap.
void* RunBuffer(std::size_t bytes);

// Asks for the block to be backed by a huge page from its first touch on:
// to be called, before anything is put in the buffers, when they will be
// filled (a file of at least a buffer's size). Once per run; where the
// kernel has no huge pages to give, nothing changes.
void ExpectFullBuffers();
