# Fails when an object file of launcher/ refers to a heap allocator, to
# operator new or delete, or to anything of the C++ standard library.
# Called with -DNM=<nm> -DOBJECTS=<object|object|...>.
string(REPLACE "|" ";" objects "${OBJECTS}")
set(checked 0)
set(offences "")
foreach(object ${objects})
  if(NOT object MATCHES "/launcher/[^/]*\\.o(bj)?$")
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  execute_process(COMMAND ${NM} -u ${object} OUTPUT_VARIABLE undefined RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${NM} -u ${object} failed")
  endif()
  string(REPLACE "\n" ";" lines "${undefined}")
  foreach(line ${lines})
    string(STRIP "${line}" line)
    string(REGEX REPLACE "^U[ \t]+" "" symbol "${line}")
    string(REGEX REPLACE "@.*$" "" symbol "${symbol}")
    if(symbol MATCHES "^(malloc|calloc|realloc|reallocarray|free|strdup|strndup|posix_memalign|aligned_alloc|memalign|valloc|asprintf|vasprintf|getline|getdelim|scandir|open_memstream)$"
       OR symbol MATCHES "^_Zn[wa]"
       OR symbol MATCHES "^_Zd[la]"
       OR symbol MATCHES "^_ZN?St"
       OR symbol MATCHES "^_ZNKSt"
       OR symbol MATCHES "^__cxa_")
      get_filename_component(name ${object} NAME)
      string(APPEND offences "  ${name}: ${symbol}\n")
    endif()
  endforeach()
endforeach()
if(checked EQUAL 0)
  message(FATAL_ERROR "no launcher objects among the library's objects")
endif()
if(offences)
  message(FATAL_ERROR "the launcher refers to the heap or the C++ library:\n${offences}")
endif()
message(STATUS "${checked} launcher objects, no heap references")
