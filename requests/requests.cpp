// Placeholder: the request list and magic requests are built in their own
// piece of work.  Until then tagging refuses quietly and the magic list is empty.
#include "requests/requests.h"

int tag_file(const std::string&) { return 1; }
void enter_request() {}
void delete_request(const std::string&) {}
void load_magic_requests() {}
void add_magic_request() {}
