/*
 * Carries a connection from its arrival to an accepted login. The tick thread takes a login
 * message, applies the caps and throttles, and posts the password check to the worker; the
 * worker's answer returns through post_result() and runs in a later tick, so the counters and
 * throttle tables need no lock. Only the login_request is shared between the two threads, under
 * its own mutex. Each attempt is charged to its address and its account name when it is queued,
 * and settle() closes that account once, whether an answer or a closed connection comes first.
 * Login deadlines and update downloads are handled here too.
 */
#include "server/accounts/logins.hpp"
#include "server/connection_hub.hpp"
#include "server/gameplay/players.hpp"
#include "server/job_worker.hpp"
#include "server/server_log.hpp"
#include "server/storage.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace {

// Used twice: for the failures of one connection, after which it is closed, and for those of an
// address or account name, after which it is slowed.
constexpr int failed_logins_allowed{ 5 };
constexpr auto slowed_duration = std::chrono::minutes{ 5 };
constexpr auto failure_memory = std::chrono::minutes{ 15 };
// At 60 ticks a second this is once a minute.
constexpr uint64_t ticks_between_prunes{ 3600 };

// Changes ASCII letters only, as the database compares names, so "Bob" and "bob" share one
// throttle.
std::string lower_case(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

}

// The key under which an address is throttled. IPv4 addresses, and text that does not parse as
// IPv6, are their own key; an IPv6 address is reduced to its /64 network, since one host can
// usually pick any address within it.
std::string throttle_key(const std::string& address) {
    unsigned char bytes[16]{};
    if (address.find(':') == std::string::npos || inet_pton(AF_INET6, address.c_str(), bytes) != 1) {
        return address;
    }
    static constexpr unsigned char mapped_prefix[12]{ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff };
    char text[INET6_ADDRSTRLEN]{};
    // Must come before the cut to /64: IPv4-mapped addresses all have zeros in their first eight
    // bytes, so every IPv4 client would otherwise share one key. The last four bytes are the IPv4
    // address, which gives the same key as its plain form.
    if (std::memcmp(bytes, mapped_prefix, sizeof(mapped_prefix)) == 0) {
        inet_ntop(AF_INET, bytes + 12, text, sizeof(text));
        return text;
    }
    std::memset(bytes + 8, 0, 8);
    inet_ntop(AF_INET6, bytes, text, sizeof(text));
    return std::string{ text } + "/64";
}

// ---------------------------------------------------------------------------------- throttle

void logins::throttle::count_attempt(server_clock::time_point now) {
    // The attempt is counted as a failure before its outcome is known, so that attempts running
    // side by side are all counted; settle() takes it back if the login succeeds. The old count is
    // dropped once the latest attempt is more than failure_memory ago.
    if (now - last_failure > failure_memory) {
        failures = 0;
    }
    failures++;
    last_failure = now;
}

// When the next password check may begin. While slowed, each call also reserves a turn by moving
// next_attempt on, so call it once per queued attempt.
server_clock::time_point logins::throttle::due(server_clock::time_point now) {
    if (!slowed(now)) {
        return now;
    }
    // Doubles with each strike up to a ceiling: strikes 1, 2, 3, 4, 5 give 1, 2, 4, 8, 16 seconds,
    // and from the sixth on 32 is cut to 30. The inner min keeps the shift small however many
    // strikes there are.
    const auto delay = std::chrono::seconds{ std::min(1 << std::min(strikes - 1, 5), 30) };
    const auto at = std::max(now, next_attempt);
    next_attempt = at + delay;
    return at;
}

// Called when an attempt has ended without success. At the fifth counted failure it adds a strike,
// slows the record and returns true, so that the caller logs it. The count starts again from zero,
// so five more failures during the slowed time bring another strike and a fresh five minutes.
bool logins::throttle::judge(server_clock::time_point now) {
    if (failures < failed_logins_allowed) {
        return false;
    }
    strikes++;
    failures = 0;
    slowed_until = now + slowed_duration;
    next_attempt = now + std::chrono::seconds{ 1 };
    return true;
}

// ------------------------------------------------------------------------------------ logins

logins::logins(shared_world& shared, players& joining, job_worker& worker, storage& accounts, const password_cost& passwords)
    : shared{ shared }, joining{ joining }, worker{ worker }, accounts{ accounts }, passwords{ passwords } {
    // A version check is answered at any time, once.
    shared.any_phase.on<to_server::version_check>([this](client_record& client, const to_server::version_check& message) { version_check(client, message); });
    // Accepted in the connected phase only: while a check runs the phase is authenticating, so a
    // connection has at most one login pending.
    shared.messages_in(client_phase::connected).on<to_server::login>([this](client_record& client, const to_server::login& message) { login(client, message); });
}

// Needed before the first version check that calls for an update, since version_check() reads
// through these pointers.
void logins::offer_updates(std::shared_ptr<const std::vector<update_file>> full, std::shared_ptr<const std::vector<update_file>> assets) {
    full_update = std::move(full);
    asset_update = std::move(assets);
}

void logins::connected(int connection, std::string address) {
    client_record& client{ shared.clients[connection] = client_record{ connection, std::move(address) } };
    client.last_heard = shared.now();
    // The new connection is already in the table and counts itself, so exactly
    // max_connections_before_login may wait. Connections that are closing are not counted.
    const auto before_login = std::count_if(shared.clients.begin(), shared.clients.end(), [](const auto& entry) {
        return entry.second.phase == client_phase::connected || entry.second.phase == client_phase::authenticating;
    });
    if (static_cast<std::size_t>(before_login) > max_connections_before_login) {
        SERVER_LOG("connection " << connection << " (" << client.address << "): closed at once, " << max_connections_before_login
                                 << " connections have not logged in");
        shared.close_client(client, "too many connections before login");
        return;
    }
    if (shared.settings.login_timeout_seconds > 0) {
        // The timeout is the same for every connection and the clock is steady, so appending keeps
        // the queue sorted by time and only its front needs looking at. Entries are not removed
        // when a client logs in or leaves; they are skipped when they come due.
        deadlines.emplace_back(shared.now() + std::chrono::seconds{ shared.settings.login_timeout_seconds }, connection);
    }
}

// Ends the login this connection still has pending, if any. It counts as a failure, so hanging up
// before the answer does not spare the address or the name.
void logins::closed(int connection) {
    const auto found = pending_by_connection.find(connection);
    if (found == pending_by_connection.end()) {
        return;
    }
    {
        login_request& request{ *found->second.request };
        std::lock_guard lock{ request.mutex };
        request.cancelled = true;
        std::fill(request.password.begin(), request.password.end(), '\0');
        request.password.clear();
        request.password.shrink_to_fit();
    }
    // A job the worker has not begun goes; one it has begun still answers, to nobody.
    if (worker.cancel(found->second.job)) {
        // A cancelled job never reaches answered(), which lowers this count for the jobs that do
        // run.
        queued_jobs--;
    }
    // Its slot goes back to the address at once, as does its turn if it was the one waiting.
    const server_clock::time_point due{ found->second.due };
    for (auto* record : { &addresses[found->second.address_key], &account_names[found->second.account_key] }) {
        // Without this, a turn reserved and not used would still delay the next attempt. Example:
        // a login due in 10 seconds with a delay of 16 set next_attempt to 26 seconds; it goes
        // back to 10.
        if (record->slowed(shared.now()) && record->next_attempt > due) {
            record->next_attempt = due;
        }
    }
    settle(connection, answer{ outcome::abandoned });
}

std::string logins::timeout_text() const {
    return "no login within " + std::to_string(shared.settings.login_timeout_seconds) + " seconds";
}

// A login being checked may still succeed, so it is only marked, and answered() closes the
// connection if it is refused. Clients past the login are left alone, which makes a stale deadline
// harmless.
void logins::close_if_overdue(client_record& client) {
    if (client.phase == client_phase::authenticating) {
        client.login_overdue = true;
    } else if (client.phase == client_phase::connected) {
        SERVER_LOG("connection " << client.connection << " (" << client.address << "): " << timeout_text() << "; closing");
        shared.close_client(client, timeout_text());
    }
}

void logins::close_overdue_connections() {
    const auto time = shared.now();
    while (!deadlines.empty() && deadlines.front().first <= time) {
        const int connection{ deadlines.front().second };
        deadlines.pop_front();
        auto* client = shared.find_client(connection);
        // A client receiving an update is passed over here for good; its entry in update_deadlines
        // takes over.
        if (client && !client->receiving_update) {
            close_if_overdue(*client);
        }
    }
    // An update holds a connection open without a login, but not for ever: a peer that asked for
    // one and does not read it would keep its slot.
    while (!update_deadlines.empty() && update_deadlines.front().first <= time) {
        const int connection{ update_deadlines.front().second };
        update_deadlines.pop_front();
        if (auto* client = shared.find_client(connection)) {
            client->receiving_update = false;
            close_if_overdue(*client);
        }
    }
    if (shared.tick_count % ticks_between_prunes == 0) {
        prune();
    }
}

// Throttles with nothing pending, not slowed, and whose failures are forgotten hold nothing.
void logins::prune() {
    const auto now = shared.now();
    for (auto* table : { &addresses, &account_names }) {
        std::erase_if(*table, [&](const auto& entry) {
            const throttle& record{ entry.second };
            // A record with a login pending must stay, as settle() looks it up again by key.
            // Strikes go with the record, so an address or name that stays quiet long enough
            // starts over at the shortest delay.
            return record.pending == 0 && !record.slowed(now) && now - record.last_failure > failure_memory;
        });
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
    // For update_kind::none this picks the assets, but the function returns before using them.
    const auto& files = kind == update_kind::full ? full_update : asset_update;
    if (kind == update_kind::none) {
        SERVER_LOG("connection " << client.connection << ": client version " << message.version << " is current");
        return;
    }
    SERVER_LOG("connection " << client.connection << ": client version " << message.version
                             << (message.assets_missing ? " without assets" : "") << ": sending the "
                             << (kind == update_kind::full ? "full" : "asset") << " update, " << files->size() << " files");
    // receiving_update stays false here, so the ordinary login timeout still applies.
    if (files->empty()) {
        SERVER_LOG("connection " << client.connection << ": the update is empty; the client will give up waiting");
        return;
    }
    // The reply above goes out before any chunk: it is sent first.
    shared.flush(client);
    shared.hub->start_update(client.connection, files);
    client.receiving_update = true;
    if (shared.settings.login_timeout_seconds > 0) {
        update_deadlines.emplace_back(shared.now() + max_update_duration, client.connection);
    }
}

// An empty reason logs no line of its own; failed() logs the refusal in any case.
void logins::refuse(client_record& client, const std::string& name, const std::string& why) {
    // Refused without a check, it costs nothing and does not count against the address: the
    // connection itself is closed after five.
    if (!why.empty()) {
        SERVER_LOG("login refused at once on connection " << client.connection << " from " << client.address << ": " << why);
    }
    failed(client, name);
}

// Checked before anything is queued: the password's length and the name's rules, then the caps on
// pending logins. Every queued attempt counts against its address and its name at once.
void logins::login(client_record& client, const to_server::login& message) {
    const auto now = shared.now();
    if (!is_acceptable_password(message.password) || !is_valid_account_name(message.user_name)) {
        refuse(client, message.user_name, "");
        return;
    }
    const std::string address_key{ throttle_key(client.address) };
    const std::string account_key{ lower_case(message.user_name) };
    throttle& address{ addresses[address_key] };
    throttle& account{ account_names[account_key] };
    // queued_jobs can exceed pending_total: when a connection closes during its check, the login
    // is settled at once but the job runs on. The second limit bounds those leftovers, at 1024
    // jobs with the default of 64.
    if (pending_total >= shared.settings.pending_logins || queued_jobs >= 16 * shared.settings.pending_logins) {
        refuse(client, message.user_name, std::to_string(pending_total) + " logins are being checked");
        return;
    }
    // A slowed address gets one pending login instead of its usual share, so its attempts run one
    // after another.
    if (address.pending >= (address.slowed(now) ? 1 : shared.settings.pending_logins_per_address)) {
        refuse(client, message.user_name, "the address has " + std::to_string(address.pending) + " logins being checked");
        return;
    }
    if (account.slowed(now) && account.pending >= 1) {
        refuse(client, message.user_name, "the account is slowed and has a login being checked");
        return;
    }
    address.count_attempt(now);
    account.count_attempt(now);
    // Both calls are made, so each slowed record reserves its own turn; the check waits for the
    // later of the two.
    const auto due = std::max(address.due(now), account.due(now));
    address.pending++;
    account.pending++;
    pending_total++;
    queued_jobs++;
    client.phase = client_phase::authenticating;
    const int connection{ client.connection };
    auto request = std::make_shared<login_request>();
    request->name = message.user_name;
    request->password = message.password;
    // Recorded before the job is posted. The answer cannot overtake the job id stored here,
    // because it is run by a later tick on this same thread.
    pending_login& pending{ pending_by_connection[connection] = pending_login{ address_key, account_key, due, request, {} } };
    pending.job = worker.post(
        [this, connection, request] {
            answer result{ outcome::abandoned };
            std::string name;
            std::string password;
            {
                // Copies what it needs and lets go of the lock, so that closed() on the tick
                // thread never waits for the slow hashing. An empty password means the login was
                // cancelled, and the result stays abandoned.
                std::lock_guard lock{ request->mutex };
                name = request->name;
                if (!request->cancelled) {
                    password = std::move(request->password);
                }
            }
            // A login whose connection went away is not checked: nobody waits for the answer.
            if (!password.empty()) {
                result = authenticate(name, password);
            }
            shared.post_result([this, connection, result = std::move(result), name] { answered(connection, name, result); });
        },
        due);
}

// Runs on the worker thread, which is why the database connection is used here and not in the
// tick. The name returned is the one stored at registration, whatever case the client typed.
logins::answer logins::authenticate(const std::string& name, const std::string& password) {
    auto account = accounts.find_account(name);
    // Only a name not found is registered; a known name always goes through the password check
    // below. If adding fails, the login ends like that of an unknown name.
    if (!account && shared.settings.dev_register && is_acceptable_new_password(password)) {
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
        // The result is ignored on purpose: the hashing makes an unknown name take about as long
        // as a wrong password, so the response time does not tell which names exist.
        verify_password(decoy_password_hash(passwords), password);
        return {};
    }
    if (!verify_password(account->password_hash, password)) {
        return {};
    }
    return { outcome::accepted, account->id, account->name };
}

// Releases what login() reserved for this connection. A second call finds nothing and returns, so
// a late answer after closed() changes no throttle.
void logins::settle(int connection, const answer& result) {
    const auto found = pending_by_connection.find(connection);
    if (found == pending_by_connection.end()) {
        return;
    }
    const auto now = shared.now();
    pending_total--;
    for (auto [table, key] : { std::pair{ &addresses, &found->second.address_key }, std::pair{ &account_names, &found->second.account_key } }) {
        throttle& record{ (*table)[*key] };
        record.pending--;
        if (result.result == outcome::accepted || result.result == outcome::registered) {
            // Takes back this attempt only; earlier failures remain. The floor of zero matters
            // when another attempt's judge() has reset the count in the meantime.
            record.failures = std::max(0, record.failures - 1); // the attempt was no failure
        } else if (record.judge(now)) {
            SERVER_LOG((table == &addresses ? "address " : "account name ") << *key << " is slowed for " << slowed_duration.count()
                                                                               << " minutes after " << failed_logins_allowed << " failed logins");
        }
    }
    // Last, because the loop's key pointers point into this entry.
    pending_by_connection.erase(found);
}

// Back on the tick thread with the worker's answer. The client may have gone or be closing by now;
// then only the counters are brought up to date.
void logins::answered(int connection, const std::string& name, const answer& result) {
    queued_jobs--;
    settle(connection, result);
    auto* client = shared.find_client(connection);
    if (!client || client->phase != client_phase::authenticating) {
        return;
    }
    // Lets the client try again if the login is refused; accepted() moves it on to logged_in.
    client->phase = client_phase::connected;
    if (result.result == outcome::invalid || result.result == outcome::failed || result.result == outcome::abandoned) {
        failed(*client, name);
    } else if (take_over(*client, result)) {
        accepted(*client, result);
        // Returning here skips the overdue check below, so a login that succeeds after its
        // deadline is kept.
        return;
    } else if (shared.online_accounts.count(result.account_id) != 0) {
        SERVER_LOG("login refused: " << result.name << " is already logged in (connection " << connection << ")");
        // The password was right, so this refusal does not count toward the connection's failed
        // logins.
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

// The account's connection has been silent too long: it is closed, its player saved and gone, and
// the new login is accepted in its place.
bool logins::take_over(const client_record& client, const answer& result) {
    const auto online = shared.online_accounts.find(result.account_id);
    if (online == shared.online_accounts.end()) {
        return false;
    }
    const int old{ online->second };
    const client_record* silent{ shared.find_client(old) };
    // A connection whose record is already gone counts as silent. One heard from recently keeps
    // the account, and answered() then refuses the newcomer.
    if (silent && shared.now() - silent->last_heard < takeover_silence) {
        return false;
    }
    SERVER_LOG("login of " << result.name << " on connection " << client.connection << " takes over connection " << old
                           << ", silent for " << takeover_silence.count() << " seconds or more");
    shared.hub->close(old, "taken over by a new login of its account", false);
    closed(old);
    // Must happen before accepted() loads the character, so that the new login starts from what
    // the old player saved.
    joining.closed(old);
    shared.online_accounts.erase(result.account_id);
    return true;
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

// Wrong name, wrong password, a full queue and an internal error all get the same reply, so the
// client cannot tell them apart; the log has the details.
void logins::failed(client_record& client, const std::string& name) {
    client.failed_logins++;
    // A name that breaks the rules is not printed, which keeps control characters and overlong
    // text out of the log.
    SERVER_LOG("login failed: " << (is_valid_account_name(name) ? name : std::string{ "(invalid name)" }) << " on connection "
                                << client.connection << " from " << client.address << " (" << client.failed_logins << " of "
                                << failed_logins_allowed << ")");
    client.send(to_client::login_result{ to_client::login_invalid, "Invalid username or password." });
    if (client.failed_logins >= failed_logins_allowed) {
        // Queued before the close, since close_client() sends what is waiting first.
        client.send(to_client::login_result{ to_client::login_too_many_attempts, "Too many attempts. Try again in a few minutes." });
        shared.close_client(client, std::to_string(failed_logins_allowed) + " failed logins");
    }
}
