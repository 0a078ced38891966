# KESTRUNE_SANITIZE: the whole program and suite with AddressSanitizer and
# UndefinedBehaviorSanitizer (stopping at the first report) and JUCE's debug
# assertions on; a jassert that fires aborts. Use a build folder of its own
# (scripts/test.sh --sanitize does).
option(KESTRUNE_SANITIZE "Build with ASan, UBSan and JUCE's assertions" OFF)

# Every real target defined in dir and below (imported and interface ones excluded).
function(kestrune_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    kestrune_collect_targets(${subdir} sub_targets)
    list(APPEND targets ${sub_targets})
  endforeach()
  set(result)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      list(APPEND result ${target})
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

if(KESTRUNE_SANITIZE)
  set(kestrune_sanitizer_flags -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  kestrune_collect_targets(${PROJECT_SOURCE_DIR} kestrune_sanitized_targets)
  foreach(target IN LISTS kestrune_sanitized_targets)
    target_compile_options(${target} PRIVATE ${kestrune_sanitizer_flags})
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
    # JUCE_DEBUG comes from _DEBUG on Linux; every unit must agree on it, or
    # JUCE's own check refuses to link. A failed assertion is logged, then aborts.
    target_compile_definitions(${target} PRIVATE
      _DEBUG=1 DEBUG=1
      "JUCE_LOG_CURRENT_ASSERTION=juce::logAssertion(__FILE__,__LINE__),__builtin_abort()")
  endforeach()
endif()
