/*
 * Checks reflection from source text to stored JSON: the tests compile small WGSL programs, parse
 * the layout text of the result and compare it with expected layouts, offsets, kinds, entry points
 * or error messages. Two wrappers do the compiling, one for several modules and one for a single
 * module, and a few builders write expected layouts in the shape the reflector produces. The cases
 * mostly sit in tables whose last column or type name is printed on failure, to show which rule
 * broke.
 */
#include "render/shaderc/reflect.h"

#include <gtest/gtest.h>

#include "render/shaderc/shaderc_testing.h"

namespace qv::shaderc {
namespace {

using nlohmann::json;

// Parses the program's stored text instead of calling reflect_json, so writing the JSON is tested
// too. A compile error is passed on, which is how the Errors test gets its messages.
Result<json> reflect_files(std::map<std::string, std::string> files, const std::string& program) {
  auto prog = test::compile_wgsl(std::move(files), program);
  if (!prog.ok()) return prog.error();
  return json::parse(prog->layout);
}

// The fixed module name is why the expected error messages begin with a.wgsl.
Result<json> reflect_one(const std::string& text) { return reflect_files({{"a.wgsl", text}}, "a.wgsl"); }

// Takes the size as a plain number, so the expectation does not depend on the rule under test.
// Numbers compare by value in nlohmann::json, so these signed ints match the unsigned ones that
// parsing gives.
json scalar(const char* s, int size) { return {{"kind", "scalar"}, {"scalar", s}, {"size", size}}; }
json vec(const char* s, int width, int size) { return {{"kind", "vector"}, {"scalar", s}, {"width", width}, {"size", size}}; }
// The stride is given by hand, 16 for three or four rows of f32 and 8 for two; the size follows as
// columns times stride.
json mat(int columns, int rows, int stride) {
  return {{"kind", "matrix"}, {"scalar", "f32"}, {"columns", columns}, {"rows", rows}, {"stride", stride}, {"size", columns * stride}};
}
// The count is JSON rather than an int, so a runtime-sized array can pass nullptr and expect null.
json arr(json element, json count, int stride, int size) {
  return {{"kind", "array"}, {"element", std::move(element)}, {"count", std::move(count)}, {"stride", stride}, {"size", size}};
}

// Each type is put in a storage buffer, because a uniform would refuse the runtime-sized arrays
// and the strides of 4 and 8. Access is read_write because WGSL allows atomics only there.
TEST(Reflect, LayoutOfEveryType) {
  struct Case {
    const char* type;
    json expected;
  };
  // The vec3f rows show size and stride parting: the vector takes 12 bytes, but array<vec3f, 2u>
  // steps by 16 and takes 32. In array<array<vec2f, 2>, 3> the inner array is 2 * 8 = 16 bytes,
  // which becomes the outer stride, so the whole is 48.
  const Case cases[] = {
      {"f32", scalar("f32", 4)},
      {"i32", scalar("i32", 4)},
      {"u32", scalar("u32", 4)},
      {"f16", scalar("f16", 2)},
      {"vec2f", vec("f32", 2, 8)},
      {"vec3f", vec("f32", 3, 12)},
      {"vec4f", vec("f32", 4, 16)},
      {"vec2i", vec("i32", 2, 8)},
      {"vec3<i32>", vec("i32", 3, 12)},
      {"vec4i", vec("i32", 4, 16)},
      {"vec2<u32>", vec("u32", 2, 8)},
      {"vec3u", vec("u32", 3, 12)},
      {"vec4u", vec("u32", 4, 16)},
      {"vec4<f32>", vec("f32", 4, 16)},
      {"vec2h", vec("f16", 2, 4)},
      {"mat4x4f", mat(4, 4, 16)},
      {"mat3x3f", mat(3, 3, 16)},
      {"mat2x2<f32>", mat(2, 2, 8)},
      {"mat4x3f", mat(4, 3, 16)},
      {"mat3x2f", mat(3, 2, 8)},
      {"array<vec4f, 7>", arr(vec("f32", 4, 16), 7, 16, 112)},
      {"array<f32, N>", arr(scalar("f32", 4), 6, 4, 24)},
      {"array<vec3f, 2u>", arr(vec("f32", 3, 12), 2, 16, 32)},
      {"array<array<vec2f, 2>, 3>", arr(arr(vec("f32", 2, 8), 2, 8, 16), 3, 16, 48)},
      {"array<u32>", arr(scalar("u32", 4), nullptr, 4, 4)},
      {"array<vec3f>", arr(vec("f32", 3, 12), nullptr, 16, 16)},
      {"atomic<u32>", scalar("u32", 4)},
      {"Two", vec("f32", 2, 8)},
  };
  for (const auto& c : cases) {
    // Every case gets the same opening lines. N evaluates to 2 * (1 + 2) = 6, which gives
    // array<f32, N> its 24 bytes, and Two must resolve to a plain vec2f layout.
    std::string text = "enable f16;\nconst N = 2 * (1 + 2);\nalias Two = vec2<f32>;\n"
                       "@group(0) @binding(0) var<storage, read_write> b: " + std::string(c.type) + ";\n";
    auto j = reflect_one(text);
    // An ASSERT, so that a failed result is not dereferenced on the next line.
    ASSERT_TRUE(j.ok()) << c.type << ": " << j.message();
    EXPECT_EQ((*j)["bindings"][0]["layout"], c.expected) << c.type;
  }
}

TEST(Reflect, StructAlignmentAndPadding) {
  // After w ends at 40, m moves to 48 and takes 3 * 16 bytes up to 96, arr takes 32 up to 128, and
  // inner takes 16 up to 144. z ends at 148, so @align(16) moves q to 160, and @size(PAD) makes r
  // fill 164 to 176 although an f32 needs only 4. As a uniform, the struct must also keep arr and
  // inner at multiples of 16, and 96 and 128 are.
  auto j = reflect_one(
      "const PAD = 12;\n"
      "struct Inner { a: vec3f, b: f32 }\n"
      "struct P {\n"
      "  x: f32,\n"
      "  v: vec3f,\n"
      "  y: f32,\n"
      "  w: vec2f,\n"
      "  m: mat3x3f,\n"
      "  arr: array<vec4f, 2>,\n"
      "  inner: Inner,\n"
      "  z: f32,\n"
      "  @align(16) q: f32,\n"
      "  @size(PAD) r: f32,\n"
      "  t: vec2u,\n"
      "}\n"
      "@group(0) @binding(0) var<uniform> params: P;\n");
  ASSERT_TRUE(j.ok()) << j.message();
  const json& layout = (*j)["bindings"][0]["layout"];
  EXPECT_EQ(layout["kind"], "struct");
  EXPECT_EQ(layout["type"], "P") << "the name as written, without the module prefix";
  struct Row {
    const char* name;
    int offset;
    const char* why;
  };
  const Row rows[] = {
      {"x", 0, "first member"},
      {"v", 16, "vec3f aligns to 16"},
      {"y", 28, "f32 fills the vec3f's tail"},
      {"w", 32, "vec2f aligns to 8"},
      {"m", 48, "mat3x3f aligns to 16"},
      {"arr", 96, "after 3 columns of 16"},
      {"inner", 128, "struct aligned to its largest member"},
      {"z", 144, "after the 16-byte struct"},
      {"q", 160, "@align(16)"},
      {"r", 164, "@size(12) occupies 164..176"},
      {"t", 176, "vec2u after the sized member"},
  };
  // Must stop the test on a mismatch: the loop indexes a const JSON array, and reading past its
  // end is undefined.
  ASSERT_EQ(layout["members"].size(), std::size(rows));
  for (size_t k = 0; k < std::size(rows); ++k) {
    EXPECT_EQ(layout["members"][k]["name"], rows[k].name);
    EXPECT_EQ(layout["members"][k]["offset"], rows[k].offset) << rows[k].why;
  }
  // The last member t starts at 176 and takes 8 bytes, which gives the 184.
  EXPECT_EQ(layout["size"], 192) << "184 rounded up to the struct's alignment 16";
  // Index 6 is inner. Its b sits at 12, in the tail that the vec3f leaves free, so the struct is
  // 16 bytes and not 32.
  EXPECT_EQ(layout["members"][6]["layout"],
            json({{"kind", "struct"},
                  {"type", "Inner"},
                  {"size", 16},
                  {"members",
                   {{{"name", "a"}, {"offset", 0}, {"layout", vec("f32", 3, 12)}},
                    {{"name", "b"}, {"offset", 12}, {"layout", scalar("f32", 4)}}}}}));
}

// The buffer is in one module, while Item and the alias Pos used inside it are in another, so the
// layout has to switch modules at Item to find Pos.
TEST(Reflect, StructsFromImportedModules) {
  auto j = reflect_files({{"a.wgsl", "//! import \"lib.wgsl\"\nstruct Line { n: u32, items: array<Item> }\n"
                                      "@group(0) @binding(3) var<storage> lines: Line;\n"},
                          {"lib.wgsl", "alias Pos = vec2f;\nstruct Item { p: Pos, w: f32 }\n"}},
                         "a.wgsl");
  ASSERT_TRUE(j.ok()) << j.message();
  // w ends at 12, and the alignment of 8 that comes from the vec2f rounds the size up to 16.
  json item = {{"kind", "struct"},
               {"type", "Item"},
               {"size", 16},
               {"members",
                {{{"name", "p"}, {"offset", 0}, {"layout", vec("f32", 2, 8)}},
                 {{"name", "w"}, {"offset", 8}, {"layout", scalar("f32", 4)}}}}};
  // n ends at 4, but Item aligns to 8, so items starts at 8. The runtime-sized array counts as one
  // stride of 16, which makes the struct 24 bytes.
  json expected = {{"name", "lines"},
                   {"group", 0},
                   {"binding", 3},
                   {"kind", "read-only-storage"},
                   {"layout",
                    {{"kind", "struct"},
                     {"type", "Line"},
                     {"size", 24},
                     {"members",
                      {{{"name", "n"}, {"offset", 0}, {"layout", scalar("u32", 4)}},
                       {{"name", "items"}, {"offset", 8}, {"layout", arr(item, nullptr, 16, 16)}}}}}}};
  EXPECT_EQ((*j)["bindings"][0], expected);
}

TEST(Reflect, BindingKindsInDeclarationOrder) {
  // The binding numbers run 0, 1, 2, 10, 8, 9, 3 and so on, so output sorted by number would fail
  // the comparison below. The last variable uses binding 0 again, which is allowed because it is
  // in group 1.
  auto j = reflect_one(
      "@group(0) @binding(0) var<uniform> u: vec4f;\n"
      "@group(0) @binding(1) var<storage, read_write> rw: array<u32>;\n"
      "@group(0) @binding(2) var<storage, read> ro: array<u32>;\n"
      "@group(0) @binding(10) var<storage> ro2: array<u32>;\n"
      "@group(0) @binding(8) var s: sampler;\n"
      "@group(0) @binding(9) var t: texture_2d<f32>;\n"
      "@group(0) @binding(3) var ta: texture_2d_array<f32>;\n"
      "@group(0) @binding(4) var dt: texture_depth_2d;\n"
      "@group(0) @binding(5) var ut: texture_2d<u32>;\n"
      "@group(0) @binding(6) var ms: texture_multisampled_2d<f32>;\n"
      "@group(0) @binding(7) var sc: sampler_comparison;\n"
      "@group(1) @binding(0) var st: texture_storage_2d<rgba8unorm, write>;\n");
  ASSERT_TRUE(j.ok()) << j.message();
  struct Row {
    const char* name;
    const char* kind;
    int binding;
  };
  // The two read-only rows cover an access mode of read and one left out, which must give the same
  // kind.
  const Row rows[] = {
      {"u", "uniform", 0},
      {"rw", "storage", 1},
      {"ro", "read-only-storage", 2},
      {"ro2", "read-only-storage", 10},
      {"s", "sampler", 8},
      {"t", "texture:D2:Float:single:single", 9},
      {"ta", "texture:D2:Float:array:single", 3},
      {"dt", "depth:D2:single", 4},
      {"ut", "texture:D2:Uint:single:single", 5},
      {"ms", "texture:D2:Float:single:multi", 6},
      {"sc", "sampler-comparison", 7},
      {"st", "storage-texture:D2:single:rgba8unorm:write", 0},
  };
  const json& b = (*j)["bindings"];
  // Guards the indexing below, as the array is read through a const reference.
  ASSERT_EQ(b.size(), std::size(rows));
  for (size_t k = 0; k < std::size(rows); ++k) {
    EXPECT_EQ(b[k]["name"], rows[k].name);
    EXPECT_EQ(b[k]["kind"], rows[k].kind) << rows[k].name;
    EXPECT_EQ(b[k]["binding"], rows[k].binding) << rows[k].name;
    // The first four rows are the uniform and the three storage buffers. contains is used because
    // operator[] on a const object requires the key to exist.
    EXPECT_EQ(b[k].contains("layout"), k < 4) << rows[k].name << ": only buffers have layouts";
  }
  EXPECT_EQ(b[11]["group"], 1);
}

TEST(Reflect, EntryUsesFollowCallChains) {
  // cs_main names mid first, which leads through leaf to c, and only then writes, which uses a and
  // b; the result must still be in binding order. fs crosses into the other module through shade
  // and inner to reach e. The binding d is named only by unused, and the d in cs_none is a local
  // variable.
  auto j = reflect_files(
      {{"a.wgsl",
        "//! import \"lib.wgsl\"\n"
        "@group(0) @binding(0) var<uniform> a: f32;\n"
        "@group(0) @binding(1) var<storage, read_write> b: array<f32>;\n"
        "@group(0) @binding(2) var<uniform> c: f32;\n"
        "@group(0) @binding(3) var<uniform> d: f32;\n"
        "fn leaf() -> f32 { return c; }\n"
        "fn mid() -> f32 { return leaf() * 2.0; }\n"
        "fn unused() -> f32 { return d; }\n"
        "fn writes(i: u32) { b[i] = a; }\n"
        "@compute @workgroup_size(8, 1) fn cs_main() { _ = mid(); writes(0u); }\n"
        "@compute @workgroup_size(1) fn cs_none() { let d = 1.0; _ = d; }\n"
        "@fragment fn fs() -> @location(0) vec4f { return vec4f(shade()); }\n"
        "@vertex fn vs() -> @builtin(position) vec4f { return vec4f(0.0); }\n"},
       {"lib.wgsl", "@group(0) @binding(4) var<uniform> e: f32;\nfn inner() -> f32 { return e; }\nfn shade() -> f32 { return inner(); }\n"}},
      "a.wgsl");
  ASSERT_TRUE(j.ok()) << j.message();
  // An entry point that reaches no binding has an empty array here, not null and not a missing
  // key.
  json expected = json::array({
      {{"name", "cs_main"}, {"stage", "compute"}, {"uses", {"a", "b", "c"}}},
      {{"name", "cs_none"}, {"stage", "compute"}, {"uses", json::array()}},
      {{"name", "fs"}, {"stage", "fragment"}, {"uses", {"e"}}},
      {{"name", "vs"}, {"stage", "vertex"}, {"uses", json::array()}},
  });
  EXPECT_EQ((*j)["entries"], expected)
      << "entry -> fn -> fn -> binding is found, in binding order; uncalled functions and shadowing locals are not";
  // The count includes d, although no entry point reaches it: the list holds what is declared, not
  // what is used.
  EXPECT_EQ((*j)["bindings"].size(), 5u) << "the imported module's binding is listed after the program's";
  EXPECT_EQ((*j)["bindings"][4]["name"], "e");
}

// Messages are compared whole, so a change to the wording, the file name or the reported line in
// the reflector needs a matching change here.
TEST(Reflect, Errors) {
  struct Case {
    // Several sources begin with a line break or an extra declaration, so that the expected line
    // differs from 1 and a constant answer would fail.
    const char* text;
    const char* message;
    const char* why;
  };
  const Case cases[] = {
      {"@group(0) @binding(0) var<uniform> u: array<f32>;", "a.wgsl:1: uniform 'u' holds a runtime-sized array",
       "uniforms are fixed-size"},
      {"struct S { a: f32, ok: bool }\n@group(0) @binding(0) var<uniform> u: S;", "a.wgsl:1: type 'bool' cannot be stored in a buffer",
       "bool is not host-shareable"},
      {"\n@binding(0) var<uniform> u: f32;", "a.wgsl:2: binding 'u' needs both @group and @binding", "@group missing"},
      {"@group(0) @binding(0) var<uniform> u: f32;\n@group(0) @binding(0) var<uniform> v: f32;",
       "a.wgsl:2: binding 'v' reuses @group(0) @binding(0)", "one slot twice"},
      {"struct S { a: Foo }\n@group(0) @binding(0) var<uniform> u: S;", "a.wgsl:1: type 'Foo' cannot be stored in a buffer",
       "unknown type"},
      {"struct S { a: array<f32>, b: f32 }\n@group(0) @binding(0) var<storage> u: S;",
       "a.wgsl:1: runtime-sized member 'a' must be the last of struct 'S'", "runtime array in the middle"},
      {"var<private> n: i32 = 2;\n@group(0) @binding(0) var<uniform> u: array<vec4f, n>;", "a.wgsl:2: 'n' is not a constant",
       "array count from a var"},
      {"@group(0) @binding(0) var<uniform> u: array<vec4f, 0>;", "a.wgsl:1: array count (0) must be positive", "empty array"},
      {"struct S {\n  @align(3) a: f32 }\n@group(0) @binding(0) var<uniform> u: S;", "a.wgsl:2: @align (3) must be a power of two",
       "bad @align"},
      {"struct S {\n  @size(2) a: f32 }\n@group(0) @binding(0) var<uniform> u: S;",
       "a.wgsl:2: @size (2) is below the member's size (4)", "bad @size"},
      {"@group(0) @binding(0) var<private> u: f32;", "a.wgsl:1: binding 'u' is in address space 'private'",
       "private vars cannot be bound"},
      {"@group(0) @binding(0) var t: texture_2d<f64>;", "a.wgsl:1: texture 't' needs a sample type f32, i32 or u32",
       "bad sample type"},
      {"\n@group(0) @binding(0) var<uniform> u: array<f32, 4>;", "a.wgsl:2: uniform 'u': array stride (4) is not a multiple of 16",
       "uniform arrays need 16-byte strides"},
      {"struct I { a: vec2f }\nstruct S { x: f32, i: I }\n@group(0) @binding(0) var<uniform> u: S;",
       "a.wgsl:3: uniform 'u': member 'i' of struct 'S' is at offset 8, not a multiple of 16 (use @align(16))",
       "nested structs in uniforms sit at multiples of 16"},
      {"struct I { a: vec2f }\nstruct S { @align(16) i: I, y: f32 }\n@group(0) @binding(0) var<uniform> u: S;",
       "a.wgsl:3: uniform 'u': member 'y' of struct 'S' follows struct member 'i' by 8 bytes, below 16 (use @align(16))",
       "a struct member takes a multiple of 16 bytes in a uniform"},
      {"const A = B;\nconst B = A;\n@group(0) @binding(A) var<uniform> u: f32;",
       "a.wgsl:1: constant expression nests too deep (a const that names itself?)", "cyclic consts"},
  };
  for (const auto& c : cases) {
    auto j = reflect_one(c.text);
    // If a bad source compiles, the test stops here with the reason, before asking a successful
    // result for its message.
    ASSERT_FALSE(j.ok()) << c.why;
    EXPECT_EQ(j.message(), c.message) << c.why;
  }
}

}  // namespace
}  // namespace qv::shaderc
