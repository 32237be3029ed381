/*
 * Checks the bundler from the outside: small in-memory modules go in, and the bundle text, the
 * reflection layout or the error message is compared. Most expectations build prefixes with
 * module_prefix() instead of spelling out hashes, and one test checks that function against the
 * hash itself. The last two tests drive a Compiler directly, because they depend on modules kept
 * from one compile() call to the next.
 */
#include "render/shaderc/bundle.h"

#include <gtest/gtest.h>

#include "base/fnv.h"
#include "render/shaderc/shaderc_testing.h"

namespace qv::shaderc {
namespace {

using test::compile_wgsl;

std::string p(const std::string& path) { return module_prefix(path); }

// Module paths in the order of their "// murv-module: " lines.
std::vector<std::string> heads(const std::string& wgsl) {
  // Counts a marker only at the start of a line, so the same words later in a line are not taken
  // for a module head.
  std::vector<std::string> out;
  const std::string head = "// murv-module: ";
  for (size_t at = wgsl.find(head); at != std::string::npos; at = wgsl.find(head, at + 1)) {
    if (at != 0 && wgsl[at - 1] != '\n') continue;
    size_t end = wgsl.find('\n', at);
    out.push_back(wgsl.substr(at + head.size(), end - at - head.size()));
  }
  return out;
}

// Recomputes the digits with snprintf, independently of the loop in module_prefix(). "%08x" pads
// to eight digits, and the ninth byte of the buffer holds the terminator.
TEST(ModulePrefix, FixedPerPath) {
  uint32_t h = static_cast<uint32_t>(fnv1a64("lib/field.wgsl"));
  char hex[9];
  snprintf(hex, sizeof hex, "%08x", h);
  EXPECT_EQ(p("lib/field.wgsl"), "_murv_" + std::string(hex) + "__");
  EXPECT_NE(p("lib/field.wgsl"), p("lib/field2.wgsl"));
}

// d.wgsl is reached through both b and c, and c also imports b, so two modules are met again after
// they were placed.
TEST(Bundle, DiamondImportsAppearOnceInDepthFirstOrder) {
  auto prog = compile_wgsl({{"main.wgsl", "//! import \"b.wgsl\"\n//! import \"c.wgsl\"\nfn m() -> f32 { return fb() + fc(); }\n"},
                     {"b.wgsl", "//! import \"d.wgsl\"\nfn fb() -> f32 { return fd(); }"},
                     {"c.wgsl", "//! import \"d.wgsl\"\n//! import \"b.wgsl\"\nfn fc() -> f32 { return fd() + fb(); }\n"},
                     {"d.wgsl", "fn fd() -> f32 { return 1.0; }\n"}},
                    "main.wgsl");
  ASSERT_TRUE(prog.ok()) << prog.message();
  // Loading finishes d first, then b, c and main, but the bundle follows the import lines
  // downwards: main, b, d below b, then c, whose own imports are already placed.
  EXPECT_EQ(heads(prog->wgsl), (std::vector<std::string>{"main.wgsl", "b.wgsl", "d.wgsl", "c.wgsl"}));
  EXPECT_EQ(prog->wgsl.rfind("// murv-module: main.wgsl\n", 0), 0u) << "the program's module comes first";
  EXPECT_NE(prog->wgsl.find("fn " + p("b.wgsl") + "fb() -> f32 { return " + p("d.wgsl") + "fd(); }\n// murv-module: d.wgsl\n"),
            std::string::npos)
      << "a module without a final newline gets one";
  // Both calls in c.wgsl get the prefix of the module that declares the function, not that of
  // c.wgsl.
  EXPECT_NE(prog->wgsl.find("return " + p("d.wgsl") + "fd() + " + p("b.wgsl") + "fb();"), std::string::npos);
}

TEST(Bundle, RenamesOnlyModuleNames) {
  // The same words play several parts here. `position` is a const and a parameter; K is a const, a
  // struct member and a local; `seed` is a private var and a loop variable. Only uses that mean
  // the module-level name may change.
  const std::string lib =
      "const position = 2.0;\n"
      "const K: f32 = position * 2.0;\n"
      "struct S { K: f32, @align(16) v: vec2f }\n"
      "alias V = vec4<f32>;\n"
      "override strength: f32 = 1.0;\n"
      "var<private> seed: u32 = 1u;\n"
      "fn helper(s: S, position: f32) -> f32 {\n"
      "  let a = K + position;  // K is the const, position the parameter\n"
      "  let K = s.K * 2.0;\n"
      "  for (var seed = 0u; seed < 2u; seed++) { _ = seed; }\n"
      "  return a + K + f32(seed) + max(s.v.x, 0.0) * strength;\n"
      "}\n";
  // Importing lib.wgsl makes its const `position` visible here, so the builtin argument, the
  // member of Out and the access o.position would be wrongly renamed if words were matched without
  // regard to their role.
  const std::string main =
      "//! import \"lib.wgsl\"\n"
      "struct Out { @builtin(position) position: vec4f, @location(0) uv: vec2f }\n"
      "@group(0) @binding(0) var<uniform> params: S;\n"
      "@group(0) @binding(1) var tex: texture_2d<f32>;\n"
      "@fragment fn fs(o: Out) -> @location(0) V {\n"
      "  let s: S = params;\n"
      "  return V(textureLoad(tex, vec2i(0), 0).rgb * helper(s, o.position.x), 1.0);\n"
      "}\n";
  auto prog = compile_wgsl({{"main.wgsl", main}, {"lib.wgsl", lib}}, "main.wgsl");
  ASSERT_TRUE(prog.ok()) << prog.message();
  const std::string L = p("lib.wgsl");
  const std::string M = p("main.wgsl");
  const std::string& w = prog->wgsl;
  struct Case {
    std::string text;
    const char* why;
  };
  // Each entry pairs a piece of text the bundle must contain with the rule it shows.
  const Case present[] = {
      {"const " + L + "position = 2.0;", "consts are prefixed"},
      {"const " + L + "K: f32 = " + L + "position * 2.0;", "references inside initialisers"},
      {"struct " + L + "S { K: f32, @align(16) v: vec2f }", "struct members keep their names"},
      {"alias " + L + "V = vec4<f32>;", "aliases are prefixed, built-in types are not"},
      {"override strength: f32 = 1.0;", "overrides stay plain"},
      {"var<private> " + L + "seed: u32 = 1u;", "private vars are prefixed"},
      {"fn " + L + "helper(s: " + L + "S, position: f32) -> f32 {", "parameter names stay, their types are renamed"},
      {"let a = " + L + "K + position;  // K is the const", "a parameter shadows the const; comments untouched"},
      {"let K = s.K * 2.0;", "a local declaration and a member access"},
      {"for (var seed = 0u; seed < 2u; seed++) { _ = seed; }", "the loop variable shadows within the loop"},
      {"return a + K + f32(" + L + "seed) + max(s.v.x, 0.0) * strength;",
       "after the loop the private var is seen again; built-in functions untouched"},
      {"struct " + M + "Out { @builtin(position) position: vec4f, @location(0) uv: vec2f }",
       "builtin words and member names untouched"},
      {"@group(0) @binding(0) var<uniform> params: " + L + "S;", "binding names stay plain"},
      {"@group(0) @binding(1) var tex: texture_2d<f32>;", "handle bindings stay plain"},
      {"@fragment fn fs(o: " + M + "Out) -> @location(0) " + L + "V {", "entry points stay plain"},
      {"let s: " + L + "S = params;", "imported names are rewritten in the importer"},
      {"return " + L + "V(textureLoad(tex, vec2i(0), 0).rgb * " + L + "helper(s, o.position.x), 1.0);",
       "calls to imported functions, member access o.position"},
  };
  // Searches for pieces instead of comparing the whole bundle, so one broken rule reports its own
  // reason, with the full text printed for context.
  for (const auto& c : present) EXPECT_NE(w.find(c.text), std::string::npos) << c.why << "\n" << c.text << "\nin\n" << w;
}

// `enable f16;` stands in both modules and must come out once, in the place of its first
// appearance.
TEST(Bundle, DirectivesMoveToTheTop) {
  auto prog = compile_wgsl({{"main.wgsl", "//! import \"lib.wgsl\"\ndiagnostic(off, derivative_uniformity);\nenable f16;\nconst A = 1;\n"},
                     {"lib.wgsl", "enable f16;\nrequires readonly_and_readwrite_storage_textures;\nconst B = 2;\n"}},
                    "main.wgsl");
  ASSERT_TRUE(prog.ok()) << prog.message();
  // The whole text is compared to pin down the blank lines. A removed directive leaves its newline
  // behind, so the two in each module become two empty lines, while the import line stays as a
  // plain comment.
  EXPECT_EQ(prog->wgsl,
            "// murv-module: main.wgsl\n"
            "diagnostic(off, derivative_uniformity);\n"
            "enable f16;\n"
            "requires readonly_and_readwrite_storage_textures;\n"
            "//! import \"lib.wgsl\"\n\n\nconst " + p("main.wgsl") + "A = 1;\n"
            "// murv-module: lib.wgsl\n"
            "\n\nconst " + p("lib.wgsl") + "B = 2;\n");
}

TEST(Bundle, LeavesOutUnusedLibraryFunctions) {
  // Each library function is here for a different reason. used() is called by the program;
  // unused() by nothing; helper() only by unused(), so it must go as well; entry_helper() only by
  // the library's own entry point, which stays. The second comment line above unused() is indented
  // to show that leading blanks do not stop the removal.
  const std::string lib =
      "// Doc of used.\n"
      "fn used() -> f32 { return 1.0; }\n"
      "\n"
      "// Doc of unused,\n"
      "  // two lines.\n"
      "fn unused() -> f32 { return helper(); }\n"
      "fn helper() -> f32 { return 2.0; }\n"
      "const KEPT = 1;\n"
      "@compute @workgroup_size(1) fn cs_lib() { _ = entry_helper(); }\n"
      "fn entry_helper() -> f32 { return 3.0; }";
  // own_unused() is called by nothing either, but it belongs to the program's module, where no
  // function is dropped.
  auto prog = compile_wgsl({{"main.wgsl", "//! import \"lib.wgsl\"\nfn own_unused() -> f32 { return 0.0; }\n"
                                   "@fragment fn fs() -> @location(0) vec4f { return vec4f(used()); }\n"},
                     {"lib.wgsl", lib}},
                    "main.wgsl");
  ASSERT_TRUE(prog.ok()) << prog.message();
  const std::string L = p("lib.wgsl");
  const std::string M = p("main.wgsl");
  // The blank line after used() survives, because it ends the run of comment lines that goes with
  // unused(). KEPT stays unreferenced since only functions are dropped, and the last line gains
  // the newline the library text lacks.
  EXPECT_EQ(prog->wgsl,
            "// murv-module: main.wgsl\n"
            "//! import \"lib.wgsl\"\n"
            "fn " + M + "own_unused() -> f32 { return 0.0; }\n"
            "@fragment fn fs() -> @location(0) vec4f { return vec4f(" + L + "used()); }\n"
            "// murv-module: lib.wgsl\n"
            "// Doc of used.\n"
            "fn " + L + "used() -> f32 { return 1.0; }\n"
            "\n"
            "const " + L + "KEPT = 1;\n"
            "@compute @workgroup_size(1) fn cs_lib() { _ = " + L + "entry_helper(); }\n"
            "fn " + L + "entry_helper() -> f32 { return 3.0; }\n")
      << "the program's own functions and the functions entry points reach stay; unused ones go with their comments";
}

// Compares whole messages, so the file, the line and the wording are all fixed by this table.
// Changing an error text in the bundler or the parser means changing it here.
TEST(Bundle, Errors) {
  // `files` maps module paths to their texts and `program` is the path to compile; `why` is
  // printed when a case fails.
  struct Case {
    std::map<std::string, std::string> files;
    const char* program;
    const char* message;
    const char* why;
  };
  // The position in a message depends on the error. A cycle is reported at the import that closes
  // it, and a clash with a direct import at the import line. A clash found only across the bundle
  // is reported at the later declaration: for c.wgsl the order is c, a, b, e, d, so `u` of d.wgsl
  // is the one that repeats. An unknown program has no importing line, so its message carries no
  // position.
  const Case cases[] = {
      {{{"a.wgsl", "const A = 1;\n//! import \"lib/none.wgsl\"\n"}}, "a.wgsl", "a.wgsl:2: unknown import \"lib/none.wgsl\"",
       "an import that does not exist"},
      {{}, "none.wgsl", "unknown program \"none.wgsl\"", "a program that does not exist"},
      {{{"a.wgsl", "//! import \"b.wgsl\"\n"}, {"b.wgsl", "\n//! import \"c.wgsl\"\n"}, {"c.wgsl", "//! import \"a.wgsl\"\n"}},
       "a.wgsl", "c.wgsl:1: import cycle: a.wgsl -> b.wgsl -> c.wgsl -> a.wgsl", "a cycle through three modules"},
      {{{"a.wgsl", "\n\n//! import \"a.wgsl\"\n"}}, "a.wgsl", "a.wgsl:3: import cycle: a.wgsl -> a.wgsl", "self import"},
      {{{"a.wgsl", "//! import \"../b.wgsl\"\n"}}, "a.wgsl",
       "a.wgsl:1: module path \"../b.wgsl\" must be relative to the shader root, without '.' or '..'", "path escaping the root"},
      {{{"a.wgsl", "//! import \"b.wgsl\"\n//! import \"c.wgsl\"\n"}, {"b.wgsl", "fn f() {}\n"}, {"c.wgsl", "\nconst f = 1;\n"}},
       "a.wgsl", "a.wgsl:2: name clash: 'f' of \"c.wgsl\" (line 2) is also declared in \"b.wgsl\" (line 1)",
       "two imports declare one name"},
      {{{"a.wgsl", "const g = 1;\n//! import \"b.wgsl\"\n"}, {"b.wgsl", "fn g() {}\n"}}, "a.wgsl",
       "a.wgsl:2: name clash: 'g' of \"b.wgsl\" (line 1) is also declared in \"a.wgsl\" (line 1)",
       "an import declares a name of the importer"},
      {{{"a.wgsl", "//! import \"b.wgsl\"\n@group(0) @binding(0) var<uniform> u: f32;\n"},
        {"b.wgsl", "\n@group(0) @binding(1) var<uniform> v: f32;\n"},
        {"c.wgsl", "//! import \"a.wgsl\"\n//! import \"e.wgsl\"\n"},
        {"e.wgsl", "//! import \"d.wgsl\"\n"},
        {"d.wgsl", "\n\n@group(0) @binding(2) var<uniform> u: f32;\n"}},
       "c.wgsl", "d.wgsl:3: name clash in program \"c.wgsl\": binding 'u' is also declared in \"a.wgsl\" (line 2)",
       "plain names clash across the bundle even without a direct import"},
      {{{"a.wgsl", "@fragment fn fs() {}\n"}, {"b.wgsl", "//! import \"a.wgsl\"\n@compute @workgroup_size(1) fn fs() {}\n"}},
       "b.wgsl", "b.wgsl:1: name clash: 'fs' of \"a.wgsl\" (line 1) is also declared in \"b.wgsl\" (line 2)",
       "an imported entry point clashes with the importer's"},
      {{{"a.wgsl", "const x = 1;\nfn f() {}\nconst x = 2;\n"}}, "a.wgsl", "a.wgsl:3: 'x' is already declared at line 1",
       "a name declared twice in one module"},
      {{{"a.wgsl", "const _murv_00000000__x = 1;\n"}}, "a.wgsl", "a.wgsl:1: names beginning with _murv_ are reserved ('_murv_00000000__x')",
       "the prefix is reserved"},
      {{{"a.wgsl", "\nconst x = 1\nconst y = 2;\n"}}, "a.wgsl", "a.wgsl:3: expected ';' before 'const'", "parse errors carry the line"},
      {{{"a.wgsl", "override o: f32;\n\nconst k: f32;\n"}}, "a.wgsl", "a.wgsl:3: const 'k' needs an initialiser",
       "a const needs an initialiser, an override does not"},
      {{{"a.wgsl", "var<private> v: f32\nfn f() {}\n"}}, "a.wgsl", "a.wgsl:2: expected ';', found 'fn'",
       "a var ends with ';'"},
      {{{"a.wgsl", "fn f() {\n  return;\n"}}, "a.wgsl", "a.wgsl:1: unclosed body of function 'f'", "unclosed function body"},
      {{{"a.wgsl", "struct S {\n  a: f32\n  b: f32 }"}}, "a.wgsl", "a.wgsl:3: expected ',' or '}' in struct 'S', found 'b'",
       "struct members need commas"},
      {{{"a.wgsl", "const a = 1;\nenable f16;\n"}}, "a.wgsl", "a.wgsl:2: directive 'enable' after a declaration",
       "directives come first"},
      {{{"a.wgsl", "let a = 1;\n"}}, "a.wgsl", "a.wgsl:1: expected a declaration, found 'let'", "let at module scope"},
      {{{"a.wgsl", "//! prologue\nfn p(x: f32) {}\n"}}, "a.wgsl",
       "a.wgsl:1: //! prologue must stand above a function without parameters", "a prologue takes no parameters"},
      {{{"a.wgsl", "//! prologue\nconst x = 1;\n"}}, "a.wgsl",
       "a.wgsl:1: //! prologue must stand above a function without parameters", "a prologue is a function"},
      {{{"a.wgsl", "fn f() {}\n//! prologue\n"}}, "a.wgsl",
       "a.wgsl:2: //! prologue must stand above a function without parameters", "a prologue mark with nothing below"},
      {{{"a.wgsl", "//! prologue\nfn p() {}\n//! prologue\nfn q() {}\n"}}, "a.wgsl",
       "a.wgsl:3: a module has at most one //! prologue", "two prologues in one module"},
  };
  for (const auto& c : cases) {
    auto prog = compile_wgsl(c.files, c.program);
    // Stops the test if a case compiles, since there is then no message to compare; a wrong
    // message lets the remaining cases run.
    ASSERT_FALSE(prog.ok()) << c.why;
    EXPECT_EQ(prog.message(), c.message) << c.why;
  }
}

// A module's prologue runs first in every entry point that reaches the
// module, and its bindings count as used by those entry points.
TEST(Bundle, PrologueStartsTheEntryPointsThatReachItsModule) {
  // uses() reaches the library only through helper(), so the prologue must be found by following
  // calls, not just direct references. plain() reaches nothing of it. Only begin() reads `zero`,
  // which makes that binding a sign that the prologue was followed.
  const std::map<std::string, std::string> files = {
      {"lib.wgsl",
       "@group(0) @binding(9) var<storage, read> zero: array<u32>;\n"
       "var<private> z: u32 = 1u;\n"
       "//! prologue\n"
       "fn begin() { z = zero[0]; }\n"
       "fn f(x: u32) -> u32 { return x | z; }\n"},
      {"main.wgsl",
       "//! import \"lib.wgsl\"\n"
       "@group(0) @binding(0) var<storage, read_write> out: array<u32>;\n"
       "fn helper() -> u32 { return f(2u); }\n"
       "@compute @workgroup_size(1) fn uses() {out[0] = helper();}\n"
       "@compute @workgroup_size(1) fn plain() { out[0] = 1u; }\n"}};
  shaderc::MapSource source(files);
  // The compiler keeps a reference to the source, so the source is declared first and outlives it.
  Compiler compiler(source);
  // The second round works on modules that already carry the added call, and would show it twice
  // if it were added again.
  for (int round = 0; round < 2; ++round) {
    auto prog = compiler.compile("main.wgsl");
    ASSERT_TRUE(prog.ok()) << prog.message();
    // The body starts right after "{" in the source, so the expected text also fixes the spacing:
    // one blank before the call and none after it.
    EXPECT_NE(prog->wgsl.find("fn uses() { " + p("lib.wgsl") + "begin();out[0] = " + p("main.wgsl") + "helper();}"),
              std::string::npos)
        << "the call comes first, once, even when the body starts without a blank (round " << round << ")\n"
        << prog->wgsl;
    EXPECT_NE(prog->wgsl.find("fn plain() { out[0] = 1u; }"), std::string::npos) << "an entry point that does not reach it";
    EXPECT_NE(prog->wgsl.find("fn " + p("lib.wgsl") + "begin() {"), std::string::npos) << "the prologue is kept";
    // f() touches only the private `z`, so `zero` can be listed for uses() only by way of begin().
    // The blanks in the string follow the indentation of the layout text.
    EXPECT_NE(prog->layout.find("\"uses\": [\n        \"out\",\n        \"zero\"\n      ]"), std::string::npos)
        << prog->layout;
  }
}

TEST(Bundle, FailedProgramLeavesCompilerUsable) {
  // bad.wgsl imports good.wgsl and declares A as well. The import is therefore fully loaded before
  // linking bad.wgsl fails on the name clash.
  MapSource source({{"good.wgsl", "const A = 1;\n"}, {"bad.wgsl", "//! import \"good.wgsl\"\nconst A = 2;\n"}});
  Compiler compiler(source);
  EXPECT_FALSE(compiler.compile("bad.wgsl").ok());
  // Runs on the same compiler, which already holds good.wgsl from the failed call.
  auto good = compiler.compile("good.wgsl");
  ASSERT_TRUE(good.ok()) << good.message();
  // The exact text shows that nothing of bad.wgsl leaks into the later program.
  EXPECT_EQ(good->wgsl, "// murv-module: good.wgsl\nconst " + p("good.wgsl") + "A = 1;\n");
}

}  // namespace
}  // namespace qv::shaderc
