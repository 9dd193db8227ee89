# cmake -DOUT=x.zip -DSTAGE=dir -DFILES=a;b -DLICENSE=path -DSTRIP=strip
#   -DZIP=zip -P this
# The files sit at the top of the zip, the licence beside them; the exe is
# stripped of its debugging information, and every text gets Windows' CR LF
# line ends. Two builds of one source give the same bytes: the entries are
# dated from the source, not the build, and their modes are fixed.
include(${CMAKE_CURRENT_LIST_DIR}/source-date-epoch.cmake)
file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE})
set(names)
foreach(f IN LISTS FILES)
  get_filename_component(name ${f} NAME)
  file(COPY_FILE ${f} ${STAGE}/${name})
  list(APPEND names ${name})
endforeach()
file(COPY_FILE ${LICENSE} ${STAGE}/LICENSE.txt)
list(APPEND names LICENSE.txt)
foreach(name IN LISTS names)
  if(name MATCHES "\\.exe$")
    # strip stamps the exe with SOURCE_DATE_EPOCH, not the time it runs.
    execute_process(COMMAND ${STRIP} --strip-all ${STAGE}/${name}
      RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "${STRIP} ${name} failed: ${rc}")
    endif()
  elseif(name MATCHES "\\.txt$")
    file(READ ${STAGE}/${name} text)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE ${STAGE}/${name} "${text}")
  endif()
endforeach()
# Fixed modes and the source's date on every entry; no extra fields in the
# zip (they would carry the files' change times and owners). A zip holds
# local times, so zip runs in UTC.
foreach(name IN LISTS names)
  if(name MATCHES "\\.exe$")
    file(CHMOD ${STAGE}/${name} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
      GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  else()
    file(CHMOD ${STAGE}/${name} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
  execute_process(COMMAND touch -d @$ENV{SOURCE_DATE_EPOCH} ${STAGE}/${name}
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "touch ${name} failed: ${rc}")
  endif()
endforeach()
file(REMOVE ${OUT})
execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC ${ZIP} -X -D -q ${OUT} ${names}
  WORKING_DIRECTORY ${STAGE} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "zip failed: ${rc}")
endif()
