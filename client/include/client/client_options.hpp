#pragma once

// The client's command line options and their environment variables, in one table: the help text
// and the report of unknown options come from it. Read them with no::setting_value and
// no::has_flag (no/setting.hpp has the rules: the command line wins over the environment).

#include "no/setting.hpp"

#include <vector>

namespace client_options {

extern const no::option server;
extern const no::option publisher_key;
extern const no::option update_timeout;
extern const no::option dev_user_5;
extern const no::option dev_user_6;
extern const no::option no_window;

// Every option above, in the help text's order.
const std::vector<no::option>& all();

}
