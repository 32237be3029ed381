// C++ texts that embed compiled programs (see shader_source.h).
#pragma once

#include <string>
#include <vector>

#include "render/shaderc/bundle.h"

namespace qv::shaderc {

// A C++ identifier from any text: other characters become '_', and a
// leading digit gets a '_' in front.
std::string identifier(const std::string& text);

// The header declaring qv::shaders::<ns>::all and ::find.
std::string emit_header(const std::string& ns);

// The source defining them; `header` is the name the source includes.
// Programs are sorted by path here.
std::string emit_source(std::vector<Program> programs, const std::string& ns, const std::string& header);

// `text` as a C++ string literal (split into lines, every byte escaped as
// needed).
std::string cpp_literal(const std::string& text);

}  // namespace qv::shaderc
