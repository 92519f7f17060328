// Reading the shell commands' command line.  Options are GNU long options:
// "--name VALUE" or "--name=VALUE"; a value is taken whatever it looks like,
// so "--search -FOO" looks for "-FOO".  Every other argument, and every
// argument after "--", is a request of --request; no argument is a file list
// or a DOS switch here.
#include "control/shell_options.h"

#include <algorithm>

#include "control/text_helpers.h"

namespace {

// Exact, case-sensitive match: no abbreviation is accepted. The pointer leads into the static
// table of shell_long_options(), so it stays valid until the program ends; null means the name is
// unknown.
const shell_long_option* find_option(std::string_view name)
{
    for (const shell_long_option& option : shell_long_options())
        if (option.name == name)
            return &option;
    return nullptr;
}

// The option's name in an argument "--name" or "--name=value".
std::string_view option_name(std::string_view arg)
{
    // Callers have already checked for the two dashes; a shorter argument must not come here.
    // "--bbs=ID" becomes "bbs=ID" and is cut to "bbs"; without a '=' find gives npos and substr
    // keeps the whole rest.
    arg.remove_prefix(2);
    return arg.substr(0, arg.find('='));
}

void set_command(shell_options& o, shell_command command, std::string_view name)
{
    // The first command stays in place when a second one is given. Only the error is set, and that
    // ends the loop in parse_shell_options.
    if (o.command == command) {
        o.error = "--" + std::string(name) + " is given twice";
        return;
    }
    if (o.command != shell_command::none) {
        o.error = "only one of --list, --search, --new, --requests and --request can be given";
        return;
    }
    o.command = command;
}

// An id as the databases are named: upper case.
std::string bbs_id_of(std::string_view value)
{
    std::string id(value);
    upper_ascii(id);
    return id;
}

// Expects a name that find_option knows. A new option needs a branch here as well as its table
// entry: with the entry alone it would be accepted and do nothing.
void apply_option(shell_options& o, std::string_view name, const std::string& value)
{
    if (name == "list") {
        set_command(o, shell_command::list, name);
    } else if (name == "search") {
        set_command(o, shell_command::search, name);
        o.text = value;
    } else if (name == "new") {
        set_command(o, shell_command::new_files, name);
        o.ids.push_back(bbs_id_of(value));
    } else if (name == "requests") {
        set_command(o, shell_command::requests, name);
        o.ids.push_back(bbs_id_of(value));
    } else if (name == "request") {
        set_command(o, shell_command::request, name);
        o.ids.push_back(bbs_id_of(value));
    } else if (name == "bbs") {
        // Shares `ids` with the commands that take an ID, which is why the parser keeps track of
        // --bbs separately.
        o.ids.push_back(bbs_id_of(value));
    } else if (name == "names") {
        o.names_only = true;
    } else if (name == "show-passwords") {
        o.show_passwords = true;
    } else if (name == "tsv") {
        o.tsv = true;
    }
}

// The checks that need the whole command line.
std::string combination_error(const shell_options& o, bool gave_bbs, const std::vector<std::string>& operands)
{
    // The order of the checks decides which message is shown when several things are wrong. This
    // one comes first, so a lone "--tsv" is told that a command is lacking.
    if (o.command == shell_command::none)
        return "give one of --list, --search, --new, --requests and --request";
    if (gave_bbs && o.command != shell_command::search)
        return "--bbs goes with --search only";
    if (o.names_only && o.command != shell_command::search)
        return "--names goes with --search only";
    if (o.show_passwords && o.command != shell_command::requests)
        return "--show-passwords goes with --requests only";
    if (o.command != shell_command::request && !operands.empty())
        return "unexpected argument '" + operands.front() + "'";
    if (o.command == shell_command::search && o.text.empty())
        return "--search needs a TEXT that is not empty";
    for (const std::string& id : o.ids)
        if (id.empty())
            return "an empty ID names no BBS";
    if (o.command == shell_command::request && operands.empty())
        return "--request needs at least one \"NAME [PASSWORD]\" after its ID";
    // Only --request gets here with operands, as the check above turned them away for the other
    // commands. A request of nothing but blanks counts as empty.
    for (const std::string& request : operands)
        if (request.find_first_not_of(' ') == std::string::npos)
            return "an empty request names no file";
    return {};
}

}  // namespace

const std::vector<shell_long_option>& shell_long_options()
{
    // An empty second field marks an option that takes no value; otherwise it is the word shown in
    // the "needs" message.
    static const std::vector<shell_long_option> options = {
        {"list", ""},     {"search", "TEXT"}, {"bbs", "ID"},    {"names", ""},           {"new", "ID"},
        {"requests", "ID"}, {"request", "ID"}, {"tsv", ""},     {"show-passwords", ""},
    };
    return options;
}

std::string shell_usage_text()
{
    return "   Shell commands (plain lines, no screen);\n"
           "     --list                                   - One line per BBS database\n"
           "     --search TEXT [--bbs ID]... [--names]    - Files holding TEXT\n"
           "     --new ID                                 - Files new in the last list\n"
           "     --requests ID [--show-passwords]         - Requests in the REP packet\n"
           "     --request ID \"NAME [PASSWORD]\"...        - Adds requests to the REP packet\n"
           "     --tsv                                    - Tab-separated fields\n";
}

bool is_shell_option(std::string_view arg)
{
    return arg.size() > 2 && arg.substr(0, 2) == "--" && find_option(option_name(arg)) != nullptr;
}

// A modifier such as "--tsv" is enough to answer true, so that parse_shell_options can report the
// missing command. Unknown arguments are passed over here.
bool wants_shell_command(int argc, const char* const* argv)
{
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == nullptr)
            continue;
        const std::string_view arg = argv[i];
        if (arg == "--")
            return false;
        if (is_shell_option(arg))
            return true;
    }
    return false;
}

shell_options parse_shell_options(int argc, const char* const* argv)
{
    shell_options o;
    std::vector<std::string> operands;
    bool gave_bbs = false;
    bool options_ended = false;
    // Stops at the first error, so a later argument cannot replace its message.
    for (int i = 1; i < argc && o.error.empty(); ++i) {
        if (argv[i] == nullptr)
            continue;
        const std::string_view arg = argv[i];
        // A lone "-", an empty argument and "-x" are operands too. They may stand before
        // --request, since they are judged only after the loop.
        if (options_ended || arg.size() < 2 || arg.substr(0, 2) != "--") {
            operands.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            options_ended = true;
            continue;
        }
        const std::string_view name = option_name(arg);
        const shell_long_option* option = find_option(name);
        if (option == nullptr) {
            o.error = "unknown option '--" + std::string(name) + "'";
            break;
        }
        // Only the first '=' separates: "--search=a=b" has it at position 8, giving the value
        // "a=b".
        const size_t equals = arg.find('=');
        std::string value;
        if (option->value.empty()) {
            // Even "--list=" with nothing after it is refused.
            if (equals != std::string_view::npos) {
                o.error = "--" + std::string(name) + " takes no value";
                break;
            }
        } else if (equals != std::string_view::npos) {
            value = std::string(arg.substr(equals + 1));
        } else if (i + 1 < argc && argv[i + 1] != nullptr) {
            // Moving `i` on keeps the value from being read again as an option: "--new --tsv" asks
            // for the ID "--TSV" and leaves `tsv` false.
            value = argv[++i];
        } else {
            o.error = "--" + std::string(name) + " needs " + std::string(option->value);
            break;
        }
        gave_bbs = gave_bbs || name == "bbs";
        apply_option(o, name, value);
    }
    // Skipped after an earlier error, since a half-read command line would give a misleading
    // second message.
    if (o.error.empty())
        o.error = combination_error(o, gave_bbs, operands);
    // Each operand is passed on whole, name and password unsplit, in the order given.
    if (o.error.empty() && o.command == shell_command::request)
        o.requests = operands;
    // --bbs names each BBS once, in the order first given.
    std::vector<std::string> once;
    // The IDs are already in upper case, so "--bbs abc --bbs XYZ --bbs ABC" leaves ABC and XYZ.
    for (const std::string& id : o.ids)
        if (std::find(once.begin(), once.end(), id) == once.end())
            once.push_back(id);
    o.ids = std::move(once);
    return o;
}
