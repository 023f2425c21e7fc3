// pkxarc: the extractor the viewer runs through the command interpreter.
// "pkxarc /R PACKET MEMBER" writes the member whose name matches MEMBER's
// last component, ignoring case, to the file MEMBER. The packet's format
// (ZIP, ARC, ARJ or LHA) is told by its first bytes. The file is replaced
// only once the whole member has been read and its CRC checked, and only
// when it holds the same bytes: a file of other contents is left as it is
// and named in the report, for it may be the user's own. Silent on
// success; any failure is one line on standard error and exit status 1.
#include <string>
#include <string_view>

#include "archiver.h"
#include "formats.h"
#include "programs.h"

int PkxarcMain(int argc, char** argv) {
  SetToolName("pkxarc");
  // Positional: a packet whose name begins with "-" is still a packet.
  if (argc != 4 || !IsOption(argv[1], 'R')) return ReportUsage("pkxarc /R PACKET MEMBER");
  ExtractRequest request;
  request.Packet = argv[2];
  std::string_view member = argv[3];
  request.Wanted = LastComponent(member);
  if (request.Wanted.empty()) {
    ReportFailure(request.Packet, "no member name in " + std::string(member));
    return ExitFailed;
  }
  request.PacketPath = ResolvePath(request.Packet);
  PacketFormat format = PacketFormat::Missing;
  if (!DetectFormat(request.PacketPath, request.Packet, format)) return ExitFailed;
  if (format == PacketFormat::Missing) {
    ReportFailure(request.Packet, "no such packet");
    return ExitFailed;
  }
  request.OutPath = ResolvePath(member);
  request.Shown = member;
  return BackendFor(format).Extract(request) ? 0 : ExitFailed;
}
