// qv_shaderc: bundles WGSL programs and writes the C++ that embeds them.
//
//   qv_shaderc --root <dir> --namespace <ns> --header <file.h> --source <file.cpp>
//              [--dump <dir>] <program path>...
//
// Program paths are relative to the root. With --dump, each program's bundle
// and reflection JSON are also written to <dir>/<path>.bundle.wgsl and
// <dir>/<path>.json for inspection. Errors go to standard error as
// "<file>:<line>: <what>"; the exit status is then 1.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "render/shaderc/bundle.h"
#include "render/shaderc/emit.h"

namespace {

// Leaves an unchanged file alone, so that its dependents are not rebuilt.
bool write_file(const std::filesystem::path& path, const std::string& text) {
  {
    std::ifstream old(path, std::ios::binary);
    if (old) {
      std::string held((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
      if (held == text) return true;
    }
  }
  std::error_code ec;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    std::cerr << "qv_shaderc: cannot write " << path.string() << "\n";
    return false;
  }
  return true;
}

int run(int argc, char** argv) {
  std::string root, ns, header, source, dump;
  std::vector<std::string> programs;
  for (int k = 1; k < argc; ++k) {
    std::string arg = argv[k];
    auto value = [&](std::string& into) {
      if (k + 1 >= argc) return false;
      into = argv[++k];
      return true;
    };
    bool ok = true;
    if (arg == "--root") ok = value(root);
    else if (arg == "--namespace") ok = value(ns);
    else if (arg == "--header") ok = value(header);
    else if (arg == "--source") ok = value(source);
    else if (arg == "--dump") ok = value(dump);
    else if (arg.rfind("--", 0) == 0) ok = false;
    else programs.push_back(arg);
    if (!ok) {
      std::cerr << "qv_shaderc: bad argument '" << arg << "'\n";
      return 2;
    }
  }
  if (root.empty() || ns.empty() || header.empty() || source.empty()) {
    std::cerr << "usage: qv_shaderc --root <dir> --namespace <ns> --header <file.h> --source <file.cpp> "
                 "[--dump <dir>] <program>...\n";
    return 2;
  }
  qv::shaderc::FolderSource folder(root);
  qv::shaderc::Compiler compiler(folder);
  std::vector<qv::shaderc::Program> built;
  bool failed = false;
  for (const auto& path : programs) {
    auto p = compiler.compile(path);
    if (!p.ok()) {
      std::cerr << p.message() << "\n";
      failed = true;
      continue;
    }
    for (const auto& other : built) {
      if (other.path == p->path) {
        std::cerr << "qv_shaderc: program " << path << " is listed twice\n";
        return 1;
      }
    }
    built.push_back(std::move(p.value()));
  }
  if (failed) return 1;
  if (!dump.empty()) {
    for (const auto& p : built) {
      if (!write_file(std::filesystem::path(dump) / (p.path + ".bundle.wgsl"), p.wgsl)) return 1;
      if (!write_file(std::filesystem::path(dump) / (p.path + ".json"), p.layout)) return 1;
    }
  }
  std::string ident = qv::shaderc::identifier(ns);
  std::string header_name = std::filesystem::path(header).filename().string();
  if (!write_file(header, qv::shaderc::emit_header(ident))) return 1;
  if (!write_file(source, qv::shaderc::emit_source(std::move(built), ident, header_name))) return 1;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "qv_shaderc: " << e.what() << "\n";
    return 1;
  }
}
