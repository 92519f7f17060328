// Choosing the QWK packet that tells which BBS a file list came from.
#pragma once

#include <cstdint>
#include <string>

// Fills, sorts and shows the "QWK Packets" list and its tip panel.
void list_qwk_packets();
// A packet's name as its list line shows it in 12 columns: a longer one as
// its first 11 characters and "~".
std::string shown_packet_name(const std::string& name);
// The whole file name of the packet on a QWK Packets list line: the `index`-th
// packet listed when it shows as the line does, else the name the line shows.
std::string listed_packet_name(const std::string& line, int index);
// When the packet list is empty: says which folder was searched and where
// that folder came from (and that it does not exist, when so), and answers true.
bool no_packets_found();
// "dd/mm/yy hh:mm" from a DOS date word and time word (two-digit year).
std::string packet_date_text(uint16_t dos_date, uint16_t dos_time);
