// Running the outside archivers: recognising a packet's kind by its first
// bytes, extracting CONTROL.DAT and the REP message file, packing the REP.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr int packer_arj = 1;
inline constexpr int packer_zip = 2;
inline constexpr int packer_unknown_result = -99;

// The archiver kind of a packet from its first four bytes (zero-filled when short): 1 ARJ, 2 ZIP, else 0.
int detect_packer(const uint8_t bytes[4]);
// Runs a child program with its argument list; exit code, negative when it cannot start.
int run_child(const std::vector<std::string>& argv);
// Extracts CONTROL.DAT from qwk_dir + packet_name into the current directory; 0 on success.
int unpack_control_dat();
// Extracts the REP packet's message file into rep_dir; sets packer from the packet's kind.
void unpack_replies(const std::string& rep_path);
// Packs the message file into the REP packet with the archiver of `packer`.
void pack_replies();
