// pkxarc: the extractor the viewer runs through the command interpreter.
// "pkxarc /R PACKET MEMBER" writes the member whose name matches MEMBER's
// last component, ignoring case, to the file MEMBER. The file is replaced
// only once the whole member has been read and its CRC checked. Silent on
// success; any failure is one line on standard error and exit status 1.
#include <string>
#include <string_view>

#include "ziparchive.h"

int main(int argc, char** argv) {
  SetToolName("pkxarc");
  // Positional: a packet whose name begins with "-" is still a packet.
  if (argc != 4 || !IsOption(argv[1], 'R')) return ReportUsage("pkxarc /R PACKET MEMBER");
  std::string_view packet = argv[2];
  std::string_view member = argv[3];
  std::string_view wanted = LastComponent(member);
  if (wanted.empty()) {
    ReportFailure(packet, "no member name in " + std::string(member));
    return ExitFailed;
  }
  zip_t* archive = OpenPacket(ResolvePath(packet), packet, PacketAccess::Read);
  if (archive == nullptr) return ExitFailed;
  zip_int64_t index = FindMember(archive, wanted);
  bool ok = index >= 0;
  if (!ok) ReportFailure(packet, "no member " + std::string(wanted));
  if (ok) ok = ExtractMemberTo(archive, index, ResolvePath(member), packet);
  zip_discard(archive);
  return ok ? 0 : ExitFailed;
}
