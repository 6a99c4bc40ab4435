// Hostile logins, in process: what a login costs the server is bounded before it is queued, and
// failures, abandoned or not, slow the address and the name.

#include "server_session_fixture.hpp"
#include "server/accounts/logins.hpp"
#include "server/storage.hpp"

using namespace server_session_test;

// Logins that cost a hash are bounded before they are queued: per address, per server, by their
// length; what is refused is answered in the same tick, without the worker.
TEST_F(server_session, logins_are_capped_and_checked_before_they_are_queued) {
    auto& server = start();
    const int first{ server.connect() };
    const int second{ server.connect() };
    const int third{ server.connect() };
    const int long_password{ server.connect("198.51.100.1") };
    const int bad_name{ server.connect("198.51.100.2") };
    server.receive(first, to_server::login{ "alice", "alice-password" });
    server.receive(second, to_server::login{ "bob", "bob-password" });
    server.receive(third, to_server::login{ "alice", "alice-password" });
    server.receive(long_password, to_server::login{ "alice", std::string(max_password_size + 1, 'x') });
    server.receive(bad_name, to_server::login{ "\xC3\x89mile", "a-long-password" });
    server.tick();
    EXPECT_EQ(login_status_of(server.take_sent(first)), -1);
    EXPECT_EQ(login_status_of(server.take_sent(second)), -1);
    EXPECT_EQ(login_status_of(server.take_sent(third)), to_client::login_invalid);
    EXPECT_EQ(login_status_of(server.take_sent(long_password)), to_client::login_invalid);
    EXPECT_EQ(login_status_of(server.take_sent(bad_name)), to_client::login_invalid);
    EXPECT_TRUE(logged("the address has 2 logins being checked"));
    server.tick();
    EXPECT_EQ(login_status_of(server.take_sent(first)), to_client::login_accepted);
    EXPECT_EQ(login_status_of(server.take_sent(second)), to_client::login_accepted);

    // The whole server holds a fixed number, whatever the addresses.
    std::vector<int> crowd;
    const int cap{ settings.pending_logins };
    for (int i{ 0 }; i <= cap; i++) {
        crowd.push_back(server.connect("10.0." + std::to_string(i / 200) + "." + std::to_string(i % 200)));
        server.receive(crowd.back(), to_server::login{ "nobody" + std::to_string(i), "some-password" });
    }
    server.tick();
    for (int i{ 0 }; i <= cap; i++) {
        EXPECT_EQ(login_status_of(server.take_sent(crowd[i])), i < cap ? -1 : to_client::login_invalid) << i;
    }
}

// A login whose connection closes before it is checked is not hashed, but it counts: five such
// slow the address (and the name) like five wrong passwords, and a real login waits its turn.
TEST_F(server_session, abandoned_logins_count_as_failures_and_are_not_checked) {
    auto& server = start();
    for (int i{ 0 }; i < 5; i++) {
        const int connection{ server.connect() };
        server.receive(connection, to_server::login{ "alice", "guess" });
        server.disconnect(connection);
        server.tick(2);
    }
    EXPECT_TRUE(logged("address 203.0.113.7 is slowed for 5 minutes after 5 failed logins"));
    EXPECT_TRUE(logged("account name alice is slowed"));
    EXPECT_FALSE(logged("login failed")) << "nobody was there to be answered";
    const int real{ server.connect() };
    server.receive(real, to_server::login{ "alice", "alice-password" });
    server.tick(3);
    EXPECT_EQ(login_status_of(server.take_sent(real)), -1) << "due a second later";
    // A slowed address has one login pending at most; a second is refused at once.
    const int second{ server.connect() };
    server.receive(second, to_server::login{ "bob", "bob-password" });
    server.tick();
    EXPECT_EQ(login_status_of(server.take_sent(second)), to_client::login_invalid);
    server.advance(1s);
    server.tick(2);
    EXPECT_EQ(login_status_of(server.take_sent(real)), to_client::login_accepted);
}

TEST(login_throttle, ipv6_addresses_count_by_their_64_bit_network) {
    const std::pair<const char*, const char*> rows[]{
        { "203.0.113.7", "203.0.113.7" },
        { "2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64" },
        { "2001:db8:1:2::1", "2001:db8:1:2::/64" },
        { "::ffff:198.51.100.4", "198.51.100.4" },
        { "not an address", "not an address" },
    };
    for (const auto& [address, key] : rows) {
        EXPECT_EQ(throttle_key(address), key) << address;
    }
}

TEST(account_names, only_printable_ascii_without_outer_spaces) {
    const std::pair<std::string, bool> rows[]{
        { "alice", true }, { "Sir Bob-2", true }, { std::string(32, 'a'), true }, { std::string(33, 'a'), false },
        { "", false }, { " alice", false }, { "alice ", false }, { "al\tice", false }, { "al\x7Fice", false },
        { "\xC3\x89mile", false },         // a letter beyond ASCII: folding it would need tables
        { "ev\xE2\x80\xAEil", false },    // right-to-left override
        { "a\xE2\x80\x8B" "b", false },   // zero-width space
        { "bad\xC3", false },              // a cut UTF-8 sequence
        { "x\x9By", false },               // a raw C1 control byte
    };
    for (const auto& [name, valid] : rows) {
        EXPECT_EQ(is_valid_account_name(name), valid) << name;
    }
    EXPECT_FALSE(is_acceptable_new_password("short"));
    EXPECT_TRUE(is_acceptable_new_password("eight ch"));
    EXPECT_FALSE(is_acceptable_password(""));
    EXPECT_FALSE(is_acceptable_password(std::string(max_password_size + 1, 'x')));
}

TEST_F(server_session, dev_registration_needs_a_password_of_eight_bytes) {
    settings.dev_register = true;
    auto& server = start();
    const int short_one{ server.connect() };
    server.receive(short_one, to_server::login{ "carol", "1234567" });
    server.tick(3);
    EXPECT_EQ(login_status_of(server.take_sent(short_one)), to_client::login_invalid);
    const int long_one{ server.connect("198.51.100.9") };
    server.receive(long_one, to_server::login{ "carol", "12345678" });
    server.tick(3);
    EXPECT_EQ(login_status_of(server.take_sent(long_one)), to_client::login_accepted);
}
