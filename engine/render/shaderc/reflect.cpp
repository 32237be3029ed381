/*
 * Turns parsed and resolved WGSL modules into JSON in two passes: the first builds the bindings
 * and refuses a slot used twice, the second walks from each entry point to the bindings it
 * reaches. Buffer types go through the mutually recursive layout and struct_layout, which work out
 * byte offsets from the inside out, while textures and samplers become a descriptive string.
 * Numbers in attributes and array counts go through a small recursive-descent evaluator that reads
 * tokens directly. A token range has meaning only with the index of its module, so the two are
 * passed together, and the first error ends the run.
 */
#include "render/shaderc/reflect.h"

#include <cstdint>
#include <deque>
#include <set>

namespace qv::shaderc {
namespace {

using nlohmann::json;

// A type's place in memory, in bytes. The alignment is kept beside the JSON because the JSON
// leaves it out, yet the enclosing array or struct needs it to place the type.
struct Lay {
  json layout;
  uint64_t align = 4;
  uint64_t size = 4;
  // Also true of a struct that ends in one, so the flag climbs to the binding, where a uniform is
  // refused.
  bool runtime = false;  // a runtime-sized array
};

// Smallest multiple of align that is not below n: round_up(16, 12) is 27 / 16 * 16 = 16, and an
// exact multiple stays as it is. Any non-zero align works, not just powers of two; zero returns n,
// which avoids a division by zero.
uint64_t round_up(uint64_t align, uint64_t n) { return align == 0 ? n : (n + align - 1) / align * align; }

// WGSL's extra layout constraints of the uniform address space: array
// strides are multiples of 16; struct and array members sit at multiples of
// 16; a struct member is followed by at least its size rounded up to 16.
// Returns what breaks them, or empty.
std::string uniform_rule(const json& lay) {
  const std::string kind = lay["kind"].get<std::string>();
  if (kind == "array") {
    uint64_t stride = lay["stride"].get<uint64_t>();
    if (stride % 16 != 0) return "array stride (" + std::to_string(stride) + ") is not a multiple of 16";
    // The element is checked in turn, which covers arrays of arrays and arrays of structs.
    return uniform_rule(lay["element"]);
  }
  if (kind != "struct") return {};
  const json& members = lay["members"];
  const std::string type = lay["type"].get<std::string>();
  for (size_t k = 0; k < members.size(); ++k) {
    const json& m = members[k];
    const std::string name = m["name"].get<std::string>();
    const std::string member_kind = m["layout"]["kind"].get<std::string>();
    uint64_t offset = m["offset"].get<uint64_t>();
    if ((member_kind == "struct" || member_kind == "array") && offset % 16 != 0) {
      return "member '" + name + "' of struct '" + type + "' is at offset " + std::to_string(offset) +
             ", not a multiple of 16 (use @align(16))";
    }
    if (member_kind == "struct" && k + 1 < members.size()) {
      // The distance to the next member counts, not the struct's size alone: a struct of one vec2f
      // has size 8 and needs 16, so an f32 placed right behind it gives a gap of 8 and is refused.
      // The last member has no follower to measure.
      uint64_t gap = members[k + 1]["offset"].get<uint64_t>() - offset;
      uint64_t need = round_up(16, m["layout"]["size"].get<uint64_t>());
      if (gap < need) {
        return "member '" + members[k + 1]["name"].get<std::string>() + "' of struct '" + type + "' follows struct member '" +
               name + "' by " + std::to_string(gap) + " bytes, below " + std::to_string(need) + " (use @align(16))";
      }
    }
    // A member's own placement is checked before its contents, so of two problems in one member
    // the outer one is reported.
    std::string inner = uniform_rule(m["layout"]);
    if (!inner.empty()) return inner;
  }
  return {};
}

// Holds a reference to the module list, not a copy, so the list must outlive the object;
// reflect_json keeps it only for the length of one call.
class Reflector {
 public:
  explicit Reflector(const std::vector<std::unique_ptr<Module>>& modules) : modules_(modules) {}

  // Keeps bindings and binding_ids in step: position b in one belongs to the same declaration as
  // position b in the other, and the second pass relies on it.
  Result<json> run(const std::vector<int>& order) {
    json bindings = json::array();
    json entries = json::array();
    std::vector<DeclId> binding_ids;
    // Slots taken so far across the whole bundle, so two modules cannot claim the same pair. The
    // same binding number in another group is a different slot.
    std::set<std::pair<int64_t, int64_t>> slots;
    for (int index : order) {
      const Module& m = mod(index);
      for (size_t d = 0; d < m.parsed.decls.size(); ++d) {
        const Decl& decl = m.parsed.decls[d];
        if (!is_binding(decl)) continue;
        auto b = binding(index, decl);
        if (!b.ok()) return b.error();
        auto slot = std::make_pair((*b)["group"].get<int64_t>(), (*b)["binding"].get<int64_t>());
        if (!slots.insert(slot).second) {
          return at(m, decl.line, "binding '" + std::string(decl.name) + "' reuses @group(" + std::to_string(slot.first) +
                                      ") @binding(" + std::to_string(slot.second) + ")");
        }
        // The slot is read before this point because the move takes the JSON out of the result.
        bindings.push_back(std::move(b.value()));
        binding_ids.push_back({index, static_cast<int>(d)});
      }
    }
    // Waits for the complete list of bindings, since an entry point in one module may reach a
    // binding of a module that comes later in the order.
    for (int index : order) {
      const Module& m = mod(index);
      for (size_t d = 0; d < m.parsed.decls.size(); ++d) {
        const Decl& decl = m.parsed.decls[d];
        std::string_view stage = entry_stage(decl);
        if (stage.empty()) continue;
        std::set<DeclId> reached = reach({index, static_cast<int>(d)});
        json uses = json::array();
        // Looping over the bindings instead of the reached set gives binding order; the set is
        // sorted by DeclId.
        for (size_t b = 0; b < binding_ids.size(); ++b) {
          if (reached.count(binding_ids[b])) uses.push_back(bindings[b]["name"]);
        }
        entries.push_back({{"name", std::string(decl.name)}, {"stage", std::string(stage)}, {"uses", uses}});
      }
    }
    return json{{"bindings", bindings}, {"entries", entries}};
  }

 private:
  const std::vector<std::unique_ptr<Module>>& modules_;

  // The index counts into the module list itself, not into the order list.
  const Module& mod(int index) const { return *modules_[static_cast<size_t>(index)]; }
  const Decl& decl_of(DeclId id) const { return mod(id.module).parsed.decls[static_cast<size_t>(id.decl)]; }
  static Error at(const Module& m, int line, const std::string& what) {
    return make_error(ErrorKind::invalid, m.file + ":" + std::to_string(line) + ": " + what);
  }
  // Joins the tokens without spaces, so a type written array<f32, 4> shows as array<f32,4>.
  // Besides messages, this text supplies the format and access mode in storage texture kinds.
  static std::string text(const Module& m, Range r) {
    std::string s;
    for (size_t k = r.begin; k < r.end; ++k) s += m.lexed.tokens[k].text;
    return s;
  }

  // Every declaration reachable from `start` through the functions it names.
  std::set<DeclId> reach(DeclId start) const {
    std::set<DeclId> seen{start};
    std::deque<DeclId> work{start};
    while (!work.empty()) {
      DeclId id = work.front();
      work.pop_front();
      // Other declarations stay in the result, which is how bindings are found, but the names they
      // use are not followed.
      if (decl_of(id).kind != DeclKind::function) continue;
      for (DeclId next : mod(id.module).resolved[static_cast<size_t>(id.decl)]) {
        // The insertion tells whether the declaration is new, so each one is queued at most once
        // and a cycle of calls still ends.
        if (next.valid() && seen.insert(next).second) work.push_back(next);
      }
    }
    return seen;
  }

  // Uniform and storage variables get a layout, variables without an address space are handed to
  // handle_kind, and other address spaces are errors.
  Result<json> binding(int index, const Decl& decl) {
    const Module& m = mod(index);
    const Attribute* group = decl.attr("group");
    const Attribute* slot = decl.attr("binding");
    if (!group || !slot) {
      return at(m, decl.line, "binding '" + std::string(decl.name) + "' needs both @group and @binding");
    }
    if (!group->has_args || !slot->has_args) return at(m, decl.line, "@group and @binding need a number");
    // Evaluated rather than read as a literal, so @group and @binding may name a const or hold
    // arithmetic.
    auto g = const_int(index, group->args, 0);
    if (!g.ok()) return g.error();
    auto b = const_int(index, slot->args, 0);
    if (!b.ok()) return b.error();
    if (*g < 0 || *b < 0) return at(m, decl.line, "binding '" + std::string(decl.name) + "' has a negative group or binding");
    json out{{"name", std::string(decl.name)}, {"group", *g}, {"binding", *b}};
    std::string_view space = decl.address_space;
    if (space == "uniform" || space == "storage") {
      if (decl.type.empty()) return at(m, decl.line, "binding '" + std::string(decl.name) + "' has no type");
      auto lay = layout(index, decl.type, 0);
      if (!lay.ok()) return lay.error();
      // Comes before uniform_rule, because a uniform array<f32> also breaks the stride rule and
      // the order decides which message is given.
      if (lay->runtime && space == "uniform") {
        return at(m, decl.line, "uniform '" + std::string(decl.name) + "' holds a runtime-sized array");
      }
      // Storage buffers skip these rules: array<f32> with its stride of 4 is accepted there.
      if (space == "uniform") {
        std::string broken = uniform_rule(lay->layout);
        if (!broken.empty()) return at(m, decl.line, "uniform '" + std::string(decl.name) + "': " + broken);
      }
      // A storage variable without an access mode is read-only, the WGSL default.
      if (space == "uniform") out["kind"] = "uniform";
      else if (decl.access == "read_write") out["kind"] = "storage";
      else if (decl.access.empty() || decl.access == "read") out["kind"] = "read-only-storage";
      else return at(m, decl.line, "storage binding '" + std::string(decl.name) + "' has access '" + std::string(decl.access) + "'");
      out["layout"] = std::move(lay->layout);
      return out;
    }
    // Textures and samplers are declared with a plain var, so an address space still left here,
    // such as private, cannot be bound.
    if (!space.empty()) {
      return at(m, decl.line, "binding '" + std::string(decl.name) + "' is in address space '" + std::string(space) + "'");
    }
    auto kind = handle_kind(index, decl);
    if (!kind.ok()) return kind.error();
    out["kind"] = *kind;
    return out;
  }

  // Describes a texture or sampler as words joined by colons: texture_2d_array<f32> gives
  // texture:D2:Float:array:single. It follows aliases first, then tries the samplers, then the
  // texture shapes.
  Result<std::string> handle_kind(int index, const Decl& decl) {
    const Module& m = mod(index);
    auto node = type_node(m.lexed.tokens, decl.type);
    std::string shown = text(m, decl.type);
    if (!node) return at(m, decl.line, "binding '" + std::string(decl.name) + "' has an unsupported type '" + shown + "'");
    std::string name(node->name);
    // Aliases of handle types.
    auto seen = m.visible.find(node->name);
    if (seen != m.visible.end()) {
      const Decl& target = decl_of(seen->second);
      if (target.kind == DeclKind::alias) {
        // A token range belongs to the module it was parsed from, so the alias's type goes with
        // the index of the alias's module. The copy keeps the binding's name for messages, and an
        // alias of an alias simply recurses again.
        Decl copy = decl;
        copy.type = target.type;
        return handle_kind(seen->second.module, copy);
      }
      return at(m, decl.line, "binding '" + std::string(decl.name) + "' has an unsupported type '" + shown + "'");
    }
    if (name == "sampler") return std::string("sampler");
    if (name == "sampler_comparison") return std::string("sampler-comparison");
    if (name == "texture_external") return std::string("texture-external");
    // One texture shape: the end of its WGSL name, then the words that go into the kind string.
    struct Dim {
      std::string_view suffix;
      std::string_view dim;
      std::string_view arrayed;
      std::string_view sampling;
    };
    // Whole names are compared, so 2d does not match 2d_array and the order of rows has no effect.
    static constexpr Dim dims[] = {
        {"1d", "D1", "single", "single"},       {"2d", "D2", "single", "single"},
        {"2d_array", "D2", "array", "single"},  {"3d", "D3", "single", "single"},
        {"cube", "Cube", "single", "single"},   {"cube_array", "Cube", "array", "single"},
        {"multisampled_2d", "D2", "single", "multi"},
    };
    // Returns an empty string for anything but a plain f32, i32 or u32, and the caller turns that
    // into an error.
    auto sample_type = [&](Range arg) -> std::string {
      auto t = type_node(m.lexed.tokens, arg);
      if (!t || !t->args.empty()) return {};
      if (t->name == "f32") return "Float";
      if (t->name == "i32") return "Sint";
      if (t->name == "u32") return "Uint";
      return {};
    };
    for (const auto& d : dims) {
      if (name == "texture_" + std::string(d.suffix)) {
        std::string st = node->args.size() == 1 ? sample_type(node->args[0]) : std::string();
        if (st.empty()) return at(m, decl.line, "texture '" + std::string(decl.name) + "' needs a sample type f32, i32 or u32");
        return "texture:" + std::string(d.dim) + ":" + st + ":" + std::string(d.arrayed) + ":" + std::string(d.sampling);
      }
      if (name == "texture_depth_" + std::string(d.suffix) && d.suffix != "1d" && d.suffix != "3d") {
        // Depth kinds have a single word for both properties, and multisampling takes precedence:
        // texture_depth_multisampled_2d gives depth:D2:multi, texture_depth_2d_array gives
        // depth:D2:array.
        std::string_view word = d.sampling == "multi" ? "multi" : d.arrayed;
        return "depth:" + std::string(d.dim) + ":" + std::string(word);
      }
      if (name == "texture_storage_" + std::string(d.suffix) && d.sampling == "single") {
        if (node->args.size() != 2) return at(m, decl.line, "storage texture '" + std::string(decl.name) + "' needs a format and an access mode");
        return "storage-texture:" + std::string(d.dim) + ":" + std::string(d.arrayed) + ":" + text(m, node->args[0]) + ":" +
               text(m, node->args[1]);
      }
    }
    return at(m, decl.line, "binding '" + std::string(decl.name) + "' has an unsupported type '" + shown + "'");
  }

  // A scalar is aligned to its own size, 2 bytes for f16 and 4 for the others.
  static Lay scalar(std::string_view s) {
    uint64_t n = s == "f16" ? 2 : 4;
    return {json{{"kind", "scalar"}, {"scalar", std::string(s)}, {"size", n}}, n, n, false};
  }
  // Three components align like four but keep their own size: vec3f has alignment 16 and size 12,
  // so an f32 after it fits at offset 12.
  static Lay vector(std::string_view s, uint64_t width) {
    uint64_t n = s == "f16" ? 2 : 4;
    return {json{{"kind", "vector"}, {"scalar", std::string(s)}, {"width", width}, {"size", n * width}},
            width == 2 ? 2 * n : 4 * n, n * width, false};
  }

  // The scalar of a template argument: f32, i32, u32 or f16 (or an alias of one).
  Result<std::string> scalar_arg(int index, Range r, int depth) {
    // Going through layout lets an alias stand for the scalar, even one declared in another
    // module.
    auto lay = layout(index, r, depth + 1);
    if (!lay.ok()) return lay.error();
    if (lay->layout["kind"] != "scalar") {
      return at(mod(index), mod(index).lexed.tokens[r.begin].line, "'" + text(mod(index), r) + "' is not a scalar type");
    }
    return lay->layout["scalar"].get<std::string>();
  }

  // Lays out the type written in range r. Depth rises with each alias, struct, array element or
  // component type, and it is the only thing that stops a struct containing itself. A struct level
  // costs two, one here and one in struct_layout.
  Result<Lay> layout(int index, Range r, int depth) {
    const Module& m = mod(index);
    int line = r.empty() ? 1 : m.lexed.tokens[r.begin].line;
    if (depth > 64) return at(m, line, "type nesting too deep (a struct that holds itself?)");
    auto node = type_node(m.lexed.tokens, r);
    if (!node) return at(m, line, "unsupported type '" + text(m, r) + "'");
    // Declared names are looked up before the built-in ones, so a module's own declaration wins
    // over a built-in type of the same name.
    auto seen = m.visible.find(node->name);
    if (seen != m.visible.end()) {
      const Decl& target = decl_of(seen->second);
      if (target.kind == DeclKind::alias) return layout(seen->second.module, target.type, depth + 1);
      if (target.kind == DeclKind::structure) return struct_layout(seen->second, depth + 1);
      return at(m, line, "'" + std::string(node->name) + "' is not a type");
    }
    std::string_view name = node->name;
    const auto& args = node->args;
    auto no_args = [&]() -> Result<void> {
      if (!args.empty()) return at(m, line, "type '" + std::string(name) + "' takes no template arguments");
      return Result<void>::success();
    };
    if (name == "f32" || name == "i32" || name == "u32" || name == "f16") {
      QV_TRY(no_args());
      return scalar(name);
    }
    if (name == "bool") return at(m, line, "type 'bool' cannot be stored in a buffer");
    // The length test comes first so that name[3] exists. An unknown suffix matches nothing below
    // and ends in the general error.
    if (name.size() >= 4 && name.substr(0, 3) == "vec" && name[3] >= '2' && name[3] <= '4') {
      uint64_t width = static_cast<uint64_t>(name[3] - '0');
      std::string_view rest = name.substr(4);
      if (rest.empty()) {
        if (args.size() != 1) return at(m, line, "'" + std::string(name) + "' needs one component type");
        auto s = scalar_arg(index, args[0], depth);
        if (!s.ok()) return s.error();
        return vector(*s, width);
      }
      QV_TRY(no_args());
      if (rest == "f") return vector("f32", width);
      if (rest == "i") return vector("i32", width);
      if (rest == "u") return vector("u32", width);
      if (rest == "h") return vector("f16", width);
    }
    if (name.size() >= 6 && name.substr(0, 3) == "mat" && name[4] == 'x' && name[3] >= '2' && name[3] <= '4' &&
        name[5] >= '2' && name[5] <= '4') {
      // The first digit counts columns and the second rows: mat4x3f is four columns of vec3f.
      uint64_t columns = static_cast<uint64_t>(name[3] - '0');
      uint64_t rows = static_cast<uint64_t>(name[5] - '0');
      std::string_view rest = name.substr(6);
      std::string s;
      if (rest.empty()) {
        if (args.size() != 1) return at(m, line, "'" + std::string(name) + "' needs one component type");
        auto sa = scalar_arg(index, args[0], depth);
        if (!sa.ok()) return sa.error();
        s = *sa;
      } else {
        QV_TRY(no_args());
        // For any other suffix s stays empty, skips both tests below and ends in the general
        // error.
        if (rest == "f") s = "f32";
        else if (rest == "h") s = "f16";
      }
      if (s == "f32" || s == "f16") {
        // A matrix is laid out like an array of its columns: a mat3x3f column has size 12 and
        // alignment 16, so the stride is 16 and the size 48, while mat3x2f has stride 8 and size
        // 24.
        Lay column = vector(s, rows);
        uint64_t stride = round_up(column.align, column.size);
        return Lay{json{{"kind", "matrix"},
                        {"scalar", s},
                        {"columns", columns},
                        {"rows", rows},
                        {"stride", stride},
                        {"size", stride * columns}},
                   column.align, stride * columns, false};
      }
      if (!s.empty()) return at(m, line, "matrices hold f32 or f16, not " + s);
    }
    if (name == "atomic") {
      if (args.size() != 1) return at(m, line, "'atomic' needs one type");
      auto s = scalar_arg(index, args[0], depth);
      if (!s.ok()) return s.error();
      if (*s != "u32" && *s != "i32") return at(m, line, "atomic holds u32 or i32, not " + *s);
      return scalar(*s);
    }
    if (name == "array") {
      if (args.empty() || args.size() > 2) return at(m, line, "'array' needs an element type and an optional count");
      auto element = layout(index, args[0], depth + 1);
      if (!element.ok()) return element.error();
      // Elements sit at multiples of one stride, which an element of open length could not have.
      if (element->runtime) return at(m, line, "an array element cannot hold a runtime-sized array");
      uint64_t stride = round_up(element->align, element->size);
      json lay{{"kind", "array"}, {"element", element->layout}, {"stride", stride}};
      if (args.size() == 1) {
        // Counting one stride lets an enclosing struct still compute a size, as if the array held
        // a single element.
        lay["count"] = nullptr;
        lay["size"] = stride;
        return Lay{std::move(lay), element->align, stride, true};
      }
      auto count = const_int(index, args[1], 0);
      if (!count.ok()) return count.error();
      // Must precede the cast below, which would turn a negative count into a huge one.
      if (*count <= 0) return at(m, line, "array count (" + std::to_string(*count) + ") must be positive");
      uint64_t n = static_cast<uint64_t>(*count);
      lay["count"] = n;
      lay["size"] = n * stride;
      return Lay{std::move(lay), element->align, n * stride, false};
    }
    return at(m, line, "type '" + text(m, r) + "' cannot be stored in a buffer");
  }

  // Places the members in turn: round the offset up to the member's alignment, record it, then
  // advance by the member's size. For members f32, vec3f, f32 the offsets are 0, 16 and 28, and
  // the end at 32 already fits the alignment of 16.
  Result<Lay> struct_layout(DeclId id, int depth) {
    const Module& m = mod(id.module);
    const Decl& decl = decl_of(id);
    json members = json::array();
    uint64_t offset = 0;
    uint64_t align = 1;
    bool runtime = false;
    for (size_t k = 0; k < decl.members.size(); ++k) {
      const Member& member = decl.members[k];
      auto lay = layout(id.module, member.type, depth + 1);
      if (!lay.ok()) return lay.error();
      if (lay->runtime && k + 1 != decl.members.size()) {
        return at(m, member.line, "runtime-sized member '" + std::string(member.name) + "' must be the last of struct '" +
                                      std::string(decl.name) + "'");
      }
      // Passing the flag up applies the last-member rule to an outer struct that contains this
      // one.
      runtime = runtime || lay->runtime;
      uint64_t member_align = lay->align;
      uint64_t member_size = lay->size;
      // @align replaces the member's alignment and @size the room it takes; neither changes the
      // layout recorded for the member's type.
      for (const auto& a : member.attrs) {
        if (a.name != "align" && a.name != "size") continue;
        if (!a.has_args) return at(m, member.line, "@" + std::string(a.name) + " needs a number");
        auto v = const_int(id.module, a.args, 0);
        if (!v.ok()) return v.error();
        if (a.name == "align") {
          // A power of two shares no bit with the number below it: 16 & 15 is 0, but 12 & 11 is 8.
          // Zero and negative values are caught by the first test.
          if (*v <= 0 || (*v & (*v - 1)) != 0) return at(m, member.line, "@align (" + std::to_string(*v) + ") must be a power of two");
          member_align = static_cast<uint64_t>(*v);
        } else {
          // Compared as signed numbers, so a negative @size counts as too small instead of
          // wrapping to a huge value.
          if (*v < static_cast<int64_t>(lay->size)) {
            return at(m, member.line, "@size (" + std::to_string(*v) + ") is below the member's size (" + std::to_string(lay->size) + ")");
          }
          member_size = static_cast<uint64_t>(*v);
        }
      }
      offset = round_up(member_align, offset);
      members.push_back({{"name", std::string(member.name)}, {"offset", offset}, {"layout", std::move(lay->layout)}});
      offset += member_size;
      if (member_align > align) align = member_align;
    }
    // The end is padded to the struct's alignment, so that elements stay aligned in an array of
    // this struct.
    uint64_t size = round_up(align, offset);
    return Lay{json{{"kind", "struct"}, {"type", std::string(decl.name)}, {"members", members}, {"size", size}}, align, size,
               runtime};
  }

  // Integer constant expressions: literals, consts, + - * / % << >>, unary
  // minus, parentheses and the conversions i32(...) and u32(...).
  Result<int64_t> const_int(int index, Range r, int depth) {
    const Module& m = mod(index);
    int line = r.empty() ? 1 : m.lexed.tokens[r.begin].line;
    // Depth counts the constants followed, not parentheses: it rises only where unary moves into
    // another constant's initializer.
    if (depth > 64) return at(m, line, "constant expression nests too deep (a const that names itself?)");
    if (r.empty()) return at(m, line, "expected an integer constant");
    size_t k = r.begin;
    auto v = expr(index, k, r.end, depth);
    if (!v.ok()) return v.error();
    // expr stops at the first token it cannot use, so tokens left over mean the range was not one
    // whole expression.
    if (k != r.end) return at(m, line, "unsupported constant expression '" + text(m, r) + "'");
    return v;
  }

  // The loosest level of the grammar. The cursor k is shared by reference: expr, term and unary
  // each leave it on the first token they did not use. Operators apply from left to right, so 10 -
  // 4 - 3 is 3.
  Result<int64_t> expr(int index, size_t& k, size_t end, int depth) {
    auto lhs = term(index, k, end, depth);
    if (!lhs.ok()) return lhs;
    const auto& t = mod(index).lexed.tokens;
    while (k < end && (is(t[k], "+") || is(t[k], "-") || is(t[k], "<<") || is(t[k], ">>"))) {
      std::string_view op = t[k++].text;
      auto rhs = term(index, k, end, depth);
      if (!rhs.ok()) return rhs;
      if (op == "+") *lhs += *rhs;
      else if (op == "-") *lhs -= *rhs;
      else if (*rhs < 0 || *rhs > 62) return at(mod(index), t[k - 1].line, "shift out of range");
      else if (op == "<<") *lhs <<= *rhs;
      else *lhs >>= *rhs;
    }
    return lhs;
  }

  // Binds tighter than expr: in 2 + 3 * 4 the right side of the plus is read here as 12, giving
  // 14.
  Result<int64_t> term(int index, size_t& k, size_t end, int depth) {
    auto lhs = unary(index, k, end, depth);
    if (!lhs.ok()) return lhs;
    const auto& t = mod(index).lexed.tokens;
    while (k < end && (is(t[k], "*") || is(t[k], "/") || is(t[k], "%"))) {
      std::string_view op = t[k++].text;
      auto rhs = unary(index, k, end, depth);
      if (!rhs.ok()) return rhs;
      if (op == "*") {
        *lhs *= *rhs;
      } else {
        // Covers the remainder as well, which is equally undefined for zero.
        if (*rhs == 0) return at(mod(index), t[k - 1].line, "division by zero in a constant expression");
        *lhs = op == "/" ? *lhs / *rhs : *lhs % *rhs;
      }
    }
    return lhs;
  }

  // Reads one operand: a negated operand, a parenthesised expression, a literal, a conversion or
  // the name of a constant.
  Result<int64_t> unary(int index, size_t& k, size_t end, int depth) {
    const Module& m = mod(index);
    const auto& t = m.lexed.tokens;
    // const_int refuses empty ranges, so end - 1 is a token of this expression.
    if (k >= end) return at(m, t[end - 1].line, "incomplete constant expression");
    if (is(t[k], "-")) {
      ++k;
      auto v = unary(index, k, end, depth);
      if (!v.ok()) return v;
      return -*v;
    }
    if (is(t[k], "(")) {
      ++k;
      auto v = expr(index, k, end, depth);
      if (!v.ok()) return v;
      if (k >= end || !is(t[k], ")")) return at(m, t[k - 1].line, "expected ')' in a constant expression");
      ++k;
      return v;
    }
    if (t[k].kind == TokenKind::int_literal) {
      std::string digits(t[k].text);
      // The suffix is dropped before the digits are read. Neither letter is a hex digit, so 0xFFu
      // loses nothing else.
      if (!digits.empty() && (digits.back() == 'u' || digits.back() == 'i')) digits.pop_back();
      ++k;
      int base = digits.size() > 2 && (digits[1] == 'x' || digits[1] == 'X') ? 16 : 10;
      int64_t v = 0;
      for (size_t c = base == 16 ? 2 : 0; c < digits.size(); ++c) {
        // Setting bit 0x20 turns a capital into its small letter, so F counts as 15. 0x1F is read
        // as 1, then 1 * 16 + 15 = 31.
        int d = digits[c] <= '9' ? digits[c] - '0' : (digits[c] | 0x20) - 'a' + 10;
        // Tested before the multiplication, because signed overflow is undefined and could not be
        // detected afterwards.
        if (v > (INT64_MAX - d) / base) return at(m, t[k - 1].line, "integer literal too large");
        v = v * base + d;
      }
      return v;
    }
    if (t[k].kind == TokenKind::identifier) {
      std::string_view name = t[k].text;
      int line = t[k].line;
      if ((name == "i32" || name == "u32") && k + 1 < end && is(t[k + 1], "(")) {
        k += 2;
        auto v = expr(index, k, end, depth);
        if (!v.ok()) return v;
        if (k >= end || !is(t[k], ")")) return at(m, line, "expected ')' after " + std::string(name) + "(...)");
        ++k;
        return v;
      }
      ++k;
      auto seen = m.visible.find(name);
      if (seen == m.visible.end() || decl_of(seen->second).kind != DeclKind::constant) {
        return at(m, line, "'" + std::string(name) + "' is not a constant");
      }
      // The initializer is read in the module that declares the constant, where its tokens and
      // names belong. The raised depth ends a cycle of constants.
      return const_int(seen->second.module, decl_of(seen->second).init, depth + 1);
    }
    return at(m, t[k].line, "unsupported constant expression at '" + std::string(t[k].text) + "'");
  }
};

}  // namespace

Result<nlohmann::json> reflect_json(const std::vector<std::unique_ptr<Module>>& modules, const std::vector<int>& order) {
  return Reflector(modules).run(order);
}

Result<std::string> reflect(const std::vector<std::unique_ptr<Module>>& modules, const std::vector<int>& order) {
  auto j = reflect_json(modules, order);
  if (!j.ok()) return j.error();
  // With the replace handler, invalid UTF-8 is written as U+FFFD; the default handler would throw
  // an exception.
  return j->dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace qv::shaderc
