# The Windows zip: badmark.exe, stripped; the Windows text; the manual as
# text (and as HTML where groff can write it), its Linux-only parts marked;
# the licence, and the notices of what is linked into the exe.
find_program(BADMARK_GROFF groff)
set(BADMARK_MANUAL_FILES)
# The manual page rendered by groff's `device` into the build's `name`.
function(badmark_render_manual device name)
  set(page ${CMAKE_BINARY_DIR}/badmark.1)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${name}
    COMMAND ${CMAKE_COMMAND} -DGROFF=${BADMARK_GROFF} -DDEVICE=${device}
      -DPAGE=${page} -DOUT=${CMAKE_BINARY_DIR}/${name}
      -P ${PROJECT_SOURCE_DIR}/cmake/render-manual.cmake
    DEPENDS ${page} ${PROJECT_SOURCE_DIR}/cmake/render-manual.cmake
      ${PROJECT_SOURCE_DIR}/cmake/source-date-epoch.cmake
    VERBATIM)
  list(APPEND BADMARK_MANUAL_FILES ${CMAKE_BINARY_DIR}/${name})
  set(BADMARK_MANUAL_FILES ${BADMARK_MANUAL_FILES} PARENT_SCOPE)
endfunction()

if(BADMARK_GROFF)
  badmark_render_manual(ascii badmark.txt)
  # The HTML device comes with Debian's full groff package only.
  execute_process(COMMAND ${BADMARK_GROFF} -Thtml -man
    INPUT_FILE /dev/null OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE html_rc)
  if(html_rc EQUAL 0)
    badmark_render_manual(html badmark.html)
  else()
    message(STATUS "groff has no HTML device: the zip holds the text manual only")
  endif()
else()
  message(STATUS "no groff: the zip holds the manual page's source")
  list(APPEND BADMARK_MANUAL_FILES ${CMAKE_BINARY_DIR}/badmark.1)
endif()

# The licences of what is linked statically into the exe, from the Debian
# packages that the build took it from.
set(BADMARK_NOTICES ${CMAKE_BINARY_DIR}/NOTICES.txt)
add_custom_command(OUTPUT ${BADMARK_NOTICES}
  COMMAND sh ${PROJECT_SOURCE_DIR}/tools/windows-notices.sh
    ${PROJECT_SOURCE_DIR}/LICENSE ${BADMARK_NOTICES}
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/windows-notices.sh ${PROJECT_SOURCE_DIR}/LICENSE
  VERBATIM)

# Info-ZIP's zip, which can leave out the extra fields that would make two
# builds' zips differ.
find_program(BADMARK_ZIP_PROGRAM zip REQUIRED)
set(BADMARK_ZIP_FILES ${PROJECT_SOURCE_DIR}/doc/windows/README.txt
  ${BADMARK_MANUAL_FILES} ${BADMARK_NOTICES})
set(BADMARK_ZIP ${CMAKE_BINARY_DIR}/badmark-${PROJECT_VERSION}-windows.zip)
add_custom_command(OUTPUT ${BADMARK_ZIP}
  COMMAND ${CMAKE_COMMAND} -DOUT=${BADMARK_ZIP}
    -DSTAGE=${CMAKE_BINARY_DIR}/zip-stage
    "-DFILES=$<TARGET_FILE:badmark>;${BADMARK_ZIP_FILES}"
    -DLICENSE=${PROJECT_SOURCE_DIR}/LICENSE -DSTRIP=${CMAKE_STRIP}
    -DZIP=${BADMARK_ZIP_PROGRAM}
    -P ${PROJECT_SOURCE_DIR}/cmake/make-zip.cmake
  DEPENDS badmark ${BADMARK_ZIP_FILES} ${PROJECT_SOURCE_DIR}/LICENSE
    ${PROJECT_SOURCE_DIR}/cmake/make-zip.cmake
    ${PROJECT_SOURCE_DIR}/cmake/source-date-epoch.cmake
  VERBATIM)
add_custom_target(windows-zip ALL DEPENDS ${BADMARK_ZIP})
