# qv_shaders(<target> ROOT <dir> PROGRAMS <module path>... [NAMESPACE <name>])
#
# Bundles each program (a WGSL module path relative to ROOT) with the modules
# it imports, reflects its layout, and compiles both texts into <target>
# through a generated source. The generated header "<name>_shaders.h" (on
# the target's include path) declares, in namespace qv::shaders::<name>
# (<name> is NAMESPACE, else the target name with non-identifier characters
# as '_'; a target may call this more than once with different NAMESPACEs):
#   std::span<const qv::ShaderSource> all();
#   const qv::ShaderSource* find(std::string_view program_path);
# The tool runs at build time and reruns when any .wgsl file under ROOT
# changes. Needs the qv_shaderc tool (engine/render/shaderc) in the build.
function(_qv_shaders_need_tool target)
  if(NOT TARGET qv_shaderc)
    message(FATAL_ERROR "qv_shaders(${target}) needs the qv_shaderc tool: add engine/render/shaderc to the build")
  endif()
endfunction()

function(qv_shaders target)
  cmake_parse_arguments(A "" "ROOT;NAMESPACE" "PROGRAMS" ${ARGN})
  if(NOT A_ROOT OR NOT A_PROGRAMS)
    message(FATAL_ERROR "qv_shaders(${target}): ROOT and PROGRAMS are required")
  endif()
  get_filename_component(root "${A_ROOT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  if(A_NAMESPACE)
    string(MAKE_C_IDENTIFIER "${A_NAMESPACE}" ns)
  else()
    string(MAKE_C_IDENTIFIER "${target}" ns)
  endif()
  if(NOT TARGET qv_shaderc)
    # Folders are added in order; the tool's folder may come later.
    cmake_language(EVAL CODE
      "cmake_language(DEFER DIRECTORY \"${CMAKE_SOURCE_DIR}\" CALL _qv_shaders_need_tool [[${target}]])")
  endif()
  foreach(p ${A_PROGRAMS})
    if(NOT EXISTS "${root}/${p}")
      message(FATAL_ERROR "qv_shaders(${target}): no program ${root}/${p}")
    endif()
  endforeach()
  file(GLOB_RECURSE modules CONFIGURE_DEPENDS "${root}/*.wgsl")
  set(dir "${CMAKE_CURRENT_BINARY_DIR}/qv_shaders/${target}")
  set(header "${dir}/${ns}_shaders.h")
  set(source "${dir}/${ns}_shaders.cpp")
  add_custom_command(
    OUTPUT "${header}" "${source}"
    COMMAND qv_shaderc --root "${root}" --namespace "${ns}" --header "${header}" --source "${source}"
            --dump "${dir}/${ns}_dump" ${A_PROGRAMS}
    DEPENDS qv_shaderc ${modules}
    COMMENT "Bundling the shaders of ${target} (${ns})"
    VERBATIM)
  target_sources(${target} PRIVATE "${source}" "${header}")
  target_include_directories(${target} PUBLIC "${dir}" PRIVATE "${CMAKE_SOURCE_DIR}/engine")
endfunction()
