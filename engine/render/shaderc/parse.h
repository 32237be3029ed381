// Parser of WGSL's top-level declarations.
//
// `parse` reads the directives (enable, requires, diagnostic) and every
// module-scope declaration: var, override, const, alias, struct, fn and
// const_assert, with their attributes. Expressions and function bodies are not
// parsed into trees; instead each declaration lists `refs`, the identifier
// tokens that may name module-scope declarations: every identifier of its
// types, initialisers, attribute arguments and body except declared names,
// member names (`a.b`, struct members), attribute names, the words of
// @builtin, @interpolate and @diagnostic, a var's address space and access
// mode, and the function's parameters and local let/var/const names within
// their scopes. Which refs name something is decided later, against the
// names a module can see; the others are built-ins.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "render/shaderc/token.h"

namespace qv::shaderc {

// A token range [begin, end) of the module's tokens.
struct Range {
  size_t begin = 0;
  size_t end = 0;
  bool empty() const { return begin >= end; }
};

struct Attribute {
  std::string_view name;
  int line = 1;
  bool has_args = false;
  Range args;  // inside the parentheses
};

enum class DeclKind { var, override_value, constant, alias, structure, function, const_assert };

struct Member {
  std::string_view name;
  int line = 1;
  std::vector<Attribute> attrs;
  Range type;
};

struct Decl {
  DeclKind kind = DeclKind::constant;
  std::string_view name;  // empty for const_assert
  size_t name_token = 0;
  int line = 1;
  Range tokens;  // the whole declaration, attributes included
  std::vector<Attribute> attrs;
  std::string_view address_space;  // var only; empty without a template list
  std::string_view access;         // var only
  Range type;                      // declared type, or an alias's target; may be empty
  Range init;                      // initialiser; may be empty
  std::vector<Member> members;     // struct only
  std::vector<size_t> refs;        // token indices, see above

  const Attribute* attr(std::string_view name) const {
    for (const auto& a : attrs) {
      if (a.name == name) return &a;
    }
    return nullptr;
  }
};

struct Directive {
  size_t begin_offset = 0;  // source bytes of the directive, through its ';'
  size_t end_offset = 0;
  std::string text;  // its tokens joined by single spaces, to compare directives
  int line = 1;
};

struct ParsedModule {
  std::vector<Directive> directives;
  std::vector<Decl> decls;
};

Result<ParsedModule> parse(const Lexed& lexed, std::string_view file);

// A type `name` or `name<arg, ...>` within `range`; the args are token ranges
// (types or expressions), split at the list's top-level commas.
struct TypeNode {
  std::string_view name;
  size_t token = 0;
  int line = 1;
  std::vector<Range> args;
};
std::optional<TypeNode> type_node(const std::vector<Token>& tokens, Range range);

}  // namespace qv::shaderc
