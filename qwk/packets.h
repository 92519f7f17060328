// Choosing the QWK packet that tells which BBS a file list came from.
#pragma once

#include <cstdint>
#include <string>

// Fills, sorts and shows the "QWK Packets" list and its tip panel.
void list_qwk_packets();
// When the packet list is empty: says which folder was searched and where
// that folder came from, and answers true.
bool no_packets_found();
// "dd/mm/yy hh:mm" from a DOS date word and time word (two-digit year).
std::string packet_date_text(uint16_t dos_date, uint16_t dos_time);
