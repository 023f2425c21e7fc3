// The table that sends each packet format to its backend.
#include "formats.h"

#include <array>

namespace {

constexpr std::array<Backend, 4> Backends = {{
    {PacketFormat::Zip, ZipExtract, ZipDelete, ZipAdd},
    {PacketFormat::Arc, ArcExtract, ArcDelete, ArcAdd},
    {PacketFormat::Arj, ArjExtract, ArjDelete, ArjAdd},
    {PacketFormat::Lha, LhaExtract, LhaChange, LhaChange},
}};

}  // namespace

const Backend& BackendFor(PacketFormat format) {
  for (const Backend& backend : Backends)
    if (backend.Format == format) return backend;
  return Backends[0];  // Missing: a new packet is a ZIP
}
