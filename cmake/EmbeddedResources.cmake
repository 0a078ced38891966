# Embeds the files under resources/ into the library with one assembler file of
# .incbin directives: the 13 MB font archive assembles in well under a second,
# where a generated C++ array would take a compiler several seconds and
# hundreds of megabytes.

set(KESTRUNE_RESOURCES
  font_part1      resources/font/NotoSansCJKjp-Regular.zip.001
  font_part2      resources/font/NotoSansCJKjp-Regular.zip.002
  font_part3      resources/font/NotoSansCJKjp-Regular.zip.003
  font_part4      resources/font/NotoSansCJKjp-Regular.zip.004
  table_ja        resources/translations/japanese.txt
  table_zh_hans   resources/translations/simplified-chinese.txt
  logo_svg        resources/icons/logo.svg
  globe_svg       resources/icons/globe.svg
  spinner_svg     resources/icons/spinner.svg)

set(asm_body "")
set(resource_files "")
list(LENGTH KESTRUNE_RESOURCES resource_count)
math(EXPR last_index "${resource_count} - 1")
foreach(i RANGE 0 ${last_index} 2)
  math(EXPR path_index "${i} + 1")
  list(GET KESTRUNE_RESOURCES ${i} symbol)
  list(GET KESTRUNE_RESOURCES ${path_index} relative_path)
  set(absolute_path "${CMAKE_CURRENT_SOURCE_DIR}/${relative_path}")
  list(APPEND resource_files "${absolute_path}")
  string(APPEND asm_body
    "    .global kestrune_res_${symbol}_begin\n"
    "    .global kestrune_res_${symbol}_end\n"
    "    .balign 16\n"
    "kestrune_res_${symbol}_begin:\n"
    "    .incbin \"${absolute_path}\"\n"
    "kestrune_res_${symbol}_end:\n"
    "    .byte 0\n")
endforeach()

set(embedded_asm "${KESTRUNE_GENERATED_DIR}/EmbeddedResources.S")
file(CONFIGURE OUTPUT "${embedded_asm}" CONTENT
  "    .section .rodata\n${asm_body}    .section .note.GNU-stack,\"\",@progbits\n" @ONLY)
set_source_files_properties("${embedded_asm}" PROPERTIES OBJECT_DEPENDS "${resource_files}")

set(KESTRUNE_EMBEDDED_SOURCES "${embedded_asm}")
