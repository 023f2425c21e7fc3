// The platform layer: everything the viewer needs from Linux, behind the
// routines the rest of the program calls. One header per concern; this one
// gathers them for a caller that wants the whole layer. Nothing of the
// viewer outside src/platform/ touches termios, file descriptors or the
// terminal; the tools (src/tools), programs of their own, open and read
// their files themselves.
#pragma once

#include "platform/ansi.h"
#include "platform/arguments.h"
#include "platform/buffers.h"
#include "platform/command.h"
#include "platform/console.h"
#include "platform/descriptors.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/interrupts.h"
#include "platform/keyboard.h"
#include "platform/stream.h"
#include "platform/terminal.h"
#include "platform/text.h"
