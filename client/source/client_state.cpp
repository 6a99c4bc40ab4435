#include "client/client_state.hpp"
#include "no/debug.hpp"
#include "no/platform.hpp"
#include "no/png.hpp"
#include "no/server_address.hpp"
#include "no/socket.hpp"
#include "no/window.hpp"

namespace {

int connection{ -1 };

}

client_state::client_state() {
    if (connection == -1) {
        const no::server_address address{ no::configured_server_address() };
        MESSAGE("Connecting to " << address.host << ":" << address.port);
        connection = no::open_socket(address.host, address.port);
    }
    const no::surface icon{ no::load_png(no::asset_path("sprites/icon.png")) };
    if (icon.format() == no::pixel_format::rgba) {
        window().set_icon(icon.data(), icon.width(), icon.height());
    }
}

int server_socket() {
    return connection;
}

std::string client_setting(const std::string& option, const std::string& environment_variable, const std::string& fallback) {
    const auto arguments = no::platform::arguments();
    for (std::size_t i{ 0 }; i < arguments.size(); i++) {
        if (arguments[i] == option && i + 1 < arguments.size()) {
            return arguments[i + 1];
        }
        if (arguments[i].rfind(option + "=", 0) == 0) {
            return arguments[i].substr(option.size() + 1);
        }
    }
    if (const std::string value{ no::platform::environment_variable(environment_variable) }; !value.empty()) {
        return value;
    }
    return fallback;
}
