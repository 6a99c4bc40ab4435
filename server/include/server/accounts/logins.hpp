#pragma once

// Everything before a player joins: the version check and its update, the login timeout, and the
// login itself, checked on the login worker against the accounts, with failed attempts slowing
// their address down. An accepted login hands the client to the players part, which loads the
// character.

#include "server/password.hpp"
#include "server/update_service.hpp"
#include "server/world/shared_world.hpp"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class job_worker;
class players;
class storage;

// The key a login's address is throttled by: an IPv4 address as it is, an IPv6 address by its /64
// (one subscriber's network), an IPv4-mapped IPv6 address as the IPv4 address.
std::string throttle_key(const std::string& address);

// A client has one login pending at most; an address and the server as many as the settings say
// (a slowed address one).
// Connections that have not logged in, beyond which a new connection is closed at once.
constexpr std::size_t max_connections_before_login{ 512 };
// A login of an account that is online takes its connection over when that has sent nothing for
// this long (a connection that died without a word keeps its account online until TCP notices).
constexpr auto takeover_silence = std::chrono::seconds{ 60 };
// An update may keep a connection from the login timeout this long at most.
constexpr auto max_update_duration = std::chrono::minutes{ 10 };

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
    // The connection is gone: a login of it still waiting is not checked.
    void closed(int connection);
    // Closes the connections whose time ran out. A login being checked then may still succeed:
    // the player did log in in time. Now and then forgets throttles that have nothing to hold.
    void close_overdue_connections();
    int pending() const { return pending_total; }

private:
    enum class outcome { accepted, registered, invalid, failed, abandoned };
    struct answer {
        outcome result{ outcome::invalid };
        int64_t account_id{ 0 };
        std::string name;
    };
    // Failed attempts of one address or one account name. Every attempt counts when it is queued,
    // so that logins whose connection went away count too; an accepted one is taken back.
    struct throttle {
        int failures{ 0 };
        server_clock::time_point last_failure{};
        server_clock::time_point slowed_until{};
        server_clock::time_point next_attempt{};
        int strikes{ 0 }; // times it ran out of attempts
        int pending{ 0 };

        void count_attempt(server_clock::time_point now);
        // When the next attempt may be checked; spaces the attempts of a slowed throttle.
        server_clock::time_point due(server_clock::time_point now);
        bool slowed(server_clock::time_point now) const { return now < slowed_until; }
        // True when this attempt ran it out of attempts (it is slowed from now on).
        bool judge(server_clock::time_point now);
    };
    // What the worker checks. A connection that closes cancels it: the password is wiped then, and
    // the worker skips the check.
    struct login_request {
        std::mutex mutex;
        bool cancelled{ false };
        std::string name;
        std::string password;
    };
    struct pending_login {
        std::string address_key;
        std::string account_key;
        server_clock::time_point due;
        std::shared_ptr<login_request> request;
        std::pair<server_clock::time_point, uint64_t> job; // the worker's ticket
    };

    void version_check(client_record& client, const to_server::version_check& message);
    void login(client_record& client, const to_server::login& message);
    // Answers a login at once, as a failure, without queuing it.
    void refuse(client_record& client, const std::string& name, const std::string& why);
    // Login worker thread.
    answer authenticate(const std::string& name, const std::string& password);
    void answered(int connection, const std::string& name, const answer& result);
    // Gives the login's place back to its address and name and judges its outcome; once per login.
    void settle(int connection, const answer& result);
    void accepted(client_record& client, const answer& result);
    bool take_over(const client_record& client, const answer& result);
    void failed(client_record& client, const std::string& name);
    void close_if_overdue(client_record& client);
    std::string timeout_text() const;
    void prune();

    shared_world& shared;
    players& joining;
    job_worker& worker;
    storage& accounts; // the login worker's connection
    const password_cost& passwords;
    std::shared_ptr<const std::vector<update_file>> full_update;
    std::shared_ptr<const std::vector<update_file>> asset_update;
    std::unordered_map<std::string, throttle> addresses;
    std::unordered_map<std::string, throttle> account_names; // lower-case names
    std::unordered_map<int, pending_login> pending_by_connection;
    int pending_total{ 0 };
    int queued_jobs{ 0 }; // pending and cancelled, until the worker reached them
    // Connections in the order they came, with the time by which a login must have accepted them.
    // One timeout for all keeps the deadlines in order.
    std::deque<std::pair<server_clock::time_point, int>> deadlines;
    // Connections receiving an update, with the time their update must have ended by.
    std::deque<std::pair<server_clock::time_point, int>> update_deadlines;
};
