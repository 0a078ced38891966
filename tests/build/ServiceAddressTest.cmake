# The build takes its stand-in's port from any service address the program can
# be configured with: a written port, or the scheme's own where none is written.
# Addresses it cannot take stop the configuration with a message (each is
# tried in a child cmake, as a fatal error ends the script that meets it).
#
#   cmake -P tests/build/ServiceAddressTest.cmake
#   cmake -DADDRESS=<address> -P tests/build/ServiceAddressTest.cmake   prints one port
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/ServiceAddress.cmake)

if(DEFINED ADDRESS)
  kestrune_service_port(port "${ADDRESS}")
  message("${port}")
  return()
endif()

# address|port
set(taken
  "http://127.0.0.1:47110/api/version|47110"
  "http://127.0.0.1:47110|47110"
  "https://updates.example.com/api/version|443"
  "http://updates.example.com/api/link|80"
  "https://updates.example.com:8443/api/version|8443"
  "HTTPS://updates.example.com/api/version|443"
  "https://updates.example.com|443"
  "https://updates.example.com?product=x|443"
  "http://[::1]:8080/api/version|8080"
  "http://[::1]/api/version|80"
  "https://user:secret@updates.example.com/api/version|443"
  "https://user:secret@updates.example.com:9000/api/version|9000"
  "http://updates.example.com/api:8080/version|80")

set(refused
  "updates.example.com/api/version"
  "ftp://updates.example.com/api/version"
  "http://updates.example.com:/api/version"
  "http://updates.example.com:0/api/version"
  "http://updates.example.com:70000/api/version")

set(failures 0)

foreach(case IN LISTS taken)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 address)
  list(GET fields 1 expected)
  kestrune_service_port(port "${address}")
  if(NOT port STREQUAL expected)
    message(SEND_ERROR "${address}: port ${port}, expected ${expected}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()

foreach(address IN LISTS refused)
  execute_process(COMMAND ${CMAKE_COMMAND} -DADDRESS=${address} -P ${CMAKE_CURRENT_LIST_FILE}
                  RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE error)
  if(result EQUAL 0 OR NOT error MATCHES "The service address")
    message(SEND_ERROR "${address}: taken, expected a refusal (${error})")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()

list(LENGTH taken taken_count)
list(LENGTH refused refused_count)
if(failures EQUAL 0)
  message("every address gives its port: ${taken_count} taken, ${refused_count} refused")
endif()
