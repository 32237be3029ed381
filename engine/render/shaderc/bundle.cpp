/*
 * Turns a WGSL module and its imports into one text with prefixed names, plus a reflection layout.
 * compile() calls load(), which recurses through the import lines, so a module is parsed and
 * linked after the modules it imports. It then fixes the output order, adds prologue calls, checks
 * the names kept plain, marks what is reached and writes each module through text_of(). Linked
 * modules stay in modules_ between calls, and a DeclId indexes into that vector, so its entries
 * must keep their positions. Module::resolved is the shared reference graph: link() fills it,
 * add_prologues() extends it and the later steps follow it.
 */
#include "render/shaderc/bundle.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "base/fnv.h"
#include "render/shaderc/reflect.h"

namespace qv::shaderc {
namespace {

Error at(const std::string& file, int line, const std::string& what) {
  return make_error(ErrorKind::invalid, file + ":" + std::to_string(line) + ": " + what);
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// Root-relative, '/'-separated, no empty, "." or ".." segments.
bool valid_path(const std::string& p) {
  // The empty path must go first, since front() needs at least one character.
  if (p.empty() || p.front() == '/' || p.find('\\') != std::string::npos) return false;
  size_t start = 0;
  while (true) {
    size_t slash = p.find('/', start);
    // "a//b" and "a/" both yield an empty segment here and are refused; "lib/field.wgsl" yields
    // "lib" and "field.wgsl" and passes.
    std::string seg = p.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (seg.empty() || seg == "." || seg == "..") return false;
    if (slash == std::string::npos) return true;
    start = slash + 1;
  }
}

std::string_view kind_word(const Decl& d) {
  switch (d.kind) {
    case DeclKind::var: return is_binding(d) ? "binding" : "var";
    case DeclKind::override_value: return "override";
    case DeclKind::constant: return "const";
    case DeclKind::alias: return "alias";
    case DeclKind::structure: return "struct";
    case DeclKind::function: return entry_stage(d).empty() ? "fn" : "entry point";
    case DeclKind::const_assert: return "const_assert";
  }
  // Reached only by a value outside the enumerators, as each case above returns.
  return "name";
}

}  // namespace

std::optional<std::string> MapSource::read(const std::string& path) {
  auto it = texts_.find(path);
  if (it == texts_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> FolderSource::read(const std::string& path) {
  std::error_code ec;
  // The error_code overload reports a failed lookup as false instead of throwing, so a missing
  // file and a folder both end as "nothing".
  if (!std::filesystem::is_regular_file(root_ + "/" + path, ec)) return std::nullopt;
  std::ifstream in(root_ + "/" + path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  // The input stream is tested, not s: inserting an empty buffer sets the fail bit on s, yet an
  // empty file is a valid module with empty text.
  if (in.bad()) return std::nullopt;
  return s.str();
}

// The returned view points at a string literal, so it outlives the declaration. Empty means "not
// an entry point", which callers test with empty().
std::string_view entry_stage(const Decl& d) {
  if (d.kind != DeclKind::function) return {};
  for (std::string_view s : {"vertex", "fragment", "compute"}) {
    if (d.attr(s)) return s;
  }
  return {};
}

bool is_binding(const Decl& d) { return d.kind == DeclKind::var && (d.attr("group") || d.attr("binding")); }

// A const_assert has no name to keep or rename and gives false here, so callers that act on names
// must rule it out themselves.
bool Module::plain(const Decl& d) const {
  return is_binding(d) || !entry_stage(d).empty() || d.kind == DeclKind::override_value;
}

std::string module_prefix(std::string_view path) {
  uint32_t h = static_cast<uint32_t>(fnv1a64(path));
  std::string hex(8, '0');
  // Fills the digits from the right, lowest four bits first, so leading zeros stay: 0x1a2b becomes
  // "00001a2b". The counter is signed because the loop ends at -1.
  for (int k = 7; k >= 0; --k) {
    hex[static_cast<size_t>(k)] = "0123456789abcdef"[h & 15];
    h >>= 4;
  }
  return "_murv_" + hex + "__";
}

// Returns the index of the module in modules_, loading it and its imports on first use. `stack`
// holds the modules whose imports are being loaded, outermost first; `from` is the import line
// that errors point at.
Result<int> Compiler::load(const std::string& path, const From& from, std::vector<std::string>& stack) {
  auto known = by_path_.find(path);
  if (known != by_path_.end()) return known->second;
  // A module enters by_path_ only once it is linked, so one still in progress is found on the
  // stack instead. The chain starts at its first mention: with x, a, b on the stack and b
  // importing a, it reads "a -> b -> a".
  auto cycle = std::find(stack.begin(), stack.end(), path);
  if (cycle != stack.end()) {
    std::string chain;
    for (auto it = cycle; it != stack.end(); ++it) chain += *it + " -> ";
    return at(from.file, from.line, "import cycle: " + chain + path);
  }
  if (!valid_path(path)) {
    std::string what = "module path " + quoted(path) + " must be relative to the shader root, without '.' or '..'";
    if (from.file.empty()) return make_error(ErrorKind::invalid, what);
    return at(from.file, from.line, what);
  }
  std::optional<std::string> text = source_.read(path);
  if (!text) {
    if (from.file.empty()) return make_error(ErrorKind::not_found, "unknown program " + quoted(path));
    return at(from.file, from.line, "unknown import " + quoted(path));
  }
  auto m = std::make_unique<Module>();
  m->path = path;
  m->file = source_.display(path);
  // The text gets its final home before lexing, because text_of() later cuts this same string by
  // the token offsets.
  m->source = std::move(*text);
  auto lexed = lex(m->source, m->file);
  if (!lexed.ok()) return lexed.error();
  m->lexed = std::move(lexed.value());
  auto parsed = parse(m->lexed, m->file);
  if (!parsed.ok()) return parsed.error();
  m->parsed = std::move(parsed.value());
  m->prefix = module_prefix(path);
  QV_TRY(find_prologue(*m));

  stack.push_back(path);
  std::vector<int> import_lines;
  for (const auto& imp : m->lexed.imports) {
    if (imp.path == path) return at(m->file, imp.line, "import cycle: " + path + " -> " + path);
    auto index = load(imp.path, From{m->file, imp.line}, stack);
    if (!index.ok()) return index.error();
    // A module imported twice counts once. Skipping both pushes keeps import_lines parallel to
    // imports, which link() relies on when it looks up the line of import k.
    if (std::find(m->imports.begin(), m->imports.end(), *index) != m->imports.end()) continue;
    m->imports.push_back(*index);
    import_lines.push_back(imp.line);
  }
  stack.pop_back();

  // Taken only now, since loading the imports appends to modules_. Imports therefore have smaller
  // indices than their importer.
  int self = static_cast<int>(modules_.size());
  QV_TRY(link(*m, self, import_lines));
  // Registered only after linking succeeds, so a failed module leaves no entry behind while the
  // imports that finished before it remain usable.
  by_path_[path] = self;
  modules_.push_back(std::move(m));
  return self;
}

// Builds the table of names the module sees, then resolves its references through it. The imports
// must already be in modules_; m itself is not, although `self` is the index it will get.
Result<void> Compiler::link(Module& m, int self, const std::vector<int>& import_lines) {
  const auto& decls = m.parsed.decls;
  for (size_t d = 0; d < decls.size(); ++d) {
    const Decl& decl = decls[d];
    if (decl.kind == DeclKind::const_assert) continue;
    // Keeps hand-written names apart from the generated ones, which all start this way.
    if (decl.name.substr(0, 6) == "_murv_") {
      return at(m.file, decl.line, "names beginning with _murv_ are reserved ('" + std::string(decl.name) + "')");
    }
    // emplace leaves an existing entry alone, so on a duplicate `it` leads to the first
    // declaration, whose line the message quotes.
    auto [it, fresh] = m.visible.emplace(decl.name, DeclId{self, static_cast<int>(d)});
    if (!fresh) {
      return at(m.file, decl.line, "'" + std::string(decl.name) + "' is already declared at line " +
                                       std::to_string(decls[static_cast<size_t>(it->second.decl)].line));
    }
  }
  // Own names went in first, so a clash with an import is reported as the import repeating the
  // importer's name, at the import line.
  for (size_t k = 0; k < m.imports.size(); ++k) {
    int index = m.imports[k];
    const Module& other = *modules_[static_cast<size_t>(index)];
    for (size_t d = 0; d < other.parsed.decls.size(); ++d) {
      const Decl& decl = other.parsed.decls[d];
      if (decl.kind == DeclKind::const_assert) continue;
      DeclId id{index, static_cast<int>(d)};
      auto [it, fresh] = m.visible.emplace(decl.name, id);
      if (fresh || it->second == id) continue;
      // m is not in modules_ yet, so indexing with self would run past the end.
      const Module& owner = it->second.module == self ? m : *modules_[static_cast<size_t>(it->second.module)];
      const Decl& first = owner.parsed.decls[static_cast<size_t>(it->second.decl)];
      return at(m.file, import_lines[k],
                "name clash: '" + std::string(decl.name) + "' of " + quoted(other.path) + " (line " +
                    std::to_string(decl.line) + ") is also declared in " + quoted(owner.path) + " (line " +
                    std::to_string(first.line) + ")");
    }
  }
  m.resolved.resize(decls.size());
  for (size_t d = 0; d < decls.size(); ++d) {
    for (size_t ref : decls[d].refs) {
      auto it = m.visible.find(m.lexed.tokens[ref].text);
      // A name that is neither the module's own nor a direct import's gets an invalid id and stays
      // as written, as built-ins must. One entry is pushed per reference, so resolved[d][r]
      // belongs to refs[r].
      m.resolved[d].push_back(it == m.visible.end() ? DeclId{} : it->second);
    }
  }
  return Result<void>::success();
}

Result<void> Compiler::find_prologue(Module& m) const {
  const auto& decls = m.parsed.decls;
  for (int line : m.lexed.prologues) {
    // Picks the first declaration in list order whose line is greater than the mark's; a mark
    // below the last declaration finds none and fails the check.
    auto next = std::find_if(decls.begin(), decls.end(), [&](const Decl& d) { return d.line > line; });
    const auto& t = m.lexed.tokens;
    // The bound on name_token + 2 comes before the two token reads. "(" directly followed by ")"
    // is what proves the parameter list empty.
    bool ok = next != decls.end() && next->kind == DeclKind::function && entry_stage(*next).empty() &&
              next->name_token + 2 < t.size() && is(t[next->name_token + 1], "(") && is(t[next->name_token + 2], ")");
    if (!ok) return at(m.file, line, "//! prologue must stand above a function without parameters");
    if (m.prologue >= 0) return at(m.file, line, "a module has at most one //! prologue");
    m.prologue = static_cast<int>(next - decls.begin());
  }
  return Result<void>::success();
}

// Gives every entry point of the program the prologues of the modules whose
// functions it reaches, until no entry point reaches a further one.
void Compiler::add_prologues(const std::vector<int>& order) {
  bool any = false;
  for (int index : order) any = any || modules_[static_cast<size_t>(index)]->prologue >= 0;
  if (!any) return;
  for (int index : order) {
    Module& m = *modules_[static_cast<size_t>(index)];
    for (size_t d = 0; d < m.parsed.decls.size(); ++d) {
      if (entry_stage(m.parsed.decls[d]).empty()) continue;
      // A prologue can itself reach functions of further modules, so the walk repeats until
      // nothing is added. If an entry calls f of A, and A's prologue calls a function of B, round
      // one adds A's prologue, round two B's, and round three ends the loop.
      bool grew = true;
      while (grew) {
        grew = false;
        std::set<DeclId> seen;
        std::vector<DeclId> work{{index, static_cast<int>(d)}};
        while (!work.empty()) {
          DeclId id = work.back();
          work.pop_back();
          if (!seen.insert(id).second) continue;
          for (DeclId next : modules_[static_cast<size_t>(id.module)]->resolved[static_cast<size_t>(id.decl)])
            if (next.valid()) work.push_back(next);
        }
        // The entry point itself is in `seen`, so a prologue in its own module is called even if
        // the entry calls nothing else there.
        for (DeclId id : seen) {
          const Module& owner = *modules_[static_cast<size_t>(id.module)];
          // Reaching a prologue is no reason to call it; another function of its module must be
          // reached.
          if (owner.prologue < 0 || id.decl == owner.prologue) continue;
          // Using only a constant, type or variable of a module does not bring in its prologue.
          if (owner.parsed.decls[static_cast<size_t>(id.decl)].kind != DeclKind::function) continue;
          DeclId call{id.module, owner.prologue};
          std::vector<DeclId>& calls = m.entry_prologues[static_cast<int>(d)];
          // Modules are kept between compile() calls, so this test also stops a second program
          // from adding the same call again.
          if (std::find(calls.begin(), calls.end(), call) != calls.end()) continue;
          calls.push_back(call);
          // Appended behind the references, so the pairing of resolved[d][r] with refs[r] still
          // holds.
          m.resolved[d].push_back(call);
          grew = true;
        }
      }
    }
  }
}

// Source bytes of a dropped declaration: its whole lines, with the "//"
// comment lines right above it (not import lines).
std::pair<size_t, size_t> drop_span(const Module& m, const Decl& decl) {
  const std::string& s = m.source;
  const auto& t = m.lexed.tokens;
  size_t begin = t[decl.tokens.begin].offset;
  size_t end = t[decl.tokens.end - 1].offset + t[decl.tokens.end - 1].text.size();
  auto line_start = [&](size_t at) {
    while (at > 0 && s[at - 1] != '\n') --at;
    return at;
  };
  size_t start = line_start(begin);
  // Whole lines go only if nothing but blanks stands before the declaration; otherwise the code
  // sharing its line must stay.
  if (s.find_first_not_of(" \t", start) == begin) {
    begin = start;
    while (begin > 0) {
      size_t prev = line_start(begin - 1);
      size_t text = s.find_first_not_of(" \t", prev);
      // Stops at a blank line, at code and at a "//!" line. For a blank line the search lands on
      // its newline, at begin - 1, or beyond.
      if (text >= begin - 1 || s.compare(text, 2, "//") != 0 || s.compare(text, 3, "//!") == 0) break;
      begin = prev;
    }
  }
  size_t after = s.find_first_not_of(" \t\r", end);
  // Takes the newline too when only blanks follow. Other text after the declaration keeps its
  // place.
  if (after == std::string::npos) end = s.size();
  else if (s[after] == '\n') end = after + 1;
  return {begin, end};
}

// Collects replacements by source offset and applies them in one pass, so offsets from the lexer
// stay valid throughout.
std::string Compiler::text_of(const Module& m, const std::set<int>& dropped) const {
  struct Edit {
    size_t offset;
    size_t length;
    std::string text;
  };
  std::vector<Edit> edits;
  const auto& decls = m.parsed.decls;
  for (int d : dropped) {
    auto [begin, end] = drop_span(m, decls[static_cast<size_t>(d)]);
    edits.push_back({begin, end - begin, ""});
  }
  for (size_t d = 0; d < decls.size(); ++d) {
    const Decl& decl = decls[d];
    if (decl.kind != DeclKind::const_assert && !m.plain(decl)) {
      const Token& t = m.lexed.tokens[decl.name_token];
      edits.push_back({t.offset, t.text.size(), m.prefix + std::string(t.text)});
    }
    for (size_t r = 0; r < decl.refs.size(); ++r) {
      DeclId id = m.resolved[d][r];
      if (!id.valid()) continue;
      const Module& owner = *modules_[static_cast<size_t>(id.module)];
      if (owner.plain(owner.parsed.decls[static_cast<size_t>(id.decl)])) continue;
      const Token& t = m.lexed.tokens[decl.refs[r]];
      edits.push_back({t.offset, t.text.size(), owner.prefix + std::string(t.text)});
    }
  }
  for (const auto& [d, calls] : m.entry_prologues) {
    const Decl& decl = decls[static_cast<size_t>(d)];
    // The first "{" after the name opens the body, since WGSL parameters and return types contain
    // no braces.
    for (size_t k = decl.name_token; k < decl.tokens.end; ++k) {
      const Token& t = m.lexed.tokens[k];
      if (!is(t, "{")) continue;
      std::string text = "{";
      for (DeclId call : calls) {
        const Module& owner = *modules_[static_cast<size_t>(call.module)];
        text += " " + owner.prefix + std::string(owner.parsed.decls[static_cast<size_t>(call.decl)].name) + "();";
      }
      edits.push_back({t.offset, 1, std::move(text)});
      break;
    }
  }
  // Only the directive's own text goes here; compile() writes the directives at the top of the
  // bundle.
  for (const auto& dir : m.parsed.directives) edits.push_back({dir.begin_offset, dir.end_offset - dir.begin_offset, ""});
  std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) {
    // At equal offsets the longer edit comes first, so a dropped span beats a rename starting at
    // the same place.
    return a.offset != b.offset ? a.offset < b.offset : a.length > b.length;
  });
  std::string out;
  // A rename adds one prefix of 16 characters (6 + 8 + 2) to the text.
  out.reserve(m.source.size() + edits.size() * 16);
  size_t pos = 0;
  for (const auto& e : edits) {
    if (e.offset < pos) continue;  // inside a dropped declaration, or listed twice
    out.append(m.source, pos, e.offset - pos);
    out += e.text;
    pos = e.offset + e.length;
  }
  out.append(m.source, pos, std::string::npos);
  // Ensures that the next module's marker starts on its own line.
  if (!out.empty() && out.back() != '\n') out += '\n';
  return out;
}

Result<Program> Compiler::compile(const std::string& program_path) {
  std::vector<std::string> stack;
  auto root = load(program_path, From{}, stack);
  if (!root.ok()) return root.error();

  std::vector<int> order;
  std::set<int> seen;
  // Preorder walk, so the program's module is first. The lambda takes itself as a parameter
  // because it cannot name itself while being defined.
  auto visit = [&](auto&& self, int index) -> void {
    if (!seen.insert(index).second) return;
    order.push_back(index);
    for (int next : modules_[static_cast<size_t>(index)]->imports) self(self, next);
  };
  visit(visit, *root);
  // Must come before the reachability walk and reflect(), which would otherwise miss the prologues
  // and what they use.
  add_prologues(order);

  // link() compares a module only with its direct imports; this catches unprefixed names that meet
  // only in the bundle.
  std::map<std::string_view, DeclId> plain;
  for (int index : order) {
    const Module& m = *modules_[static_cast<size_t>(index)];
    for (size_t d = 0; d < m.parsed.decls.size(); ++d) {
      const Decl& decl = m.parsed.decls[d];
      if (decl.kind == DeclKind::const_assert || !m.plain(decl)) continue;
      auto [it, fresh] = plain.emplace(decl.name, DeclId{index, static_cast<int>(d)});
      if (fresh) continue;
      const Module& owner = *modules_[static_cast<size_t>(it->second.module)];
      const Decl& first = owner.parsed.decls[static_cast<size_t>(it->second.decl)];
      return at(m.file, decl.line,
                "name clash in program " + quoted(program_path) + ": " + std::string(kind_word(decl)) + " '" +
                    std::string(decl.name) + "' is also declared in " + quoted(owner.path) + " (line " +
                    std::to_string(first.line) + ")");
    }
  }

  // Functions of imported modules that nothing of the program reaches are
  // left out; the program's module and every entry point stay whole.
  std::set<DeclId> reached;
  std::vector<DeclId> work;
  auto reach = [&](DeclId id) {
    if (reached.insert(id).second) work.push_back(id);
  };
  for (int index : order) {
    const Module& m = *modules_[static_cast<size_t>(index)];
    for (size_t d = 0; d < m.parsed.decls.size(); ++d) {
      if (index == *root || m.plain(m.parsed.decls[d])) reach({index, static_cast<int>(d)});
    }
  }
  while (!work.empty()) {
    DeclId id = work.back();
    work.pop_back();
    for (DeclId next : modules_[static_cast<size_t>(id.module)]->resolved[static_cast<size_t>(id.decl)]) {
      if (next.valid()) reach(next);
    }
  }

  Program p;
  p.path = program_path;
  std::vector<std::string> directives;
  for (int index : order) {
    for (const auto& dir : modules_[static_cast<size_t>(index)]->parsed.directives) {
      if (std::find(directives.begin(), directives.end(), dir.text) == directives.end()) directives.push_back(dir.text);
    }
  }
  for (size_t k = 0; k < order.size(); ++k) {
    const Module& m = *modules_[static_cast<size_t>(order[k])];
    p.wgsl += "// murv-module: " + m.path + "\n";
    if (k == 0) {
      for (const auto& dir : directives) p.wgsl += dir + "\n";
    }
    std::set<int> dropped;
    for (size_t d = 0; d < m.parsed.decls.size(); ++d) {
      // Only functions are dropped; other declarations stay even when nothing reaches them.
      if (m.parsed.decls[d].kind == DeclKind::function && !reached.count({order[k], static_cast<int>(d)})) {
        dropped.insert(static_cast<int>(d));
      }
    }
    p.wgsl += text_of(m, dropped);
  }
  auto layout = reflect(modules_, order);
  if (!layout.ok()) return layout.error();
  p.layout = std::move(layout.value());
  return p;
}

}  // namespace qv::shaderc
