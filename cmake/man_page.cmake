# Writes PROGRAM's manual page from its own --help and --version, with
# help2man, so the page says what the program says:
#
#     cmake -DPROGRAM=... -DNAME=... -DDESCRIPTION=... -DOUTPUT=... \
#           [-DSOURCE_DATE_FILE=...] -P cmake/man_page.cmake
#
# NAME is the program's name, DESCRIPTION the page's one-line description.
# The page's date is the last commit's (SOURCE_DATE_FILE, as
# write_version.cmake wrote it), so that the same tree makes the same page.
# The program runs with a cache folder that stands for the user's: its
# --help names that folder, which on the page is $XDG_CACHE_HOME.
foreach(var PROGRAM NAME DESCRIPTION OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "man_page.cmake needs -D${var}=...")
  endif()
endforeach()

find_program(HELP2MAN help2man)
if(NOT HELP2MAN)
  message(FATAL_ERROR "no help2man for the manual pages: bash scripts/setup.sh docs installs it")
endif()

set(date "")
if(DEFINED SOURCE_DATE_FILE AND EXISTS ${SOURCE_DATE_FILE})
  file(STRINGS ${SOURCE_DATE_FILE} date LIMIT_COUNT 1)
endif()
set(cache_stand_in /XDG_CACHE_HOME)
set(environment LC_ALL=C XDG_CACHE_HOME=${cache_stand_in})
if(date MATCHES "^[0-9]+$")
  list(APPEND environment SOURCE_DATE_EPOCH=${date})
else()
  list(APPEND environment --unset=SOURCE_DATE_EPOCH)
endif()

# help2man finds the synopsis after "Usage:", on one line; the programs
# write "usage:" and wrap it. A stand-in of the program's own name runs it
# through usage_heading.sh, which gives help2man the synopsis it looks for.
set(stand_in_folder ${OUTPUT}.run)
file(REMOVE_RECURSE ${stand_in_folder})
file(MAKE_DIRECTORY ${stand_in_folder})
set(stand_in ${stand_in_folder}/${NAME})
file(WRITE ${stand_in} "#!/bin/sh\nexec sh '${CMAKE_CURRENT_LIST_DIR}/usage_heading.sh' '${PROGRAM}' \"$@\"\n")
file(CHMOD ${stand_in} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

execute_process(
  COMMAND ${CMAKE_COMMAND} -E env ${environment}
    ${HELP2MAN} --no-info --section=1 --name=${DESCRIPTION} ${stand_in}
  OUTPUT_VARIABLE page
  ERROR_VARIABLE errors
  RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR page STREQUAL "")
  message(FATAL_ERROR "help2man could not make the page of ${PROGRAM}: ${errors}")
endif()
file(REMOVE_RECURSE ${stand_in_folder})
string(REPLACE "${cache_stand_in}/" "$XDG_CACHE_HOME/" page "${page}")

get_filename_component(folder ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${folder})
file(WRITE ${OUTPUT}.new "${page}")
file(RENAME ${OUTPUT}.new ${OUTPUT})
