#pragma once

// Everything before a player joins: the version check and its update, the login timeout, and the
// login itself, checked on the login worker against the accounts, with failed attempts slowing
// their address down. An accepted login hands the client to the players part, which loads the
// character.

#include "server/password.hpp"
#include "server/update_service.hpp"
#include "server/world/shared_world.hpp"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class job_worker;
class players;
class storage;

class logins {
public:
    // The cost is read at each use: an in-process server sets it after the parts are made.
    logins(shared_world& shared, players& joining, job_worker& worker, storage& accounts, const password_cost& passwords);
    logins(const logins&) = delete;
    logins& operator=(const logins&) = delete;

    // The update the version check offers: the whole client, or the asset folder alone.
    void offer_updates(std::shared_ptr<const std::vector<update_file>> full, std::shared_ptr<const std::vector<update_file>> assets);

    // A new connection: its record, and the time by which a login must have accepted it.
    void connected(int connection, std::string address);
    // Closes the connections whose time ran out. A login being checked then may still succeed:
    // the player did log in in time.
    void close_overdue_connections();

private:
    enum class outcome { accepted, registered, invalid, failed };
    struct answer {
        outcome result{ outcome::invalid };
        int64_t account_id{ 0 };
        std::string name;
    };
    struct address_record {
        int failures{ 0 };
        server_clock::time_point last_failure{};
        server_clock::time_point slowed_until{};
        server_clock::time_point next_attempt{};
        int strikes{ 0 }; // times the address ran out of attempts
    };

    void version_check(client_record& client, const to_server::version_check& message);
    void login(client_record& client, const to_server::login& message);
    server_clock::time_point due_time(const std::string& address);
    // Login worker thread.
    answer authenticate(const std::string& name, const std::string& password);
    void answered(int connection, const std::string& name, const answer& result);
    void accepted(client_record& client, const answer& result);
    void failed(client_record& client, const std::string& name);
    std::string timeout_text() const;

    shared_world& shared;
    players& joining;
    job_worker& worker;
    storage& accounts; // the login worker's connection
    const password_cost& passwords;
    std::shared_ptr<const std::vector<update_file>> full_update;
    std::shared_ptr<const std::vector<update_file>> asset_update;
    std::unordered_map<std::string, address_record> addresses;
    // Connections in the order they came, with the time by which a login must have accepted them.
    // One timeout for all keeps the deadlines in order.
    std::deque<std::pair<server_clock::time_point, int>> deadlines;
};
