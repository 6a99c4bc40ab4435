#include "server/accounts/logins.hpp"
#include "server/connection_hub.hpp"
#include "server/gameplay/players.hpp"
#include "server/job_worker.hpp"
#include "server/server_log.hpp"
#include "server/storage.hpp"

#include <algorithm>

namespace {

constexpr int failed_logins_allowed{ 5 };
constexpr auto slowed_address_duration = std::chrono::minutes{ 5 };
constexpr auto failure_memory = std::chrono::minutes{ 15 };
constexpr std::size_t max_password_size{ 1024 };

}

logins::logins(shared_world& shared, players& joining, job_worker& worker, storage& accounts, const password_cost& passwords)
    : shared{ shared }, joining{ joining }, worker{ worker }, accounts{ accounts }, passwords{ passwords } {
    // A version check is answered at any time, once.
    shared.any_phase.on<to_server::version_check>([this](client_record& client, const to_server::version_check& message) { version_check(client, message); });
    shared.messages_in(client_phase::connected).on<to_server::login>([this](client_record& client, const to_server::login& message) { login(client, message); });
}

void logins::offer_updates(std::shared_ptr<const std::vector<update_file>> full, std::shared_ptr<const std::vector<update_file>> assets) {
    full_update = std::move(full);
    asset_update = std::move(assets);
}

void logins::connected(int connection, std::string address) {
    shared.clients[connection] = client_record{ connection, std::move(address) };
    if (shared.settings.login_timeout_seconds > 0) {
        deadlines.emplace_back(shared.now() + std::chrono::seconds{ shared.settings.login_timeout_seconds }, connection);
    }
}

std::string logins::timeout_text() const {
    return "no login within " + std::to_string(shared.settings.login_timeout_seconds) + " seconds";
}

void logins::close_overdue_connections() {
    const auto time = shared.now();
    while (!deadlines.empty() && deadlines.front().first <= time) {
        const int connection{ deadlines.front().second };
        deadlines.pop_front();
        auto* client = shared.find_client(connection);
        if (!client || client->receiving_update) {
            continue;
        }
        if (client->phase == client_phase::authenticating) {
            client->login_overdue = true;
        } else if (client->phase == client_phase::connected) {
            SERVER_LOG("connection " << connection << " (" << client->address << "): " << timeout_text() << "; closing");
            shared.close_client(*client, timeout_text());
        }
    }
}

void logins::version_check(client_record& client, const to_server::version_check& message) {
    if (client.version_checked) {
        shared.reject(client, "a second version check");
        return;
    }
    client.version_checked = true;
    const int32_t newest{ shared.settings.newest_version };
    client.send(to_client::newest_version{ newest });
    const update_kind kind{ choose_update(newest, message.version, message.assets_missing) };
    const auto& files = kind == update_kind::full ? full_update : asset_update;
    if (kind == update_kind::none) {
        SERVER_LOG("connection " << client.connection << ": client version " << message.version << " is current");
        return;
    }
    SERVER_LOG("connection " << client.connection << ": client version " << message.version
                             << (message.assets_missing ? " without assets" : "") << ": sending the "
                             << (kind == update_kind::full ? "full" : "asset") << " update, " << files->size() << " files");
    if (files->empty()) {
        SERVER_LOG("connection " << client.connection << ": the update is empty; the client will give up waiting");
        return;
    }
    // The reply above goes out before any chunk: it is sent first.
    shared.flush(client);
    shared.hub->start_update(client.connection, files);
    client.receiving_update = true;
}

server_clock::time_point logins::due_time(const std::string& address) {
    const auto now = shared.now();
    auto& record = addresses[address];
    if (now >= record.slowed_until) {
        return now;
    }
    const auto delay = std::chrono::seconds{ std::min(1 << std::min(record.strikes - 1, 5), 30) };
    const auto due = std::max(now, record.next_attempt);
    record.next_attempt = due + delay;
    return due;
}

void logins::login(client_record& client, const to_server::login& message) {
    client.phase = client_phase::authenticating;
    const auto due = due_time(client.address);
    const int connection{ client.connection };
    worker.post(
        [this, connection, name = message.user_name, password = message.password] {
            auto result = authenticate(name, password);
            shared.post_result([this, connection, result = std::move(result), name] { answered(connection, name, result); });
        },
        due);
}

logins::answer logins::authenticate(const std::string& name, const std::string& password) {
    if (!is_valid_account_name(name) || password.empty() || password.size() > max_password_size) {
        verify_password(decoy_password_hash(passwords), password);
        return {};
    }
    auto account = accounts.find_account(name);
    if (!account && shared.settings.dev_register) {
        const auto hash = hash_password(password, passwords);
        if (!hash) {
            return { outcome::failed };
        }
        if (accounts.add_account(name, *hash) == add_account_result::added) {
            account = accounts.find_account(name);
            if (account) {
                return { outcome::registered, account->id, account->name };
            }
        }
    }
    if (!account) {
        verify_password(decoy_password_hash(passwords), password);
        return {};
    }
    if (!verify_password(account->password_hash, password)) {
        return {};
    }
    return { outcome::accepted, account->id, account->name };
}

void logins::answered(int connection, const std::string& name, const answer& result) {
    auto* client = shared.find_client(connection);
    if (!client || client->phase != client_phase::authenticating) {
        return;
    }
    client->phase = client_phase::connected;
    if (result.result == outcome::invalid || result.result == outcome::failed) {
        failed(*client, name);
    } else if (shared.online_accounts.count(result.account_id) != 0) {
        SERVER_LOG("login refused: " << result.name << " is already logged in (connection " << connection << ")");
        client->send(to_client::login_result{ to_client::login_already_logged_in, "Already logged in." });
    } else {
        accepted(*client, result);
        return;
    }
    if (client->login_overdue && client->phase == client_phase::connected) {
        SERVER_LOG("connection " << connection << " (" << client->address << "): " << timeout_text() << "; closing");
        shared.close_client(*client, timeout_text());
    }
}

void logins::accepted(client_record& client, const answer& result) {
    if (result.result == outcome::registered) {
        SERVER_LOG("dev registration: new account " << result.name << " registered at its first login");
    }
    shared.online_accounts[result.account_id] = client.connection;
    client.phase = client_phase::logged_in;
    client.account_id = result.account_id;
    client.name = result.name;
    SERVER_LOG("login accepted: " << result.name << " on connection " << client.connection << " from " << client.address);
    client.send(to_client::login_result{ to_client::login_accepted, "Welcome to Brakmor, " + result.name + "." });
    joining.load_character(client);
}

void logins::failed(client_record& client, const std::string& name) {
    client.failed_logins++;
    const auto now = shared.now();
    auto& address = addresses[client.address];
    if (now - address.last_failure > failure_memory) {
        address.failures = 0;
    }
    address.failures++;
    address.last_failure = now;
    SERVER_LOG("login failed: " << (is_valid_account_name(name) ? name : std::string{ "(invalid name)" }) << " on connection "
                                << client.connection << " from " << client.address << " (" << client.failed_logins << " of "
                                << failed_logins_allowed << ")");
    client.send(to_client::login_result{ to_client::login_invalid, "Invalid username or password." });
    if (client.failed_logins >= failed_logins_allowed || address.failures >= failed_logins_allowed) {
        address.strikes++;
        address.failures = 0;
        address.slowed_until = now + slowed_address_duration;
        address.next_attempt = now + std::chrono::seconds{ 1 };
        SERVER_LOG("address " << client.address << " is slowed for " << slowed_address_duration.count() << " minutes after "
                              << failed_logins_allowed << " failed logins");
        if (client.failed_logins >= failed_logins_allowed) {
            shared.close_client(client, std::to_string(failed_logins_allowed) + " failed logins");
        }
    }
}
