# Warnings for the program's own C++ sources, never for JUCE's module sources
# (which compile into kestrune_core) nor for JUCE's headers: JUCE's recommended
# set plus -Wshadow and -Wconversion. KESTRUNE_WARNINGS_AS_ERRORS makes them errors.
option(KESTRUNE_WARNINGS "Warn about the program's own sources" ON)
option(KESTRUNE_WARNINGS_AS_ERRORS "Treat warnings in the program's own sources as errors" OFF)

if(KESTRUNE_WARNINGS AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  get_target_property(kestrune_warning_flags juce::juce_recommended_warning_flags INTERFACE_COMPILE_OPTIONS)
  list(APPEND kestrune_warning_flags -Wextra -Wshadow -Wconversion)
  if(KESTRUNE_WARNINGS_AS_ERRORS)
    list(APPEND kestrune_warning_flags -Werror)
  endif()

  # JUCE's headers are read as system headers here, so their own warnings stay theirs.
  get_target_property(kestrune_juce_includes juce::juce_core INTERFACE_INCLUDE_DIRECTORIES)
  foreach(dir IN LISTS kestrune_juce_includes)
    list(APPEND kestrune_warning_flags "-isystem${dir}")
  endforeach()

  kestrune_collect_targets(${PROJECT_SOURCE_DIR} kestrune_warned_targets)
  foreach(target IN LISTS kestrune_warned_targets)
    get_target_property(sources ${target} SOURCES)
    get_target_property(target_dir ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
      get_filename_component(path ${source} ABSOLUTE BASE_DIR ${target_dir})
      if(path MATCHES "\\.cpp$" AND path MATCHES "^${PROJECT_SOURCE_DIR}/" AND NOT path MATCHES "^${PROJECT_BINARY_DIR}/")
        set_property(SOURCE ${path} DIRECTORY ${target_dir} APPEND PROPERTY COMPILE_OPTIONS ${kestrune_warning_flags})
      endif()
    endforeach()
  endforeach()
endif()
