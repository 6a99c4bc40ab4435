#pragma once

// Password hashing: Argon2id in the self-describing string form (algorithm, parameters, salt and
// hash in one text), the only form in which a password is ever stored. Hashing and verifying take
// tens of milliseconds by design: never call them on the world tick.

#include <optional>
#include <string>

// What a login may carry, checked when it arrives: 1 to 1024 bytes. An account is made with 8 at least.
constexpr std::size_t max_password_size{ 1024 };
constexpr std::size_t min_new_password_size{ 8 };
bool is_acceptable_password(const std::string& password);
bool is_acceptable_new_password(const std::string& password);

// Must succeed once before anything else here is used.
bool initialise_passwords();

enum class password_cost {
    interactive, // what the server stores
    minimal,     // for tests and benchmarks that create many accounts; never for real accounts
};

std::optional<std::string> hash_password(const std::string& password, password_cost cost = password_cost::interactive);

bool verify_password(const std::string& stored_hash, const std::string& password);

// A hash of a random password, computed once per cost: verifying against it costs as much as a
// real verification of that cost, so an unknown name answers no faster than a wrong password.
const std::string& decoy_password_hash(password_cost cost = password_cost::interactive);
