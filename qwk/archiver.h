// Running the outside archivers: recognising a packet's kind by its first
// bytes, extracting CONTROL.DAT and the REP message file, packing the REP.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr int packer_arj = 1;
inline constexpr int packer_zip = 2;
inline constexpr int packer_unknown_result = -99;
// The packer said it succeeded but its packet could not be flushed and put in place.
inline constexpr int packer_unfinished_result = -98;
// The packet could not be copied for the packer to work on (a full disk); nothing is shown.
inline constexpr int packer_copy_failed = -97;
// The packer said it succeeded but the packet it left does not give back the message file.
inline constexpr int packer_wrote_nothing = -96;
// A member is a link or a device, or larger than its limit: nothing of it is used (the cause is shown).
inline constexpr int packer_damaged_result = -95;

// The archiver kind of a packet from its first four bytes (zero-filled when short): 1 ARJ, 2 ZIP, else 0.
int detect_packer(const uint8_t bytes[4]);
// Runs a child program with its argument list; exit code, negative when it cannot start.
int run_child(const std::vector<std::string>& argv);
// Extracts CONTROL.DAT from qwk_dir + packet_name into the current directory; 0 on success.
int unpack_control_dat();
// Extracts every member of the REP packet into the private folder `into_dir`
// (a Linux path) and sets packer from the packet's kind; 0 on success or when
// there is no packet, else the unpacker's code (the caller reports it).
int unpack_replies(const std::string& rep_path, const std::string& into_dir);
// Packs the message file into the REP packet with the archiver of `packer`:
// the archiver works on a copy in a private folder beside the packet, which
// replaces the packet only when it ended well and the packet gives back the
// message file byte for byte; 0 on success, else the code (the caller reports it).
int pack_replies(const std::string& rep_path, const std::string& msg_path);
// Packs the message file into a copy of the packet `base` (a new packet when
// "") made in the private folder `work` (packed: its path); the copy must give
// back the message file byte for byte and is flushed to the disk.  0, else the
// code (nothing shown); the caller puts the copy in place.
int pack_into_copy(const std::string& base, const std::string& msg_path, const std::string& work,
                   std::string& packed);
// The programs unpack_replies and pack_replies run for the current packer.
const char* rep_unpacker();
const char* rep_packer();
// Why an archiver run failed, in words: the program missing, or what its exit code means.
std::string archiver_failure_cause(const std::string& program, int result);
