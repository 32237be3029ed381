// Module bundler: WGSL modules with imports into one WGSL text per program.
//
// Modules live under one shader root and are named by their path relative to
// it ("fx/dither/dither.wgsl"). A module imports another with a line
//
//   //! import "wgsl/field.wgsl"
//
// (root-relative path, no "." or ".." segments). A module sees its own
// top-level names and those declared by the modules it imports directly; a
// name seen twice is a name clash. In the bundle every top-level name other
// than binding variables (vars with @group/@binding), entry points (fns with
// @vertex, @fragment or @compute) and overrides becomes
// "_murv_<h>__<name>", where <h> is the low 32 bits of the FNV-1a 64 hash of
// the module path in 8 lower-case hex digits; references to it, from its own
// module and from importers, are rewritten alike. Names that stay plain must
// be unique across the bundle.
//
// A bundle is the program's module, then every module it imports directly or
// indirectly, each once, in depth-first order of the import lines. Each
// starts with the line "// murv-module: <path>". Functions of imported
// modules that neither the program's module nor an entry point reaches are
// left out, with the "//" comment lines right above them. The directives (enable,
// requires, diagnostic) of all modules move, de-duplicated, to just after the
// first of these lines, since WGSL wants them before any declaration.
//
// A function without parameters marked by the line "//! prologue" right
// above it is its module's prologue: every entry point that reaches another
// function of that module calls it first (the call is added as the first
// statement of the entry point's body, and counts as reached for the
// reflection's "uses").
//
// Errors name the module and line: "<path>:<line>: <what>".
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/result.h"
#include "render/shaderc/parse.h"
#include "render/shaderc/token.h"

namespace qv::shaderc {

// Where module texts come from.
class ModuleSource {
 public:
  virtual ~ModuleSource() = default;
  // The text of the module at `path` (relative to the shader root), or nothing.
  virtual std::optional<std::string> read(const std::string& path) = 0;
  // How error messages name the module at `path`.
  virtual std::string display(const std::string& path) { return path; }
};

// Modules held in memory, for tests.
class MapSource : public ModuleSource {
 public:
  explicit MapSource(std::map<std::string, std::string> texts) : texts_(std::move(texts)) {}
  std::optional<std::string> read(const std::string& path) override;

 private:
  std::map<std::string, std::string> texts_;
};

// Modules in a folder on disk.
class FolderSource : public ModuleSource {
 public:
  explicit FolderSource(std::string root) : root_(std::move(root)) {}
  std::optional<std::string> read(const std::string& path) override;
  std::string display(const std::string& path) override { return root_ + "/" + path; }

 private:
  std::string root_;
};

struct DeclId {
  int module = -1;
  int decl = -1;
  bool valid() const { return module >= 0; }
  bool operator==(const DeclId&) const = default;
  bool operator<(const DeclId& o) const { return module != o.module ? module < o.module : decl < o.decl; }
};

struct Module {
  std::string path;
  std::string file;  // the name errors use
  std::string source;
  Lexed lexed;
  ParsedModule parsed;
  std::string prefix;                       // "_murv_<h>__"
  std::vector<int> imports;                 // module indices, in import order
  std::map<std::string_view, DeclId> visible;
  std::vector<std::vector<DeclId>> resolved;  // per decl, its refs then the prologues it calls; invalid: a built-in
  int prologue = -1;                          // decl index of the module's prologue
  std::map<int, std::vector<DeclId>> entry_prologues;  // entry decl index -> prologues it calls first

  // True for names kept plain in the bundle.
  bool plain(const Decl& d) const;
};

// Stage of an entry point ("vertex", "fragment", "compute"), or empty.
std::string_view entry_stage(const Decl& d);
// True for a var with @group or @binding.
bool is_binding(const Decl& d);
// "_murv_<8 hex>__" for a module path.
std::string module_prefix(std::string_view path);

struct Program {
  std::string path;
  std::string wgsl;    // the bundle
  std::string layout;  // the reflection JSON
};

// Loads modules once and bundles programs from them. After a failed call,
// modules loaded completely before it stay usable.
class Compiler {
 public:
  explicit Compiler(ModuleSource& source) : source_(source) {}

  Result<Program> compile(const std::string& program_path);

  const std::vector<std::unique_ptr<Module>>& modules() const { return modules_; }

 private:
  struct From {
    std::string file;  // empty for a program asked for by path
    int line = 0;
  };
  Result<int> load(const std::string& path, const From& from, std::vector<std::string>& stack);
  Result<void> link(Module& m, int self, const std::vector<int>& import_lines);
  Result<void> find_prologue(Module& m) const;
  void add_prologues(const std::vector<int>& order);
  std::string text_of(const Module& m, const std::set<int>& dropped) const;

  ModuleSource& source_;
  std::vector<std::unique_ptr<Module>> modules_;
  std::map<std::string, int> by_path_;
};

}  // namespace qv::shaderc
