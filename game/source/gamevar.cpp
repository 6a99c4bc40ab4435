/*
 * Keeps named, typed variables as text, in one global list and one list per integer scope, and
 * compares, changes and serialises them. A value is parsed only when an operation needs a number
 * and is written back as text, so compare and modify choose the parsing from the variable's type.
 * Text that is not a number counts as 0, and integer results are clamped to 32 bits. Reading
 * checks the stream before each entry, so a damaged count ends with the data instead of looping
 * on.
 */
#include "game/gamevar.hpp"

#include "no/debug.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

// A serialised variable is at least its type, two string lengths and the persistent byte.
static constexpr std::size_t smallest_variable_size{ 4 + 4 + 4 + 1 };

// The order and widths must match read, and smallest_variable_size must follow any change to them.
void game_variable::write(no::io_stream& stream) const {
    stream.write<int32_t>(type);
    stream.write(name);
    stream.write(value);
    stream.write<bool>(persistent);
}

void game_variable::read(no::io_stream& stream) {
    type = stream.read<int32_t>();
    name = stream.read<std::string>();
    value = stream.read<std::string>();
    persistent = stream.read<bool>();
}

// The pointer leads into the vector, so adding to or deleting from the same list can invalidate
// it.
static game_variable* find_in(std::vector<game_variable>& variables, const std::string& name) {
    for (auto& variable : variables) {
        if (variable.name == name) {
            return &variable;
        }
    }
    return nullptr;
}

static void delete_from(std::vector<game_variable>& variables, const std::string& name) {
    const auto found = std::find_if(variables.begin(), variables.end(), [&](const game_variable& variable) {
        return variable.name == name;
    });
    if (found != variables.end()) {
        variables.erase(found);
    }
}

void game_variable_map::create_global(const game_variable& variable) {
    // The first definition wins: the existing variable keeps its type and value.
    if (find_global(variable.name)) {
        WARNING("Variable " << variable.name << " already exists.");
        return;
    }
    globals.push_back(variable);
}

void game_variable_map::create_local(int32_t scope, const game_variable& variable) {
    if (find_local(scope, variable.name)) {
        WARNING("Variable " << variable.name << " already exists.");
        return;
    }
    // operator[] creates the scope's list on first use; find_local uses find instead, so that
    // lookups add no empty scopes for write to store.
    locals[scope].push_back(variable);
}

game_variable* game_variable_map::find_global(const std::string& name) {
    return find_in(globals, name);
}

game_variable* game_variable_map::find_local(int32_t scope, const std::string& name) {
    const auto list = locals.find(scope);
    return list != locals.end() ? find_in(list->second, name) : nullptr;
}

void game_variable_map::delete_global(const std::string& name) {
    delete_from(globals, name);
}

void game_variable_map::delete_local(int32_t scope, const std::string& name) {
    if (const auto list = locals.find(scope); list != locals.end()) {
        delete_from(list->second, name);
    }
}

void game_variable_map::write(no::io_stream& stream) const {
    stream.write<int32_t>(static_cast<int32_t>(globals.size()));
    for (const auto& variable : globals) {
        variable.write(stream);
    }
    // Sorting the scopes makes the output independent of the order in which locals is walked.
    std::vector<int32_t> scopes;
    for (const auto& [scope, variables] : locals) {
        scopes.push_back(scope);
    }
    std::sort(scopes.begin(), scopes.end());
    stream.write<int32_t>(static_cast<int32_t>(scopes.size()));
    for (const int32_t scope : scopes) {
        const auto& variables = locals.at(scope);
        stream.write<int32_t>(scope);
        stream.write<int32_t>(static_cast<int32_t>(variables.size()));
        for (const auto& variable : variables) {
            variable.write(stream);
        }
    }
}

static void read_variables(no::io_stream& stream, int32_t count, std::vector<game_variable>& variables) {
    // A negative count reads nothing and an inflated one stops with the data, though a variable
    // cut short is still kept.
    for (int32_t i{ 0 }; i < count && stream.size_left_to_read() > 0 && !stream.ran_out(); i++) {
        variables.emplace_back().read(stream);
    }
}

void game_variable_map::read(no::io_stream& stream) {
    const int32_t global_count{ stream.read<int32_t>() };
    // Appends to what the map already holds; nothing is cleared first.
    read_variables(stream, global_count, globals);
    const int32_t scope_count{ stream.read<int32_t>() };
    for (int32_t i{ 0 }; i < scope_count && stream.size_left_to_read() > 0 && !stream.ran_out(); i++) {
        const int32_t scope{ stream.read<int32_t>() };
        const int32_t variable_count{ stream.read<int32_t>() };
        auto& variables = locals[scope];
        if (variable_count > 0) {
            // The reservation is bounded by what the remaining bytes could hold: with 130 left it
            // is at most 130 / 13 = 10 more, whatever the count claims.
            variables.reserve(variables.size() + std::min<std::size_t>(variable_count, stream.size_left_to_read() / smallest_variable_size));
        }
        read_variables(stream, variable_count, variables);
    }
}

int32_t game_variable_integer_value(const std::string& text) {
    if (text.empty()) {
        return 0;
    }
    const char* begin{ text.c_str() };
    char* end{ nullptr };
    // strtoll sets errno on failure but does not clear it on success, so an old ERANGE would be
    // taken for this call's.
    errno = 0;
    // Parsing skips leading white space and stops at the first character that does not fit, so
    // "12abc" gives 12 and "3.9" gives 3.
    const long long value{ std::strtoll(begin, &end, 10) };
    if (end == begin) {
        WARNING("Game variable value \"" << text << "\" is not a number. Using 0.");
        return 0;
    }
    if (errno == ERANGE || value > INT32_MAX || value < INT32_MIN) {
        // On ERANGE strtoll returns the end of its own range, so the sign of value is right in
        // both cases: "3000000000" gives 2147483647.
        const int32_t clamped{ value < 0 ? INT32_MIN : INT32_MAX };
        WARNING("Game variable value \"" << text << "\" does not fit 32 bits. Using " << clamped << ".");
        return clamped;
    }
    return static_cast<int32_t>(value);
}

// strtof is what stof is made of; out of range it gives infinity or the nearest tiny value.
float game_variable_decimal_value(const std::string& text) {
    if (text.empty()) {
        return 0.0f;
    }
    const char* begin{ text.c_str() };
    char* end{ nullptr };
    const float value{ std::strtof(begin, &end) };
    if (end == begin) {
        WARNING("Game variable value \"" << text << "\" is not a number. Using 0.");
        return 0.0f;
    }
    return value;
}

std::string format_game_variable_decimal(float value) {
    const double promoted{ value };
    // The first call only measures. 1.5 becomes "1.500000", 8 characters, so the buffer takes 9
    // for the terminator, which the resize then drops.
    const int length{ std::snprintf(nullptr, 0, "%f", promoted) };
    if (length <= 0) {
        return "0.000000";
    }
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), "%f", promoted);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

// The callers compute in 64 bits, where two 32-bit operands cannot overflow, and the limit is
// applied here: 65536 * 65536 becomes 2147483647.
static std::string integer_text(int64_t value) {
    return std::to_string(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

static bool is_greater(int32_t type, const std::string& a, const std::string& b) {
    switch (type) {
    // Text is ordered by length, not alphabetically: "pear" is greater than "fig", while "fig" and
    // "ant" are neither greater nor less.
    case game_variable_text: return a.size() > b.size();
    case game_variable_integer: return game_variable_integer_value(a) > game_variable_integer_value(b);
    case game_variable_decimal: return game_variable_decimal_value(a) > game_variable_decimal_value(b);
    case game_variable_boolean: return a == "1";
    default: return false;
    }
}

bool compare(const game_variable& variable, const std::string& operand, int32_t comparison) {
    const std::string& value{ variable.value };
    switch (comparison) {
    // Equality compares the text whatever the type, so an integer "5" does not equal "05".
    case game_variable_equal: return value == operand;
    case game_variable_not_equal: return value != operand;
    case game_variable_greater: return is_greater(variable.type, value, operand);
    // Less is greater with the two sides swapped.
    case game_variable_less: return is_greater(variable.type, operand, value);
    case game_variable_greater_or_equal: return is_greater(variable.type, value, operand) || value == operand;
    case game_variable_less_or_equal: return is_greater(variable.type, operand, value) || value == operand;
    default: return false;
    }
}

static void modify_game_var_add(game_variable& variable, const std::string& operand) {
    switch (variable.type) {
    case game_variable_text:
        variable.value += operand;
        break;
    case game_variable_integer:
    case game_variable_boolean:
        // A boolean counts as an integer here, so "1" plus "1" gives "2".
        variable.value = integer_text(int64_t{ game_variable_integer_value(variable.value) } + game_variable_integer_value(operand));
        break;
    case game_variable_decimal:
        // The sum is stored with six decimals, so smaller differences are gone before the next
        // operation reads it.
        variable.value = format_game_variable_decimal(game_variable_decimal_value(variable.value) + game_variable_decimal_value(operand));
        break;
    default:
        break;
    }
}

static void modify_game_var_multiply(game_variable& variable, const std::string& operand) {
    switch (variable.type) {
    case game_variable_text:
        WARNING("Multiplying a string does not make any sense.");
        break;
    case game_variable_integer:
    case game_variable_boolean:
        variable.value = integer_text(int64_t{ game_variable_integer_value(variable.value) } * game_variable_integer_value(operand));
        break;
    case game_variable_decimal:
        variable.value = format_game_variable_decimal(game_variable_decimal_value(variable.value) * game_variable_decimal_value(operand));
        break;
    default:
        break;
    }
}

// The divisor is parsed for the variable's type (text parses it as a decimal) and checked for zero
// before anything else, so dividing text by zero also resets it to "0".
static void modify_game_var_divide(game_variable& variable, const std::string& operand) {
    const bool integral{ variable.type == game_variable_integer || variable.type == game_variable_boolean };
    // The parsed operand decides, so empty or non-numeric text counts as zero, and so does "0.5"
    // for an integer variable.
    const bool divisor_is_zero{ integral ? game_variable_integer_value(operand) == 0 : game_variable_decimal_value(operand) == 0.0f };
    if (divisor_is_zero) {
        WARNING("Cannot divide " << variable.name << " by " << operand << " (division by zero)\nSetting to 0.");
        variable.value = "0";
        return;
    }
    switch (variable.type) {
    case game_variable_text:
        WARNING("Dividing a string does not make any sense.");
        break;
    // Integer division truncates towards zero: -7 / 2 gives -3.
    case game_variable_integer:
    case game_variable_boolean:
        // In 64 bits, so INT32_MIN / -1 clamps instead of overflowing.
        variable.value = integer_text(int64_t{ game_variable_integer_value(variable.value) } / game_variable_integer_value(operand));
        break;
    case game_variable_decimal:
        variable.value = format_game_variable_decimal(game_variable_decimal_value(variable.value) / game_variable_decimal_value(operand));
        break;
    default:
        break;
    }
}

void modify(game_variable& variable, const std::string& operand, int32_t operation) {
    switch (operation) {
    case game_variable_set:
        // Stored as given, without a check against the type; the text is parsed when it is next
        // used as a number.
        variable.value = operand;
        break;
    case game_variable_toggle:
        // Whatever parses to 0 becomes "1", empty or non-numeric text included; any other value
        // becomes "0".
        variable.value = game_variable_integer_value(variable.value) == 0 ? "1" : "0";
        break;
    case game_variable_add:
        modify_game_var_add(variable, operand);
        break;
    case game_variable_multiply:
        modify_game_var_multiply(variable, operand);
        break;
    case game_variable_divide:
        modify_game_var_divide(variable, operand);
        break;
    default:
        break;
    }
}
