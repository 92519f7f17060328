// What the shell commands need to know of their surroundings: the locale's
// character set and whether standard output is a terminal.
#include "platform/platform.h"

#include <clocale>
#include <cstring>
#include <langinfo.h>
#include <unistd.h>

bool locale_is_utf8()
{
    // The locale of the environment (LANG, LC_ALL, LC_CTYPE); the program
    // itself formats nothing through it.
    const char* chosen = std::setlocale(LC_CTYPE, "");
    if (chosen == nullptr)
        return false;
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

bool stdout_is_terminal()
{
    return isatty(STDOUT_FILENO) == 1;
}
