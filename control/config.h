// The mail reader's configuration (CONFIG.OLX or CONFIG.MR): QWK and REP
// directories and the screen colours.
#pragma once

#include <string>

// Reads CONFIG.OLX (else CONFIG.MR) from $TARVEK or the current directory; never fails.
void read_mail_reader_config();
// Applies one prepared configuration line (upper case, spaces removed) to the colours.
void read_colour_line(std::string line);
