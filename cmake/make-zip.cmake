# cmake -DOUT=x.zip -DSTAGE=dir -DFILES=a;b -DLICENSE=path -DSTRIP=strip -P this
# The files sit at the top of the zip, the licence beside them; the exe is
# stripped of its debugging information, and every text gets Windows' CR LF
# line ends.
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
file(REMOVE ${OUT})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${OUT} --format=zip ${names}
  WORKING_DIRECTORY ${STAGE} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "zip failed: ${rc}")
endif()
