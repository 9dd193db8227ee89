# cmake -DGROFF=... -DDEVICE=ascii|html -DPAGE=page.1 -DOUT=file -P this
if(DEVICE STREQUAL "ascii")
  # Plain characters: no overstriking for bold or underlined words.
  set(device_args -Tascii -P-cbou)
else()
  set(device_args -T${DEVICE})
endif()
# groff dates the HTML page from SOURCE_DATE_EPOCH.
include(${CMAKE_CURRENT_LIST_DIR}/source-date-epoch.cmake)
# For the Windows zip: the page marks its Linux-only parts.
execute_process(COMMAND ${GROFF} -man -dWINDOWS=1 ${device_args} ${PAGE}
  OUTPUT_FILE ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "groff -T${DEVICE} failed: ${rc}")
endif()
