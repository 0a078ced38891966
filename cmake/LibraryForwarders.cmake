# The forwarders of the libraries opened at their first use (platform/): each
# library's list of functions is turned into C++ at build time by
# cmake/GenerateForwarders.cmake, so a new call into the library is a new line
# of its list.

# kestrune_library_forwarders(<out_var> LIST <file> NAME <name> SONAME <soname>
#   PACKAGE <Debian package> HEADER <library header> ACCESSOR <function>
#   DECLARED_IN <platform header>): appends the generated source to out_var.
function(kestrune_library_forwarders out_var)
  cmake_parse_arguments(arg "" "LIST;NAME;SONAME;PACKAGE;HEADER;ACCESSOR;DECLARED_IN" "" ${ARGN})
  get_filename_component(list_path ${arg_LIST} ABSOLUTE)
  get_filename_component(list_name ${arg_LIST} NAME_WE)
  set(output ${KESTRUNE_GENERATED_DIR}/platform/${list_name}Forwarders.cpp)
  set(generator ${PROJECT_SOURCE_DIR}/cmake/GenerateForwarders.cmake)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DLIST=${list_path} -DOUTPUT=${output} -DNAME=${arg_NAME} -DSONAME=${arg_SONAME}
            -DPACKAGE=${arg_PACKAGE} -DHEADER=${arg_HEADER} -DACCESSOR=${arg_ACCESSOR} -DDECLARED_IN=${arg_DECLARED_IN}
            -P ${generator}
    DEPENDS ${list_path} ${generator}
    COMMENT "Writing the ${arg_NAME} forwarders from ${arg_LIST}"
    VERBATIM)
  set(${out_var} ${${out_var}} ${output} PARENT_SCOPE)
endfunction()

set(KESTRUNE_FORWARDER_SOURCES)
kestrune_library_forwarders(KESTRUNE_FORWARDER_SOURCES
  LIST platform/Curl.functions NAME libcurl SONAME libcurl.so.4 PACKAGE libcurl4
  HEADER curl/curl.h ACCESSOR curlLibrary DECLARED_IN platform/CurlLibrary.h)
# GIO's dependencies (GObject, GLib) come with it and are searched with it.
kestrune_library_forwarders(KESTRUNE_FORWARDER_SOURCES
  LIST platform/GLib.functions NAME GLib SONAME libgio-2.0.so.0 PACKAGE libglib2.0-0
  HEADER gio/gio.h ACCESSOR glibLibrary DECLARED_IN platform/GLibLibrary.h)
kestrune_library_forwarders(KESTRUNE_FORWARDER_SOURCES
  LIST platform/Crypto.functions NAME libcrypto SONAME libcrypto.so.3 PACKAGE libssl3
  HEADER openssl/evp.h ACCESSOR cryptoLibrary DECLARED_IN platform/CryptoLibrary.h)
