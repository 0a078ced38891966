# Embeds the program's read-only files with assembler files of .incbin
# directives: megabytes assemble in well under a second, where a generated C++
# array would take a compiler several seconds and hundreds of megabytes.
#
# The font is kept in the repository as a zip archive in parts. A build step
# (kestrune-font-baker, with the archive reader in tools/fontarchive) unpacks it once, and
# the program embeds the raw face, which FreeType reads where it lies: start-up
# neither joins, inflates nor copies it. A damaged archive fails the build.

find_package(Freetype REQUIRED)

set(KESTRUNE_FONT_PARTS
  ${CMAKE_CURRENT_SOURCE_DIR}/resources/font/NotoSansCJKjp-Regular.zip.001
  ${CMAKE_CURRENT_SOURCE_DIR}/resources/font/NotoSansCJKjp-Regular.zip.002
  ${CMAKE_CURRENT_SOURCE_DIR}/resources/font/NotoSansCJKjp-Regular.zip.003
  ${CMAKE_CURRENT_SOURCE_DIR}/resources/font/NotoSansCJKjp-Regular.zip.004)

add_executable(kestrune-font-baker
  tools/fontbaker/FontBaker.cpp
  tools/fontarchive/FontArchive.cpp)
target_include_directories(kestrune-font-baker PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(kestrune-font-baker PRIVATE
  JUCE_USE_CURL=0
  JUCE_STANDALONE_APPLICATION=1)
target_link_libraries(kestrune-font-baker PRIVATE
  juce::juce_core
  juce::juce_recommended_config_flags
  PkgConfig::LIBDEFLATE
  Freetype::Freetype)

set(KESTRUNE_FONT_FACE ${KESTRUNE_GENERATED_DIR}/NotoSansCJKjp-Regular.otf)
add_custom_command(
  OUTPUT ${KESTRUNE_FONT_FACE}
  COMMAND kestrune-font-baker ${KESTRUNE_FONT_FACE} ${KESTRUNE_FONT_PARTS}
  DEPENDS kestrune-font-baker ${KESTRUNE_FONT_PARTS}
  COMMENT "Unpacking the embedded font"
  VERBATIM)

# kestrune_embed(<assembler file> <symbol> <file> [<symbol> <file>]...)
function(kestrune_embed asm_file)
  set(asm_body "")
  set(files "")
  set(pairs ${ARGN})
  list(LENGTH pairs count)
  math(EXPR last_index "${count} - 1")
  foreach(i RANGE 0 ${last_index} 2)
    math(EXPR path_index "${i} + 1")
    list(GET pairs ${i} symbol)
    list(GET pairs ${path_index} path)
    list(APPEND files "${path}")
    string(APPEND asm_body
      "    .global kestrune_res_${symbol}_begin\n"
      "    .global kestrune_res_${symbol}_end\n"
      "    .balign 16\n"
      "kestrune_res_${symbol}_begin:\n"
      "    .incbin \"${path}\"\n"
      "kestrune_res_${symbol}_end:\n"
      "    .byte 0\n")
  endforeach()
  file(CONFIGURE OUTPUT "${asm_file}" CONTENT
    "    .section .rodata\n${asm_body}    .section .note.GNU-stack,\"\",@progbits\n" @ONLY)
  set_source_files_properties("${asm_file}" PROPERTIES OBJECT_DEPENDS "${files}")
endfunction()

set(res ${CMAKE_CURRENT_SOURCE_DIR}/resources)
kestrune_embed(${KESTRUNE_GENERATED_DIR}/EmbeddedResources.S
  font_face       ${KESTRUNE_FONT_FACE}
  table_ja        ${res}/translations/japanese.txt
  table_zh_hans   ${res}/translations/simplified-chinese.txt
  logo_svg        ${res}/icons/logo.svg
  globe_svg       ${res}/icons/globe.svg
  spinner_svg     ${res}/icons/spinner.svg)

# The archive itself, for the tests and benchmarks of the archive reader. Only
# the functions that read it refer to it, so the linker leaves it out of the
# program, which never calls them.
kestrune_embed(${KESTRUNE_GENERATED_DIR}/EmbeddedFontArchive.S
  font_part1      ${res}/font/NotoSansCJKjp-Regular.zip.001
  font_part2      ${res}/font/NotoSansCJKjp-Regular.zip.002
  font_part3      ${res}/font/NotoSansCJKjp-Regular.zip.003
  font_part4      ${res}/font/NotoSansCJKjp-Regular.zip.004)

set(KESTRUNE_EMBEDDED_SOURCES
  ${KESTRUNE_GENERATED_DIR}/EmbeddedResources.S
  ${KESTRUNE_GENERATED_DIR}/EmbeddedFontArchive.S
  ${KESTRUNE_FONT_FACE})

# The tools' tests run the baker itself; they are defined after this file.
function(kestrune_font_baker_hook_tests)
  if(TARGET tests_tools)
    add_dependencies(tests_tools kestrune-font-baker)
    set_property(SOURCE ${PROJECT_SOURCE_DIR}/tests/tools/FontBakerTest.cpp DIRECTORY ${PROJECT_SOURCE_DIR}/tests
      APPEND PROPERTY COMPILE_DEFINITIONS KESTRUNE_FONT_BAKER_PATH="$<TARGET_FILE:kestrune-font-baker>")
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} CALL kestrune_font_baker_hook_tests)
