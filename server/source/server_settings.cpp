/*
 * Turns the server's command line into a command with its settings, and holds the help text that
 * describes them. Arguments are read once from left to right: a leading account add NAME is
 * consumed first, then the options, where one that needs a value takes the argument after it.
 * Numbers pass through one strict parser with a range for each option. The first problem ends the
 * reading with the command set to invalid and a message in error, so a caller must look at the
 * command before using the settings.
 */
#include "server/server_settings.hpp"

#include <charconv>

namespace {

// Accepts the text only if the whole of it is one decimal number within the inclusive range.
// from_chars skips no spaces and takes no plus sign; "80x" fails because parsing stops before the
// end, and an empty text or a number too large for 64 bits fails through ec. value may be
// overwritten even when the result is false: "70000" against a maximum of 65535 leaves 70000 in
// it.
bool parse_int(const std::string& text, int64_t minimum, int64_t maximum, int64_t& value) {
    const char* end{ text.data() + text.size() };
    const auto result = std::from_chars(text.data(), end, value);
    return result.ec == std::errc{} && result.ptr == end && value >= minimum && value <= maximum;
}

}

command_line parse_command_line(const std::vector<std::string>& arguments) {
    command_line result;
    result.command = server_command::run;
    std::size_t index{ 0 };
    // A lone "account" does not enter here; the option loop refuses it as an unknown option. A
    // name that starts with a dash is refused, so "account add --db FILE" cannot create an account
    // called --db.
    if (arguments.size() >= 2 && arguments[0] == "account") {
        if (arguments[1] != "add" || arguments.size() < 3 || arguments[2].empty() || arguments[2][0] == '-') {
            result.command = server_command::invalid;
            result.error = "expected: account add NAME [--db FILE]";
            return result;
        }
        result.command = server_command::account_add;
        result.account_name = arguments[2];
        index = 3;
    }
    // Returns a copy of result that still holds the settings parsed so far; only command and error
    // mark it as failed.
    const auto fail = [&](const std::string& error) {
        result.command = server_command::invalid;
        result.error = error;
        return result;
    };
    for (; index < arguments.size(); index++) {
        const std::string& option{ arguments[index] };
        // Help wins over whatever follows it, which is not read at all, but an error further left
        // has already returned.
        if (option == "--help" || option == "-h") {
            result.command = server_command::help;
            return result;
        }
        if (option == "--dev-register") {
            result.settings.dev_register = true;
            continue;
        }
        if (option == "--verbose") {
            result.settings.verbose = true;
            continue;
        }
        // An option with a value must be named both here and in the chain below: left out here it
        // is unknown, left out there its value is dropped without a message.
        const bool takes_value{ option == "--bind" || option == "--port" || option == "--db" || option == "--assets" ||
                                option == "--updates" || option == "--newest-version" || option == "--world" ||
                                option == "--stats-file" || option == "--connections-per-address" ||
                                option == "--login-timeout" || option == "--pending-logins" || option == "--pending-logins-per-address" };
        if (!takes_value) {
            return fail("unknown option " + option);
        }
        if (index + 1 >= arguments.size()) {
            return fail(option + " needs a value");
        }
        // The next argument is taken as it stands, even if it looks like an option: "--db
        // --verbose" names a file called --verbose. The increment also makes the loop step past
        // the value.
        const std::string& value{ arguments[++index] };
        // account add only knows --db: the other settings mean nothing there.
        if (result.command == server_command::account_add && option != "--db") {
            return fail(option + " is not an option of account add");
        }
        int64_t number{ 0 };
        if (option == "--bind") {
            result.settings.bind_address = value;
        } else if (option == "--port") {
            if (!parse_int(value, 0, 65535, number)) {
                return fail("--port needs a number from 0 to 65535");
            }
            result.settings.port = static_cast<int>(number);
        } else if (option == "--db") {
            result.settings.database = value;
        } else if (option == "--assets") {
            result.settings.assets = value;
        } else if (option == "--updates") {
            result.settings.updates = value;
        } else if (option == "--newest-version") {
            // The range is exactly that of int32_t, so the cast below cannot change the number.
            if (!parse_int(value, INT32_MIN, INT32_MAX, number)) {
                return fail("--newest-version needs a 32-bit number");
            }
            result.settings.newest_version = static_cast<int32_t>(number);
        } else if (option == "--world") {
            result.settings.world = value;
        } else if (option == "--connections-per-address") {
            if (!parse_int(value, 1, 1000000, number)) {
                return fail("--connections-per-address needs a number from 1 to 1000000");
            }
            result.settings.connections_per_address = static_cast<int>(number);
        } else if (option == "--login-timeout") {
            if (!parse_int(value, 0, 86400, number)) {
                return fail("--login-timeout needs a number of seconds from 0 to 86400");
            }
            result.settings.login_timeout_seconds = static_cast<int>(number);
        } else if (option == "--pending-logins" || option == "--pending-logins-per-address") {
            if (!parse_int(value, 1, 1000000, number)) {
                return fail(option + " needs a number from 1 to 1000000");
            }
            (option == "--pending-logins" ? result.settings.pending_logins : result.settings.pending_logins_per_address) = static_cast<int>(number);
        } else if (option == "--stats-file") {
            result.settings.stats_file = value;
        }
        // Only the text options can arrive here empty, since parse_int has already refused an
        // empty number. The empty text is stored by now, but the command becomes invalid.
        if (value.empty()) {
            return fail(option + " needs a non-empty value");
        }
    }
    return result;
}

// The defaults are typed into this text and not read from the settings, so a changed default or a
// new option has to be repeated here by hand.
std::string usage_text() {
    return "Usage:\n"
           "  brakmor-server [options]            run the game server\n"
           "  brakmor-server account add NAME [--db FILE]\n"
           "                                      add an account; the password is read from standard input\n"
           "  brakmor-server --help               show this text\n"
           "\n"
           "Options:\n"
           "  --bind ADDR            address to listen on (default 127.0.0.1)\n"
           "  --port N               TCP port (default 7524; 0 picks a free port, printed when listening)\n"
           "  --db FILE              SQLite database of accounts and characters (default brakmor.db)\n"
           "  --assets DIR           asset folder with the world and definition files (default assets)\n"
           "  --updates DIR          folder whose files make up the client update (default updates)\n"
           "  --newest-version N     newest client version (default 19030600)\n"
           "  --world NAME           world to load from the asset folder (default main)\n"
           "  --dev-register         register unknown user names at their first login (development only)\n"
           "  --connections-per-address N\n"
           "                         open connections allowed from one address (default 32)\n"
           "  --login-timeout SECONDS\n"
           "                         close connections not logged in this long after connecting, unless they\n"
           "                         are receiving an update (default 120; 0 never closes them)\n"
           "  --pending-logins N     logins waiting for their password check at once (default 64)\n"
           "  --pending-logins-per-address N\n"
           "                         of them from one address (default 2; 1 while the address is slowed)\n"
           "  --stats-file FILE      append every tick's duration in microseconds and the player count\n"
           "  --verbose              log every message\n";
}
