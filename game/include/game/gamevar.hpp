#pragma once

// Game variables: the facts scripts remember about a player. Globals belong to the player, locals
// to one scope (a script). Every value is kept as text; the variable's type says how to compare and
// calculate with it. The client stores `persistent` and never interprets it.
//
// Arithmetic parses values like stoi/stof (leading whitespace, a sign, then as much of a number as
// there is: "12abc" is 12). Text that holds no number at all counts as 0 with a warning (the empty
// text counts as 0 silently, it is the value of a fresh variable); an integer beyond 32 bits is
// clamped with a warning. Nothing here throws.

#include "no/io_stream.hpp"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

enum game_variable_type : int32_t {
    game_variable_text = 0,
    game_variable_integer = 1,
    game_variable_decimal = 2,
    game_variable_boolean = 3, // "1" is true
};

struct game_variable {
    int32_t type{ game_variable_text };
    std::string name;
    std::string value;
    bool persistent{ true };

    void write(no::io_stream& stream) const;
    void read(no::io_stream& stream);
};

struct game_variable_map {
    std::vector<game_variable> globals;
    std::unordered_map<int32_t, std::vector<game_variable>> locals;

    // Appends the variable unless its name is taken in that scope; then warns and changes nothing.
    void create_global(const game_variable& variable);
    void create_local(int32_t scope, const game_variable& variable);

    // Exact name match, or null.
    game_variable* find_global(const std::string& name);
    game_variable* find_local(int32_t scope, const std::string& name);

    // Removes the first variable of that name; nothing when absent.
    void delete_global(const std::string& name);
    void delete_local(int32_t scope, const std::string& name);

    // Scopes are written in ascending order so equal maps give equal bytes.
    void write(no::io_stream& stream) const;
    // Appends to the existing lists, creating scope lists on demand. Counts are trusted only as
    // far as the stream has bytes left, so a damaged count cannot allocate without end.
    void read(no::io_stream& stream);
};

enum game_variable_comparison : int32_t {
    game_variable_equal = 0,
    game_variable_not_equal = 1,
    game_variable_greater = 2,
    game_variable_less = 3,
    game_variable_greater_or_equal = 4,
    game_variable_less_or_equal = 5,
};

enum game_variable_operation : int32_t {
    game_variable_set = 0,
    game_variable_toggle = 1,
    game_variable_add = 2,
    game_variable_multiply = 3,
    game_variable_divide = 4,
};

// Unknown comparisons are false; unknown operations do nothing.
bool compare(const game_variable& variable, const std::string& operand, int32_t comparison);
void modify(game_variable& variable, const std::string& operand, int32_t operation);

// The parsing and formatting rules of the arithmetic, for the script nodes and tests.
int32_t game_variable_integer_value(const std::string& text);
float game_variable_decimal_value(const std::string& text);
std::string format_game_variable_decimal(float value); // "%f"
