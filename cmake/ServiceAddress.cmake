# The port of a service address, for whatever must listen where the program
# asks (the stand-in under the benchmarks and the end-to-end tests): the one
# written in the address, else the scheme's own (80 for http, 443 for https),
# as a vendor's addresses carry none.
#
#   kestrune_service_port(<out_var> <address>)
#
# tests/build/ServiceAddressTest.cmake runs it over every form of address.
function(kestrune_service_port out_var address)
  if(NOT address MATCHES "^([A-Za-z][A-Za-z0-9+.-]*)://([^/?#]*)")
    message(FATAL_ERROR "The service address \"${address}\" has no scheme (http:// or https://)")
  endif()
  string(TOLOWER "${CMAKE_MATCH_1}" scheme)
  set(authority "${CMAKE_MATCH_2}")
  # Whatever precedes an @ is a user's name and password, not the host.
  string(REGEX REPLACE "^.*@" "" host_and_port "${authority}")

  # An IPv6 host is written in brackets, so a colon and digits at the end are a port.
  if(host_and_port MATCHES ":([0-9]+)$")
    math(EXPR port "${CMAKE_MATCH_1}")
  elseif(host_and_port MATCHES ":$")
    message(FATAL_ERROR "The service address \"${address}\" has a colon but no port")
  elseif(scheme STREQUAL "http")
    set(port 80)
  elseif(scheme STREQUAL "https")
    set(port 443)
  else()
    message(FATAL_ERROR "The service address \"${address}\" is neither http nor https and names no port")
  endif()

  if(port LESS 1 OR port GREATER 65535)
    message(FATAL_ERROR "The service address \"${address}\" names port ${port}, outside 1 to 65535")
  endif()
  set(${out_var} ${port} PARENT_SCOPE)
endfunction()
