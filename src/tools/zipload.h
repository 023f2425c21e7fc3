// libzip loaded when it is first needed, not when an archiver starts: the
// archivers call libzip's routines as declared in <zip.h>, and zipload.cpp
// defines each of them to look up the library's own on first use. A ZIP
// packet that is read without libzip (zipdirectory.h), and every ARC, ARJ
// and LHA packet, so never maps libzip nor what it loads.
#pragma once

#include <string_view>

// Loads libzip unless it is loaded; on failure reports "cannot load
// libzip: " and the loader's reason against packet, and returns false.
// Called before the first libzip routine of a run; a routine reached
// without it loads the library itself, and a failure then ends the run
// with that report and the failure status.
bool LoadLibzip(std::string_view packet);
