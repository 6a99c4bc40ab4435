#include "client/client_options.hpp"
#include "no/server_address.hpp"

namespace client_options {

const no::option server{ no::server_argument, no::server_environment_variable, "host[:port]",
                         "the game server (default localhost:7524)" };
const no::option publisher_key{ "--publisher-key", "BRAKMOR_PUBLISHER_KEY", "HEX",
                                "the public key that signs client updates (default: the release key)" };
const no::option update_timeout{ "--update-timeout-ms", "BRAKMOR_UPDATE_TIMEOUT_MS", "MILLISECONDS",
                                 "how long the updater waits for the server (default 11000)" };
const no::option dev_user_5{ "--dev-user-5", "BRAKMOR_DEV_USER_5", "NAME", "the name the 5 key fills in on the login screen" };
const no::option dev_user_6{ "--dev-user-6", "BRAKMOR_DEV_USER_6", "NAME", "the name the 6 key fills in on the login screen" };
const no::option no_window{ "--no-window", "", "", "end at once without opening a window" };

const std::vector<no::option>& all() {
    static const std::vector<no::option> options{ server, publisher_key, update_timeout, dev_user_5, dev_user_6, no_window };
    return options;
}

}
