# The shipped program is one executable: the only shared libraries it loads
# are glibc's, its symbols and debug information are split off, and it stays
# small enough to copy to a lab machine.
#   cmake -D PROGRAM=<velto> -D READELF=<readelf> -P shipped_program.cmake
cmake_minimum_required(VERSION 3.25)

set(allowed libc.so.6 libm.so.6 ld-linux-x86-64.so.2)
set(largest 15000000)

execute_process(COMMAND ${READELF} --dynamic --section-headers --wide ${PROGRAM} OUTPUT_VARIABLE elf
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${READELF} could not read ${PROGRAM}")
endif()
string(REGEX MATCHALL "Shared library: \\[[^]]*\\]" needed "${elf}")
if(NOT needed)
  message(FATAL_ERROR "${PROGRAM} names no shared library: not the program this checks")
endif()
set(libraries)
foreach(entry IN LISTS needed)
  string(REGEX REPLACE "Shared library: \\[([^]]*)\\]" "\\1" library "${entry}")
  list(APPEND libraries ${library})
  if(NOT library IN_LIST allowed)
    message(FATAL_ERROR "${PROGRAM} loads ${library}; only glibc's libraries (${allowed}) may be loaded")
  endif()
endforeach()
foreach(section .symtab .debug_info)
  string(FIND "${elf}" " ${section} " found)
  if(NOT found EQUAL -1)
    message(FATAL_ERROR "${PROGRAM} still holds ${section}: it should be split off into its .debug file")
  endif()
endforeach()
file(SIZE ${PROGRAM} size)
if(size GREATER largest)
  message(FATAL_ERROR "${PROGRAM} is ${size} bytes, more than ${largest}")
endif()
list(JOIN libraries ", " loaded)
message(STATUS "${PROGRAM}: ${size} bytes; loads ${loaded}")
