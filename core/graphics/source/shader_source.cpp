/*
 * Builds the shader text that gets compiled by replacing #include lines with the named files'
 * contents, one level deep, and separately picks vertex input names out of a source by plain text
 * search. read_shader_source loads a stage's file, works out the shaders folder from its path and
 * passes both to expand_shader_includes. That walks the source line by line and stops at the first
 * problem. The result carries an error or the finished text, never both.
 */
#include "no/shader_source.hpp"
#include "no/platform.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string_view>
#include <utility>

// A shader stage's text as the loader compiles it: the include step and the vertex inputs' scan.

namespace no {

// Expects single spaces between the words: in "in vec3 position;" the type ends at index 7 and the
// semicolon is at 16, so the 8 characters from index 8 are the name. Names keep their source
// order.
std::vector<std::string> shader_attribute_names(const std::string& source) {
    std::vector<std::string> names;
    std::size_t position{ 0 };
    while ((position = source.find("in ", position)) != std::string::npos) {
        const std::size_t type_end{ source.find(' ', position + 3) };
        if (type_end == std::string::npos) {
            break;
        }
        const std::size_t name_end{ source.find(';', type_end + 1) };
        if (name_end == std::string::npos) {
            break;
        }
        names.push_back(source.substr(type_end + 1, name_end - type_end - 1));
        position = name_end;
    }
    return names;
}

namespace {

std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Calls visit(number, line) for each line of the text (numbered from 1, with its line break if it
// has one), until visit returns false.
template<typename Visit>
void for_each_line(std::string_view text, Visit visit) {
    int number{ 1 };
    while (!text.empty()) {
        // Without a line break find gives npos and the minimum falls back to the last character,
        // so "ab" yields 2. The loop condition keeps size() - 1 from wrapping on empty text.
        const std::size_t end{ std::min(text.find('\n'), text.size() - 1) + 1 };
        if (!visit(number, text.substr(0, end))) {
            return;
        }
        text.remove_prefix(end);
        number++;
    }
}

// A preprocessor line ("#include ...", "# version ...") as its directive's name and the rest;
// any other line has an empty name.
std::pair<std::string_view, std::string_view> directive_of(std::string_view line) {
    line = trimmed(line);
    if (line.empty() || line.front() != '#') {
        return {};
    }
    line = trimmed(line.substr(1));
    std::size_t end{ 0 };
    // The cast matters because std::isalnum is undefined for negative char values, which non-ASCII
    // bytes can be.
    while (end < line.size() && (std::isalnum(static_cast<unsigned char>(line[end])) || line[end] == '_')) {
        end++;
    }
    return { line.substr(0, end), trimmed(line.substr(end)) };
}

// Why an include name is refused, or "" when it is a file inside the shaders folder.
std::string include_name_problem(const std::string& name) {
    if (name.empty()) {
        return "the name is empty";
    }
    const std::filesystem::path path{ name };
    // Joining a folder with an absolute path would discard the folder, so such names are refused
    // before the join.
    if (path.has_root_path()) {
        return "an absolute path (names count from the shaders folder)";
    }
    // Compares whole path parts: "a..b" passes, while "x/../y" is refused although it would end up
    // inside the folder.
    for (const auto& part : path) {
        if (part == "..") {
            return "the name leaves the shaders folder";
        }
    }
    return {};
}

}

shader_source expand_shader_includes(const std::string& source, const std::string& shaders_folder) {
    shader_source expanded;
    bool after_version{ false };
    for_each_line(source, [&](int number, std::string_view line) {
        const auto [directive, argument] = directive_of(line);
        if (directive != "include") {
            after_version = after_version || directive == "version";
            expanded.text.append(line);
            return true;
        }
        const std::string where{ "line " + std::to_string(number) + ": " };
        // The second quote must be the last character, so "a" followed by more text is refused. An
        // empty pair of quotes passes here and is refused later for its empty name.
        if (argument.size() < 2 || argument.front() != '"' || argument.find('"', 1) != argument.size() - 1) {
            expanded.error = where + "expected #include \"name\", found " + std::string{ trimmed(line) };
            return false;
        }
        const std::string name{ argument.substr(1, argument.size() - 2) };
        // Returns false so that returning its result both records the error and ends the line
        // walk.
        const auto refuse = [&](const std::string& reason) {
            expanded.error = where + "#include \"" + name + "\": " + reason;
            return false;
        };
        if (!after_version) {
            return refuse("comes before the #version line, which must stay first");
        }
        if (const std::string problem{ include_name_problem(name) }; !problem.empty()) {
            return refuse(problem);
        }
        const std::string path{ (std::filesystem::path{ shaders_folder } / name).string() };
        if (!is_readable_file(path)) {
            return refuse("no such file in the shaders folder " + shaders_folder);
        }
        const std::string included{ read_file(path) };
        std::string nested;
        // The included text is checked in full before any of it is appended.
        for_each_line(included, [&](int included_number, std::string_view included_line) {
            const auto included_directive = directive_of(included_line).first;
            if (included_directive == "include" || included_directive == "version") {
                nested = "its line " + std::to_string(included_number) + " is " + std::string{ trimmed(included_line) } +
                         " (an included file includes nothing and has no #version line)";
                return false;
            }
            return true;
        });
        if (!nested.empty()) {
            return refuse(nested);
        }
        expanded.text += included;
        // Without this line break the next source line would be glued to the included file's last
        // line.
        if (!included.empty() && included.back() != '\n') {
            expanded.text += '\n';
        }
        return true;
    });
    if (!expanded.error.empty()) {
        expanded.text.clear();
    }
    return expanded;
}

// The shaders folder is the parent of the stage's folder: for "shaders/sprite", includes are
// looked up in "shaders".
shader_source read_shader_source(const std::string& path, const std::string& file) {
    std::filesystem::path folder{ path };
    if (!folder.has_filename()) {
        folder = folder.parent_path(); // "shaders/sprite/" is the folder "shaders/sprite"
    }
    return expand_shader_includes(read_file(path + "/" + file), folder.parent_path().string());
}

}
