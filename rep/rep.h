// The REP packet: the requests already in it, and writing the request messages.
#pragma once

// Unpacks the REP packet and loads its request messages into the request list.
void read_existing_rep();
// Writes one request message per request into the message file and packs the REP packet.
void generate_rep();
