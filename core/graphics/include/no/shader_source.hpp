#pragma once

// The text of a shader stage as the loader compiles it (see create_shader in no/gl.hpp).

#include <string>
#include <vector>

namespace no {

// The vertex input names of a vertex shader's source, in declaration order.
std::vector<std::string> shader_attribute_names(const std::string& source);

// Shader stages share code through lines of the form
//     #include "lighting.glsl"
// each replaced by the text of that file, read from the shaders folder. A name counts from that
// folder and stays inside it: no "..", no absolute path. Included files include nothing
// themselves and have no #version line, and an include comes after the stage's #version line, so
// that the #version line stays first. On the first bad include, `error` names it, its line and the
// reason, and `text` is empty.
struct shader_source {
    std::string text;
    std::string error;
};
shader_source expand_shader_includes(const std::string& source, const std::string& shaders_folder);
// A stage file of a shader folder (path + "/" + file), expanded with the folder's parent as the
// shaders folder: what create_shader compiles.
shader_source read_shader_source(const std::string& path, const std::string& file);

}
